// Lighting of texels and the pixel of a packed light colour.
//
// Packed light colour lCol: red 8.3 fixed point in bits 21-31, green 8.3 in
// bits 10-20, blue 8.2 in bits 0-9. A channel's 5-bit light value is the top
// five bits of its integer part: red bits 27-31, green 16-20, blue 5-9.
#pragma once

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/op_Blend.h"

// The light-value fields of lCol.
constexpr u32 kLightFields = 0xF81F03E0;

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
// Entry b of the pixel pairs: word 0 the two pixels of texel byte b as one
// word (low texel first); word 1 not 0 where either texel is not drawn (the
// two go one by one), word 2 not 0 where either is not drawn or has bit 15
// (for blending drivers); word 3 unused, for a stride of four words.
typedef u32 GpuLitPair[4];
// For rectangles drawn with it again it also holds the pixel pairs of all
// 256 texel bytes (gpuLitPairsOf).
struct GpuLitPalette {
  const u16* clut;
  u32 lCol, msb, zero;
  alignas(4) u16 raw[16];
  u32 lit[16];
  u32 uses;  // draws served since it was lit
  bool paired;
  GpuLitPair pair[256];
};
extern GpuLitPalette gpuLitPalette;
// Rows shorter than these light their texels one by one: any row, and rows
// that would have to light the palette anew.
constexpr s32 kLitPaletteMinRow = 8;
constexpr s32 kLitPaletteNewRow = 32;

// Whether the 16 entries kept (word-aligned) equal the palette's in video
// memory: two entries a word where the palette is word-aligned (always, from
// the commands: palettes start at multiples of 16 pixels).
inline bool gpuPaletteKept(const u16* kept, const u16* clut) {
  if (!(reinterpret_cast<uintptr_t>(clut) & 3)) {
    typedef u32 __attribute__((may_alias)) Pair;
    const Pair* const now = reinterpret_cast<const Pair*>(clut);
    const Pair* const was = reinterpret_cast<const Pair*>(kept);
    // All eight words, without a branch each: they mostly all match.
    u32 diff = 0;
#pragma GCC unroll 8
    for (u32 i = 0; i < 8; ++i) diff |= was[i] ^ now[i];
    return diff == 0;
  }
  for (u32 i = 0; i < 16; ++i)
    if (kept[i] != clut[i]) return false;
  return true;
}

// The lit palette for n pixels that cannot draw over the palette, or null
// for pixels that light their texels themselves: too few of them. The kept
// palette serves while its palette, light and pixel bits are the same, read
// anew from video memory, so rows that drew over it earlier are seen.
// Lights the palette anew for gpuLitPaletteOf, away from its path for a
// palette kept, which then needs no registers saved.
__attribute__((noinline)) inline const u32* gpuLitPaletteNew(s32 n, const u16* clut, u32 lCol, u32 msb, u32 zero) {
  if (n < kLitPaletteNewRow) return nullptr;
  GpuLitPalette& c = gpuLitPalette;
  c.clut = clut;
  c.lCol = lCol;
  c.msb = msb;
  c.zero = zero;
  for (u32 i = 0; i < 16; ++i) c.raw[i] = clut[i];
  gpuLightPalette4(clut, lCol, msb, zero, c.lit);
  c.uses = 1;
  c.paired = false;
  return c.lit;
}
inline const u32* gpuLitPaletteOf(s32 n, const u16* clut, u32 lCol, u32 msb, u32 zero) {
  if (n < kLitPaletteMinRow) return nullptr;
  GpuLitPalette& c = gpuLitPalette;
  const u32 key = u32(reinterpret_cast<uintptr_t>(c.clut) ^ reinterpret_cast<uintptr_t>(clut)) | (c.lCol ^ lCol) |
                  (c.msb ^ msb) | (c.zero ^ zero);
  if (key != 0 || !gpuPaletteKept(c.raw, clut)) return gpuLitPaletteNew(n, clut, lCol, msb, zero);
  ++c.uses;
  return c.lit;
}

// The pixel pairs of the lit palette just returned by gpuLitPaletteOf, or
// null while it has served only once: made for a palette drawn again.
inline const GpuLitPair* gpuLitPairsOf() {
  GpuLitPalette& c = gpuLitPalette;
  if (!c.paired) {
    if (c.uses < 2) return nullptr;
    for (u32 b = 0; b < 256; ++b) {
      const u32 lo = c.lit[b & 15], hi = c.lit[b >> 4];
      c.pair[b][0] = (lo & 0xFFFF) | (hi << 16);
      c.pair[b][1] = !(lo & hi & kLitDrawn);
      c.pair[b][2] = c.pair[b][1] | ((lo | hi) & kLitSemi);
    }
    c.paired = true;
  }
  return c.pair;
}

// The lit palette for the row [p, e), or null for a row that lights its
// texels itself: a short one, or one that draws over the palette (whose
// entries would then change within the row).
inline const u32* gpuLitPaletteRow(const u16* p, const u16* e, const u16* clut, u32 lCol, u32 msb, u32 zero) {
  if (p < clut + 16 && clut < e) return nullptr;
  return gpuLitPaletteOf((s32)(e - p), clut, lCol, msb, zero);
}

// Lit 15-bit pixels through two tables made for one light and pixel bit:
// red and green (with the pixel bit) by the low ten texel bits, blue by the
// six above (bit 15 of the texel taking no part).
struct GpuLit15 {
  u32 key;  // the light fields of lCol and, in bit 0, the pixel bit
  bool valid;
  u16 rg[1024];
  u16 b[64];
};
extern GpuLit15 gpuLit15Table;
// The lit texel with the pixel bit msb, from the tables rg and b of a
// GpuLit15, each entry found by its byte offset (one shift, one mask).
inline u32 gpuLit15(const u16* rg, const u16* b, u32 texel) {
  typedef u16 __attribute__((may_alias)) Half;
  return (u32) * reinterpret_cast<const Half*>(reinterpret_cast<const u8*>(rg) + ((texel << 1) & 0x7FE)) |
         *reinterpret_cast<const Half*>(reinterpret_cast<const u8*>(b) + ((texel >> 9) & 0x7E));
}
// Sprites this large make the tables for a new light.
constexpr s32 kLit15NewPixels = 1024;
// The tables for the light lCol and pixel bit msb, or null for n pixels
// that light their texels one by one: too few to make the tables anew.
inline const GpuLit15* gpuLit15Of(u32 lCol, u32 msb, s32 n) {
  GpuLit15& t = gpuLit15Table;
  const u32 key = (lCol & kLightFields) | (msb ? 1 : 0);
  if (!t.valid || t.key != key) {
    if (n < kLit15NewPixels) return nullptr;
    const u8* const lr = gpuLitT + (key >> 27);
    const u8* const lg = gpuLitT + ((key >> 16) & 0x1F);
    const u8* const lb = gpuLitT + ((key >> 5) & 0x1F);
    for (u32 g = 0; g < 32; ++g) {
      const u32 gl = ((u32)lg[g << 5] << 5) | msb;
      for (u32 r = 0; r < 32; ++r) t.rg[(g << 5) | r] = (u16)(gl | lr[r << 5]);
    }
    for (u32 b = 0; b < 64; ++b) t.b[b] = (u16)(lb[(b & 31) << 5] << 10);
    t.key = key;
    t.valid = true;
  }
  return &t;
}

// A 4-bit palette split for Gouraud lighting. Each texel's channels sit
// beside the light fields of lCol: blue in bits 0-4 (its light in 5-9),
// green in 11-15 (light 16-20), red in 22-26 (light 27-31), so that one OR
// with the light fields makes the three gpuLitT indices (light << 5 |
// channel; the table is symmetric). Bit 10 marks a drawn texel (any but 0,
// whose split is 0) and bit 21 a texel with bit 15.
constexpr u32 kSplitDrawn = 0x00000400;
constexpr u32 kSplitSemi = 0x00200000;
inline u32 gpuSplitTexel(u32 t) {
  if (t == 0) return 0;
  return ((t >> 10) & 0x1F) | (((t >> 5) & 0x1F) << 11) | ((t & 0x1F) << 22) | kSplitDrawn | ((t & 0x8000) << 6);
}
// gpuLightingTXT_Ex of the texel whose split is q, with the pixel bit of
// litG (gpuLitGreen): green comes lit in place from the halfword at the byte
// offset its index has one bit up, which the shift and mask give for nothing.
inline u32 gpuLightingSplit(u32 q, u32 lCol, const u16* litG) {
  typedef u16 __attribute__((may_alias)) Half;
  const u32 x = q | (lCol & kLightFields);
  return (u32)gpuLitT[x >> 22] | *reinterpret_cast<const Half*>(reinterpret_cast<const u8*>(litG) + ((x >> 10) & 0x7FE)) |
         ((u32)gpuLitT[x & 0x3FF] << 10);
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
  const bool same = c.clut == clut && gpuPaletteKept(c.raw, clut);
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
