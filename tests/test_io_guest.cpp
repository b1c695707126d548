// Guest programs compiled for the R3000 that reach the I/O page as programs
// built with today's SDK do (every register through the uncached kernel
// segment, the scratchpad through the cached one) and drive the sound
// processor, on the interpreter and on the recompiler (where the host runs
// none, its interpreter stand-in).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discimage.h"
#include "io_segments.h"
#include "misc.h"
#include "spu.h"
#include "spu_status.h"
#include "r3000a_new.h"
#include "run_guest.h"

namespace {

constexpr u32 kGuestBase = 0x80010000;
constexpr u32 kHalt = 0x80010008;  // crt0's spin loop after main returns
constexpr u32 kBudget = 40000000;

// Loads the program at the usual address and runs it on the core until main
// returns; v0 is its result.
void runProgram(const char* path, bool rec) {
  std::vector<u8> image;
  ASSERT_TRUE(discReadFile(path, &image)) << path;
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(guestMachineStart(), 0);
  guestGpuStart();
  ASSERT_EQ(SPU_init(), 0);
  ASSERT_EQ(guestWrite(kGuestBase, image.data(), image.size()), 0);
  psxRegs->pc = kGuestBase;
  psxRegs->GPR.n.sp = kExeDefaultStack;
  ASSERT_EQ(guestRun(rec, true, kHalt, kBudget), 0) << "the program returned from main";
}

class IoGuest : public ::testing::TestWithParam<bool> {};

TEST_P(IoGuest, RegistersAnswerThroughTheKernelSegments) {
  runProgram(CORVANE_GUEST_IO_SEGMENTS_BIN, GetParam());
  EXPECT_EQ(psxRegs->GPR.n.v0, IO_SEG_OK) << std::hex << psxRegs->GPR.n.v0;
}

TEST_P(IoGuest, TheSoundProcessorsStatusFollowsItsControlAndTransfersEnd) {
  runProgram(CORVANE_GUEST_SPU_STATUS_BIN, GetParam());
  EXPECT_EQ(psxRegs->GPR.n.v0, SPU_GUEST_OK) << std::hex << psxRegs->GPR.n.v0;
}

INSTANTIATE_TEST_SUITE_P(Cores, IoGuest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Recompiler" : "Interpreter");
                         });

}  // namespace
