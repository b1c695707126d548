// Hardware-register I/O: dispatch by address and width, the acknowledge,
// mask, DMA start and DMA interrupt rules, the counter limits, the reset and
// the placeholder section.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "counters_new.h"
#include "dma.h"
#include "fakes.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mdec.h"
#include "mem.h"
#include "r3000a_new.h"
#include "test_support.h"
#include "sio.h"
#include "spu.h"

// The devices behind the registers record what reaches them.
std::vector<std::string> g_log;
// Next value the fake serial port returns. It rises by one per read, so the order in which bytes
// are put together shows in the result.
u8 g_nextByte;

// Formats one call with one value into the log. The text is cut at 63 characters and copied into
// the vector, so the local buffer can go.
static void logf(const char* fmt, unsigned v) {
  char buf[64];
  snprintf(buf, sizeof(buf), fmt, v);
  g_log.push_back(buf);
}

u8 fake_sioRead8() {
  g_log.push_back("sioRead8");
  return g_nextByte++;
}
void fake_sioWrite8(u8 v) { logf("sioWrite8(%x)", v); }
void fake_sioWriteCtrl16(u16 v) { logf("sioWriteCtrl16(%x)", v); }
#define FAKE_CDR(n)                  \
  u8 fake_cdrRead##n() {             \
    g_log.push_back("cdrRead" #n);   \
    return 0xC0 + n;                 \
  }                                  \
  void fake_cdrWrite##n(u8 v) { logf("cdrWrite" #n "(%x)", v); }
FAKE_CDR(0)
FAKE_CDR(1)
FAKE_CDR(2)
FAKE_CDR(3)
u32 fake_mdecRead0() {
  g_log.push_back("mdecRead0");
  return 0x3000AAAA;
}
u32 fake_mdecRead1() {
  g_log.push_back("mdecRead1");
  return 0x8004BBBB;
}
void fake_mdecWrite0(u32 v) { logf("mdecWrite0(%x)", v); }
void fake_mdecWrite1(u32 v) { logf("mdecWrite1(%x)", v); }
void fake_mdecInit() { g_log.push_back("mdecInit"); }
void fake_cdrReset() { g_log.push_back("cdrReset"); }
void fake_psxRcntInit() { g_log.push_back("psxRcntInit"); }
u16 fake_SPU_readRegister(u32 reg) {
  logf("SPU_readRegister(%x)", reg);
  return 0x5150;
}
void fake_SPU_writeRegister(u32 reg, u16 v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "SPU_writeRegister(%x,%x)", reg, v);
  g_log.push_back(buf);
}
#define FAKE_DMA(n)                                                  \
  void fake_psxDma##n(u32 madr, u32 bcr, u32 chcr) {                 \
    char buf[64];                                                    \
    snprintf(buf, sizeof(buf), "psxDma" #n "(%x,%x,%x)", madr, bcr, chcr); \
    g_log.push_back(buf);                                            \
  }
FAKE_DMA(0)
FAKE_DMA(1)
FAKE_DMA(2)
FAKE_DMA(3)
FAKE_DMA(4)
FAKE_DMA(6)

namespace {

// The GPU is reached through function pointers, so these need no mangled names; SetUp installs
// them.
void gpuWriteData(u32 v) { logf("GPU_writeData(%x)", v); }
void gpuWriteStatus(u32 v) { logf("GPU_writeStatus(%x)", v); }
u32 gpuReadData() {
  g_log.push_back("GPU_readData");
  return 0x600DDA7A;
}

std::string log() { return joined(g_log); }

class Hw : public MachineTest {
 protected:
  // The base class goes first, then everything the register code reads or calls gets a known
  // value, since all of it is global and outlives a test.
  void SetUp() override {
    MachineTest::SetUp();
    // Turns off Sio and SpuIrq with the rest; tests that need these forced requests set them
    // again.
    memset(&Config, 0, sizeof(Config));
    g_log.clear();
    g_nextByte = 0x11;
    GPU_writeData = gpuWriteData;
    GPU_writeStatus = gpuWriteStatus;
    GPU_readData = gpuReadData;
    // The value a 32-bit read of 0x1F801814 must return.
    GPU_GP1 = 0x14802000;
    StatReg = 0x0005;
    ModeReg = CtrlReg = BaudReg = 0;
  }

};

// Reads stand before writes: the dispatch test uses op <= R32 to mean a read.
enum Op { R8, R16, R32, W8, W16, W32 };

// One access and all its visible effects: the device calls, the value read and what is left in the
// register page. Checking the page tells a write that is also stored from one that only goes to a
// device.
struct DispatchCase {
  Op op;
  u32 add, value;
  const char* calls;
  u32 result;      // for reads
  u32 pageWord;    // the word at the register's aligned offset afterwards
};

TEST_F(Hw, RegistersDispatchByAddressAndWidth) {
  const DispatchCase cases[] = {
      {W8, 0x1F801040, 0x12, "sioWrite8(12)", 0, 0x12},
      {W16, 0x1F801040, 0x3412, "sioWrite8(12) sioWrite8(34)", 0, 0},
      {W32, 0x1F801040, 0x78563412, "sioWrite8(12) sioWrite8(0) sioWrite8(0) sioWrite8(0)", 0, 0},
      {R8, 0x1F801040, 0, "sioRead8", 0x11, 0},
      {R16, 0x1F801040, 0, "sioRead8 sioRead8", 0x1211, 0},
      {R32, 0x1F801040, 0, "sioRead8 sioRead8 sioRead8 sioRead8", 0x14131211, 0},
      {R16, 0x1F801044, 0, "", 0x0005, 0},  // StatReg
      {W16, 0x1F801044, 0xFFFF, "", 0, 0},  // ignored
      {W16, 0x1F80104A, 0x0040, "sioWriteCtrl16(40)", 0, 0},
      {W8, 0x1F801800, 0x01, "cdrWrite0(1)", 0, 0x01},
      {W8, 0x1F801801, 0x19, "cdrWrite1(19)", 0, 0x1900},
      {W8, 0x1F801802, 0x1F, "cdrWrite2(1f)", 0, 0x1F0000},
      {W8, 0x1F801803, 0x07, "cdrWrite3(7)", 0, 0x07000000},
      {R8, 0x1F801800, 0, "cdrRead0", 0xC0, 0},
      {R8, 0x1F801803, 0, "cdrRead3", 0xC3, 0},
      {R16, 0x1F801800, 0, "", 0, 0},  // CD-ROM registers are 8-bit only
      {W32, 0x1F801810, 0xE1000000, "GPU_writeData(e1000000)", 0, 0},
      {R32, 0x1F801810, 0, "GPU_readData", 0x600DDA7A, 0},
      {W32, 0x1F801814, 0x08000001, "GPU_writeStatus(8000001)", 0, 0},
      {R32, 0x1F801814, 0, "", 0x14802000, 0},
      {R16, 0x1F801814, 0, "", 0, 0},  // the page's halfword, not the status
      {W16, 0x1F801810, 0x1234, "", 0, 0x1234},
      {W32, 0x1F801820, 0x30000010, "mdecWrite0(30000010)", 0, 0x30000010},
      {W32, 0x1F801824, 0x80000000, "mdecWrite1(80000000)", 0, 0x80000000},
      {R32, 0x1F801820, 0, "mdecRead0", 0x3000AAAA, 0},
      {R32, 0x1F801824, 0, "mdecRead1", 0x8004BBBB, 0},
      {R32, 0x1F80181C, 0, "", 0, 0},  // between the ports: the page
      {R32, 0x1F801070, 0, "", 0, 0},
      {W16, 0x1F801C00, 0x3FFF, "SPU_writeRegister(1f801c00,3fff)", 0, 0},
      {W16, 0x1F801DFE, 0x0001, "SPU_writeRegister(1f801dfe,1)", 0, 0},
      {R16, 0x1F801DAE, 0, "SPU_readRegister(1f801dae)", 0x5150, 0},
      {W32, 0x1F801C00, 0xAABBCCDD, "", 0, 0xAABBCCDD},  // 32-bit is plain
      {W8, 0x1F801C00, 0xEE, "", 0, 0xEE},
      {R16, 0x1F801E00, 0, "", 0, 0},  // past the sound registers
      {W16, 0x1F8010A8, 0x0201, "", 0, 0x0201},  // a 16-bit control write starts nothing
      {W32, 0x1F801100, 0x12345, "", 0, 0x12345},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " at " << std::hex << c.add);
    memset(psxH + 0x1000, 0, 0x1000);
    g_log.clear();
    g_nextByte = 0x11;
    u32 got = 0;
    switch (c.op) {
      case R8: got = psxHwRead8(c.add); break;
      case R16: got = psxHwRead16(c.add); break;
      case R32: got = psxHwRead32(c.add); break;
      case W8: psxHwWrite8(c.add, (u8)c.value); break;
      case W16: psxHwWrite16(c.add, (u16)c.value); break;
      case W32: psxHwWrite32(c.add, c.value); break;
    }
    EXPECT_EQ(log(), c.calls);
    if (c.op <= R32) {
      EXPECT_EQ(got, c.result);
    }
    EXPECT_EQ(psxHu32((c.add & 0xFFFF) & ~3u), c.pageWord);
    if (c.op == R32) {
      // The memory routine answers the register image itself: the same
      // value and the same device calls.
      g_log.clear();
      g_nextByte = 0x11;
      EXPECT_EQ(psxMemRead32(c.add), c.result) << "through the memory routine";
      EXPECT_EQ(log(), c.calls) << "through the memory routine";
    }
  }
}

TEST_F(Hw, SerialRegistersKeepTheirOwnValues) {
  psxHwWrite16(0x1F801048, 0x004D);
  psxHwWrite16(0x1F80104E, 0x0088);
  // Set directly, because a write to the control register ends in fakeSioCtrl, which only logs.
  CtrlReg = 0x1003;
  EXPECT_EQ(ModeReg, 0x004Du);
  EXPECT_EQ(BaudReg, 0x0088u);
  EXPECT_EQ(psxHwRead16(0x1F801048), 0x004Du);
  EXPECT_EQ(psxHwRead16(0x1F80104A), 0x1003u);
  EXPECT_EQ(psxHwRead16(0x1F80104E), 0x0088u);
  // These two words cover mode, control and baud (0x1048 to 0x104F). They stay zero because the
  // values live in the serial variables and not in the page.
  EXPECT_EQ(psxHu32(0x1048), 0u);
  EXPECT_EQ(psxHu32(0x104C), 0u);
  // The status reads the page in the widths it does not answer.
  psxHwWrite8(0x1F801044, 0x7E);
  psxHwWrite32(0x1F801044, 0x11223344);
  // The low byte of the 32-bit write, which replaced the 0x7E before it. Only the 16-bit read
  // below is answered from StatReg.
  EXPECT_EQ(psxHwRead8(0x1F801044), 0x44u);
  EXPECT_EQ(psxHwRead32(0x1F801044), 0x11223344u);
  EXPECT_EQ(psxHwRead16(0x1F801044), 0x0005u);
}

TEST_F(Hw, TheAccessorsRouteThePageAboveTheScratchpad) {
  psxMemWrite32(0x1F800FFC, 0xE1000000);  // scratchpad
  psxMemWrite32(0x1F801810, 0xE1000001);  // GPU data port
  EXPECT_EQ(log(), "GPU_writeData(e1000001)");
  EXPECT_EQ(psxMemRead32(0x1F801814), 0x14802000u);
  psxHu8w(0x1050, 0x80);
  psxHu16w(0x1060, 0x8000);
  EXPECT_EQ((u32)psxMemReadS8(0x1F801050), 0xFFFFFF80u);
  EXPECT_EQ((u32)psxMemReadS16(0x1F801060), 0xFFFF8000u);
  EXPECT_EQ((u32)psxMemRead8(0x1F801050), 0x80u);
  EXPECT_EQ((u32)psxMemRead16(0x1F801060), 0x8000u);
  // The kernel segments reach the same registers, by their user-segment
  // addresses; the page that shares their mask reaches nothing.
  psxMemWrite32(0xBF801810, 1);
  psxMemWrite32(0x9F801810, 2);
  psxMemWrite32(0x3F801810, 3);
  EXPECT_EQ(log(), "GPU_writeData(e1000001) GPU_writeData(1) GPU_writeData(2)");
  EXPECT_EQ(psxMemRead32(0xBF801814), 0x14802000u);
  EXPECT_EQ(psxMemRead32(0x9F801814), 0x14802000u);
  EXPECT_EQ(psxMemRead32(0x3F801814), 0u);
  g_log.clear();
  psxMemWrite8(0xBF801803, 0x07);
  EXPECT_EQ((u32)psxMemRead8(0x9F801800), 0xC0u);
  EXPECT_EQ(psxMemRead16(0xBF801DAE), 0x5150u);
  EXPECT_EQ(log(), "cdrWrite3(7) cdrRead0 SPU_readRegister(1f801dae)");
}

// For 16 and 32 bits the table follows (status | forced requests) & mask & value, with 0x80 forced
// by Config.Sio and 0x200 by Config.SpuIrq. In the third row 0x0005 becomes 0x0285, the mask
// 0x0285 keeps all of it, and 0xFFFE clears bit 0, which leaves 0x0284.
TEST_F(Hw, InterruptStatusWritesAcknowledge) {
  struct Case {
    Op op;
    u32 stat, mask, value;
    s32 sio, spuIrq;
    u32 want;
  } cases[] = {
      {W8, 0x0105, 0x0000, 0x00, 0, 0, 0x0100},  // stores the byte, acknowledges nothing
      {W16, 0x0005, 0x0005, 0xFFFE, 0, 0, 0x0004},
      {W16, 0x0005, 0x0285, 0xFFFE, 1, 1, 0x0284},
      {W32, 0x10005, 0x10005, 0xFFFFFFFE, 0, 0, 0x10004},
      {W16, 0x10005, 0x00005, 0xFFFE, 0, 0, 0x10004},  // the 16-bit form keeps the upper half
      {W32, 0x0003, 0x0001, 0xFFFFFFFF, 0, 0, 0x0001}, // a masked request is dropped
      {W32, 0x0000, 0x0200, 0xFFFFFFFF, 0, 1, 0x0200}, // the sound request stays pending
      {W32, 0x0000, 0x00FF, 0xFFFFFFFF, 1, 0, 0x0080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stat << " " << c.mask << " " << c.value);
    Config.Sio = c.sio;
    Config.SpuIrq = c.spuIrq;
    // Written straight into the page, since going through the registers would apply the rules
    // under test to the setup.
    psxHu32w(kHwIStat, c.stat);
    psxHu32w(kHwIMask, c.mask);
    psxRegs->interrupt = 0;
    if (c.op == W8) psxHwWrite8(0x1F801070, (u8)c.value);
    if (c.op == W16) psxHwWrite16(0x1F801070, (u16)c.value);
    if (c.op == W32) psxHwWrite32(0x1F801070, c.value);
    EXPECT_EQ(psxHu32(kHwIStat), c.want);
    // An acknowledge never asks for the interrupt test, not even when a request is still pending
    // afterwards.
    EXPECT_EQ(psxRegs->interrupt, 0u);
  }
}

TEST_F(Hw, MaskWritesAskForTheInterruptTest) {
  psxHwWrite8(0x1F801074, 0x01);
  // The byte form is a plain store. Only the wider writes set bit 31, the request to test for
  // interrupts.
  EXPECT_EQ(psxRegs->interrupt, 0u);
  psxHwWrite16(0x1F801074, 0x0005);
  EXPECT_EQ(psxRegs->interrupt, 1u << 31);
  EXPECT_EQ(psxHwRead16(0x1F801074), 0x0005u);
  // Cleared so that the 32-bit write has to set the bit by itself.
  psxRegs->interrupt = 0;
  psxHwWrite32(0x1F801074, 0x000000FF);
  EXPECT_EQ(psxRegs->interrupt, 1u << 31);
  EXPECT_EQ(psxHwRead32(0x1F801074), 0xFFu);
}

TEST_F(Hw, ControlWordsStartEnabledChannels) {
  // The enable bit of channel n is 8 << (4 * n), so channel 4 has 0x80000 and channel 6 has
  // 0x08000000.
  struct Case {
    u32 channel, enable;
  } cases[] = {{0, 0x8}, {1, 0x80}, {2, 0x800}, {3, 0x8000}, {4, 0x80000}, {6, 0x08000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Clears the registers of all channels and both DMA control words. A busy bit left from an
    // earlier case would make the next control write be ignored.
    memset(psxH + 0x1080, 0, 0x80);
    g_log.clear();
    u32 base = 0x1F801080 + 0x10 * c.channel;
    psxHwWrite32(base, 0x80010000);
    psxHwWrite32(base + 4, 0x00040010);
    // Every enable bit but this one is on, which shows that a channel looks at its own bit only.
    // The other way round, the start further down has just this bit set.
    psxHu32w(kHwDpcr, 0x0FFFFFFF & ~c.enable);
    // Disabled: stored busy, nothing runs, further writes are ignored.
    psxHwWrite32(base + 8, 0x01000201);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(psxHwRead32(base + 8), 0x01000201u);
    psxHwWrite32(base + 8, 0x00000200);
    // Bit 24 of the stored word marks the channel as busy, and while it is set a 32-bit write to
    // the control word is dropped.
    EXPECT_EQ(psxHwRead32(base + 8), 0x01000201u);
    // A plain 16-bit write clears the busy bit; then the channel starts.
    psxHwWrite16(base + 10, 0);
    // The halfword at base + 10 is the upper half, where bit 24 lives; with it cleared the channel
    // accepts a control word again.
    psxHu32w(kHwDpcr, c.enable);
    psxHwWrite32(base + 8, 0x01000201);
    char want[64];
    // The handler gets the address and block control stored earlier and the control word just
    // written.
    snprintf(want, sizeof(want), "psxDma%u(80010000,40010,1000201)", c.channel);
    EXPECT_EQ(log(), want);
    // A value without bit 24 is stored and starts nothing.
    psxHwWrite16(base + 10, 0);
    g_log.clear();
    psxHwWrite32(base + 8, 0x00000201);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(psxHwRead32(base + 8), 0x00000201u);
  }
  // Channel 5 has no handler: its control word is plain.
  psxHu32w(kHwDpcr, 0x00800000);
  g_log.clear();
  psxHwWrite32(0x1F8010D8, 0x01000201);
  // Replaces the word although bit 24 is set in it: the busy rule belongs to the channels that
  // have a handler.
  psxHwWrite32(0x1F8010D8, 0x01000200);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(psxHwRead32(0x1F8010D8), 0x01000200u);
}

TEST_F(Hw, DmaInterruptWordAcknowledgesFlags) {
  // The low 24 bits are taken from the written value, while a 1 in the top byte clears that bit.
  // Writing 0x80FF0000 over 0x84000000 drops bit 31, keeps bit 26 and stores 0xFF0000, giving
  // 0x04FF0000. The next write clears bit 26 and puts zeros in the rest.
  psxHu32w(kHwDicr, 0x84000000);
  psxHwWrite32(0x1F8010F4, 0x80FF0000);
  EXPECT_EQ(psxHu32(kHwDicr), 0x04FF0000u);
  psxHwWrite32(0x1F8010F4, 0x04000000);
  EXPECT_EQ(psxHu32(kHwDicr), 0u);
  EXPECT_EQ(psxRegs->interrupt, 0u);
  // A 16-bit write is plain.
  psxHu32w(kHwDicr, 0x7F000000);
  psxHwWrite16(0x1F8010F6, 0x0001);
  // The written halfword replaces the upper half as it is, so the flags in 0x7F000000 are
  // overwritten and not acknowledged.
  EXPECT_EQ(psxHu32(kHwDicr), 0x00010000u);
}

TEST_F(Hw, CounterWritesSetTheirLimits) {
  // Bit 3 of the mode selects the target as the limit; without it the limit is 0xFFFF. Mode 0x58
  // has the bit and gives 0x1234, mode 0x10 lacks it and gives 0xFFFF. A target of 0 stays 0
  // through a 32-bit write but becomes 0xFFFF through a 16-bit one.
  struct Case {
    Op op;
    u32 reg;  // 4 mode, 8 target
    u32 mode, target, value, want;
  } cases[] = {
      {W16, 4, 0, 0, 0x0008, 0xFFFF},  // a 16-bit write never gives 0
      {W32, 4, 0, 0, 0x0008, 0},
      {W32, 4, 0, 0x1234, 0x0008, 0x1234},
      {W32, 4, 0, 0x1234, 0x0010, 0xFFFF},
      {W16, 4, 0, 0x1234, 0x0058, 0x1234},
      {W32, 8, 0x8, 0, 0x12345678, 0x5678},
      {W32, 8, 0x8, 0x1111, 0, 0},
      {W16, 8, 0x8, 0x1111, 0, 0xFFFF},
      {W16, 8, 0x8, 0, 0x0100, 0x0100},
      {W32, 8, 0x0, 0, 0x0100, 0xFFFF},
      {W16, 8, 0x0, 0, 0x0100, 0xFFFF},
  };
  for (u32 n = 0; n < 3; n++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "counter " << n << " reg " << c.reg << " value " << std::hex << c.value);
      // Three different values, none of them expected by a case, so a write that reaches the wrong
      // counter is seen.
      u32 limits[3] = {1, 2, 3};
      psxCounters.t0_limit = limits[0];
      psxCounters.t1_limit = limits[1];
      psxCounters.t2_limit = limits[2];
      // Seeding the page directly sets no limit; only the register write below may do that.
      psxHu32w(kHwRcntMode(n), c.mode);
      psxHu32w(kHwRcntTarget(n), c.target);
      psxHu16w(kHwRcntCount(n), 0x4321);
      // The target of counter 2, for example, is at 0x1F801100 + 0x20 + 8 = 0x1F801128.
      u32 add = 0x1F801100 + 0x10 * n + c.reg;
      if (c.op == W16) psxHwWrite16(add, (u16)c.value);
      if (c.op == W32) psxHwWrite32(add, c.value);
      u32 got[3] = {psxCounters.t0_limit, psxCounters.t1_limit, psxCounters.t2_limit};
      for (u32 i = 0; i < 3; i++) EXPECT_EQ(got[i], i == n ? c.want : limits[i]) << i;
      // Compared in the width of the write. The page keeps the whole value even where the limit is
      // cut: 0x12345678 is stored, but the limit is 0x5678.
      EXPECT_EQ(c.op == W16 ? (u32)psxHu16(add & 0xFFFF) : psxHu32(add & 0xFFFF),
                c.op == W16 ? (c.value & 0xFFFF) : c.value);
      // Writing a mode or target leaves the running count as it was.
      EXPECT_EQ(psxHu16(kHwRcntCount(n)), 0x4321u);
    }
  }
}

// Only the count, mode and target of counters 0-2 are counter registers: a
// count write is stored and sets no limit; the words beside them are memory.
TEST_F(Hw, CounterCountAndNeighbouringWordsSetNoLimit) {
  // The three counts, then addresses that are easily taken for registers: the upper half of a mode
  // word, the words after the targets, and the offsets where a fourth counter would have its mode
  // and target.
  const struct {
    Op op;
    u32 add;
  } cases[] = {
      {W16, 0x1F801100}, {W32, 0x1F801110}, {W16, 0x1F801120}, {W16, 0x1F801106},
      {W32, 0x1F80110C}, {W16, 0x1F80111A}, {W32, 0x1F801134}, {W32, 0x1F801138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.add);
    for (u32 n = 0; n < 3; n++) {
      // Primed so that a mistake shows: the value 8, taken as a mode, would set the limit to the
      // target 0x50, and taken as a target would set it to 8. Neither matches the limits 1, 2 and
      // 3.
      psxHu32w(kHwRcntMode(n), 0x8);
      psxHu32w(kHwRcntTarget(n), 0x50);
    }
    psxCounters.t0_limit = 1;
    psxCounters.t1_limit = 2;
    psxCounters.t2_limit = 3;
    if (c.op == W16) psxHwWrite16(c.add, 0x0008);
    if (c.op == W32) psxHwWrite32(c.add, 0x00000008);
    EXPECT_EQ(psxCounters.t0_limit, 1u);
    EXPECT_EQ(psxCounters.t1_limit, 2u);
    EXPECT_EQ(psxCounters.t2_limit, 3u);
    EXPECT_EQ(c.op == W16 ? (u32)psxHu16(c.add & 0xFFFF) : psxHu32(c.add & 0xFFFF), 8u);
  }
}

TEST_F(Hw, ResetClearsThePageAndStartsTheDevices) {
  struct Case {
    s32 sio, spuIrq;
    u32 stat;
  } cases[] = {{0, 0, 0}, {0, 1, 0x200}, {1, 0, 0x80}, {1, 1, 0x280}};
  for (const Case& c : cases) {
    Config.Sio = c.sio;
    Config.SpuIrq = c.spuIrq;
    memset(psxH, 0x5A, kPsxPageSize + kPsxGuardTail);
    g_log.clear();
    psxHwReset();
    EXPECT_EQ(psxHu32(kHwIStat), c.stat);
    EXPECT_EQ(psxRegs->interrupt, 0u);
    EXPECT_EQ(log(), "cdrReset psxRcntInit mdecInit") << "in the order of the devices' records";
    // All of it, the scratchpad and the guard tail included.
    for (u32 i = 0; i < kPsxPageSize + kPsxGuardTail; i++) {
      if (i < kHwIStat || i >= kHwIStat + 4) {
        ASSERT_EQ(psxH[i], 0) << i;
      }
    }
  }
}

TEST_F(Hw, PlainAccessesAtThePageEndStayInThePage) {
  psxHwWrite32(0x1F80FFFD, 0xAABBCCDD);
  psxHwWrite32(0x1F80FFFF, 0x11223344);
  psxHwWrite16(0x1F80FFFF, 0x5566);
  // The low byte of the last write sits exactly at 0xFFFF, so writes use the address as given and
  // are not rounded down to an aligned unit.
  EXPECT_EQ(psxHwRead8(0x1F80FFFF), 0x66u);
  EXPECT_EQ(psxHwRead32(0x1F80FFFF), psxHu32(0xFFFC));  // reads take the aligned unit
  EXPECT_EQ(psxHwRead16(0x1F80FFFF), psxHu16(0xFFFE));
  psxMemWrite32(0x1F80FFFE, 0x01020304);
  // The low byte of 0x01020304 is at the unaligned address itself, so the general accessor behaves
  // like the direct register write.
  EXPECT_EQ(psxMemRead8(0x1F80FFFE), 0x04u);
}

TEST_F(Hw, FreezeSectionIsPadding) {
  // The second argument of psxHwFreeze chooses the direction: 1 writes the section, 0 reads it,
  // and 2 does neither.
  gzFile f = gzopen("hw.gz", "wb");
  ASSERT_EQ(psxHwFreeze(f, 1), 0);
  gzclose(f);
  f = gzopen("hw.gz", "rb");
  // Larger than the section and filled with 0xFF, so extra bytes would raise the count and the
  // zeros must come from the file.
  std::vector<u8> data(5000, 0xFF);
  int n = gzread(f, data.data(), (unsigned)data.size());
  gzclose(f);
  ASSERT_EQ(n, 4096);
  for (int i = 0; i < n; i++) ASSERT_EQ(data[i], 0) << i;
  // Reading takes the section and changes nothing.
  psxHu32w(kHwIMask, 0x1234);
  f = gzopen("hw.gz", "rb");
  EXPECT_EQ(psxHwFreeze(f, 0), 0);
  // gzread returns 0 only at the end of the stream, so the load has used up all 4096 bytes.
  EXPECT_EQ(gzread(f, data.data(), 1), 0);  // the whole section was read
  gzclose(f);
  EXPECT_EQ(psxHu32(kHwIMask), 0x1234u);
  // A short section or a stream that takes no writes fails.
  f = gzopen("short.gz", "wb");
  // One byte less than a full section.
  gzwrite(f, data.data(), 4095);
  gzclose(f);
  f = gzopen("short.gz", "rb");
  EXPECT_EQ(psxHwFreeze(f, 0), -1);
  gzclose(f);
  f = gzopen("short.gz", "rb");
  // Opened for reading, so zlib refuses the write and the function must report it.
  EXPECT_EQ(psxHwFreeze(f, 1), -1);
  // Succeeds on the same stream, since this mode has nothing to write.
  EXPECT_EQ(psxHwFreeze(f, 2), 0);
  gzclose(f);
}

}  // namespace
