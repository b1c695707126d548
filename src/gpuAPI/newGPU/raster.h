// Helpers shared by the primitive set-up routines.
#pragma once

#include "gpuAPI/newGPU/newGPU.h"

// A 24-bit GP0 colour (red bits 0-7, green 8-15, blue 16-23) as a 15-bit
// pixel: the top five bits of each channel, bit 15 clear.
inline u32 gpuColour15(u32 c) { return ((c & 0xF8) >> 3) | ((c & 0xF800) >> 6) | ((c >> 9) & 0x7C00); }

// The drawing area limited to video memory. The area's bottom may be set as
// far as row 1024 and a restored state may hold anything; rows and columns
// outside the 1024 x 512 pixels are never drawn.
struct GpuClip {
  s32 x1, y1, x2, y2;  // first column and row, column and row just past the last
};
inline GpuClip gpuDrawingClip() {
  auto clamp = [](s32 v, s32 hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  return {clamp(DrawingArea[0], (s32)kVramWidth), clamp(DrawingArea[1], (s32)kVramHeight),
          clamp(DrawingArea[2], (s32)kVramWidth), clamp(DrawingArea[3], (s32)kVramHeight)};
}

// The first pixel of row y (0-511) in video memory.
inline u16* gpuRow(s32 y) { return GPU_FrameBuffer + ((u32)y << 10); }
