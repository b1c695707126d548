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
  // texel. 15-bit lit rows: the table of the light (gpuLit15Of), or null.
  const u32* lit;
  const GpuLit15* lit15;
  bool drawZero;
  // The row's u never wraps: the texels are read one after another.
  bool straight;
};

// Whether a row of n texels from u reads them without a wrap of the window.
inline bool gpuSpriteStraight(u32 u, s32 n, u32 maskU) {
  return (maskU & (maskU + 1)) == 0 && (u & maskU) + (u32)n <= maskU + 1;
}

// The lit 15-bit texel through the light's table.
inline u32 gpuLit15(const GpuLit15& t, u32 texel) { return (u32)t.rg[texel & 0x3FF] | t.b[(texel >> 10) & 0x1F]; }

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
  // light(texel) gives the lit texel, bit 15 clear.
  auto put = [&](u16* p, u32 texel, auto light) {
    if (texel == 0 && !drawZero) return;
    [[maybe_unused]] u32 uDst = 0;
    if constexpr (kMask) {
      uDst = *p;
      if (uDst & 0x8000) return;
    }
    u32 uSrc = light(texel);
    if constexpr (kSemi) {
      if (texel & 0x8000) {
        if constexpr (!kMask) uDst = *p;
        uSrc = gpuBlending<kBlend>(uDst, uSrc);
      }
    }
    *p = (u16)(uSrc | msb);
  };
  auto direct = [lCol](u32 texel) { return kLight ? gpuLightingTXT_Ex(texel, lCol) : texel & 0x7FFF; };
  if constexpr (kTex == 3) {
    if (env.straight) {
      const u32 tu = u & maskU;
      const u16* t = row + tu;
      const u32 n = (u32)(pEnd - pDst);
      if (!kLight || (lCol & kLightFields) == (kLightNeutral & kLightFields)) {
        for (; pDst < pEnd; ++pDst) put(pDst, *t++, [](u32 texel) { return texel & 0x7FFF; });
      } else if (const GpuLit15* const table = env.lit15) {
        for (; pDst < pEnd; ++pDst) put(pDst, *t++, [table](u32 texel) { return gpuLit15(*table, texel); });
      } else {
        for (; pDst < pEnd; ++pDst) put(pDst, *t++, direct);
      }
      return tu + n;
    }
  }
  for (; pDst < pEnd; ++pDst) {
    const u32 tu = u & maskU;
    u = tu + 1;
    put(pDst, gpuTexel<kTex>(row, cba, tu), direct);
  }
  return u;
}

template <u32 N>
inline u32 gpuSpriteLight() {
  return spanLight(N) ? gpuPackLight(r4, g4, b4) : kLightNeutral;
}

template <u32 N>
inline SpriteRowEnv gpuSpriteRowEnv() {
  return {PixelMSB, MaskU, gpuSpriteLight<N>(), CBA, nullptr, nullptr, enableAbbeyHack != 0, false};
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
// byte `first` of each texel row: the pixel rows start at pDst, `width`
// pixels each (odd: the row starts with the high nibble). Pixel pairs that
// are word-aligned with whole texel bytes are stored as one word where
// `pairs` allows (no mask test; both texels drawn; unblended).
template <bool kSemi, bool kMask, u32 kBlend>
__attribute__((noinline)) void gpuSpriteLit4Rows(u16* pDst, s32 width, s32 rows, const u8* tba, u32 first, bool odd,
                                                 u32 v, u32 maskV, s32 y, s32 interlace, const u32* lit,
                                                 const u32 (*pairs)[2], u32 msb) {
  typedef u32 __attribute__((may_alias)) Word;
  constexpr u32 kPlain = kSemi ? kPairSplit | kPairSemi : kPairSplit;
  if (kMask || odd || (reinterpret_cast<uintptr_t>(pDst) & 2)) pairs = nullptr;
  for (const s32 yEnd = y + rows; y < yEnd; ++y, pDst += 1024, v = (v + 1) & maskV) {
    if (y & interlace) continue;
    const u8* b = tba + (v << 11) + first;
    u16* p = pDst;
    u16* const last = p + width - 1;
    if (odd) gpuPutLit<kSemi, kMask, kBlend>(p++, lit[*b++ >> 4], msb);
    if (pairs) {
      for (; p < last; p += 2) {
        const u32 x = *b++;
        const u32* const e = pairs[x];
        if (__builtin_expect(e[1] & kPlain, 0)) gpuPutLitPair<kSemi, kMask, kBlend>(p, x, lit, msb);
        else *reinterpret_cast<Word*>(p) = e[0];
      }
    } else {
      for (; p < last; p += 2) {
        const u32 x = *b++;
        gpuPutLit<kSemi, kMask, kBlend>(p, lit[x & 15], msb);
        gpuPutLit<kSemi, kMask, kBlend>(p + 1, lit[x >> 4], msb);
      }
    }
    if (p == last) gpuPutLit<kSemi, kMask, kBlend>(p, lit[*b & 15], msb);
  }
}

// A whole rectangle: `rows` rows of `width` pixels (at least 1 each) from
// pixel (x, y), texel row v (wrapped by maskV per row) from u. Rows with
// (y & interlace) != 0 are skipped. The span-driver registers are left as
// they were.
template <u32 N>
void gpuSpritePass(s32 x, s32 y, s32 width, s32 rows, u32 u, u32 v, u32 maskV, s32 interlace) {
  SpriteRowEnv env = gpuSpriteRowEnv<N>();
  u16* pDst = GPU_FrameBuffer + ((u32)y << 10) + x;
  if constexpr (spanTextureMode(N) == 1) {
    // The palette lies within one row: the sprite may not draw over it.
    const u32 at = (u32)(env.cba - GPU_FrameBuffer);
    const s32 px = (s32)(at & 1023), py = (s32)(at >> 10);
    const bool over = py >= y && py < y + rows && px < x + width && x < px + 16;
    if (!over) env.lit = gpuLitPaletteOf(width * rows, env.cba, env.lCol, env.msb, env.drawZero ? kLitDrawn | env.msb : 0);
  }
  if constexpr (spanTextureMode(N) == 3 && spanLight(N)) env.lit15 = gpuLit15Of(env.lCol, width * rows);
  env.straight = gpuSpriteStraight(u, width, env.maskU);
  const u16* const tba = TBA;
  if constexpr (spanTextureMode(N) == 1) {
    if (env.lit && env.straight) {
      const u32 tu = u & env.maskU;
      gpuSpriteLit4Rows<spanSemi(N), spanMaskTest(N), spanBlendMode(N)>(
          pDst, width, rows, gpuTexelBytes(tba), tu >> 1, tu & 1, v, maskV, y, interlace, env.lit,
          width * rows >= 64 ? gpuLitPairsOf() : nullptr, env.msb);
      return;
    }
  }
  for (const s32 yEnd = y + rows; y < yEnd; ++y, pDst += 1024, v = (v + 1) & maskV)
    if ((y & interlace) == 0) gpuSpriteRow<N>(pDst, pDst + width, tba + (v << 10), u, env);
}
