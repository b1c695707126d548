// The four semi-transparency modes on packed BGR555 pixels. Only the channel
// bits take part; bit 15 of either operand never reaches the result.
#pragma once

#include "common.h"

// Mode 0, average. The low bit of each channel is dropped before the sum so
// no carry crosses a channel; the console loses that bit the same way.
inline u32 gpuBlending00(u32 uDst, u32 uSrc) { return ((uDst & 0x7BDE) + (uSrc & 0x7BDE)) >> 1; }

// Mode 1, saturating addition per channel.
inline u32 gpuBlending01(u32 uDst, u32 uSrc) {
  u32 r = (uDst & 0x001F) + (uSrc & 0x001F);
  u32 g = (uDst & 0x03E0) + (uSrc & 0x03E0);
  u32 b = (uDst & 0x7C00) + (uSrc & 0x7C00);
  if (r > 0x001F) r = 0x001F;
  if (g > 0x03E0) g = 0x03E0;
  if (b > 0x7C00) b = 0x7C00;
  return r | g | b;
}

// Mode 2, the source subtracted from the destination, floored at 0 per channel.
inline u32 gpuBlending02(u32 uDst, u32 uSrc) {
  s32 r = (s32)(uDst & 0x001F) - (s32)(uSrc & 0x001F);
  s32 g = (s32)(uDst & 0x03E0) - (s32)(uSrc & 0x03E0);
  s32 b = (s32)(uDst & 0x7C00) - (s32)(uSrc & 0x7C00);
  if (r < 0) r = 0;
  if (g < 0) g = 0;
  if (b < 0) b = 0;
  return (u32)(r | g | b);
}

// Mode 3, a quarter of the source added, saturating per channel.
inline u32 gpuBlending03(u32 uDst, u32 uSrc) {
  const u32 q = uSrc >> 2;
  u32 r = (uDst & 0x001F) + (q & 0x0007);
  u32 g = (uDst & 0x03E0) + (q & 0x00E0);
  u32 b = (uDst & 0x7C00) + (q & 0x1C00);
  if (r > 0x001F) r = 0x001F;
  if (g > 0x03E0) g = 0x03E0;
  if (b > 0x7C00) b = 0x7C00;
  return r | g | b;
}

template <u32 MODE>
inline u32 gpuBlending(u32 uDst, u32 uSrc) {
  if constexpr (MODE == 0) return gpuBlending00(uDst, uSrc);
  else if constexpr (MODE == 1) return gpuBlending01(uDst, uSrc);
  else if constexpr (MODE == 2) return gpuBlending02(uDst, uSrc);
  else return gpuBlending03(uDst, uSrc);
}
