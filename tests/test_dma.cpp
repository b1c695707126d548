// DMA channels 2, 4 and 6: the transfers, their completion, and blocks that
// would run past their area or below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dma.h"
#include "fakes.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"
#include "test_support.h"
#include "spu.h"

// What reached the devices and the core.
struct Call {
  // Names the fake that made the entry: "gpuWrite", "gpuRead", "gpuChain", "spuWrite" or
  // "spuRead".
  std::string what;
  // The host pointer the device received, which lies in psxM. For "gpuChain" it is the base of
  // RAM, and the list's start goes in the field below.
  const void* ptr;
  // The unit follows the entry: words for GPU blocks, halfwords for the SPU, and a RAM offset for
  // "gpuChain".
  u32 a;
};
// Shared by all the fakes. A test that starts several transfers has to clear it between them,
// because expectOnly accepts exactly one entry.
std::vector<Call> g_calls;

void fake_SPU_writeDMAMem(u16* p, int n) { g_calls.push_back({"spuWrite", p, (u32)n}); }
void fake_SPU_readDMAMem(u16* p, int n) { g_calls.push_back({"spuRead", p, (u32)n}); }

namespace {

// Hold the latest discarded range only; g_clears tells whether there was more than one.
u32 g_clearAddr, g_clearSize;
int g_clears;

void gpuWriteDataMem(u32* p, s32 n) { g_calls.push_back({"gpuWrite", p, (u32)n}); }
u32 g_gpuReadFill = 0;  // the word the fake GPU hands back, when not 0
// Writes into guest RAM only when a fill word is set. Otherwise the request is logged and RAM
// keeps its contents, so tests can look at address and length alone.
void gpuReadDataMem(u32* p, s32 n) {
  g_calls.push_back({"gpuRead", p, (u32)n});
  if (g_gpuReadFill)
    for (s32 i = 0; i < n; i++) memcpy(p + i, &g_gpuReadFill, 4);
}
void gpuDmaChain(u32* base, u32 addr) { g_calls.push_back({"gpuChain", base, addr}); }

int coreInit() { return 0; }
void coreNothing() {}
void coreClear(u32 addr, u32 size) {
  g_clears++;
  g_clearAddr = addr;
  g_clearSize = size;
}
// Filled by position: coreClear has to stay in the fifth slot, the one the DMA code calls to
// discard translated code.
psxCpuTable g_core = {coreInit, coreNothing, coreNothing, coreNothing, coreClear, coreNothing};

class Dma : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Saved after the base set-up, so TearDown gives the base class back the core it had left in
    // place.
    savedCpu_ = psxCpu;
    psxCpu = &g_core;
    g_calls.clear();
    g_clears = 0;
    g_clearAddr = g_clearSize = 0;
    GPU_writeDataMem = gpuWriteDataMem;
    GPU_readDataMem = gpuReadDataMem;
    GPU_dmaChain = gpuDmaChain;
  }
  void TearDown() override {
    // ChannelsReachRamOnly sets the fill and does not reset it. Left set, it would make the fake
    // write into RAM in later tests.
    g_gpuReadFill = 0;
    psxCpu = savedCpu_;
    MachineTest::TearDown();
  }
  // Reads RAM directly, past the guest's memory map. The offset is in bytes and must leave four
  // bytes before the end.
  static u32 ram(u32 off) {
    u32 v;
    memcpy(&v, psxM + off, 4);
    return v;
  }
  static void expectOnly(const char* what, const void* ptr, u32 a) {
    // Guards the g_calls[0] accesses below. A failure here leaves only this helper; the calling
    // test goes on.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].what, what);
    EXPECT_EQ(g_calls[0].ptr, ptr);
    EXPECT_EQ(g_calls[0].a, a);
  }
  psxCpuTable* savedCpu_;
};

TEST_F(Dma, Channel2SendsABlockAndCompletes) {
  for (bool irqEnabled : {false, true}) {
    SCOPED_TRACE(irqEnabled);
    g_calls.clear();
    // Bit 18 is channel 2's enable (16 + 2). On completion its flag, bit 26 (24 + 2), joins it,
    // giving 0x04040000.
    psxHu32w(kHwDicr, irqEnabled ? 0x00040000 : 0);
    psxHu32w(kHwIStat, 0);
    psxRegs->interrupt = 0;
    psxHu32w(kHwDmaChcr(2), 0x01000201);
    // The block register holds count and size in its halves: 4 blocks of 16 words make 64. The
    // address loses its two low bits, so 0x80010002 starts at 0x10000.
    psxDma2(0x80010002, 0x00040010, 0x01000201);
    expectOnly("gpuWrite", psxM + 0x10000, 64);
    EXPECT_EQ(psxHu32(kHwDmaChcr(2)), 0u);
    EXPECT_EQ(psxHu32(kHwDicr), irqEnabled ? 0x04040000u : 0u);
    EXPECT_EQ(psxHu32(kHwIStat), irqEnabled ? 0x8u : 0u);
    EXPECT_EQ(psxRegs->interrupt, irqEnabled ? 1u << 31 : 0u);
    // RAM was only read, so no translated code can have gone stale.
    EXPECT_EQ(g_clears, 0);
  }
}

TEST_F(Dma, Channel2HandsTheGpuTheListStartInRam) {
  psxDma2(0x800F0000, 0, 0x01000401);
  expectOnly("gpuChain", psxM, 0x0F0000);
  g_calls.clear();
  // Masked with 0x1FFFFC, 0xA0FFFFFC folds onto the last word of the 2 MB RAM.
  psxDma2(0xA0FFFFFC, 0, 0x01000401);
  expectOnly("gpuChain", psxM, 0x1FFFFC);
}

TEST_F(Dma, Channel2ReadsImageDataAndDiscardsCodeOverIt) {
  psxDma2(0x80020000, 0x00020100, 0x01000200);
  expectOnly("gpuRead", psxM + 0x20000, 0x200);
  EXPECT_EQ(g_clears, 1);
  EXPECT_EQ(g_clearAddr, 0x80020000u);
  // The size is in words, 2 * 0x100, not bytes.
  EXPECT_EQ(g_clearSize, 0x200u);
}

TEST_F(Dma, UnknownModesMoveNothingAndComplete) {
  struct Case {
    u32 channel, madr, chcr;
  } cases[] = {
      {2, 0x80010000, 0x01000000}, {2, 0x80010000, 0x01000202}, {4, 0x80010000, 0x01000000},
      {4, 0x80010000, 0x01000202}, {6, 0x80010000, 0x11000000}, {6, 0x80010000, 0x11000003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channel << " " << std::hex << c.madr << " " << c.chcr);
    g_calls.clear();
    g_clears = 0;
    // Wipes the I/O registers, so an I_STAT or DICR bit from the case before cannot pass for this
    // one's completion.
    memset(psxH + 0x1000, 0, 0x1000);
    psxHu32w(kHwDicr, 0x00010000u << c.channel);
    psxHu32w(kHwDmaChcr(c.channel), c.chcr | 0x01000000);
    if (c.channel == 2) psxDma2(c.madr, 0x00100010, c.chcr);
    if (c.channel == 4) psxDma4(c.madr, 0x00100010, c.chcr);
    if (c.channel == 6) psxDma6(c.madr, 16, c.chcr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_clears, 0);
    // Channel 2 zeroes its whole control register when done, while channels 4 and 6 drop only the
    // start bit, bit 24.
    EXPECT_EQ(psxHu32(kHwDmaChcr(c.channel)), c.channel == 2 ? 0u : c.chcr & ~0x01000000u);
    // Enable and flag move together with the channel number: channel 6 gives 0x00400000 |
    // 0x40000000.
    EXPECT_EQ(psxHu32(kHwDicr), (0x00010000u | 0x01000000u) << c.channel);
    EXPECT_EQ(psxHu32(kHwIStat), 0x8u);
  }
  for (u32 i = 0; i < kPsxPageSize; i++) ASSERT_EQ(psxNULLread[i], 0) << i;
  for (u32 i = 0; i < kPsxRamSize; i += 4) ASSERT_EQ(ram(i), 0u) << i;
}

// Channel 2 moves words, channel 4 halfwords; a block read into RAM discards
// the code over the words it wrote (clearWords at clearAddr).
TEST_F(Dma, BlocksStopAtTheEndOfTheirArea) {
  struct Case {
    u32 channel, madr, bcr, chcr;
    const void* ptr;
    u32 units, clearAddr, clearWords;
  } cases[] = {
      {2, 0x801FFFF0, 0xFFFFFFFF, 0x01000201, psxM + 0x1FFFF0, 4, 0, 0},
      {2, 0x001FFFF0, 0xFFFFFFFF, 0x01000200, psxM + 0x1FFFF0, 4, 0x801FFFF0, 4},
      {2, 0x807FFFFC, 0x00010002, 0x01000200, psxM + 0x1FFFFC, 1, 0x801FFFFC, 1},
      // Channel addresses are RAM addresses, whatever segment they name.
      {2, 0x1F800FF0, 0x80008000, 0x01000201, psxM + 0xFF0, (0x200000 - 0xFF0) / 4, 0, 0},
      {2, 0xBFDFFFF8, 0x00100010, 0x01000201, psxM + 0x1FFFF8, 2, 0, 0},
      {2, 0x1F00FFFC, 0x00010001, 0x01000200, psxM + 0xFFFC, 1, 0x8000FFFC, 1},
      {2, 0x80000000, 0x00000000, 0x01000201, psxM, 0, 0, 0},  // a count of 0 moves nothing
      {2, 0x80000000, 0x0000FFFF, 0x01000201, psxM, 0, 0, 0},
      {4, 0x801FFFFC, 0xFFFFFFFF, 0x01000201, psxM + 0x1FFFFC, 2, 0, 0},
      {4, 0x801FFFFC, 0xFFFFFFFF, 0x01000200, psxM + 0x1FFFFC, 2, 0x801FFFFC, 1},
      {4, 0x801FFFFE, 0x00100010, 0x01000200, psxM + 0x1FFFFE, 1, 0x801FFFFE, 1},
      {4, 0x1F9FFFF8, 0x00020002, 0x01000200, psxM + 0x1FFFF8, 4, 0x801FFFF8, 2},
      {4, 0x80000000, 0xFFFF0000, 0x01000201, psxM, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channel << " " << std::hex << c.madr << " " << c.bcr << " " << c.chcr);
    g_calls.clear();
    g_clears = 0;
    g_clearAddr = g_clearSize = 0;
    (c.channel == 2 ? psxDma2 : psxDma4)(c.madr, c.bcr, c.chcr);
    if (c.units == 0) {
      EXPECT_TRUE(g_calls.empty());
      continue;
    }
    const bool toDevice = c.chcr == 0x01000201;
    expectOnly(c.channel == 2 ? (toDevice ? "gpuWrite" : "gpuRead") : (toDevice ? "spuWrite" : "spuRead"), c.ptr,
               c.units);
    EXPECT_EQ(g_clears, c.clearWords ? 1 : 0);
    EXPECT_EQ(g_clearAddr, c.clearAddr);
    EXPECT_EQ(g_clearSize, c.clearWords);
  }
}

TEST_F(Dma, Channel4MovesHalfwords) {
  psxHu32w(kHwDmaChcr(4), 0x01000201);
  psxDma4(0x80030000, 0x00010010, 0x01000201);
  // One block of 16 words is 32 halfwords, the unit the SPU functions count in.
  expectOnly("spuWrite", psxM + 0x30000, 32);
  EXPECT_EQ(psxHu32(kHwDmaChcr(4)), 0x00000201u);
  EXPECT_EQ(g_clears, 0);

  g_calls.clear();
  psxDma4(0x80030003, 0x00010010, 0x01000200);  // the low bit is dropped
  expectOnly("spuRead", psxM + 0x30002, 32);
  EXPECT_EQ(g_clears, 1);
  EXPECT_EQ(g_clearAddr, 0x80030002u);
  EXPECT_EQ(g_clearSize, 16u);  // the words written

  psxHu32w(kHwDicr, 0x00100000);
  psxDma4(0x80030000, 0x00010010, 0x01000201);
  EXPECT_EQ(psxHu32(kHwDicr), 0x10100000u);
  EXPECT_EQ(psxHu32(kHwIStat), 0x8u);
}

// Each entry holds the address of the word below it and the last one 0xFFFFFF, at madr - 4 *
// (count - 1). A count of 0 therefore puts the terminator one word above madr: 0x10010 gives
// 0x10014.
TEST_F(Dma, Channel6BuildsTheOrderingTableDownward) {
  struct Case {
    u32 madr, bcr;
    std::vector<std::pair<u32, u32>> words;  // RAM offset, value
  } cases[] = {
      {0x80010010, 4, {{0x10010, 0x01000C}, {0x1000C, 0x010008}, {0x10008, 0x010004}, {0x10004, 0xFFFFFF}}},
      {0x80010010, 1, {{0x10010, 0xFFFFFF}}},
      {0x80010010, 0, {{0x10014, 0xFFFFFF}}},
      {0x00010012, 2, {{0x10010, 0x01000E}, {0x1000C, 0xFFFFFF}}},  // links keep madr's low bits
      // A table that would run below RAM ends at RAM's first word.
      {0x80000008, 0xFFFFFFFF, {{0x8, 0x000004}, {0x4, 0x000000}, {0x0, 0xFFFFFF}}},
      {0x80000000, 2, {{0x0, 0xFFFFFF}}},
      // Its terminator one word above the last RAM word would leave RAM: nothing is written.
      {0x801FFFFC, 0, {}},
      {0x801FFFF8, 0, {{0x1FFFFC, 0xFFFFFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.madr << " " << c.bcr);
    // Clears RAM and the guard tail behind it, so the loops below notice a stray write anywhere,
    // even past the end of RAM.
    memset(psxM, 0, kPsxRamSize + kPsxGuardTail);
    psxHu32w(kHwDmaChcr(6), 0x11000002);
    psxHu32w(kHwDicr, 0x00400000);
    psxHu32w(kHwIStat, 0);
    psxDma6(c.madr, c.bcr, 0x11000002);
    std::vector<u32> want(kPsxRamSize / 4, 0);
    for (const auto& w : c.words) want[w.first / 4] = w.second;
    for (u32 i = 0; i < kPsxRamSize / 4; i++) ASSERT_EQ(ram(i * 4), want[i]) << std::hex << i * 4;
    for (u32 i = 0; i < kPsxGuardTail; i++) ASSERT_EQ(psxM[kPsxRamSize + i], 0) << i;
    // Only bit 24 goes; bit 28 of 0x11000002 stays. Completion is reported even for the case that
    // writes no table.
    EXPECT_EQ(psxHu32(kHwDmaChcr(6)), 0x10000002u);
    EXPECT_EQ(psxHu32(kHwDicr), 0x40400000u);
    EXPECT_EQ(psxHu32(kHwIStat), 0x8u);
    EXPECT_EQ(g_clears, 0);  // the table is data, no code is discarded
  }
}

// A channel never writes the ROM, the scratchpad or the I/O page (where a
// write would bypass I_STAT's and I_MASK's own rules): the address they name
// stands for the RAM below it.
TEST_F(Dma, ChannelsReachRamOnly) {
  g_gpuReadFill = 0xA5A5A5A5;
  std::vector<s8> rom(psxR, psxR + kPsxRomSize);
  std::vector<s8> page(psxH, psxH + kPsxPageSize);
  psxHu32w(kHwIMask, 0);
  psxHu32w(kHwIStat, 0);
  // Each address folds to its low 21 bits: 0xBFC00000 to offset 0, 0x1F801070 to 0x1070,
  // 0x1F800108 to 0x108.
  psxDma2(0xBFC00000, 0x00010004, 0x01000200);
  psxDma2(0x1F801070, 0x00010002, 0x01000200);
  psxDma6(0x1F800108, 3, 0x11000002);
  EXPECT_TRUE(std::equal(rom.begin(), rom.end(), psxR));
  // Stops at 0x1000 because the registers above it may change when a channel completes.
  for (u32 i = 0; i < 0x1000; i++) ASSERT_EQ(psxH[i], page[i]) << i;  // scratchpad
  EXPECT_EQ(psxHu32(kHwIMask), 0u);
  EXPECT_EQ(psxHu32(kHwIStat), 0u);
  for (u32 off : {0x0u, 0x4u, 0xCu, 0x1070u, 0x1074u}) EXPECT_EQ(ram(off), 0xA5A5A5A5u) << off;
  // The word just after the two transferred ones, still zero.
  EXPECT_EQ(ram(0x1078), 0u);
  // The links keep bit 23 of the address as given, 0x800108 - 4, although the table itself lies at
  // 0x108.
  EXPECT_EQ(ram(0x108), 0x800104u);
  EXPECT_EQ(ram(0x104), 0x800100u);
  EXPECT_EQ(ram(0x100), 0xFFFFFFu);
}

TEST_F(Dma, DeferredGpuCompletionKeepsTheOtherControlBits) {
  psxHu32w(kHwDmaChcr(2), 0x01000401);
  psxHu32w(kHwDicr, 0x00040000);
  gpuDMAInterrupt();
  // Unlike a completion inside psxDma2, which leaves 0, this one clears only the start bit.
  EXPECT_EQ(psxHu32(kHwDmaChcr(2)), 0x00000401u);
  EXPECT_EQ(psxHu32(kHwDicr), 0x04040000u);
  EXPECT_EQ(psxRegs->interrupt, 1u << 31);
}

TEST_F(Dma, AControlWriteRunsTheChannel) {
  psxMemWrite32(0x1F8010A0, 0x80040000);
  psxMemWrite32(0x1F8010A4, 0x00020008);
  // Bit 11 is channel 2's enable in the DMA control register, four bits to a channel. It has to be
  // set before the control write below, which runs the transfer at once.
  psxMemWrite32(0x1F8010F0, 0x00000800);
  psxMemWrite32(0x1F8010A8, 0x01000201);
  expectOnly("gpuWrite", psxM + 0x40000, 16);
  EXPECT_EQ(psxMemRead32(0x1F8010A8), 0u);
  // The channel is free again.
  g_calls.clear();
  // Address and block registers are not written again. The transfer starts because the first one
  // left the control register without its start bit.
  psxMemWrite32(0x1F8010A8, 0x01000201);
  EXPECT_EQ(g_calls.size(), 1u);
  // Channel 6 through its registers.
  psxMemWrite32(0x1F8010E0, 0x80050008);
  psxMemWrite32(0x1F8010E4, 3);
  // Bit 27 enables channel 6 (6 * 4 + 3).
  psxMemWrite32(0x1F8010F0, 0x08000000);
  psxMemWrite32(0x1F8010E8, 0x11000002);
  EXPECT_EQ(psxMemRead32(0x80050008), 0x050004u);
  // With a count of 3, the entries lie at 0x50008, 0x50004 and 0x50000, the last being the
  // terminator.
  EXPECT_EQ(psxMemRead32(0x80050000), 0xFFFFFFu);
  EXPECT_EQ(psxMemRead32(0x1F8010E8), 0x10000002u);
}

}  // namespace
