// Lighting of texels and the pixel of a packed light colour.
//
// Packed light colour lCol: red 8.3 fixed point in bits 21-31, green 8.3 in
// bits 10-20, blue 8.2 in bits 0-9. A channel's 5-bit light value is the top
// five bits of its integer part: red bits 27-31, green 16-20, blue 5-9.
#pragma once

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/op_Blend.h"

// lCol of a plain light colour (bytes 0-255): each light value is byte >> 3.
inline u32 gpuPackLight(s32 r, s32 g, s32 b) {
  return ((u32)r << 24) | (((u32)g << 13) & 0x1FFC00) | (((u32)b << 2) & 0x3FF);
}

// lCol of a 16.16 Gouraud colour (integer parts 0-255).
inline u32 gpuPackGouraud(s32 r, s32 g, s32 b) {
  return (((u32)r << 8) & 0xFFE00000) | ((u32)(g >> 3) & 0x1FFC00) | ((u32)(b >> 14) & 0x3FF);
}

// A texel modulated by lCol: each channel min(31, (channel * light) >> 4),
// through gpuLitT instead of a multiplication. Bit 15 of the texel is dropped.
inline u32 gpuLightingTXT_Ex(u32 uSrc, u32 lCol) {
  return (u32)gpuLitT[((uSrc & 0x001F) << 5) | (lCol >> 27)] |
         ((u32)gpuLitT[(uSrc & 0x03E0) | ((lCol >> 16) & 0x1F)] << 5) |
         ((u32)gpuLitT[((uSrc & 0x7C00) >> 5) | ((lCol >> 5) & 0x1F)] << 10);
}

// A 4-bit palette under a constant light, lit once for many rows instead of
// every pixel: each entry holds the
// pixel to write unblended (the lit colour with msb) in bits 0-15,
// kLitDrawn for a texel that is drawn (any but 0; a lit colour may be 0) and
// kLitSemi for a texel with bit 15. Entries of texel 0 are `zero`: 0 (not
// drawn), or for rectangles that draw texel 0 the pixel msb.
constexpr u32 kLitDrawn = 0x10000;
constexpr u32 kLitSemi = 0x20000;
inline void gpuLightPalette4(const u16* clut, u32 lCol, u32 msb, u32 zero, u32 (&lit)[16]) {
  for (u32 i = 0; i < 16; ++i) {
    const u32 t = clut[i];
    lit[i] = t ? gpuLightingTXT_Ex(t, lCol) | msb | kLitDrawn | ((t & 0x8000) << 2) : zero;
  }
}

// Writes a lit palette entry e (see gpuLightPalette4) over *pDst: nothing for
// an undrawn texel or, with the mask test, a protected pixel; the entry's
// pixel, blended when asked for and the texel has bit 15.
template <bool kSemi, bool kMask, u32 kBlend>
inline void gpuPutLit(u16* pDst, u32 e, u32 msb) {
  if (e == 0) return;
  [[maybe_unused]] u32 uDst = 0;
  if constexpr (kMask) {
    uDst = *pDst;
    if (uDst & 0x8000) return;
  }
  if constexpr (kSemi) {
    if (e & kLitSemi) {
      if constexpr (!kMask) uDst = *pDst;
      *pDst = (u16)(gpuBlending<kBlend>(uDst, e & 0x7FFF) | msb);
      return;
    }
  }
  *pDst = (u16)e;
}
// The lit palette kept from the rows drawn last, with what it was made of.
struct GpuLitPalette {
  const u16* clut;
  u32 lCol, msb, zero;
  u16 raw[16];
  u32 lit[16];
};
extern GpuLitPalette gpuLitPalette;
// Rows shorter than these light their texels one by one: any row, and rows
// that would have to light the palette anew.
constexpr s32 kLitPaletteMinRow = 8;
constexpr s32 kLitPaletteNewRow = 32;

// The lit palette for the row [p, e), or null for a row that lights its
// texels itself: a short one, or one that draws over the palette (whose
// entries would then change within the row). The kept palette serves while
// its palette, light and pixel bits are the same, read anew from video
// memory, so rows that drew over it earlier are seen.
inline const u32* gpuLitPaletteRow(const u16* p, const u16* e, const u16* clut, u32 lCol, u32 msb, u32 zero) {
  const s32 n = e - p;
  if (n < kLitPaletteMinRow || (p < clut + 16 && clut < e)) return nullptr;
  GpuLitPalette& c = gpuLitPalette;
  bool same = c.clut == clut && c.lCol == lCol && c.msb == msb && c.zero == zero;
  for (u32 i = 0; same && i < 16; ++i) same = c.raw[i] == clut[i];
  if (!same) {
    if (n < kLitPaletteNewRow) return nullptr;
    c.clut = clut;
    c.lCol = lCol;
    c.msb = msb;
    c.zero = zero;
    for (u32 i = 0; i < 16; ++i) c.raw[i] = clut[i];
    gpuLightPalette4(clut, lCol, msb, zero, c.lit);
  }
  return c.lit;
}

// A 4-bit palette split for Gouraud lighting. Each texel's channels sit
// beside the light fields of lCol: blue in bits 0-4 (its light in 5-9),
// green in 11-15 (light 16-20), red in 22-26 (light 27-31), so that one OR
// with the light fields makes the three gpuLitT indices (light << 5 |
// channel; the table is symmetric). Bit 10 marks a drawn texel (any but 0,
// whose split is 0) and bit 21 a texel with bit 15.
constexpr u32 kLightFields = 0xF81F03E0;
constexpr u32 kSplitDrawn = 0x00000400;
constexpr u32 kSplitSemi = 0x00200000;
inline u32 gpuSplitTexel(u32 t) {
  if (t == 0) return 0;
  return ((t >> 10) & 0x1F) | (((t >> 5) & 0x1F) << 11) | ((t & 0x1F) << 22) | kSplitDrawn | ((t & 0x8000) << 6);
}
// gpuLightingTXT_Ex of the texel whose split is q.
inline u32 gpuLightingSplit(u32 q, u32 lCol) {
  const u32 x = q | (lCol & kLightFields);
  return (u32)gpuLitT[x >> 22] | ((u32)gpuLitT[(x >> 11) & 0x3FF] << 5) | ((u32)gpuLitT[x & 0x3FF] << 10);
}

// The split palette kept from the last triangles, with the entries it was
// made of; read anew from video memory before each use.
struct GpuSplitPalette {
  const u16* clut;
  alignas(4) u16 raw[16];
  u32 split[16];
};
extern GpuSplitPalette gpuSplitPalette;
inline const u32* gpuSplitPaletteOf(const u16* clut) {
  GpuSplitPalette& c = gpuSplitPalette;
  bool same = c.clut == clut;
  // Two entries a word where the palette is word-aligned (always, from the
  // commands: palettes start at multiples of 16 pixels).
  if (same && !(reinterpret_cast<uintptr_t>(clut) & 3)) {
    typedef u32 __attribute__((may_alias)) Pair;
    const Pair* const now = reinterpret_cast<const Pair*>(clut);
    const Pair* const kept = reinterpret_cast<const Pair*>(c.raw);
    for (u32 i = 0; same && i < 8; ++i) same = kept[i] == now[i];
  } else {
    for (u32 i = 0; same && i < 16; ++i) same = c.raw[i] == clut[i];
  }
  if (!same) {
    c.clut = clut;
    for (u32 i = 0; i < 16; ++i) {
      c.raw[i] = clut[i];
      c.split[i] = gpuSplitTexel(clut[i]);
    }
  }
  return c.split;
}

// gpuLightingRGB_Ex in bits 0-15 (bit 15 clear), with bits 16-31 left
// undefined: for the drivers, whose stores and blends see only the low half.
// Masking the light fields first lets each shift bring one channel into place.
inline u32 gpuLightingRGB_Low(u32 lCol) {
  const u32 t = lCol & kLightFields;
  return (t << 5) | (t >> 11) | (lCol >> 27);
}

// The 15-bit pixel whose channels are the light values of lCol.
inline u32 gpuLightingRGB_Ex(u32 lCol) {
  return ((lCol << 5) & 0x7C00) | ((lCol >> 11) & 0x03E0) | (lCol >> 27);
}
