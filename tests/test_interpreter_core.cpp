// The interpreter core: the dispatch step, ExecuteBlock and the main run, the
// time charged at taken branches, SYSCALL and the coprocessor-0 writes with
// their software interrupts, exceptions around delay slots, and the HLE BIOS's
// trap words.
#include <vector>

#include "guest_machine.h"
#include "hle.h"

using namespace gasm;

namespace {

constexpr u32 A = kGuestBase;
// The address where the tests with the HLE BIOS off expect an exception to land, and where they
// load a guest handler when they need one.
constexpr u32 kVector = 0x80000080;

// Tests here overwrite two globals, the HLE switch and the trap table, so the fixture saves both
// once the base machine is up and puts them back before the base tears it down. Without this a
// changed handler or mode would leak into the next test.
class InterpreterCore : public GuestMachineTest {
 protected:
  void SetUp() override {
    GuestMachineTest::SetUp();
    savedHle_ = Config.HLE;
    for (int i = 0; i < 8; i++) savedTraps_[i] = psxHLEt[i];
  }
  void TearDown() override {
    Config.HLE = savedHle_;
    for (int i = 0; i < 8; i++) psxHLEt[i] = savedTraps_[i];
    GuestMachineTest::TearDown();
  }
  // n no-ops followed by `j next; nop`, where next is the address after them.
  static void straightThenJump(Program& p, u32 n) {
    for (u32 i = 0; i < n; i++) p << nop();
    // The jump and its delay slot take 8 bytes, so the target is simply the next word. The path
    // stays linear but holds a taken branch, which ends a block and runs the branch test. Each
    // call emits n + 2 instructions, and calls can be chained on one Program.
    u32 next = p.here() + 8;
    p << j(next) << nop();
  }

 private:
  s32 savedHle_ = 1;
  u32 (*savedTraps_[8])(u32) = {};
};

// ---- Dispatch --------------------------------------------------------------------

TEST_F(InterpreterCore, UnmappedPcFetchesANoOpAlsoWhenMisaligned) {
  // One aligned and one misaligned address. In both cases pc advances by 4 from its own value, so
  // the low bits are kept and not rounded away.
  for (u32 pc : {0x1FC00000u, 0x1FC00002u}) {
    regs().pc = pc;
    regs().cycle = 0;
    step();
    EXPECT_EQ(regs().pc, pc + 4);
    EXPECT_EQ(regs().cycle, 1u);
    EXPECT_EQ(regs().code, 0u);
  }
}

TEST_F(InterpreterCore, MisalignedPcRunsTheWordItFallsIn) {
  Program p(A);
  p << addiu(t0, zero, 5);
  load(p);
  regs().pc = A + 2;
  step();
  EXPECT_EQ(gpr(t0), 5u);
  // The fetch drops the low bits of pc and reads the word at A, but pc itself keeps them: A + 2
  // becomes A + 6.
  EXPECT_EQ(regs().pc, A + 6);
}

// ---- ExecuteBlock ------------------------------------------------------------------

TEST_F(InterpreterCore, ExecuteBlockEndsAfterOnePassOfALoop) {
  Program p(A);
  for (int i = 0; i < 48; i++) p << addiu(t1, t1, 1);
  // The offset counts from the delay slot, so the branch goes back 49 words: the 48 additions and
  // itself. With t0 = 1 it is taken, and the block stops with pc at A instead of starting a second
  // pass.
  p << bne(t0, zero, p.offsetTo(A)) << nop();  // 50 instructions
  start(p);
  gpr(t0) = 1;
  psxInt.ExecuteBlock();
  EXPECT_EQ(regs().pc, A);
  EXPECT_EQ(regs().cycle, 50u);
  EXPECT_EQ(gpr(t1), 48u);
}

TEST_F(InterpreterCore, ExecuteBlockRunsOnPastANotTakenBranch) {
  constexpr u32 kTarget = 0x80012000;
  Program p(A);
  // The beq compares 1 with 2 and falls through, so its slot counts as an ordinary instruction.
  // The total is 3 no-ops, the beq, 3 no-ops, the jump and its slot, or 9 cycles. The write to t9
  // lies past the jump and shows whether the block ran too far.
  p << nop() << nop() << nop() << beq(t0, t1, 20) << nop() << nop() << nop() << j(kTarget) << nop()
    << addiu(t9, zero, 1);
  start(p);
  gpr(t0) = 1;
  gpr(t1) = 2;
  psxInt.ExecuteBlock();
  EXPECT_EQ(regs().pc, kTarget);
  EXPECT_EQ(regs().cycle, 9u);
  EXPECT_EQ(gpr(t9), 0u);
}

TEST_F(InterpreterCore, ExceptionInsideABlockDoesNotEndIt) {
  Config.HLE = 0;
  Program handler(kVector);
  handler << addiu(t5, zero, 1) << j(A + 0x100) << nop();
  load(handler);
  Program p(A);
  // The block goes from the syscall into the handler and ends at the handler's own jump. The
  // handler does not return to A + 4, so t6 must stay 0.
  p << syscall() << addiu(t6, zero, 1);
  start(p);
  psxInt.ExecuteBlock();
  EXPECT_EQ(gpr(t5), 1u);
  EXPECT_EQ(gpr(t6), 0u);
  EXPECT_EQ(regs().pc, A + 0x100);
}

// ---- Time charged at taken branches -------------------------------------------------

TEST_F(InterpreterCore, BranchTestChargesOnlyAboveOneHundredInstructions) {
  // 98 + jump + slot = 100: nothing; 99 + jump + slot = 101: update_hw(202).
  Program p(A);
  straightThenJump(p, 98);
  start(p);
  psxInt.ExecuteBlock();
  EXPECT_EQ(regs().cycle, 100u);
  EXPECT_TRUE(probe.updateHw.empty());

  // A restart sets the cycle count and the charging mark back, and clearing the probe drops its
  // records, so the second half counts from zero.
  ASSERT_EQ(guestMachineStart(), 0);
  probeClear();
  Program q(A);
  straightThenJump(q, 99);
  straightThenJump(q, 99);
  start(q);
  psxInt.ExecuteBlock();
  ASSERT_EQ(probe.updateHw.size(), 1u);
  EXPECT_EQ(probe.updateHw[0], 202u);
  EXPECT_EQ(probe.updateHwCycle[0], 101u);
  // The mark moved to 101: the next 101 instructions are charged alone.
  psxInt.ExecuteBlock();
  ASSERT_EQ(probe.updateHw.size(), 2u);
  EXPECT_EQ(probe.updateHw[1], 202u);
}

TEST_F(InterpreterCore, BranchTestUsesTheCycleMultiplier) {
  PsxCycleMult = 3;
  Program p(A);
  straightThenJump(p, 99);
  start(p);
  psxInt.ExecuteBlock();
  ASSERT_EQ(probe.updateHw.size(), 1u);
  // 99 no-ops, the jump and its slot are 101 instructions, times 3.
  EXPECT_EQ(probe.updateHw[0], 303u);
}

TEST_F(InterpreterCore, StraightCodeIsChargedAtTheNextTakenBranch) {
  Program p(A);
  straightThenJump(p, 500);
  start(p);
  // The first 400 instructions are all no-ops, so no branch test runs. The next 102 finish the
  // no-ops and take the jump with its slot, and the whole stretch of 502 instructions is charged
  // at once, times 2.
  intExecuteFor(400);
  EXPECT_TRUE(probe.updateHw.empty()) << "no time passes without a taken branch";
  intExecuteFor(102);
  ASSERT_EQ(probe.updateHw.size(), 1u);
  EXPECT_EQ(probe.updateHw[0], 1004u);
}

// Cycles that another core adds between interpreter runs (the recompiler, when
// the HLE BIOS runs a callback here) are not charged again.
TEST_F(InterpreterCore, CyclesAddedByAnotherCoreAreNotChargedAgain) {
  Program p(A);
  straightThenJump(p, 60);
  straightThenJump(p, 60);
  start(p);
  psxInt.ExecuteBlock();
  EXPECT_TRUE(probe.updateHw.empty());
  // The first block's 62 instructions are below the threshold and stay pending. The second block
  // brings the interpreter's own count to 124, which is charged, while the 100000 cycles added in
  // between must not appear.
  regs().cycle += 100000;  // the other core's blocks
  psxInt.ExecuteBlock();
  ASSERT_EQ(probe.updateHw.size(), 1u);
  EXPECT_EQ(probe.updateHw[0], 124u * 2);
}

TEST_F(InterpreterCore, FirstBranchTestAfterAResetSeesNoWrappedCount) {
  Program p(A);
  for (int i = 0; i < 3; i++) straightThenJump(p, 99);
  start(p);
  regs().cycle = 0x90000000;  // a long-running game
  intExecuteFor(300);
  // Proves that the charging mark has really moved up to the high count; otherwise the check after
  // the reset would show nothing. A mark left there would make the unsigned difference wrap: 62 -
  // 0x90000000 gives 0x7000003E, far above the threshold of 100.
  ASSERT_FALSE(probe.updateHw.empty());

  ASSERT_EQ(guestMachineStart(), 0);  // psxReset: cycle is 0 again
  probeClear();
  Program q(A);
  straightThenJump(q, 60);
  start(q);
  psxInt.ExecuteBlock();
  EXPECT_TRUE(probe.updateHw.empty());
}

TEST_F(InterpreterCore, ACountClearedBehindTheInterpretersBackIsNoWrap) {
  // A core reset that does not reach the interpreter (the recompiler's own).
  Program p(A);
  for (int i = 0; i < 3; i++) straightThenJump(p, 99);
  start(p);
  regs().cycle = 0x90000000;
  intExecuteFor(250);
  probeClear();
  regs().cycle = 0;
  regs().pc = A;
  psxInt.ExecuteBlock();
  // The first run charges two stretches of 101 and leaves 48 instructions pending. The bound
  // accepts the new stretch with or without them, 298 or 202, but a wrapped difference would be
  // far larger.
  for (u32 c : probe.updateHw) EXPECT_LT(c, 1000u);
}

// A guest callback run inside the time update (as the HLE BIOS runs interrupt
// handlers) charges its own instructions only, once.
TEST_F(InterpreterCore, CallbackRunInsideTheTimeUpdateChargesOnlyItself) {
  constexpr u32 kCallback = 0x80030000;
  Program cb(kCallback);
  for (int i = 0; i < 150; i++) cb << nop();
  cb << jr(ra) << nop();
  load(cb);
  Program p(A);
  straightThenJump(p, 99);
  straightThenJump(p, 99);
  start(p);

  // Static so that the hook can use it without a capture. The callback's closing jump triggers a
  // nested time update that calls the same hook, and the depth test stops that call from starting
  // the callback again.
  static int depth;
  depth = 0;
  probe.onUpdateHw = [](u32) {
    if (depth++ == 0) {
      // The callback runs on the same registers as the interrupted code, so pc and ra must be
      // saved and restored for the outer run to resume where it was. The borrowed ra is a marker
      // address that ends the loop below.
      u32 pc = psxRegs->pc, savedRa = psxRegs->GPR.n.ra;
      psxRegs->pc = kCallback;
      psxRegs->GPR.n.ra = 0x80001000;
      while (psxRegs->pc != 0x80001000) psxInt.ExecuteBlock();
      psxRegs->pc = pc;
      psxRegs->GPR.n.ra = savedRa;
    }
    depth--;
  };
  // The callback's cycles count towards this budget: 101 for the first stretch plus 152 for the
  // callback pass 202, so the run stops before the second stretch.
  intExecuteFor(202);
  ASSERT_EQ(probe.updateHw.size(), 2u);
  EXPECT_EQ(probe.updateHw[0], 202u) << "the outer block";
  EXPECT_EQ(probe.updateHw[1], 304u) << "the callback's 152 instructions alone";
  probe.onUpdateHw = nullptr;
  intExecuteFor(101);
  ASSERT_EQ(probe.updateHw.size(), 3u);
  EXPECT_EQ(probe.updateHw[2], 202u) << "the outer run goes on from the update";
}

TEST_F(InterpreterCore, ExecuteHleRunsACallbackUpToItsReturnAddress) {
  Program cb(0x80030000);
  for (int i = 0; i < 20; i++) cb << addiu(t1, t1, 1);
  // The taken beq ends a block in the middle of the callback, so reaching the return address takes
  // more than one block.
  cb << beq(zero, zero, 2) << nop() << nop() << nop() << jr(ra) << nop();
  load(cb);
  write32(0x80001000, addiu(t0, zero, 1));
  regs().pc = 0x80030000;
  gpr(ra) = 0x80001000;
  EXPECT_EQ(intExecuteHLE(0x80001000, 1000000), 0);
  EXPECT_EQ(regs().pc, 0x80001000u);
  EXPECT_EQ(gpr(t1), 20u);
  EXPECT_EQ(gpr(t0), 0u) << "the word at the return address did not run";
}

// ---- SYSCALL and exceptions around delay slots ----------------------------------------

TEST_F(InterpreterCore, SyscallEntersTheVectorAtItsOwnAddress) {
  Config.HLE = 0;
  Program p(A);
  p << syscall();
  start(p);
  step();
  ASSERT_EQ(probe.exceptions.size(), 1u);
  // SYSCALL is exception code 8, which sits from bit 2 of Cause upwards: 8 << 2 = 0x20.
  EXPECT_EQ(probe.exceptions[0].code, 0x20u);
  EXPECT_EQ(probe.exceptions[0].bd, 0u);
  EXPECT_EQ(probe.exceptions[0].pc, A);
  EXPECT_EQ(regs().pc, kVector);
  EXPECT_EQ(regs().CP0.n.EPC, A);
}

TEST_F(InterpreterCore, SyscallInADelaySlotEntersTheVector) {
  Config.HLE = 0;
  Program p(A);
  p << j(0x80012000) << syscall();
  start(p);
  step();
  ASSERT_EQ(probe.exceptions.size(), 1u);
  EXPECT_EQ(probe.exceptions[0].bd, 1u);
  EXPECT_EQ(regs().pc, kVector) << "the branch does not skip the vector";
  EXPECT_EQ(regs().CP0.n.EPC, A) << "EPC names the branch";
  // Bit 31 marks an exception in a delay slot, added to the syscall code 0x20.
  EXPECT_EQ(regs().CP0.n.Cause, 0x80000020u);
}

TEST_F(InterpreterCore, SyscallInADelaySlotWithTheHleBiosGoesOnToTheTarget) {
  Config.HLE = 1;
  Program p(A);
  p << j(0x80012000) << syscall();
  start(p);
  step();
  ASSERT_EQ(probe.exceptions.size(), 1u);
  EXPECT_EQ(probe.exceptions[0].bd, 1u);
  // With the HLE BIOS on, the exception is still reported with its delay-slot flag, but pc is not
  // sent to the vector, so the jump completes.
  EXPECT_EQ(regs().pc, 0x80012000u);
}

struct Cop0WriteCase {
  const char* name;
  u32 rd;
  u32 value;
  u32 statusBefore, causeBefore;
  // Compared only in rows that raise nothing, because entering an exception changes Status and
  // Cause again.
  u32 expectReg;   // the written register afterwards
  bool raises;
  u32 raisedCode;
};

void PrintTo(const Cop0WriteCase& c, std::ostream* os) { *os << c.name; }

// A write raises an interrupt when Status bit 0 is set and Status and Cause share one of the
// software bits 8 and 9. In the first row 0x101 meets a pending 0x100; in the third both hold
// 0x300 but bit 0 is clear. Cause writes lose bits 10 to 15, so 0xFFFFFFFF becomes 0xFFFF03FF,
// which is also the code raised.
const Cop0WriteCase kCop0Writes[] = {
    {"status_enables_pending_sw_int", 12, 0x101, 0, 0x100, 0x101, true, 0x100},
    {"status_with_hw_bit_only_raises_nothing", 12, 0x401, 0, 0x400, 0x401, false, 0},
    {"status_without_enable_raises_nothing", 12, 0x300, 0, 0x300, 0x300, false, 0},
    {"cause_write_clears_hw_bits_and_raises", 13, 0xFFFFFFFF, 0x301, 0, 0xFFFF03FF, true, 0xFFFF03FF},
    {"cause_write_without_enable", 13, 0xFFFFFFFF, 0x300, 0, 0xFFFF03FF, false, 0},
    {"cause_hw_bits_are_not_kept", 13, 0x00000200, 0, 0x0000FC00, 0x00000200, false, 0},
    {"epc_is_writable", 14, 0x80011234, 0, 0, 0x80011234, false, 0},
    {"prid_is_writable", 15, 0x55, 0, 0, 0x55, false, 0},
};

class InterpreterCop0Write : public InterpreterCore, public ::testing::WithParamInterface<Cop0WriteCase> {};

TEST_P(InterpreterCop0Write, MtcAndCtcBehaveAlike) {
  const Cop0WriteCase& c = GetParam();
  for (bool ctc : {false, true}) {
    SCOPED_TRACE(ctc ? "ctc0" : "mtc0");
    ASSERT_EQ(guestMachineStart(), 0);
    Config.HLE = 0;
    probeClear();
    Program p(A);
    p << (ctc ? ctc0(t0, c.rd) : mtc0(t0, c.rd));
    start(p);
    gpr(t0) = c.value;
    regs().CP0.n.Status = c.statusBefore;
    regs().CP0.n.Cause = c.causeBefore;
    step();
    if (c.raises) {
      ASSERT_EQ(probe.exceptions.size(), 1u);
      EXPECT_EQ(probe.exceptions[0].code, c.raisedCode);
      EXPECT_EQ(probe.exceptions[0].bd, 0u);
      EXPECT_EQ(regs().pc, kVector);
    } else {
      EXPECT_TRUE(probe.exceptions.empty());
      EXPECT_EQ(regs().CP0.r[c.rd], c.expectReg);
      EXPECT_EQ(regs().pc, A + 4);
    }
    if (c.rd == 13 && !c.raises) {
      EXPECT_EQ(regs().CP0.n.Cause, c.expectReg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InterpreterCop0Write, ::testing::ValuesIn(kCop0Writes),
                         [](const ::testing::TestParamInfo<Cop0WriteCase>& info) { return std::string(info.param.name); });

// A software interrupt raised in a delay slot is taken once the branch has set
// pc: the vector is entered and EPC names the target, where the guest resumes.
TEST_F(InterpreterCore, SoftwareInterruptInADelaySlotEntersTheVectorAfterTheBranch) {
  Config.HLE = 0;
  constexpr u32 kTarget = 0x80012000;
  Program p(A);
  p << j(kTarget) << mtc0(t0, 12);
  start(p);
  gpr(t0) = 0x101;
  regs().CP0.n.Cause = 0x100;
  step();
  ASSERT_EQ(probe.exceptions.size(), 1u);
  EXPECT_EQ(probe.exceptions[0].bd, 0u);
  EXPECT_EQ(probe.exceptions[0].pc, kTarget);
  EXPECT_EQ(regs().pc, kVector);
  EXPECT_EQ(regs().CP0.n.EPC, kTarget);
  // Exception entry shifts the low six mode bits left by two, so the 0x01 from the written 0x101
  // becomes 0x04, with interrupts now off.
  EXPECT_EQ(regs().CP0.n.Status & 0x3F, 0x04u) << "interrupt enable pushed";
}

// An interrupt that the time update takes at the end of a branch nested in a
// delay slot is not undone by the outer branch.
TEST_F(InterpreterCore, InterruptTakenInsideANestedBranchKeepsItsVector) {
  Config.HLE = 0;
  Program p(A);
  for (int i = 0; i < 100; i++) p << nop();
  p << j(0x80012000) << j(0x80013000) << nop();
  start(p);
  // The inner jump ends at cycle 103, above the threshold, so its branch test calls this hook
  // while the outer jump is still unfinished. The outer jump must then leave pc at the vector
  // instead of storing 0x80012000.
  probe.onUpdateHw = [](u32) { psxException(0x400, 0); };
  intExecuteFor(101);
  ASSERT_EQ(probe.updateHw.size(), 1u);
  EXPECT_EQ(regs().pc, kVector);
  EXPECT_EQ(regs().CP0.n.EPC, 0x80013000u) << "the inner jump's target";
}

// ---- HLE trap words ------------------------------------------------------------------

u32 g_trapPc;
int g_trapCalls;
// Stands in for a BIOS handler: it notes the pc it was called with and returns to the guest
// through ra. The counter is shared, so each test sets it to zero first.
u32 recordTrap(u32) {
  g_trapCalls++;
  g_trapPc = psxRegs->pc;
  psxRegs->pc = psxRegs->GPR.n.ra;
  return 0;
}

// A guest that runs into zeroed memory never branches again; the main run
// must still hand time to the machine (the key poll lives there).
TEST_F(InterpreterCore, MainRunLetsTimePassInCodeWithoutBranches) {
  regs().pc = A;  // zeroed RAM: no-ops all the way
  probeClear();
  // The hook is the way out of the main run. The exit happens in the child process that
  // EXPECT_EXIT starts, and code 7 also shows that the probe had recorded the update before
  // calling the hook.
  probe.onUpdateHw = [](u32) { exit(probe.updateHw.empty() ? 1 : 7); };
  EXPECT_EXIT(psxInt.Execute(), ::testing::ExitedWithCode(7), "");
}

TEST_F(InterpreterCore, MainRunServesTrapWordsThroughTheTrapTable) {
  write32(0x800000A0, hleTrap(1));
  psxHLEt[1] = recordTrap;
  g_trapCalls = 0;
  Program p(A);
  // The jal leaves A + 8 in ra, so the handler comes back to the addiu. The branch at A + 12
  // targets itself and is the address where the run stops.
  p << jal(0x800000A0) << nop() << addiu(t0, zero, 7) << b(-1) << nop();
  start(p);
  EXPECT_EQ(intExecuteUntil(A + 12, 100), 0);
  EXPECT_EQ(g_trapCalls, 1);
  EXPECT_EQ(g_trapPc, 0x800000A4u) << "pc holds the word after the trap";
  EXPECT_EQ(gpr(t0), 7u) << "the handler returned to ra";
}

TEST_F(InterpreterCore, ExecuteBlockRunsTrapWordsAsNoOps) {
  // A real handler is installed, so a count of zero shows that ExecuteBlock does not consult the
  // table.
  psxHLEt[1] = recordTrap;
  g_trapCalls = 0;
  Program p(A);
  p << hleTrap(1) << addiu(t0, zero, 3) << j(0x80012000) << nop();
  start(p);
  psxInt.ExecuteBlock();
  EXPECT_EQ(g_trapCalls, 0);
  EXPECT_EQ(gpr(t0), 3u);
  EXPECT_EQ(regs().pc, 0x80012000u);
}

TEST_F(InterpreterCore, TrapNumbersWithoutAHandlerRunAsNoOps) {
  psxHLEt[6] = recordTrap;  // beyond the six traps: never called
  psxHLEt[2] = nullptr;
  g_trapCalls = 0;
  Program p(A);
  // Three ways to have no handler: an index past the traps although its slot is filled, a null
  // entry, and a number far outside the table. Each must just advance pc by 4; a call to
  // recordTrap would have sent pc to ra.
  p << hleTrap(6) << hleTrap(2) << hleTrap(0x1234) << addiu(t0, zero, 9);
  start(p);
  intExecuteFor(4);
  EXPECT_EQ(g_trapCalls, 0);
  EXPECT_EQ(gpr(t0), 9u);
  EXPECT_EQ(regs().pc, A + 16);
}

TEST_F(InterpreterCore, TrapChargesTheTimeBeforeIt) {
  psxHLEt[3] = recordTrap;
  g_trapCalls = 0;
  Program p(A);
  for (int i = 0; i < 150; i++) p << nop();
  p << hleTrap(3);
  start(p);
  gpr(ra) = A;
  intExecuteFor(151);
  EXPECT_EQ(g_trapCalls, 1);
  ASSERT_EQ(probe.updateHw.size(), 1u);
  // The 150 no-ops and the trap word itself make 151 instructions, times 2, charged although no
  // branch was taken.
  EXPECT_EQ(probe.updateHw[0], 302u);
}

}  // namespace
