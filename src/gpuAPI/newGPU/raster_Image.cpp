// Video-memory transfers: the load and store windows that the data port
// then streams through, the copy inside video memory and the fill.
#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/raster.h"

namespace {

constexpr u32 kVramPixelMask = kVramPixels - 1;

// Packet words: 0 command; 1 x, y; 2 width, height. Returns false (and
// opens nothing) for an empty window.
bool gpuOpenWindow(s32& counter) {
  const GPUPacket& p = PacketBuffer;
  const s32 x = p.U2[2] & 0x3FF;
  const s32 y = p.U2[3] & 0x1FF;
  const s32 w = p.U2[4];
  s32 h = p.U2[5];
  if (y + h > (s32)kVramHeight) h = (s32)kVramHeight - y;
  counter = w * h;
  if (counter == 0) {
    // Nothing to transfer. Bit 27 pauses the display output, so it stays
    // set only while another window is really open.
    if (FrameToWrite <= 0 && FrameToRead == 0) GPU_GP1 &= ~kGP1TransferOpen;
    return false;
  }
  x_start = px = x;
  x_end = x + w;
  py = y;
  y_end = y + h;
  pvram = gpuRow(y);
  GPU_GP1 |= kGP1TransferOpen;
  return true;
}

}  // namespace

void gpuLoadImage() { gpuOpenWindow(FrameToWrite); }
void gpuStoreImage() { gpuOpenWindow(FrameToRead); }

// Packet words: 0 command; 1 source x, y; 2 destination x, y; 3 width,
// height. Rows are copied top to bottom and pixels left to right, each read
// after the writes before it, so an overlapping move repeats what it already
// copied. A row wider than what is left of its video-memory row runs on
// into the following rows; past the last pixel it wraps to the first.
void gpuMoveImage() {
  const GPUPacket& p = PacketBuffer;
  const u32 sx = p.U2[2] & 0x3FF, sy = p.U2[3] & 0x1FF;
  const u32 tx = p.U2[4] & 0x3FF, ty = p.U2[5] & 0x1FF;
  const u32 w = p.U2[6], h = p.U2[7];
  if ((sx == tx && sy == ty) || sy + h > kVramHeight || ty + h > kVramHeight || h == 0) return;
  u32 src = (sy << 10) + sx, dst = (ty << 10) + tx;
  for (u32 row = 0; row < h; ++row, src += kVramWidth, dst += kVramWidth) {
    for (u32 i = 0; i < w; ++i) GPU_FrameBuffer[(dst + i) & kVramPixelMask] = GPU_FrameBuffer[(src + i) & kVramPixelMask];
  }
}

// Packet words: 0 colour; 1 x, y; 2 width, height, all signed and unmasked.
// The drawing area, offset, mask settings and interlace do not apply.
void gpuClearImage() {
  if (isSkip || (isSkipOutput && hardframeskip_image)) return;
  const GPUPacket& p = PacketBuffer;
  const s32 x = p.S2[2], y = p.S2[3];
  const s32 x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
  const s32 x1 = x + p.S2[4] < (s32)kVramWidth ? x + p.S2[4] : (s32)kVramWidth;
  const s32 y1 = y + p.S2[5] < (s32)kVramHeight ? y + p.S2[5] : (s32)kVramHeight;
  if (x0 >= x1 || y0 >= y1) return;
  const u16 colour = (u16)gpuColour15(p.U4[0]);
  for (s32 row = y0; row < y1; ++row) {
    u16* const line = gpuRow(row);
    // Most frames begin with a fill of the whole screen.
#pragma GCC unroll 8
    for (s32 col = x0; col < x1; ++col) line[col] = colour;
  }
}
