// Line set-up: steps along the major axis in 16.16 and calls the current
// line pixel driver once per pixel. The step truncates toward zero and the
// end point with the larger major coordinate is not drawn, as on the console.
#include <cstdlib>
#include <utility>

#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/raster.h"

namespace {

struct LinePoint {
  s32 x, y;
  s32 c[3];  // red, green, blue bytes
};

inline void gpuLineColour(LinePoint& p, u32 w) {
  p.c[0] = (s32)(w & 0xFF);
  p.c[1] = (s32)((w >> 8) & 0xFF);
  p.c[2] = (s32)((w >> 16) & 0xFF);
}

// The pixel of three 16.16 channels: the top five bits of each integer part.
inline u32 gpuLinePixel(const u32 (&c)[3]) {
  return ((((s32)c[2] >> 19) & 0x1F) << 10) | ((((s32)c[1] >> 19) & 0x1F) << 5) | (((s32)c[0] >> 19) & 0x1F);
}

// Walks from a to b along the major axis (X_MAJOR: x). Channel and minor
// coordinate values are u32 so that start clipping wraps instead of
// overflowing; it only does so when nothing is drawn.
template <bool GOURAUD, bool X_MAJOR>
void gpuLineWalk(LinePoint a, LinePoint b, const GpuClip& clip) {
  s32 a0 = X_MAJOR ? a.x : a.y, a1 = X_MAJOR ? b.x : b.y;  // major
  s32 m0 = X_MAJOR ? a.y : a.x, m1 = X_MAJOR ? b.y : b.x;  // minor
  if (a1 < a0) {
    std::swap(a, b);
    std::swap(a0, a1);
    std::swap(m0, m1);
  }
  const s32 len = a1 - a0;
  const s32 lo = X_MAJOR ? clip.x1 : clip.y1, hi = X_MAJOR ? clip.x2 : clip.y2;
  const s32 mlo = X_MAJOR ? clip.y1 : clip.x1, mhi = X_MAJOR ? clip.y2 : clip.x2;

  const u32 mStep = (u32)(((m1 - m0) * 65536) / len);
  u32 m = (u32)m0 << 16;
  u32 cStep[3] = {}, c[3] = {};
  if constexpr (GOURAUD) {
    for (u32 i = 0; i < 3; ++i) {
      cStep[i] = (u32)(((b.c[i] - a.c[i]) * 65536) / len);
      c[i] = (u32)a.c[i] << 16;
    }
  }
  s32 pos = a0;
  if (lo > a0) {
    const u32 n = (u32)(lo - a0);
    m += mStep * n;
    for (u32 i = 0; i < 3; ++i) c[i] += cStep[i] * n;
    pos = lo;
  }
  s32 count = (a1 < hi ? a1 : hi) - pos;
  const s32 interlace = linesInterlace;
  const PF driver = gpuPixelDriver;
  for (; count > 0; --count, ++pos) {
    const s32 minor = (s32)m >> 16;
    const s32 row = X_MAJOR ? minor : pos;
    if ((row & interlace) == 0 && minor >= mlo && minor < mhi) {
      Pixel = X_MAJOR ? gpuRow(minor) + pos : gpuRow(pos) + minor;
      if constexpr (GOURAUD) PixelData = gpuLinePixel(c);
      driver();
    }
    m += mStep;
    for (u32 i = 0; i < 3; ++i) c[i] += cStep[i];
  }
}

// Packet words: flat 0 colour, 1 point 0, 2 point 1; Gouraud 0 colour 0,
// 1 point 0, 2 colour 1, 3 point 1. Coordinates are whole signed halves.
template <bool GOURAUD>
void gpuDrawLine() {
  const GPUPacket& p = PacketBuffer;
  LinePoint a{}, b{};
  a.x = p.S2[2] + DrawingOffset[0];
  a.y = p.S2[3] + DrawingOffset[1];
  b.x = p.S2[GOURAUD ? 6 : 4] + DrawingOffset[0];
  b.y = p.S2[GOURAUD ? 7 : 5] + DrawingOffset[1];
  auto outside = [](s32 v) { return v < -1024 || v > 1023; };
  if (outside(a.x) || outside(a.y) || outside(b.x) || outside(b.y)) return;
  if (isSkip || (isSkipOutput && hardframeskip_line)) return;

  if constexpr (GOURAUD) {
    gpuLineColour(a, p.U4[0]);
    gpuLineColour(b, p.U4[2]);
  } else {
    PixelData = gpuColour15(p.U4[0]);
  }

  const GpuClip clip = gpuDrawingClip();
  const s32 dx = b.x - a.x, dy = b.y - a.y;
  if (std::abs(dy) < std::abs(dx)) {
    gpuLineWalk<GOURAUD, true>(a, b, clip);
  } else if (dx == 0 && dy == 0) {
    if ((a.y & linesInterlace) == 0 && a.x >= clip.x1 && a.x < clip.x2 && a.y >= clip.y1 && a.y < clip.y2) {
      Pixel = gpuRow(a.y) + a.x;
      if constexpr (GOURAUD) PixelData = gpuColour15(p.U4[0]);
      gpuPixelDriver();
    }
  } else {
    gpuLineWalk<GOURAUD, false>(a, b, clip);
  }
}

}  // namespace

void gpuDrawLF() { gpuDrawLine<false>(); }
void gpuDrawLG() { gpuDrawLine<true>(); }
