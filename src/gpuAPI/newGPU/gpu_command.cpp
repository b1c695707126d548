// The GP0 command map: parameter words per command byte, the handler table,
// the drawing state and the environment commands E1-E6.
#include "gpuAPI/newGPU/newGPU.h"

s32 PacketCount = 0;
s32 PacketIndex = 0;

s32 DrawingArea[4];
s32 DrawingOffset[2];
u32 TextureWindow[4];
u32 MaskU;
u32 MaskV;
u16* TBA;
u16* CBA;
u32 BLEND_MODE;
u32 TEXT_MODE;
u8 Masking;
u16 PixelMSB;
u32 gpuTexturePage = kNoTexturePage;

// Parameter words by command byte. Bytes without a handler take none, so the
// words after them are commands of their own.
static constexpr u8 packetSizeOf(u32 n) {
  if (n == 0x02) return 2;
  if (n >= 0x20 && n <= 0x23) return 3;  // flat triangle
  if (n >= 0x24 && n <= 0x27) return 6;  // textured triangle
  if (n >= 0x28 && n <= 0x2B) return 4;  // flat quadrilateral
  if (n >= 0x2C && n <= 0x2F) return 8;  // textured quadrilateral
  if (n >= 0x30 && n <= 0x33) return 5;  // Gouraud triangle
  if (n >= 0x34 && n <= 0x37) return 8;  // Gouraud textured triangle
  if (n >= 0x38 && n <= 0x3B) return 7;  // Gouraud quadrilateral
  if (n >= 0x3C && n <= 0x3F) return 11;  // Gouraud textured quadrilateral
  if (n >= 0x40 && n <= 0x43) return 2;  // flat line
  if (n >= 0x48 && n <= 0x4F) return 3;  // flat polyline
  if (n >= 0x50 && n <= 0x53) return 3;  // Gouraud line
  if (n >= 0x58 && n <= 0x5F) return 4;  // Gouraud polyline
  if (n >= 0x60 && n <= 0x63) return 2;  // tile
  if (n >= 0x64 && n <= 0x67) return 3;  // sprite
  if (n >= 0x68 && n <= 0x6B) return 1;  // tile 1 x 1
  if (n >= 0x6C && n <= 0x6F) return 2;  // sprite 1 x 1
  if (n >= 0x70 && n <= 0x73) return 1;  // tile 8 x 8
  if (n >= 0x74 && n <= 0x77) return 2;  // sprite 8 x 8
  if (n >= 0x78 && n <= 0x7B) return 1;  // tile 16 x 16
  if (n >= 0x7C && n <= 0x7F) return 2;  // sprite 16 x 16
  if (n == 0x80) return 3;                // copy rectangle
  if (n == 0xA0 || n == 0xC0) return 2;   // load, store image
  return 0;
}

#define GPU_SIZE1(n) packetSizeOf(n),
#define GPU_SIZE4(n) GPU_SIZE1(n) GPU_SIZE1((n) + 1) GPU_SIZE1((n) + 2) GPU_SIZE1((n) + 3)
#define GPU_SIZE16(n) GPU_SIZE4(n) GPU_SIZE4((n) + 4) GPU_SIZE4((n) + 8) GPU_SIZE4((n) + 12)
#define GPU_SIZE64(n) GPU_SIZE16(n) GPU_SIZE16((n) + 16) GPU_SIZE16((n) + 32) GPU_SIZE16((n) + 48)
const u8 PacketSize[256] = {GPU_SIZE64(0x00) GPU_SIZE64(0x40) GPU_SIZE64(0x80) GPU_SIZE64(0xC0)};
#undef GPU_SIZE64
#undef GPU_SIZE16
#undef GPU_SIZE4
#undef GPU_SIZE1

// E2's 5-bit window-mask field as a texel mask: the lowest set bit of the
// field picks a window of 8 to 128 texels, 0 the whole 256-texel page.
static constexpr u8 textureMaskOf(u32 n) {
  if (n == 0) return 0xFF;
  u32 t = 0;
  while (!(n & (1u << t))) t++;
  return u8((8u << t) - 1);
}
#define GPU_MASK1(n) textureMaskOf(n),
#define GPU_MASK4(n) GPU_MASK1(n) GPU_MASK1((n) + 1) GPU_MASK1((n) + 2) GPU_MASK1((n) + 3)
static constexpr u8 TextureMask[32] = {GPU_MASK4(0)  GPU_MASK4(4)  GPU_MASK4(8)  GPU_MASK4(12)
                                       GPU_MASK4(16) GPU_MASK4(20) GPU_MASK4(24) GPU_MASK4(28)};
#undef GPU_MASK4
#undef GPU_MASK1

void gpuSetTexture(u16 tpage) {
  MaskU = TextureWindow[2];
  MaskV = TextureWindow[3];
  TextureWindow[0] &= ~MaskU;
  TextureWindow[1] &= ~MaskV;
  GPU_GP1 = (GPU_GP1 & ~kGP1TexturePage) | (tpage & kGP1TexturePage);
  BLEND_MODE = ((tpage >> 5) & 3u) << 3;
  // Colour mode 3 is not a mode of its own: draw it as 15-bit direct, which
  // keeps every span-driver index inside its table.
  u32 mode = (tpage >> 7) & 3u;
  if (mode == 3) mode = 2;
  TEXT_MODE = (mode + 1) << 5;
  const u32 row = ((tpage & 0x10) ? 256u : 0u) + (TextureWindow[1] & 0xFFu);
  const u32 column = (tpage & 0xFu) * 64u + ((TextureWindow[0] & 0xFFu) >> (2 - mode));
  TBA = &GPU_FrameBuffer[(row << 10) + column];
  gpuTexturePage = tpage & kGP1TexturePage;
}

void gpuSetCLUT(u16 clut) { CBA = &GPU_FrameBuffer[(clut & 0x7FFFu) * 16u]; }

// The environment commands; w is the command word.
static void gpuDrawMode(u32 w) { gpuSetTexture(u16(w & 0xFFFF)); }

static void gpuTextureWindowCommand(u32 w) {
  const u32 maskU = TextureMask[w & 0x1F];
  const u32 maskV = TextureMask[(w >> 5) & 0x1F];
  TextureWindow[0] = (((w >> 10) & 0x1F) * 8) & ~maskU;
  TextureWindow[1] = (((w >> 15) & 0x1F) * 8) & ~maskV;
  TextureWindow[2] = maskU;
  TextureWindow[3] = maskV;
  gpuSetTexture(gp1TexturePage(GPU_GP1));
  isSkip = 0;
}

static void gpuDrawingAreaTopLeft(u32 w) {
  DrawingArea[0] = s32(w & 0x3FF);
  DrawingArea[1] = s32((w >> 10) & 0x3FF);
  isSkip = 0;
}

static void gpuDrawingAreaBottomRight(u32 w) {
  DrawingArea[2] = s32(w & 0x3FF) + 1;
  DrawingArea[3] = s32((w >> 10) & 0x3FF) + 1;
  isSkip = 0;
}

static s32 signExtend11(u32 v) { return s32(v << 21) >> 21; }

static void gpuDrawingOffsetCommand(u32 w) {
  DrawingOffset[0] = signExtend11(w & 0x7FF);
  DrawingOffset[1] = signExtend11((w >> 11) & 0x7FF);
  isSkip = 0;
}

static void gpuMaskSettings(u32 w) {
  Masking = (w & 2) ? 4 : 0;
  PixelMSB = (w & 1) ? 0x8000 : 0;
}

// The decoder's instances: E1-E6 and the bytes without effect. The drawing
// and image commands are explicit specializations of the primitive set-up.
template <u32 N>
void gpuSendPacketFunction() {
  const u32 w = PacketBuffer.U4[0];
  if constexpr (N == 0xE1) gpuDrawMode(w);
  if constexpr (N == 0xE2) gpuTextureWindowCommand(w);
  if constexpr (N == 0xE3) gpuDrawingAreaTopLeft(w);
  if constexpr (N == 0xE4) gpuDrawingAreaBottomRight(w);
  if constexpr (N == 0xE5) gpuDrawingOffsetCommand(w);
  if constexpr (N == 0xE6) gpuMaskSettings(w);
  (void)w;
}

#define GPU_CMD1(n) &gpuSendPacketFunction<(n)>,
#define GPU_CMD4(n) GPU_CMD1(n) GPU_CMD1((n) + 1) GPU_CMD1((n) + 2) GPU_CMD1((n) + 3)
#define GPU_CMD16(n) GPU_CMD4(n) GPU_CMD4((n) + 4) GPU_CMD4((n) + 8) GPU_CMD4((n) + 12)
#define GPU_CMD64(n) GPU_CMD16(n) GPU_CMD16((n) + 16) GPU_CMD16((n) + 32) GPU_CMD16((n) + 48)
const PSPF gpuSendPackedDriver[256] = {GPU_CMD64(0x00) GPU_CMD64(0x40) GPU_CMD64(0x80) GPU_CMD64(0xC0)};
#undef GPU_CMD64
#undef GPU_CMD16
#undef GPU_CMD4
#undef GPU_CMD1
