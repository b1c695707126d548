// Primitive set-up: the fixed-point division, triangles, rectangles, lines
// and image transfers, checked with a recording driver on the cases that
// matter and pixel for pixel against the reference rasteriser over seeded
// random primitives (huge, degenerate and off-screen ones included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "gpuAPI/newGPU/fixed.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpu_raster_reference.h"
#include "gpu_test_support.h"
#include "gpu_words.h"
#include "test_support.h"

using ref::kVramTotal;
using ref::sameVram;

namespace {

u32 rgb(u32 r, u32 g, u32 b) { return r | (g << 8) | (b << 16); }

// A row as a driver saw it.
struct Row {
  s32 y, xl, xr;
  s32 u, v, r, g, b;
  bool operator==(const Row& o) const {
    return y == o.y && xl == o.xl && xr == o.xr && u == o.u && v == o.v && r == o.r && g == o.g && b == o.b;
  }
};
std::vector<Row> g_rows;
void recordRow() {
  const s32 start = (s32)(Pixel - GPU_FrameBuffer);
  g_rows.push_back({start / 1024, start % 1024, start % 1024 + (s32)(PixelEnd - Pixel), u4, v4, r4, g4, b4});
}
std::vector<std::pair<s32, s32>> g_pixels;
void recordPixel() {
  const s32 at = (s32)(Pixel - GPU_FrameBuffer);
  g_pixels.push_back({at % 1024, at / 1024});
}

class RasterTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    DrawingArea[0] = DrawingArea[1] = 0;
    DrawingArea[2] = 1024;
    DrawingArea[3] = 512;
    g_rows.clear();
    g_pixels.clear();
  }
  void packet(std::initializer_list<u32> words) {
    std::memset(&PacketBuffer, 0, sizeof PacketBuffer);
    u32 i = 0;
    for (u32 w : words) PacketBuffer.U4[i++] = w;
  }
  u32 countVram(u16 value) {
    u32 n = 0;
    for (u32 i = 0; i < kVramPixels; ++i) n += GPU_FrameBuffer[i] == value;
    return n;
  }
};

// ---------------------------------------------------------------------------
// Fixed-point division.

TEST_F(RasterTest, ReciprocalTableHoldsTheFloorOfTwoToThe31OverI) {
  EXPECT_EQ(s_invTable[0], 0x7FFFFFFF);
  EXPECT_EQ(s_invTable[1], 1073741824);
  EXPECT_EQ(s_invTable[2], 715827882);
  EXPECT_EQ(s_invTable[65535], 32768);
  for (u32 i = 2; i <= 65536; i += 97) EXPECT_EQ(s_invTable[i - 1], (s32)((1ull << 31) / i)) << i;
}

TEST_F(RasterTest, FixedPointDivision) {
  struct {
    s32 a, b, want;
  } cases[] = {{1, 3, 21845}, {-1, 3, -21846}, {100, 7, 936228}, {5, 1, 5}, {5, -1, -5}, {5, 0, 0}, {-7, 2, -229376}};
  for (const auto& c : cases) EXPECT_EQ(xLoDivx(c.a, c.b), c.want) << c.a << " / " << c.b;
  s32 m, s;
  xInv(70000, m, s);
  EXPECT_EQ(m, 61356);
  EXPECT_EQ(s, 16);
  xInv(-70000, m, s);
  EXPECT_EQ(m, -61356);
  // Either side of 2^16, where the entry stops being the divisor's own.
  xInv(65535, m, s);
  EXPECT_EQ(m, 32768);
  EXPECT_EQ(s, 15);
  xInv(65536, m, s);
  EXPECT_EQ(m, 65536);
  EXPECT_EQ(s, 16);
  xInv(3, m, s);
  EXPECT_EQ(m, 715827882);
  EXPECT_EQ(s, 15);
  EXPECT_EQ(Log2(1), 0);
  EXPECT_EQ(Log2(0), 0);
  EXPECT_EQ(Log2(65535), 15);
  EXPECT_EQ(Log2(0x80000000u), 31);
  // With a 15-bit numerator the quotient is within one of the floor of
  // a * 65536 / b; a numerator of 1 gives the floor itself.
  Rng rng(3, 7);
  for (int i = 0; i < 20000; ++i) {
    const s32 a = rng.range(-32767, 32767), b = rng.range(2, 65535) * (rng.chance(2) ? -1 : 1);
    const s64 num = (s64)a * 65536;
    s64 q = num / b;
    if ((num % b != 0) && ((num < 0) != (b < 0))) --q;
    const s64 got = xLoDivx(a, b);
    ASSERT_TRUE(got >= q - 1 && got <= q + 1) << a << " / " << b << ": " << got << " vs " << q;
    if (a == 1) {
      ASSERT_EQ(got, q);
    }
  }
}

// ---------------------------------------------------------------------------
// Triangles.

TEST_F(RasterTest, FlatTriangleIncludesTopAndLeftEdgesOnly) {
  packet({0x00FFFFFF, pos(0, 0), pos(10, 0), pos(0, 10)});
  gpuPolySpanDriver = gpuPolySpanDrivers[0];
  gpuDrawF3();
  EXPECT_EQ(countVram(0x7FFF), 55u);
  for (s32 y = 0; y < 12; ++y)
    for (s32 x = 0; x < 12; ++x) EXPECT_EQ(vram(x, y), (y < 10 && x <= 9 - y) ? 0x7FFF : 0) << x << "," << y;
}

TEST_F(RasterTest, TrianglesOutsideTheRangesAreDropped) {
  gpuPolySpanDriver = recordRow;
  const struct {
    u32 v0;
    s32 offx;
    bool drawn;
  } cases[] = {
      {pos(1024, 0), 0, false},  {pos(-1025, 0), 0, false}, {pos(0, 1024), 0, false},
      {pos(-1024, 0), 0, true},  {pos(-1024, 0), -1024, false},  // -2048: clipped, box empty
      {pos(1023, 0), 0, true},
  };
  for (const auto& c : cases) {
    g_rows.clear();
    DrawingOffset[0] = c.offx;
    packet({0, c.v0, pos(20, 0), pos(0, 20)});
    gpuDrawF3();
    EXPECT_EQ(!g_rows.empty(), c.drawn) << std::hex << c.v0 << " offset " << std::dec << c.offx;
  }
  // Wholly right of the area, or all three on one row: nothing.
  g_rows.clear();
  DrawingOffset[0] = 0;
  DrawingArea[2] = 100;
  packet({0, pos(100, 0), pos(200, 0), pos(150, 50)});
  gpuDrawF3();
  packet({0, pos(0, 5), pos(50, 5), pos(20, 5)});
  gpuDrawF3();
  EXPECT_TRUE(g_rows.empty());
}

TEST_F(RasterTest, FlatTopAndFlatBottomTrianglesDrawEveryRow) {
  gpuPolySpanDriver = recordRow;
  packet({0, pos(0, 0), pos(20, 0), pos(10, 10)});  // flat top: all rows in the second pass
  gpuDrawF3();
  ASSERT_EQ(g_rows.size(), 10u);
  for (s32 y = 0; y < 10; ++y) EXPECT_EQ(g_rows[y].y, y);
  g_rows.clear();
  packet({0, pos(10, 0), pos(0, 10), pos(20, 10)});  // flat bottom: all in the first pass
  gpuDrawF3();
  ASSERT_EQ(g_rows.size(), 10u);
  EXPECT_EQ(g_rows[9].y, 9);
}

TEST_F(RasterTest, InterlaceSkipsOddRowsButKeepsTheEdgesWalking) {
  gpuPolySpanDriver = recordRow;
  packet({0, pos(3, 1), pos(40, 7), pos(9, 30)});
  gpuDrawF3();
  const std::vector<Row> all = g_rows;
  g_rows.clear();
  linesInterlace = 1;
  gpuDrawF3();
  std::vector<Row> even;
  for (const Row& r : all)
    if ((r.y & 1) == 0) even.push_back(r);
  EXPECT_EQ(g_rows, even);
}

TEST_F(RasterTest, SkippedFramesDropPolygonsByTheirSwitch) {
  gpuPolySpanDriver = recordRow;
  packet({0, pos(0, 0), pos(10, 0), pos(0, 10)});
  struct {
    u32 skip, skipOutput;
    bool hard, drawn;
  } cases[] = {{0, 0, true, true}, {1, 1, true, false}, {1, 0, false, false}, {0, 1, true, false}, {0, 1, false, true}};
  for (const auto& c : cases) {
    g_rows.clear();
    isSkip = c.skip;
    isSkipOutput = c.skipOutput;
    hardframeskip_poly = c.hard;
    gpuDrawF3();
    EXPECT_EQ(!g_rows.empty(), c.drawn) << c.skip << c.skipOutput << c.hard;
  }
  hardframeskip_poly = true;
}

TEST_F(RasterTest, LeftClippedRowsStartWithTheAttributesOfTheirFirstPixel) {
  gpuPolySpanDriver = recordRow;
  MaskU = MaskV = 255;
  // Gouraud textured: words C V T per vertex.
  packet({rgb(0, 0, 0), pos(0, 0), 0x0000, rgb(200, 100, 50), pos(60, 0), 0x0040, rgb(10, 20, 30), pos(0, 40), 0x4000});
  gpuDrawGT3();
  const std::vector<Row> whole = g_rows;
  g_rows.clear();
  DrawingArea[0] = 17;
  gpuDrawGT3();
  std::map<s32, Row> clipped;
  for (const Row& r : g_rows) clipped[r.y] = r;
  for (const Row& w : whole) {
    if (w.xr < 17) {
      EXPECT_EQ(clipped.count(w.y), 0u) << "row " << w.y << " ends left of the area";
      continue;
    }
    ASSERT_EQ(clipped.count(w.y), 1u) << w.y;
    const Row& c = clipped[w.y];
    const s32 n = 17 - w.xl;
    EXPECT_EQ(c.xl, 17);
    EXPECT_EQ(c.u, w.u + du4 * n);
    EXPECT_EQ(c.v, w.v + dv4 * n);
    EXPECT_EQ(c.r, w.r + dr4 * n);
    EXPECT_EQ(c.b, w.b + db4 * n);
  }
}

// Worked by hand from the walking rules: the triangle (0,0) (8,0) (0,8)
// with texture coordinates equal to its vertices has du 1.0 and dv 0; each
// row samples its left edge plus one half, so pixel (x, y) reads texel
// (x, y). The texels of a 15-bit page show the coordinates used.
TEST_F(RasterTest, TexturedTriangleMapsItsVerticesTexelForTexel) {
  MaskU = MaskV = 255;
  TBA = GPU_FrameBuffer + 300 * 1024;
  for (u32 v = 0; v < 16; ++v)
    for (u32 u = 0; u < 16; ++u) TBA[v * 1024 + u] = (u16)(0x100 * v + u + 1);
  gpuPolySpanDriver = gpuPolySpanDrivers[0x60];
  packet({0x808080, pos(0, 0), 0x0000, pos(8, 0), 0x0008, pos(0, 8), 0x0800});
  gpuDrawFT3();
  EXPECT_EQ(du4, 1 << 16);
  EXPECT_EQ(dv4, 0);
  for (s32 y = 0; y < 10; ++y)
    for (s32 x = 0; x < 10; ++x) EXPECT_EQ(vram(x, y), x < 8 - y ? 0x100 * y + x + 1 : 0) << x << "," << y;
}

// The packed steps handed to the drivers, for a triangle with known
// gradients: u +1.0, v -0.5, red +2.0, green -1/256, blue 0 per pixel.
TEST_F(RasterTest, PackedStepsOfTextureAndColour) {
  MaskU = 15;
  MaskV = 31;
  gpuPolySpanDriver = recordRow;
  // Along x, u rises from 0 to 64 and v falls from 128 to 96 over 64 pixels.
  packet({rgb(0, 255, 0), pos(0, 0), 128 << 8, rgb(128, 254, 0), pos(64, 0), (96 << 8) | 64, rgb(0, 255, 0), pos(0, 64),
          128 << 8});
  gpuDrawGT3();
  EXPECT_EQ(du4, 1 << 16);
  EXPECT_EQ(dv4, -(1 << 15));
  EXPECT_EQ(dr4, 2 << 16);
  EXPECT_EQ(dg4, -(1 << 16) / 64);
  EXPECT_EQ(db4, 0);
  EXPECT_EQ(tInc, (0x80u << 16) | 0x7FC0u);
  EXPECT_EQ(tMsk, (15u << 23) | (31u << 7) | 0xFF00FFu);
  // Red +2.0 is 16 units of 8.3; green -1/256 truncates to 0 units (the
  // negative step gains one unit: -1 + 1).
  EXPECT_EQ(lInc, (16u << 21) + 0u);
}

// ---------------------------------------------------------------------------
// Rectangles.

TEST_F(RasterTest, TileClippedToTheDrawingArea) {
  DrawingArea[2] = DrawingArea[3] = 8;
  gpuSpriteSpanDriver = gpuSpriteSpanDrivers[0];
  packet({0x0000FF, pos(0, 0), pos(16, 16)});
  gpuDrawT();
  EXPECT_EQ(countVram(0x001F), 64u);
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) EXPECT_EQ(vram(x, y), 0x001F);
}

TEST_F(RasterTest, SpriteClippedAtTopAndLeftStartsFurtherIntoItsTexture) {
  gpuSpriteSpanDriver = recordRow;
  MaskU = MaskV = 255;
  DrawingArea[0] = 5;
  DrawingArea[1] = 3;
  packet({0x808080, pos(0, 0), (20 << 8) | 10, pos(8, 6)});
  gpuDrawS();
  ASSERT_EQ(g_rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_rows[i].y, 3 + (s32)i);
    EXPECT_EQ(g_rows[i].xl, 5);
    EXPECT_EQ(g_rows[i].xr, 8);
    EXPECT_EQ(g_rows[i].u, 15);
    EXPECT_EQ(g_rows[i].v, 23 + (s32)i);
    EXPECT_EQ(g_rows[i].r, 0x80);
  }
  // v wraps within the window.
  g_rows.clear();
  MaskV = 7;
  DrawingArea[0] = DrawingArea[1] = 0;
  packet({0, pos(0, 0), (6 << 8), pos(1, 4)});
  gpuDrawS();
  ASSERT_EQ(g_rows.size(), 4u);
  EXPECT_EQ(g_rows[0].v, 6);
  EXPECT_EQ(g_rows[1].v, 7);
  EXPECT_EQ(g_rows[2].v, 0);
  EXPECT_EQ(g_rows[3].v, 1);
}

TEST_F(RasterTest, NegativeSizesDrawNothing) {
  gpuSpriteSpanDriver = gpuSpriteSpanDrivers[0];
  packet({0xFFFFFF, pos(50, 50), pos((u32)-10 & 0xFFFF, 10)});
  gpuDrawT();
  packet({0xFFFFFF, pos(50, 50), pos(10, (u32)-10 & 0xFFFF)});
  gpuDrawT();
  EXPECT_EQ(countVram(0), kVramPixels);
}

// ---------------------------------------------------------------------------
// Lines.

TEST_F(RasterTest, LinesLeaveOutTheEndWithTheLargerMajorCoordinate) {
  gpuPixelDriver = recordPixel;
  struct {
    s32 x0, y0, x1, y1;
    std::vector<std::pair<s32, s32>> want;
  } cases[] = {
      {10, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}},
      {0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {5, 5, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {7, 9, 7, 9, {{7, 9}}},
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},  // y steps by 1/4 and truncates
      {0, 3, 4, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},  // x-major: dy = -3 over 4 pixels
  };
  for (const auto& c : cases) {
    g_pixels.clear();
    packet({0, pos(c.x0, c.y0), pos(c.x1, c.y1)});
    gpuDrawLF();
    EXPECT_EQ(g_pixels, c.want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
}

TEST_F(RasterTest, LinesAreDroppedOutsideTheCoordinateRangeAndClippedToTheArea) {
  gpuPixelDriver = recordPixel;
  packet({0, pos(0, 0), pos(1024, 3)});
  gpuDrawLF();
  DrawingOffset[1] = 1000;
  packet({0, pos(0, 0), pos(5, 24)});  // 24 + 1000 = 1024
  gpuDrawLF();
  EXPECT_TRUE(g_pixels.empty());
  DrawingOffset[1] = 0;
  DrawingArea[0] = 3;
  DrawingArea[2] = 6;
  DrawingArea[1] = 2;
  packet({0, pos(0, 0), pos(10, 5)});  // rows 1.5, 2 and 2.5 at x = 3, 4, 5
  gpuDrawLF();
  std::vector<std::pair<s32, s32>> want = {{4, 2}, {5, 2}};
  EXPECT_EQ(g_pixels, want);
  g_pixels.clear();
  linesInterlace = 1;
  DrawingArea[0] = DrawingArea[1] = 0;
  DrawingArea[2] = 1024;
  packet({0, pos(0, 0), pos(0, 6)});
  gpuDrawLF();
  want = {{0, 0}, {0, 2}, {0, 4}};
  EXPECT_EQ(g_pixels, want);
}

TEST_F(RasterTest, GouraudLineColourOfEachPixel) {
  gpuPixelDriver = gpuPixelDrivers[0];
  packet({rgb(0, 0, 248), pos(0, 0), rgb(248, 0, 0), pos(4, 0)});
  gpuDrawLG();
  // red 0, 62, 124, 186 -> 0, 7, 15, 23; blue 248 .. 62 -> 31, 23, 15, 7
  EXPECT_EQ(vram(0, 0), (31 << 10));
  EXPECT_EQ(vram(1, 0), 7 | (23 << 10));
  EXPECT_EQ(vram(2, 0), 15 | (15 << 10));
  EXPECT_EQ(vram(3, 0), 23 | (7 << 10));
  EXPECT_EQ(vram(4, 0), 0);
  // Coinciding ends: one pixel in colour 0.
  packet({rgb(255, 0, 0), pos(9, 9), rgb(0, 255, 0), pos(9, 9)});
  gpuDrawLG();
  EXPECT_EQ(vram(9, 9), 0x1F);
}

// ---------------------------------------------------------------------------
// Rows below 511: the drawing area may reach row 1024, video memory has 512.

TEST_F(RasterTest, NothingIsDrawnBelowTheLastRowOfVideoMemory) {
  DrawingArea[3] = 1024;
  gpuPolySpanDriver = gpuPolySpanDrivers[0];
  gpuSpriteSpanDriver = gpuSpriteSpanDrivers[0];
  gpuPixelDriver = gpuPixelDrivers[0];
  packet({0xFFFFFF, pos(0, 400), pos(1000, 400), pos(500, 1000)});
  gpuDrawF3();
  packet({0xFFFFFF, pos(0, 500), pos(1023, 523)});
  gpuDrawT();
  packet({0xFFFFFF, pos(3, 0), pos(3, 1000)});
  gpuDrawLF();
  packet({0xFFFFFF, pos(0, 505), pos(1000, 530)});
  gpuDrawLF();
  for (u32 i = 0; i < kVramGuardPixels; ++i) ASSERT_EQ(GPU_FrameBuffer[kVramPixels + i], 0) << i;
  EXPECT_EQ(vram(500, 511), 0x7FFF);
  EXPECT_EQ(vram(3, 511), 0x7FFF);
  EXPECT_EQ(vram(1022, 511), 0x7FFF);
}

// ---------------------------------------------------------------------------
// Image transfers.

TEST_F(RasterTest, LoadAndStoreWindows) {
  packet({0xA0000000, pos(100, 100), pos(16, 600)});
  gpuLoadImage();
  EXPECT_EQ(FrameToWrite, 16 * 412);
  EXPECT_EQ(x_start, 100);
  EXPECT_EQ(x_end, 116);
  EXPECT_EQ(y_end, 512);
  EXPECT_TRUE(GPU_GP1 & kGP1TransferOpen);
  FrameToWrite = 0;
  GPU_GP1 &= ~kGP1TransferOpen;
  // Coordinates are masked to 10 and 9 bits.
  packet({0xC0000000, pos(1024 + 5, 512 + 7), pos(3, 2)});
  gpuStoreImage();
  EXPECT_EQ(FrameToRead, 6);
  EXPECT_EQ(px, 5);
  EXPECT_EQ(py, 7);
  EXPECT_EQ(pvram, GPU_FrameBuffer + 7 * 1024);
  FrameToRead = 0;
  GPU_GP1 &= ~kGP1TransferOpen;
  // An empty window opens nothing and leaves the display running.
  for (u32 size : {pos(0, 5), pos(5, 0)}) {
    packet({0xA0000000, pos(1, 1), size});
    gpuLoadImage();
    EXPECT_EQ(FrameToWrite, 0);
    EXPECT_FALSE(GPU_GP1 & kGP1TransferOpen);
    packet({0xC0000000, pos(1, 1), size});
    gpuStoreImage();
    EXPECT_EQ(FrameToRead, 0);
    EXPECT_FALSE(GPU_GP1 & kGP1TransferOpen);
  }
}

TEST_F(RasterTest, MoveCopiesRowsInOrderAndStaysInsideVideoMemory) {
  for (u32 x = 0; x < 8; ++x) setVram(x, 10, (u16)(x + 1));
  packet({0x80000000, pos(0, 10), pos(2, 10), pos(6, 1)});  // overlapping, to the right
  gpuMoveImage();
  // Each pixel is read after the writes before it: the first two repeat.
  const u16 want[8] = {1, 2, 1, 2, 1, 2, 1, 2};
  for (u32 x = 0; x < 8; ++x) EXPECT_EQ(vram(x, 10), want[x]) << x;
  // Refused: same place, height 0, a destination past the last row.
  const u64 before = std::count(GPU_FrameBuffer, GPU_FrameBuffer + kVramPixels, 0);
  packet({0x80000000, pos(0, 10), pos(0, 10), pos(6, 1)});
  gpuMoveImage();
  packet({0x80000000, pos(0, 10), pos(0, 20), pos(6, 0)});
  gpuMoveImage();
  packet({0x80000000, pos(0, 10), pos(0, 503), pos(6, 10)});
  gpuMoveImage();
  EXPECT_EQ((u64)std::count(GPU_FrameBuffer, GPU_FrameBuffer + kVramPixels, 0), before);
  // A row wider than video memory runs on and wraps at the end, never past it.
  setVram(1023, 511, 0x1234);
  packet({0x80000000, pos(1023, 511), pos(0, 0), pos(0xFFFF, 1)});
  gpuMoveImage();
  EXPECT_EQ(vram(0, 0), 0x1234);
  for (u32 i = 0; i < kVramGuardPixels; ++i) ASSERT_EQ(GPU_FrameBuffer[kVramPixels + i], 0);
}

TEST_F(RasterTest, FillIgnoresTheDrawingAreaAndClipsToVideoMemory) {
  DrawingArea[2] = DrawingArea[3] = 4;
  DrawingOffset[0] = 100;
  packet({0x0000FF, pos((u32)-8 & 0xFFFF, 20), pos(16, 2)});
  gpuClearImage();
  for (u32 x = 0; x < 12; ++x) EXPECT_EQ(vram(x, 20), x < 8 ? 0x1F : 0) << x;
  EXPECT_EQ(vram(0, 21), 0x1F);
  EXPECT_EQ(vram(0, 22), 0);
  packet({0xFFFFFF, pos(1020, 510), pos(100, 100)});
  gpuClearImage();
  EXPECT_EQ(vram(1023, 511), 0x7FFF);
  for (u32 i = 0; i < kVramGuardPixels; ++i) ASSERT_EQ(GPU_FrameBuffer[kVramPixels + i], 0);
  // Dropped in a skipped frame when its switch says so.
  isSkipOutput = 1;
  packet({0xFFFFFF, pos(0, 30), pos(4, 4)});
  gpuClearImage();
  EXPECT_EQ(vram(0, 30), 0);
  hardframeskip_image = false;
  gpuClearImage();
  EXPECT_EQ(vram(0, 30), 0x7FFF);
  hardframeskip_image = true;
}

// ---------------------------------------------------------------------------
// Seeded random primitives against the reference rasteriser.

struct Scene {
  ref::DrawState d;
  u32 masking, blend, textMode;
};

// Random drawing state: an area that may reach row 1024, an offset, a
// texture window and page applied as the page command does, a palette, the
// mask bit and interlace.
Scene randomScene(Rng& rng) {
  Scene s;
  // Mostly sensible areas and offsets, sometimes hostile ones.
  s.d.x1 = rng.chance(2) ? 0 : (s32)rng.below(200);
  s.d.y1 = rng.chance(2) ? 0 : (s32)rng.below(200);
  s.d.x2 = rng.chance(2) ? 1024 : (s32)rng.range(s.d.x1 + 1, 1024);
  s.d.y2 = rng.chance(3) ? (s32)rng.range(512, 1024) : (s32)rng.range(s.d.y1 + 1, 512);
  if (rng.chance(10)) s.d.x2 = (s32)rng.range(1, 1024), s.d.y2 = (s32)rng.range(1, 1024);
  s.d.offx = rng.chance(2) ? 0 : rng.chance(8) ? rng.range(-1024, 1023) : rng.range(-64, 64);
  s.d.offy = rng.chance(2) ? 0 : rng.chance(8) ? rng.range(-1024, 1023) : rng.range(-64, 64);
  static const u32 masks[] = {7, 15, 31, 63, 127, 255, 255, 255};
  TextureWindow[2] = masks[rng.below(8)];
  TextureWindow[3] = masks[rng.below(8)];
  TextureWindow[0] = rng.below(32) * 8;
  TextureWindow[1] = rng.below(32) * 8;
  gpuSetTexture((u16)rng.below(0x800));
  s.d.maskU = MaskU;
  s.d.maskV = MaskV;
  s.d.tba = (u32)(TBA - GPU_FrameBuffer);
  s.d.cba = (rng.below(0x8000)) * 16;
  s.d.msb = rng.chance(2) ? 0x8000 : 0;
  s.d.interlace = rng.chance(4) ? 1 : 0;
  s.d.abbey = rng.chance(4);
  s.masking = rng.chance(3) ? 4 : 0;
  s.blend = BLEND_MODE;
  s.textMode = TEXT_MODE;
  return s;
}

s32 randomCoord(Rng& rng) {
  switch (rng.below(16)) {
    case 0: return rng.range(-2048, 2047);  // often out of range
    case 1: return rng.range(-1024, 1023);
    case 2: return rng.range(-50, 50);
    default: return rng.range(-20, 700);
  }
}

void randomVram(Rng& rng) {
  for (u32 i = 0; i < kVramPixels; ++i) {
    const u32 r = rng.below(16);
    GPU_FrameBuffer[i] = r == 0 ? 0 : r == 1 ? 0x8000 : (u16)rng.next();
  }
}

// Draws 1500 seeded primitives, each by the set-up and by the reference, and
// compares video memory after each; one(rng, scene, want) makes the packet,
// draws it both ways and returns its driver index.
template <typename One>
void compareRandomPrimitives(One one) {
  u32 drawn = 0;
  ref::Vram want = ref::snapshot();
  for (u32 seed = 1; seed <= 1500; ++seed) {
    Rng rng(seed, 7);
    if (seed % 100 == 1) {
      randomVram(rng);
      want = ref::snapshot();
    }
    const Scene sc = randomScene(rng);
    const u64 written = ref::pixelsWritten;
    const u32 n = one(rng, sc, want);
    drawn += ref::pixelsWritten != written;
    ASSERT_TRUE(sameVram(want)) << "seed " << seed << " index " << n;
  }
  // Most primitives must draw something, or the comparison proves little.
  EXPECT_GT(drawn, 300u);
}

TEST_F(RasterTest, RandomTrianglesMatchTheReference) {
  compareRandomPrimitives([](Rng& rng, const Scene& sc, ref::Vram& want) {
    const bool textured = rng.chance(2), gouraud = rng.chance(2);
    const u32 semi = rng.chance(2) ? 2 : 0;
    u32 n = sc.masking | sc.blend | semi;
    if (textured) n |= sc.textMode | (rng.chance(2) ? 1 : 0);
    if (gouraud) n |= textured ? 0x80 : 0x81;
    u32 w[12] = {};
    const u32 stride = 1 + textured + gouraud;
    s32 bx = randomCoord(rng), by = randomCoord(rng);
    for (u32 i = 0; i < 3; ++i) {
      s32 x = bx + (rng.chance(3) ? rng.range(-8, 8) : randomCoord(rng));
      s32 y = by + (rng.chance(3) ? rng.range(-8, 8) : randomCoord(rng));
      if (rng.chance(10)) x = bx, y = by;  // degenerate
      w[i * stride + 1] = pos(x & 0xFFF, y & 0xFFF) | (rng.next() & 0xF000F000);
      if (gouraud) w[i * stride] = rng.next() & 0xFFFFFF;
      if (textured) w[i * stride + 2] = rng.next();
    }
    if (!gouraud) w[0] = rng.next() & 0xFFFFFF;
    ref::applyDrawState(sc.d);
    std::memcpy(PacketBuffer.U4, w, sizeof w);
    ref::triangle(want, w, textured, gouraud, n, sc.d);
    gpuPolySpanDriver = gpuPolySpanDrivers[n];
    (gouraud ? (textured ? gpuDrawGT3 : gpuDrawG3) : (textured ? gpuDrawFT3 : gpuDrawF3))();
    return n;
  });
}

TEST_F(RasterTest, RandomRectanglesMatchTheReference) {
  compareRandomPrimitives([](Rng& rng, const Scene& sc, ref::Vram& want) {
    const bool sprite = rng.chance(2);
    u32 n = sc.masking | sc.blend | (rng.chance(2) ? 2 : 0);
    if (sprite) n |= sc.textMode | (rng.chance(2) ? 1 : 0);
    const s32 x = randomCoord(rng), y = randomCoord(rng);
    const s32 wd = rng.chance(8) ? rng.range(-40, 1100) : rng.range(0, 80);
    const s32 ht = rng.chance(8) ? rng.range(-40, 600) : rng.range(0, 80);
    u32 w[4] = {rng.next() & 0xFFFFFF, pos(x & 0xFFFF, y & 0xFFFF), rng.next(), 0};
    w[sprite ? 3 : 2] = pos(wd & 0xFFFF, ht & 0xFFFF);
    ref::applyDrawState(sc.d);
    std::memcpy(PacketBuffer.U4, w, sizeof w);
    ref::rectangle(want, w, sprite, n, sc.d);
    gpuSpriteSpanDriver = gpuSpriteSpanDrivers[n];
    (sprite ? gpuDrawS : gpuDrawT)();
    return n;
  });
}

// ---------------------------------------------------------------------------
// The set-up draws primitives of the table drivers by passes of their own
// (whole sprites, triangles from the first row to the last); a driver outside
// the table gets every row through the span-driver registers. Both must draw
// the same pictures, also for primitives drawn again with the same palette
// and light, which the passes keep prepared.

u32 g_plainIndex;
void plainSpriteRow() { gpuSpriteSpanDrivers[g_plainIndex](); }
void plainPolyRow() { gpuPolySpanDrivers[g_plainIndex](); }

// Draws seeded primitives, each by the pass and, from the same video memory,
// by the plain rows, and compares the two; one(rng, scene, same) makes a
// primitive and calls same(draw) for each time it is drawn, where draw(pass)
// draws it one way.
template <typename One>
void comparePassesWithRows(u32 primitives, u32 salt, One one) {
  u32 changed = 0;
  Rng rng(salt, salt);
  randomVram(rng);
  for (u32 seed = 1; seed <= primitives; ++seed) {
    Rng r(seed, salt);
    if (seed % 150 == 0) randomVram(r);
    const Scene sc = randomScene(r);
    bool ok = true;
    u32 times = 0;
    one(r, sc, [&](auto draw) {
      if (!ok) return;
      const ref::Vram before = ref::snapshot();
      ref::applyDrawState(sc.d);
      draw(true);
      const ref::Vram fast = ref::snapshot();
      std::memcpy(GPU_FrameBuffer, before.data(), kVramTotal * sizeof(u16));
      ref::applyDrawState(sc.d);
      draw(false);
      changed += fast != before;
      ok = sameVram(fast);
      EXPECT_TRUE(ok) << "seed " << seed << " drawn " << times;
      ++times;
    });
    if (!ok) return;
  }
  // Most primitives must draw something, or the comparison proves little.
  EXPECT_GT(changed, primitives / 3);
}

TEST_F(RasterTest, SpritePassesDrawAsTheRowDrivers) {
  comparePassesWithRows(600, 21, [](Rng& r, const Scene& sc, auto same) {
    // Every depth (the page's, or another), lit or raw, semi-transparency,
    // mask test and bit.
    const u32 mode = r.chance(2) ? sc.textMode : r.chance(2) ? 0x20 : (1 + r.below(3)) << 5;
    const u32 n = sc.masking | sc.blend | (r.chance(2) ? 2 : 0) | mode | (r.chance(2) ? 1 : 0);
    static const s32 sizes[][2] = {{8, 8}, {16, 16}, {1, 1}, {64, 64}, {40, 33}, {7, 3}};
    const auto& sz = sizes[r.below(6)];
    const s32 wd = r.chance(4) ? r.range(1, 90) : sz[0], ht = r.chance(4) ? r.range(1, 90) : sz[1];
    // The light: neutral, grey or any colour.
    const u32 light = r.chance(3) ? 0x808080 : r.chance(2) ? 0x010101 * r.below(256) : r.next() & 0xFFFFFF;
    // Often from a corner of the page, so that rows read straight on.
    const u32 texture = r.chance(2) ? r.next() & 0xFFFF0F0E : r.next();
    // The same sprite drawn a few times, as a font draws its glyphs.
    for (u32 k = 1 + r.below(4); k > 0; --k) {
      const s32 x = r.chance(4) ? randomCoord(r) : r.range(0, 350) * 2, y = r.chance(4) ? randomCoord(r) : r.range(0, 500);
      const u32 w[4] = {light, pos(x & 0xFFFF, y & 0xFFFF), texture, pos(wd, ht)};
      same([&](bool pass) {
        std::memcpy(PacketBuffer.U4, w, sizeof w);
        g_plainIndex = gpuSpriteSpanIndex = n;
        gpuSpriteSpanDriver = pass ? gpuSpriteSpanDrivers[n] : plainSpriteRow;
        gpuDrawS();
      });
    }
  });
}

TEST_F(RasterTest, TrianglePassesDrawAsTheRowDrivers) {
  comparePassesWithRows(600, 22, [](Rng& r, const Scene& sc, auto same) {
    const bool textured = !r.chance(4), gouraud = r.chance(3) != 0;
    u32 n = sc.masking | sc.blend | (r.chance(2) ? 2 : 0);
    if (textured) n |= (r.chance(2) ? sc.textMode : (1 + r.below(3)) << 5) | (r.chance(4) ? 0 : 1);
    if (gouraud) n |= textured ? 0x80 : 0x81;
    // Grey vertex colours half of the time, as games light by brightness;
    // black and white among them, whose rows may step out of 0-255.
    const bool grey = r.chance(2);
    auto colour = [&] {
      if (!grey) return r.next() & 0xFFFFFF;
      return 0x010101 * (r.chance(2) ? (r.chance(2) ? 0 : 255) : r.below(256));
    };
    const u32 stride = 1 + textured + gouraud;
    u32 w[12] = {};
    // Mostly small triangles, some of the sizes games draw, a few huge, and
    // slivers, whose steep colours step past the ends of 0-255.
    const s32 spread = r.chance(8) ? 600 : r.chance(4) ? 3 : r.chance(2) ? 24 : 120;
    const s32 bx = r.range(-40, 900), by = r.range(-40, 520);
    const u32 uv = r.next();
    for (u32 i = 0; i < 3; ++i) {
      const s32 x = bx + r.range(-spread, spread), y = by + r.range(-spread, spread);
      w[i * stride + 1] = pos(x & 0xFFF, y & 0xFFF);
      if (gouraud) w[i * stride] = colour();
      // Texture coordinates near each other, so that texels repeat.
      if (textured) w[i * stride + 2] = (r.next() & 0xFFFF0000) | ((uv + (r.next() & 0x3F3F)) & 0xFFFF);
    }
    if (!gouraud) w[0] = colour();
    for (u32 k = 1 + r.below(2); k > 0; --k) {
      same([&](bool pass) {
        std::memcpy(PacketBuffer.U4, w, sizeof w);
        g_plainIndex = gpuPolySpanIndex = n;
        gpuPolySpanDriver = pass ? gpuPolySpanDrivers[n] : plainPolyRow;
        (gouraud ? (textured ? gpuDrawGT3 : gpuDrawG3) : (textured ? gpuDrawFT3 : gpuDrawF3))();
      });
    }
  });
}

// Lit rows of 4-bit texels light or split the 16 palette entries once for
// many rows; rows that draw over their own palette must still see each entry
// change as it is drawn, and later rows the entries drawn.
TEST_F(RasterTest, LitPaletteRowsThatDrawOverTheirPaletteMatchTheReference) {
  Rng rng(11, 3);
  randomVram(rng);
  ref::Vram want = ref::snapshot();
  ref::DrawState d;
  TextureWindow[0] = TextureWindow[1] = 0;
  TextureWindow[2] = TextureWindow[3] = 255;
  gpuSetTexture(0x0008);  // page at x 512, 4-bit
  d.tba = (u32)(TBA - GPU_FrameBuffer);
  d.cba = 100 * 1024 + 40;  // palette inside the rows drawn below
  for (const bool abbey : {false, true}) {
    SCOPED_TRACE(abbey);
    d.abbey = abbey;
    for (const u32 n : {0x21u, 0x23u, 0x25u, 0x2Bu}) {
      SCOPED_TRACE(n);
      ref::applyDrawState(d);
      const u32 sprite[4] = {rgb(200, 90, 40), pos(16, 96), 0x0000, pos(96, 8)};
      std::memcpy(PacketBuffer.U4, sprite, sizeof sprite);
      ref::rectangle(want, sprite, true, n, d);
      gpuSpriteSpanDriver = gpuSpriteSpanDrivers[n];
      gpuDrawS();
      ASSERT_TRUE(sameVram(want));

      const u32 tri[7] = {rgb(60, 140, 250), pos(0, 90), 0x0000, pos(200, 100), 0x00C8, pos(10, 130), 0x2800};
      ref::applyDrawState(d);
      std::memcpy(PacketBuffer.U4, tri, sizeof tri);
      ref::triangle(want, tri, true, false, n, d);
      gpuPolySpanDriver = gpuPolySpanDrivers[n];
      gpuDrawFT3();
      ASSERT_TRUE(sameVram(want));

      // Gouraud-lit: the same triangle with a colour per vertex.
      const u32 gt = n | 0x80;
      const u32 shaded[9] = {rgb(250, 20, 90), pos(0, 90),  0x0000, rgb(30, 200, 60), pos(200, 100), 0x00C8,
                             rgb(120, 90, 255), pos(10, 130), 0x2800};
      ref::applyDrawState(d);
      std::memcpy(PacketBuffer.U4, shaded, sizeof shaded);
      ref::triangle(want, shaded, true, true, gt, d);
      gpuPolySpanDriver = gpuPolySpanDrivers[gt];
      gpuDrawGT3();
      ASSERT_TRUE(sameVram(want));
    }
  }
}

TEST_F(RasterTest, RandomLinesMatchTheReference) {
  compareRandomPrimitives([](Rng& rng, const Scene& sc, ref::Vram& want) {
    const bool gouraud = rng.chance(2);
    const u32 n = sc.masking | sc.blend | (rng.chance(2) ? 2 : 0);
    u32 w[4] = {rng.next() & 0xFFFFFF, pos(randomCoord(rng) & 0xFFFF, randomCoord(rng) & 0xFFFF), rng.next() & 0xFFFFFF, 0};
    const u32 end = rng.chance(8) ? w[1] : pos(randomCoord(rng) & 0xFFFF, randomCoord(rng) & 0xFFFF);
    w[gouraud ? 3 : 2] = end;
    ref::applyDrawState(sc.d);
    std::memcpy(PacketBuffer.U4, w, sizeof w);
    ref::line(want, w, gouraud, n, sc.d);
    gpuPixelDriver = gpuPixelDrivers[n >> 1];
    (gouraud ? gpuDrawLG : gpuDrawLF)();
    return n;
  });
}

}  // namespace
