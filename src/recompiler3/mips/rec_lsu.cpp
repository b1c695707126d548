// Translators of the loads and stores: a direct access of the RAM at its
// fixed host address when the base register holds a known constant, a call
// of the memory routines otherwise. A direct store takes its key from the
// memory map at run time, so that it honours cache isolation.
#include "generator/mips/gen_alu.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "recompiler3/mips/externs.h"

void recCallInterpreterOp(void (*routine)());

// The lui key of the direct access of address a (its base holding c), or 0
// when the access must take the call: a outside the three 2 MB RAM windows,
// misaligned, or in another 256 MB segment than its base (the host address
// is formed from the base at run time).
static u32 directKey(u32 c, u32 a, u32 size) {
  if (!recDirectRam || c == kNoConst) return 0;
  if ((c ^ a) >> 28) return 0;
  if (a & (size - 1)) return 0;
  u32 seg = a >> 28;
  if (seg != 0x0 && seg != 0x8 && seg != 0xA) return 0;
  if ((a & 0x0FFFFFFF) + size > kPsxRamSize) return 0;
  return 0x1000 | seg << 12;
}

static void emitDirect(u32 op, u32 key, u32 hs, u32 ht) {
  arm_gen_LUI(MIPSREG_T0, key);
  arm_gen_XOR(MIPSREG_T1, MIPSREG_T0, hs);
  arm_gen_MEM(op, ht, MIPSREG_T1, recImmU());
}

// lui r, the upper half of a; the lower half goes in the access's offset.
static u32 emitHigh(u32 r, u32 a) {
  arm_gen_LUI(r, (a + 0x8000) >> 16);
  return a & 0xFFFF;
}

// A branch from the word at `from` to `to` (a forward offset in words).
static void patchBranch(u32* from, u32* to) { *from |= (u32)(to - from - 1) & 0xFFFF; }

// The store through a base of known value: the segment's key, 0 while the
// cache is isolated, when the store goes to the memory routine instead.
static void emitDirectStore(u32 op, u32 seg, u32 hs, u32 ht, u32 routine) {
  u32 lo = emitHigh(MIPSREG_T0, mipsFuncAddr(&psxMemRamKey[seg]));
  arm_gen_LW(MIPSREG_T0, MIPSREG_T0, lo);
  u32* toStore = recMem;
  arm_gen_emit(mipsI(MIPS_OP_BNE, MIPSREG_T0, 0, 0));
  arm_gen_XOR(MIPSREG_T1, MIPSREG_T0, hs);
  arm_gen_ADDI(MIPSREG_A0, hs, recImmU());
  arm_gen_emit(mipsJ(MIPS_OP_JAL, routine));
  arm_gen_MOV(MIPSREG_A1, ht);
  u32* toDone = recMem;
  arm_gen_emit(mipsI(MIPS_OP_BEQ, 0, 0, 0));
  arm_gen_NOP();
  patchBranch(toStore, recMem);
  arm_gen_MEM(op, ht, MIPSREG_T1, recImmU());
  patchBranch(toDone, recMem);
}

// a0 = rs + offset.
static void iPushOfB(u32 rs) {
  u32 imm = recImmU();
  if (rs == 0) {
    arm_gen_MOVI16(MIPSREG_A0, imm);
    return;
  }
  u32 hs = regLoad(rs);
  if (imm == 0) arm_gen_MOV(MIPSREG_A0, hs);
  else arm_gen_ADDI(MIPSREG_A0, hs, imm);
  regBranchUnlock(hs);
}

static void recLoad(u32 op, u32 size, u32 routine) {
  u32 rs = recRs(), rt = recRt();
  u32 a = psxRegs->iRegs[rs] + recImmS();
  u32 key = directKey(psxRegs->iRegs[rs], a, size);
  if (key) {
    if (rt == 0) return;
    u32 hs = regLoad(rs);
    u32 ht = rt == rs ? hs : regMap(rt);
    emitDirect(op, key, hs, ht);
    regMipsChanged(rt);
    regBranchUnlock(ht);
    regBranchUnlock(hs);
    psxRegs->iRegs[rt] = kNoConst;
    return;
  }
  if (rt != 0) psxRegs->iRegs[rt] = kNoConst;
  iPushOfB(rs);
  arm_gen_JAL(routine);
  if (rt == 0) return;
  u32 ht = regMap(rt);
  arm_gen_MOV(ht, MIPSREG_V0);
  regMipsChanged(rt);
  regBranchUnlock(ht);
}

static void recStore(u32 op, u32 size, u32 routine) {
  u32 rs = recRs(), rt = recRt();
  u32 a = psxRegs->iRegs[rs] + recImmS();
  u32 key = directKey(psxRegs->iRegs[rs], a, size);
  if (key) {
    u32 hs = regLoad(rs);
    u32 ht = rt == rs ? hs : regLoad(rt);
    emitDirectStore(op, a >> 28, hs, ht, routine);
    regBranchUnlock(hs);
    if (ht != hs) regBranchUnlock(ht);
    return;
  }
  iPushOfB(rs);
  if (rt != 0) {
    u32 ht = regLoad(rt);
    arm_gen_MOV(MIPSREG_A1, ht);
    regBranchUnlock(ht);
  } else if (size == 4) {
    arm_gen_LUI(MIPSREG_A1, 0);
  } else {
    arm_gen_MOVU16(MIPSREG_A1, 0);
  }
  arm_gen_JAL(routine);
}

void recLB() { recLoad(MIPS_OP_LB, 1, mipsFuncAddr(psxMemReadS8)); }
void recLBU() { recLoad(MIPS_OP_LBU, 1, mipsFuncAddr(psxMemRead8)); }
void recLH() { recLoad(MIPS_OP_LH, 2, mipsFuncAddr(psxMemReadS16)); }
void recLHU() { recLoad(MIPS_OP_LHU, 2, mipsFuncAddr(psxMemRead16)); }
void recLW() { recLoad(MIPS_OP_LW, 4, mipsFuncAddr(psxMemRead32)); }
void recSB() { recStore(MIPS_OP_SB, 1, mipsFuncAddr(psxMemWrite8)); }
void recSH() { recStore(MIPS_OP_SH, 2, mipsFuncAddr(psxMemWrite16)); }
void recSW() { recStore(MIPS_OP_SW, 4, mipsFuncAddr(psxMemWrite32)); }

static void recUnalignedLoad(void (*routine)()) {
  u32 rt = recRt();
  recCallInterpreterOp(routine);
  if (rt != 0) psxRegs->iRegs[rt] = kNoConst;
}

void recLWL() { recUnalignedLoad(psxLWL); }
void recLWR() { recUnalignedLoad(psxLWR); }
void recSWL() { recCallInterpreterOp(psxSWL); }
void recSWR() { recCallInterpreterOp(psxSWR); }
