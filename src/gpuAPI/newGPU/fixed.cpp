// Reciprocal table and fixed-point division of the software GPU.
#include "gpuAPI/newGPU/fixed.h"

s32 s_invTable[65536];

void xInit() {
  // floor(2^31 / i), computed in integers: the handheld has no FPU. Entry 0
  // (i = 1) would be 2^31, which saturates to the largest s32.
  s_invTable[0] = 0x7FFFFFFF;
  for (u32 i = 2; i <= 65536; ++i) s_invTable[i - 1] = (s32)(0x80000000u / i);
}

int Log2(u32 a) {
  int r = 0;
  if (a & 0xFFFF0000u) { a >>= 16; r += 16; }
  if (a & 0xFF00u) { a >>= 8; r += 8; }
  if (a & 0xF0u) { a >>= 4; r += 4; }
  if (a & 0xCu) { a >>= 2; r += 2; }
  if (a & 0x2u) { r += 1; }
  return r;
}

s32 xLoDivx(s32 a, s32 b) {
  if (b > -2 && b < 2) return (s32)((u32)a * (u32)b);
  s32 m, s;
  xInv(b, m, s);
  return xInvMulx(a, m, s);
}
