// Polygon row driver: one instance per span-driver index N (0-255).
//
// The texture coordinate travels packed in tCor (see op_Texture.h) and steps
// by tInc with one addition and one AND per pixel; the Gouraud colour travels
// packed in lCol (see op_Light.h) and steps by lInc with one plain addition,
// so a channel that leaves 0-255 spills into its neighbour as on the console.
//
// Lit rows of 4-bit texels take their palette prepared once for many rows
// (op_Light.h): lit under a flat light, or split beside the light fields for
// Gouraud rows. The pixels are those of the texel-by-texel lighting.
#pragma once

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/op_Blend.h"
#include "gpuAPI/newGPU/op_Light.h"
#include "gpuAPI/newGPU/op_Texture.h"

// The span-driver registers that stay the same for all rows of a polygon.
struct PolyRowEnv {
  u32 msb, flat;
  const u16 *tba, *cba;
  u32 tWin, tStep, lStep;
  // Gouraud rows of 4-bit texels may be given the split palette
  // (gpuSplitPaletteOf) when they cannot draw over the palette.
  const u32* split;
};
inline PolyRowEnv gpuPolyRowEnv() { return {PixelMSB, PixelData, TBA, CBA, tMsk, tInc, lInc, nullptr}; }

// The pixel loops of a row from texel tCor and colour lCol: through the
// split palette (Gouraud 4-bit rows) or the plain one. Rows of kRowCall
// pixels or more run them in functions of their own (gpuPolyLoopCall), where
// the loop has the registers to itself; shorter rows inline, where the call
// would cost more than the registers the loop spills.
constexpr s32 kRowCall = 8;
template <u32 N, bool SPLIT>
__attribute__((always_inline)) inline void gpuPolyLoop(u16* pDst, u16* const pEnd, u32 tCor, u32 lCol, u32 flat,
                                                       const PolyRowEnv& env) {
  constexpr u32 kTex = spanTextureMode(N);
  constexpr bool kLight = spanLight(N);
  constexpr bool kGouraud = spanGouraud(N) && kLight;
  constexpr bool kSemi = spanSemi(N);
  constexpr bool kMask = spanMaskTest(N);
  constexpr u32 kBlend = spanBlendMode(N);
  const u32 msb = env.msb, tStep = env.tStep, tWin = env.tWin, lStep = kGouraud ? env.lStep : 0;
  const u16* const tba = env.tba;
  const u16* const cba = env.cba;
  [[maybe_unused]] const u32* const split = env.split;
  [[maybe_unused]] const u16* litG = SPLIT ? gpuLitGreen[msb >> 15] : nullptr;
  // One base register, not the table and the row offset added per pixel.
  if constexpr (SPLIT) asm("" : "+r"(litG));
  for (; pDst != pEnd; ++pDst, tCor = kTex ? (tCor + tStep) & tWin : 0, lCol += lStep) {
    [[maybe_unused]] u32 uDst = 0;
    if constexpr (kMask) {
      uDst = *pDst;
      if (uDst & 0x8000) continue;
    }
    u32 uSrc;
    [[maybe_unused]] bool blend = kSemi;
    if constexpr (SPLIT) {
      const u32 q = split[gpuTextureIndexW0(tCor, tba)];
      if (q == 0) continue;
      uSrc = gpuLightingSplit(q, lCol, litG);
      if constexpr (kSemi) {
        if (q & kSplitSemi) {
          if constexpr (!kMask) uDst = *pDst;
          *pDst = (u16)(gpuBlending<kBlend>(uDst, uSrc) | msb);
          continue;
        }
      }
      *pDst = (u16)uSrc;
      continue;
    } else if constexpr (kTex != 0) {
      const u32 texel = gpuTextureMapping<kTex>(tCor, tba, cba);
      if (texel == 0) continue;
      if constexpr (kSemi) blend = (texel & 0x8000) != 0;
      if constexpr (kLight) uSrc = gpuLightingTXT_Ex(texel, lCol);
      else uSrc = texel & 0x7FFF;
    } else if constexpr (kGouraud) {
      uSrc = gpuLightingRGB_Low(lCol);
    } else {
      uSrc = flat;
    }
    if constexpr (kSemi) {
      if (blend) {
        if constexpr (!kMask) uDst = *pDst;
        uSrc = gpuBlending<kBlend>(uDst, uSrc);
      }
    }
    *pDst = (u16)(uSrc | msb);
  }
}
template <u32 N, bool SPLIT>
__attribute__((noinline)) void gpuPolyLoopCall(u16* pDst, u16* const pEnd, u32 tCor, u32 lCol, u32 flat,
                                               const PolyRowEnv& env) {
  gpuPolyLoop<N, SPLIT>(pDst, pEnd, tCor, lCol, flat, env);
}

// One row from pDst to pEnd with the row-start attributes u, v (16.16 texel)
// and r, g, b (light bytes, or 16.16 for Gouraud rows); the triangle set-up
// calls it inline for the driver in force, the table entries through the
// span-driver registers.
template <u32 N>
__attribute__((always_inline)) inline void gpuPolyRow(u16* pDst, u16* const pEnd, s32 u, s32 v, s32 r, s32 g, s32 b,
                                                      const PolyRowEnv& env) {
  constexpr u32 kTex = spanTextureMode(N);
  constexpr bool kLight = spanLight(N);
  constexpr bool kGouraud = spanGouraud(N) && kLight;

  if (!(pDst < pEnd)) return;

  const u32 msb = env.msb;
  u32 tCor = 0, tStep = 0, tWin = 0;
  const u16* const tba = env.tba;
  const u16* const cba = env.cba;
  [[maybe_unused]] const u32* const split = env.split;
  if constexpr (kTex != 0) {
    tWin = env.tWin;
    tStep = env.tStep;
    tCor = ((((u32)u << 7) & 0x7FFF0000) | ((u32)(v >> 9) & 0x7FFF)) & tWin;
  }
  u32 lCol = 0;
  if constexpr (kGouraud) {
    lCol = gpuPackGouraud(r, g, b);
  } else if constexpr (kLight && kTex != 0) {
    lCol = gpuPackLight(r, g, b);
  }
  u32 flat = 0;
  if constexpr (kTex == 0 && !kLight) flat = env.flat & 0xFFFF;
  if constexpr (kTex == 0 && kLight && !kGouraud)
    flat = ((u32)(r >> 3) & 31) | (((u32)(g >> 3) & 31) << 5) | (((u32)(b >> 3) & 31) << 10);

  if constexpr (kTex == 1 && kGouraud) {
    if (split) {
      if (pEnd - pDst >= kRowCall) gpuPolyLoopCall<N, true>(pDst, pEnd, tCor, lCol, flat, env);
      else gpuPolyLoop<N, true>(pDst, pEnd, tCor, lCol, flat, env);
      return;
    }
  }
  if constexpr (kTex == 1 && kLight && !kGouraud) {
    if (const u32* const lit = gpuLitPaletteRow(pDst, pEnd, cba, lCol, msb, 0)) {
      for (; pDst != pEnd; ++pDst, tCor = (tCor + tStep) & tWin)
        gpuPutLit<spanSemi(N), spanMaskTest(N), spanBlendMode(N)>(pDst, lit[gpuTextureIndexW0(tCor, tba)], msb);
      return;
    }
  }

  // Gouraud-lit textured rows are the long ones of 3D scenes.
  if constexpr (kTex != 0 && kGouraud) {
    if (pEnd - pDst >= kRowCall) {
      gpuPolyLoopCall<N, false>(pDst, pEnd, tCor, lCol, flat, env);
      return;
    }
  }
  gpuPolyLoop<N, false>(pDst, pEnd, tCor, lCol, flat, env);
}

template <u32 N>
void gpuPolySpanFn_Ex() {
  gpuPolyRow<N>(Pixel, PixelEnd, u4, v4, r4, g4, b4, gpuPolyRowEnv());
}
