// A plain reference rasteriser for the GPU tests: per-pixel loops written
// straight from the drawing rules, with separate channels and coordinates
// instead of packed words, and closed-form edges instead of running sums.
// It draws into a copy of video memory so that a test can compare it with
// what the real set-up and span drivers drew into GPU_FrameBuffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpuAPI/newGPU/newGPU.h"

namespace ref {

// Two ways of stating the texel fetch and the colour of untextured lit rows;
// both must give the same pixels.
enum class Statement {
  // Palette texels addressed in bytes from TBA, nibble by u & 1; the plain
  // light colour of an untextured row as (byte >> 3) per channel.
  kBytes,
  // Palette texels as fields of 16-bit pixels (u / 4 or u / 2); the plain
  // light colour packed and turned into a pixel.
  kPixelFields,
};

// Video memory with the guard tail, as the real one.
constexpr u32 kVramTotal = kVramPixels + kVramGuardPixels;
using Vram = std::vector<u16>;
Vram snapshot();
// Where the real video memory (guard tail included) first differs from want.
::testing::AssertionResult sameVram(const Vram& want);

// Pixels the reference has written since the program started, so that a
// random test can tell how much it really drew.
extern u64 pixelsWritten;

// Every register and piece of drawing state a driver reads, as offsets into
// video memory where the real ones are pointers.
struct SpanState {
  u32 pixel = 0, pixelEnd = 0;  // offsets; a row is [pixel, pixelEnd)
  u32 pixelData = 0;
  u16 pixelMSB = 0;
  s32 u4 = 0, v4 = 0, r4 = 0, g4 = 0, b4 = 0;
  u32 tInc = 0, tMsk = 0, lInc = 0;
  u32 tba = 0, cba = 0;  // offsets
  u32 maskU = 0xFF;
  bool abbey = false;
};
// Reads the real registers (Pixel, TBA, ... and the drawing state).
SpanState captureSpanState();
// Writes s into the real registers.
void applySpanState(const SpanState& s);

// Per-channel arithmetic of the blending modes and of lighting.
u32 blend(u32 mode, u32 dst, u32 src);
u32 light(u32 texel, u32 lr, u32 lg, u32 lb);  // light values 0-31

// One polygon row / rectangle row / line pixel for index n.
void polyRow(Vram& vram, u32 n, const SpanState& s, Statement st = Statement::kBytes);
// Returns the u4 that the rectangle driver leaves.
s32 spriteRow(Vram& vram, u32 n, const SpanState& s, Statement st = Statement::kBytes);
void linePixel(Vram& vram, u32 n, const SpanState& s);

// Drawing state of the set-up.
struct DrawState {
  s32 x1 = 0, y1 = 0, x2 = 1024, y2 = 512;  // drawing area
  s32 offx = 0, offy = 0;
  u32 maskU = 0xFF, maskV = 0xFF;
  u32 tba = 0, cba = 0;
  u16 msb = 0;
  s32 interlace = 0;
  bool abbey = false;
};
void applyDrawState(const DrawState& d);

// Whole primitives from a packet (the same words as the real set-up reads),
// drawn with index n.
void triangle(Vram& vram, const u32* words, bool textured, bool gouraud, u32 n, const DrawState& d);
void rectangle(Vram& vram, const u32* words, bool sprite, u32 n, const DrawState& d);
void line(Vram& vram, const u32* words, bool gouraud, u32 n, const DrawState& d);

}  // namespace ref
