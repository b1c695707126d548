// Span drivers: the pixel operations, the lighting table, the three driver
// tables and every driver instance, each compared with the plain reference
// of gpu_raster_reference.cpp over seeded random rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "gpu_raster_reference.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/op_Blend.h"
#include "gpuAPI/newGPU/op_Light.h"
#include "test_support.h"

using ref::kVramTotal;
using ref::sameVram;

namespace {

constexpr u32 kWindowMasks[6] = {7, 15, 31, 63, 127, 255};

// Video memory with plenty of transparent texels, texels with bit 15 and
// destination pixels with the mask bit. The guard tail stays zero.
void fillVram(Rng& rng) {
  for (u32 i = 0; i < kVramPixels; ++i) {
    const u32 r = rng.below(16);
    GPU_FrameBuffer[i] = r == 0 ? 0 : r == 1 ? 0x8000 : (u16)rng.next();
  }
  std::memset(GPU_FrameBuffer + kVramPixels, 0, kVramGuardPixels * sizeof(u16));
}

// The same random video memory for seed 1-8, made once.
void loadVram(u32 seed) {
  static std::vector<ref::Vram> images(8);
  ref::Vram& image = images[(seed - 1) % 8];
  if (image.empty()) {
    Rng rng(seed * 7919);
    fillVram(rng);
    image = ref::snapshot();
  }
  std::memcpy(GPU_FrameBuffer, image.data(), image.size() * sizeof(u16));
}

// A random row and register set that keeps every read inside video memory
// and its guard, as the set-up does: the texture page's rows plus the
// window never pass row 511. Gouraud colours stay inside 0-255 along the row.
ref::SpanState randomRow(Rng& rng) {
  ref::SpanState s;
  const u32 y = rng.below(512), x = rng.below(1024);
  s32 len = (s32)rng.below(52) - 4;
  len = std::clamp(len, -(s32)x, (s32)(1024 - x));
  s.pixel = y * 1024 + x;
  s.pixelEnd = (u32)((s32)s.pixel + len);
  const u32 n = len > 0 ? (u32)len : 1;
  s.pixelData = rng.below(0x8000);
  s.pixelMSB = rng.chance(2) ? 0x8000 : 0;
  s.tba = rng.below(257) * 1024 + rng.below(1024);
  s.cba = rng.below(kVramPixels);
  s.maskU = kWindowMasks[rng.below(6)];
  const u32 maskV = kWindowMasks[rng.below(6)];
  s.tMsk = (s.maskU << 23) | (maskV << 7) | 0x00FF00FF;
  s.tInc = (rng.below(0x8000) << 16) | rng.below(0x8000);
  s.u4 = (s32)rng.next();
  s.v4 = (s32)rng.next();
  // Gouraud fields: red and green 8.3 in 11 bits, blue 8.2 in 10 bits.
  auto field = [&](u32 bits, s32& step) {
    const s32 top = (1 << bits) - 1;
    const s32 start = (s32)rng.below((u32)top + 1);
    const s32 lo = -start / (s32)n, hi = (top - start) / (s32)n;
    step = lo + (s32)rng.below((u32)(hi - lo + 1));
    return start;
  };
  s32 sr, sg, sb;
  s.r4 = (s32)(((u32)field(11, sr) << 13) | rng.below(1 << 13));
  s.g4 = (s32)(((u32)field(11, sg) << 13) | rng.below(1 << 13));
  s.b4 = (s32)(((u32)field(10, sb) << 14) | rng.below(1 << 14));
  s.lInc = ((u32)sr << 21) + ((u32)sg << 10) + (u32)sb;
  s.abbey = rng.chance(4);
  return s;
}

// A rectangle row: plain texel row below TBA inside the window, light bytes.
ref::SpanState randomSpriteRow(Rng& rng) {
  ref::SpanState s = randomRow(rng);
  s.v4 = (s32)rng.below(256);
  s.u4 = (s32)rng.below(2048);
  s.r4 = (s32)rng.below(256);
  s.g4 = (s32)rng.below(256);
  s.b4 = (s32)rng.below(256);
  return s;
}

ref::SpanState randomPixel(Rng& rng) {
  ref::SpanState s;
  s.pixel = rng.below(kVramPixels);
  s.pixelData = rng.below(0x8000);
  s.pixelMSB = rng.chance(2) ? 0x8000 : 0;
  return s;
}

u64 hashVram() {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < kVramTotal; ++i) h = (h ^ GPU_FrameBuffer[i]) * 1099511628211ull;
  return h;
}

class SpanDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    gpuInnerInit();
    std::memset(GPU_FrameBuffer, 0, sizeof(u16) * kVramTotal);
    ref::applySpanState(ref::SpanState{});
  }
};

// ---------------------------------------------------------------------------
// Pixel operations and the lighting table.

TEST_F(SpanDrivers, LightingTableClampsTheScaledProduct) {
  for (u32 c = 0; c < 32; ++c)
    for (u32 l = 0; l < 32; ++l) EXPECT_EQ(gpuLitT[(c << 5) | l], std::min(31u, (c * l) >> 4)) << c << " " << l;
  EXPECT_EQ(gpuLitT[(31 << 5) | 31], 31);
  for (u32 c = 0; c < 32; ++c) EXPECT_EQ(gpuLitT[(c << 5) | 16], c);
  EXPECT_EQ(gpuLitT[(10 << 5) | (64 >> 3)], 5);  // channel 10 under light byte 64
  EXPECT_EQ(gpuSubT[(3 << 5) | 5], 0);
  EXPECT_EQ(gpuSubT[(9 << 5) | 5], 4);
  EXPECT_EQ(gpuAddT[(20 << 5) | 20], 31);
  EXPECT_EQ(gpuAddT[(2 << 5) | 5], 7);
}

// The split palette's lighting, green taken lit in place with the pixel
// bit, gives every texel's pixel of the texel-by-texel lighting, fractions
// of the light and all, under lights from black to past white.
TEST_F(SpanDrivers, SplitLightingMatchesTheTexelLighting) {
  Rng rng(26);
  u32 lights[16] = {0, 0xFFFFFFFF, gpuPackLight(128, 128, 128), gpuPackLight(255, 0, 37)};
  for (u32 i = 4; i < 16; ++i) lights[i] = rng.next();
  for (u32 m = 0; m < 2; ++m)
    for (u32 lCol : lights)
      for (u32 t = 1; t < 0x10000; ++t) {
        const u32 want = gpuLightingTXT_Ex(t, lCol) | (m << 15);
        const u32 got = gpuLightingSplit(gpuSplitTexel(t), lCol, gpuLitGreen[m]);
        if (got != want) {
          ADD_FAILURE() << std::hex << "texel " << t << " light " << lCol << " pixel bit " << m << ": " << got
                        << " for " << want;
          return;
        }
      }
}

struct BlendCase {
  u32 mode, dst, src, want;
};

TEST_F(SpanDrivers, BlendModesWorkPerChannelWithoutCarries) {
  const BlendCase cases[] = {
      {0, 0x7FFF, 0x7FFF, 0x7BDE},   // white over white loses the low bits
      {0, 0x0001, 0x0001, 0x0000},   // channel 1 over 1 gives 0
      {0, 0x8000, 0x8000, 0x0000},   // bit 15 never takes part
      {0, 0x7C00, 0x001F, 0x3C0F},
      {1, 20 << 5, 20 << 5, 31 << 5},  // green saturates
      {1, 0x001F, 0x0001, 0x001F},   // no carry into green
      {1, (16 | (31 << 10)), 31, (31 | (31 << 10))},
      {2, 5, 10, 0},                 // brighter source gives 0 in that channel
      {2, (10 << 5) | 3, 5, (10 << 5)},  // no borrow from green
      {2, 0x7FFF, 0x8421, 0x7BDE},
      {3, 0, 3, 0},                  // a source channel of 3 adds nothing
      {3, 0, 4 << 5, 1 << 5},
      {3, 0x7FFF, 0x7FFF, 0x7FFF},   // saturates
      {3, 0x8000, 0xFFFF, (7 | (7 << 5) | (7 << 10))},
  };
  for (const BlendCase& c : cases) {
    const u32 got = c.mode == 0   ? gpuBlending00(c.dst, c.src)
                    : c.mode == 1 ? gpuBlending01(c.dst, c.src)
                    : c.mode == 2 ? gpuBlending02(c.dst, c.src)
                                  : gpuBlending03(c.dst, c.src);
    EXPECT_EQ(got, c.want) << "mode " << c.mode << " dst 0x" << std::hex << c.dst << " src 0x" << c.src;
    EXPECT_EQ(ref::blend(c.mode, c.dst, c.src), c.want) << "reference, mode " << c.mode;
  }
  Rng rng(1);
  for (int i = 0; i < 100000; ++i) {
    const u32 d = rng.next() & 0xFFFF, s = rng.next() & 0xFFFF;
    ASSERT_EQ(gpuBlending00(d, s), ref::blend(0, d, s));
    ASSERT_EQ(gpuBlending01(d, s), ref::blend(1, d, s));
    ASSERT_EQ(gpuBlending02(d, s), ref::blend(2, d, s));
    ASSERT_EQ(gpuBlending03(d, s), ref::blend(3, d, s));
  }
}

TEST_F(SpanDrivers, LightingOperationsUseTheTopFiveBitsOfEachChannel) {
  // Light bytes 128-135 leave a texel unchanged (apart from bit 15).
  for (s32 b = 128; b <= 135; ++b) EXPECT_EQ(gpuLightingTXT_Ex(0xFC21, gpuPackLight(b, b, b)), 0x7C21u);
  // 255 multiplies by 31/16, truncated and saturated.
  EXPECT_EQ(gpuLightingTXT_Ex(8 | (16 << 5) | (1 << 10), gpuPackLight(255, 255, 255)), 15u | (31u << 5) | (1u << 10));
  EXPECT_EQ(gpuLightingTXT_Ex(0x7FFF, gpuPackLight(0, 0, 0)), 0u);
  // Red 255.0 and 128.0 in 16.16 give light values 31 and 16.
  EXPECT_EQ(gpuLightingRGB_Ex(gpuPackGouraud(255 << 16, 128 << 16, 7 << 16)), 31u | (16u << 5));
  EXPECT_EQ(gpuLightingRGB_Ex(gpuPackGouraud(248 << 16, 8 << 16, 255 << 16)), 31u | (1u << 5) | (31u << 10));
}

// ---------------------------------------------------------------------------
// Tables.

// Indices that must behave alike: clear the mode bits without
// semi-transparency and the Gouraud bit without lighting.
u32 behaviourOf(u32 n) {
  if (!(n & 2)) n &= ~0x18u;
  if (!(n & 1)) n &= ~0x80u;
  return n;
}

TEST_F(SpanDrivers, EveryTableEntryIsPresent) {
  for (u32 n = 0; n < 256; ++n) EXPECT_NE(gpuPolySpanDrivers[n], nullptr) << n;
  for (u32 n = 0; n < 128; ++n) EXPECT_NE(gpuSpriteSpanDrivers[n], nullptr) << n;
  for (u32 n = 0; n < 16; ++n) EXPECT_NE(gpuPixelDrivers[n], nullptr) << n;
}

// Runs driver of every index on the same seeded rows and groups the indices
// by what they drew; the groups must be exactly the behaviours above.
template <typename Run>
std::map<std::vector<u64>, std::set<u32>> groupByOutput(u32 count, Run run) {
  std::map<std::vector<u64>, std::set<u32>> groups;
  for (u32 n = 0; n < count; ++n) {
    std::vector<u64> sig;
    for (u32 seed = 1; seed <= 5; ++seed) {
      Rng rng(seed);
      loadVram(seed);
      for (int row = 0; row < 8; ++row) sig.push_back(run(n, rng));
      sig.push_back(hashVram());
    }
    groups[sig].insert(n);
  }
  return groups;
}

// The three driver tables: how many entries, how many distinct behaviours
// among them, and one seeded row (or burst of pixels) through entry n, with
// what it leaves in a register. The pixel slots are indexed by half the
// polygon index of the same behaviour.
struct DriverTable {
  const char* name;
  u32 count;
  u32 behaviours;
  u32 indexScale;
  u64 (*run)(u32 n, Rng& rng);
};
const DriverTable kDriverTables[] = {
    {"polygon", 256, 120, 1,
     [](u32 n, Rng& rng) {
       ref::applySpanState(randomRow(rng));
       gpuPolySpanDrivers[n]();
       return (u64)0;
     }},
    {"rectangle", 128, 80, 1,
     [](u32 n, Rng& rng) {
       ref::applySpanState(randomSpriteRow(rng));
       gpuSpriteSpanDrivers[n]();
       return (u64)(u32)u4;
     }},
    {"line pixel", 16, 10, 2,
     [](u32 i, Rng& rng) {
       for (int k = 0; k < 64; ++k) {
         ref::applySpanState(randomPixel(rng));
         gpuPixelDrivers[i]();
       }
       return (u64)0;
     }},
};

TEST_F(SpanDrivers, EachTableHasExactlyItsDistinctBehaviours) {
  for (const DriverTable& t : kDriverTables) {
    auto groups = groupByOutput(t.count, t.run);
    EXPECT_EQ(groups.size(), t.behaviours) << t.name;
    for (const auto& g : groups)
      for (u32 n : g.second)
        EXPECT_EQ(behaviourOf(t.indexScale * n), behaviourOf(t.indexScale * *g.second.begin()))
            << t.name << " " << n << " drew like " << *g.second.begin();
  }
}

// Untextured rectangle rows and polygon rows of the same index draw alike,
// and so do the polygon members that share their code with rectangle rows.
TEST_F(SpanDrivers, UntexturedRectangleRowsDrawAsPolygonRows) {
  const std::pair<u32, u32> pairs[] = {{26, 26}, {27, 27}, {30, 30}, {31, 31}, {154, 26}, {158, 30}};
  std::vector<std::pair<u32, u32>> all(std::begin(pairs), std::end(pairs));
  for (u32 n = 0; n < 32; ++n) all.push_back({n, n});
  for (auto [poly, rect] : all) {
    for (u32 seed = 1; seed <= 4; ++seed) {
      Rng rng(seed);
      loadVram(seed);
      ref::SpanState s = randomSpriteRow(rng);
      ref::applySpanState(s);
      gpuPolySpanDrivers[poly]();
      const u64 a = hashVram();
      loadVram(seed);
      ref::applySpanState(s);
      gpuSpriteSpanDrivers[rect]();
      EXPECT_EQ(hashVram(), a) << "polygon " << poly << " rectangle " << rect;
    }
  }
}

// ---------------------------------------------------------------------------
// Every instance against the reference, under both statements of the texel
// fetch and the plain light colour.

// The pixels around a row, where a driver writes if anywhere.
::testing::AssertionResult sameRow(const ref::Vram& want, const ref::SpanState& s) {
  const u32 lo = std::min(s.pixel, s.pixelEnd), hi = std::max(s.pixel, s.pixelEnd);
  const u32 from = lo > 64 ? lo - 64 : 0, to = std::min(hi + 64, kVramTotal);
  for (u32 i = from; i < to; ++i)
    if (GPU_FrameBuffer[i] != want[i])
      return ::testing::AssertionFailure() << "pixel " << i % 1024 << "," << i / 1024 << ": got 0x" << std::hex
                                           << GPU_FrameBuffer[i] << ", want 0x" << want[i];
  return ::testing::AssertionSuccess();
}

// The row drivers against the reference: a seeded row, drawn by the
// reference under both statements, and what the driver must leave in the
// registers (want is what the reference gives for u4).
struct RowTable {
  const char* name;
  u32 count;
  u32 seed;
  ref::SpanState (*row)(Rng& rng);
  s32 (*draw)(ref::Vram& vram, u32 n, const ref::SpanState& s, ref::Statement st);
  const PF* drivers;
  ::testing::AssertionResult (*registers)(u32 n, const ref::SpanState& s, s32 wantU);
};
const RowTable kRowTables[] = {
    {"polygon", 256, 100, randomRow,
     [](ref::Vram& vram, u32 n, const ref::SpanState& s, ref::Statement st) {
       ref::polyRow(vram, n, s, st);
       return (s32)0;
     },
     gpuPolySpanDrivers,
     [](u32, const ref::SpanState& s, s32) {
       // Polygon drivers write no register.
       const ref::SpanState after = ref::captureSpanState();
       if (after.u4 == s.u4 && after.r4 == s.r4 && after.pixel == s.pixel) return ::testing::AssertionSuccess();
       return ::testing::AssertionFailure() << "a register changed";
     }},
    {"rectangle", 128, 1000, randomSpriteRow,
     [](ref::Vram& vram, u32 n, const ref::SpanState& s, ref::Statement st) { return ref::spriteRow(vram, n, s, st); },
     gpuSpriteSpanDrivers,
     [](u32 n, const ref::SpanState& s, s32 wantU) {
       // Tiles (below 32) leave u4 alone; sprites step it along the row.
       const s32 want = n >= 32 ? wantU : s.u4;
       if (u4 == want) return ::testing::AssertionSuccess();
       return ::testing::AssertionFailure() << "u4 " << u4 << ", want " << want;
     }},
};

TEST_F(SpanDrivers, EveryRowDriverMatchesTheReference) {
  for (const RowTable& t : kRowTables) {
    for (u32 n = 0; n < t.count; ++n) {
      Rng rng(t.seed + n);
      loadVram(1 + n % 8);
      ref::Vram a = ref::snapshot(), b = a;
      for (int row = 0; row < 24; ++row) {
        const ref::SpanState s = t.row(rng);
        const s32 wantU = t.draw(a, n, s, ref::Statement::kBytes);
        t.draw(b, n, s, ref::Statement::kPixelFields);
        ref::applySpanState(s);
        t.drivers[n]();
        ASSERT_TRUE(sameRow(a, s)) << t.name << " index " << n << " row " << row;
        ASSERT_TRUE(t.registers(n, s, wantU)) << t.name << " index " << n << " row " << row;
      }
      ASSERT_TRUE(a == b) << "the two statements differ for " << t.name << " index " << n;
      ASSERT_TRUE(sameVram(a)) << t.name << " index " << n;
    }
  }
}

TEST_F(SpanDrivers, EveryLinePixelDriverMatchesTheReference) {
  for (u32 i = 0; i < 16; ++i) {
    Rng rng(5000 + i);
    loadVram(1 + i % 8);
    ref::Vram want = ref::snapshot();
    for (int k = 0; k < 2000; ++k) {
      const ref::SpanState s = randomPixel(rng);
      ref::linePixel(want, 2 * i, s);
      ref::applySpanState(s);
      gpuPixelDrivers[i]();
      ASSERT_EQ(GPU_FrameBuffer[s.pixel], want[s.pixel]) << "slot " << i;
    }
    ASSERT_TRUE(sameVram(want)) << "slot " << i;
  }
}

// The members that the second statement lists with their decoded bits.
struct Member {
  u32 n, texture, light, semi, mode, mask, gouraud;
};

TEST_F(SpanDrivers, IndexBitsDecodeAsBothStatementsList) {
  const Member members[] = {
      {26, 0, 0, 1, 3, 0, 0},  {30, 0, 0, 1, 3, 1, 0},  {27, 0, 1, 1, 3, 0, 0},  {31, 0, 1, 1, 3, 1, 0},
      {154, 0, 0, 1, 3, 0, 1}, {158, 0, 0, 1, 3, 1, 1}, {155, 0, 1, 1, 3, 0, 1}, {159, 0, 1, 1, 3, 1, 1},
      {54, 1, 0, 1, 2, 1, 0},  {58, 1, 0, 1, 3, 0, 0},  {174, 1, 0, 1, 1, 1, 1}, {186, 1, 0, 1, 3, 0, 1},
      {190, 1, 0, 1, 3, 1, 1}, {90, 2, 0, 1, 3, 0, 0},  {94, 2, 0, 1, 3, 1, 0},  {206, 2, 0, 1, 1, 1, 1},
      {214, 2, 0, 1, 2, 1, 1}, {218, 2, 0, 1, 3, 0, 1}, {222, 2, 0, 1, 3, 1, 1}, {110, 3, 0, 1, 1, 1, 0},
      {122, 3, 0, 1, 3, 0, 0}, {126, 3, 0, 1, 3, 1, 0}, {246, 3, 0, 1, 2, 1, 1}, {250, 3, 0, 1, 3, 0, 1},
      {254, 3, 0, 1, 3, 1, 1},
  };
  for (const Member& m : members) {
    EXPECT_EQ(spanTextureMode(m.n), m.texture) << m.n;
    EXPECT_EQ(spanLight(m.n), m.light != 0) << m.n;
    EXPECT_EQ(spanSemi(m.n), m.semi != 0) << m.n;
    EXPECT_EQ(spanBlendMode(m.n), m.mode) << m.n;
    EXPECT_EQ(spanMaskTest(m.n), m.mask != 0) << m.n;
    EXPECT_EQ(spanGouraud(m.n), m.gouraud != 0) << m.n;
  }
  // Line members: 14 add with mask test, 22 subtract with mask test, 26 quarter, 30 quarter with mask test.
  const u32 lines[][3] = {{14, 1, 1}, {22, 2, 1}, {26, 3, 0}, {30, 3, 1}};
  for (const auto& l : lines) {
    EXPECT_TRUE(spanSemi(l[0]));
    EXPECT_EQ(spanBlendMode(l[0]), l[1]);
    EXPECT_EQ(spanMaskTest(l[0]), l[2] != 0);
  }
}

// ---------------------------------------------------------------------------
// Edge cases of the rows.

void setRow(u32 x, u32 y, s32 len) {
  Pixel = GPU_FrameBuffer + y * 1024 + x;
  PixelEnd = Pixel + len;
}

TEST_F(SpanDrivers, EmptyAndReversedRowsTouchNothing) {
  Rng rng(7);
  loadVram(3);
  const u64 before = hashVram();
  for (s32 len : {0, -1, -5}) {
    for (u32 n = 0; n < 256; ++n) {
      ref::applySpanState(randomRow(rng));
      setRow(100, 100, len);
      gpuPolySpanDrivers[n]();
    }
    for (u32 n = 0; n < 128; ++n) {
      ref::applySpanState(randomSpriteRow(rng));
      setRow(100, 100, len);
      u4 = 1234;
      gpuSpriteSpanDrivers[n]();
      EXPECT_EQ(u4, 1234) << n;
    }
  }
  EXPECT_EQ(hashVram(), before);
}

TEST_F(SpanDrivers, RowsOfEveryLengthDrawExactlyTheirPixels) {
  for (s32 len = 1; len <= 17; ++len) {
    std::memset(GPU_FrameBuffer, 0, sizeof(u16) * kVramPixels);
    PixelData = 0x1234;
    setRow(10, 3, len);
    gpuSpriteSpanDrivers[0]();
    for (s32 x = 0; x < 40; ++x) EXPECT_EQ(GPU_FrameBuffer[3 * 1024 + x], (x >= 10 && x < 10 + len) ? 0x1234 : 0) << len << " " << x;
  }
}

TEST_F(SpanDrivers, OpaqueTileWritesColourAndMaskBit) {
  GPU_FrameBuffer[5] = 0x8000 | 0x1111;
  PixelData = 0x0421;
  PixelMSB = 0x8000;
  setRow(0, 0, 8);
  gpuSpriteSpanDrivers[24]();  // opaque: the mode bits change nothing
  for (u32 x = 0; x < 8; ++x) EXPECT_EQ(GPU_FrameBuffer[x], 0x8421) << x;
  // With the mask test a protected pixel stays, for opaque and blended rows.
  GPU_FrameBuffer[5] = 0x8000 | 0x1111;
  PixelData = 0x0001;
  PixelMSB = 0;
  setRow(0, 0, 8);
  gpuSpriteSpanDrivers[4 | 2 | 8]();  // semi mode 1 with mask test
  EXPECT_EQ(GPU_FrameBuffer[5], 0x9111);
  EXPECT_EQ(GPU_FrameBuffer[4], 0x8421);  // bit 15 set by the first row: protected too
}

// A texture page at row 200, column 0, and a palette whose entry i is 0x100 + i.
void texturePage() {
  TBA = GPU_FrameBuffer + 200 * 1024;
  CBA = GPU_FrameBuffer + 500 * 1024;
  for (u32 i = 0; i < 256; ++i) CBA[i] = (u16)(0x100 + i);
}

TEST_F(SpanDrivers, SpriteRowWrapsUAndLeavesItUnwrapped) {
  texturePage();
  for (u32 u = 0; u < 256; ++u) TBA[u] = (u16)(u + 1);
  v4 = 0;
  MaskU = 0x0F;
  u4 = 14;
  setRow(0, 0, 4);
  gpuSpriteSpanDrivers[0x60]();
  EXPECT_EQ(GPU_FrameBuffer[0], 15);
  EXPECT_EQ(GPU_FrameBuffer[1], 16);
  EXPECT_EQ(GPU_FrameBuffer[2], 1);
  EXPECT_EQ(GPU_FrameBuffer[3], 2);
  EXPECT_EQ(u4, 2);
  MaskU = 0xFF;
  u4 = 250;
  setRow(0, 1, 6);
  gpuSpriteSpanDrivers[0x60]();
  for (u32 x = 0; x < 6; ++x) EXPECT_EQ(GPU_FrameBuffer[1024 + x], 251 + x);
  EXPECT_EQ(u4, 256);
}

TEST_F(SpanDrivers, FourBitSpriteRowStartingAtOddUTakesTheHighNibbleFirst) {
  texturePage();
  TBA[0] = 0x4321;  // u 0..3 -> palette 1, 2, 3, 4
  TBA[1] = 0x8765;
  v4 = 0;
  MaskU = 0xFF;
  u4 = 1;
  setRow(0, 0, 3);
  gpuSpriteSpanDrivers[0x20]();
  EXPECT_EQ(GPU_FrameBuffer[0], 0x102);
  EXPECT_EQ(GPU_FrameBuffer[1], 0x103);
  EXPECT_EQ(GPU_FrameBuffer[2], 0x104);
  // 8-bit: the low byte is the even column.
  u4 = 1;
  setRow(0, 1, 2);
  gpuSpriteSpanDrivers[0x40]();
  EXPECT_EQ(GPU_FrameBuffer[1024], 0x100 + 0x43);
  EXPECT_EQ(GPU_FrameBuffer[1025], 0x100 + 0x65);
}

TEST_F(SpanDrivers, TransparentTexelAndTheCompatibilitySwitch) {
  texturePage();
  TBA[0] = 0x0011;
  TBA[1] = 0x0000;
  TBA[2] = 0x0022;
  MaskU = 0xFF;
  for (bool abbey : {false, true}) {
    enableAbbeyHack = abbey;
    GPU_FrameBuffer[1] = 0x7777;
    PixelMSB = 0x8000;
    u4 = 0;
    setRow(0, 0, 3);
    gpuSpriteSpanDrivers[0x60]();
    EXPECT_EQ(GPU_FrameBuffer[0], 0x8011);
    EXPECT_EQ(GPU_FrameBuffer[1], abbey ? 0x8000 : 0x7777);
    EXPECT_EQ(GPU_FrameBuffer[2], 0x8022);  // the next texel is the next column
    EXPECT_EQ(u4, 3);
  }
}

TEST_F(SpanDrivers, BlackTexelWithBit15IsDrawn) {
  texturePage();
  TBA[0] = 0x8000;
  MaskU = 0xFF;
  const u16 dst = (20) | (21 << 5) | (22 << 10);
  struct {
    u32 n;
    u16 want;
  } cases[] = {
      {0x60, 0x0000},                          // opaque: black
      {0x62, (10) | (10 << 5) | (11 << 10)},   // mode 0 halves the destination
      {0x6A, dst},                             // mode 1 keeps it
      {0x72, dst},                             // mode 2 keeps it
      {0x7A, dst},                             // mode 3 keeps it
  };
  for (const auto& c : cases) {
    for (bool poly : {false, true}) {
      GPU_FrameBuffer[0] = dst;
      u4 = 0;
      v4 = 0;
      tInc = 0;
      tMsk = (0xFFu << 23) | (0xFFu << 7) | 0xFF00FF;
      setRow(0, 0, 1);
      (poly ? gpuPolySpanDrivers[c.n] : gpuSpriteSpanDrivers[c.n])();
      EXPECT_EQ(GPU_FrameBuffer[0], c.want) << c.n << (poly ? " polygon" : " rectangle");
    }
  }
}

// A polygon row over a 15-bit page whose texel at (u, v) is v * 256 + u + 1
// (never 0), so the written pixels show the coordinates the driver used.
void coordinatePage() {
  TBA = GPU_FrameBuffer + 0;
  for (u32 v = 0; v < 256; ++v)
    for (u32 u = 0; u < 256; ++u) TBA[v * 1024 + u] = (u16)(((v & 0x3F) << 8 | u) + 1) & 0x7FFF;
}
u32 texelU(u16 p) { return (u32)(p - 1) & 0xFF; }
u32 texelV(u16 p) { return ((u32)(p - 1) >> 8) & 0x3F; }

void polyTexture(s32 u, s32 v, s32 du, s32 dv, u32 maskU = 0xFF, u32 maskV = 0xFF) {
  u4 = u;
  v4 = v;
  tInc = (((u32)du & 0xFFFE00) << 7) | (((u32)dv >> 9) & 0x7FFF);
  tMsk = (maskU << 23) | (maskV << 7) | 0xFF00FF;
}

TEST_F(SpanDrivers, PolygonTextureCoordinatesWrapPerAxis) {
  coordinatePage();
  const u32 n = 0x60;  // 15-bit, raw
  // u steps by one texel from 254: 254, 255, 0, 1.
  polyTexture(254 << 16, 5 << 16, 1 << 16, 0);
  setRow(0, 300, 4);
  gpuPolySpanDrivers[n]();
  const u16* row = GPU_FrameBuffer + 300 * 1024;
  EXPECT_EQ(texelU(row[0]), 254u);
  EXPECT_EQ(texelU(row[1]), 255u);
  EXPECT_EQ(texelU(row[2]), 0u);
  EXPECT_EQ(texelU(row[3]), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texelV(row[i]), 5u);
  // A window of 16 texels repeats u 0..15 (relative to TBA).
  polyTexture(14 << 16, 0, 1 << 16, 0, 15, 255);
  setRow(0, 301, 20);
  gpuPolySpanDrivers[n]();
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(texelU(GPU_FrameBuffer[301 * 1024 + i]), (14 + i) & 15) << i;
  // v counts down and wraps from 0 to 63 of the window; the borrow never reaches u.
  polyTexture(7 << 16, 1 << 16, 0, -(1 << 16), 255, 63);
  setRow(0, 302, 4);
  gpuPolySpanDrivers[n]();
  const u16* r2 = GPU_FrameBuffer + 302 * 1024;
  EXPECT_EQ(texelV(r2[0]), 1u);
  EXPECT_EQ(texelV(r2[1]), 0u);
  EXPECT_EQ(texelV(r2[2]), 63u);
  EXPECT_EQ(texelV(r2[3]), 62u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texelU(r2[i]), 7u);
  // Integer parts outside 0-255 are taken modulo 256.
  polyTexture((256 + 3) << 16, (u32)(-1) << 16, 0, 0);
  setRow(0, 303, 1);
  gpuPolySpanDrivers[n]();
  EXPECT_EQ(texelU(GPU_FrameBuffer[303 * 1024]), 3u);
}

TEST_F(SpanDrivers, PolygonTextureKeepsSevenFractionBits) {
  coordinatePage();
  // Start values that differ below 1/128 texel give the same sequence; a
  // step of 1/128 + 1/65536 advances exactly like 1/128.
  std::vector<u16> first;
  for (s32 low : {0, 0x1FF}) {
    polyTexture((10 << 16) | low, 0, (1 << 9) | 1, 0);
    setRow(0, 310, 600);
    gpuPolySpanDrivers[0x60]();
    std::vector<u16> seq(GPU_FrameBuffer + 310 * 1024, GPU_FrameBuffer + 310 * 1024 + 600);
    if (first.empty()) first = seq;
    else EXPECT_EQ(seq, first);
  }
  EXPECT_EQ(texelU(first[0]), 10u);
  EXPECT_EQ(texelU(first[128]), 11u);
  EXPECT_EQ(texelU(first[599]), 10u + 599 / 128);
}

TEST_F(SpanDrivers, MaskedAndTransparentPixelsStillAdvanceTheCoordinates) {
  coordinatePage();
  TBA[3] = 0;  // texel u = 3 transparent
  polyTexture(0, 0, 1 << 16, 0);
  setRow(0, 320, 8);
  GPU_FrameBuffer[320 * 1024 + 5] = 0x8000;
  gpuPolySpanDrivers[0x60 | 4]();
  const u16* row = GPU_FrameBuffer + 320 * 1024;
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[5], 0x8000);
  EXPECT_EQ(texelU(row[4]), 4u);
  EXPECT_EQ(texelU(row[6]), 6u);
}

TEST_F(SpanDrivers, LitTexelIsWrittenEvenWhenLightingMakesItBlack) {
  coordinatePage();
  polyTexture(0, 0, 0, 0);
  r4 = g4 = b4 = 0;
  PixelMSB = 0x8000;
  GPU_FrameBuffer[330 * 1024] = 0x1234;
  setRow(0, 330, 1);
  gpuPolySpanDrivers[0x61]();
  EXPECT_EQ(GPU_FrameBuffer[330 * 1024], 0x8000);
  // Light 128 leaves the texel as it is, minus its own bit 15.
  TBA[0] = 0xFFFF;
  r4 = g4 = b4 = 128;
  PixelMSB = 0;
  gpuPolySpanDrivers[0x61]();
  EXPECT_EQ(GPU_FrameBuffer[330 * 1024], 0x7FFF);
}

TEST_F(SpanDrivers, GouraudColourSteppingAndSpill) {
  // Untextured Gouraud, opaque: the pixel is the light values of the colour.
  r4 = 8 << 16;
  g4 = 255 << 16;
  b4 = 0;
  lInc = 0;
  setRow(0, 340, 3);
  gpuPolySpanDrivers[0x81]();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GPU_FrameBuffer[340 * 1024 + i], (1 | (31 << 5))) << "constant colour";
  // A green step that carries past 255 spills into red.
  r4 = 0;
  g4 = 255 << 16;
  b4 = 0;
  lInc = (8u << 3) << 10;  // green +8.0 per pixel
  setRow(0, 341, 2);
  gpuPolySpanDrivers[0x81]();
  EXPECT_EQ(GPU_FrameBuffer[341 * 1024 + 0], 31u << 5);
  // 255 + 8 = 263: green field wraps to 7 (light 0) and red gains one 8.3 unit.
  EXPECT_EQ(GPU_FrameBuffer[341 * 1024 + 1], 0u);
  r4 = 248 << 16;
  g4 = 255 << 16;
  lInc = (8u << 3) << 10;
  setRow(0, 342, 2);
  gpuPolySpanDrivers[0x81]();
  EXPECT_EQ(GPU_FrameBuffer[342 * 1024 + 1], 31u);  // red 248 + 1/8 stays 31
}

TEST_F(SpanDrivers, UnselectedLitUntexturedMembersUsePlainLight) {
  GPU_FrameBuffer[350 * 1024] = 0x7FFF;
  r4 = 0x0F;
  g4 = 0x88;
  b4 = 0xFF;
  setRow(0, 350, 1);
  gpuPolySpanDrivers[27]();  // semi mode 3 of (1, 17, 31)
  EXPECT_EQ(GPU_FrameBuffer[350 * 1024], 0x7FFF);
  GPU_FrameBuffer[350 * 1024] = 0;
  gpuPolySpanDrivers[27]();
  EXPECT_EQ(GPU_FrameBuffer[350 * 1024], (0 | (4 << 5) | (7 << 10)));
  GPU_FrameBuffer[350 * 1024] = 0x8000;
  gpuPolySpanDrivers[31]();  // with mask test: kept
  EXPECT_EQ(GPU_FrameBuffer[350 * 1024], 0x8000);
}

struct LineCase {
  u32 n;
  u16 dst, colour, msb, want;
};

TEST_F(SpanDrivers, LinePixelMembers) {
  const u16 red31 = 31, mix = 16 | (31 << 10);
  const LineCase cases[] = {
      {0, 0x1234, 0x0421, 0x8000, 0x8421},
      {4, 0x8001, 0x0421, 0, 0x8001},                     // protected
      {2, 0x7FFF, 0x7FFF, 0, 0x7BDE},                     // mode 0 white over white
      {18, 0x0000, 0x7FFF, 0, 0x0000},                    // mode 2 over black stays black
      {14, mix, red31, 0, (31 | (31 << 10))},             // saturates per channel
      {14, 0x8000 | mix, red31, 0, 0x8000 | mix},         // protected
      {22, (3 << 5) | 10, (5 << 5) | 4, 0, 6},            // no borrow between channels
      {22, 0x8000, 0, 0, 0x8000},
      {26, 0x8000 | 1, (3 | (4 << 5)), 0, (1 | (1 << 5))},  // blends over a protected pixel, clears bit 15
      {26, 0, 0x7FFF, 0x8000, 0x8000 | (7 | (7 << 5) | (7 << 10))},
      {30, 0x8000, 0x7FFF, 0, 0x8000},
      {30, 2, (8 << 5), 0, 2 | (2 << 5)},
  };
  for (const LineCase& c : cases) {
    GPU_FrameBuffer[77] = c.dst;
    Pixel = GPU_FrameBuffer + 77;
    PixelData = c.colour;
    PixelMSB = c.msb;
    gpuPixelDrivers[c.n >> 1]();
    EXPECT_EQ(GPU_FrameBuffer[77], c.want) << "N " << c.n;
  }
}

// Texel and palette reads near the end of video memory land in the zeroed
// guard tail: there they read transparent texels, and nothing past it.
TEST_F(SpanDrivers, ReadsPastTheLastRowStayInsideTheGuard) {
  for (u32 i = 0; i < kVramPixels; ++i) GPU_FrameBuffer[i] = 0x1111;
  for (u32 x = 0; x < 256; ++x) GPU_FrameBuffer[10 * 1024 + x] = GPU_FrameBuffer[11 * 1024 + x] = 0x2222;
  // A 15-bit page at column 960 of row 511: texels 64-255 lie past the end.
  TBA = GPU_FrameBuffer + 511 * 1024 + 960;
  MaskU = 0xFF;
  v4 = 0;
  u4 = 0;
  setRow(0, 10, 256);
  gpuSpriteSpanDrivers[0x60]();
  for (u32 x = 0; x < 256; ++x) EXPECT_EQ(GPU_FrameBuffer[10 * 1024 + x], x < 64 ? 0x1111 : 0x2222) << x;
  // A 256-entry palette at column 1008 of row 511: index 5 lies inside video
  // memory, index 0xF0 past its end.
  CBA = GPU_FrameBuffer + 511 * 1024 + 1008;
  TBA = GPU_FrameBuffer + 300 * 1024;
  for (u32 x = 0; x < 128; ++x) TBA[x] = x < 64 ? 0x0505 : 0xF0F0;
  polyTexture(0, 0, 1 << 16, 0);
  setRow(0, 11, 256);
  gpuPolySpanDrivers[0x40]();
  for (u32 x = 0; x < 256; ++x) EXPECT_EQ(GPU_FrameBuffer[11 * 1024 + x], x < 128 ? 0x1111 : 0x2222) << x;
  for (u32 i = 0; i < kVramGuardPixels; ++i) ASSERT_EQ(GPU_FrameBuffer[kVramPixels + i], 0) << "guard written";
}

}  // namespace
