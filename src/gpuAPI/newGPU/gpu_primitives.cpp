// GP0 drawing and image commands. Each handler is the instance of one command
// byte N, so the command's bits are constants in it: it applies the texture
// page and palette the command carries, picks the span driver from the
// command bits and the drawing state, and calls the set-up.
#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"

namespace {

// Command-byte fields.
constexpr bool cmdRawTexture(u32 n) { return (n & 0x01) != 0; }
constexpr u32 cmdSemi(u32 n) { return (n & 0x02) ? 0x02 : 0; }
constexpr bool cmdTextured(u32 n) { return (n & 0x04) != 0; }
constexpr bool cmdQuad(u32 n) { return (n & 0x08) != 0; }
constexpr bool cmdGouraud(u32 n) { return (n & 0x10) != 0; }
constexpr bool cmdPolyline(u32 n) { return (n & 0x08) != 0; }
// Lighting bit of the index: textured commands that modulate their texels.
constexpr u32 cmdLight(u32 n) { return cmdTextured(n) && !cmdRawTexture(n) ? 0x01 : 0; }
// Rectangle size field: 0 any (size word in the packet), 1 1x1, 2 8x8, 3 16x16.
constexpr u32 cmdRectSize(u32 n) {
  constexpr u32 kSizes[4] = {0, 0x00010001, 0x00080008, 0x00100010};
  return kSizes[(n >> 3) & 3];
}

// The polyline terminator: bits 12-15 and 28-31 both hold 5.
inline bool gpuIsPolylineEnd(u32 w) { return (w & 0xF000F000) == 0x50005000; }

inline u32 gpuBaseIndex(u32 n) { return Masking | BLEND_MODE | cmdSemi(n); }

template <u32 N>
void gpuPolygon() {
  u32* const w = PacketBuffer.U4;
  if constexpr (cmdTextured(N)) {
    // Palette in the high half of the first texture word, page in that of the second.
    gpuSetCLUT(PacketBuffer.U2[5]);
    gpuUseTexture(PacketBuffer.U2[cmdGouraud(N) ? 11 : 9]);
  }
  u32 index = gpuBaseIndex(N) | cmdLight(N);
  if constexpr (cmdTextured(N)) index |= TEXT_MODE;
  if constexpr (cmdGouraud(N)) index |= cmdTextured(N) ? 0x80 : 0x81;
  gpuPolySpanIndex = index & 0xFF;
  gpuPolySpanDriver = gpuPolySpanDrivers[gpuPolySpanIndex];

  constexpr void (*setup)() = cmdGouraud(N) ? (cmdTextured(N) ? gpuDrawGT3 : gpuDrawG3)
                                            : (cmdTextured(N) ? gpuDrawFT3 : gpuDrawF3);
  setup();
  if constexpr (cmdQuad(N)) {
    // The second triangle (V3, V1, V2): the fourth vertex's words replace the first's.
    if constexpr (!cmdTextured(N) && !cmdGouraud(N)) {
      w[1] = w[4];
    } else if constexpr (cmdTextured(N) && !cmdGouraud(N)) {
      w[1] = w[7];
      w[2] = w[8];
    } else if constexpr (!cmdTextured(N)) {
      w[0] = w[6];
      w[1] = w[7];
    } else {
      w[0] = w[9];
      w[1] = w[10];
      w[2] = w[11];
    }
    setup();
  }
}

template <u32 N>
void gpuLine() {
  u32* const w = PacketBuffer.U4;
  gpuPixelDriver = gpuPixelDrivers[(gpuBaseIndex(N) >> 1) & 15];
  if constexpr (!cmdGouraud(N)) {
    gpuDrawLF();
    if constexpr (cmdPolyline(N)) {
      if (gpuIsPolylineEnd(w[3])) return;
      // Keep the packet open: the next word becomes the next vertex.
      w[1] = w[2];
      w[2] = w[3];
      PacketIndex = 3;
      PacketCount = 1;
    }
  } else {
    gpuDrawLG();
    if constexpr (cmdPolyline(N)) {
      if (gpuIsPolylineEnd(w[4])) return;
      // The last colour becomes word 0 and carries the command byte, so the
      // continued packet comes back to this handler.
      w[2] = (w[2] & 0x00FFFFFF) | (w[0] & 0xFF000000);
      w[0] = w[2];
      w[1] = w[3];
      w[2] = w[4];
      PacketIndex = 3;
      PacketCount = 2;
    }
  }
}

template <u32 N>
void gpuRectangle() {
  u32* const w = PacketBuffer.U4;
  if constexpr (cmdTextured(N)) {
    // Sprites draw with the current page and their own palette.
    gpuUseTexture(gp1TexturePage(GPU_GP1));
    gpuSetCLUT(PacketBuffer.U2[5]);
    gpuSpriteSpanIndex = (gpuBaseIndex(N) | TEXT_MODE | cmdLight(N)) & 0x7F;
    gpuSpriteSpanDriver = gpuSpriteSpanDrivers[gpuSpriteSpanIndex];
    if constexpr (cmdRectSize(N) != 0) w[3] = cmdRectSize(N);
    gpuDrawS();
  } else {
    gpuSpriteSpanDriver = gpuSpriteSpanDrivers[gpuBaseIndex(N) & 0x7F];
    if constexpr (cmdRectSize(N) != 0) w[2] = cmdRectSize(N);
    gpuDrawT();
  }
}

template <u32 N>
void gpuPrimitive() {
  if constexpr (N == 0x02) gpuClearImage();
  else if constexpr (N == 0x80) gpuMoveImage();
  else if constexpr (N == 0xA0) gpuLoadImage();
  else if constexpr (N == 0xC0) gpuStoreImage();
  else if constexpr (N >= 0x20 && N < 0x40) gpuPolygon<N>();
  else if constexpr (N >= 0x40 && N < 0x60) gpuLine<N>();
  else gpuRectangle<N>();
}

}  // namespace

#define GPU_DEFINE_PRIMITIVE_COMMAND(N) \
  template <>                           \
  void gpuSendPacketFunction<N>() {     \
    gpuPrimitive<N>();                  \
  }
GPU_PRIMITIVE_COMMANDS(GPU_DEFINE_PRIMITIVE_COMMAND)
#undef GPU_DEFINE_PRIMITIVE_COMMAND
