// The core table choice, the register file and exception entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "bios.h"
#include "fakes.h"
#include "mem.h"
#include "r3000a_new.h"

// The HLE BIOS's exception handler: records what the core had set up when it
// was called and moves pc on, as the real handler does.
struct BiosExceptionCall {
  u32 cause, epc, pc, status;
};
std::vector<BiosExceptionCall> g_biosExceptions;
void fake_psxBiosException() {
  const psxRegisterFile* r = psxRegs;
  g_biosExceptions.push_back({r->CP0.n.Cause, r->CP0.n.EPC, r->pc, r->CP0.n.Status});
  psxRegs->pc = 0x80001234;
}

namespace {

// The named registers and the numbered ones are the same words, and CP2
// words split into their halves and bytes in little-endian order.
TEST(CoreLifecycle, RegisterNamesAliasTheirNumbers) {
  psxRegisterFile r;
  memset(&r, 0, sizeof(r));
  r.GPR.n.ra = 0x11223344;
  r.CP0.n.EPC = 0x55667788;
  EXPECT_EQ(r.GPR.r[31], 0x11223344u);
  EXPECT_EQ(r.CP0.r[14], 0x55667788u);
  r.CP2D[3].d = 0xA1B2C3D4;
  EXPECT_EQ(r.CP2D[3].b.l, 0xD4);
  EXPECT_EQ(r.CP2D[3].b.h3, 0xA1);
  EXPECT_EQ(r.CP2D[3].w.h, 0xA1B2);
}

// Without the HLE BIOS and without a memory map: the exception entry alone.
class CoreException : public ::testing::Test {
 protected:
  void SetUp() override {
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
    saved_ = Config;
    Config.HLE = 0;
    __sysmsg[0] = 0;
    g_biosExceptions.clear();
  }
  void TearDown() override { Config = saved_; }
  ConfigRecord saved_;
};

TEST_F(CoreException, InterruptOutsideADelaySlot) {
  psxRegs->pc = 0x80012340;
  psxRegs->CP0.n.Status = 0x401;
  u32 pc = psxException(0x400, 0);
  EXPECT_EQ(psxRegs->CP0.n.Cause, 0x400u);
  EXPECT_EQ(psxRegs->CP0.n.EPC, 0x80012340u);
  EXPECT_EQ(pc, 0x80000080u);
  EXPECT_EQ(psxRegs->pc, 0x80000080u);
  EXPECT_EQ(psxRegs->CP0.n.Status, 0x404u);
  EXPECT_EQ(__sysmsg[0], 0) << "only a delay slot shows the message";
  EXPECT_TRUE(g_biosExceptions.empty());
}

TEST_F(CoreException, SyscallInADelaySlotWithBootVectors) {
  psxRegs->pc = 0x80012344;
  psxRegs->CP0.n.Status = 0x400000 | 0x1;
  u32 pc = psxException(0x20, 1);
  EXPECT_EQ(psxRegs->CP0.n.Cause, 0x80000020u);
  EXPECT_EQ(psxRegs->CP0.n.EPC, 0x80012340u);
  EXPECT_EQ(pc, 0xBFC00180u);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x400000u, 0x400000u);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x3Fu, 0x4u);
  EXPECT_STREQ(__sysmsg, "bd set!!!\n");
}

TEST_F(CoreException, ModeStackPushDropsTheOldestPair) {
  psxRegs->CP0.n.Status = 0x3F;
  psxException(0x400, 0);
  EXPECT_EQ(psxRegs->CP0.n.Status & 0x3Fu, 0x3Cu);
}

// With the HLE BIOS its handler takes the exception once Cause, EPC, the
// vector and the Status push are in place; the core returns the pc it leaves
// and does not touch the word at EPC.
TEST_F(CoreException, TheHleBiosHandlesTheExceptionAndChoosesThePc) {
  ASSERT_EQ(psxMemInit(), 0);
  memset(psxM, 0, kPsxRamSize);
  psxMemWrite32(0x80012340, 0x4A180001);  // a GTE command at EPC
  Config.HLE = 1;
  psxRegs->pc = 0x80012340;
  psxRegs->CP0.n.Status = 0x401;
  u32 pc = psxException(0x400, 0);
  ASSERT_EQ(g_biosExceptions.size(), 1u);
  EXPECT_EQ(g_biosExceptions[0].cause, 0x400u);
  EXPECT_EQ(g_biosExceptions[0].epc, 0x80012340u);
  EXPECT_EQ(g_biosExceptions[0].pc, 0x80000080u);
  EXPECT_EQ(g_biosExceptions[0].status, 0x404u);
  EXPECT_EQ(pc, 0x80001234u);
  EXPECT_EQ(psxRegs->pc, 0x80001234u);
  EXPECT_EQ(psxMemRead32(0x80012340), 0x4A180001u);
  psxMemShutdown();
}

TEST(CoreChoice, ConfigCpuSelectsTheCoreTable) {
  ConfigRecord saved = Config;
  Config.Cpu = 0;
  psxCpu = nullptr;
  psxInit();
  EXPECT_EQ(psxCpu, &psxRec);
  Config.Cpu = 1;
  psxInit();
  EXPECT_EQ(psxCpu, &psxInt);
  Config = saved;
}

}  // namespace
