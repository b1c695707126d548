// GP1 commands and information requests, the GPU reset and start-up, and the
// save-state record (its version check, the environment carried in Control,
// and records from before Control was used).
#include <gtest/gtest.h>

#include <memory>

#include "gpu_test_support.h"
#include "test_support.h"

namespace {

using GpuControl = GpuTest;

TEST_F(GpuControl, ResetValuesAndWhatTheResetKeeps) {
  DrawingOffset[0] = -5;
  DrawingArea[0] = 3;
  DrawingArea[1] = 4;
  DisplayArea[0] = 100;
  DisplayArea[1] = 200;
  DisplayArea[4] = 0x260;
  DisplayArea[5] = 16;
  setVram(9, 9, 0x1234);
  GPU_writeData(0x28000000);  // a packet under way
  gpuOpenWindow(true, 0, 0, 4, 4);
  GPU_writeStatus(0x00000000);
  EXPECT_EQ(GPU_GP1, 0x14802000u) << std::hex << GPU_GP1;
  EXPECT_EQ(TextureWindow[0], 0u);
  EXPECT_EQ(TextureWindow[1], 0u);
  EXPECT_EQ(TextureWindow[2], 255u);
  EXPECT_EQ(TextureWindow[3], 255u);
  EXPECT_EQ(DisplayArea[2], 256u);
  EXPECT_EQ(DisplayArea[3], 240u);
  EXPECT_EQ(DisplayArea[6], 256u);
  EXPECT_EQ(DisplayArea[7], 240u);
  EXPECT_EQ(DrawingArea[2], 256);
  EXPECT_EQ(DrawingArea[3], 240);
  // Kept:
  EXPECT_EQ(DrawingOffset[0], -5);
  EXPECT_EQ(DrawingArea[0], 3);
  EXPECT_EQ(DrawingArea[1], 4);
  EXPECT_EQ(DisplayArea[0], 100u);
  EXPECT_EQ(DisplayArea[1], 200u);
  EXPECT_EQ(DisplayArea[4], 0x260u);
  EXPECT_EQ(DisplayArea[5], 16u);
  EXPECT_EQ(vram(9, 9), 0x1234);
  EXPECT_EQ(PacketCount, 4) << "GP1 0x00 does not abandon a packet";
  EXPECT_EQ(FrameToWrite, 16);
}

TEST_F(GpuControl, InitResetsAndReportsSuccess) {
  GPU_GP1 = 0;
  DisplayArea[2] = 640;
  EXPECT_TRUE(NEWGPU_init());
  EXPECT_EQ(GPU_GP1, 0x14802000u);
  EXPECT_EQ(DisplayArea[2], 256u);
}

TEST_F(GpuControl, TransferAndPacketAbandonment) {
  for (u32 cmd : {0x01000000u, 0x02000000u, 0x01FFFFFFu}) {
    gpuTestResetState();
    GPU_writeData(0x28000000);
    gpuOpenWindow(true, 0, 0, 4, 4);
    FrameToRead = 3;
    GPU_writeStatus(cmd);
    EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);
    EXPECT_EQ(FrameToWrite, 0);
    EXPECT_EQ(FrameToRead, 0);
    EXPECT_EQ(PacketCount, 0);
  }
  gpuTestResetState();
  GPU_writeData(0x28000000);
  GPU_writeStatus(0x04000002);
  EXPECT_EQ(PacketCount, 4) << "only the exact word 0x04000000 abandons the packet";
  EXPECT_EQ(GPU_GP1 & 0x60000000, 0x40000000u);
  GPU_writeStatus(0x04000000);
  EXPECT_EQ(PacketCount, 0);
  EXPECT_EQ(GPU_GP1 & 0x60000000, 0u);
}

TEST_F(GpuControl, DisplayCommands) {
  struct Case {
    u32 word;
    int index;
    u32 value;
  };
  const Case cases[] = {
      {0x05000000 | (300 << 10) | 700, 0, 700},   {0x05000000 | (300 << 10) | 700, 1, 300},
      {0x05FFFFFF, 0, 0x3FF},                     {0x05FFFFFF, 1, 0x1FF},
      {0x06000000 | (0xC60 << 12) | 0x260, 4, 0x260}, {0x06000000 | (0xC60 << 12) | 0x260, 6, 0xC60},
      {0x07000000 | (0x100 << 10) | 0x10, 5, 0x10}, {0x07000000 | (0x100 << 10) | 0x10, 7, 0x100},
      {0x07FFFFFF, 5, 0x3FF},                     {0x07FFFFFF, 7, 0x3FF},
  };
  for (const Case& c : cases) {
    gpuTestResetState();
    GPU_writeStatus(c.word);
    EXPECT_EQ(DisplayArea[c.index], c.value) << std::hex << c.word;
  }
  GPU_writeStatus(0x03000001);
  EXPECT_NE(GPU_GP1 & 0x00800000, 0u);
  GPU_writeStatus(0x03000000);
  EXPECT_EQ(GPU_GP1 & 0x00800000, 0u);
}

TEST_F(GpuControl, DisplayModeCommand) {
  struct Case {
    u32 data;
    u32 width, height;
    s32 pal;
  };
  const Case cases[] = {
      {0x00, 256, 240, 0}, {0x01, 320, 240, 0}, {0x02, 512, 240, 0}, {0x03, 640, 240, 0},
      {0x40, 368, 240, 0}, {0x41, 384, 240, 0}, {0x42, 512, 240, 0}, {0x43, 640, 240, 0},
      {0x04, 256, 480, 0}, {0x08, 256, 256, 1}, {0x0C, 256, 480, 1}, {0x49, 384, 256, 1},
      {0x37, 640, 480, 0},
  };
  for (const Case& c : cases) {
    gpuTestResetState();
    const u32 before = GPU_GP1;
    GPU_writeStatus(0x08000000 | c.data);
    EXPECT_EQ(DisplayArea[2], c.width) << std::hex << c.data;
    EXPECT_EQ(DisplayArea[3], c.height) << std::hex << c.data;
    EXPECT_EQ(isPAL, c.pal) << std::hex << c.data;
    EXPECT_EQ((GPU_GP1 >> 17) & 0x3F, c.data & 0x3F);
    EXPECT_EQ((GPU_GP1 >> 16) & 1, (c.data >> 6) & 1);
    EXPECT_EQ(GPU_GP1 & ~0x007F0000u, before & ~0x007F0000u);
  }
}

TEST_F(GpuControl, CommandsWithoutEffect) {
  for (u32 cmd = 0x09; cmd < 0x100; cmd++) {
    if (cmd == 0x10) continue;
    gpuTestResetState();
    const u32 gp1 = GPU_GP1;
    GPU_writeData(0x28000000);
    GPU_writeStatus((cmd << 24) | 0xFFFFFF);
    EXPECT_EQ(GPU_GP1, gp1) << std::hex << cmd;
    EXPECT_EQ(PacketCount, 4);
    EXPECT_EQ(DisplayArea[2], 256u);
    EXPECT_EQ(GP0, 0u);
  }
}

TEST_F(GpuControl, InformationRequests) {
  GPU_writeData(0xE3000000 | (7 << 10) | 5);
  GPU_writeData(0xE4000000 | (239 << 10) | 255);
  GPU_writeData(0xE5000000 | (0 << 11) | 0x7FF);  // offset (-1, 0)
  struct Case {
    u32 request;
    u32 answer;
  };
  const Case cases[] = {
      {0, 5 | (7 << 10)}, {1, 5 | (7 << 10)}, {3, 5 | (7 << 10)}, {2, 0}, {4, 0x3BCFF}, {5, 0x7FF},
      {6, 0x7FF},         {7, 2},             {8, 0},             {0xFFFF, 0}, {0x10007, 2},
  };
  for (const Case& c : cases) {
    GP0 = 0xDEAD;
    GPU_writeStatus(0x10000000 | (c.request & 0xFFFFFF));
    EXPECT_EQ(GPU_readData(), c.answer) << std::hex << c.request;
  }
}

std::unique_ptr<GPUFreeze> record(u32 version) {
  auto r = std::make_unique<GPUFreeze>();
  memset(r.get(), 0, sizeof(GPUFreeze));
  r->Version = version;
  return r;
}

struct Environment {
  u32 display[8];
  s32 pal;
  s32 area[4], offset[2];
  u32 window[4], maskU, maskV, blend, text;
  u8 masking;
  u16 msb;
  s64 tba, cba;
  bool operator==(const Environment& o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

Environment environment() {
  Environment e;
  memset(&e, 0, sizeof e);
  memcpy(e.display, DisplayArea, sizeof e.display);
  e.pal = isPAL;
  memcpy(e.area, DrawingArea, sizeof e.area);
  memcpy(e.offset, DrawingOffset, sizeof e.offset);
  memcpy(e.window, TextureWindow, sizeof e.window);
  e.maskU = MaskU;
  e.maskV = MaskV;
  e.blend = BLEND_MODE;
  e.text = TEXT_MODE;
  e.masking = Masking;
  e.msb = PixelMSB;
  e.tba = TBA ? TBA - GPU_FrameBuffer : -1;
  e.cba = CBA ? CBA - GPU_FrameBuffer : -1;
  return e;
}

void setUpScene() {
  GPU_writeStatus(0x05000000 | (256 << 10) | 320);
  GPU_writeStatus(0x06000000 | (0xC60 << 12) | 0x260);
  GPU_writeStatus(0x07000000 | (0x108 << 10) | 0x18);
  GPU_writeStatus(0x08000009);  // 320 x 256 PAL
  GPU_writeData(0xE3000000 | (16 << 10) | 8);
  GPU_writeData(0xE4000000 | (300 << 10) | 500);
  GPU_writeData(0xE5000000 | (0x7F0 << 11) | 0x20);
  GPU_writeData(0xE2000000 | 2 | (4 << 5) | (3 << 10) | (2 << 15));
  GPU_writeData(0xE10000B5);
  GPU_writeData(0xE6000003);
  gpuSetCLUT(0x1234);
  for (u32 i = 0; i < kVramPixels; i += 997) GPU_FrameBuffer[i] = u16(i * 7);
}

TEST_F(GpuControl, FreezeRoundTripRestoresVideoMemoryStatusAndEnvironment) {
  setUpScene();
  const Environment saved = environment();
  const u32 gp1 = GPU_GP1;
  std::vector<u16> vramSaved(GPU_FrameBuffer, GPU_FrameBuffer + kVramPixels);
  auto r = record(1);
  ASSERT_TRUE(GPU_freeze(true, r.get()));
  EXPECT_EQ(r->GP1, gp1);
  EXPECT_EQ(memcmp(r->FrameBuffer, vramSaved.data(), sizeof r->FrameBuffer), 0);

  gpuTestResetState();  // a freshly booted GPU
  ASSERT_TRUE(GPU_freeze(false, r.get()));
  EXPECT_EQ(GPU_GP1, gp1);
  EXPECT_TRUE(environment() == saved);
  EXPECT_TRUE(std::equal(vramSaved.begin(), vramSaved.end(), GPU_FrameBuffer));
}

TEST_F(GpuControl, FreezeCarriesAnOpenLoadAndAPacketUnderWay) {
  gpuOpenWindow(true, 10, 10, 4, 2);
  GPU_writeData(0x00020001);
  auto r = record(1);
  ASSERT_TRUE(GPU_freeze(true, r.get()));
  gpuTestResetState();
  ASSERT_TRUE(GPU_freeze(false, r.get()));
  EXPECT_NE(GPU_GP1 & kGP1TransferOpen, 0u);
  GPU_writeData(0x00040003);
  GPU_writeData(0x00060005);
  GPU_writeData(0x00080007);
  EXPECT_EQ(vram(12, 10), 3);
  EXPECT_EQ(vram(13, 11), 8);
  EXPECT_EQ(GPU_GP1 & kGP1TransferOpen, 0u);

  GPU_writeData(0x28000000);
  GPU_writeData(0x11111111);
  ASSERT_TRUE(GPU_freeze(true, r.get()));
  gpuTestResetState();
  ASSERT_TRUE(GPU_freeze(false, r.get()));
  EXPECT_EQ(PacketCount, 3);
  EXPECT_EQ(PacketBuffer.U4[1], 0x11111111u);
}

TEST_F(GpuControl, RecordWithoutControlRestoresOnlyStatusAndVideoMemory) {
  auto r = record(1);
  r->GP1 = 0x14802000 | 0x9F;
  r->FrameBuffer[5000] = 0x4321;
  setUpScene();
  const Environment before = environment();
  ASSERT_TRUE(GPU_freeze(false, r.get()));
  EXPECT_EQ(GPU_GP1, 0x14802000u | 0x9F);
  EXPECT_EQ(GPU_FrameBuffer[5000], 0x4321);
  EXPECT_TRUE(environment() == before) << "an older file leaves the environment as it was";
}

TEST_F(GpuControl, FreezeChecksTheVersion) {
  for (u32 version : {0u, 2u, 0xFFFFFFFFu}) {
    auto r = record(version);
    r->GP1 = 0xAAAA;
    r->FrameBuffer[0] = 0x5555;
    setVram(0, 0, 0x1111);
    const u32 gp1 = GPU_GP1;
    EXPECT_FALSE(GPU_freeze(true, r.get()));
    EXPECT_EQ(r->GP1, 0xAAAAu) << "the record is left untouched";
    EXPECT_EQ(r->Control[0], 0u);
    EXPECT_EQ(r->FrameBuffer[0], 0x5555);
    EXPECT_FALSE(GPU_freeze(false, r.get()));
    EXPECT_EQ(GPU_GP1, gp1);
    EXPECT_EQ(vram(0, 0), 0x1111);
  }
}

TEST_F(GpuControl, HostileControlWordsLoadIntoValidRanges) {
  auto good = record(1);
  ASSERT_TRUE(GPU_freeze(true, good.get()));
  Rng rng(1234);
  for (int round = 0; round < 500; round++) {
    auto r = record(1);
    r->GP1 = rng();
    r->Control[0] = good->Control[0];
    for (u32 i = 1; i < 256; i++) r->Control[i] = (round & 1) ? rng() : good->Control[i] ^ (rng() & rng());
    gpuTestResetState();
    ASSERT_TRUE(GPU_freeze(false, r.get()));
    EXPECT_LE(DisplayArea[0], 1023u);
    EXPECT_LE(DisplayArea[1], 511u);
    for (int i = 0; i < 2; i++) {
      EXPECT_GE(DrawingArea[i], 0);
      EXPECT_LE(DrawingArea[i], 1023);
      EXPECT_GE(DrawingArea[i + 2], 1);
      EXPECT_LE(DrawingArea[i + 2], 1024);
      EXPECT_GE(DrawingOffset[i], -1024);
      EXPECT_LE(DrawingOffset[i], 1023);
    }
    EXPECT_LE(TEXT_MODE, 0x60u);
    EXPECT_GE(TBA, GPU_FrameBuffer);
    EXPECT_LT(TBA, GPU_FrameBuffer + kVramPixels);
    EXPECT_LT(CBA, GPU_FrameBuffer + kVramPixels);
    EXPECT_GE(PacketCount, 0);
    EXPECT_LE(PacketIndex + PacketCount, 16);
    EXPECT_EQ((GPU_GP1 & kGP1TransferOpen) != 0, FrameToWrite > 0 || FrameToRead != 0);
    if (FrameToWrite > 0 || FrameToRead != 0) {
      EXPECT_LE(y_end, 512);
      EXPECT_GE(x_start, 0);
      EXPECT_LT(x_start, 1024);
    }
    // The GPU keeps working on whatever was restored.
    for (int i = 0; i < 64; i++) GPU_writeData(rng());
    for (int i = 0; i < 8; i++) GPU_readData();
  }
}

}  // namespace
