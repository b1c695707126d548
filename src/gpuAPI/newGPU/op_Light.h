// Lighting of texels and the pixel of a packed light colour.
//
// Packed light colour lCol: red 8.3 fixed point in bits 21-31, green 8.3 in
// bits 10-20, blue 8.2 in bits 0-9. A channel's 5-bit light value is the top
// five bits of its integer part: red bits 27-31, green 16-20, blue 5-9.
#pragma once

#include "gpuAPI/newGPU/inner.h"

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

// The 15-bit pixel whose channels are the light values of lCol.
inline u32 gpuLightingRGB_Ex(u32 lCol) {
  return ((lCol << 5) & 0x7C00) | ((lCol >> 11) & 0x03E0) | (lCol >> 27);
}
