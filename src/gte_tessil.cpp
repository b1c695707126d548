// The geometry transformation engine (coprocessor 2): register moves, loads
// and stores, and the commands games issue through COP2, with the console's
// widths, limits and FLAG bits.
//
// Everything is integer arithmetic (the handheld has no FPU). The console
// sums MAC1-MAC3 in 44-bit accumulators; an accumulator can only leave its
// range when a 32-bit constant (translation, background or far colour) lies
// near its limit, so each sum checks that constant once and takes the plain
// multiply-accumulate chain otherwise. Sums that wrap are done through
// unsigned types, so no signed overflow or shift of a negative value is left
// to the compiler.
#include "gte.h"
#include "gte_regs.h"
#include "mem.h"
#include "regfile.h"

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

inline u32 orgbField(u32 ir) {
  s32 v = lo16s(ir) >> 7;
  if (v < 0) return 0;
  if (v > 0x1F) return 0x1F;
  return (u32)v;
}

inline u32 gteFlagWithSummary(u32 f) { return (f & kGteFlagSummaryMask) ? (f | kGteFlagError) : f; }

// Read rule. SXYP, IRGB, ORGB and LZCR have no storage of their own: they
// read the newest screen point, IR1-IR3 packed to 5 bits each, and the
// leading-bit count of LZCS.
inline u32 gteReadData(u32 n) {
  switch (n) {
    case GTE_SXYP:
      return gteD(GTE_SXY2);
    case GTE_IRGB:
    case GTE_ORGB:
      return orgbField(gteD(GTE_IR1)) | (orgbField(gteD(GTE_IR2)) << 5) |
             (orgbField(gteD(GTE_IR3)) << 10);
    case GTE_LZCR:
      return gteLeadingCount(gteD(GTE_LZCS));
    default:
      return gteD(n);
  }
}

// Write rule: the 16-bit registers are masked or sign-extended here, so a
// read of them stays a plain load.
inline void gteWriteData(u32 n, u32 v) {
  switch (n) {
    case GTE_VZ0:
    case GTE_VZ1:
    case GTE_VZ2:
    case GTE_IR0:
    case GTE_IR1:
    case GTE_IR2:
    case GTE_IR3:
      gteD(n) = (u32)lo16s(v);
      break;
    case GTE_OTZ:
    case GTE_SZ0:
    case GTE_SZ1:
    case GTE_SZ2:
    case GTE_SZ3:
      gteD(n) = v & 0xFFFF;
      break;
    case GTE_SXYP:
      gteD(GTE_SXY0) = gteD(GTE_SXY1);
      gteD(GTE_SXY1) = gteD(GTE_SXY2);
      gteD(GTE_SXY2) = v;
      break;
    case GTE_IRGB:
      gteD(GTE_IR1) = (v & 0x1F) << 7;
      gteD(GTE_IR2) = ((v >> 5) & 0x1F) << 7;
      gteD(GTE_IR3) = ((v >> 10) & 0x1F) << 7;
      break;
    case GTE_ORGB:
    case GTE_LZCR:
      break;  // read-only
    default:
      gteD(n) = v;
      break;
  }
}

// Control write rule: R33, L33, LB3, H, DQA, ZSF3 and ZSF4 are 16-bit
// registers; FLAG keeps bits 12-30 and derives bit 31 from them.
inline u32 gteCtrlValue(u32 n, u32 v) {
  switch (n) {
    case GTE_R33:
    case GTE_L33:
    case GTE_LB3:
    case GTE_H:
    case GTE_DQA:
    case GTE_ZSF3:
    case GTE_ZSF4:
      return (u32)lo16s(v);
    case GTE_FLAG:
      return gteFlagWithSummary(v & 0x7FFFF000u);
    default:
      return v;
  }
}

// The hot helpers are forced inline so that FLAG stays in a register and the
// component index folds into constants.
#define GTE_INLINE inline __attribute__((always_inline))

// ---- saturation steps ----------------------------------------------------------

// Three components, x, y, z.
struct GteVec {
  s32 x, y, z;
};

constexpr u32 kIrBit[3] = {kGteFlagIr1, kGteFlagIr2, kGteFlagIr3};
constexpr u32 kMacPosBit[3] = {kGteFlagMac1Pos, kGteFlagMac2Pos, kGteFlagMac3Pos};
constexpr u32 kMacNegBit[3] = {kGteFlagMac1Neg, kGteFlagMac2Neg, kGteFlagMac3Neg};

// Clamps x into lo..hi and reports a clamp in its FLAG bit. Written as
// selects, which the target does with conditional moves.
GTE_INLINE s32 saturate(s32 x, s32 lo, s32 hi, u32 bit, u32& flag) {
  s32 v = x < lo ? lo : x;
  v = v > hi ? hi : v;
  flag |= (v != x) ? bit : 0;
  return v;
}

// The limits of the three components of a vector, with the FLAG bits bit,
// bit >> 1 and bit >> 2. Nearly always nothing clamps: the range spans a
// power of two, so one test covers the three values.
template <s32 kLo, s32 kHi>
GTE_INLINE GteVec gteLimit3(const GteVec& v, u32 bit, u32& f) {
  constexpr u32 kSpan = (u32)(kHi - kLo);
  static_assert((kSpan & (kSpan + 1)) == 0, "the range spans a power of two");
  if (__builtin_expect(
          (((u32)v.x - (u32)kLo) | ((u32)v.y - (u32)kLo) | ((u32)v.z - (u32)kLo)) <= kSpan, 1))
    return v;
  return {saturate(v.x, kLo, kHi, bit, f), saturate(v.y, kLo, kHi, bit >> 1, f),
          saturate(v.z, kLo, kHi, bit >> 2, f)};
}

// IR1-IR3 and the components of intermediate vectors: -0x8000..0x7FFF, or
// 0..0x7FFF with lm.
GTE_INLINE GteVec gteLimitIr(const GteVec& v, bool lm, u32& f) {
  return lm ? gteLimit3<0, 0x7FFF>(v, kGteFlagIr1, f)
            : gteLimit3<-0x8000, 0x7FFF>(v, kGteFlagIr1, f);
}
GTE_INLINE s32 FlimAS(int i, s32 x, u32& f) { return saturate(x, -0x8000, 0x7FFF, kIrBit[i], f); }

// MAC0 sums: the exact sum x is reported when it leaves 32 bits.
GTE_INLINE bool gteMac0Check(s64 x, u32& f) {
  if (__builtin_expect(x == (s32)(u32)(u64)x, 1)) return true;
  f |= (x > 0) ? kGteFlagMac0Pos : kGteFlagMac0Neg;
  return false;
}

// x >> shift limited to lo..hi; fits says whether x lies within 32 bits
// (beyond them, it lies beyond the limits too).
GTE_INLINE s32 gteLimWide(s64 x, u32 shift, s32 lo, s32 hi, u32 bit, bool fits, u32& f) {
  if (__builtin_expect(fits, 1)) return saturate((s32)(u32)(u64)x >> shift, lo, hi, bit, f);
  f |= bit;
  return x < 0 ? lo : hi;
}

inline void gteFinishFlag(u32 f) { gteC(GTE_FLAG) = gteFlagWithSummary(f); }

// ---- the 44-bit accumulators -------------------------------------------------
//
// MACn's accumulator is checked after every addition, in the order of the
// terms, and wraps at 44 bits: a partial sum that overflows sets its bit even
// when later terms bring the sum back into range.

inline s64 acc44(int i, s64 s, s64 t, u32& f) {
  s += t;
  if (s > 0x7FFFFFFFFFFLL)
    f |= kMacPosBit[i];
  else if (s < -0x80000000000LL)
    f |= kMacNegBit[i];
  return (s64)((u64)s << 20) >> 20;
}

// A 32-bit constant times 4096 plus up to three products (each below 2^30 in
// magnitude, together below 2^32) stays within 44 bits at every step when
// the constant lies within +-0x7FEFFFFF. Commands check their constants once
// and take the unchecked sums when all are small.
GTE_INLINE bool gteConstSmall(s32 c) { return (u32)c + 0x7FEFFFFFu <= 0xFFDFFFFEu; }
GTE_INLINE bool gteConstsSmall(u32 base) {
  // All three tested, without a branch between them.
  return ((u32)gteConstSmall(gteCs(base)) & (u32)gteConstSmall(gteCs(base + 1)) &
          (u32)gteConstSmall(gteCs(base + 2))) != 0;
}

// c * 4096 + p1 + p2 + p3 with every step checked.
__attribute__((noinline)) s64 gteSumChecked(int i, s32 c, s32 p1, s32 p2, s32 p3, u32& f) {
  s64 s = (s64)c * 4096;
  s = acc44(i, s, p1, f);
  s = acc44(i, s, p2, f);
  return acc44(i, s, p3, f);
}

// floor((p1 + p2 + p3) / 4096) for three products (each below 2^30 in
// magnitude), exact although the sum may leave 32 bits: the products split
// into multiples of 4096 and remainders, and only the remainders are added
// before the shift. This keeps the sums in 32-bit registers, away from the
// target's single HI/LO accumulator.
GTE_INLINE s32 gteDot12(s32 p1, s32 p2, s32 p3) {
  s32 whole = (p1 >> 12) + (p2 >> 12) + (p3 >> 12);
  s32 rest = ((p1 & 0xFFF) + (p2 & 0xFFF) + (p3 & 0xFFF)) >> 12;
  return whole + rest;
}

// ---- operands -------------------------------------------------------------------

GTE_INLINE GteVec gteVertex(u32 k) {
  u32 xy = gteD(GTE_VXY0 + 2 * k);
  return {lo16s(xy), hi16s(xy), lo16s(gteD(GTE_VZ0 + 2 * k))};
}

GTE_INLINE GteVec gteIrVec() {
  return {lo16s(gteD(GTE_IR1)), lo16s(gteD(GTE_IR2)), lo16s(gteD(GTE_IR3))};
}

GTE_INLINE GteVec gteConsts(u32 base) { return {gteCs(base), gteCs(base + 1), gteCs(base + 2)}; }

GTE_INLINE void gteStoreMacIr(const GteVec& mac, const GteVec& ir) {
  gteD(GTE_MAC1) = (u32)mac.x;
  gteD(GTE_MAC2) = (u32)mac.y;
  gteD(GTE_MAC3) = (u32)mac.z;
  gteD(GTE_IR1) = (u32)ir.x;
  gteD(GTE_IR2) = (u32)ir.y;
  gteD(GTE_IR3) = (u32)ir.z;
}

// A 3x3 matrix, row by row.
struct GteMatrix {
  s32 m[9];
};

// The matrix packed from control register base on: two elements per word,
// low half first, row by row.
GTE_INLINE GteMatrix gteMatrix(u32 base) {
  const u32 w0 = gteC(base), w1 = gteC(base + 1), w2 = gteC(base + 2), w3 = gteC(base + 3),
            w4 = gteC(base + 4);
  return {{lo16s(w0), hi16s(w0), lo16s(w1), hi16s(w1), lo16s(w2), hi16s(w2), lo16s(w3), hi16s(w3),
           lo16s(w4)}};
}

// MVMVA's fourth matrix selector reads a matrix the console builds from
// unrelated registers: -R << 4, R << 4, IR0 / R13 three times / R22 three
// times (R the red byte of RGBC).
inline GteMatrix gteMvmvaMatrix3() {
  s32 r = (s32)((gteD(GTE_RGBC) & 0xFF) << 4);
  s32 ir0 = lo16s(gteD(GTE_IR0));
  s32 r13 = lo16s(gteC(GTE_R13R21)), r22 = lo16s(gteC(GTE_R22R23));
  return {{-r, r, ir0, r13, r13, r13, r22, r22, r22}};
}

// c * 4096 + M * v, each row shifted right by 12 and cut to 32 bits, as
// MAC1-MAC3 receive it with sf = 1. With small constants the shift splits
// exactly into c + (dot >> 12); otherwise every step is checked.
template <bool kChecked>
GTE_INLINE s32 gteRow12(int i, s32 c, const GteMatrix& m, const GteVec& v, u32& f) {
  const s32* row = &m.m[3 * i];
  if (kChecked)
    return (s32)(u32)(u64)(gteSumChecked(i, c, row[0] * v.x, row[1] * v.y, row[2] * v.z, f) >> 12);
  return (s32)((u32)c + (u32)gteDot12(row[0] * v.x, row[1] * v.y, row[2] * v.z));
}

template <bool kChecked>
GTE_INLINE GteVec gteTransform12(const GteVec& c, const GteMatrix& m, const GteVec& v, u32& f) {
  return {gteRow12<kChecked>(0, c.x, m, v, f), gteRow12<kChecked>(1, c.y, m, v, f),
          gteRow12<kChecked>(2, c.z, m, v, f)};
}

// ---- perspective division ---------------------------------------------------------
//
// The console divides through a reciprocal table and one Newton-Raphson step;
// its quotient lies within a few units of H * 65536 / SZ3, and every game
// projects with it.

constexpr u8 unrEntry(u32 i) {
  s32 v = (s32)((0x40000 / (i + 0x100) + 1) / 2) - 0x101;
  return (u8)(v < 0 ? 0 : v);
}

struct GteUnrTable {
  u8 v[257];
  constexpr GteUnrTable() : v() {
    for (u32 i = 0; i < 257; i++) v[i] = unrEntry(i);
  }
};
constexpr GteUnrTable kUnr;
static_assert(kUnr.v[0] == 0xFF && kUnr.v[1] == 0xFD && kUnr.v[0xFD] == 1 && kUnr.v[0x100] == 0,
              "reciprocal table");

// h = H as u16, sz = SZ3. H >= 2 * SZ3 (SZ3 = 0 among them) overflows.
GTE_INLINE u32 gteDivide(u32 h, u32 sz, u32& f) {
  if (h >= 2 * sz) {
    f |= kGteFlagDivide;
    return 0x1FFFF;
  }
  u32 z = (u32)__builtin_clz(sz) - 16;  // sz is 1..0xFFFF here
  u32 n = h << z;                       // below 0x20000
  u32 d = sz << z;                      // 0x8000..0xFFFF
  u32 u = kUnr.v[(d - 0x7FC0) >> 7] + 0x101u;
  d = (0x2000080u - d * u) >> 8;
  d = (0x80u + d * u) >> 8;
  u32 q = (u32)(((u64)n * d + 0x8000) >> 16);
  return q > 0x1FFFF ? 0x1FFFF : q;
}

// ---- perspective ---------------------------------------------------------------

// floor((ir * q + of) / 65536) for a 16-bit ir and a quotient q below 2^17,
// exact in 32-bit registers: q splits into its bit 16 and its low half.
GTE_INLINE s32 gteScreen16(s32 ir, u32 q, s32 of) {
  s32 low = ir * (s32)(q & 0xFFFF);
  s32 high = ir & -(s32)(q >> 16);
  return high + (low >> 16) + (of >> 16) + (s32)((((u32)low & 0xFFFF) + ((u32)of & 0xFFFF)) >> 16);
}

// One screen coordinate from its sum shifted right by 16 (s = X >> 16): the
// sum X left 32 bits exactly when s leaves 16 bits.
GTE_INLINE s32 gteScreenLimit(s32 s, u32 bit, u32& f) {
  if (s > 0x7FFF)
    f |= kGteFlagMac0Pos;
  else if (s < -0x8000)
    f |= kGteFlagMac0Neg;
  return saturate(s, -0x400, 0x3FF, bit, f);
}

// One vertex of RTPS/RTPT (sf 1, lm 0): rotation and translation into
// MAC1-MAC3 and IR1-IR3, the depth for SZ3 and the projection for SXY2.
struct GteProjected {
  GteVec mac, ir;
  u32 z, sxy, q;
};

template <bool kChecked>
GTE_INLINE GteProjected gteProject(const GteMatrix& r, const GteVec& tr, u32 k, u32& f) {
  GteProjected p;
  p.mac = gteTransform12<kChecked>(tr, r, gteVertex(k), f);
  // The IR3 flag follows MAC3 >> 12 on the console; with sf 1 that is MAC3.
  p.ir = gteLimit3<-0x8000, 0x7FFF>(p.mac, kGteFlagIr1, f);
  p.z = (u32)(p.mac.z < 0 ? 0 : p.mac.z > 0xFFFF ? 0xFFFF : p.mac.z);
  if (p.z != (u32)p.mac.z) f |= kGteFlagSz3Otz;
  p.q = gteDivide(lo16u(gteC(GTE_H)), p.z, f);
  s32 sx = gteScreen16(p.ir.x, p.q, gteCs(GTE_OFX));
  s32 sy = gteScreen16(p.ir.y, p.q, gteCs(GTE_OFY));
  if (__builtin_expect((((u32)sx + 0x400) | ((u32)sy + 0x400)) > 0x7FF, 0)) {
    sx = gteScreenLimit(sx, kGteFlagSx2, f);
    sy = gteScreenLimit(sy, kGteFlagSy2, f);
  }
  p.sxy = ((u32)sx & 0xFFFF) | ((u32)sy << 16);
  return p;
}

// MAC0 and IR0 from the last vertex's quotient.
GTE_INLINE void gteDepthCue(u32 q, u32& f) {
  s64 d = (s64)lo16s(gteC(GTE_DQA)) * (s32)q + gteCs(GTE_DQB);
  bool fits = gteMac0Check(d, f);
  gteD(GTE_MAC0) = (u32)(u64)d;
  gteD(GTE_IR0) = (u32)gteLimWide(d, 12, 0, 0x1000, kGteFlagIr0, fits, f);
}

// RTPS pushes one vertex into the SZ and screen FIFOs; RTPT fills them with
// three (SZ0 takes the old SZ3).
template <bool kChecked, u32 kCount>
GTE_INLINE void gteRtp() {
  u32 f = 0;
  const GteMatrix r = gteMatrix(GTE_R11R12);
  const GteVec tr = gteConsts(GTE_TRX);
  GteProjected p = gteProject<kChecked>(r, tr, 0, f);
  if (kCount == 1) {
    gteD(GTE_SZ0) = gteD(GTE_SZ1);
    gteD(GTE_SZ1) = gteD(GTE_SZ2);
    gteD(GTE_SZ2) = gteD(GTE_SZ3);
    gteD(GTE_SXY0) = gteD(GTE_SXY1);
    gteD(GTE_SXY1) = gteD(GTE_SXY2);
  } else {
    gteD(GTE_SZ0) = gteD(GTE_SZ3);
    for (u32 k = 0; k < 2; k++) {
      gteD(GTE_SZ1 + k) = p.z;
      gteD(GTE_SXY0 + k) = p.sxy;
      p = gteProject<kChecked>(r, tr, k + 1, f);
    }
  }
  gteD(GTE_SZ3) = p.z;
  gteD(GTE_SXY2) = p.sxy;
  gteStoreMacIr(p.mac, p.ir);
  gteDepthCue(p.q, f);
  gteFinishFlag(f);
}

template <u32 kCount>
__attribute__((noinline)) void gteRtpChecked() {
  gteRtp<true, kCount>();
}

// ---- colour stages -------------------------------------------------------------
//
// The lighting stages work on one vertex's values in registers; only the
// final MAC and IR values are stored.

// Light stage: the light matrix times normal n, limited to 0..0x7FFF (lm).
// Three products never leave 44 bits.
GTE_INLINE GteVec gteLight(const GteMatrix& l, const GteVec& n, u32& f) {
  return gteLimit3<0, 0x7FFF>(gteTransform12<false>({0, 0, 0}, l, n, f), kGteFlagIr1, f);
}

// Colour product: the vertex colour col times the colour ir.
GTE_INLINE GteVec gteColourProduct(const GteVec& col, const GteVec& ir) {
  return {(col.x * ir.x) >> 8, (col.y * ir.y) >> 8, (col.z * ir.z) >> 8};
}

// Depth cue of component i toward the far colour fc by IR0, from the start
// value m (on IR0's scale, |m| < 2^28): the difference fc - m, on IR's scale,
// is limited to -0x8000..0x7FFF, then MAC = (difference * IR0 + m) >> 12,
// which stays within 32 bits.
template <bool kChecked>
GTE_INLINE s32 gteFarDifference(int i, s32 fc, s32 m, u32& f) {
  if (kChecked) return (s32)(u32)(u64)(acc44(i, (s64)fc * 4096, -(s64)m, f) >> 12);
  return (s32)((u32)fc + (u32)((-m) >> 12));
}

template <bool kChecked>
GTE_INLINE GteVec gteDepthCueColour(const GteVec& fc, const GteVec& m, u32& f) {
  const s32 ir0 = lo16s(gteD(GTE_IR0));
  const GteVec t = gteLimit3<-0x8000, 0x7FFF>(
      {gteFarDifference<kChecked>(0, fc.x, m.x, f), gteFarDifference<kChecked>(1, fc.y, m.y, f),
       gteFarDifference<kChecked>(2, fc.z, m.z, f)},
      kGteFlagIr1, f);
  return {(t.x * ir0 + m.x) >> 12, (t.y * ir0 + m.y) >> 12, (t.z * ir0 + m.z) >> 12};
}

// The start values of the depth cue of a colour product.
GTE_INLINE GteVec gteProductStart(const GteVec& col, const GteVec& ir) {
  return {(s32)((u32)(col.x * ir.x) << 4), (s32)((u32)(col.y * ir.y) << 4),
          (s32)((u32)(col.z * ir.z) << 4)};
}

GTE_INLINE GteVec gteBytes(u32 w) {
  return {(s32)(w & 0xFF), (s32)((w >> 8) & 0xFF), (s32)((w >> 16) & 0xFF)};
}

// The colour FIFO entry for mac, with the CODE byte code.
GTE_INLINE u32 gteRgb(const GteVec& mac, u32 code, u32& f) {
  const GteVec c = gteLimit3<0, 0xFF>({mac.x >> 4, mac.y >> 4, mac.z >> 4}, kGteFlagColR, f);
  return code | (u32)c.x | ((u32)c.y << 8) | ((u32)c.z << 16);
}

GTE_INLINE u32 gteCode() { return gteD(GTE_RGBC) & 0xFF000000u; }

GTE_INLINE void gtePush(u32 rgb) {
  gteD(GTE_RGB0) = gteD(GTE_RGB1);
  gteD(GTE_RGB1) = gteD(GTE_RGB2);
  gteD(GTE_RGB2) = rgb;
}

// Pushes the colour from mac into the FIFO, with the CODE byte of RGBC, and
// stores MAC1-MAC3 and IR1-IR3 (limited with lm).
GTE_INLINE void gtePushAndStore(const GteVec& mac, bool lm, u32& f) {
  gtePush(gteRgb(mac, gteCode(), f));
  gteStoreMacIr(mac, gteLimitIr(mac, lm, f));
}

// The normal-colour family: light, colour, then nothing, the colour product
// or the depth cue, for each vertex. Every vertex's limits reach FLAG; the
// registers keep the last vertex's values, and the triple commands fill the
// colour FIFO.
enum class GteNcKind { kPlain, kProduct, kDepthCue };

template <GteNcKind kind, bool kChecked>
GTE_INLINE GteVec gteNormalColourVertex(const GteMatrix& l, const GteMatrix& lc, const GteVec& bk,
                                        const GteVec& fc, const GteVec& col, u32 k, u32& f) {
  // Colour stage: MAC keeps the sum, IR is limited with lm.
  GteVec mac = gteTransform12<kChecked>(bk, lc, gteLight(l, gteVertex(k), f), f);
  GteVec ir = gteLimit3<0, 0x7FFF>(mac, kGteFlagIr1, f);
  if (kind == GteNcKind::kProduct) mac = gteColourProduct(col, ir);
  if (kind == GteNcKind::kDepthCue)
    mac = gteDepthCueColour<kChecked>(fc, gteProductStart(col, ir), f);
  return mac;
}

template <GteNcKind kind, bool kChecked, u32 kCount>
GTE_INLINE void gteNormalColourRun() {
  u32 f = 0;
  const GteMatrix l = gteMatrix(GTE_L11L12);
  const GteMatrix lc = gteMatrix(GTE_LR1LR2);
  const GteVec bk = gteConsts(GTE_RBK);
  const GteVec fc = gteConsts(GTE_RFC);
  const GteVec col = gteBytes(gteD(GTE_RGBC));
  const u32 code = gteCode();
  GteVec mac = gteNormalColourVertex<kind, kChecked>(l, lc, bk, fc, col, 0, f);
  if (kCount == 1) {
    gtePush(gteRgb(mac, code, f));
  } else {
    for (u32 k = 0; k < 2; k++) {
      gteD(GTE_RGB0 + k) = gteRgb(mac, code, f);
      gteLimitIr(mac, true, f);
      mac = gteNormalColourVertex<kind, kChecked>(l, lc, bk, fc, col, k + 1, f);
    }
    gteD(GTE_RGB2) = gteRgb(mac, code, f);
  }
  gteStoreMacIr(mac, gteLimitIr(mac, true, f));
  gteFinishFlag(f);
}

template <GteNcKind kind, u32 kCount>
__attribute__((noinline)) void gteNormalColourChecked() {
  gteNormalColourRun<kind, true, kCount>();
}

template <GteNcKind kind, u32 kCount>
inline void gteNormalColour() {
  if (gteConstsSmall(GTE_RBK) && (kind != GteNcKind::kDepthCue || gteConstsSmall(GTE_RFC)))
    gteNormalColourRun<kind, false, kCount>();
  else
    gteNormalColourChecked<kind, kCount>();
}

// The words games issue for the commands that take none: sf 1 for all of
// them; lm 1 for the normal-colour family, CC and CDP, which limit IR at 0,
// and lm 0 for the interpolations (DPCS, DPCT, INTPL, DCPL).
constexpr bool kGteColourLm = true;
constexpr bool kGteInterpolationLm = false;

// The depth cue toward the far colour from start values m.
inline GteVec gteDepthCueAny(const GteVec& m, u32& f) {
  const GteVec fc = gteConsts(GTE_RFC);
  if (gteConstsSmall(GTE_RFC)) return gteDepthCueColour<false>(fc, m, f);
  return gteDepthCueColour<true>(fc, m, f);
}

// The colour stage on IR1-IR3 as given (CC, CDP): MAC is the sum, the
// returned IR is limited with lm.
inline GteVec gteColourOfIr(u32& f) {
  const GteMatrix lc = gteMatrix(GTE_LR1LR2);
  const GteVec bk = gteConsts(GTE_RBK);
  const GteVec mac = gteConstsSmall(GTE_RBK) ? gteTransform12<false>(bk, lc, gteIrVec(), f)
                                             : gteTransform12<true>(bk, lc, gteIrVec(), f);
  return gteLimit3<0, 0x7FFF>(mac, kGteFlagIr1, f);
}

// The start values of the depth cue of colour bytes.
GTE_INLINE GteVec gteByteStart(const GteVec& col) {
  return {col.x << 16, col.y << 16, col.z << 16};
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
  u32 rd = gteRd(code);
  gteC(rd) = gteCtrlValue(rd, psxRegs->GPR.r[gteRt(code)]);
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
  if (gteConstsSmall(GTE_TRX))
    gteRtp<false, 1>();
  else
    gteRtpChecked<1>();
}

void gteRTPT() {
  if (gteConstsSmall(GTE_TRX))
    gteRtp<false, 3>();
  else
    gteRtpChecked<3>();
}

void gteMVMVA(u32 code) {
  psxRegs->code = code;
  const u32 shift = 12 * gteSf(code);
  const u32 mx = gteMx(code), vsel = gteV(code), cv = gteCv(code);
  const GteVec v = (vsel == 3) ? gteIrVec() : gteVertex(vsel);
  static constexpr u32 kMatrixBase[3] = {GTE_R11R12, GTE_L11L12, GTE_LR1LR2};
  static constexpr u32 kVectorBase[3] = {GTE_TRX, GTE_RBK, GTE_RFC};
  const GteMatrix m = (mx == 3) ? gteMvmvaMatrix3() : gteMatrix(kMatrixBase[mx]);
  u32 f = 0;
  s32 mac[3];
  for (int i = 0; i < 3; i++) {
    const s32* row = &m.m[3 * i];
    s64 a;
    if (cv == 2) {
      // The console's far-colour form is broken: the far colour and the
      // first column only reach the IR flags, and the sum restarts.
      s64 p = gteSumChecked(i, gteCs(GTE_RFC + (u32)i), row[0] * v.x, 0, 0, f);
      FlimAS(i, (s32)(u32)(u64)(p >> shift), f);
      a = (s64)row[1] * v.y + (s64)row[2] * v.z;
    } else {
      s32 c = (cv == 3) ? 0 : gteCs(kVectorBase[cv] + (u32)i);
      a = gteSumChecked(i, c, row[0] * v.x, row[1] * v.y, row[2] * v.z, f);
    }
    mac[i] = (s32)(u32)(u64)(a >> shift);
  }
  const GteVec macv = {mac[0], mac[1], mac[2]};
  gteStoreMacIr(macv, gteLimitIr(macv, gteLm(code) != 0, f));
  gteFinishFlag(f);
}

void gteNCLIP() {
  s32 sx0 = lo16s(gteD(GTE_SXY0)), sy0 = hi16s(gteD(GTE_SXY0));
  s32 sx1 = lo16s(gteD(GTE_SXY1)), sy1 = hi16s(gteD(GTE_SXY1));
  s32 sx2 = lo16s(gteD(GTE_SXY2)), sy2 = hi16s(gteD(GTE_SXY2));
  u32 f = 0;
  s64 sum = (s64)sx0 * (sy1 - sy2) + (s64)sx1 * (sy2 - sy0) + (s64)sx2 * (sy0 - sy1);
  gteMac0Check(sum, f);
  gteD(GTE_MAC0) = (u32)(u64)sum;
  gteFinishFlag(f);
}

// MAC0 keeps the unshifted product; OTZ is its upper part, limited.
inline void gteAverageZ(s32 zsf, s32 sum) {
  u32 f = 0;
  s64 e = (s64)zsf * sum;
  bool fits = gteMac0Check(e, f);
  gteD(GTE_MAC0) = (u32)(u64)e;
  gteD(GTE_OTZ) = (u32)gteLimWide(e, 12, 0, 0xFFFF, kGteFlagSz3Otz, fits, f);
  gteFinishFlag(f);
}

void gteAVSZ3() {
  gteAverageZ(lo16s(gteC(GTE_ZSF3)),
              (s32)(lo16u(gteD(GTE_SZ1)) + lo16u(gteD(GTE_SZ2)) + lo16u(gteD(GTE_SZ3))));
}

void gteAVSZ4() {
  gteAverageZ(lo16s(gteC(GTE_ZSF4)), (s32)(lo16u(gteD(GTE_SZ0)) + lo16u(gteD(GTE_SZ1)) +
                                           lo16u(gteD(GTE_SZ2)) + lo16u(gteD(GTE_SZ3))));
}

void gteSQR(u32 code) {
  psxRegs->code = code;
  const u32 shift = 12 * gteSf(code);
  const GteVec ir = gteIrVec();
  u32 f = 0;
  // Squares are never negative, so lm does not matter.
  const GteVec mac = {(s32)((u32)(ir.x * ir.x) >> shift), (s32)((u32)(ir.y * ir.y) >> shift),
                      (s32)((u32)(ir.z * ir.z) >> shift)};
  gteStoreMacIr(mac, gteLimitIr(mac, true, f));
  gteFinishFlag(f);
}

void gteOP(u32 code) {
  psxRegs->code = code;
  const u32 shift = 12 * gteSf(code);
  s32 d1 = lo16s(gteC(GTE_R11R12)), d2 = lo16s(gteC(GTE_R22R23)), d3 = lo16s(gteC(GTE_R33));
  const GteVec ir = gteIrVec();
  u32 f = 0;
  // Two products cannot leave 44 bits, but their difference can leave 32.
  const GteVec mac = {(s32)(u32)(u64)(((s64)ir.z * d2 - (s64)ir.y * d3) >> shift),
                      (s32)(u32)(u64)(((s64)ir.x * d3 - (s64)ir.z * d1) >> shift),
                      (s32)(u32)(u64)(((s64)ir.y * d1 - (s64)ir.x * d2) >> shift)};
  gteStoreMacIr(mac, gteLimitIr(mac, false, f));
  gteFinishFlag(f);
}

// ---- lighting, colour and depth cue ---------------------------------------------

void gteNCS() { gteNormalColour<GteNcKind::kPlain, 1>(); }
void gteNCT() { gteNormalColour<GteNcKind::kPlain, 3>(); }
void gteNCCS() { gteNormalColour<GteNcKind::kProduct, 1>(); }
void gteNCCT() { gteNormalColour<GteNcKind::kProduct, 3>(); }
void gteNCDS() { gteNormalColour<GteNcKind::kDepthCue, 1>(); }
void gteNCDT() { gteNormalColour<GteNcKind::kDepthCue, 3>(); }

void gteCC() {
  u32 f = 0;
  const GteVec ir = gteColourOfIr(f);
  gtePushAndStore(gteColourProduct(gteBytes(gteD(GTE_RGBC)), ir), kGteColourLm, f);
  gteFinishFlag(f);
}

void gteCDP() {
  u32 f = 0;
  const GteVec ir = gteColourOfIr(f);
  gtePushAndStore(gteDepthCueAny(gteProductStart(gteBytes(gteD(GTE_RGBC)), ir), f), kGteColourLm,
                  f);
  gteFinishFlag(f);
}

void gteDCPL() {
  u32 f = 0;
  gtePushAndStore(gteDepthCueAny(gteProductStart(gteBytes(gteD(GTE_RGBC)), gteIrVec()), f),
                  kGteInterpolationLm, f);
  gteFinishFlag(f);
}

void gteDPCS() {
  u32 f = 0;
  gtePushAndStore(gteDepthCueAny(gteByteStart(gteBytes(gteD(GTE_RGBC))), f), kGteInterpolationLm,
                  f);
  gteFinishFlag(f);
}

// Three times, each on the oldest FIFO entry, which the push then drops.
void gteDPCT() {
  u32 f = 0;
  for (int pass = 0; pass < 3; pass++)
    gtePushAndStore(gteDepthCueAny(gteByteStart(gteBytes(gteD(GTE_RGB0))), f), kGteInterpolationLm,
                    f);
  gteFinishFlag(f);
}

void gteINTPL() {
  u32 f = 0;
  const GteVec ir = gteIrVec();
  const GteVec m = {(s32)((u32)ir.x << 12), (s32)((u32)ir.y << 12), (s32)((u32)ir.z << 12)};
  gtePushAndStore(gteDepthCueAny(m, f), kGteInterpolationLm, f);
  gteFinishFlag(f);
}

void gteGPF(u32 code) {
  psxRegs->code = code;
  const u32 shift = 12 * gteSf(code);
  const s32 ir0 = lo16s(gteD(GTE_IR0));
  const GteVec ir = gteIrVec();
  u32 f = 0;
  // A product of two 16-bit values never leaves 44 bits.
  gtePushAndStore({(ir.x * ir0) >> shift, (ir.y * ir0) >> shift, (ir.z * ir0) >> shift}, false, f);
  gteFinishFlag(f);
}

void gteGPL(u32 code) {
  psxRegs->code = code;
  const u32 shift = 12 * gteSf(code);
  const s32 ir0 = lo16s(gteD(GTE_IR0));
  const GteVec ir = gteIrVec();
  const s32 p[3] = {ir.x * ir0, ir.y * ir0, ir.z * ir0};
  u32 f = 0;
  s32 mac[3];
  for (int i = 0; i < 3; i++) {
    s64 a = acc44(i, (s64)((u64)(s64)gteDs(GTE_MAC1 + (u32)i) << shift), p[i], f);
    mac[i] = (s32)(u32)(u64)(a >> shift);
  }
  gtePushAndStore({mac[0], mac[1], mac[2]}, false, f);
  gteFinishFlag(f);
}
