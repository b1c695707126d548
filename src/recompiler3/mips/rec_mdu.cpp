// Translators of the multiply/divide unit: lo and hi live in the register
// file; multiplies run inline, divisions in the interpreter's routines.
#include "generator/mips/gen_alu.h"
#include "interpreter/interpreter.h"
#include "recompiler3/mips/externs.h"

static void recMoveFrom(u32 off) {
  u32 rd = recRd();
  if (rd == 0) return;
  psxRegs->iRegs[rd] = kNoConst;
  u32 h = regMap(rd);
  arm_gen_LW(h, MIPSREG_S8, off);
  regMipsChanged(rd);
  regBranchUnlock(h);
}

static void recMoveTo(u32 off) {
  u32 h = regLoad(recRs());
  arm_gen_SW(h, MIPSREG_S8, off);
  regBranchUnlock(h);
}

void recMFHI() { recMoveFrom(kRecOffHi); }
void recMFLO() { recMoveFrom(kRecOffLo); }
void recMTHI() { recMoveTo(kRecOffHi); }
void recMTLO() { recMoveTo(kRecOffLo); }

static void recMultiply(u32 fn) {
  u32 rs = recRs(), rt = recRt();
  if (rs == 0 || rt == 0) {
    u32 hz = regLoad(0);
    arm_gen_SW(hz, MIPSREG_S8, kRecOffLo);
    arm_gen_SW(hz, MIPSREG_S8, kRecOffHi);
    regBranchUnlock(hz);
    return;
  }
  u32 hs = regLoad(rs);
  u32 ht = rt == rs ? hs : regLoad(rt);
  arm_gen_emit(mipsR(hs, ht, 0, 0, fn));
  arm_gen_emit(mipsR(0, 0, MIPSREG_T0, 0, MIPS_FN_MFLO));
  arm_gen_emit(mipsR(0, 0, MIPSREG_T1, 0, MIPS_FN_MFHI));
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffLo);
  arm_gen_SW(MIPSREG_T1, MIPSREG_S8, kRecOffHi);
  regBranchUnlock(hs);
  if (ht != hs) regBranchUnlock(ht);
}

void recMULT() { recMultiply(MIPS_FN_MULT); }
void recMULTU() { recMultiply(MIPS_FN_MULTU); }

// Flushes the cache, stores pc and the instruction word and calls a routine
// that executes the instruction on the register file.
void recCallInterpreterOp(void (*routine)()) {
  regClearJump();
  arm_gen_LI32(MIPSREG_T0, rec::pc);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffPc);
  arm_gen_LI32(MIPSREG_T0, psxRegs->code);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffCode);
  arm_gen_JAL(mipsFuncAddr(routine));
}

void recDIV() { recCallInterpreterOp(psxDIV); }
void recDIVU() { recCallInterpreterOp(psxDIVU); }
