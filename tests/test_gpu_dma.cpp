// The GPU data port and DMA channel 2: the transfer window's stepping in both
// directions, DMA blocks, linked lists (their endings, cycles, words of an
// image load inside a list) and the status bits each routine leaves.
#include <gtest/gtest.h>

#include "gpu_test_support.h"

namespace {

using GpuDma = GpuTest;

constexpr u32 kReady = 0x14000000;
constexpr u32 kDmaDirection = 0x60000000;

std::vector<u32> ram() { return std::vector<u32>(0x200000 / 4, 0); }

TEST_F(GpuDma, LoadOfThreePixelsInTwoWordsDropsTheLastHalf) {
  gpuOpenWindow(true, 10, 5, 3, 1);
  GPU_writeData(0x00020001);
  EXPECT_NE(GPU_GP1 & kGP1TransferOpen, 0u);
  GPU_writeData(0x00040003);
  EXPECT_EQ(vram(10, 5), 1);
  EXPECT_EQ(vram(11, 5), 2);
  EXPECT_EQ(vram(12, 5), 3);
  EXPECT_EQ(vram(13, 5), 0);
  EXPECT_EQ(vram(10, 6), 0) << "the dropped half goes nowhere";
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
  EXPECT_EQ(FrameToWrite, 0);
  GPU_writeData(0xE6000002);  // decoded as a command again
  EXPECT_EQ(Masking, 4);
}

TEST_F(GpuDma, LoadPastColumn1023DropsThoseColumnsButStepsTheWholeWidth) {
  gpuOpenWindow(true, 1020, 7, 8, 2);
  for (u32 i = 0; i < 8; i++) GPU_writeData(0x00010001 * (i + 1) + 0x00010000 * 0);
  for (u32 x = 1020; x < 1024; x++) {
    EXPECT_EQ(vram(x, 7), (x - 1020) / 2 + 1) << x;
    EXPECT_EQ(vram(x, 8), (x - 1020) / 2 + 5) << x;
  }
  // Nothing wrapped to the start of the rows below.
  EXPECT_EQ(vram(0, 8), 0);
  EXPECT_EQ(vram(0, 9), 0);
  EXPECT_EQ(vram(1, 9), 0);
  EXPECT_EQ(FrameToWrite, 0);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
}

TEST_F(GpuDma, LoadBelowRow511IsDropped) {
  gpuOpenWindow(true, 0, 511, 2, 1);
  y_end = 513;  // as if a window were taller than video memory
  GPU_writeData(0x00020001);
  GPU_writeData(0x00040003);
  EXPECT_EQ(vram(0, 511), 1);
  EXPECT_EQ(vram(1, 511), 2);
  EXPECT_EQ(GPU_FrameBuffer[kVramPixels], 0) << "the guard tail stays zero";
}

TEST_F(GpuDma, DmaBlockMixesPixelsAndCommands) {
  gpuOpenWindow(true, 100, 50, 2, 2);
  gpuWriteBlock({0x00220011, 0x00440033, 0xE6000001});
  EXPECT_EQ(vram(100, 50), 0x11);
  EXPECT_EQ(vram(101, 50), 0x22);
  EXPECT_EQ(vram(100, 51), 0x33);
  EXPECT_EQ(vram(101, 51), 0x44);
  EXPECT_EQ(PixelMSB, 0x8000) << "the word after the window is a command";
}

TEST_F(GpuDma, StoreReadsWholeWordsAndEndsOnTheLastPixel) {
  for (u32 x = 0; x < 4; x++)
    for (u32 y = 0; y < 3; y++) setVram(200 + x, 30 + y, u16(0x100 * y + x + 1));
  // Width 3: the last pixel falls in a low half (3 x 1) or a high half (3 x 2).
  gpuOpenWindow(false, 200, 30, 3, 1);
  EXPECT_EQ(GPU_readData(), 0x00020001u);
  EXPECT_NE(GPU_GP1 & kGP1TransferOpen, 0u);
  EXPECT_EQ(GPU_readData(), 0x01010003u) << "high half from the row below, at x_start";
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
  EXPECT_EQ(GPU_readData(), 0x01010003u) << "with no store open the latch repeats";

  gpuOpenWindow(false, 200, 30, 3, 2);
  u32 block[8] = {};
  std::fill(block, block + 8, 0xDEADBEEF);
  GPU_readDataMem(block, 8);
  EXPECT_EQ(block[0], 0x00020001u);
  EXPECT_EQ(block[1], 0x01010003u);
  EXPECT_EQ(block[2], 0x01030102u);
  EXPECT_EQ(block[3], 0xDEADBEEFu) << "nothing written after the window ended";
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
}

TEST_F(GpuDma, StorePastTheEdgesWrapsWithinVideoMemory) {
  setVram(1023, 511, 0xAAAA);
  setVram(0, 511, 0xBBBB);
  setVram(1023, 0, 0xCCCC);
  // A window at the last column of the last row, 2 wide: its second column is
  // past column 1023. A window 1 wide ends on the low half; the high half is
  // the pixel at (x_start, 512), which wraps to row 0.
  gpuOpenWindow(false, 1023, 511, 2, 1);
  EXPECT_EQ(GPU_readData(), 0xBBBBAAAAu);
  gpuOpenWindow(false, 1023, 511, 1, 1);
  EXPECT_EQ(GPU_readData(), 0xCCCCAAAAu);
}

TEST_F(GpuDma, ImageRoundTripThroughPortAndDma) {
  // Load a 5 x 3 image by port and DMA, store it back by DMA and port.
  std::vector<u32> words;
  for (u32 i = 0; i < 8; i++) words.push_back(((2 * i + 2) << 16) | (2 * i + 1));
  gpuOpenWindow(true, 1021, 510, 5, 3);  // 3 rows wanted, 2 inside video memory
  y_end = 512;
  FrameToWrite = 10;
  GPU_writeData(words[0]);
  GPU_writeDataMem(&words[1], 4);
  EXPECT_EQ(FrameToWrite, 0);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(vram(1021 + i, 510), i + 1);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(vram(1021 + i, 511), i + 6);

  gpuOpenWindow(false, 1021, 510, 3, 2);
  u32 back[3] = {};
  GPU_readDataMem(back, 2);
  back[2] = GPU_readData();
  EXPECT_EQ(back[0], 0x00020001u);
  EXPECT_EQ(back[1], 0x00060003u);
  EXPECT_EQ(back[2], 0x00080007u);
}

TEST_F(GpuDma, ReadDataMemWithoutAStoreChangesNothing) {
  u32 block[2] = {5, 6};
  GPU_GP1 = 0x7FFFFFFF & ~kReady;
  GPU_readDataMem(block, 2);
  EXPECT_EQ(block[0], 5u);
  EXPECT_EQ(GPU_GP1, 0x7FFFFFFF & ~kReady);
}

TEST_F(GpuDma, StatusBitsAfterEachRoutine) {
  auto list = ram();
  list[0] = 0x00FFFFFF;
  u32 block[2] = {};
  const struct {
    const char* name;
    void (*run)(u32*, u32*);
    bool clearsDirection;
  } routines[] = {
      {"writeData", [](u32*, u32*) { GPU_writeData(0); }, false},
      {"readData", [](u32*, u32*) { GPU_readData(); }, false},
      {"writeDataMem", [](u32* b, u32*) { GPU_writeDataMem(b, 2); }, true},
      {"writeDataMem 0", [](u32* b, u32*) { GPU_writeDataMem(b, 0); }, true},
      {"readDataMem", [](u32* b, u32*) {
         gpuOpenWindow(false, 0, 0, 4, 1);
         GPU_readDataMem(b, 2);
       }, true},
      {"dmaChain", [](u32*, u32* l) { GPU_dmaChain(l, 0); }, true},
  };
  for (auto& r : routines) {
    GPU_GP1 = kDmaDirection;
    r.run(block, list.data());
    EXPECT_EQ(GPU_GP1 & kReady, kReady) << r.name;
    EXPECT_EQ(GPU_GP1 & kDmaDirection, r.clearsDirection ? 0 : kDmaDirection) << r.name;
  }
}

TEST_F(GpuDma, DmaCountsOfZeroAndBelowDoNothing) {
  u32 block[1] = {0xE6000003};
  for (s32 count : {0, -1, -0x7FFFFFFF - 1}) {
    GPU_writeDataMem(block, count);
    EXPECT_EQ(Masking, 0) << count;
    gpuOpenWindow(false, 0, 0, 2, 1);
    u32 out[1] = {7};
    GPU_readDataMem(out, count);
    EXPECT_EQ(out[0], 7u);
    EXPECT_NE(FrameToRead, 0);
    FrameToRead = 0;
  }
}

TEST_F(GpuDma, ListEndings) {
  struct Case {
    const char* name;
    u32 start;
    std::vector<std::pair<u32, u32>> words;  // (byte address, word)
    u8 masking;
    u16 msb;
  };
  const Case cases[] = {
      {"first header ends the list", 0x100, {{0x100, 0x00FFFFFF}}, 0, 0},
      {"start at the end address", 0xFFFFFF, {{0x1FFFFC, 0x01000000}, {0x0, 0xE6000003}}, 0, 0},
      {"self-link ends after its words", 0x100, {{0x100, 0x01000100}, {0x104, 0xE6000002}}, 4, 0},
      {"two packets", 0x100,
       {{0x100, 0x01000200}, {0x104, 0xE6000002}, {0x200, 0x01FFFFFF}, {0x204, 0xE6000001}}, 0, 0x8000},
      {"empty headers chain on", 0x10,
       {{0x10, 0x00000020}, {0x20, 0x00000030}, {0x30, 0x01FFFFFF}, {0x34, 0xE6000003}}, 4, 0x8000},
      {"words wrap past the end of RAM", 0x1FFFF8,
       {{0x1FFFF8, 0x02FFFFFF}, {0x1FFFFC, 0xE6000002}, {0x0, 0xE6000001}}, 0, 0x8000},
      {"start address beyond RAM is taken modulo 2 MB", 0x200100,
       {{0x100, 0x01FFFFFF}, {0x104, 0xE6000002}}, 4, 0},
  };
  for (const Case& c : cases) {
    gpuTestResetState();
    auto list = ram();
    for (auto [address, word] : c.words) list[address / 4] = word;
    GPU_dmaChain(list.data(), c.start);
    EXPECT_EQ(Masking, c.masking) << c.name;
    EXPECT_EQ(PixelMSB, c.msb) << c.name;
  }
}

TEST_F(GpuDma, ListThatLoopsEnds) {
  auto list = ram();
  // Two headers that link to each other, each with one command word.
  list[0x100 / 4] = 0x01000200;
  list[0x104 / 4] = 0xE6000000;
  list[0x200 / 4] = 0x01000100;
  list[0x204 / 4] = 0xE6000003;
  GPU_dmaChain(list.data(), 0x100);
  EXPECT_EQ(GPU_GP1 & kReady, kReady);
  // A cycle of full packets through the whole RAM also ends.
  for (u32 i = 0; i < list.size(); i += 256) list[i] = 0xFF000000 | (((i + 256) * 4) & 0x1FFFFC);
  GPU_dmaChain(list.data(), 0);
  EXPECT_EQ(GPU_GP1 & kReady, kReady);
  EXPECT_GE(PacketCount, 0);
  EXPECT_LE(PacketCount, 11);
}

// Each packet's word feeds an open load window, so the window shows how
// often the walk passed each header: once, then the walk ends at the header
// it comes back to. The marks of one walk do not stay behind for the next.
TEST_F(GpuDma, ListThatComesBackToAHeaderEndsThere) {
  auto list = ram();
  gpuOpenWindow(true, 40, 20, 8, 1);  // four words
  list[0x100 / 4] = 0x01000200;
  list[0x104 / 4] = 0x00020001;
  list[0x200 / 4] = 0x01000100;
  list[0x204 / 4] = 0x00040003;
  GPU_dmaChain(list.data(), 0x100);
  for (u32 x = 0; x < 8; x++) EXPECT_EQ(vram(40 + x, 20), x < 4 ? x + 1 : 0) << x;
  EXPECT_NE(FrameToWrite, 0) << "the window still waits for two words";
  GPU_dmaChain(list.data(), 0x100);
  for (u32 x = 4; x < 8; x++) EXPECT_EQ(vram(40 + x, 20), x - 3) << x;
  EXPECT_EQ(FrameToWrite, 0);
  EXPECT_EQ(GPU_GP1 & kReady, kReady);
}

TEST_F(GpuDma, ListWordsFillAnOpenLoadWindow) {
  auto list = ram();
  gpuOpenWindow(true, 40, 20, 2, 1);
  list[0x100 / 4] = 0x02FFFFFF;
  list[0x104 / 4] = 0x00220011;
  list[0x108 / 4] = 0xE6000002;
  GPU_dmaChain(list.data(), 0x100);
  EXPECT_EQ(vram(40, 20), 0x11);
  EXPECT_EQ(vram(41, 20), 0x22);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
  EXPECT_EQ(Masking, 4);
}

}  // namespace

namespace {

using GpuImageCommands = GpuTest;

TEST_F(GpuImageCommands, LoadAndStoreRoundTripThroughGp0) {
  // 5 x 3 at (100, 200): words by port and by DMA, read back by DMA and port.
  gpuWrite({0xA0000000, (200 << 16) | 100, (3 << 16) | 5});
  EXPECT_NE(GPU_GP1 & kGP1TransferOpen, 0u);
  std::vector<u32> words;
  for (u32 i = 0; i < 8; i++) words.push_back(((2 * i + 2) << 16) | (2 * i + 1));
  GPU_writeData(words[0]);
  GPU_writeDataMem(&words[1], 7);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
  for (u32 y = 0; y < 3; y++)
    for (u32 x = 0; x < 5; x++) EXPECT_EQ(vram(100 + x, 200 + y), y * 5 + x + 1);
  gpuWrite({0xC0000000, (200 << 16) | 100, (3 << 16) | 5});
  u32 back[8] = {};
  GPU_readDataMem(back, 7);
  back[7] = GPU_readData();
  for (u32 i = 0; i < 7; i++) EXPECT_EQ(back[i], words[i]) << i;
  EXPECT_EQ(back[7] & 0xFFFF, 15u);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
}

TEST_F(GpuImageCommands, TransfersAtTheEdgesOfVideoMemory) {
  setVram(0, 511, 0x55);
  setVram(1, 511, 0x66);
  // A load 4 wide at column 1022 stores two columns and drops two; the
  // height is cut to the one row left.
  gpuWrite({0xA0000000, (511 << 16) | 1022, (9 << 16) | 4, 0x00020001, 0x00040003});
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
  EXPECT_EQ(vram(1022, 511), 1);
  EXPECT_EQ(vram(1023, 511), 2);
  EXPECT_EQ(vram(0, 511), 0x55);
  // Reading the same window back wraps past column 1023.
  gpuWrite({0xC0000000, (511 << 16) | 1022, (1 << 16) | 4});
  EXPECT_EQ(GPU_readData(), 0x00020001u);
  EXPECT_EQ(GPU_readData(), 0x00660055u);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
}

TEST_F(GpuImageCommands, EmptyTransfersOpenNothing) {
  for (u32 cmd : {0xA0000000u, 0xC0000000u})
    for (u32 size : {0x00050000u, 0x00000005u, 0u}) {
      gpuTestResetState();
      gpuWrite({cmd, 0x00100010, size});
      EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u) << std::hex << cmd << " " << size;
      EXPECT_EQ(FrameToWrite, 0);
      EXPECT_EQ(FrameToRead, 0);
      GPU_writeData(0xE6000002);  // a command, not a pixel
      EXPECT_EQ(Masking, 4);
    }
}

TEST_F(GpuImageCommands, LoadCommandInsideADmaBlock) {
  gpuWriteBlock({0xA0000000, (20 << 16) | 30, (2 << 16) | 2, 0x00220011, 0x00440033, 0xE6000001});
  EXPECT_EQ(vram(30, 20), 0x11);
  EXPECT_EQ(vram(31, 20), 0x22);
  EXPECT_EQ(vram(30, 21), 0x33);
  EXPECT_EQ(vram(31, 21), 0x44);
  EXPECT_EQ(PixelMSB, 0x8000);
}

TEST_F(GpuImageCommands, LoadCommandInsideAList) {
  auto list = ram();
  list[0x100 / 4] = 0x03000200;
  list[0x104 / 4] = 0xA0000000;
  list[0x108 / 4] = (20 << 16) | 30;
  list[0x10C / 4] = (1 << 16) | 4;
  list[0x200 / 4] = 0x03FFFFFF;
  list[0x204 / 4] = 0x00220011;
  list[0x208 / 4] = 0x00440033;
  list[0x20C / 4] = 0xE6000002;
  GPU_dmaChain(list.data(), 0x100);
  EXPECT_EQ(vram(30, 20), 0x11);
  EXPECT_EQ(vram(33, 20), 0x44);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
  EXPECT_EQ(Masking, 4);
}

}  // namespace
