// Rectangle set-up: tiles (flat colour) and sprites (texel for texel, no
// scaling), clipped to the drawing area and drawn one row per driver call.
#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/inner_Sprite.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/raster.h"

namespace {

inline s32 gpuSext11(u32 v) { return (s32)(v << 21) >> 21; }

// Whole sprites of the textured table drivers drawn inline (gpuSpritePass).
typedef void (*SpritePassFn)(s32 x, s32 y, s32 width, s32 rows, u32 u, u32 v, u32 maskV, s32 interlace);
template <u32 N>
constexpr SpritePassFn gpuSpritePassEntry() {
  if constexpr (spanTextureMode(N) == 0) return nullptr;
  else return &gpuSpritePass<gpuPolyCanon(N)>;
}
#define GPU_SPASS1(n) gpuSpritePassEntry<n>()
#define GPU_SPASS4(n) GPU_SPASS1(n), GPU_SPASS1(n + 1), GPU_SPASS1(n + 2), GPU_SPASS1(n + 3)
#define GPU_SPASS16(n) GPU_SPASS4(n), GPU_SPASS4(n + 4), GPU_SPASS4(n + 8), GPU_SPASS4(n + 12)
#define GPU_SPASS64(n) GPU_SPASS16(n), GPU_SPASS16(n + 16), GPU_SPASS16(n + 32), GPU_SPASS16(n + 48)
constexpr SpritePassFn gpuSpritePasses[128] = {GPU_SPASS64(0), GPU_SPASS64(64)};
#undef GPU_SPASS64
#undef GPU_SPASS16
#undef GPU_SPASS4
#undef GPU_SPASS1

// The inline pass of the driver in force, or null for a driver outside the
// table (the tests' recording drivers), whose rows go through the registers.
SpritePassFn gpuSpritePassFor(PF driver) {
  if (!gpuDriverIndex(gpuSpriteSpanDrivers, 128, driver, gpuSpriteSpanIndex)) return nullptr;
  return gpuSpritePasses[gpuSpriteSpanIndex];
}

// Rows [y, yEnd) of `width` pixels from column x through the driver and the
// span-driver registers (u4 = u at each row start, v4 stepped), away from the
// set-up so that the passes' path keeps few registers.
template <bool SPRITE>
__attribute__((noinline)) void gpuRectDriverRows(PF driver, s32 x, s32 y, s32 yEnd, s32 width, s32 u, u32 maskV,
                                                 s32 interlace) {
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
  if constexpr (SPRITE) {
    if (const SpritePassFn pass = gpuSpritePassFor(driver)) {
      if (width > 0 && y < yEnd) pass(x, y, width, yEnd - y, (u32)u, (u32)v4, maskV, interlace);
      return;
    }
  }
  gpuRectDriverRows<SPRITE>(driver, x, y, yEnd, width, u, maskV, interlace);
}

}  // namespace

void gpuDrawT() { gpuDrawRect<false>(); }
void gpuDrawS() { gpuDrawRect<true>(); }
