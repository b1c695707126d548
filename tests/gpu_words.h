// The words of GP0 packets built from their fields, for the GPU tests and
// benchmarks.
#pragma once

#include "common.h"

// A vertex: y in the high halfword, x in the low one.
inline u32 pos(s32 x, s32 y) { return ((u32)y << 16) | ((u32)x & 0xFFFF); }
// A command word: the command byte and a 24-bit colour.
inline u32 cmd(u32 c, u32 colour = 0) { return (c << 24) | (colour & 0xFFFFFF); }
// A texture coordinate word, with the palette or page word in its high half.
inline u32 tex(u32 u, u32 v, u32 high = 0) { return u | (v << 8) | (high << 16); }
// Texture page word: x base (64-pixel units), y base bit, semi mode, colour mode.
inline u32 tpage(u32 x, u32 y, u32 semi, u32 colour) { return x | (y << 4) | (semi << 5) | (colour << 7); }
// Palette word: column in units of 16, row.
inline u32 clut(u32 x16, u32 y) { return x16 | (y << 6); }
// A 15-bit pixel from its channels.
inline u16 bgr(u32 r, u32 g, u32 b) { return (u16)(r | (g << 5) | (b << 10)); }
