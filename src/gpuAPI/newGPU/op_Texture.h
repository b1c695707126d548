// Texel fetch from a texture page and its palette.
//
// tCor, the packed texture coordinate of polygon rows, holds u in bits 16-30
// and v in bits 0-14, each unsigned 8.7 fixed point, with a guard bit above
// each (bits 15 and 31) that the window mask clears after every step, so u
// and v wrap independently.
//
// Addresses are plain row-major offsets from TBA and CBA: a texture running
// past column 1023 continues in the next row. With u, v inside the window
// and TBA, CBA inside video memory, a page at the right edge of row 511 or a
// palette near its end reaches at most 240 pixels past the last pixel; those
// reads land in the zeroed guard tail behind GPU_FrameBuffer.
#pragma once

#include "gpuAPI/newGPU/newGPU.h"

inline u32 gpuTexU(u32 tCor) { return tCor >> 23; }
inline u32 gpuTexV(u32 tCor) { return (tCor >> 7) & 0xFF; }

// Palette indices are read as bytes: on the little-endian host byte k of a
// texel row is bits 8(k & 1) to 8(k & 1) + 7 of its pixel k >> 1, so index u
// of a 4-bit row is a nibble of byte u >> 1 and of an 8-bit row byte u.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texel bytes follow the pixels' byte order");
inline const u8* gpuTexelBytes(const u16* row) { return reinterpret_cast<const u8*>(row); }
// 4-bit palette texels: four indices per pixel, lowest nibble leftmost.
inline u32 gpuTexelIndex4(const u16* row, u32 u) { return (gpuTexelBytes(row)[u >> 1] >> ((u & 1) << 2)) & 0x0F; }
inline u16 gpuTexel4(const u16* row, const u16* clut, u32 u) { return clut[gpuTexelIndex4(row, u)]; }
// 8-bit palette texels: two indices per pixel, low byte leftmost.
inline u16 gpuTexel8(const u16* row, const u16* clut, u32 u) { return clut[gpuTexelBytes(row)[u]]; }
// 15-bit direct texels.
inline u16 gpuTexel15(const u16* row, u32 u) { return row[u]; }

// The texel of texture mode MODE (1 4-bit, 2 8-bit, 3 15-bit) at column u of
// a texel row.
template <u32 MODE>
inline u16 gpuTexel(const u16* row, const u16* clut, u32 u) {
  if constexpr (MODE == 1) return gpuTexel4(row, clut, u);
  else if constexpr (MODE == 2) return gpuTexel8(row, clut, u);
  else return gpuTexel15(row, u);
}

// The texel at the packed coordinate tCor of the page at tba. The palette
// modes take the byte offset of the texel row (v * 2048) and of the index
// straight from the packed fields, without forming u and v.
inline u32 gpuTexRowBytes(u32 tCor) { return (tCor << 4) & 0x7F800; }
inline u32 gpuTextureIndexW0(u32 tCor, const u16* tba) {
  const u32 b = gpuTexelBytes(tba)[gpuTexRowBytes(tCor) + (tCor >> 24)];
  return (b >> ((tCor >> 21) & 4)) & 0x0F;
}
inline u16 gpuTextureMappingW0_Ex(u32 tCor, const u16* tba, const u16* cba) { return cba[gpuTextureIndexW0(tCor, tba)]; }
inline u16 gpuTextureMappingW1_Ex(u32 tCor, const u16* tba, const u16* cba) {
  return cba[gpuTexelBytes(tba)[gpuTexRowBytes(tCor) + (tCor >> 23)]];
}
inline u16 gpuTextureMappingW2_Ex(u32 tCor, const u16* tba) { return gpuTexel15(tba + (gpuTexV(tCor) << 10), gpuTexU(tCor)); }

template <u32 MODE>
inline u16 gpuTextureMapping(u32 tCor, const u16* tba, const u16* cba) {
  if constexpr (MODE == 1) return gpuTextureMappingW0_Ex(tCor, tba, cba);
  else if constexpr (MODE == 2) return gpuTextureMappingW1_Ex(tCor, tba, cba);
  else return gpuTextureMappingW2_Ex(tCor, tba);
}
