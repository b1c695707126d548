// The geometry transformation engine (coprocessor 2): register moves, loads
// and stores, and the commands games issue through COP2.
//
// Everything is integer arithmetic (the handheld has no FPU). Steps that wrap
// at 32 bits on the console are done in 64 bits and then truncated through
// unsigned types, so no signed overflow or shift of a negative value is left
// to the compiler.
#include "gte.h"
#include "gte_regs.h"
#include "mem.h"
#include "r3000a_new.h"

bool g_GTE_TRACE = false;

namespace {

// ---- register access --------------------------------------------------------

inline u32& gteD(u32 n) { return psxRegs->CP2D[n].d; }
inline u32& gteC(u32 n) { return psxRegs->CP2C[n].d; }
inline s32 gteDs(u32 n) { return (s32)psxRegs->CP2D[n].d; }
inline s32 gteCs(u32 n) { return (s32)psxRegs->CP2C[n].d; }

inline s32 lo16s(u32 w) { return (s16)(u16)(w & 0xFFFF); }
inline s32 hi16s(u32 w) { return (s16)(u16)(w >> 16); }
inline u32 lo16u(u32 w) { return w & 0xFFFF; }
// Stores v into the low half of w; the upper half keeps its bits.
inline void setLo16(u32& w, u32 v) { w = (w & 0xFFFF0000u) | (v & 0xFFFFu); }

// 32-bit wrap of an exact value, read back as signed.
inline s32 wrap32(s64 v) { return (s32)(u32)(u64)v; }
// Left shift that is defined for negative values.
inline s64 shl(s64 v, u32 n) { return (s64)((u64)v << n); }

inline u32 gteRt(u32 code) { return (code >> 16) & 0x1F; }
inline u32 gteRd(u32 code) { return (code >> 11) & 0x1F; }
inline u32 gteBase(u32 code) { return (code >> 21) & 0x1F; }
inline u32 gteOffset(u32 code) { return (u32)(s32)(s16)(u16)(code & 0xFFFF); }

// Leading bits equal to bit 31 (32 for 0 and for 0xFFFFFFFF). The count
// builtin is undefined for 0, so that case is answered first.
inline u32 gteLeadingCount(u32 v) {
  if (v & 0x80000000u) v = ~v;
  if (v == 0) return 32;
  return (u32)__builtin_clz(v);
}

inline u32 orgbField(s32 ir) {
  s32 v = ir >> 7;
  if (v < 0) return 0;
  if (v > 0x1F) return 0x1F;
  return (u32)v;
}

// Read rule. ORGB packs IR1-IR3 back into 5-bit fields, so a colour written
// through IRGB reads back unchanged.
inline u32 gteReadData(u32 n) {
  if (n == GTE_ORGB) {
    u32 v = orgbField(gteDs(GTE_IR1)) | (orgbField(gteDs(GTE_IR2)) << 5) |
            (orgbField(gteDs(GTE_IR3)) << 10);
    gteD(GTE_ORGB) = v;
    return v;
  }
  return gteD(n);
}

// Write rule.
inline void gteWriteData(u32 n, u32 v) {
  switch (n) {
    case GTE_IR0:
    case GTE_IR1:
    case GTE_IR2:
    case GTE_IR3:
      gteD(n) = (u32)lo16s(v);
      break;
    case GTE_SXYP:
      gteD(GTE_SXY0) = gteD(GTE_SXY1);
      gteD(GTE_SXY1) = gteD(GTE_SXY2);
      gteD(GTE_SXY2) = v;
      gteD(GTE_SXYP) = v;
      break;
    case GTE_SZ0:
    case GTE_SZ1:
    case GTE_SZ2:
    case GTE_SZ3:
      gteD(n) = v & 0xFFFF;
      break;
    case GTE_IRGB:
      gteD(GTE_IRGB) = v;
      gteD(GTE_IR1) = (v & 0x1F) << 7;
      gteD(GTE_IR2) = ((v >> 5) & 0x1F) << 7;
      gteD(GTE_IR3) = ((v >> 10) & 0x1F) << 7;
      break;
    case GTE_LZCS:
      gteD(GTE_LZCS) = v;
      gteD(GTE_LZCR) = gteLeadingCount(v);
      break;
    default:
      gteD(n) = v;
      break;
  }
}

}  // namespace

// ---- moves, loads and stores ------------------------------------------------

void gteMFC2(u32 code) {
  psxRegs->code = code;
  u32 rt = gteRt(code);
  if (rt == 0) return;
  psxRegs->GPR.r[rt] = gteReadData(gteRd(code));
}

void gteCFC2(u32 code) {
  psxRegs->code = code;
  u32 rt = gteRt(code);
  if (rt == 0) return;
  psxRegs->GPR.r[rt] = gteC(gteRd(code));
}

void gteMTC2(u32 code) {
  psxRegs->code = code;
  gteWriteData(gteRd(code), psxRegs->GPR.r[gteRt(code)]);
}

void gteCTC2(u32 code) {
  psxRegs->code = code;
  gteC(gteRd(code)) = psxRegs->GPR.r[gteRt(code)];
}

void gteLWC2(u32 code, u32 pc) {
  psxRegs->pc = pc;
  psxRegs->code = code;
  u32 addr = psxRegs->GPR.r[gteBase(code)] + gteOffset(code);
  gteWriteData(gteRt(code), psxMemRead32(addr));
}

void gteSWC2(u32 code, u32 pc) {
  psxRegs->pc = pc;
  psxRegs->code = code;
  u32 addr = psxRegs->GPR.r[gteBase(code)] + gteOffset(code);
  psxMemWrite32(addr, gteReadData(gteRt(code)));
}
