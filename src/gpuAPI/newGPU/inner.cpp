// Span-driver registers, lighting table and the three driver tables.
#include "gpuAPI/newGPU/inner.h"

#include "gpuAPI/newGPU/inner_Pixel.h"
#include "gpuAPI/newGPU/inner_Poly.h"
#include "gpuAPI/newGPU/inner_Sprite.h"

u16* Pixel;
u16* PixelEnd;
u32 PixelData;
s32 u4, v4;
s32 r4, g4, b4;
s32 du4, dv4, dr4, dg4, db4;
u32 tInc, tMsk;
u32 lInc;

u8 gpuLitT[1024];
u16 gpuLitGreen[2][1024];
GpuLitPalette gpuLitPalette;
GpuSplitPalette gpuSplitPalette;
GpuLit15 gpuLit15Table;
u8 gpuSubT[1024];
u8 gpuAddT[1024];

PF gpuPolySpanDriver;
u32 gpuPolySpanIndex;
PF gpuSpriteSpanDriver;
u32 gpuSpriteSpanIndex;
PF gpuPixelDriver;

bool gpuInnerInit() {
  for (u32 i = 0; i < 1024; ++i) {
    const u32 a = i >> 5, b = i & 31;
    const u32 lit = (a * b) >> 4;
    gpuLitT[i] = (u8)(lit < 32 ? lit : 31);
    gpuLitGreen[0][i] = (u16)(gpuLitT[i] << 5);
    gpuLitGreen[1][i] = (u16)(gpuLitGreen[0][i] | 0x8000);
    gpuSubT[i] = (u8)(a >= b ? a - b : 0);
    gpuAddT[i] = (u8)(a + b < 32 ? a + b : 31);
  }
  return true;
}

// Untextured rectangle rows draw exactly as untextured polygon rows.
template <u32 N>
constexpr PF gpuSpriteEntry() {
  // Must be if constexpr: instantiating the sprite driver for an untextured N would trip its
  // static_assert.
  if constexpr (spanTextureMode(N) == 0) return &gpuPolySpanFn_Ex<gpuPolyCanon(N)>;
  else return &gpuSpriteSpanFn_Ex<gpuPolyCanon(N)>;
}

#define GPU_POLY1(n) &gpuPolySpanFn_Ex<gpuPolyCanon(n)>
#define GPU_POLY4(n) GPU_POLY1(n), GPU_POLY1(n + 1), GPU_POLY1(n + 2), GPU_POLY1(n + 3)
#define GPU_POLY16(n) GPU_POLY4(n), GPU_POLY4(n + 4), GPU_POLY4(n + 8), GPU_POLY4(n + 12)
#define GPU_POLY64(n) GPU_POLY16(n), GPU_POLY16(n + 16), GPU_POLY16(n + 32), GPU_POLY16(n + 48)

// Position equals span-driver index, so order matters; entry 0x98 shares instance 0.
const PF gpuPolySpanDrivers[256] = {GPU_POLY64(0), GPU_POLY64(64), GPU_POLY64(128), GPU_POLY64(192)};

#define GPU_SPRITE1(n) gpuSpriteEntry<n>()
#define GPU_SPRITE4(n) GPU_SPRITE1(n), GPU_SPRITE1(n + 1), GPU_SPRITE1(n + 2), GPU_SPRITE1(n + 3)
#define GPU_SPRITE16(n) GPU_SPRITE4(n), GPU_SPRITE4(n + 4), GPU_SPRITE4(n + 8), GPU_SPRITE4(n + 12)
#define GPU_SPRITE64(n) GPU_SPRITE16(n), GPU_SPRITE16(n + 16), GPU_SPRITE16(n + 32), GPU_SPRITE16(n + 48)

// Bit 7 has no slot here, so callers mask the index to 7 bits.
const PF gpuSpriteSpanDrivers[128] = {GPU_SPRITE64(0), GPU_SPRITE64(64)};

// The parentheses matter: i arrives as a sum such as 4 + 1, which must give 10, not 9.
#define GPU_PIXEL1(i) &gpuPixelFn<gpuPolyCanon(2 * (i))>
#define GPU_PIXEL4(i) GPU_PIXEL1(i), GPU_PIXEL1(i + 1), GPU_PIXEL1(i + 2), GPU_PIXEL1(i + 3)

// Indexed by span-driver bits 1-4: slot 5 is N = 10, semi-transparency in mode 1.
const PF gpuPixelDrivers[16] = {GPU_PIXEL4(0), GPU_PIXEL4(4), GPU_PIXEL4(8), GPU_PIXEL4(12)};
