// The interpreter's branches and jumps with their delay slots and links, the
// load-delay classes of a load in a taken branch's delay slot, the load-delay
// classifier, and the bound on branches nested in delay slots.
#include <cstring>
#include <string>
#include <vector>

#include "guest_machine.h"

using namespace gasm;

namespace {

constexpr u32 A = kGuestBase;    // the branch under test
constexpr u32 kData = 0x80020000;
constexpr u32 kOld = 0x00001111;  // a register's value before a delayed load
constexpr u32 kRamBytes = 0x200000;

class InterpreterBranch : public GuestMachineTest {};

// ---- Taken and not taken, targets and links ------------------------------------

struct BranchCase {
  const char* name;
  u32 word;
  std::vector<std::pair<u32, u32>> in;
  bool taken;
  u32 target;        // when taken
  u32 linkReg;       // 0: no link expected
  u32 keepRa;        // ra must keep this value (links that must not happen)
};

void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }

constexpr u32 kFwd = A + 4 + 3 * 4;   // offset +3
constexpr u32 kBack = A + 4 - 2 * 4;  // offset -2
constexpr u32 kFar = 0x80012340;
constexpr u32 kRaSentinel = 0xDEAD0000;

const BranchCase kBranches[] = {
    {"beq_equal", beq(t0, t1, 3), {{t0, 5}, {t1, 5}}, true, kFwd, 0, kRaSentinel},
    {"beq_unequal", beq(t0, t1, 3), {{t0, 5}, {t1, 6}}, false, 0, 0, kRaSentinel},
    {"beq_backward", beq(zero, zero, -2), {}, true, kBack, 0, kRaSentinel},
    {"bne_unequal", bne(t0, t1, 3), {{t0, 5}, {t1, 6}}, true, kFwd, 0, kRaSentinel},
    {"bne_equal", bne(t0, t1, 3), {{t0, 5}, {t1, 5}}, false, 0, 0, kRaSentinel},
    {"blez_zero", blez(t0, 3), {{t0, 0}}, true, kFwd, 0, kRaSentinel},
    {"blez_negative", blez(t0, 3), {{t0, 0xFFFFFFFF}}, true, kFwd, 0, kRaSentinel},
    {"blez_positive", blez(t0, 3), {{t0, 1}}, false, 0, 0, kRaSentinel},
    {"bgtz_positive", bgtz(t0, 3), {{t0, 1}}, true, kFwd, 0, kRaSentinel},
    {"bgtz_zero", bgtz(t0, 3), {{t0, 0}}, false, 0, 0, kRaSentinel},
    {"bgtz_min", bgtz(t0, 3), {{t0, 0x80000000}}, false, 0, 0, kRaSentinel},
    {"bltz_negative", bltz(t0, 3), {{t0, 0xFFFFFFFF}}, true, kFwd, 0, kRaSentinel},
    {"bltz_zero", bltz(t0, 3), {{t0, 0}}, false, 0, 0, kRaSentinel},
    {"bgez_zero", bgez(t0, 3), {{t0, 0}}, true, kFwd, 0, kRaSentinel},
    {"bgez_negative", bgez(t0, 3), {{t0, 0x80000000}}, false, 0, 0, kRaSentinel},
    {"bltzal_taken_links", bltzal(t0, 3), {{t0, 0xFFFFFFFF}}, true, kFwd, ra, 0},
    {"bltzal_not_taken_keeps_ra", bltzal(t0, 3), {{t0, 0}}, false, 0, 0, kRaSentinel},
    {"bgezal_r0_taken_links", bgezal(zero, 3), {}, true, kFwd, ra, 0},
    {"bgezal_not_taken_keeps_ra", bgezal(t0, 3), {{t0, 0x80000000}}, false, 0, 0, kRaSentinel},
    {"j_keeps_pc_region", j(kFar & 0x0FFFFFFF), {}, true, kFar, 0, kRaSentinel},
    {"jal_links", jal(kFar), {}, true, kFar, ra, 0},
    {"jr", jr(t0), {{t0, kFar}}, true, kFar, 0, kRaSentinel},
    {"jalr_links_rd", jalr(t1, t0), {{t0, kFar}}, true, kFar, t1, kRaSentinel},
    {"jalr_rd_equals_rs_jumps_to_old", jalr(t0, t0), {{t0, kFar}}, true, kFar, t0, kRaSentinel},
    {"jalr_rd_zero_links_nothing", jalr(zero, t0), {{t0, kFar}}, true, kFar, 0, kRaSentinel},
};

class InterpreterBranches : public InterpreterBranch, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(InterpreterBranches, TakeTheirDelaySlotAndTarget) {
  const BranchCase& c = GetParam();
  Program p(A);
  p << c.word << addiu(t9, t9, 1);  // the delay slot marks that it ran
  start(p);
  gpr(ra) = kRaSentinel;
  for (auto& r : c.in) gpr(r.first) = r.second;

  step();
  if (c.taken) {
    EXPECT_EQ(regs().pc, c.target);
    EXPECT_EQ(gpr(t9), 1u) << "delay slot ran inside the branch";
    EXPECT_EQ(regs().cycle, 2u);
  } else {
    EXPECT_EQ(regs().pc, A + 4);
    EXPECT_EQ(gpr(t9), 0u);
    EXPECT_EQ(regs().cycle, 1u);
    step();  // the delay slot runs as an ordinary instruction
    EXPECT_EQ(gpr(t9), 1u);
  }
  if (c.linkReg) {
    EXPECT_EQ(gpr(c.linkReg), A + 8) << "link is the address after the delay slot";
  }
  if (c.keepRa) {
    EXPECT_EQ(gpr(ra), c.keepRa);
  }
  EXPECT_EQ(gpr(zero), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, InterpreterBranches, ::testing::ValuesIn(kBranches),
                         [](const ::testing::TestParamInfo<BranchCase>& info) { return std::string(info.param.name); });

TEST_F(InterpreterBranch, JalLinksBeforeItsDelaySlotRuns) {
  Program p(A);
  p << jal(kFar) << move(t7, ra);
  start(p);
  step();
  EXPECT_EQ(gpr(t7), 0x80010008u);
  EXPECT_EQ(regs().pc, kFar);
}

TEST_F(InterpreterBranch, JrJumpsToRsAsItWasBeforeTheDelaySlot) {
  Program p(A);
  p << jr(t0) << addiu(t0, t0, 0x100);
  start(p);
  gpr(t0) = kFar;
  step();
  EXPECT_EQ(regs().pc, kFar);
  EXPECT_EQ(gpr(t0), kFar + 0x100);
}

TEST_F(InterpreterBranch, BranchInADelaySlotRunsItsOwnSlotThenTheOuterTargetHolds) {
  constexpr u32 kOuter = A + 4 + 7 * 4;
  Program p(A);
  p << beq(zero, zero, 7) << j(0x80010100) << addiu(t9, t9, 1);
  start(p);
  step();
  EXPECT_EQ(gpr(t9), 1u) << "the inner jump's delay slot ran";
  EXPECT_EQ(regs().pc, kOuter);
  EXPECT_EQ(regs().cycle, 3u);
}

TEST_F(InterpreterBranch, TargetOnAnUnmappedPageFetchesANoOp) {
  Program p(A);
  p << jr(t0) << nop();
  start(p);
  gpr(t0) = 0x1FC00000;  // nothing is mapped there
  step();
  EXPECT_EQ(regs().pc, 0x1FC00000u);
  step();
  EXPECT_EQ(regs().pc, 0x1FC00004u);
}

// ---- Delayed loads ------------------------------------------------------------------

// A taken branch at A to T = A + 16 whose delay slot is `slot`; `target` is the
// first instruction at T, followed by a marker.
class DelayedLoad : public InterpreterBranch {
 protected:
  static constexpr u32 T = A + 16;
  void build(u32 slot, u32 target) {
    Program p(A);
    p << beq(zero, zero, 3) << slot << nop() << nop() << target << addiu(t9, t9, 1);
    start(p);
    gpr(a0) = kData;
    gpr(v0) = kOld;
    write32(kData, 0x12345678);
  }
};

TEST_F(DelayedLoad, TargetThatReadsTheRegisterSeesTheOldValue) {
  build(lw(v0, 0, a0), addu(v1, v0, zero));
  step();
  EXPECT_EQ(gpr(v1), kOld);
  EXPECT_EQ(gpr(v0), 0x12345678u);
  EXPECT_EQ(regs().cycle, 3u) << "branch, delay slot and target";
  EXPECT_EQ(regs().pc, T + 4);
}

TEST_F(DelayedLoad, TargetThatReadsAndWritesTheRegisterDropsTheLoad) {
  build(lw(v0, 0, a0), addiu(v0, v0, 1));
  step();
  EXPECT_FALSE(probeRead(kData)) << "the load's memory read does not happen";
  EXPECT_EQ(regs().pc, T);
  EXPECT_EQ(regs().cycle, 2u) << "the dropped load still counts";
  step();
  EXPECT_EQ(gpr(v0), kOld + 1);
}

TEST_F(DelayedLoad, TargetThatOnlyWritesTheRegisterOverwritesTheLoadedValue) {
  build(lw(v0, 0, a0), lui(v0, 0x5555));
  step();
  EXPECT_TRUE(probeRead(kData));
  EXPECT_EQ(gpr(v0), 0x12345678u);
  EXPECT_EQ(regs().pc, T);
  step();
  EXPECT_EQ(gpr(v0), 0x55550000u);
}

TEST_F(DelayedLoad, UnrelatedTargetLetsTheLoadRunNormally) {
  build(lw(v0, 0, a0), addu(v1, t0, t1));
  step();
  EXPECT_EQ(gpr(v0), 0x12345678u);
  EXPECT_EQ(regs().pc, T);
  EXPECT_EQ(regs().cycle, 2u);
}

TEST_F(DelayedLoad, NotTakenBranchLeavesTheLoadOrdinary) {
  Program p(A);
  p << bne(zero, zero, 3) << lw(v0, 0, a0) << addu(v1, v0, zero);
  start(p);
  gpr(a0) = kData;
  gpr(v0) = kOld;
  write32(kData, 0x12345678);
  intExecuteFor(3);
  EXPECT_EQ(gpr(v1), 0x12345678u);
}

TEST_F(DelayedLoad, Mfc0InTheDelaySlotIsALoad) {
  build(mfc0(v0, 12), or_(v1, v0, zero));
  regs().CP0.n.Status = 0x10900401;
  step();
  EXPECT_EQ(gpr(v1), kOld);
  EXPECT_EQ(gpr(v0), 0x10900401u);
}

TEST_F(DelayedLoad, BranchAtTheTargetDecidesOnTheOldValue) {
  build(lw(v0, 0, a0), bgez(v0, 8));
  write32(kData, 0x80000000);  // the loaded value would not branch
  step();
  EXPECT_EQ(regs().pc, T + 4 + 8 * 4) << "bgez saw the old, positive value";
  EXPECT_EQ(gpr(t9), 1u) << "its delay slot ran";
  EXPECT_EQ(gpr(v0), 0x80000000u);
  EXPECT_EQ(regs().cycle, 4u);
}

TEST_F(DelayedLoad, Mtc0AtTheTargetWritesTheOldValue) {
  build(lw(v0, 0, a0), mtc0(v0, 14));
  step();
  EXPECT_EQ(regs().CP0.n.EPC, kOld);
  EXPECT_EQ(gpr(v0), 0x12345678u);
}

// An LWL/LWR pair split across the delay slot (as a compiler fills a slot from
// the branch target) merges both halves.
TEST_F(DelayedLoad, UnalignedPairSplitAcrossTheDelaySlotMergesBothHalves) {
  const u8 bytes[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  for (bool lwrFirst : {true, false}) {
    SCOPED_TRACE(lwrFirst ? "lwr in the slot" : "lwl in the slot");
    ASSERT_EQ(guestMachineStart(), 0);
    if (lwrFirst)
      build(lwr(v0, 1, a0), lwl(v0, 4, a0));
    else
      build(lwl(v0, 4, a0), lwr(v0, 1, a0));
    ASSERT_EQ(guestWrite(kData, bytes, 8), 0);
    step();  // the branch with its slot
    step();  // the target
    EXPECT_EQ(gpr(v0), 0x54433221u);
  }
}

// A GTE move into the loaded register at the target keeps its result.
TEST_F(DelayedLoad, Mfc2ResultAtTheTargetIsNotOverwritten) {
  for (u32 move : {mfc2(v0, 7), cfc2(v0, 31)}) {
    ASSERT_EQ(guestMachineStart(), 0);
    probeClear();
    probe.onGte = [](const ProbeGteCall& call) {
      u32 rt = (call.code >> 16) & 31;
      if (rt) psxRegs->GPR.r[rt] = 0x00C0FFEE;
    };
    build(lw(v0, 0, a0), move);
    step();
    step();
    EXPECT_EQ(gpr(v0), 0x00C0FFEEu) << std::hex << move;
  }
}

// A GTE load is not a general-register load: it runs as an ordinary delay slot.
TEST_F(DelayedLoad, Lwc2InTheDelaySlotRunsAsAnOrdinarySlot) {
  build(lwc2(v0, 0, a0), addu(v1, v0, zero));
  step();
  ASSERT_EQ(probe.gte.size(), 1u);
  EXPECT_EQ(probe.gte[0].name, "gteLWC2");
  EXPECT_EQ(probe.gte[0].pc, A + 8) << "pc after the delay slot";
  EXPECT_EQ(regs().pc, T);
  EXPECT_EQ(regs().cycle, 2u);
  step();
  EXPECT_EQ(gpr(v1), kOld);
}

TEST_F(DelayedLoad, LoadIntoR0LeavesR0Zero) {
  build(lw(zero, 0, a0), addu(v1, zero, zero));
  gpr(v1) = 7;
  step();
  EXPECT_EQ(gpr(zero), 0u);
  EXPECT_EQ(gpr(v1), 0u);
}

// ---- The classifier ---------------------------------------------------------------

struct ClassCase {
  int reg;
  u32 word;
  int expect;
};

constexpr int N = kLoadDelayNone, RW = kLoadDelayReadWrite, R = kLoadDelayRead, W = kLoadDelayWrite;

const ClassCase kClasses[] = {
    {0, 0x00000000, N},
    {t0, 0x00000000, N},
    // SLL, SRL, SRA read rt only.
    {t0, sll(t0, t0, 1), RW}, {t0, srl(t0, t1, 1), W}, {t0, sra(t1, t0, 1), R}, {t0, sll(t1, t2, 1), N},
    // Three-register ALU and variable shifts.
    {t0, addu(t0, t0, t1), RW}, {t0, addu(t0, t1, t0), RW}, {t0, subu(t0, t1, t2), W},
    {t0, or_(t1, t2, t0), R}, {t0, nor(t1, t2, t3), N}, {t0, sllv(t1, t2, t0), R},
    {t0, srav(t0, t1, t2), W}, {t0, slt(t1, t0, t2), R}, {t0, sltu(t0, t0, t0), RW},
    {t0, add(t1, t2, t3), N}, {t0, sub(t1, t0, t2), R}, {t0, and_(t1, t2, t0), R}, {t0, xor_(t0, t1, t2), W},
    // JR, MTHI, MTLO read rs; JALR reads rs and writes rd.
    {t0, jr(t0), R}, {t0, jr(t1), N}, {t0, mthi(t0), R}, {t0, mtlo(t0), R},
    {t0, jalr(t0, t0), RW}, {t0, jalr(t0, t1), W}, {t0, jalr(t1, t0), R}, {t0, jalr(t1, t2), N},
    // MFHI, MFLO write rd; multiply and divide read.
    {t0, mfhi(t0), W}, {t0, mflo(t1), N}, {t0, mult(t0, t1), R}, {t0, divu(t1, t0), R},
    {t0, multu(t1, t2), N},
    // Other SPECIAL words, even with fields that name the register.
    {t0, syscall() | (t0 << 21), N}, {t0, brk(), N}, {t0, rtype(t0, t0, t0, 0, 0x01), N},
    {t0, rtype(t0, t0, t0, 0, 0x3F), N},
    // REGIMM branches read rs; other rt values do nothing.
    {t0, bltz(t0, 4), R}, {t0, bgez(t0, 4), R}, {t0, bltzal(t0, 4), R}, {t0, bgezal(t0, 4), R},
    {t0, itype(1, t0, 2, 4), N}, {t0, bltz(t1, 4), N},
    // Jumps: only JAL's link.
    {t0, j(0x80010000), N}, {ra, jal(0x80010000), W}, {t0, jal(0x80010000), N},
    // Conditional branches, GTE loads and stores read rs (and rt for BEQ, BNE).
    {t0, beq(t0, t1, 1), R}, {t0, bne(t1, t0, 1), R}, {t0, beq(t1, t2, 1), N},
    {t0, blez(t0, 1), R}, {t0, bgtz(t1, 1), N}, {t0, lwc2(t1, 0, t0), R}, {t0, lwc2(t0, 0, t1), N},
    {t0, swc2(t1, 0, t0), R},
    // Immediate ALU and loads write rt and read rs.
    {t0, addi(t0, t0, 1), RW}, {t0, addiu(t0, t1, 1), W}, {t0, ori(t1, t0, 1), R}, {t0, xori(t1, t2, 1), N},
    {t0, slti(t0, t0, 1), RW}, {t0, sltiu(t1, t0, 1), R}, {t0, andi(t0, t1, 1), W},
    {t0, lw(t0, 0, t0), RW}, {t0, lw(t0, 0, t1), W}, {t0, lbu(t1, 0, t0), R}, {t0, lh(t1, 0, t2), N},
    {t0, lb(t0, 0, t1), W}, {t0, lhu(t0, 0, t0), RW},
    {t0, lui(t0, 1), W}, {t0, lui(t1, 1), N},
    // Coprocessor 0.
    {t0, mfc0(t0, 12), W}, {t0, cfc0(t0, 12), W}, {t0, mfc0(t1, 12), N}, {t0, mtc0(t0, 12), R},
    {t0, ctc0(t0, 13), R}, {t0, rfe(), N}, {t0, (0x10u << 26) | (8u << 21) | (t0 << 16), N},
    // Coprocessor 2: the moves; commands touch no general register.
    {t0, mfc2(t0, 7), W}, {t0, cfc2(t0, 7), W}, {t0, mfc2(t1, 7), N}, {t0, mtc2(t0, 7), R},
    {t0, ctc2(t0, 7), R}, {t0, (0x12u << 26) | (1u << 21) | (t0 << 16), N},
    {t0, cop2(0x01), N}, {t0, cop2(0x3F, (t0 << 21) | (t0 << 16) | (t0 << 11)), N},
    // LWL, LWR merge into rt.
    {t0, lwl(t0, 0, t1), W}, {t0, lwl(t0, 0, t0), W}, {t0, lwr(t1, 0, t0), R}, {t0, lwr(t0, 3, t2), W},
    {t0, lwl(t1, 0, t2), N},
    // Stores read rs and rt.
    {t0, sb(t0, 0, t1), R}, {t0, sh(t1, 0, t0), R}, {t0, swl(t0, 0, t1), R}, {t0, sw(t1, 0, t0), R},
    {t0, swr(t0, 0, t1), R}, {t0, sw(t1, 0, t2), N},
    // Every other primary opcode, the HLE trap words among them.
    {t0, itype(0x11, t0, t0, 0), N}, {t0, itype(0x27, t0, t0, 0), N}, {t0, itype(0x2C, t0, t0, 0), N},
    {t0, itype(0x33, t0, t0, 0), N}, {t0, hleTrap(t0), N}, {t0, hleTrap(1) | (t0 << 21) | (t0 << 16), N},
    {t0, 0xFC000000 | (t0 << 21) | (t0 << 16), N}, {t0, 0xFFFFFFFF, N},
};

TEST(InterpreterLoadDelayClass, FollowsTheClassTable) {
  for (const ClassCase& c : kClasses)
    EXPECT_EQ(psxTestLoadDelay(c.reg, c.word), c.expect) << "reg " << c.reg << " word " << std::hex << c.word;
}

TEST(InterpreterLoadDelayClass, WordsFromTheTrapOpcodeUpNeverTouchARegister) {
  for (u32 op = 0x3B; op < 0x40; op++)
    for (int reg = 0; reg < 32; reg++) {
      u32 word = (op << 26) | ((u32)reg << 21) | ((u32)reg << 16) | ((u32)reg << 11) | 0x3F;
      EXPECT_EQ(psxTestLoadDelay(reg, word), kLoadDelayNone) << std::hex << word;
    }
}

// ---- Host safety: branches nested without end -----------------------------------------

TEST_F(InterpreterBranch, RamFullOfBranchWordsRunsWithoutExhaustingTheHost) {
  std::vector<u32> words(kRamBytes / 4, beq(zero, zero, 0));  // each targets the next word
  ASSERT_EQ(guestWrite(0x80000000, words.data(), kRamBytes), 0);
  regs().pc = 0x80000000;
  intExecuteFor(200000);
  EXPECT_GE(regs().cycle, 200000u);
  EXPECT_GE(regs().pc, 0x80000000u);
  EXPECT_LT(regs().pc, 0x80000000u + kRamBytes);
}

TEST_F(InterpreterBranch, ChainOfDelayedLoadsIntoBranchTargetsRunsWithoutExhaustingTheHost) {
  // Each branch's delay slot loads t0 and its target is the next branch, which
  // reads t0: every branch would run the next one inside itself.
  std::vector<u32> words;
  for (u32 i = 0; i < kRamBytes / 8; i++) {
    words.push_back(beq(t0, t0, 1));
    words.push_back(lw(t0, 0x100, zero));
  }
  ASSERT_EQ(guestWrite(0x80000000, words.data(), kRamBytes), 0);
  regs().pc = 0x80000000;
  intExecuteFor(200000);
  EXPECT_GE(regs().cycle, 200000u);
}

TEST_F(InterpreterBranch, ExecuteBlockOverNestedBranchesReturns) {
  std::vector<u32> words(0x10000 / 4, bgez(zero, 0));
  ASSERT_EQ(guestWrite(kGuestBase, words.data(), words.size() * 4), 0);
  regs().pc = kGuestBase;
  psxInt.ExecuteBlock();
  EXPECT_GT(regs().cycle, 2u);
  EXPECT_EQ(regs().pc, kGuestBase + 4) << "the outermost branch's target";
}

}  // namespace
