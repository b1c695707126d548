// Rectangle row driver: one instance per span-driver index N (0-127).
//
// A sprite is drawn texel for texel: u starts at u4 and steps by one per
// pixel, wrapped by MaskU before use; v4 is the texel row, already wrapped by
// the set-up. The driver leaves u4 one past the last u it used (unwrapped).
// The untextured members (N 0-31) share the polygon row drivers, which
// behave identically for those indices.
#pragma once

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/op_Blend.h"
#include "gpuAPI/newGPU/op_Light.h"
#include "gpuAPI/newGPU/op_Texture.h"

template <u32 N>
void gpuSpriteSpanFn_Ex() {
  static_assert(spanTextureMode(N) != 0, "untextured rectangles use the polygon row drivers");
  constexpr u32 kTex = spanTextureMode(N);
  constexpr bool kLight = spanLight(N);
  constexpr bool kSemi = spanSemi(N);
  constexpr bool kMask = spanMaskTest(N);
  constexpr u32 kBlend = spanBlendMode(N);

  u16* pDst = Pixel;
  u16* const pEnd = PixelEnd;
  if (!(pDst < pEnd)) return;

  const u32 msb = PixelMSB;
  const u32 maskU = MaskU;
  // Texel row v4 below TBA (the set-up keeps v4 inside the window).
  const u16* const row = TBA + ((u32)v4 << 10);
  const u16* const cba = CBA;
  const u32 lCol = kLight ? gpuPackLight(r4, g4, b4) : 0;
  // Texel 0 is transparent unless the compatibility switch asks to draw it.
  const bool drawZero = enableAbbeyHack;
  u32 u = (u32)u4;

  if constexpr (kTex == 1 && kLight) {
    // Palette entries 0 are drawn, as black, when asked to.
    if (const u32* const lit = gpuLitPaletteRow(pDst, pEnd, cba, lCol, msb, drawZero ? kLitDrawn | msb : 0)) {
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
        const u8* const bytes = gpuTexelBytes(row);
        for (; pEnd - pDst >= 2; pDst += 2) {
          const u32 tu = u & maskU;
          const u32 b = bytes[tu >> 1];
          gpuPutLit<kSemi, kMask, kBlend>(pDst, lit[b & 15], msb);
          gpuPutLit<kSemi, kMask, kBlend>(pDst + 1, lit[b >> 4], msb);
          u = tu + 2;
        }
      }
      while (pDst < pEnd) single();
      u4 = (s32)u;
      return;
    }
  }

  for (; pDst < pEnd; ++pDst) {
    const u32 tu = u & maskU;
    u = tu + 1;
    const u32 texel = gpuTexel<kTex>(row, cba, tu);
    if (texel == 0 && !drawZero) continue;
    [[maybe_unused]] u32 uDst = 0;
    if constexpr (kMask) {
      uDst = *pDst;
      if (uDst & 0x8000) continue;
    }
    u32 uSrc;
    if constexpr (kLight) uSrc = gpuLightingTXT_Ex(texel, lCol);
    else uSrc = texel & 0x7FFF;
    if constexpr (kSemi) {
      if (texel & 0x8000) {
        if constexpr (!kMask) uDst = *pDst;
        uSrc = gpuBlending<kBlend>(uDst, uSrc);
      }
    }
    *pDst = (u16)(uSrc | msb);
  }
  u4 = (s32)u;
}
