// The interpreter's instruction handlers other than branches, jumps, SYSCALL
// and the coprocessor-0 writes: ALU, shifts, multiply and divide, HI/LO moves,
// loads and stores, the coprocessor-0 reads and RFE, the sub-table decoders
// and the GTE (coprocessor 2) entry.
//
// Guest arithmetic wraps at 32 bits: it is done on u32, with explicit sign
// extension where the processor sign-extends, so the host never meets signed
// overflow.
#include "gte.h"
#include "interpreter/interpreter_internal.h"

namespace {

// Merge tables of the unaligned word forms, indexed by the address's low bits.
constexpr u32 int_LWL_MASK[4] = {0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0x00000000};
constexpr u32 int_LWL_SHIFT[4] = {24, 16, 8, 0};
constexpr u32 int_LWR_MASK[4] = {0x00000000, 0xFF000000, 0xFFFF0000, 0xFFFFFF00};
constexpr u32 int_LWR_SHIFT[4] = {0, 8, 16, 24};
constexpr u32 int_SWL_MASK[4] = {0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0x00000000};
constexpr u32 int_SWL_SHIFT[4] = {24, 16, 8, 0};
constexpr u32 int_SWR_MASK[4] = {0x00000000, 0x000000FF, 0x0000FFFF, 0x00FFFFFF};
constexpr u32 int_SWR_SHIFT[4] = {0, 8, 16, 24};

// General register 0 stays 0: writes through a zero field are dropped.
inline void setRt(u32 v) {
  u32 rt = insRt(code());
  if (rt) gpr(rt) = v;
}
inline void setRd(u32 v) {
  u32 rd = insRd(code());
  if (rd) gpr(rd) = v;
}

// The effective address of a load or store: GPR[rs] + sext(imm), wrapping.
inline u32 effAddr() { return rsVal() + insImmS(code()); }

}  // namespace

void psxNULL() {}

// ---- Sub-table decoders ----------------------------------------------------

void psxSPECIAL() { psxSPC[insFunct(code())](); }
void psxREGIMM() { psxREG[insRt(code())](); }
void psxCOP0() { psxCP0[insRs(code())](); }

// ---- Immediate ALU -----------------------------------------------------------

// Neither traps on overflow.
void psxADDI() { setRt(rsVal() + insImmS(code())); }
void psxADDIU() { setRt(rsVal() + insImmS(code())); }
void psxSLTI() { setRt((s32)rsVal() < (s32)insImmS(code()) ? 1 : 0); }
void psxSLTIU() { setRt(rsVal() < insImmS(code()) ? 1 : 0); }
void psxANDI() { setRt(rsVal() & insImmU(code())); }
void psxORI() { setRt(rsVal() | insImmU(code())); }
void psxXORI() { setRt(rsVal() ^ insImmU(code())); }
void psxLUI() { setRt(insImmU(code()) << 16); }

// ---- Register ALU ------------------------------------------------------------

void psxADD() { setRd(rsVal() + rtVal()); }
void psxADDU() { setRd(rsVal() + rtVal()); }
void psxSUB() { setRd(rsVal() - rtVal()); }
void psxSUBU() { setRd(rsVal() - rtVal()); }
void psxAND() { setRd(rsVal() & rtVal()); }
void psxOR() { setRd(rsVal() | rtVal()); }
void psxXOR() { setRd(rsVal() ^ rtVal()); }
void psxNOR() { setRd(~(rsVal() | rtVal())); }
void psxSLT() { setRd((s32)rsVal() < (s32)rtVal() ? 1 : 0); }
void psxSLTU() { setRd(rsVal() < rtVal() ? 1 : 0); }

// ---- Shifts ------------------------------------------------------------------

void psxSLL() { setRd(rtVal() << insSa(code())); }
void psxSRL() { setRd(rtVal() >> insSa(code())); }
void psxSRA() { setRd((u32)((s32)rtVal() >> insSa(code()))); }
void psxSLLV() { setRd(rtVal() << (rsVal() & 0x1F)); }
void psxSRLV() { setRd(rtVal() >> (rsVal() & 0x1F)); }
void psxSRAV() { setRd((u32)((s32)rtVal() >> (rsVal() & 0x1F))); }

// ---- Multiply, divide, HI/LO -------------------------------------------------

void psxMULT() {
  s64 product = (s64)(s32)rsVal() * (s64)(s32)rtVal();
  u64 bits = (u64)product;
  psxRegs->GPR.n.lo = (u32)bits;
  psxRegs->GPR.n.hi = (u32)(bits >> 32);
}

void psxMULTU() {
  u64 product = (u64)rsVal() * (u64)rtVal();
  psxRegs->GPR.n.lo = (u32)product;
  psxRegs->GPR.n.hi = (u32)(product >> 32);
}

// A division by zero gives what the processor gives: the quotient all ones
// (+1 for a negative signed dividend) and the dividend as remainder. The one
// signed overflow, 0x80000000 / -1, wraps to 0x80000000 remainder 0 instead
// of trapping the host.
void psxDIV() {
  s32 n = (s32)rsVal();
  s32 d = (s32)rtVal();
  u32 lo, hi;
  if (d == 0) {
    lo = n < 0 ? 1u : 0xFFFFFFFFu;
    hi = (u32)n;
  } else if (n == INT32_MIN && d == -1) {
    lo = 0x80000000u;
    hi = 0;
  } else {
    lo = (u32)(n / d);
    hi = (u32)(n % d);
  }
  psxRegs->GPR.n.lo = lo;
  psxRegs->GPR.n.hi = hi;
}

void psxDIVU() {
  u32 n = rsVal();
  u32 d = rtVal();
  if (d == 0) {
    psxRegs->GPR.n.lo = 0xFFFFFFFFu;
    psxRegs->GPR.n.hi = n;
  } else {
    psxRegs->GPR.n.lo = n / d;
    psxRegs->GPR.n.hi = n % d;
  }
}

void psxMFHI() { setRd(psxRegs->GPR.n.hi); }
void psxMTHI() { psxRegs->GPR.n.hi = rsVal(); }
void psxMFLO() { setRd(psxRegs->GPR.n.lo); }
void psxMTLO() { psxRegs->GPR.n.lo = rsVal(); }

// No exception: a BREAK is skipped.
void psxBREAK() {}

// ---- Loads and stores --------------------------------------------------------
// The access happens also when rt is 0 (a hardware register read has its
// effect); there is no alignment check.

void psxLB() {
  u32 v = (u32)(s32)psxMemReadS8(effAddr());
  setRt(v);
}
void psxLBU() {
  u32 v = psxMemRead8(effAddr());
  setRt(v);
}
void psxLH() {
  u32 v = (u32)(s32)psxMemReadS16(effAddr());
  setRt(v);
}
void psxLHU() {
  u32 v = psxMemRead16(effAddr());
  setRt(v);
}
void psxLW() {
  u32 v = psxMemRead32(effAddr());
  setRt(v);
}

void psxLWL() {
  u32 addr = effAddr();
  u32 k = addr & 3;
  u32 word = psxMemRead32(addr & ~3u);
  u32 rt = insRt(code());
  if (!rt) return;
  gpr(rt) = (gpr(rt) & int_LWL_MASK[k]) | (word << int_LWL_SHIFT[k]);
}

void psxLWR() {
  u32 addr = effAddr();
  u32 k = addr & 3;
  u32 word = psxMemRead32(addr & ~3u);
  u32 rt = insRt(code());
  if (!rt) return;
  gpr(rt) = (gpr(rt) & int_LWR_MASK[k]) | (word >> int_LWR_SHIFT[k]);
}

void psxSB() {
  u32 addr = effAddr();
  psxMemWrite8(addr, rtVal() & 0xFF);
}
void psxSH() {
  u32 addr = effAddr();
  psxMemWrite16(addr, rtVal() & 0xFFFF);
}
void psxSW() {
  u32 addr = effAddr();
  psxMemWrite32(addr, rtVal());
}

// Both read and write the whole aligned word, so the store takes the 32-bit
// write path (slot clearing, hardware registers, cache isolation).
void psxSWL() {
  u32 addr = effAddr();
  u32 k = addr & 3;
  u32 word = psxMemRead32(addr & ~3u);
  psxMemWrite32(addr & ~3u, (word & int_SWL_MASK[k]) | (rtVal() >> int_SWL_SHIFT[k]));
}

void psxSWR() {
  u32 addr = effAddr();
  u32 k = addr & 3;
  u32 word = psxMemRead32(addr & ~3u);
  psxMemWrite32(addr & ~3u, (word & int_SWR_MASK[k]) | (rtVal() << int_SWR_SHIFT[k]));
}

// ---- Coprocessor 0 reads and RFE -----------------------------------------------

void psxMFC0() { setRt(psxRegs->CP0.r[insRd(code())]); }
void psxCFC0() { setRt(psxRegs->CP0.r[insRd(code())]); }

// Pops the interrupt-enable/mode stack; bits 4 and 5 keep their values.
void psxRFE() { psxRegs->CP0.n.Status = psxStatusAfterRfe(psxRegs->CP0.n.Status); }

// ---- Coprocessor 2 (GTE) -------------------------------------------------------

// Decoded by the function field first: a command runs whatever the other bits
// hold (bit 25 included), and funct 0 selects a move by the whole rs field.
void psxCOP2() {
  u32 w = code();
  if (insFunct(w) != 0) return gteCommand(w);
  switch (insRs(w)) {
    case 0: gteMFC2(w); break;
    case 2: gteCFC2(w); break;
    case 4: gteMTC2(w); break;
    case 6: gteCTC2(w); break;
    default: break;
  }
}

// The GTE computes the address from the word itself; pc is already past the
// instruction.
void psxLWC2() { gteLWC2(psxRegs->code, psxRegs->pc); }
void psxSWC2() { gteSWC2(psxRegs->code, psxRegs->pc); }
