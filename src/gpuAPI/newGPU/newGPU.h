// The software GPU's shared state: video memory, the GP0 packet, the drawing
// state, the image-transfer window and the frame flags. The decoder, ports,
// display output (gpu_command, newGPU, gpu_display) and the primitive set-up
// and span drivers all work on these globals.
#pragma once

#include "common.h"
#include "gpuAPI/gpuAPI.h"

// ---------------------------------------------------------------------------
// The status word GPU_GP1 (read at the GPU status port).
constexpr u32 kGP1ResetValue = 0x14802000;
constexpr u32 kGP1TexturePage = 0x000007FF;     // bits 0-10: the texture page in force
constexpr u32 kGP1DisplayMode = 0x007F0000;     // bits 16-22: the GP1 0x08 mode
constexpr u32 kGP1DisplayDisabled = 0x00800000; // bit 23
constexpr u32 kGP1Rgb24 = 0x00200000;           // bit 21: 24-bit display output
constexpr u32 kGP1TransferOpen = 0x08000000;    // bit 27: an image transfer window is open
constexpr u32 kGP1Ready = 0x14000000;           // bits 26, 28: ready for a command word, a DMA block
constexpr u32 kGP1DmaDirection = 0x60000000;    // bits 29-30: the GP1 0x04 direction
constexpr u32 kGP1Field = 0x80000000;           // bit 31: toggles every vertical blank
// The display output pauses while a transfer is open or the display is off.
constexpr u32 kGP1NoOutput = kGP1TransferOpen | kGP1DisplayDisabled;

inline u16 gp1TexturePage(u32 gp1) { return u16(gp1 & 0xFFFF); }
inline u32 gp1HorizontalMode(u32 gp1) { return (gp1 >> 16) & 7; }
inline u32 gp1VerticalMode(u32 gp1) { return (gp1 >> 19) & 3; }
inline bool gp1Pal(u32 gp1) { return (gp1 >> 20) & 1; }
inline bool gp1Rgb24(u32 gp1) { return (gp1 & kGP1Rgb24) != 0; }
// The mode bits that GP1 0x08 sets from its data: width bits 0-1 and the
// height, PAL, 24-bit and interlace bits 2-5 in bits 17-22, bit 6 in bit 16.
inline u32 gp1DisplayModeOf(u32 data) { return ((data & 0x3F) << 17) | (((data >> 6) & 1) << 16); }

// ---------------------------------------------------------------------------
// Video memory: 1024 x 512 pixels of 16 bits, pixel (x, y) at y * 1024 + x.
constexpr u32 kVramWidth = 1024;
constexpr u32 kVramHeight = 512;
constexpr u32 kVramPixels = kVramWidth * kVramHeight;
// A zeroed tail behind the last row. Texel and palette reads near the end of
// video memory (a texture page at the right edge of row 511, a palette at
// column 1008 of row 511) run at most 240 pixels past it; they land here and
// read 0. Nothing ever writes, saves or shows the tail.
constexpr u32 kVramGuardPixels = 2048;
extern u16 GPU_FrameBuffer[kVramPixels + kVramGuardPixels];

// The index of pixel (x, y) with both coordinates wrapped into video memory.
inline u32 gpuVramIndex(s32 x, s32 y) { return ((u32(y) & (kVramHeight - 1)) << 10) | (u32(x) & (kVramWidth - 1)); }

// ---------------------------------------------------------------------------
// The GP0 packet: one command word and its parameter words. Byte 3 is the
// command byte; half-word 2k is the low half of word k (little-endian host).
union GPUPacket {
  u32 U4[16];
  s32 S4[16];
  u16 U2[32];
  s16 S2[32];
  u8 U1[64];
  s8 S1[64];
};
static_assert(sizeof(GPUPacket) == 64, "GP0 packet size");

typedef void (*PSPF)();

extern GPUPacket PacketBuffer;
// Parameter words still expected (0: the next word starts a command) and the
// word index the next one is stored at. The polyline handlers set both to keep
// their packet open.
extern s32 PacketCount;
extern s32 PacketIndex;
// Parameter words that follow each command byte.
extern const u8 PacketSize[256];
// The handler of each command byte.
extern const PSPF gpuSendPackedDriver[256];

// The handler of command byte N, one instance per byte. The environment
// commands E1-E6 and the bytes without effect are defined with the decoder;
// the drawing and image commands listed in GPU_PRIMITIVE_COMMANDS are defined
// with the primitive set-up, each as an explicit specialization:
//   #define DEFINE(N) template <> void gpuSendPacketFunction<N>() { ... }
//   GPU_PRIMITIVE_COMMANDS(DEFINE)
template <u32 N>
void gpuSendPacketFunction();

#define GPU_COMMAND_RUN4(X, N) X(N) X((N) + 1) X((N) + 2) X((N) + 3)
// 0x02 fill; 0x20-0x3F polygons; 0x40-0x43, 0x48-0x53, 0x58-0x5F lines and
// polylines; 0x60-0x7F rectangles; 0x80 move; 0xA0 load; 0xC0 store.
#define GPU_PRIMITIVE_COMMANDS(X)                                                                     \
  X(0x02)                                                                                             \
  GPU_COMMAND_RUN4(X, 0x20) GPU_COMMAND_RUN4(X, 0x24) GPU_COMMAND_RUN4(X, 0x28) GPU_COMMAND_RUN4(X, 0x2C) \
  GPU_COMMAND_RUN4(X, 0x30) GPU_COMMAND_RUN4(X, 0x34) GPU_COMMAND_RUN4(X, 0x38) GPU_COMMAND_RUN4(X, 0x3C) \
  GPU_COMMAND_RUN4(X, 0x40) GPU_COMMAND_RUN4(X, 0x48) GPU_COMMAND_RUN4(X, 0x4C) GPU_COMMAND_RUN4(X, 0x50) \
  GPU_COMMAND_RUN4(X, 0x58) GPU_COMMAND_RUN4(X, 0x5C) GPU_COMMAND_RUN4(X, 0x60) GPU_COMMAND_RUN4(X, 0x64) \
  GPU_COMMAND_RUN4(X, 0x68) GPU_COMMAND_RUN4(X, 0x6C) GPU_COMMAND_RUN4(X, 0x70) GPU_COMMAND_RUN4(X, 0x74) \
  GPU_COMMAND_RUN4(X, 0x78) GPU_COMMAND_RUN4(X, 0x7C)                                                 \
  X(0x80) X(0xA0) X(0xC0)

#define GPU_DECLARE_PRIMITIVE_COMMAND(N) \
  template <>                            \
  void gpuSendPacketFunction<N>();
GPU_PRIMITIVE_COMMANDS(GPU_DECLARE_PRIMITIVE_COMMAND)
#undef GPU_DECLARE_PRIMITIVE_COMMAND

// ---------------------------------------------------------------------------
// Drawing state, set by E1-E6, the textured primitives and gpuReset.
// x1, y1 (first drawable column and row, 0-1023), x2, y2 (just past the last,
// 1-1024). Signed, so that the set-up compares them with signed coordinates;
// y2 may exceed 512 and must be limited to video memory where rows are drawn.
extern s32 DrawingArea[4];
// x, y added to every vertex, each -1024 to 1023.
extern s32 DrawingOffset[2];
// x offset, y offset (texels, multiples of 8, mask bits cleared), u mask, v mask
// (each 2^k - 1, k from 3 to 8).
extern u32 TextureWindow[4];
// The texture-window masks in force (copied by gpuSetTexture).
extern u32 MaskU;
extern u32 MaskV;
// Texel origin of the current page (page plus window offset) and palette.
extern u16* TBA;
extern u16* CBA;
// Semi-transparency mode in span-driver index bits 3-4: 0x00, 0x08, 0x10, 0x18.
extern u32 BLEND_MODE;
// Texture colour mode in index bits 5-6: 0x20 4-bit, 0x40 8-bit, 0x60 15-bit.
// Colour mode 3 is taken as 15-bit direct, so it is never 0x80.
extern u32 TEXT_MODE;
// 0 or 4: mask-test bit of the span-driver index (E6 bit 1).
extern u8 Masking;
// 0 or 0x8000, ORed into every pixel drawn (E6 bit 0).
extern u16 PixelMSB;

// Applies a texture page (GP0 E1, textured polygons, sprites and E2 through
// GPU_GP1): masks, GPU_GP1 bits 0-10, BLEND_MODE, TEXT_MODE and TBA.
void gpuSetTexture(u16 tpage);
// The page bits (0-10) that masks, modes and TBA were last made from, or
// kNoTexturePage once the texture window changed without them (gpuReset).
constexpr u32 kNoTexturePage = 0xFFFFFFFF;
extern u32 gpuTexturePage;
// Applies a page unless it is the one in force both in GPU_GP1 and in the
// values made from it: the primitives, which mostly draw from one page.
inline void gpuUseTexture(u16 tpage) {
  const u32 page = tpage & kGP1TexturePage;
  if (page != gpuTexturePage || (GPU_GP1 & kGP1TexturePage) != page) gpuSetTexture(tpage);
}
// Points CBA at the palette of a clut field: pixel (clut & 0x7FFF) * 16.
void gpuSetCLUT(u16 clut);

// ---------------------------------------------------------------------------
// The image-transfer window, opened by gpuLoadImage / gpuStoreImage and
// stepped by the data-port and DMA routines one pixel at a time.
extern s32 px;       // column of the next pixel
extern s32 py;       // row of the next pixel
extern s32 x_start;  // first column; px returns here at each row change
extern s32 x_end;    // column just past the window (may exceed 1024)
extern s32 y_end;    // row just past the window (at most 512)
extern u16* pvram;   // start of row py in GPU_FrameBuffer
extern s32 FrameToWrite;  // > 0 while a load is open (width * height)
extern s32 FrameToRead;   // != 0 while a store is open (width * height)


// ---------------------------------------------------------------------------
// Primitive and image set-up, defined with the rasteriser. Each reads
// PacketBuffer and the drawing state; the drawing ones call the current span
// driver and drop their primitive in skipped frames.
void gpuDrawF3();
void gpuDrawFT3();
void gpuDrawG3();
void gpuDrawGT3();
void gpuDrawS();
void gpuDrawT();
void gpuDrawLF();
void gpuDrawLG();
// Open the transfer window (x & 0x3FF, y & 0x1FF, height limited to 512 - y),
// set FrameToWrite / FrameToRead to width * height and GPU_GP1 bit 27. A
// width or height of 0 opens nothing and leaves bit 27 clear (the display
// output pauses while bit 27 is set).
void gpuLoadImage();
void gpuStoreImage();
// Copy a rectangle inside video memory; every access wraps within 1024 x 512.
void gpuMoveImage();
void gpuClearImage();
// Fills the reciprocal table of the set-up (called by NEWGPU_init).
void xInit();

// ---------------------------------------------------------------------------
// Frame state (display output and frame skip).
// Set together when the coming frame is skipped; E2-E5 clear isSkip alone.
extern u32 isSkip;
extern u32 isSkipOutput;
// Row mask in force: a row y with (y & linesInterlace) != 0 is neither drawn
// nor shown.
extern s32 linesInterlace;

// ---------------------------------------------------------------------------
// GPU core state outside the drawing path.
// Data-port read latch: the last word of a store or a GP1 0x10 answer.
extern u32 GP0;
// Display settings: x, y, width, height, horizontal range start, vertical
// range start, horizontal range end, vertical range end.
extern u32 DisplayArea[8];
extern s32 isPAL;

void gpuReset();

// The software back end's entry points.
bool NEWGPU_init();
void NEWGPU_done();
bool NEWGPU_freeze(bool bWrite, GPUFreeze* p);
void NEWGPU_vSinc();
void NEWGPU_dmaChain(u32* baseAddr, u32 dmaVAddr);
void NEWGPU_writeDataMem(u32* dmaAddress, s32 dmaCount);
void NEWGPU_readDataMem(u32* dmaAddress, s32 dmaCount);
void NEWGPU_writeData(u32 data);
void NEWGPU_writeStatus(u32 data);
u32 NEWGPU_readData();

// The packet assembler: every GP0 word that is not a pixel of an open load
// goes through here, from the port, DMA blocks and DMA lists alike.
inline void gpuCheckPacket(u32 uData) {
  if (PacketCount == 0) {
    PacketBuffer.U4[0] = uData;
    PacketCount = PacketSize[uData >> 24];
    PacketIndex = 1;
  } else {
    // A handler that keeps its packet open stays within the 16 words.
    PacketBuffer.U4[PacketIndex & 15] = uData;
    PacketIndex++;
    PacketCount--;
  }
  if (PacketCount == 0) gpuSendPackedDriver[PacketBuffer.U1[3]]();
}
