// The PNG pictures of video memory and of the screen read back pixel for
// pixel, each channel widened to 8 bits.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "gpu_png.h"
#include "gpu_test_support.h"

namespace {

// Returns tightly packed RGB bytes, or an empty vector when libpng can't open or decode the file,
// so the callers' size assertion stops them before they index it.
std::vector<u8> readPng(const char* path, u32 width, u32 height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return {};
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng then converts to three bytes
  // per pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<u8> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

using GpuPng = GpuTest;

TEST_F(GpuPng, VideoMemoryPicture) {
  // The multiplier is odd, so each run of 65536 pixels holds every 16-bit value once, bit 15
  // included.
  for (u32 i = 0; i < kVramPixels; i++) GPU_FrameBuffer[i] = u16(i * 40503u);
  ASSERT_EQ(gpuWriteVramPng("vram.png"), 0);
  const std::vector<u8> rgb = readPng("vram.png", 1024, 512);
  ASSERT_EQ(rgb.size(), kVramPixels * 3);
  for (u32 i = 0; i < kVramPixels; i += 61) {
    const u16 p = GPU_FrameBuffer[i];
    const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    // Red is in the low bits, and repeating the top bits fills the range: 31 gives 248 | 7 = 255,
    // 16 gives 128 | 4 = 132. Bit 15 is ignored.
    ASSERT_EQ(rgb[3 * i], (r << 3) | (r >> 2)) << i;
    ASSERT_EQ(rgb[3 * i + 1], (g << 3) | (g >> 2)) << i;
    ASSERT_EQ(rgb[3 * i + 2], (b << 3) | (b >> 2)) << i;
  }
  EXPECT_EQ(rgb[0], 0);  // pixel 0 is black
}

TEST_F(GpuPng, ScreenPicture) {
  std::vector<u16> screen(320 * 240);
  for (u32 i = 0; i < screen.size(); i++) screen[i] = u16(i * 2654435761u >> 16);
  // The formula gives 0 here; white checks that full channels reach 255.
  screen[0] = 0xFFFF;
  ASSERT_EQ(gpuWriteScreenPng("screen.png", screen.data()), 0);
  const std::vector<u8> rgb = readPng("screen.png", 320, 240);
  ASSERT_EQ(rgb.size(), screen.size() * 3);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 255);
  for (u32 i = 0; i < screen.size(); i += 17) {
    // Screen pixels are 5-6-5 with red on top, so green widens from six bits: 63 gives 252 | 3 =
    // 255.
    const u32 r = screen[i] >> 11, g = (screen[i] >> 5) & 63, b = screen[i] & 31;
    ASSERT_EQ(rgb[3 * i], (r << 3) | (r >> 2)) << i;
    ASSERT_EQ(rgb[3 * i + 1], (g << 2) | (g >> 4)) << i;
    ASSERT_EQ(rgb[3 * i + 2], (b << 3) | (b >> 2)) << i;
  }
}

TEST_F(GpuPng, UnwritablePathFails) {
  EXPECT_EQ(gpuWriteVramPng("no-such-directory/vram.png"), -1);
}

}  // namespace
