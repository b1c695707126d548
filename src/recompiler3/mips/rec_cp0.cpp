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
  if (rd == 13) {
    // The interrupt-pending bits 10-15 of Cause are not writable: the
    // write leaves them clear.
    arm_gen_LI32(MIPSREG_T1, ~0xFC00u);
    arm_gen_AND(MIPSREG_T0, h, MIPSREG_T1);
    arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffCP0 + 4 * rd);
  } else {
    arm_gen_SW(h, MIPSREG_S8, kRecOffCP0 + 4 * rd);
  }
  regBranchUnlock(h);
  if (rd == 12 || rd == 13) {
    // A Status or Cause write may unmask a pending interrupt: the next time
    // update asks for the interrupt test (event bit 31).
    arm_gen_LW(MIPSREG_T0, MIPSREG_S8, kRecOffInterrupt);
    arm_gen_LUI(MIPSREG_T1, 0x8000);
    arm_gen_OR(MIPSREG_T0, MIPSREG_T0, MIPSREG_T1);
    arm_gen_SW(MIPSREG_T0, MIPSREG_S8, kRecOffInterrupt);
    // ...and that update comes at the block's exit.
    u32 due = (u32)(uintptr_t)&psxTimeDue;
    arm_gen_LW(MIPSREG_T0, MIPSREG_S8, kRecOffCycle);
    arm_gen_LUI(MIPSREG_T1, (due + 0x8000) >> 16);
    arm_gen_SW(MIPSREG_T0, MIPSREG_T1, due & 0xFFFF);
  }
}
void recCTC0() { recMTC0(); }

void recRFE() {
  static constexpr u32 kWords[] = {0x3C09FFFF, 0x3529FFF0, 0x8FC800B8, 0x01094824,
                                   0x3108003C, 0x00084082, 0x01284025, 0xAFC800B8};
  for (u32 w : kWords) arm_gen_emit(w);
}

void recCOP0() { recCP0[recRs()](); }
