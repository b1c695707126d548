// Fixed-point kit of the software GPU: signed 16.16 values and a division
// through a reciprocal table, so that no per-primitive loop divides.
#pragma once

#include "common.h"

typedef s32 fixed32;
typedef fixed32 fixed;

// 2^31 / i for i = 1 .. 65536 (entry i - 1), 2^31 saturated for i = 1.
extern s32 s_invTable[65536];

void xInit();
// floor(log2 a) for a >= 1, 0 for a = 0.
int Log2(u32 a);
// Normalised reciprocal (m, s) of a: x * 65536 / a == (x * m) >> s. Inline:
// the triangle set-up takes four per triangle.
inline void xInv(s32 a, s32& m, s32& s) {
  const u32 ua = a < 0 ? 0u - (u32)a : (u32)a;
  if (ua < 2) {
    m = a;
    s = 0;
    return;
  }
  s32 r;
  if (__builtin_expect(ua < 0x10000, 1)) {
    // Log2(ua) < 16: the entry of the divisor itself, without taking the log.
    r = s_invTable[ua - 1];
    s = 15;
  } else {
    // The top 16 significant bits of the divisor pick the entry.
    const int f = Log2(ua);
    r = s_invTable[(ua >> (f - 15)) - 1];
    s = f;
  }
  m = a < 0 ? -r : r;
}
// 16.16 quotient a * 65536 / b, rounding toward minus infinity; for |b| < 2
// the plain 32-bit product a * b (the console's divider behaves alike).
s32 xLoDivx(s32 a, s32 b);

// Left shifts go through u32: the operands may be negative.
inline fixed i2x(s32 n) { return (fixed)((u32)n << 16); }
// Arithmetic shift: rounds toward minus infinity.
inline s32 x2i(fixed f) { return f >> 16; }

// For shifts of 1 to 31 (every reciprocal of a divisor of 2 or more) the
// quotient is the low word of the shifted product, put together from the two
// halves without a 64-bit shift (which the 32-bit target does in pieces).
inline s32 xInvMulx(s32 x, s32 m, s32 s) {
  const s64 p = (s64)x * (s64)m;
  if ((u32)s - 1u < 31u) return (s32)(((u32)p >> s) | ((u32)((u64)p >> 32) << (32 - s)));
  return (s32)(p >> s);
}
