// GP0 drawing and image commands sent through the data port: which span
// driver each command picks, quadrilateral splitting, polylines, fixed-size
// rectangles, colour mode 3, clipping to video memory, and seeded random
// command streams compared with the reference rasteriser.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpu_raster_reference.h"
#include "gpu_test_support.h"
#include "gpu_words.h"
#include "test_support.h"

using ref::kVramTotal;
using ref::sameVram;

namespace {

class PrimitiveTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // Whole video memory as the drawing area, no offset.
    gpuWrite({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000});
  }
  u32 count(u16 value) {
    u32 n = 0;
    for (u32 i = 0; i < kVramPixels; ++i) n += GPU_FrameBuffer[i] == value;
    return n;
  }
  bool guardIsZero() {
    for (u32 i = 0; i < kVramGuardPixels; ++i)
      if (GPU_FrameBuffer[kVramPixels + i]) return false;
    return true;
  }
};

// ---------------------------------------------------------------------------
// Driver selection.

struct Selection {
  std::vector<u32> words;  // state commands, then the primitive
  enum { kPoly, kSprite, kPixel } table;
  u32 index;
};

TEST_F(PrimitiveTest, EachCommandPicksItsDriverFromItsBitsAndTheState) {
  const u32 page = tpage(2, 0, 1, 1);  // semi mode 1 (0x08), 8-bit texels (0x40)
  const u32 tri[6] = {pos(0, 0), tex(0, 0, clut(0, 0)), pos(1, 0), tex(0, 0, page), pos(0, 1), 0};
  auto textured = [&](u32 c) {
    return std::vector<u32>{0xE6000002, cmd(c), tri[0], tri[1], tri[2], tri[3], tri[4], tri[5]};
  };
  const Selection cases[] = {
      {{0xE1000000 | tpage(0, 0, 3, 0), 0xE6000002, cmd(0x20), 0, 0, 0}, Selection::kPoly, 0x1C},
      {{0xE1000000 | tpage(0, 0, 3, 0), cmd(0x22), 0, 0, 0}, Selection::kPoly, 0x1A},
      {textured(0x24), Selection::kPoly, 0x04 | 0x08 | 0x40 | 1},
      {textured(0x25), Selection::kPoly, 0x04 | 0x08 | 0x40},
      {textured(0x26), Selection::kPoly, 0x04 | 0x08 | 0x40 | 3},
      {textured(0x27), Selection::kPoly, 0x04 | 0x08 | 0x40 | 2},
      {{0xE1000000 | tpage(0, 0, 2, 0), cmd(0x32), 0, 0, 0, 0, 0}, Selection::kPoly, 0x83 | 0x10},
      {{0xE1000000 | tpage(0, 0, 3, 0), 0xE6000002, cmd(0x42), 0, 0}, Selection::kPixel, 15},
      {{0xE1000000 | tpage(0, 0, 1, 0), cmd(0x50), 0, 0, 0}, Selection::kPixel, 4},
      {{0xE1000000 | tpage(0, 0, 2, 1), cmd(0x62), 0, 0}, Selection::kSprite, 0x12},
      {{0xE1000000 | tpage(0, 0, 2, 1), cmd(0x64), 0, 0, 0}, Selection::kSprite, 0x10 | 0x40 | 1},
      {{0xE1000000 | tpage(0, 0, 2, 2), 0xE6000002, cmd(0x7F), 0, 0}, Selection::kSprite, 0x04 | 0x10 | 0x60 | 2},
  };
  for (const Selection& c : cases) {
    gpuTestResetState();
    for (u32 w : c.words) GPU_writeData(w);
    EXPECT_EQ(PacketCount, 0);
    switch (c.table) {
      case Selection::kPoly: EXPECT_EQ(gpuPolySpanDriver, gpuPolySpanDrivers[c.index]) << std::hex << c.words.back(); break;
      case Selection::kSprite: EXPECT_EQ(gpuSpriteSpanDriver, gpuSpriteSpanDrivers[c.index]) << std::hex << c.index; break;
      case Selection::kPixel: EXPECT_EQ(gpuPixelDriver, gpuPixelDrivers[c.index]) << c.index; break;
    }
  }
}

// A textured quadrilateral's page becomes the current page, which the next
// sprite draws with.
TEST_F(PrimitiveTest, TexturedPolygonPageIsUsedBySpritesThatFollow) {
  const u32 page = tpage(5, 1, 2, 2);
  gpuWrite({cmd(0x2D), pos(0, 0), tex(0, 0, clut(1, 2)), pos(4, 0), tex(4, 0, page), pos(0, 4), tex(0, 4), pos(4, 4),
            tex(4, 4)});
  EXPECT_EQ(GPU_GP1 & 0x7FF, page);
  // 15-bit texel at page (320, 256): a sprite now reads it.
  setVram(320, 256, 0x1234);
  gpuWrite({cmd(0x6D), pos(50, 50), tex(0, 0, clut(1, 2))});
  EXPECT_EQ(vram(50, 50), 0x1234);
}

// Sprites draw from the page in GPU_GP1 with the window in force, after
// whatever changed either last: E1, E2, and the GP1 reset, which clears the
// window and leaves page bits that may equal the ones before.
TEST_F(PrimitiveTest, SpritesFollowEveryChangeOfPageAndWindow) {
  // 15-bit texels at page (320, 256), u 0 and 16; 4-bit texels 0 and 16 of
  // page 0 (indices 3 and 5) and their entries in palette (16, 2).
  setVram(320, 256, 0x1111);
  setVram(336, 256, 0x2222);
  setVram(0, 0, 0x0003);
  setVram(4, 0, 0x0005);
  setVram(19, 2, 0x4321);
  setVram(21, 2, 0x1234);
  const u32 window = (2u << 10) | 1u;  // u within 8 texels, offset 16
  const u32 sprite = cmd(0x6D), at = tex(0, 0, clut(1, 2));
  gpuWrite({0xE1000000 | tpage(5, 1, 0, 2), sprite, pos(60, 60), at});
  gpuWrite({0xE2000000 | window, sprite, pos(61, 60), at});
  gpuWrite({0xE2000000, 0xE1000000 | tpage(0, 0, 0, 0), 0xE2000000 | window, sprite, pos(62, 60), at});
  GPU_writeStatus(0x00000000);
  gpuWrite({sprite, pos(63, 60), at});
  EXPECT_EQ(vram(60, 60), 0x1111);
  EXPECT_EQ(vram(61, 60), 0x2222);
  EXPECT_EQ(vram(62, 60), 0x1234);
  EXPECT_EQ(vram(63, 60), 0x4321);
}

// ---------------------------------------------------------------------------
// Quadrilaterals.

TEST_F(PrimitiveTest, QuadrilateralIsTwoTrianglesSharingAnEdge) {
  // Semi-transparent additive: a pixel drawn twice would come out brighter.
  gpuWrite({0xE1000000 | tpage(0, 0, 1, 0)});
  gpuWrite({cmd(0x2A, 0x080808), pos(0, 0), pos(10, 0), pos(0, 10), pos(10, 10)});
  EXPECT_EQ(count(0x0421), 100u);
  for (u32 y = 0; y < 10; ++y)
    for (u32 x = 0; x < 10; ++x) EXPECT_EQ(vram(x, y), 0x0421) << x << "," << y;
  EXPECT_EQ(PacketBuffer.U4[1], pos(10, 10));  // the fourth vertex over the first
}

TEST_F(PrimitiveTest, EveryQuadrilateralKindMatchesTwoReferenceTriangles) {
  Rng rng(5, 11);
  for (u32 base : {0x28u, 0x2Cu, 0x38u, 0x3Cu}) {
    gpuTestResetState();
    gpuWrite({0xE3000000, 0xE4000000 | (511u << 10) | 1023u});
    for (u32 i = 0; i < kVramPixels; ++i) GPU_FrameBuffer[i] = (u16)rng.next();
    const bool textured = base & 4, gouraud = base & 0x10;
    const u32 stride = 1 + textured + gouraud;
    // Vertex i: its colour word (Gouraud), vertex word and texture word at
    // i * stride onward; the flat kinds have their one colour in word 0.
    std::vector<u32> w(4 * stride + (gouraud ? 0 : 1), 0);
    const s32 corners[4][2] = {{10, 10}, {90, 20}, {15, 70}, {80, 95}};
    for (u32 i = 0; i < 4; ++i) {
      if (gouraud) w[i * stride] = rng.next() & 0xFFFFFF;
      w[i * stride + 1] = pos(corners[i][0], corners[i][1]);
      if (textured) w[i * stride + 2] = tex(rng.below(256), rng.below(256));
    }
    if (!gouraud) w[0] = rng.next() & 0xFFFFFF;
    w[0] = cmd(base, w[0]);
    if (textured) {
      w[2] |= clut(3, 400) << 16;
      w[stride + 2] |= tpage(3, 0, 0, 2) << 16;
      // Apply the page and palette the way the command will, for the reference.
      gpuSetCLUT(clut(3, 400));
      gpuSetTexture((u16)tpage(3, 0, 0, 2));
    }
    ref::DrawState d;
    d.maskU = MaskU;
    d.maskV = MaskV;
    d.tba = textured ? (u32)(TBA - GPU_FrameBuffer) : 0;
    d.cba = textured ? (u32)(CBA - GPU_FrameBuffer) : 0;
    u32 n = BLEND_MODE | (textured ? TEXT_MODE | 1 : 0) | (gouraud ? (textured ? 0x80 : 0x81) : 0);
    ref::Vram want = ref::snapshot();
    std::vector<u32> second = w;
    // (V3, V1, V2): the fourth vertex's words over the first vertex's.
    for (u32 k = 0; k < stride; ++k) second[(gouraud ? 0 : 1) + k] = w[(gouraud ? 0 : 1) + 3 * stride + k];
    ref::triangle(want, w.data(), textured, gouraud, n, d);
    ref::triangle(want, second.data(), textured, gouraud, n, d);
    for (u32 word : w) GPU_writeData(word);
    for (u32 i = 0; i < kVramTotal; ++i) ASSERT_EQ(GPU_FrameBuffer[i], want[i]) << std::hex << base << " at " << std::dec << i;
  }
}

// ---------------------------------------------------------------------------
// Polylines.

TEST_F(PrimitiveTest, FlatPolylineDrawsUntilItsTerminator) {
  gpuWrite({cmd(0x48, 0xFFFFFF), pos(0, 0), pos(10, 0), pos(10, 10), 0x5FFF5FFF});
  EXPECT_EQ(PacketCount, 0);
  for (u32 x = 0; x < 10; ++x) EXPECT_EQ(vram(x, 0), 0x7FFF) << x;
  for (u32 y = 0; y < 10; ++y) EXPECT_EQ(vram(10, y), 0x7FFF) << y;
  EXPECT_EQ(vram(10, 10), 0);
  EXPECT_EQ(count(0x7FFF), 20u);
  // The next word is a command of its own.
  gpuWrite({cmd(0x68, 0x0000F8), pos(100, 100)});
  EXPECT_EQ(vram(100, 100), 0x1F);
}

TEST_F(PrimitiveTest, GouraudPolylineCarriesItsColoursFromSegmentToSegment) {
  gpuWrite({cmd(0x58, 0x0000F8), pos(0, 0), 0x00F800, pos(4, 0), 0xF80000, pos(4, 4), 0x55555555});
  EXPECT_EQ(PacketCount, 0);
  EXPECT_EQ(vram(0, 0), 31);          // red
  EXPECT_EQ(vram(4, 0), 31 << 5);     // green at the start of the second segment
  EXPECT_EQ(vram(4, 3), (23 << 10) | (7 << 5));  // three quarters to blue
  EXPECT_EQ(vram(4, 4), 0);
  // A single segment ends at once.
  gpuTestResetState();
  gpuWrite({0xE3000000, 0xE4000000 | (511u << 10) | 1023u});
  gpuWrite({cmd(0x58, 0x0000F8), pos(0, 9), 0x0000F8, pos(3, 9), 0x50005000});
  EXPECT_EQ(PacketCount, 0);
  EXPECT_EQ(count(31), 3u);
}

// Only the last word of a packet is tested for the terminator: the same value
// earlier in the packet is a vertex (out of range, so its segments are
// dropped) or a colour.
TEST_F(PrimitiveTest, PolylineTerminatorCountsOnlyInTheLastWord) {
  gpuWrite({cmd(0x48, 0xFFFFFF), pos(0, 0), 0x50005000, pos(5, 5)});
  EXPECT_EQ(PacketCount, 1);
  gpuWrite({pos(5, 10)});
  EXPECT_EQ(PacketCount, 1);
  gpuWrite({0x55555555});
  EXPECT_EQ(PacketCount, 0);
  for (u32 y = 5; y < 10; ++y) EXPECT_EQ(vram(5, y), 0x7FFF) << y;
  EXPECT_EQ(count(0x7FFF), 5u);

  // Gouraud: a terminator value as the second colour (green 0x50).
  gpuWrite({cmd(0x58, 0x0000FF), pos(0, 20), 0x50005000, pos(4, 20), 0x50005000});
  EXPECT_EQ(PacketCount, 0);
  EXPECT_EQ(vram(0, 20), 31);
  EXPECT_EQ(vram(3, 20), 7 | (7 << 5));
  EXPECT_EQ(vram(4, 20), 0);
}

// ---------------------------------------------------------------------------
// Rectangles of every size.

TEST_F(PrimitiveTest, TilesAndSpritesOfEverySize) {
  struct {
    u32 command;
    u32 size;  // for the variable-size commands
    u32 want;
  } cases[] = {
      {0x60, pos(5, 3), 15}, {0x68, 0, 1}, {0x70, 0, 64}, {0x78, 0, 256},
      {0x64, pos(7, 2), 14}, {0x6C, 0, 1}, {0x74, 0, 64}, {0x7C, 0, 256},
  };
  for (const auto& c : cases) {
    gpuTestResetState();
    gpuWrite({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE1000000 | tpage(0, 1, 0, 2)});
    for (u32 i = 0; i < 256 * 1024; ++i) GPU_FrameBuffer[256 * 1024 + i] = 0x0123;  // the 15-bit page
    PacketBuffer.U4[2] = PacketBuffer.U4[3] = 0xFFFFFFFF;  // left over from an earlier command
    const bool sprite = c.command & 4;
    std::vector<u32> w = {cmd(c.command, 0x808080), pos(600, 10)};
    if (sprite) w.push_back(tex(0, 0));
    if ((c.command & 0x18) == 0) w.push_back(c.size);
    for (u32 word : w) GPU_writeData(word);
    EXPECT_EQ(count(sprite ? 0x0123 : 0x4210) - (sprite ? 256u * 1024u : 0u), c.want) << std::hex << c.command;
    EXPECT_EQ(PacketCount, 0);
  }
}

// ---------------------------------------------------------------------------
// Colour mode 3 draws as 15-bit direct texels.

TEST_F(PrimitiveTest, ColourModeThreeDrawsDirectTexels) {
  setVram(0, 0, 0x0ABC);
  setVram(1, 0, 0x0DEF);
  gpuWrite({0xE1000000 | tpage(0, 0, 0, 3)});
  gpuWrite({cmd(0x65), pos(100, 100), tex(0, 0), pos(2, 1)});
  EXPECT_EQ(gpuSpriteSpanDriver, gpuSpriteSpanDrivers[0x60]);
  EXPECT_EQ(vram(100, 100), 0x0ABC);
  EXPECT_EQ(vram(101, 100), 0x0DEF);
  // A polygon whose page names mode 3 is textured, not drawn flat.
  gpuWrite({cmd(0x25), pos(200, 200), tex(0, 0, 0), pos(202, 200), tex(2, 0, tpage(0, 0, 0, 3)), pos(200, 201),
            tex(0, 1)});
  EXPECT_EQ(gpuPolySpanDriver, gpuPolySpanDrivers[0x60]);
  EXPECT_EQ(vram(200, 200), 0x0ABC);
  EXPECT_EQ(vram(201, 200), 0x0DEF);
  // The status word keeps the page as written.
  EXPECT_EQ((GPU_GP1 >> 7) & 3, 3u);
}

// ---------------------------------------------------------------------------
// The drawing area may reach row 1024; video memory ends at row 511.

TEST_F(PrimitiveTest, DrawingAreaBelowVideoMemoryClipsAtTheLastRow) {
  gpuWrite({0xE4000000 | (1023u << 10) | 1023u});
  EXPECT_EQ(DrawingArea[3], 1024);
  gpuWrite({cmd(0x20, 0xFFFFFF), pos(0, 480), pos(1023, 480), pos(512, 1023)});
  gpuWrite({cmd(0x60, 0xFFFFFF), pos(0, 500), pos(1023, 1000)});
  gpuWrite({cmd(0x40, 0xFFFFFF), pos(1000, 0), pos(1023, 1023)});
  gpuWrite({cmd(0x7C), pos(900, 505), tex(0, 0)});
  EXPECT_TRUE(guardIsZero());
  EXPECT_EQ(vram(0, 511), 0x7FFF);
  EXPECT_EQ(vram(1022, 511), 0x7FFF);
}

// ---------------------------------------------------------------------------
// Image commands through the port.

TEST_F(PrimitiveTest, FillLoadMoveAndStore) {
  gpuWrite({cmd(0x02, 0x00F800), pos(16, 16), pos(32, 8)});
  EXPECT_EQ(count(0x03E0), 256u);
  gpuWrite({0xA0000000, pos(500, 300), pos(2, 2), 0x22221111, 0x44443333});
  EXPECT_EQ(vram(500, 300), 0x1111);
  EXPECT_EQ(vram(501, 301), 0x4444);
  EXPECT_FALSE(GPU_GP1 & kGP1TransferOpen);
  gpuWrite({0x80000000, pos(500, 300), pos(10, 10), pos(2, 2)});
  EXPECT_EQ(vram(11, 11), 0x4444);
  gpuWrite({0xC0000000, pos(10, 10), pos(2, 1)});
  EXPECT_EQ(GPU_readData(), 0x22221111u);
  // An empty load opens nothing: the next word is a command.
  gpuWrite({0xA0000000, pos(0, 0), pos(0, 4), cmd(0x68, 0xF8), pos(3, 3)});
  EXPECT_EQ(vram(3, 3), 0x1F);
  EXPECT_FALSE(GPU_GP1 & kGP1TransferOpen);
}

// ---------------------------------------------------------------------------
// Seeded random command streams against the reference.

ref::DrawState currentDrawState() {
  ref::DrawState d;
  d.x1 = DrawingArea[0];
  d.y1 = DrawingArea[1];
  d.x2 = DrawingArea[2];
  d.y2 = DrawingArea[3];
  d.offx = DrawingOffset[0];
  d.offy = DrawingOffset[1];
  d.maskU = MaskU;
  d.maskV = MaskV;
  d.tba = TBA ? (u32)(TBA - GPU_FrameBuffer) : 0;
  d.cba = CBA ? (u32)(CBA - GPU_FrameBuffer) : 0;
  d.msb = PixelMSB;
  d.interlace = linesInterlace;
  d.abbey = enableAbbeyHack;
  return d;
}

s32 coord(Rng& rng) { return rng.chance(16) ? rng.range(-1100, 1100) : rng.range(-30, 600); }
u32 vertex(Rng& rng) { return pos(coord(rng), coord(rng)); }

// One random primitive command: its words, drawn into `want` by the
// reference as the command's rules say.
std::vector<u32> randomPrimitive(Rng& rng, ref::Vram& want) {
  static const u32 kCommands[] = {0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C, 0x40, 0x48, 0x50,
                                  0x58, 0x60, 0x64, 0x68, 0x6C, 0x70, 0x74, 0x78, 0x7C};
  const u32 c = kCommands[rng.below(20)] | rng.below(4);
  const u32 semi = (c & 2) ? 2 : 0;
  std::vector<u32> w;
  if (c < 0x40) {
    const bool textured = c & 4, gouraud = c & 0x10, quad = c & 8;
    const u32 corners = quad ? 4 : 3;
    w.push_back(cmd(c, rng.next()));
    const u32 page = (u32)rng.below(0x200), palette = rng.below(0x8000);
    for (u32 i = 0; i < corners; ++i) {
      if (gouraud && i > 0) w.push_back(rng.next() & 0xFFFFFF);
      w.push_back(vertex(rng) | (rng.next() & 0xF000F000));
      if (textured) w.push_back(tex(rng.below(256), rng.below(256), i == 0 ? palette : i == 1 ? page : rng.below(0x10000)));
    }
    if (textured) {
      gpuSetCLUT((u16)palette);
      gpuSetTexture((u16)page);
    }
    const ref::DrawState d = currentDrawState();
    u32 n = Masking | BLEND_MODE | semi;
    if (textured) n |= TEXT_MODE | ((c & 1) ? 0 : 1);
    if (gouraud) n |= textured ? 0x80 : 0x81;
    const u32 stride = 1 + textured + gouraud;
    std::vector<u32> t = w;
    ref::triangle(want, t.data(), textured, gouraud, n, d);
    if (quad) {
      const u32 first = gouraud ? 0 : 1;
      for (u32 k = 0; k < stride; ++k) t[first + k] = w[first + 3 * stride + k];
      ref::triangle(want, t.data(), textured, gouraud, n, d);
    }
    return w;
  }
  const ref::DrawState d0 = currentDrawState();
  if (c < 0x60) {
    const bool gouraud = c & 0x10, poly = c & 8;
    const u32 n = Masking | BLEND_MODE | semi;
    const u32 points = poly ? 2 + rng.below(3) : 2;
    std::vector<u32> colours, vertices;
    for (u32 i = 0; i < points; ++i) {
      colours.push_back(rng.next() & 0xFFFFFF);
      vertices.push_back(vertex(rng));
    }
    w.push_back(cmd(c, colours[0]));
    for (u32 i = 0; i < points; ++i) {
      if (gouraud && i > 0) w.push_back(colours[i]);
      w.push_back(vertices[i]);
    }
    if (poly) w.push_back(0x50005000 | (rng.next() & 0x0FFF0FFF));
    for (u32 i = 0; i + 1 < points; ++i) {
      const u32 seg[4] = {gouraud ? colours[i] : colours[0], vertices[i], gouraud ? colours[i + 1] : vertices[i + 1],
                          vertices[i + 1]};
      ref::line(want, seg, gouraud, n, d0);
    }
    return w;
  }
  const bool sprite = c & 4;
  w.push_back(cmd(c, rng.next()));
  w.push_back(vertex(rng));
  const u32 palette = rng.below(0x8000);
  if (sprite) w.push_back(tex(rng.below(256), rng.below(256), palette));
  const u32 sizeField = (c >> 3) & 3;
  const u32 size = sizeField == 0 ? pos(rng.range(-5, 120), rng.range(-5, 120)) : sizeField == 1 ? pos(1, 1)
                   : sizeField == 2                                              ? pos(8, 8)
                                                                                 : pos(16, 16);
  if (sizeField == 0) w.push_back(size);
  if (sprite) {
    gpuSetTexture((u16)(GPU_GP1 & 0xFFFF));
    gpuSetCLUT((u16)palette);
  }
  const ref::DrawState d = currentDrawState();
  u32 n = Masking | BLEND_MODE | semi;
  if (sprite) n |= TEXT_MODE | ((c & 1) ? 0 : 1);
  std::vector<u32> r = w;
  r.resize(4);
  r[sprite ? 3 : 2] = size;
  ref::rectangle(want, r.data(), sprite, n, d);
  return w;
}

// Random environment commands: drawing area and offset, texture window and
// page (colour mode 3 included), mask settings.
std::vector<u32> randomEnvironment(Rng& rng) {
  std::vector<u32> w;
  if (rng.chance(3)) w.push_back(0xE1000000 | rng.below(0x1000));
  if (rng.chance(4)) w.push_back(0xE2000000 | (rng.next() & 0xFFFFF));
  if (rng.chance(4)) w.push_back(0xE3000000 | (rng.below(200) << 10) | rng.below(200));
  if (rng.chance(4)) w.push_back(0xE4000000 | ((rng.chance(2) ? 1023 : rng.below(1024)) << 10) | rng.range(200, 1023));
  if (rng.chance(4)) w.push_back(0xE5000000 | ((u32)rng.range(-40, 40) & 0x7FF) << 11 | ((u32)rng.range(-40, 40) & 0x7FF));
  if (rng.chance(4)) w.push_back(0xE6000000 | rng.below(4));
  return w;
}

TEST_F(PrimitiveTest, RandomCommandStreamsMatchTheReference) {
  Rng rng(2024, 11);
  for (u32 i = 0; i < kVramPixels; ++i) {
    const u32 r = rng.below(16);
    GPU_FrameBuffer[i] = r == 0 ? 0 : r == 1 ? 0x8000 : (u16)rng.next();
  }
  u32 drawn = 0;
  ref::Vram want = ref::snapshot();
  for (int k = 0; k < 1200; ++k) {
    for (u32 w : randomEnvironment(rng)) GPU_writeData(w);
    const u64 written = ref::pixelsWritten;
    const std::vector<u32> words = randomPrimitive(rng, want);
    drawn += ref::pixelsWritten != written;
    for (u32 w : words) GPU_writeData(w);
    ASSERT_EQ(PacketCount, 0) << "command " << std::hex << words[0];
    ASSERT_TRUE(sameVram(want)) << "primitive " << k << " command " << std::hex << words[0];
  }
  EXPECT_GT(drawn, 400u);
  EXPECT_TRUE(guardIsZero());
}

// Whatever the words, the host stays inside video memory (run under the
// sanitizers) and nothing lands in the guard tail.
TEST_F(PrimitiveTest, HostileWordsStayInsideVideoMemory) {
  Rng rng(99, 11);
  for (int k = 0; k < 200000; ++k) {
    // Abandon whatever packet or transfer is open now and then, so that one
    // long polyline or load does not swallow the rest.
    if (k % 32 == 0) GPU_writeStatus(0x01000000);
    u32 w = rng.next();
    if (rng.chance(3)) w = (w & 0x00FFFFFF) | ((0x20 + rng.below(0x60)) << 24);
    if (rng.chance(50)) w = (w & 0x00FFFFFF) | (0xE1 + rng.below(6)) << 24;
    GPU_writeData(w);
  }
  EXPECT_TRUE(guardIsZero());
  EXPECT_LT(count(0), kVramPixels / 2) << "the words drew little";
}

}  // namespace
