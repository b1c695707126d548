// Rectangle row driver: one instance per span-driver index N (0-127).
//
// A sprite is drawn texel for texel: u starts at u4 and steps by one per
// pixel, wrapped by MaskU before use; v4 is the texel row, already wrapped by
// the set-up. The driver leaves u4 one past the last u it used (unwrapped).
// The untextured members (N 0-31) share the polygon row drivers, which
// behave identically for those indices.
//
// The rectangle set-up draws whole sprites of a table driver inline
// (gpuSpritePass), one row after another with the same row code: the 4-bit
// palette is then lit once for the whole sprite, and the lit 15-bit texels of
// large sprites go through a table kept for the light.
#pragma once

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/op_Blend.h"
#include "gpuAPI/newGPU/op_Light.h"
#include "gpuAPI/newGPU/op_Texture.h"

// The light colour of rectangle rows: raw texels go through the lit palette
// too, under the light that leaves a texel as it is (light value 16 in each
// channel).
constexpr u32 kLightNeutral = 0x80100200;  // gpuPackLight(128, 128, 128)

// What stays the same for every row of a rectangle.
struct SpriteRowEnv {
  u32 msb, maskU, lCol;
  const u16* cba;
  // 4-bit rows: the lit palette (gpuLightPalette4), or null to light texel by
  // texel.
  const u32* lit;
  bool drawZero;
  // The row's u never wraps: the texels are read one after another.
  bool straight;
};

// The rows of a rectangle: `rows` rows of `width` pixels (at least 1 each)
// from pDst, texel row v wrapped by maskV from row to row; rows with
// (y & interlace) != 0 are skipped.
struct SpriteRows {
  u16* pDst;
  s32 width, rows;
  u32 v, maskV;
  s32 y, interlace;
};

// Writes a drawn texel over *p: nothing over a protected pixel with the mask
// test; light(texel), the pixel with the pixel bit msb, blended when asked
// for and the texel has bit 15.
template <bool kSemi, bool kMask, u32 kBlend, typename Light>
__attribute__((always_inline)) inline void gpuPutTexel(u16* p, u32 texel, u32 msb, Light light) {
  [[maybe_unused]] u32 uDst = 0;
  if constexpr (kMask) {
    uDst = *p;
    if (uDst & 0x8000) return;
  }
  u32 uSrc = light(texel);
  if constexpr (kSemi) {
    if (texel & 0x8000) {
      if constexpr (!kMask) uDst = *p;
      uSrc = gpuBlending<kBlend>(uDst, uSrc) | msb;
    }
  }
  *p = (u16)uSrc;
}

// Whether a row of n texels from u reads them without a wrap of the window.
inline bool gpuSpriteStraight(u32 u, s32 n, u32 maskU) {
  return (maskU & (maskU + 1)) == 0 && (u & maskU) + (u32)n <= maskU + 1;
}


// One row from pDst to pEnd of texel row `row` from u; returns the u the
// row leaves (one past the last u it used, unwrapped).
template <u32 N>
__attribute__((always_inline)) inline u32 gpuSpriteRow(u16* pDst, u16* const pEnd, const u16* const row, u32 u, const SpriteRowEnv& env) {
  static_assert(spanTextureMode(N) != 0, "untextured rectangles use the polygon row drivers");
  constexpr u32 kTex = spanTextureMode(N);
  constexpr bool kLight = spanLight(N);
  constexpr bool kSemi = spanSemi(N);
  constexpr bool kMask = spanMaskTest(N);
  constexpr u32 kBlend = spanBlendMode(N);
  const u32 msb = env.msb;
  const u32 maskU = env.maskU;

  if constexpr (kTex == 1) {
    if (const u32* const lit = env.lit) {
      const u8* const bytes = gpuTexelBytes(row);
      if (env.straight) {
        const u32 tu = u & maskU;
        const u32 n = (u32)(pEnd - pDst);
        const u8* b = bytes + (tu >> 1);
        u16* const last = pEnd - 1;
        if (tu & 1) gpuPutLit<kSemi, kMask, kBlend>(pDst++, lit[*b++ >> 4], msb);
        for (; pDst < last; pDst += 2) {
          const u32 x = *b++;
          gpuPutLit<kSemi, kMask, kBlend>(pDst, lit[x & 15], msb);
          gpuPutLit<kSemi, kMask, kBlend>(pDst + 1, lit[x >> 4], msb);
        }
        if (pDst == last) gpuPutLit<kSemi, kMask, kBlend>(pDst, lit[*b & 15], msb);
        return tu + n;
      }
      auto single = [&] {
        const u32 tu = u & maskU;
        gpuPutLit<kSemi, kMask, kBlend>(pDst++, lit[gpuTexelIndex4(row, tu)], msb);
        u = tu + 1;
      };
      // Both texels of a byte at once: an even u and the odd one after it
      // are neighbours inside any window (its mask ends in a set bit), and
      // u stays even from pair to pair.
      if (maskU & 1) {
        if (u & maskU & 1) single();
        for (; pEnd - pDst >= 2; pDst += 2) {
          const u32 tu = u & maskU;
          const u32 b = bytes[tu >> 1];
          gpuPutLit<kSemi, kMask, kBlend>(pDst, lit[b & 15], msb);
          gpuPutLit<kSemi, kMask, kBlend>(pDst + 1, lit[b >> 4], msb);
          u = tu + 2;
        }
      }
      while (pDst < pEnd) single();
      return u;
    }
  }

  const u32 lCol = env.lCol;
  const u16* const cba = env.cba;
  const bool drawZero = env.drawZero;
  auto direct = [lCol, msb](u32 texel) { return (kLight ? gpuLightingTXT_Ex(texel, lCol) : texel & 0x7FFF) | msb; };
  for (; pDst < pEnd; ++pDst) {
    const u32 tu = u & maskU;
    u = tu + 1;
    const u32 texel = gpuTexel<kTex>(row, cba, tu);
    if (texel != 0 || drawZero) gpuPutTexel<kSemi, kMask, kBlend>(pDst, texel, msb, direct);
  }
  return u;
}

template <u32 N>
inline u32 gpuSpriteLight() {
  return spanLight(N) ? gpuPackLight(r4, g4, b4) : kLightNeutral;
}

template <u32 N>
inline SpriteRowEnv gpuSpriteRowEnv() {
  return {PixelMSB, MaskU, gpuSpriteLight<N>(), CBA, nullptr, enableAbbeyHack != 0, false};
}

template <u32 N>
void gpuSpriteSpanFn_Ex() {
  u16* const pDst = Pixel;
  u16* const pEnd = PixelEnd;
  if (!(pDst < pEnd)) return;
  SpriteRowEnv env = gpuSpriteRowEnv<N>();
  if constexpr (spanTextureMode(N) == 1)
    env.lit = gpuLitPaletteRow(pDst, pEnd, env.cba, env.lCol, env.msb, env.drawZero ? kLitDrawn | env.msb : 0);
  env.straight = gpuSpriteStraight((u32)u4, pEnd - pDst, env.maskU);
  // Texel row v4 below TBA (the set-up keeps v4 inside the window).
  u4 = (s32)gpuSpriteRow<N>(pDst, pEnd, TBA + ((u32)v4 << 10), (u32)u4, env);
}

// The two pixels of texel byte x, away from the loop so that their
// addresses are not worked out for the pairs stored whole.
template <bool kSemi, bool kMask, u32 kBlend>
__attribute__((noinline, cold)) void gpuPutLitPair(u16* p, u32 x, const u32* lit, u32 msb) {
  gpuPutLit<kSemi, kMask, kBlend>(p, lit[x & 15], msb);
  gpuPutLit<kSemi, kMask, kBlend>(p + 1, lit[x >> 4], msb);
}

// Rows of 4-bit texels through the lit palette, read straight from texel
// byte `first` of each texel row (odd: the row starts with its high
// nibble). Pixel pairs that
// are word-aligned with whole texel bytes are stored as one word where
// `pairs` allows (no mask test; both texels drawn; unblended).
template <bool kSemi, bool kMask, u32 kBlend>
__attribute__((noinline)) void gpuSpriteLit4Rows(const SpriteRows& r, const u8* tba, u32 first, bool odd, const u32* lit,
                                                 const GpuLitPair* pairs, u32 msb) {
  u16* pDst = r.pDst;
  const s32 width = r.width;
  u32 v = r.v;
  const u32 maskV = r.maskV;
  const s32 interlace = r.interlace;
  typedef u32 __attribute__((may_alias)) Word;
  if (kMask || odd || (reinterpret_cast<uintptr_t>(pDst) & 2)) pairs = nullptr;
  // After the odd first pixel: whole texel bytes, then maybe a low nibble.
  const s32 rest = width - (odd ? 1 : 0);
  const u32 bytes = (u32)rest >> 1;
  const bool tail = rest & 1;
  if (pairs && !odd && !tail) {
    // Rows of whole texel bytes, all as pairs: the common case, without the
    // tests for row ends and pair tables in each row.
    for (s32 y = r.y, yEnd = r.y + r.rows; y < yEnd; ++y, pDst += 1024, v = (v + 1) & maskV) {
      if (y & interlace) continue;
      const u8* b = tba + (v << 11) + first;
      const u8* const bEnd = b + bytes;
      u16* p = pDst;
      do {
        const u32 x = *b++;
        const u32* const e = pairs[x];
        if (__builtin_expect(e[kSemi ? 2 : 1] != 0, 0)) gpuPutLitPair<kSemi, kMask, kBlend>(p, x, lit, msb);
        else *reinterpret_cast<Word*>(p) = e[0];
        p += 2;
      } while (b != bEnd);
    }
    return;
  }
  for (s32 y = r.y, yEnd = r.y + r.rows; y < yEnd; ++y, pDst += 1024, v = (v + 1) & maskV) {
    if (y & interlace) continue;
    const u8* b = tba + (v << 11) + first;
    u16* p = pDst;
    if (odd) gpuPutLit<kSemi, kMask, kBlend>(p++, lit[*b++ >> 4], msb);
    const u8* const bEnd = b + bytes;
    if (pairs) {
      for (; b != bEnd; p += 2) {
        const u32 x = *b++;
        const u32* const e = pairs[x];
        if (__builtin_expect(e[kSemi ? 2 : 1] != 0, 0)) gpuPutLitPair<kSemi, kMask, kBlend>(p, x, lit, msb);
        else *reinterpret_cast<Word*>(p) = e[0];
      }
    } else {
      for (; b != bEnd; p += 2) {
        const u32 x = *b++;
        gpuPutLit<kSemi, kMask, kBlend>(p, lit[x & 15], msb);
        gpuPutLit<kSemi, kMask, kBlend>(p + 1, lit[x >> 4], msb);
      }
    }
    if (tail) gpuPutLit<kSemi, kMask, kBlend>(p, lit[*b & 15], msb);
  }
}

// Rows of 15-bit texels read straight from texel `first` of each texel row.
// light(texel) is the pixel of a texel unblended, with the pixel bit msb;
// kZero draws texels 0.
template <bool kSemi, bool kMask, u32 kBlend, bool kZero, typename Light>
__attribute__((noinline)) void gpuSprite15Rows(const SpriteRows& r, const u16* tba, u32 first, u32 msb, Light light) {
  u16* pDst = r.pDst;
  const s32 width = r.width;
  u32 v = r.v;
  for (s32 y = r.y, yEnd = r.y + r.rows; y < yEnd; ++y, pDst += 1024, v = (v + 1) & r.maskV) {
    if (y & r.interlace) continue;
    const u16* t = tba + (v << 10) + first;
#pragma GCC unroll 2
    for (u16 *p = pDst, *const end = pDst + width; p != end; ++p) {
      const u32 texel = *t++;
      if (kZero || texel != 0) gpuPutTexel<kSemi, kMask, kBlend>(p, texel, msb, light);
    }
  }
}

// Rows of any texels through the row code; lit and straight as the row
// environment takes them.
template <u32 N>
__attribute__((noinline)) void gpuSpriteRows(const SpriteRows& r, const u16* tba, u32 u, const u32* lit, bool straight) {
  SpriteRowEnv env = gpuSpriteRowEnv<N>();
  env.lit = lit;
  env.straight = straight;
  u16* pDst = r.pDst;
  u32 v = r.v;
  for (s32 y = r.y, yEnd = r.y + r.rows; y < yEnd; ++y, pDst += 1024, v = (v + 1) & r.maskV)
    if ((y & r.interlace) == 0) gpuSpriteRow<N>(pDst, pDst + r.width, tba + (v << 10), u, env);
}

// A whole rectangle: `rows` rows of `width` pixels (at least 1 each) from
// pixel (x, y), texel row v (wrapped by maskV per row) from u. Rows with
// (y & interlace) != 0 are skipped. The span-driver registers are left as
// they were.
template <u32 N>
void gpuSpritePass(s32 x, s32 y, s32 width, s32 rows, u32 u, u32 v, u32 maskV, s32 interlace) {
  constexpr bool kSemi = spanSemi(N), kMask = spanMaskTest(N);
  constexpr u32 kBlend = spanBlendMode(N);
  const SpriteRowEnv env = gpuSpriteRowEnv<N>();
  const SpriteRows r = {GPU_FrameBuffer + ((u32)y << 10) + x, width, rows, v, maskV, y, interlace};
  const u16* const tba = TBA;
  const bool straight = gpuSpriteStraight(u, width, env.maskU);
  const u32 first = u & env.maskU;
  const u32* lit = nullptr;
  if constexpr (spanTextureMode(N) == 1) {
    // The palette lies within one row: the sprite may not draw over it.
    const u32 at = (u32)(env.cba - GPU_FrameBuffer);
    const s32 px = (s32)(at & 1023), py = (s32)(at >> 10);
    const bool over = py >= y && py < y + rows && px < x + width && x < px + 16;
    const u32 zero = env.drawZero ? kLitDrawn | env.msb : 0;
    if (!over) lit = gpuLitPaletteOf(width * rows, env.cba, env.lCol, env.msb, zero);
    if (lit && straight) {
      const GpuLitPair* const pairs = width * rows >= 64 ? gpuLitPairsOf() : nullptr;
      gpuSpriteLit4Rows<kSemi, kMask, kBlend>(r, gpuTexelBytes(tba), first >> 1, first & 1, lit, pairs, env.msb);
      return;
    }
  }
  if constexpr (spanTextureMode(N) == 3) {
    if (straight) {
      const u32 msb = env.msb, lCol = env.lCol;
      auto rowsBy = [&](auto light) {
        if (env.drawZero) gpuSprite15Rows<kSemi, kMask, kBlend, true>(r, tba, first, msb, light);
        else gpuSprite15Rows<kSemi, kMask, kBlend, false>(r, tba, first, msb, light);
      };
      if ((lCol & kLightFields) == (kLightNeutral & kLightFields)) {
        rowsBy([msb](u32 t) { return (t & 0x7FFF) | msb; });
      } else if (const GpuLit15* const table = gpuLit15Of(lCol, msb, width * rows)) {
        const u16 *const rg = table->rg, *const b = table->b;
        rowsBy([rg, b](u32 t) { return gpuLit15(rg, b, t); });
      } else {
        rowsBy([lCol, msb](u32 t) { return gpuLightingTXT_Ex(t, lCol) | msb; });
      }
      return;
    }
  }
  gpuSpriteRows<N>(r, tba, u, lit, straight);
}
