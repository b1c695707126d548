// Rectangle set-up: tiles (flat colour) and sprites (texel for texel, no
// scaling), clipped to the drawing area and drawn one row per driver call.
#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/raster.h"

namespace {

inline s32 gpuSext11(u32 v) { return (s32)(v << 21) >> 21; }

// Packet words: 0 colour; 1 position; then for sprites the texture word
// (u, v, palette); then the size word (width, height as signed halves).
template <bool SPRITE>
void gpuDrawRect() {
  const GPUPacket& p = PacketBuffer;
  constexpr u32 kSizeWord = SPRITE ? 3 : 2;
  s32 x = gpuSext11(p.U2[2]) + DrawingOffset[0];
  s32 y = gpuSext11(p.U2[3]) + DrawingOffset[1];
  const s32 xe = x + p.S2[kSizeWord * 2];
  const s32 ye = y + p.S2[kSizeWord * 2 + 1];

  const GpuClip clip = gpuDrawingClip();
  {
    s32 lo = x < xe ? x : xe, hi = x < xe ? xe : x;
    if (lo < clip.x1) lo = clip.x1;
    if (hi > clip.x2) hi = clip.x2;
    if (!(lo < hi)) return;
    lo = y < ye ? y : ye;
    hi = y < ye ? ye : y;
    if (lo < clip.y1) lo = clip.y1;
    if (hi > clip.y2) hi = clip.y2;
    if (!(lo < hi)) return;
  }

  if (isSkip || (isSkipOutput && hardframeskip_sprite)) return;

  s32 u = 0;
  if constexpr (SPRITE) {
    r4 = (s32)(p.U4[0] & 0xFF);
    g4 = (s32)((p.U4[0] >> 8) & 0xFF);
    b4 = (s32)((p.U4[0] >> 16) & 0xFF);
    u = p.U1[8];
    v4 = p.U1[9];
  } else {
    PixelData = gpuColour15(p.U4[0]);
  }

  if (clip.y1 > y) {
    if constexpr (SPRITE) v4 += clip.y1 - y;
    y = clip.y1;
  }
  const s32 yEnd = ye < clip.y2 ? ye : clip.y2;
  if (clip.x1 > x) {
    if constexpr (SPRITE) u += clip.x1 - x;
    x = clip.x1;
  }
  s32 width = (xe < clip.x2 ? xe : clip.x2) - x;
  if (width < 0) width = 0;
  const u32 maskV = MaskV;
  if constexpr (SPRITE) v4 &= (s32)maskV;

  const s32 interlace = linesInterlace;
  const PF driver = gpuSpriteSpanDriver;
  for (; y < yEnd; ++y) {
    Pixel = gpuRow(y) + x;
    PixelEnd = Pixel + width;
    if ((y & interlace) == 0) {
      if constexpr (SPRITE) u4 = u;
      driver();
    }
    if constexpr (SPRITE) v4 = (v4 + 1) & (s32)maskV;
  }
}

}  // namespace

void gpuDrawT() { gpuDrawRect<false>(); }
void gpuDrawS() { gpuDrawRect<true>(); }
