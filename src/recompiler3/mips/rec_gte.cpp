// Translators of the GTE: inline control moves, calls for data moves, loads,
// stores and commands. The GTE routines reach the general registers only
// through the register file, and only the one a move names (or a load's or
// store's base): the register cache stores that one, or for MFC2 forgets
// it, and keeps every other guest register in its host register.
#include "generator/mips/gen_alu.h"
#include "gte.h"
#include "recompiler3/mips/externs.h"

void recCFC2() {
  u32 rt = recRt(), rd = recRd();
  if (rt == 0) return;
  psxRegs->iRegs[rt] = kNoConst;
  u32 h = regMap(rt);
  arm_gen_LW(h, MIPSREG_S8, kRecOffCP2C + 4 * rd);
  regMipsChanged(rt);
  regBranchUnlock(h);
}

static void recGteCall(u32 routine, bool word, bool withPc);

// The 16-bit control registers (R33, L33, LB3, H, DQA, ZSF3, ZSF4) and FLAG
// take their value through the GTE's write rule; the others are plain words.
static bool ctc2HasRule(u32 rd) {
  return rd == 4 || rd == 12 || rd == 20 || rd == 26 || rd == 27 || rd == 29 || rd == 30 || rd == 31;
}

void recCTC2() {
  if (ctc2HasRule(recRd())) {
    regWriteBackOne(recRt());
    recGteCall(mipsFuncAddr(gteCTC2), true, false);
    return;
  }
  u32 h = regLoad(recRt());
  arm_gen_SW(h, MIPSREG_S8, kRecOffCP2C + 4 * recRd());
  regBranchUnlock(h);
}

// The arguments (the word, and pc for loads and stores) and the call; the
// callee keeps s0-s7, so the cached registers stay as they are.
static void recGteCall(u32 routine, bool word, bool withPc) {
  if (word) arm_gen_LI32(MIPSREG_A0, psxRegs->code);
  if (withPc) arm_gen_LI32(MIPSREG_A1, rec::pc);
  arm_gen_JAL(routine);
}

void recMFC2() {
  u32 rt = recRt();
  if (rt != 0) {
    regDropOne(rt);
    psxRegs->iRegs[rt] = kNoConst;
  }
  recGteCall(mipsFuncAddr(gteMFC2), true, false);
}
void recMTC2() {
  regWriteBackOne(recRt());
  recGteCall(mipsFuncAddr(gteMTC2), true, false);
}
void recLWC2() {
  regWriteBackOne(recRs());
  recGteCall(mipsFuncAddr(gteLWC2), true, true);
}
void recSWC2() {
  regWriteBackOne(recRs());
  recGteCall(mipsFuncAddr(gteSWC2), true, true);
}

#define CORVANE_REC_GTE(NAME) \
  void rec##NAME() { recGteCall(mipsFuncAddr(gte##NAME), false, false); }
#define CORVANE_REC_GTE_WORD(NAME) \
  void rec##NAME() { recGteCall(mipsFuncAddr(gte##NAME), true, false); }
CORVANE_REC_GTE(RTPS)
CORVANE_REC_GTE(NCLIP)
CORVANE_REC_GTE_WORD(OP)
CORVANE_REC_GTE(DPCS)
CORVANE_REC_GTE(INTPL)
CORVANE_REC_GTE_WORD(MVMVA)
CORVANE_REC_GTE(NCDS)
CORVANE_REC_GTE(CDP)
CORVANE_REC_GTE(NCDT)
CORVANE_REC_GTE(NCCS)
CORVANE_REC_GTE(CC)
CORVANE_REC_GTE(NCS)
CORVANE_REC_GTE(NCT)
CORVANE_REC_GTE_WORD(SQR)
CORVANE_REC_GTE(DCPL)
CORVANE_REC_GTE(DPCT)
CORVANE_REC_GTE(AVSZ3)
CORVANE_REC_GTE(AVSZ4)
CORVANE_REC_GTE(RTPT)
CORVANE_REC_GTE_WORD(GPF)
CORVANE_REC_GTE_WORD(GPL)
CORVANE_REC_GTE(NCCT)
#undef CORVANE_REC_GTE
#undef CORVANE_REC_GTE_WORD

void recBASIC() { recCP2BSC[recRs()](); }
void recCOP2() { recCP2[psxRegs->code & 0x3F](); }
