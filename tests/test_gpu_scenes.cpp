// Whole scenes drawn through the GP0 port. Each test writes the video memory
// it drew (where libpng is at hand) as scene_<name>.png into its scratch directory
// (build/<build>/tests/scratch/test_gpu_scenes/<test>/) and compares a CRC
// of video memory with the value stored here, which was taken after a person
// looked at the picture. A change of the rasteriser that changes a picture
// fails here: look at the new picture before storing its CRC.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "gpu_words.h"
#ifdef CORVANE_HAVE_PNG
#include "gpu_png.h"
#endif

namespace {

class GpuScene : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    gpuWrite({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000});
  }
  // Loads w x h pixels into video memory through the data port.
  void load(u32 x, u32 y, u32 w, u32 h, const std::vector<u16>& pixels) {
    gpuWrite({0xA0000000, pos(x, y), pos(w, h)});
    for (size_t i = 0; i < pixels.size(); i += 2) GPU_writeData(pixels[i] | (i + 1 < pixels.size() ? (u32)pixels[i + 1] << 16 : 0));
  }
  // Writes the picture and returns the CRC of video memory.
  u32 finish(const char* name) {
    const std::string file = std::string("scene_") + name + ".png";
#ifdef CORVANE_HAVE_PNG
    EXPECT_EQ(gpuWriteVramPng(file.c_str()), 0);
#endif
    return (u32)crc32(0, reinterpret_cast<const Bytef*>(GPU_FrameBuffer), kVramPixels * sizeof(u16));
  }
};

TEST_F(GpuScene, GouraudShading) {
  gpuWrite({cmd(0x30, 0x0000FF), pos(10, 10), 0x00FF00, pos(300, 40), 0xFF0000, pos(80, 230)});
  gpuWrite({cmd(0x38, 0xFFFFFF), pos(330, 10), 0x000000, pos(630, 10), 0xFF00FF, pos(330, 230), 0x00FFFF, pos(630, 230)});
  // Semi-transparent Gouraud triangle over both (average).
  gpuWrite({0xE1000000 | tpage(0, 0, 0, 0)});
  gpuWrite({cmd(0x32, 0xFFFFFF), pos(200, 100), 0x00FFFF, pos(460, 120), 0xFF0000, pos(300, 250)});
  EXPECT_EQ(finish("gouraud"), 1243205057u);
}

TEST_F(GpuScene, TexturedQuadsInEveryMode) {
  // A 4-bit texture (64 x 64 texels, 16 pixels a row) at (640, 0): rings.
  std::vector<u16> t4(16 * 64);
  for (u32 v = 0; v < 64; ++v)
    for (u32 u = 0; u < 64; ++u) {
      const u32 d = ((u - 32) * (u - 32) + (v - 32) * (v - 32)) / 40;
      t4[v * 16 + u / 4] |= (u16)((d & 15) << (4 * (u % 4)));
    }
  load(640, 0, 16, 64, t4);
  std::vector<u16> clut16(16);
  for (u32 i = 0; i < 16; ++i) clut16[i] = i == 0 ? 0 : bgr(31 - i, i * 2, 16 + i / 2);
  load(512, 510, 16, 1, clut16);
  // An 8-bit texture (128 x 64, 64 pixels a row) at (704, 0): a plasma.
  std::vector<u16> t8(64 * 64);
  for (u32 v = 0; v < 64; ++v)
    for (u32 u = 0; u < 128; ++u) t8[v * 64 + u / 2] |= (u16)(((u * 2 + v * 3 + (u * v) / 16) & 255) << (8 * (u % 2)));
  load(704, 0, 64, 64, t8);
  std::vector<u16> clut256(256);
  for (u32 i = 0; i < 256; ++i) clut256[i] = bgr(i / 8, (255 - i) / 8, (i * 3 / 8) & 31) | ((i & 64) ? 0x8000 : 0);
  load(512, 511, 256, 1, clut256);
  // A 15-bit texture (64 x 64) at (768, 0): a checker with a gradient.
  std::vector<u16> t15(64 * 64);
  for (u32 v = 0; v < 64; ++v)
    for (u32 u = 0; u < 64; ++u) t15[v * 64 + u] = (((u / 8) ^ (v / 8)) & 1) ? bgr(u / 2, v / 2, 31) : bgr(31, u / 2, 0);
  load(768, 0, 64, 64, t15);

  // The palettes lie right of everything the scene draws.
  const u32 cl4 = clut(32, 510), cl8 = clut(32, 511);
  const u32 p4 = tpage(10, 0, 0, 0), p8 = tpage(11, 0, 0, 1), p15 = tpage(12, 0, 0, 2);
  // Row 1: raw texels, axis aligned.
  gpuWrite({cmd(0x2D), pos(10, 10), tex(0, 0, cl4), pos(138, 10), tex(63, 0, p4), pos(10, 138), tex(0, 63), pos(138, 138),
            tex(63, 63)});
  gpuWrite({cmd(0x2D), pos(150, 10), tex(0, 0, cl8), pos(278, 10), tex(127, 0, p8), pos(150, 138), tex(0, 63), pos(278, 138),
            tex(127, 63)});
  gpuWrite({cmd(0x2D), pos(290, 10), tex(0, 0), pos(418, 10), tex(63, 0, p15), pos(290, 138), tex(0, 63), pos(418, 138),
            tex(63, 63)});
  // Row 2: modulated and rotated; Gouraud-lit.
  gpuWrite({cmd(0x2C, 0x4080FF), pos(70, 150), tex(0, 0, cl4), pos(140, 220), tex(63, 0, p4), pos(0, 220), tex(0, 63),
            pos(70, 290), tex(63, 63)});
  gpuWrite({cmd(0x3C, 0xFFFFFF), pos(160, 160), tex(0, 0, cl8), 0x202020, pos(280, 150), tex(127, 0, p8), 0xFF8000,
            pos(150, 280), tex(0, 63), 0x0080FF, pos(290, 290), tex(127, 63)});
  gpuWrite({cmd(0x3C, 0x808080), pos(300, 150), tex(0, 0), 0x808080, pos(430, 170), tex(63, 0, p15), 0x000000, pos(310, 290),
            tex(0, 63), 0xFFFFFF, pos(420, 280), tex(63, 63)});
  // Row 3: a texture window repeating 16 x 16 texels, and semi-transparent
  // 8-bit texels (the palette entries with bit 15 blend additively).
  gpuWrite({0xE2000000 | (2 << 5) | 2});
  gpuWrite({cmd(0x2D), pos(10, 300), tex(0, 0, cl4), pos(200, 300), tex(63, 0, p4), pos(10, 500), tex(0, 63), pos(200, 500),
            tex(63, 63)});
  gpuWrite({0xE2000000});
  gpuWrite({cmd(0x60, 0x404040), pos(220, 300), pos(200, 200)});
  gpuWrite({cmd(0x2F), pos(230, 310), tex(0, 0, cl8), pos(410, 310), tex(127, 0, p8 | (1 << 5)), pos(230, 490), tex(0, 63),
            pos(410, 490), tex(127, 63)});
  // Sprites of the same pages at 1:1.
  gpuWrite({0xE1000000 | p15});
  gpuWrite({cmd(0x65), pos(440, 10), tex(0, 0), pos(64, 64)});
  gpuWrite({0xE1000000 | p4});
  gpuWrite({cmd(0x7D), pos(440, 90), tex(24, 24, cl4)});
  gpuWrite({cmd(0x64, 0x4040FF), pos(460, 90), tex(0, 0, cl4), pos(64, 64)});
  EXPECT_EQ(finish("textured"), 411558726u);
}

TEST_F(GpuScene, SemiTransparentRectanglesAndTheMaskBit) {
  // Background: vertical colour bars.
  for (u32 i = 0; i < 8; ++i)
    gpuWrite({cmd(0x02, ((i & 1) ? 0xFF : 0) | ((i & 2) ? 0xFF00 : 0) | ((i & 4) ? 0xFF0000 : 0)), pos(i * 64, 0), pos(64, 300)});
  // One rectangle per mode over all the bars.
  for (u32 mode = 0; mode < 4; ++mode) {
    gpuWrite({0xE1000000 | tpage(0, 0, mode, 0)});
    gpuWrite({cmd(0x62, 0x80C040), pos(16, 20 + mode * 64), pos(480, 48)});
  }
  // Mask bit: a protected strip drawn with bit 15 set, then a tile with the
  // mask test over it.
  gpuWrite({0xE6000001, cmd(0x60, 0x0000FF), pos(600, 20), pos(40, 200), 0xE6000002});
  gpuWrite({cmd(0x60, 0x00FF00), pos(560, 100), pos(120, 40), 0xE6000000});
  EXPECT_EQ(finish("semi"), 3352790843u);
}

TEST_F(GpuScene, Polylines) {
  // A flat five-pointed star.
  gpuWrite({cmd(0x48, 0xFFFFFF), pos(160, 20), pos(230, 220), pos(50, 95), pos(270, 95), pos(90, 220), pos(160, 20), 0x55555555});
  // A Gouraud spiral.
  std::vector<u32> w = {cmd(0x58, 0x0000FF), pos(450, 120)};
  for (u32 i = 1; i < 40; ++i) {
    const s32 r = (s32)(i * 3);
    const s32 dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    const u32 c = (i % 3 == 0) ? 0x0000FF : (i % 3 == 1) ? 0x00FF00 : 0xFF0000;
    w.push_back(c);
    w.push_back(pos(450 + dx[i % 4] * r + dx[(i + 1) % 4] * r, 120 + dy[i % 4] * r + dy[(i + 1) % 4] * r));
  }
  w.push_back(0x50005000);
  for (u32 x : w) GPU_writeData(x);
  // Semi-transparent additive lines over a grey tile.
  gpuWrite({cmd(0x60, 0x404040), pos(20, 260), pos(600, 200), 0xE1000000 | tpage(0, 0, 1, 0)});
  for (u32 i = 0; i < 20; ++i) gpuWrite({cmd(0x52, 0x0000FF), pos(30 + i * 28, 270), 0xFF0000, pos(600 - i * 28, 450)});
  EXPECT_EQ(finish("polylines"), 3764109336u);
}

}  // namespace
