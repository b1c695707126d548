// Translators of the coprocessor-0 moves and RFE, inline on the register file.
#include "generator/mips/gen_alu.h"
#include "recompiler3/mips/externs.h"

void recMFC0() {
  u32 rt = recRt(), rd = recRd();
  if (rt == 0) return;
  psxRegs->iRegs[rt] = kNoConst;
  u32 h = regMap(rt);
  arm_gen_LW(h, MIPSREG_S8, kRecOffCP0 + 4 * rd);
  regMipsChanged(rt);
  regBranchUnlock(h);
}
void recCFC0() { recMFC0(); }

void recMTC0() {
  u32 rt = recRt(), rd = recRd();
  u32 h = regLoad(rt);
  if (rd == kCp0Cause) {
    // The interrupt-pending bits 10-15 of Cause are not writable: the
    // write leaves them clear.
    arm_gen_LI32(MIPSREG_T1, ~kCauseHwPending);
    arm_gen_AND(MIPSREG_T0, h, MIPSREG_T1);
    arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffCP0 + 4 * rd);
  } else {
    arm_gen_SW(h, MIPSREG_S8, kRecOffCP0 + 4 * rd);
  }
  regBranchUnlock(h);
  if (rd == kCp0Status || rd == kCp0Cause) {
    // A Status or Cause write may unmask a pending interrupt: the next time
    // update asks for the interrupt test (event bit 31).
    arm_gen_LW(MIPSREG_T0, MIPSREG_S8, kRecOffInterrupt);
    arm_gen_LUI(MIPSREG_T1, (1u << PSXINT_TESTIRQ) >> 16);
    arm_gen_OR(MIPSREG_T0, MIPSREG_T0, MIPSREG_T1);
    arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffInterrupt);
    // ...and that update comes at the block's exit.
    u32 due = (u32)(uintptr_t)&psxTimeDue;
    arm_gen_LW(MIPSREG_T0, MIPSREG_S8, kRecOffCycle);
    arm_gen_LUI(MIPSREG_T1, mipsHi(due));
    arm_gen_SW(MIPSREG_T0, MIPSREG_T1, due & 0xFFFF);
  }
}
void recCTC0() { recMTC0(); }

// psxStatusAfterRfe on Status in the register file.
void recRFE() {
  arm_gen_LI32(MIPSREG_T1, kStatusKeptByRfe);
  arm_gen_LW(MIPSREG_T0, MIPSREG_S8, kRecOffStatus);
  arm_gen_AND(MIPSREG_T1, MIPSREG_T0, MIPSREG_T1);
  arm_gen_ANDI(MIPSREG_T0, MIPSREG_T0, kStatusPoppedByRfe);
  arm_gen_SRL(MIPSREG_T0, MIPSREG_T0, kStatusRfeShift);
  arm_gen_OR(MIPSREG_T0, MIPSREG_T1, MIPSREG_T0);
  arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffStatus);
}

void recCOP0() { recCP0[recRs()](); }
