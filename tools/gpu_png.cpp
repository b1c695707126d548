/*
 * Unpacks 16-bit pixels into 8-bit RGB triples and has libpng write them as a PNG. Video memory
 * keeps red in the low five bits and its top bit is ignored, while the screen keeps red in the
 * high five and has six bits of green. Both paths end in writeRgb, which logs a failure and
 * returns -1.
 */
#include "gpu_png.h"

#include <png.h>

#include <vector>

#include "gpuAPI/newGPU/newGPU.h"

namespace {

// Widens a 5- or 6-bit channel to 8 bits, so that full intensity stays full.
u8 widen5(u32 c) { return u8((c << 3) | (c >> 2)); }
u8 widen6(u32 c) { return u8((c << 2) | (c >> 4)); }

int writeRgb(const char* path, u32 width, u32 height, const std::vector<u8>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // The row stride counts components, hence three per pixel.
  if (!png_image_write_to_file(&image, path, 0, rgb.data(), png_int_32(width * 3), nullptr)) {
    CORVANE_LOG("cannot write %s: %s", path, image.message);
    return -1;
  }
  return 0;
}

}  // namespace

int gpuWriteVramPng(const char* path) {
  std::vector<u8> rgb(kVramPixels * 3);
  for (u32 i = 0; i < kVramPixels; i++) {
    const u16 p = GPU_FrameBuffer[i];
    rgb[3 * i] = widen5(p & 0x1F);
    rgb[3 * i + 1] = widen5((p >> 5) & 0x1F);
    rgb[3 * i + 2] = widen5((p >> 10) & 0x1F);
  }
  return writeRgb(path, kVramWidth, kVramHeight, rgb);
}

int gpuWriteScreenPng(const char* path, const u16* screen) {
  constexpr u32 kPixels = 320 * 240;
  std::vector<u8> rgb(kPixels * 3);
  for (u32 i = 0; i < kPixels; i++) {
    const u16 p = screen[i];
    rgb[3 * i] = widen5(p >> 11);
    rgb[3 * i + 1] = widen6((p >> 5) & 0x3F);
    rgb[3 * i + 2] = widen5(p & 0x1F);
  }
  return writeRgb(path, 320, 240, rgb);
}
