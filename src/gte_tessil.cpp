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

// ---- saturation steps ----------------------------------------------------------
// Each clamps into lo..hi and reports a clamp in its FLAG bit.

inline s64 saturate(s64 x, s64 lo, s64 hi, u32 bit, u32& flag) {
  if (x < lo) {
    flag |= bit;
    return lo;
  }
  if (x > hi) {
    flag |= bit;
    return hi;
  }
  return x;
}

constexpr u32 kIrBit[3] = {kGteFlagIr1, kGteFlagIr2, kGteFlagIr3};
constexpr u32 kColBit[3] = {kGteFlagColR, kGteFlagColG, kGteFlagColB};
constexpr u32 kMacPosBit[3] = {kGteFlagMac1Pos, kGteFlagMac2Pos, kGteFlagMac3Pos};
constexpr u32 kMacNegBit[3] = {kGteFlagMac1Neg, kGteFlagMac2Neg, kGteFlagMac3Neg};

// IR1-IR3 (and first/second/third intermediate components).
inline s32 FlimAS(int i, s64 x, u32& f) { return (s32)saturate(x, -0x8000, 0x7FFF, kIrBit[i], f); }
inline s32 FlimAU(int i, s64 x, u32& f) { return (s32)saturate(x, 0, 0x7FFF, kIrBit[i], f); }
inline s32 FlimAL(int i, s64 x, bool lm, u32& f) {
  return (s32)saturate(x, lm ? 0 : -0x8000, 0x7FFF, kIrBit[i], f);
}
inline s32 F12limAU(int i, s64 x, u32& f) {
  return (s32)saturate(x, 0, 0x7FFF000, kIrBit[i], f);
}
inline s32 F12limAS(int i, s64 x, u32& f) {
  return (s32)saturate(x, -0x8000000, 0x7FFF000, kIrBit[i], f);
}
// Colour FIFO bytes.
inline u32 FlimB(int i, s64 x, u32& f) { return (u32)saturate(x, 0, 255, kColBit[i], f); }
// SZ3 and OTZ.
inline u32 FlimC(s64 x, u32& f) { return (u32)saturate(x, 0, 0xFFFF, kGteFlagSz3Otz, f); }
// IR0.
inline u32 FlimE(s64 x, u32& f) { return (u32)saturate(x, 0, 0xFFF, kGteFlagIr0, f); }
// SX2, SY2.
inline s32 FlimG1(s64 x, u32& f) { return (s32)saturate(x, -0x400, 0x3FF, kGteFlagSx2, f); }
inline s32 FlimG2(s64 x, u32& f) { return (s32)saturate(x, -0x400, 0x3FF, kGteFlagSy2, f); }
// MAC1-MAC3 overflow: reports the out-of-range sum, returns its low 32 bits.
inline s32 FNC_OVERFLOW(int i, s64 x, u32& f) {
  if (x > 0x7FFFFFFFLL) f |= kMacPosBit[i];
  else if (x < -0x80000000LL) f |= kMacNegBit[i];
  return wrap32(x);
}

inline void gteFinishFlag(u32 f) {
  if (f & kGteFlagSummaryMask) f |= kGteFlagError;
  gteC(GTE_FLAG) = f;
}

// ---- operands -------------------------------------------------------------------

struct GteVec {
  s32 x, y, z;
};

inline GteVec gteVertex(u32 k) {
  u32 xy = gteD(GTE_VXY0 + 2 * k);
  return {lo16s(xy), hi16s(xy), lo16s(gteD(GTE_VZ0 + 2 * k))};
}

// Element (row, col), both 0-based, of the 3x3 matrix packed from control
// register base on: two elements per word, low half first, row by row.
inline s32 gteMatrix(u32 base, int row, int col) {
  int e = row * 3 + col;
  u32 w = gteC(base + (u32)(e >> 1));
  return (e & 1) ? hi16s(w) : lo16s(w);
}

inline s64 gteDot(u32 base, int row, s64 a, s64 b, s64 c) {
  return gteMatrix(base, row, 0) * a + gteMatrix(base, row, 1) * b + gteMatrix(base, row, 2) * c;
}

inline s32 gteMac(int i) { return gteDs(GTE_MAC1 + (u32)i); }
inline void gteSetMac(int i, s32 v) { gteD(GTE_MAC1 + (u32)i) = (u32)v; }
inline s32 gteIr(int i) { return gteDs(GTE_IR1 + (u32)i); }
inline void gteSetIr(int i, s32 v) { gteD(GTE_IR1 + (u32)i) = (u32)v; }
inline u32 gteColour(int i) { return (gteD(GTE_RGBC) >> (8 * i)) & 0xFF; }

// ---- shared steps ---------------------------------------------------------------

// Perspective quotient H * 65536 / SZ, limited to 0x20000.
inline u32 gteDivide(u32 sz, u32& f) {
  if (sz == 0) {
    f |= kGteFlagDivide;
    return 0x20000;
  }
  // (H << 32) / (SZ << 16) is exactly (H << 16) / SZ, and H << 16 fits 32
  // bits: one hardware divide on the handheld instead of a 64-bit library call.
  u32 q = (lo16u(gteC(GTE_H)) << 16) / sz;
  if (q > 0x20000) {
    f |= kGteFlagDivide;
    return 0x20000;
  }
  return q;
}

// Screen coordinates of the projected IR1, IR2 with quotient q.
inline u32 gteScreenXY(u32 q, u32& f) {
  s32 sx = FlimG1(((s64)gteIr(0) * q + gteCs(GTE_OFX)) >> 16, f);
  s32 sy = FlimG2(((s64)gteIr(1) * q + gteCs(GTE_OFY)) >> 16, f);
  return ((u32)sx & 0xFFFF) | ((u32)sy << 16);
}

inline void gteDepthCue(u32 q, u32& f) {
  s64 d = (s64)lo16s(gteC(GTE_DQA)) * q + gteCs(GTE_DQB);
  gteD(GTE_MAC0) = (u32)(u64)d;
  gteD(GTE_IR0) = FlimE(d >> 12, f);
}

// Rotation and translation of vertex k: three s16 products summed in 32 bits,
// shifted, then the translation added in 32 bits.
inline void gteTransform(u32 k) {
  GteVec v = gteVertex(k);
  for (int i = 0; i < 3; i++) {
    s32 s = wrap32(gteDot(GTE_R11R12, i, v.x, v.y, v.z));
    gteSetMac(i, wrap32((s64)gteCs(GTE_TRX + (u32)i) + (s >> 12)));
  }
}

inline void gtePushSz(u32 n, s32 mac3, u32& f) { setLo16(gteD(n), FlimC(mac3, f)); }

// Light intensities of normal k: negative sums give 0 with the row's bit.
inline void gteLight(u32 k, s32 t[3], u32& f) {
  GteVec v = gteVertex(k);
  for (int i = 0; i < 3; i++) {
    s32 s = wrap32(gteDot(GTE_L11L12, i, v.x, v.y, v.z));
    t[i] = F12limAU(i, s >> 12, f);
  }
}

// Background colour plus the colour matrix times t, in 32 bits, limited.
inline void gteColourStage(const s32 t[3], s32 c[3], u32& f) {
  for (int i = 0; i < 3; i++) {
    s32 dot = wrap32(gteDot(GTE_LR1LR2, i, t[0], t[1], t[2]));
    c[i] = F12limAU(i, wrap32((s64)gteCs(GTE_RBK + (u32)i) + (dot >> 12)), f);
  }
}

inline void gtePushColour(u32& f) {
  gteD(GTE_RGB0) = gteD(GTE_RGB1);
  gteD(GTE_RGB1) = gteD(GTE_RGB2);
  u32 rgb = gteD(GTE_RGBC) & 0xFF000000u;
  for (int i = 0; i < 3; i++) rgb |= FlimB(i, gteMac(i) >> 4, f) << (8 * i);
  gteD(GTE_RGB2) = rgb;
}

inline void gteIrStage(bool lowerZero, u32& f) {
  for (int i = 0; i < 3; i++) gteSetIr(i, FlimAL(i, gteMac(i), lowerZero, f));
}

// Depth cue of the lit colour c: P = COL * c blended toward FC << 8 by IR0.
inline void gteLitDepthCue(const s32 c[3], u32& f) {
  s64 ir0 = gteDs(GTE_IR0);
  for (int i = 0; i < 3; i++) {
    s32 p = wrap32((s64)gteColour(i) * c[i]);
    s32 fc = (s32)((u32)gteCs(GTE_RFC + (u32)i) << 8);
    s64 d = F12limAS(i, (s64)fc - p, f);
    gteSetMac(i, wrap32((((ir0 * d) >> 12) + p) >> 8));
  }
}

// The console's depth cue toward the far colour from MAC1-MAC3 (CDP, DCPL):
// IR = (FC << 12) - MAC, then MAC = IR * IR0 + MAC, both shifted.
inline void gteFarColourBlend(u32 shift, u32& f) {
  s64 ir0 = gteDs(GTE_IR0);
  for (int i = 0; i < 3; i++) {
    s64 mac = gteMac(i);
    s32 ir = FlimAS(i, (shl(gteCs(GTE_RFC + (u32)i), 12) - mac) >> shift, f);
    gteSetIr(i, ir);
    gteSetMac(i, wrap32(((s64)ir * ir0 + mac) >> shift));
  }
}

// The words games issue for CDP and DCPL (the functions take no word): sf 1
// for both; lm 1 for CDP, which limits IR at 0 like the other colour-matrix
// commands, and lm 0 for DCPL, which limits IR at -0x8000 like the other
// interpolations.
constexpr u32 kGteCdpShift = 12;
constexpr bool kGteCdpLm = true;
constexpr bool kGteDcplLm = false;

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

// ---- perspective, matrix and averaging --------------------------------------------

void gteRTPS() {
  u32 f = 0;
  gteTransform(0);
  for (int i = 0; i < 3; i++) gteSetIr(i, FlimAS(i, gteMac(i), f));
  setLo16(gteD(GTE_SZ0), gteD(GTE_SZ1));
  setLo16(gteD(GTE_SZ1), gteD(GTE_SZ2));
  setLo16(gteD(GTE_SZ2), gteD(GTE_SZ3));
  gtePushSz(GTE_SZ3, gteMac(2), f);
  gteD(GTE_SXY0) = gteD(GTE_SXY1);
  gteD(GTE_SXY1) = gteD(GTE_SXY2);
  u32 q = gteDivide(lo16u(gteD(GTE_SZ3)), f);
  gteD(GTE_SXY2) = gteScreenXY(q, f);
  gteDepthCue(q, f);
  gteFinishFlag(f);
}

void gteRTPT() {
  u32 f = 0;
  setLo16(gteD(GTE_SZ0), gteD(GTE_SZ3));
  u32 q = 0;
  for (u32 k = 0; k < 3; k++) {
    gteTransform(k);
    gtePushSz(GTE_SZ1 + k, gteMac(2), f);
    gteSetIr(0, FlimAS(0, gteMac(0), f));
    gteSetIr(1, FlimAS(1, gteMac(1), f));
    // IR3 is limited for the last vertex only.
    if (k == 2) gteSetIr(2, FlimAS(2, gteMac(2), f));
    q = gteDivide(lo16u(gteD(GTE_SZ1 + k)), f);
    gteD(GTE_SXY0 + k) = gteScreenXY(q, f);
  }
  gteDepthCue(q, f);
  gteFinishFlag(f);
}

void gteMVMVA(u32 code) {
  psxRegs->code = code;
  u32 shift = 12 * gteSf(code);
  u32 mx = gteMx(code), vsel = gteV(code), cv = gteCv(code);
  GteVec v;
  if (vsel == 3) {
    v = {lo16s(gteD(GTE_IR1)), lo16s(gteD(GTE_IR2)), lo16s(gteD(GTE_IR3))};
  } else {
    v = gteVertex(vsel);
  }
  static constexpr u32 kMatrixBase[3] = {GTE_R11R12, GTE_L11L12, GTE_LR1LR2};
  static constexpr u32 kVectorBase[3] = {GTE_TRX, GTE_RBK, GTE_RFC};
  u32 f = 0;
  for (int i = 0; i < 3; i++) {
    // The translation is scaled like the products, so the shift applies to
    // both; the sum is exact and overflow is judged after the shift.
    s64 sum = (cv == 3) ? 0 : shl(gteCs(kVectorBase[cv] + (u32)i), 12);
    if (mx != 3) sum += gteDot(kMatrixBase[mx], i, v.x, v.y, v.z);
    gteSetMac(i, FNC_OVERFLOW(i, sum >> shift, f));
  }
  gteIrStage(gteLm(code) != 0, f);
  gteFinishFlag(f);
}

void gteNCLIP() {
  s64 sx0 = lo16s(gteD(GTE_SXY0)), sy0 = hi16s(gteD(GTE_SXY0));
  s64 sx1 = lo16s(gteD(GTE_SXY1)), sy1 = hi16s(gteD(GTE_SXY1));
  s64 sx2 = lo16s(gteD(GTE_SXY2)), sy2 = hi16s(gteD(GTE_SXY2));
  gteD(GTE_MAC0) = (u32)wrap32(sx0 * (sy1 - sy2) + sx1 * (sy2 - sy0) + sx2 * (sy0 - sy1));
  gteC(GTE_FLAG) = 0;
}

// MAC0 keeps the unshifted product; OTZ is its upper part, limited.
inline void gteAverageZ(s64 zsf, s64 sum) {
  u32 f = 0;
  s64 e = zsf * sum;
  gteD(GTE_MAC0) = (u32)wrap32(e);
  setLo16(gteD(GTE_OTZ), FlimC(e >> 12, f));
  gteFinishFlag(f);
}

void gteAVSZ3() {
  gteAverageZ(lo16s(gteC(GTE_ZSF3)),
              (s64)lo16u(gteD(GTE_SZ1)) + lo16u(gteD(GTE_SZ2)) + lo16u(gteD(GTE_SZ3)));
}

void gteAVSZ4() {
  gteAverageZ(lo16s(gteC(GTE_ZSF4)), (s64)lo16u(gteD(GTE_SZ0)) + lo16u(gteD(GTE_SZ1)) +
                                         lo16u(gteD(GTE_SZ2)) + lo16u(gteD(GTE_SZ3)));
}

void gteSQR(u32 code) {
  psxRegs->code = code;
  u32 shift = 12 * gteSf(code);
  u32 f = 0;
  for (int i = 0; i < 3; i++) {
    s32 ir = gteIr(i);
    gteSetMac(i, wrap32((s64)ir * ir) >> shift);
  }
  for (int i = 0; i < 3; i++) gteSetIr(i, FlimAU(i, gteMac(i), f));
  gteFinishFlag(f);
}

void gteOP(u32 code) {
  psxRegs->code = code;
  u32 shift = 12 * gteSf(code);
  s64 d1 = lo16s(gteC(GTE_R11R12)), d2 = lo16s(gteC(GTE_R22R23)), d3 = lo16s(gteC(GTE_R33));
  s64 ir1 = gteIr(0), ir2 = gteIr(1), ir3 = gteIr(2);
  u32 f = 0;
  gteSetMac(0, wrap32(d2 * ir3 - d3 * ir2) >> shift);
  gteSetMac(1, wrap32(d3 * ir1 - d1 * ir3) >> shift);
  gteSetMac(2, wrap32(d1 * ir2 - d2 * ir1) >> shift);
  for (int i = 0; i < 3; i++) gteSetIr(i, FlimAS(i, gteMac(i), f));
  gteFinishFlag(f);
}

// ---- lighting, colour and depth cue ---------------------------------------------

void gteNCS() {
  u32 f = 0;
  s32 t[3], c[3];
  gteLight(0, t, f);
  gteColourStage(t, c, f);
  for (int i = 0; i < 3; i++) gteSetMac(i, c[i]);
  gtePushColour(f);
  gteIrStage(true, f);
  gteFinishFlag(f);
}

void gteNCT() {
  u32 f = 0;
  s32 t[3], c[3];
  for (u32 k = 0; k < 3; k++) {
    gteLight(k, t, f);
    gteColourStage(t, c, f);
    for (int i = 0; i < 3; i++) gteSetMac(i, c[i]);
    gtePushColour(f);
  }
  gteIrStage(true, f);
  gteFinishFlag(f);
}

inline void gteColourTimesLit(const s32 c[3]) {
  for (int i = 0; i < 3; i++) gteSetMac(i, wrap32(((s64)gteColour(i) * c[i]) >> 8));
}

void gteNCCS() {
  u32 f = 0;
  s32 t[3], c[3];
  gteLight(0, t, f);
  gteColourStage(t, c, f);
  gteColourTimesLit(c);
  gtePushColour(f);
  gteIrStage(true, f);
  gteFinishFlag(f);
}

void gteNCCT() {
  u32 f = 0;
  s32 t[3], c[3];
  for (u32 k = 0; k < 3; k++) {
    gteLight(k, t, f);
    gteColourStage(t, c, f);
    gteColourTimesLit(c);
    gtePushColour(f);
  }
  gteIrStage(true, f);
  gteFinishFlag(f);
}

void gteNCDS() {
  u32 f = 0;
  s32 t[3], c[3];
  gteLight(0, t, f);
  gteColourStage(t, c, f);
  gteLitDepthCue(c, f);
  gtePushColour(f);
  gteIrStage(true, f);
  gteFinishFlag(f);
}

void gteNCDT() {
  u32 f = 0;
  s32 t[3], c[3];
  for (u32 k = 0; k < 3; k++) {
    gteLight(k, t, f);
    gteColourStage(t, c, f);
    gteLitDepthCue(c, f);
    gtePushColour(f);
  }
  gteIrStage(true, f);
  gteFinishFlag(f);
}

void gteCC() {
  u32 f = 0;
  s64 ir1 = gteIr(0), ir2 = gteIr(1), ir3 = gteIr(2);
  for (int i = 0; i < 3; i++) {
    s32 dot = wrap32(gteDot(GTE_LR1LR2, i, ir1, ir2, ir3));
    s32 c = wrap32((s64)gteCs(GTE_RBK + (u32)i) + (dot >> 12));
    gteSetMac(i, wrap32((s64)gteColour(i) * c) >> 8);
  }
  gteIrStage(true, f);
  gtePushColour(f);
  gteFinishFlag(f);
}

// The console's CDP: colour matrix and background colour on IR1-IR3, times
// the vertex colour, then blended toward the far colour by IR0.
void gteCDP() {
  const u32 shift = kGteCdpShift;
  u32 f = 0;
  s64 ir1 = gteIr(0), ir2 = gteIr(1), ir3 = gteIr(2);
  for (int i = 0; i < 3; i++) {
    s64 sum = shl(gteCs(GTE_RBK + (u32)i), 12) + gteDot(GTE_LR1LR2, i, ir1, ir2, ir3);
    gteSetMac(i, wrap32(sum >> shift));
  }
  for (int i = 0; i < 3; i++) gteSetIr(i, FlimAU(i, gteMac(i), f));
  for (int i = 0; i < 3; i++) gteSetMac(i, (s32)(gteColour(i) * (u32)gteIr(i)) << 4);
  gteFarColourBlend(shift, f);
  gtePushColour(f);
  gteIrStage(kGteCdpLm, f);
  gteFinishFlag(f);
}

// The console's DCPL: the vertex colour scaled by IR1-IR3, then blended
// toward the far colour by IR0.
void gteDCPL() {
  u32 f = 0;
  for (int i = 0; i < 3; i++) gteSetMac(i, wrap32(shl((s64)gteColour(i) * gteIr(i), 4)));
  gteFarColourBlend(kGteCdpShift, f);
  gtePushColour(f);
  gteIrStage(kGteDcplLm, f);
  gteFinishFlag(f);
}

// Depth cue of colour bytes col toward the far colour by IR0.
inline void gteDepthCueColour(const u32 col[3], u32& f) {
  s64 ir0 = gteDs(GTE_IR0);
  for (int i = 0; i < 3; i++) {
    s32 b = (s32)(col[i] << 4);
    s32 d = FlimAS(i, wrap32((s64)gteCs(GTE_RFC + (u32)i) - b), f);
    gteSetMac(i, wrap32((s64)b + (wrap32(ir0 * d) >> 12)));
  }
}

void gteDPCS() {
  u32 f = 0;
  const u32 col[3] = {gteColour(0), gteColour(1), gteColour(2)};
  gteDepthCueColour(col, f);
  gteIrStage(false, f);
  gtePushColour(f);
  gteFinishFlag(f);
}

void gteDPCT() {
  u32 f = 0;
  for (int pass = 0; pass < 3; pass++) {
    u32 rgb0 = gteD(GTE_RGB0);
    const u32 col[3] = {rgb0 & 0xFF, (rgb0 >> 8) & 0xFF, (rgb0 >> 16) & 0xFF};
    gteDepthCueColour(col, f);
    gtePushColour(f);
  }
  gteIrStage(false, f);
  gteFinishFlag(f);
}

void gteINTPL() {
  u32 f = 0;
  s64 ir0 = gteDs(GTE_IR0);
  s32 ir[3] = {gteIr(0), gteIr(1), gteIr(2)};
  for (int i = 0; i < 3; i++) {
    s32 d = FlimAS(i, wrap32((s64)gteCs(GTE_RFC + (u32)i) - ir[i]), f);
    gteSetMac(i, wrap32((s64)ir[i] + (wrap32(ir0 * d) >> 12)));
  }
  gteIrStage(false, f);
  gtePushColour(f);
  gteFinishFlag(f);
}

void gteGPF(u32 code) {
  psxRegs->code = code;
  u32 shift = 12 * gteSf(code);
  s64 ir0 = gteDs(GTE_IR0);
  u32 f = 0;
  for (int i = 0; i < 3; i++) gteSetMac(i, wrap32(ir0 * gteIr(i)) >> shift);
  gteIrStage(false, f);
  gtePushColour(f);
  gteFinishFlag(f);
}

void gteGPL(u32 code) {
  psxRegs->code = code;
  u32 shift = 12 * gteSf(code);
  s64 ir0 = gteDs(GTE_IR0);
  u32 f = 0;
  for (int i = 0; i < 3; i++) {
    s32 m = wrap32(ir0 * gteIr(i)) >> shift;
    gteSetMac(i, wrap32((s64)gteMac(i) + m));
  }
  gteIrStage(false, f);
  gtePushColour(f);
  gteFinishFlag(f);
}
