// Span drivers of the software GPU: the registers that the set-up routines
// fill before calling a driver, the lighting table and the driver tables.
//
// A driver draws one polygon row, one rectangle row or one line pixel. Which
// one is chosen by the span-driver index, whose bits are:
//   bit 0     lighting (textured: modulate by r4/g4/b4; untextured: colour
//             from r4/g4/b4, or the Gouraud colour with bit 7)
//   bit 1     semi-transparency
//   bit 2     mask test (Masking): destination pixels with bit 15 stay
//   bits 3-4  semi-transparency mode (BLEND_MODE)
//   bits 5-6  texture mode (TEXT_MODE): none, 4-bit, 8-bit palette, 15-bit
//   bit 7     Gouraud shading (polygons only, acts together with bit 0)
// Rows are half-open: Pixel is drawn, PixelEnd is not.
#pragma once

#include "common.h"

typedef void (*PF)();

constexpr bool spanLight(u32 n) { return (n & 0x01) != 0; }
constexpr bool spanSemi(u32 n) { return (n & 0x02) != 0; }
constexpr bool spanMaskTest(u32 n) { return (n & 0x04) != 0; }
constexpr u32 spanBlendMode(u32 n) { return (n >> 3) & 3; }
constexpr u32 spanTextureMode(u32 n) { return (n >> 5) & 3; }
constexpr bool spanGouraud(u32 n) { return (n & 0x80) != 0; }

// Indices that behave alike share one instance: the mode bits 3-4 do nothing
// without semi-transparency, and the Gouraud bit 7 nothing without bit 0.
constexpr u32 gpuPolyCanon(u32 n) {
  if (!(n & 0x02)) n &= ~0x18u;
  if (!(n & 0x01)) n &= ~0x80u;
  return n;
}

// Span-driver registers.
extern u16* Pixel;     // first pixel of the row, or the pixel of a line
extern u16* PixelEnd;  // one past the row's last pixel
extern u32 PixelData;  // flat colour: a 15-bit pixel, bit 15 clear
extern s32 u4, v4;     // polygons: 16.16 texel of the row start; rectangles: plain texel
extern s32 r4, g4, b4; // light colour: bytes, or 16.16 for Gouraud rows
extern s32 du4, dv4, dr4, dg4, db4;  // per-pixel gradients of the set-up
extern u32 tInc, tMsk; // packed texture step and window mask of polygon rows
extern u32 lInc;       // packed Gouraud colour step of polygon rows

// Lighting table: entry (c << 5) | l = min(31, (c * l) >> 4).
extern u8 gpuLitT[1024];
// gpuLitT's entries shifted into the green field, without and with the
// pixel bit: the green lookups of the split palette's lighting.
extern u16 gpuLitGreen[2][1024];
// Saturating difference and sum tables; kept for completeness, no driver reads them.
extern u8 gpuSubT[1024];
extern u8 gpuAddT[1024];

bool gpuInnerInit();

extern const PF gpuPolySpanDrivers[256];
extern const PF gpuSpriteSpanDrivers[128];
extern const PF gpuPixelDrivers[16];

extern PF gpuPolySpanDriver;
// The index gpuPolySpanDriver was taken from (set with it by the polygon
// commands), so that the set-up can draw its rows with that driver inline.
extern u32 gpuPolySpanIndex;
extern PF gpuSpriteSpanDriver;

// The index of driver in table[0..size), where `index` (size a power of two)
// is tried first and updated; false for a driver outside the table.
inline bool gpuDriverIndex(const PF* table, u32 size, PF driver, u32& index) {
  index &= size - 1;
  if (table[index] == driver) return true;
  // Set without its index: find it (rare, not on the commands' path).
  for (u32 n = 0; n < size; ++n)
    if (table[n] == driver) {
      index = n;
      return true;
    }
  return false;
}
// The index gpuSpriteSpanDriver was taken from, as gpuPolySpanIndex.
extern u32 gpuSpriteSpanIndex;
extern PF gpuPixelDriver;
