// The core table choice, the register file and exception entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "bios.h"
#include "fake_link.h"
#include "mem.h"
#include "r3000a_new.h"

// The HLE BIOS's exception handler: records what the core had set up when it
// was called and moves pc on, as the real handler does.
struct BiosExceptionCall {
  u32 cause, epc, pc, status;
};
std::vector<BiosExceptionCall> g_biosExceptions;
void fakeBiosException() CORVANE_FAKE_OF(_Z16psxBiosExceptionv);
CORVANE_FAKE_CHECK(fakeBiosException, psxBiosException, _Z16psxBiosExceptionv);
void fakeBiosException() {
  const psxRegisterFile* r = psxRegs;
  g_biosExceptions.push_back({r->CP0.n.Cause, r->CP0.n.EPC, r->pc, r->CP0.n.Status});
  psxRegs->pc = 0x80001234;
}

namespace {

TEST(CoreLifecycle, RegisterFileOffsetsUsedBySavesAndGeneratedCode) {
  // The record is written whole into save states and addressed by offset.
  struct Offset {
    const char* field;
    size_t got, want;
  } cases[] = {
      {"r[31]", offsetof(psxRegisterFile, GPR.r) + 31 * 4, 0x7C},
      {"lo", offsetof(psxRegisterFile, GPR.n.lo), 0x80},
      {"hi", offsetof(psxRegisterFile, GPR.n.hi), 0x84},
      {"Status", offsetof(psxRegisterFile, CP0.n.Status), 0xB8},
      {"PRid", offsetof(psxRegisterFile, CP0.n.PRid), 0xC4},
      {"CP2D", offsetof(psxRegisterFile, CP2D), 0x188},
      {"CP2C", offsetof(psxRegisterFile, CP2C), 0x208},
      {"pc", offsetof(psxRegisterFile, pc), 0x288},
      {"code", offsetof(psxRegisterFile, code), 0x28C},
      {"cycle", offsetof(psxRegisterFile, cycle), 0x290},
      {"interrupt", offsetof(psxRegisterFile, interrupt), 0x294},
      {"intCycle", offsetof(psxRegisterFile, intCycle), 0x298},
      {"iRegs", offsetof(psxRegisterFile, iRegs), 0x318},
      {"size", sizeof(psxRegisterFile), 936},
  };
  for (const Offset& c : cases) EXPECT_EQ(c.got, c.want) << c.field;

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
