// The interpreter's branches and jumps, their delay slots, and the one load
// delay it models: a load in a taken branch's delay slot, whose value the
// first instruction at the target must not see yet.
#include "interpreter/interpreter_internal.h"

namespace {

// Branches inside delay slots (and branches run as a delayed load's target)
// nest on the host stack. Guest code can chain them without end, so beyond
// this depth a branch goes to its target without running its delay slot.
constexpr int kMaxBranchNesting = 8;

// Class of an instruction that writes its destination and may read r.
constexpr int writesReads(bool writes, bool reads) {
  if (writes) return reads ? kLoadDelayReadWrite : kLoadDelayWrite;
  return reads ? kLoadDelayRead : kLoadDelayNone;
}

}  // namespace

int psxDelaySlotLoadReg(u32 w) {
  u32 op = insOp(w);
  if (op >= 0x20 && op <= 0x26) return (int)insRt(w);
  if (op == 0x10 || (op == 0x12 && insFunct(w) == 0)) {
    u32 rs = insRs(w);
    if (rs == 0 || rs == 2) return (int)insRt(w);
  }
  return -1;
}

namespace {

void finishBranch() {
  intTakePendingSwInt();
  psxBranchTest();
}

// The target instruction reads the loaded register: it runs inside the branch
// with the old value, and the loaded value lands after it.
void delayRead(int reg, u32 bpc) {
  psxRegisterFile* regs = psxRegs;
  u32 oldValue = regs->GPR.r[reg];
  psxBSC[insOp(regs->code)]();
  u32 newValue = regs->GPR.r[reg];
  regs->GPR.r[reg] = oldValue;
  regs->pc = bpc;
  regs->cycle++;

  u32 word = intFetch(bpc);
  regs->cycle++;
  regs->pc = bpc + 4;
  regs->code = word;
  psxBSC[insOp(word)]();

  psxRegs->GPR.r[reg] = newValue;
  finishBranch();
  branch = 0;
}

// The target reads and writes the loaded register: the load is dropped
// (including its memory read).
void delayReadWrite(int, u32 bpc) {
  psxRegs->pc = bpc;
  branch = 0;
  psxRegs->cycle++;
  finishBranch();
}

// The target overwrites the loaded register without reading it.
void delayWrite(int, u32 bpc) {
  psxBSC[insOp(psxRegs->code)]();
  psxRegs->pc = bpc;
  branch = 0;
  psxRegs->cycle++;
  finishBranch();
}

// The delay slot (in code) loads reg; bpc is the branch target.
void psxDelayTest(int reg, u32 bpc) {
  u32 word = intFetch(bpc);
  branch = 1;
  switch (psxTestLoadDelay(reg, word)) {
    case kLoadDelayReadWrite: delayReadWrite(reg, bpc); return;
    case kLoadDelayRead: delayRead(reg, bpc); return;
    case kLoadDelayWrite: delayWrite(reg, bpc); return;
    default: break;
  }
  psxBSC[insOp(psxRegs->code)]();
  psxRegs->pc = bpc;
  branch = 0;
  psxRegs->cycle++;
  finishBranch();
}

// Every taken branch: runs the delay slot, moves pc to the target, ends the
// block and charges time.
void doBranch(u32 target) {
  psxRegisterFile* regs = psxRegs;
  branchPC = target;
  branch2 = 1;
  branch = 1;

  if (intBranchDepth >= kMaxBranchNesting) {
    branch = 0;
    regs->pc = target;
    regs->cycle++;
    finishBranch();
    return;
  }

  u32 word = intFetch(regs->pc);
  regs->code = word;
  regs->pc += 4;

  intBranchDepth++;
  int reg = psxDelaySlotLoadReg(word);
  if (reg >= 0) {
    psxDelayTest(reg, target);
    intBranchDepth--;
    return;
  }

  intExceptionEntered = 0;
  psxBSC[insOp(word)]();
  intBranchDepth--;
  branch = 0;
  // An exception entered in the delay slot (or by a branch nested there) keeps
  // its vector; otherwise whatever the slot did to pc gives way to the target.
  if (!intExceptionEntered) regs->pc = target;
  regs->cycle++;
  finishBranch();
}

// pc is the delay slot's address when a handler starts.
inline u32 branchTarget() { return psxRegs->pc + (insImmS(code()) << 2); }
inline u32 jumpTarget() { return (psxRegs->pc & 0xF0000000u) + (insTarget(code()) << 2); }
// The address after the delay slot.
inline u32 linkValue() { return psxRegs->pc + 4; }

}  // namespace

void psxJ() { doBranch(jumpTarget()); }

void psxJAL() {
  psxRegs->GPR.n.ra = linkValue();
  doBranch(jumpTarget());
}

void psxJR() { doBranch(rsVal()); }

// The target is read before the link is written, so rd = rs jumps to the old value.
void psxJALR() {
  u32 target = rsVal();
  u32 rd = insRd(code());
  if (rd) psxRegs->GPR.r[rd] = linkValue();
  doBranch(target);
}

void psxBEQ() {
  if (rsVal() == rtVal()) doBranch(branchTarget());
}
void psxBNE() {
  if (rsVal() != rtVal()) doBranch(branchTarget());
}
void psxBLEZ() {
  if ((s32)rsVal() <= 0) doBranch(branchTarget());
}
void psxBGTZ() {
  if ((s32)rsVal() > 0) doBranch(branchTarget());
}
void psxBLTZ() {
  if ((s32)rsVal() < 0) doBranch(branchTarget());
}
void psxBGEZ() {
  if ((s32)rsVal() >= 0) doBranch(branchTarget());
}

// These two link only when taken.
void psxBLTZAL() {
  if ((s32)rsVal() < 0) {
    u32 target = branchTarget();
    psxRegs->GPR.n.ra = linkValue();
    doBranch(target);
  }
}
void psxBGEZAL() {
  if ((s32)rsVal() >= 0) {
    u32 target = branchTarget();
    psxRegs->GPR.n.ra = linkValue();
    doBranch(target);
  }
}

// ---- Load-delay classification ---------------------------------------------------

int psxTestLoadDelay(int reg, u32 w) {
  if (w == 0) return kLoadDelayNone;
  const u32 r = (u32)reg;
  const bool rs = insRs(w) == r;
  const bool rt = insRt(w) == r;
  const bool rd = insRd(w) == r;

  switch (insOp(w)) {
    case 0x00:  // SPECIAL
      switch (insFunct(w)) {
        case 0x00: case 0x02: case 0x03:  // SLL, SRL, SRA
          return writesReads(rd, rt);
        case 0x04: case 0x06: case 0x07:  // SLLV, SRLV, SRAV
        case 0x20: case 0x21: case 0x22: case 0x23:
        case 0x24: case 0x25: case 0x26: case 0x27:  // ADD .. NOR
        case 0x2A: case 0x2B:  // SLT, SLTU
          return writesReads(rd, rs || rt);
        case 0x08: case 0x11: case 0x13:  // JR, MTHI, MTLO
          return rs ? kLoadDelayRead : kLoadDelayNone;
        case 0x09:  // JALR
          return writesReads(rd, rs);
        case 0x10: case 0x12:  // MFHI, MFLO
          return rd ? kLoadDelayWrite : kLoadDelayNone;
        case 0x18: case 0x19: case 0x1A: case 0x1B:  // MULT, MULTU, DIV, DIVU
          return (rs || rt) ? kLoadDelayRead : kLoadDelayNone;
        default:
          return kLoadDelayNone;
      }

    case 0x01:  // REGIMM
      switch (insRt(w)) {
        case 0: case 1: case 16: case 17:
          return rs ? kLoadDelayRead : kLoadDelayNone;
        default:
          return kLoadDelayNone;
      }

    case 0x02:  // J
      return kLoadDelayNone;
    case 0x03:  // JAL links into r31
      return r == 31 ? kLoadDelayWrite : kLoadDelayNone;

    case 0x04: case 0x05:  // BEQ, BNE
      return (rs || rt) ? kLoadDelayRead : kLoadDelayNone;
    case 0x06: case 0x07:  // BLEZ, BGTZ
    case 0x32: case 0x3A:  // LWC2, SWC2
      return rs ? kLoadDelayRead : kLoadDelayNone;

    case 0x08: case 0x09: case 0x0A: case 0x0B:
    case 0x0C: case 0x0D: case 0x0E:  // ADDI .. XORI
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25:  // LB, LH, LW, LBU, LHU
      return writesReads(rt, rs);
    case 0x0F:  // LUI
      return rt ? kLoadDelayWrite : kLoadDelayNone;

    case 0x10:  // COP0
      switch (insRs(w)) {
        case 0: case 2: return rt ? kLoadDelayWrite : kLoadDelayNone;  // MFC0, CFC0
        case 4: case 6: return rt ? kLoadDelayRead : kLoadDelayNone;   // MTC0, CTC0
        default: return kLoadDelayNone;
      }

    case 0x12:  // COP2: only the moves touch general registers
      if (insFunct(w) != 0) return kLoadDelayNone;
      switch (insRs(w)) {
        case 0: case 2: return rt ? kLoadDelayWrite : kLoadDelayNone;  // MFC2, CFC2
        case 4: case 6: return rt ? kLoadDelayRead : kLoadDelayNone;   // MTC2, CTC2
        default: return kLoadDelayNone;
      }

    case 0x22: case 0x26:  // LWL, LWR merge into rt: a write that keeps part of it
      if (rt) return kLoadDelayWrite;
      return rs ? kLoadDelayRead : kLoadDelayNone;

    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:  // SB, SH, SWL, SW, SWR
      return (rs || rt) ? kLoadDelayRead : kLoadDelayNone;

    default:
      return kLoadDelayNone;
  }
}
