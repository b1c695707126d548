// The software GPU's control side: frame settings, reset, start-up, the GP1
// commands and the save-state record.
#include "gpuAPI/newGPU/newGPU.h"

#include <cstring>

// Frame settings, changed by the menu and the hot keys.
s32 skipCount = 0;
s32 skipRate = 1;
bool displayFrameInfo = true;
bool displayGpuStats = false;
bool displayVideoMemory = false;
bool activeNullGPU = false;
bool enableFrameLimit = false;
bool enableAbbeyHack = false;
s32 linesInterlace = 0;
s32 linesInterlace_user = linesInterlace;
bool hardframeskip_line = true;
bool hardframeskip_poly = true;
bool hardframeskip_sprite = true;
bool hardframeskip_image = true;
bool hardframeskip_blit = true;

alignas(64) u16 GPU_FrameBuffer[kVramPixels + kVramGuardPixels];
GPUPacket PacketBuffer;
u32 GPU_GP1;

u32 isSkip = 0;
u32 isSkipOutput = 0;

s32 px, py, x_start, x_end, y_end;
u16* pvram = GPU_FrameBuffer;
s32 FrameToWrite = 0;
s32 FrameToRead = 0;

u32 GP0 = 0;
u32 DisplayArea[8];
s32 isPAL = 0;

// Indexed by GPU_GP1 bits 16-18, where data bit 6 of GP1 0x08 lands lowest: data 0x01 gives index
// 2 and 320, data 0x41 gives index 3 and 384.
static constexpr u32 HorizontalResolution[8] = {256, 368, 320, 384, 512, 512, 640, 640};
// Indexed by bits 19-20, height bit below PAL bit: PAL alone is index 2, so 256 rows; with the
// height bit set both standards give 480.
static constexpr u32 VerticalResolution[4] = {240, 480, 256, 480};

void gpuReset() {
  GPU_GP1 = kGP1ResetValue;
  TextureWindow[0] = 0;
  TextureWindow[1] = 0;
  TextureWindow[2] = 255;
  TextureWindow[3] = 255;
  gpuTexturePage = kNoTexturePage;
  DisplayArea[2] = 256;
  DisplayArea[3] = 240;
  DisplayArea[6] = 256;
  DisplayArea[7] = 240;
  DrawingArea[2] = 256;
  DrawingArea[3] = 240;
}

// Everything the GPU keeps, as at program start, then the reset: a game
// booted after another finds none of its display position, drawing settings,
// open transfer or picture.
static void gpuPowerOn() {
  memset(GPU_FrameBuffer, 0, sizeof(GPU_FrameBuffer));
  memset(&PacketBuffer, 0, sizeof(PacketBuffer));
  PacketCount = PacketIndex = 0;
  FrameToWrite = FrameToRead = 0;
  px = py = x_start = x_end = y_end = 0;
  pvram = GPU_FrameBuffer;
  memset(DrawingArea, 0, sizeof(DrawingArea));
  memset(DrawingOffset, 0, sizeof(DrawingOffset));
  memset(DisplayArea, 0, sizeof(DisplayArea));
  MaskU = MaskV = 0;
  TBA = CBA = nullptr;
  BLEND_MODE = TEXT_MODE = 0;
  Masking = 0;
  PixelMSB = 0;
  GP0 = 0;
  isPAL = 0;
  isSkip = isSkipOutput = 0;
  linesInterlace = 0;
  gpuReset();
}

bool NEWGPU_init() {
  gpuPowerOn();
  xInit();
  return true;
}

void NEWGPU_done() {}

// Sets the display size and PAL flag from the mode bits of GPU_GP1.
static void gpuApplyDisplayMode() {
  DisplayArea[2] = HorizontalResolution[gp1HorizontalMode(GPU_GP1)];
  DisplayArea[3] = VerticalResolution[gp1VerticalMode(GPU_GP1)];
  isPAL = gp1Pal(GPU_GP1);
}

// The answer is left in the GP0 latch for a later data-port read. Selectors without a case answer
// 0.
static void gpuInformation(u32 data) {
  switch (data & 0xFFFF) {
    case 0:
    case 1:
    case 3:
      GP0 = u32(DrawingArea[0]) | (u32(DrawingArea[1]) << 10);
      break;
    case 4:
      // The area keeps its far edge just past the last pixel, so 1 comes off each: 320 x 240
      // answers 319 | (239 << 10) = 245055.
      GP0 = u32(DrawingArea[2] - 1) | (u32(DrawingArea[3] - 1) << 10);
      break;
    case 5:
    case 6:
      // Each signed offset is cut to 11 bits of two's complement, so -1 becomes 0x7FF and cannot
      // spill into its neighbour.
      GP0 = (u32(DrawingOffset[0]) & 0x7FF) | ((u32(DrawingOffset[1]) & 0x7FF) << 11);
      break;
    case 7:
      GP0 = 2;
      break;
    default:
      GP0 = 0;
      break;
  }
}

void NEWGPU_writeStatus(u32 data) {
  switch (data >> 24) {
    case 0x00:
      // The reset keeps a packet under way.
      gpuReset();
      break;
    case 0x01:
    case 0x02:
      // Bit 27 and both counters are cleared together because they describe the same window. With
      // PacketCount at 0, gpuCheckPacket takes the next word as a new command.
      GPU_GP1 &= ~kGP1TransferOpen;
      FrameToWrite = 0;
      FrameToRead = 0;
      PacketCount = 0;
      break;
    case 0x03:
      GPU_GP1 = (GPU_GP1 & ~kGP1DisplayDisabled) | ((data & 1) << 23);
      break;
    case 0x04:
      // The whole word is compared: 0x04000004 also selects direction 0 but leaves the packet
      // open.
      if (data == 0x04000000) PacketCount = 0;
      GPU_GP1 = (GPU_GP1 & ~kGP1DmaDirection) | ((data & 3) << 29);
      break;
    case 0x05:
      DisplayArea[0] = data & 0x3FF;
      DisplayArea[1] = (data >> 10) & 0x1FF;
      break;
    case 0x06:
      // Start and end share the 24 data bits, 12 each: 0x06C60260 gives start 0x260 (608) and end
      // 0xC60 (3168).
      DisplayArea[4] = data & 0xFFF;
      DisplayArea[6] = (data >> 12) & 0xFFF;
      break;
    case 0x07:
      DisplayArea[5] = data & 0x3FF;
      DisplayArea[7] = (data >> 10) & 0x3FF;
      break;
    case 0x08:
      GPU_GP1 = (GPU_GP1 & ~kGP1DisplayMode) | gp1DisplayModeOf(data);
      gpuApplyDisplayMode();
      break;
    case 0x10:
      gpuInformation(data);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Save state. The record's Control words carry the display and drawing
// environment, the open transfer and the packet under way; a record whose
// Control does not begin with the tag (a record with zeros there) restores
// only the status word and video memory.
constexpr u32 kControlTag = 0x31435047;  // "GPC1"
// These values are word positions in stored records. Inserting or reordering entries would make
// existing records load into the wrong fields under the same tag.
enum ControlWord : u32 {
  kCtlTag = 0,
  kCtlDisplayX,
  kCtlDisplayY,
  kCtlRangeX0,
  kCtlRangeY0,
  kCtlRangeX1,
  kCtlRangeY1,
  kCtlAreaX1,
  kCtlAreaY1,
  kCtlAreaX2,
  kCtlAreaY2,
  kCtlOffsetX,
  kCtlOffsetY,
  kCtlWindowX,
  kCtlWindowY,
  kCtlWindowU,
  kCtlWindowV,
  kCtlMasking,
  kCtlPixelMSB,
  kCtlClut,
  kCtlWindowOpen,  // 0 none, 1 load, 2 store
  kCtlPx,
  kCtlPy,
  kCtlXStart,
  kCtlXEnd,
  kCtlYEnd,
  kCtlFrameCount,
  kCtlPacketCount,
  kCtlPacketIndex,
  kCtlGP0,
  kCtlPacket,  // 16 words
  kCtlEnd = kCtlPacket + 16,
};
static_assert(kCtlEnd <= 256, "control words fit the record");

// A texture-window mask read back from a file: 2^k - 1 with k 3 to 8.
static u32 validWindowMask(u32 m) {
  // 31 passes as 2^5 - 1; 30 matches no k and falls back to 255, the full 256 texels.
  for (u32 k = 3; k <= 8; k++)
    if (m == (1u << k) - 1) return m;
  return 255;
}

// Display width, height and the PAL flag are not stored, since gpuApplyDisplayMode derives them
// from the status word.
static void gpuSaveControl(u32* c) {
  c[kCtlTag] = kControlTag;
  c[kCtlDisplayX] = DisplayArea[0];
  c[kCtlDisplayY] = DisplayArea[1];
  c[kCtlRangeX0] = DisplayArea[4];
  c[kCtlRangeY0] = DisplayArea[5];
  c[kCtlRangeX1] = DisplayArea[6];
  c[kCtlRangeY1] = DisplayArea[7];
  c[kCtlAreaX1] = u32(DrawingArea[0]);
  c[kCtlAreaY1] = u32(DrawingArea[1]);
  c[kCtlAreaX2] = u32(DrawingArea[2]);
  c[kCtlAreaY2] = u32(DrawingArea[3]);
  c[kCtlOffsetX] = u32(DrawingOffset[0]);
  c[kCtlOffsetY] = u32(DrawingOffset[1]);
  c[kCtlWindowX] = TextureWindow[0];
  c[kCtlWindowY] = TextureWindow[1];
  c[kCtlWindowU] = TextureWindow[2];
  c[kCtlWindowV] = TextureWindow[3];
  c[kCtlMasking] = Masking;
  c[kCtlPixelMSB] = PixelMSB;
  // A pointer would mean nothing in another run, so the palette is stored as its clut field:
  // column 32 of row 480 is pixel 491552, giving 30722. A null CBA is stored as 0.
  c[kCtlClut] = CBA ? u32(CBA - GPU_FrameBuffer) / 16 : 0;
  // A load takes precedence if both counters are set; kCtlFrameCount below must choose in the same
  // order, or the count would belong to the other direction.
  c[kCtlWindowOpen] = FrameToWrite > 0 ? 1 : FrameToRead != 0 ? 2 : 0;
  c[kCtlPx] = u32(px);
  c[kCtlPy] = u32(py);
  c[kCtlXStart] = u32(x_start);
  c[kCtlXEnd] = u32(x_end);
  c[kCtlYEnd] = u32(y_end);
  c[kCtlFrameCount] = u32(FrameToWrite > 0 ? FrameToWrite : FrameToRead);
  c[kCtlPacketCount] = u32(PacketCount);
  c[kCtlPacketIndex] = u32(PacketIndex);
  c[kCtlGP0] = GP0;
  memcpy(&c[kCtlPacket], PacketBuffer.U4, sizeof(PacketBuffer.U4));
}

// Every value comes from a file: each is brought back into the range its
// command could have produced.
static void gpuLoadControl(const u32* c) {
  DisplayArea[0] = c[kCtlDisplayX] & 0x3FF;
  DisplayArea[1] = c[kCtlDisplayY] & 0x1FF;
  DisplayArea[4] = c[kCtlRangeX0] & 0xFFF;
  DisplayArea[5] = c[kCtlRangeY0] & 0x3FF;
  DisplayArea[6] = c[kCtlRangeX1] & 0xFFF;
  DisplayArea[7] = c[kCtlRangeY1] & 0x3FF;
  gpuApplyDisplayMode();

  DrawingArea[0] = s32(c[kCtlAreaX1] & 0x3FF);
  DrawingArea[1] = s32(c[kCtlAreaY1] & 0x3FF);
  // Subtracting 1 before the mask keeps the edge in 1-1024: 1024 stays 1024, where a plain mask
  // would make it 0. A stored 0 becomes 1024.
  DrawingArea[2] = s32((c[kCtlAreaX2] - 1) & 0x3FF) + 1;
  DrawingArea[3] = s32((c[kCtlAreaY2] - 1) & 0x3FF) + 1;
  // The shift pair sign-extends bit 10: 0x7FF becomes -1 and 0x400 becomes -1024.
  DrawingOffset[0] = s32(c[kCtlOffsetX] << 21) >> 21;
  DrawingOffset[1] = s32(c[kCtlOffsetY] << 21) >> 21;
  TextureWindow[2] = validWindowMask(c[kCtlWindowU]);
  TextureWindow[3] = validWindowMask(c[kCtlWindowV]);
  // The masks above must be restored first, as they decide which offset bits survive: with mask
  // 31, offset 0x68 becomes 0x60.
  TextureWindow[0] = c[kCtlWindowX] & 0xF8 & ~TextureWindow[2];
  TextureWindow[1] = c[kCtlWindowY] & 0xF8 & ~TextureWindow[3];
  Masking = c[kCtlMasking] ? 4 : 0;
  PixelMSB = c[kCtlPixelMSB] ? 0x8000 : 0;
  // Follows the window because the masks in force and TBA are built from it.
  gpuSetTexture(gp1TexturePage(GPU_GP1));
  gpuSetCLUT(u16(c[kCtlClut] & 0x7FFF));

  // The window: x within video memory, rows within it, the position inside.
  FrameToWrite = 0;
  FrameToRead = 0;
  const u32 open = c[kCtlWindowOpen];
  const s32 xs = s32(c[kCtlXStart]), xe = s32(c[kCtlXEnd]);
  const s32 ye = s32(c[kCtlYEnd]), wx = s32(c[kCtlPx]), wy = s32(c[kCtlPy]);
  const s32 count = s32(c[kCtlFrameCount]);
  // x_end may pass 1024, as a width can be up to 0xFFFF, but rows must end by 512. Testing xs >= 0
  // and xe > xs first keeps xe - xs from overflowing.
  if ((open == 1 || open == 2) && xs >= 0 && xs < 1024 && xe > xs && xe - xs <= 0xFFFF && ye > 0 && ye <= 512 &&
      wy >= 0 && wy < ye && wx >= xs && wx < xe && count > 0) {
    x_start = xs;
    x_end = xe;
    y_end = ye;
    px = wx;
    py = wy;
    pvram = &GPU_FrameBuffer[gpuVramIndex(0, py)];
    if (open == 1)
      FrameToWrite = count;
    else
      FrameToRead = count;
  }
  // Bit 27 is rebuilt from the counters, whatever the loaded status word said; left set without a
  // window, it would keep the display output paused.
  if (FrameToWrite > 0 || FrameToRead != 0)
    GPU_GP1 |= kGP1TransferOpen;
  else
    GPU_GP1 &= ~kGP1TransferOpen;

  memcpy(PacketBuffer.U4, &c[kCtlPacket], sizeof(PacketBuffer.U4));
  const s32 count_left = s32(c[kCtlPacketCount]), index = s32(c[kCtlPacketIndex]);
  // Word 0 is the command, so the index starts at 1, and the remaining words must fit the 16-word
  // buffer: index 4 with 12 left ends at word 15, index 5 with 12 left is refused.
  if (count_left > 0 && count_left < 16 && index >= 1 && index < 16 && index + count_left <= 16) {
    PacketCount = count_left;
    PacketIndex = index;
  } else {
    PacketCount = 0;
    PacketIndex = 1;
  }
  GP0 = c[kCtlGP0];
}

// A null record or a version other than 1 returns false before any state is touched, in both
// directions.
bool NEWGPU_freeze(bool bWrite, GPUFreeze* p2) {
  if (!p2 || p2->Version != 1) return false;
  if (bWrite) {
    p2->GP1 = GPU_GP1;
    gpuSaveControl(p2->Control);
    memcpy(p2->FrameBuffer, GPU_FrameBuffer, sizeof(p2->FrameBuffer));
  } else {
    // The status word goes in before gpuLoadControl, which reads it and then corrects its transfer
    // bit.
    GPU_GP1 = p2->GP1;
    memcpy(GPU_FrameBuffer, p2->FrameBuffer, sizeof(p2->FrameBuffer));
    if (p2->Control[kCtlTag] == kControlTag) gpuLoadControl(p2->Control);
  }
  return true;
}
