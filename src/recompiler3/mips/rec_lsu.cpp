// Translators of the loads and stores: a direct access of the RAM at its
// fixed host address when the base register holds a known constant (a
// store takes its key from the memory map at run time, so that it honours
// cache isolation); a call of the I/O register routines for a known I/O
// address; otherwise the memory map's page tables in the generated code,
// with a call of the memory routines where a page has no entry.
#include "generator/mips/gen_alu.h"
#include "hw.h"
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
  arm_gen_LUI(r, mipsHi(a));
  return a & 0xFFFF;
}

// A branch from the word at `from` to `to` (a forward offset in words).
static void patchBranch(u32* from, u32* to) { *from |= (u32)(to - from - 1) & 0xFFFF; }

// The call of the store routine (a0 set, the value goes to a1 in the delay
// slot), and past it the store in place at offset off from t1 that toStore
// branches to; both paths go on after it. A word whose address may be
// misaligned is stored in two halves (as the routine's copy does).
static void emitStoreCallOrInPlace(u32* toStore, u32 routine, u32 op, u32 ht, u32 off, bool halves) {
  arm_gen_emit(mipsJ(MIPS_OP_JAL, routine));
  arm_gen_MOV(MIPSREG_A1, ht);
  u32* toDone = recMem;
  arm_gen_emit(mipsI(MIPS_OP_BEQ, 0, 0, 0));
  arm_gen_NOP();
  patchBranch(toStore, recMem);
  if (op == MIPS_OP_SW && halves) {
    arm_gen_MEM(MIPS_OP_SWR, ht, MIPSREG_T1, 0);
    arm_gen_MEM(MIPS_OP_SWL, ht, MIPSREG_T1, 3);
  } else {
    arm_gen_MEM(op, ht, MIPSREG_T1, off);
  }
  patchBranch(toDone, recMem);
}

// The store through a base of known value: the segment's key, 0 while the
// cache is isolated, when the store goes to the memory routine instead.
static void emitDirectStore(u32 op, u32 seg, u32 hs, u32 ht, u32 routine) {
  u32 lo = emitHigh(MIPSREG_T0, mipsFuncAddr(&psxMemRamKey[seg]));
  arm_gen_LW(MIPSREG_T0, MIPSREG_T0, lo);
  u32* toStore = recMem;
  arm_gen_emit(mipsI(MIPS_OP_BNE, MIPSREG_T0, 0, 0));
  arm_gen_XOR(MIPSREG_T1, MIPSREG_T0, hs);
  arm_gen_ADDI(MIPSREG_A0, hs, recImmU());
  emitStoreCallOrInPlace(toStore, routine, op, ht, recImmU(), false);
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

// An I/O register at a known address, in any segment the page answers in:
// the access calls the register routines without the memory routines' page
// test.
static bool ioRegister(u32 c, u32 a) {
  u32 page = psxMemPageOf(a);
  return c != kNoConst && psxMemIoCandidate(page) && page != kPsxIoAliasPage && psxMemOffsetOf(a) >= kPsxScratchArea;
}

// The page-table path of an access at a0: t0 = the entry of a0's page,
// then the branch to the access in place (t1 = its host address) when the
// entry is not 0 and, for a half-word, the address is even. Returns the
// branch to patch; the caller emits the call that follows.
static u32* emitLookUp(const u32* table, u32 size) {
  arm_gen_SRL(MIPSREG_T0, MIPSREG_A0, kPsxFastPageShift);
  arm_gen_SLL(MIPSREG_T0, MIPSREG_T0, 2);
  u32 lo = emitHigh(MIPSREG_T1, mipsFuncAddr(table));
  arm_gen_ADD(MIPSREG_T0, MIPSREG_T0, MIPSREG_T1);
  arm_gen_LW(MIPSREG_T0, MIPSREG_T0, lo);
  if (size == 2) {
    // A word goes in two halves (lwl/lwr, as the routines' copy does), a
    // byte cannot be misaligned: only an odd half-word takes the call.
    u32* toCall = recMem;
    arm_gen_emit(mipsI(MIPS_OP_BEQ, MIPSREG_T0, 0, 0));
    arm_gen_ANDI(MIPSREG_V0, MIPSREG_A0, 1);
    u32* toAccess = recMem;
    arm_gen_emit(mipsI(MIPS_OP_BEQ, MIPSREG_V0, 0, 0));
    arm_gen_ADD(MIPSREG_T1, MIPSREG_T0, MIPSREG_A0);
    patchBranch(toCall, recMem);
    return toAccess;
  }
  u32* toAccess = recMem;
  arm_gen_emit(mipsI(MIPS_OP_BNE, MIPSREG_T0, 0, 0));
  arm_gen_ADD(MIPSREG_T1, MIPSREG_T0, MIPSREG_A0);
  return toAccess;
}

// The load in place at t1: a word in its two halves.
static void emitLoadInPlace(u32 op, u32 ht) {
  if (op == MIPS_OP_LW) {
    arm_gen_MEM(MIPS_OP_LWR, ht, MIPSREG_T1, 0);
    arm_gen_MEM(MIPS_OP_LWL, ht, MIPSREG_T1, 3);
    return;
  }
  arm_gen_MEM(op, ht, MIPSREG_T1, 0);
}

static void recLoad(u32 op, u32 size, u32 routine, u32 ioRoutine) {
  u32 rs = recRs(), rt = recRt();
  u32 c = psxRegs->iRegs[rs];
  u32 a = c + recImmS();
  u32 key = directKey(c, a, size);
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
  if (ioRegister(c, a)) {
    arm_gen_JAL(ioRoutine);
    if (rt == 0) return;
    u32 ht = regMap(rt);
    arm_gen_MOV(ht, MIPSREG_V0);
    regMipsChanged(rt);
    regBranchUnlock(ht);
    return;
  }
  // The destination is mapped before the look-up: a spill in the middle of
  // its branches would run on one path only.
  u32 ht = rt != 0 ? regMap(rt) : 0;
  u32* toAccess = emitLookUp(psxMemFastRead, size);
  arm_gen_JAL(routine);
  if (rt != 0) {
    u32* toDone = recMem;
    arm_gen_emit(mipsI(MIPS_OP_BEQ, 0, 0, 0));
    arm_gen_MOV(ht, MIPSREG_V0);
    patchBranch(toAccess, recMem);
    emitLoadInPlace(op, ht);
    patchBranch(toDone, recMem);
    regMipsChanged(rt);
    regBranchUnlock(ht);
  } else {
    patchBranch(toAccess, recMem);
  }
}

static void recStore(u32 op, u32 size, u32 routine, u32 ioRoutine) {
  u32 rs = recRs(), rt = recRt();
  u32 c = psxRegs->iRegs[rs];
  u32 a = c + recImmS();
  u32 key = directKey(c, a, size);
  if (key) {
    u32 hs = regLoad(rs);
    u32 ht = rt == rs ? hs : regLoad(rt);
    emitDirectStore(op, a >> 28, hs, ht, routine);
    regBranchUnlock(hs);
    if (ht != hs) regBranchUnlock(ht);
    return;
  }
  iPushOfB(rs);
  u32 ht = rt != 0 ? regLoad(rt) : MIPSREG_ZERO;
  if (ioRegister(c, a)) {
    arm_gen_emit(mipsJ(MIPS_OP_JAL, ioRoutine));
    arm_gen_MOV(MIPSREG_A1, ht);
  } else {
    emitStoreCallOrInPlace(emitLookUp(psxMemFastWrite, size), routine, op, ht, 0, true);
  }
  if (rt != 0) regBranchUnlock(ht);
}

// Bytes and half-words of I/O registers at known addresses go through the
// memory routines: their register routines take and give narrow values.
void recLB() { recLoad(MIPS_OP_LB, 1, mipsFuncAddr(psxMemReadS8), mipsFuncAddr(psxMemReadS8)); }
void recLBU() { recLoad(MIPS_OP_LBU, 1, mipsFuncAddr(psxMemRead8), mipsFuncAddr(psxMemRead8)); }
void recLH() { recLoad(MIPS_OP_LH, 2, mipsFuncAddr(psxMemReadS16), mipsFuncAddr(psxMemReadS16)); }
void recLHU() { recLoad(MIPS_OP_LHU, 2, mipsFuncAddr(psxMemRead16), mipsFuncAddr(psxMemRead16)); }
void recLW() { recLoad(MIPS_OP_LW, 4, mipsFuncAddr(psxMemRead32), mipsFuncAddr(psxHwRead32)); }
void recSB() { recStore(MIPS_OP_SB, 1, mipsFuncAddr(psxMemWrite8), mipsFuncAddr(psxMemWrite8)); }
void recSH() { recStore(MIPS_OP_SH, 2, mipsFuncAddr(psxMemWrite16), mipsFuncAddr(psxMemWrite16)); }
void recSW() { recStore(MIPS_OP_SW, 4, mipsFuncAddr(psxMemWrite32), mipsFuncAddr(psxHwWrite32)); }

static void recUnalignedLoad(void (*routine)()) {
  u32 rt = recRt();
  recCallInterpreterOp(routine);
  if (rt != 0) psxRegs->iRegs[rt] = kNoConst;
}

void recLWL() { recUnalignedLoad(psxLWL); }
void recLWR() { recUnalignedLoad(psxLWR); }
void recSWL() { recCallInterpreterOp(psxSWL); }
void recSWR() { recCallInterpreterOp(psxSWR); }
