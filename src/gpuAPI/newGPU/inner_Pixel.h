// Line pixel driver: one instance per even span-driver index N (0-30).
// Lines are neither textured nor lit: only the mask test and the
// semi-transparency with its mode vary.
#pragma once

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/op_Blend.h"

template <u32 N>
void gpuPixelFn() {
  constexpr bool kSemi = spanSemi(N);
  constexpr bool kMask = spanMaskTest(N);
  constexpr u32 kBlend = spanBlendMode(N);

  u16* const pDst = Pixel;
  u32 uSrc = PixelData & 0xFFFF;
  if constexpr (kMask || kSemi) {
    const u32 uDst = *pDst;
    if constexpr (kMask) {
      if (uDst & 0x8000) return;
    }
    if constexpr (kSemi) uSrc = gpuBlending<kBlend>(uDst, uSrc);
  }
  *pDst = (u16)(uSrc | PixelMSB);
}
