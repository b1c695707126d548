// Block exits, the delay slot, and the translators of jumps, conditional
// branches, SYSCALL, BREAK and the HLE trap words.
#include <initializer_list>

#include "counters_new.h"
#include "generator/mips/gen_alu.h"
#include "hle.h"
#include "interpreter/interpreter.h"
#include "recompiler3/mips/externs.h"
#include "recompiler3/mips/recompiler.h"

// The translation cursor and state, used throughout this file.
using rec::branch;
using rec::end_block;
using rec::oldpc;
using rec::pc;

// Emits the ways out of a block: the next guest address goes into a1, the cycles since oldpc into
// a0, and psxBranchTest_rec is called. Translators of jumps and branches first hand over to the
// interpreter if the delay slot holds another branch. They then save their operands, translate the
// slot through SetBranch, write back the register cache and emit the exit. The cycle count is
// taken after the slot, so it covers it: 24 bytes from oldpc count as 6 instructions times
// PsxCycleMult.
u32 recCycles() { return (u32)PsxCycleMult * ((pc - oldpc) >> 2); }

void recCallThenDispatch(u32 func) {
  u32 stub = recDispatchStub();
  arm_gen_LUI(MIPSREG_RA, stub >> 16);
  arm_gen_emit(mipsJ(MIPS_OP_J, func));
  arm_gen_ORI(MIPSREG_RA, MIPSREG_RA, stub & 0xFFFF);
}

// An exit to a constant target: its cycles are charged in line, and while
// nothing is due it jumps straight to the target's block through the
// target's slot (so a discarded block, whose slot is cleared, is never
// entered); otherwise, or before the target is translated, the dispatcher
// lets time pass and finds or translates the block.
void iJumpNormal(u32 target) {
  u32* slot = recSlot(target);
  if (!slot) {
    arm_gen_LI32(MIPSREG_A1, target);
    arm_gen_LI32(MIPSREG_A0, recCycles());
    recCallThenDispatch(mipsFuncAddr(psxBranchTest_rec));
    return;
  }
  u32 due = (u32)(uintptr_t)&psxTimeDue, at = (u32)(uintptr_t)slot;
  arm_gen_LW(MIPSREG_T0, MIPSREG_S8, kRecOffCycle);
  arm_gen_LUI(MIPSREG_T1, mipsHi(due));
  arm_gen_LW(MIPSREG_T1, MIPSREG_T1, due & 0xFFFF);
  arm_gen_emit(mipsI(MIPS_OP_ADDIU, MIPSREG_T0, MIPSREG_T0, recCycles()));
  arm_gen_SUB(MIPSREG_T1, MIPSREG_T0, MIPSREG_T1);
  u32* dueNow = recMem;
  arm_gen_emit(mipsI(MIPS_OP_REGIMM, MIPSREG_T1, MIPS_RT_BGEZ, 0));  // bgez t1: the cycle reached the deadline
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffCycle);
  arm_gen_LUI(MIPSREG_T1, mipsHi(at));
  arm_gen_LW(MIPSREG_T1, MIPSREG_T1, at & 0xFFFF);
  u32* untranslated = recMem;
  arm_gen_emit(mipsI(MIPS_OP_BEQ, MIPSREG_T1, MIPSREG_ZERO, 0));
  arm_gen_NOP();
  arm_gen_emit(mipsR(MIPSREG_T1, 0, 0, 0, MIPS_FN_JR));
  arm_gen_NOP();
  for (u32* b : {dueNow, untranslated}) *b |= (u32)(recMem - (b + 1)) & 0xFFFF;
  arm_gen_LI32(MIPSREG_A1, target);
  arm_gen_CLR(MIPSREG_A0);  // charged above
  recCallThenDispatch(mipsFuncAddr(psxBranchTest_rec));
}

// ---- Idle loops -----------------------------------------------------------------

namespace {

constexpr u32 kIdleMaxWords = 16;

// The registers an instruction of a candidate idle loop reads and writes;
// false when it is anything but a load or ALU work.
bool idleUse(u32 w, u32* reads, u32* writes) {
  u32 rs = 1u << insRs(w), rt = 1u << insRt(w), rd = 1u << insRd(w);
  u32 op = insOp(w), fn = insFunct(w);
  *reads = *writes = 0;
  if (op == 0x00) {
    if (fn == 0x00 || fn == 0x02 || fn == 0x03) {  // SLL, SRL, SRA
      *reads = rt;
    } else if (fn == 0x04 || fn == 0x06 || fn == 0x07 || (fn >= 0x20 && fn <= 0x27) || fn == 0x2A || fn == 0x2B) {
      *reads = rs | rt;
    } else {
      return false;
    }
    *writes = rd;
    return true;
  }
  if (op == 0x0F) {  // LUI
    *writes = rt;
    return true;
  }
  bool alu = op >= 0x08 && op <= 0x0E;
  bool load = op == 0x20 || op == 0x21 || op == 0x23 || op == 0x24 || op == 0x25;
  if (!alu && !load) return false;
  *reads = rs;
  *writes = rt;
  return true;
}

// The registers the loop's branch word compares; false when it is no
// plain branch or jump (no link).
bool idleBranch(u32 w, u32* reads) {
  u32 op = insOp(w);
  *reads = 0;
  if (op == 0x02) return true;
  if (op >= 0x04 && op <= 0x07) {
    *reads = 1u << insRs(w) | (op <= 0x05 ? 1u << insRt(w) : 0);
    return true;
  }
  if (op == 0x01 && insRt(w) <= 1) {
    *reads = 1u << insRs(w);
    return true;
  }
  return false;
}

}  // namespace

bool recIsIdleLoop(u32 start, u32 branchAt) {
  if (branchAt < start || branchAt - start >= 4 * kIdleMaxWords || recIdleRefused(start)) return false;
  u32 reads[kIdleMaxWords + 2], writes[kIdleMaxWords + 2], bases[kIdleMaxWords + 2], n = 0, all = 0;
  for (u32 a = start; a <= branchAt + 4; a += 4, n++) {
    u32 w = recFetch(a);
    bool ok = a == branchAt ? idleBranch(w, &reads[n]) : idleUse(w, &reads[n], &writes[n]);
    if (!ok) return false;
    if (a == branchAt) writes[n] = 0;
    bases[n] = insOp(w) >= 0x20 ? reads[n] : 0;
    all |= writes[n];
  }
  // Each pass must be the same as the one before: a register the loop
  // writes is read only after this pass wrote it. A load's base keeps its
  // value to the end of the pass, where the idle exit reads it.
  all &= ~1u;
  u32 written = 0, later = 0;
  for (u32 i = 0; i < n; i++) {
    if (reads[i] & all & ~written) return false;
    written |= writes[i];
  }
  for (u32 i = n; i-- > 0;) {
    later |= writes[i];
    if (bases[i] & later & ~1u) return false;
  }
  return true;
}

void iJumpIdle(u32 target) {
  arm_gen_LI32(MIPSREG_A1, target);
  arm_gen_LI32(MIPSREG_A0, recCycles());
  recCallThenDispatch(mipsFuncAddr(recIdleExit));
}

// The taken exit of a branch or jump (its delay slot translated, pc past
// it) to target: an idle loop's own start goes to the idle exit.
static void iJumpTaken(u32 target) {
  if (target == oldpc && recIsIdleLoop(oldpc, pc - 8))
    iJumpIdle(target);
  else
    iJumpNormal(target);
}

// a1 = host register h, then the cycles and the call.
static void iJumpRegister(u32 h) {
  arm_gen_MOV(MIPSREG_A1, h);
  regBranchUnlock(h);
  regClearJump();
  arm_gen_LI32(MIPSREG_A0, recCycles());
  recCallThenDispatch(mipsFuncAddr(psxBranchTest_rec));
}

// Replaces psxRegs->code and moves pc past the slot, so callers must read their fields and compute
// target and link beforehand.
void SetBranch() {
  branch = 1;
  u32 word = recFetch(pc);
  psxRegs->code = word;
  pc += 4;
  recBSC[word >> 26]();
  branch = 0;
}

// BREAK is left out, as recBREAK emits nothing and can sit in a slot like a plain instruction.
bool recIsBranchWord(u32 word) {
  u32 op = word >> 26;
  if (op >= 2 && op <= 7) return true;
  if (op == 0x3B) return true;  // HLE trap
  if (op == 1) {
    u32 rt = (word >> 16) & 0x1F;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  if (op == 0) {
    u32 fn = word & 0x3F;
    return fn == 0x08 || fn == 0x09 || fn == 0x0C;
  }
  return false;
}

void recInterpretBranchExit() {
  regClearJump();
  u32 at = pc - 4;
  arm_gen_LI32(MIPSREG_T0, at);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffPc);
  // Charges the instructions before the branch; the interpreter counts its own.
  arm_gen_LI32(MIPSREG_A0, (u32)PsxCycleMult * ((at - oldpc) >> 2));
  recCallThenDispatch(mipsFuncAddr(recInterpretBranch));
  end_block = 1;
}


// The delay slot at pc runs with its branch in the interpreter when it is a
// branch itself, or when it loads a register that the first instruction at
// the target reads: the interpreter gives that instruction the old value (or
// drops the load when it also writes the register). A computed target
// (known = false) is unknown here, so any such load takes the interpreter.
static bool delaySlotNeedsInterpreter(u32 target, bool known) {
  u32 slot = recFetch(pc);
  bool interpret = recIsBranchWord(slot);
  int loaded = psxDelaySlotLoadReg(slot);
  if (!interpret && loaded >= 0) {
    int use = known ? psxTestLoadDelay(loaded, recFetch(target)) : kLoadDelayRead;
    interpret = use == kLoadDelayRead || use == kLoadDelayReadWrite;
  }
  if (interpret) recInterpretBranchExit();
  return interpret;
}

// The link register written before the delay slot, through the cache, as
// the processor does it: a delay slot that reads it sees the link.
static void linkBeforeSlot(u32 rd, u32 link) {
  // Stays locked; the regClearJump after the slot clears the lock with the mapping.
  u32 d = regMap(rd);
  arm_gen_LI32(d, link);
  regMipsChanged(rd);
  psxRegs->iRegs[rd] = kNoConst;
}

// The link of a conditional branch, before its delay slot and only when the
// branch is taken: ra leaves the cache (written back when changed) and the
// link goes to the register file unless the host branch `inverted` (the
// condition's opposite) skips it. The slot then reads ra from there, and a
// slot that writes ra overrides the link.
static void linkIfTaken(u32 inverted, u32 link) {
  regPsxEntry& ra = regcache.psx[31];
  if (ra.ismapped) {
    u32 h = ra.mappedto;
    if (ra.psx_ischanged) arm_gen_SW(h, MIPSREG_S8, kRecOffGpr(31));
    ra = regPsxEntry{};
    regcache.host[h] = regHostEntry{};
  }
  psxRegs->iRegs[31] = kNoConst;
  u32* skip = recMem;
  arm_gen_emit(inverted);
  arm_gen_NOP();
  arm_gen_LI32(MIPSREG_T0, link);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffGpr(31));
  *skip |= (u32)(recMem - (skip + 1)) & 0xFFFF;
}

void recJ() {
  u32 target = (pc & 0xF0000000) | ((psxRegs->code & 0x03FFFFFF) << 2);
  if (delaySlotNeedsInterpreter(target, true)) return;
  SetBranch();
  regClearJump();
  iJumpTaken(target);
  end_block = 1;
}

void recJAL() {
  u32 target = (pc & 0xF0000000) | ((psxRegs->code & 0x03FFFFFF) << 2);
  u32 link = pc + 4;
  if (delaySlotNeedsInterpreter(target, true)) return;
  linkBeforeSlot(31, link);
  SetBranch();
  regClearJump();
  iJumpNormal(target);
  end_block = 1;
}

void recJR() {
  u32 rs = recRs();
  if (delaySlotNeedsInterpreter(0, false)) return;
  u32 h = regMipsToArm(rs, REGACT_TEMP, HOSTREG_TEMP);
  SetBranch();
  iJumpRegister(h);
  end_block = 1;
}

void recJALR() {
  u32 rs = recRs(), rd = recRd();
  if (delaySlotNeedsInterpreter(0, false)) return;
  u32 h = regMipsToArm(rs, REGACT_TEMP, HOSTREG_TEMP);
  if (rd != 0) linkBeforeSlot(rd, pc + 4);
  SetBranch();
  iJumpRegister(h);
  end_block = 1;
}

void recSYSCALL() {
  regClearJump();
  arm_gen_LI32(MIPSREG_T0, pc - 4);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffPc);
  arm_gen_MOVU16(MIPSREG_A1, branch ? 1 : 0);
  arm_gen_MOVU16(MIPSREG_A0, kCauseSyscall);
  arm_gen_JAL(mipsFuncAddr(psxException));
  arm_gen_MOV(MIPSREG_A1, MIPSREG_V0);
  arm_gen_LI32(MIPSREG_A0, recCycles());
  recCallThenDispatch(mipsFuncAddr(psxBranchTest_rec));
  end_block = 1;
}

void recHLE() {
  u32 n = psxRegs->code & 0xFFFF;
  // Only traps 0 to 5 have handlers; the others are skipped like an
  // undefined instruction.
  if (n > 5 || !psxHLEt[n]) return;
  regClearJump();
  arm_gen_LI32(MIPSREG_T0, pc);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffPc);
  arm_gen_LI32(MIPSREG_A0, recCycles());
  recCallThenDispatch(mipsFuncAddr(psxHLEt[n]));
  end_block = 1;
}

void recBREAK() {}

// ---- Conditional branches ------------------------------------------------------

enum BranchKind { kBEQ, kBNE, kBLEZ, kBGTZ, kBLTZ, kBGEZ, kBLTZAL, kBGEZAL };

struct BranchForm {
  u32 inverted;   // host branch that skips the taken exit (rs, rt fields added)
  bool twoRegs;   // compares rs with rt
  bool link;      // writes ra when taken
};
static constexpr BranchForm kBranchForms[] = {
    {mipsI(MIPS_OP_BNE, 0, 0, 0), true, false},                 // BEQ
    {mipsI(MIPS_OP_BEQ, 0, 0, 0), true, false},                 // BNE
    {mipsI(MIPS_OP_BGTZ, 0, 0, 0), false, false},               // BLEZ
    {mipsI(MIPS_OP_BLEZ, 0, 0, 0), false, false},               // BGTZ
    {mipsI(MIPS_OP_REGIMM, 0, MIPS_RT_BGEZ, 0), false, false},  // BLTZ
    {mipsI(MIPS_OP_REGIMM, 0, MIPS_RT_BLTZ, 0), false, false},  // BGEZ
    {mipsI(MIPS_OP_REGIMM, 0, MIPS_RT_BGEZ, 0), false, true},   // BLTZAL
    {mipsI(MIPS_OP_REGIMM, 0, MIPS_RT_BLTZ, 0), false, true},   // BGEZAL
};

static void recBranch(BranchKind kind) {
  const BranchForm& f = kBranchForms[kind];
  u32 rs = recRs(), rt = recRt();
  u32 bpc = pc + (recImmS() << 2);
  u32 link = pc + 4;
  if (delaySlotNeedsInterpreter(bpc, true)) return;

  if (!f.link && bpc == pc + 4 && psxTestLoadDelay((int)rs, recFetch(bpc)) == 0) return;

  bool always = false, never = false;
  switch (kind) {
    case kBEQ: always = rs == rt; break;
    case kBNE: never = rs == 0 && rt == 0; break;
    case kBLEZ: case kBGEZ: case kBGEZAL: always = rs == 0; break;
    case kBGTZ: case kBLTZ: case kBLTZAL: never = rs == 0; break;
  }
  if (never) {
    SetBranch();
    return;
  }
  if (always) {
    if (f.link) linkBeforeSlot(31, link);
    SetBranch();
    regClearJump();
    iJumpTaken(bpc);
    end_block = 1;
    return;
  }

  // A comparison with r0 compares with the host's zero register (BEQ and
  // BNE compare either way round).
  if (f.twoRegs && rs == 0) {
    rs = rt;
    rt = 0;
  }
  u32 hs = regMipsToArm(rs, REGACT_TEMP, HOSTREG_TEMP);
  u32 ht = f.twoRegs && rt != 0 ? regMipsToArm(rt, REGACT_TEMP, HOSTREG_TEMP) : MIPSREG_ZERO;
  u32 inverted = f.inverted | hs << 21 | ht << 16;
  if (f.link) linkIfTaken(inverted, link);
  SetBranch();
  u32* skip = recMem;
  arm_gen_emit(inverted);
  arm_gen_NOP();
  regClearBranch();
  iJumpTaken(bpc);
  *skip |= (u32)(recMem - (skip + 1)) & 0xFFFF;
  regBranchUnlock(hs);
  if (ht != MIPSREG_ZERO) regBranchUnlock(ht);
}

void recBEQ() { recBranch(kBEQ); }
void recBNE() { recBranch(kBNE); }
void recBLEZ() { recBranch(kBLEZ); }
void recBGTZ() { recBranch(kBGTZ); }
void recBLTZ() { recBranch(kBLTZ); }
void recBGEZ() { recBranch(kBGEZ); }
void recBLTZAL() { recBranch(kBLTZAL); }
void recBGEZAL() { recBranch(kBGEZAL); }
