// Display output onto a headless screen: the six horizontal patterns, the
// vertical centring and cropping, 480-line and interlaced modes, 15- and
// 24-bit conversion, wrapping at the edges of video memory; the frame-skip
// schedule, the rate measurement, the frame limiter and the frame-rate line;
// and the rotated portrait blits.
#include <gtest/gtest.h>

#include <cstdarg>
#include <deque>
#include <string>

#include "fakes.h"
#include "gpuAPI/newGPU/gpu_display.h"
#include "gpu_test_support.h"
#include "host.h"
#include "sdl/minimal.h"

// The headless screen, clock and flip (the test links with --wrap for each),
// and the frame limiter's sleeps through the host's delay.
static u16 g_screen[320 * 240];
static int g_flips = 0, g_clears = 0;
static std::vector<u32> g_sleeps;
static std::vector<std::string> g_lines;
static u32 g_now = 0;
static std::deque<u32> g_clock;  // scripted clock values, then g_now

u32 fake_gp2x_timer_raw() {
  if (g_clock.empty()) return g_now;
  const u32 t = g_clock.front();
  g_clock.pop_front();
  return t;
}
[[maybe_unused]] static const bool g_sleepsHooked = (
    hostServices.delay = [](u32 ms) { g_sleeps.push_back(ms); }, true);
void fake_gp2x_video_flip() { g_flips++; }
void fake_gp2x_video_RGB_clearscreen16() {
  g_clears++;
  memset(g_screen, 0, sizeof g_screen);
}
void fake_gp2x_printf(gp2x_font*, int, int, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_lines.push_back(text);
}

namespace {

class GpuDisplay : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    gp2x_sdlwrapper_screen_pixels = g_screen;
    memset(g_screen, 0, sizeof g_screen);
    g_flips = g_clears = 0;
    g_sleeps.clear();
    g_lines.clear();
    g_clock.clear();
    g_now = 0;
    skCount = skRate = 0;
    skipCount = 0;
    skipRate = 1;
    curDelay = 0;
    curDelay_inc = 1;
    vsincRateCounter = frameRateCounter = frameRealCounter = 0;
    vsincRate = frameRate = realRate = 60;
    systime = 0;
    enableFrameLimit = false;
    displayFrameInfo = false;
    linesInterlace = linesInterlace_user = 0;
    GPU_writeStatus(0x03000000);  // display on
  }
  void TearDown() override { gp2x_sdlwrapper_screen_pixels = nullptr; }

  // Display at (x, y), GP1 0x08 mode bits, vertical range first..end.
  static void display(u32 x, u32 y, u32 mode, u32 first = 16, u32 end = 256) {
    GPU_writeStatus(0x05000000 | (y << 10) | x);
    GPU_writeStatus(0x08000000 | mode);
    GPU_writeStatus(0x07000000 | (end << 10) | first);
  }
  static u16 screen(u32 x, u32 y) { return g_screen[y * 320 + x]; }
  // The video-memory pixel a 15-bit screen pixel came from (the conversion
  // keeps all 15 bits).
  static u16 source(u32 x, u32 y) {
    const u16 s = screen(x, y);
    return u16((s >> 11) | (((s >> 6) & 0x1F) << 5) | ((s & 0x1F) << 10));
  }
};

// Every pixel names its own column (bits 0-9) and row (bits 10-14, mod 32).
void fillCoordinates() {
  for (u32 y = 0; y < 512; y++)
    for (u32 x = 0; x < 1024; x++) setVram(x, y, u16(x | ((y & 31) << 10)));
}

// Expands a pattern of W (write next), D (write last again), S (skip next)
// into the source columns of one 320-pixel screen row.
std::vector<u32> columnsOf(const std::string& pattern, u32 first) {
  std::vector<u32> out;
  u32 next = first, last = first;
  while (out.size() < 320)
    for (char op : pattern) {
      if (out.size() == 320) break;
      if (op == 'W') out.push_back(last = next++);
      if (op == 'D') out.push_back(last);
      if (op == 'S') next++;
    }
  return out;
}

TEST_F(GpuDisplay, HorizontalPatternsPickTheirSourceColumns) {
  struct Case {
    u32 mode;
    u32 width;
    const char* pattern;
    u32 first;
  };
  const Case cases[] = {
      {0x00, 256, "WWDWW", 0}, {0x01, 320, "W", 0},         {0x40, 368, "WWWWWWWWS", 4},
      {0x41, 384, "WWWWWS", 0}, {0x02, 512, "WWSWWSWS", 0}, {0x03, 640, "WS", 0},
  };
  fillCoordinates();
  for (const Case& c : cases) {
    display(0, 0, c.mode, 16, 256);
    ASSERT_EQ(DisplayArea[2], c.width);
    gpuVideoOutput();
    const std::vector<u32> cols = columnsOf(c.pattern, c.first);
    for (u32 row : {0u, 17u, 239u})
      for (u32 i = 0; i < 320; i++)
        ASSERT_EQ(source(i, row), cols[i] | ((row & 31) << 10)) << c.width << " row " << row << " pixel " << i;
  }
  // The values the patterns must give.
  EXPECT_EQ(columnsOf("WWDWW", 0)[2], 1u);
  EXPECT_EQ(columnsOf("WWDWW", 0)[7], 5u);
  EXPECT_EQ(columnsOf("WWWWWWWWS", 4)[8], 13u);
  EXPECT_EQ(columnsOf("WWWWWWWWS", 4)[319], 362u);
  EXPECT_EQ(columnsOf("WWWWWS", 0)[319], 382u);
  EXPECT_EQ(columnsOf("WWSWWSWS", 0)[319], 510u);
}

TEST_F(GpuDisplay, FifteenBitConversion) {
  const u16 in[] = {0x7FFF, 0xFFFF, 0x001F, 0x03E0, 0x7C00, 0x0421, 0x8000};
  const u16 out[] = {0xFFDF, 0xFFDF, 0xF800, 0x07C0, 0x001F, 0x0841, 0x0000};
  for (u32 i = 0; i < 7; i++) setVram(i, 0, in[i]);
  display(0, 0, 0x01);
  gpuVideoOutput();
  for (u32 i = 0; i < 7; i++) EXPECT_EQ(screen(i, 0), out[i]) << i;
}

TEST_F(GpuDisplay, TwentyFourBitRowsAreReadAsBytes) {
  for (u32 mode : {0x11u, 0x13u, 0x50u}) {  // 320, 640 and 368 wide, 24-bit
    gpuTestResetState();
    SetUp();
    u8* bytes = reinterpret_cast<u8*>(GPU_FrameBuffer);
    for (u32 i = 0; i < 2048; i++) bytes[2048 * 3 + i] = u8(i * 37 + 11);
    display(8, 3, mode);  // start x 8: byte 16 of the row
    ASSERT_NE(GPU_GP1 & 0x00200000, 0u);
    gpuVideoOutput();
    const std::string pattern = DisplayArea[2] == 320 ? "W" : DisplayArea[2] == 640 ? "WS" : "WWWWWWWWS";
    const std::vector<u32> pixels = columnsOf(pattern, DisplayArea[2] == 368 ? 4 : 0);
    for (u32 i = 0; i < 320; i++) {
      const u8* p = bytes + 2048 * 3 + 16 + 3 * pixels[i];
      const u32 expect = ((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3);
      ASSERT_EQ(screen(i, 0), expect) << "mode " << mode << " pixel " << i;
    }
  }
}

TEST_F(GpuDisplay, DisplayPastTheEdgesWraps) {
  fillCoordinates();
  display(1000, 500, 0x01, 16, 256);
  gpuVideoOutput();
  for (u32 row : {0u, 11u, 12u, 239u})
    for (u32 i = 0; i < 320; i += 7)
      EXPECT_EQ(source(i, row), ((1000 + i) & 1023) | (((500 + row) & 31) << 10)) << row << " " << i;
  // 24-bit, 640 wide, from the last column of the last row.
  display(1023, 511, 0x33, 16, 256);
  gpuVideoOutput();
  // The row's bytes run on from byte 2046 and wrap within row 511.
  u8* bytes = reinterpret_cast<u8*>(GPU_FrameBuffer);
  const u32 start = 2046;
  for (u32 i = 0; i < 320; i += 13) {
    u8 c[3];
    const u8* last = bytes + 511 * 2048;
    for (u32 k = 0; k < 3; k++) c[k] = last[(start + 6 * i + k) & 2047];
    EXPECT_EQ(screen(i, 0), ((c[0] & 0xF8) << 8) | ((c[1] & 0xFC) << 3) | (c[2] >> 3)) << i;
  }
}

TEST_F(GpuDisplay, VerticalCentringAndCropping) {
  fillCoordinates();
  // A 240-scanline range in a 240-line mode fills the screen from row y.
  display(0, 40, 0x01, 16, 256);
  gpuVideoOutput();
  for (u32 r = 0; r < 240; r++) ASSERT_EQ(source(0, r) >> 10, (40 + r) & 31) << r;

  // PAL 256 lines with a 256-scanline range: the first 8 rows are cut.
  display(0, 40, 0x09, 16, 272);
  ASSERT_EQ(DisplayArea[3], 256u);
  gpuVideoOutput();
  for (u32 r = 0; r < 240; r++) ASSERT_EQ(source(0, r) >> 10, (48 + r) & 31) << r;

  // 224 scanlines: screen rows 8 to 231, the rest untouched.
  display(0, 40, 0x01, 16, 240);
  gpuVideoOutput();
  for (u16& p : g_screen) p = 0xBEEF;
  gpuVideoOutput();
  for (u32 r = 0; r < 240; r++) {
    if (r < 8 || r >= 232)
      ASSERT_EQ(screen(5, r), 0xBEEF) << r;
    else
      ASSERT_EQ(source(5, r) >> 10, (40 + r - 8) & 31) << r;
  }

  // An empty or reversed range copies nothing.
  for (u32 end : {16u, 10u}) {
    display(0, 40, 0x01, 16, end);
    gpuVideoOutput();
    for (u16& p : g_screen) p = 0xBEEF;
    gpuVideoOutput();
    for (u32 r = 0; r < 240; r++) ASSERT_EQ(screen(0, r), 0xBEEF);
  }
}

TEST_F(GpuDisplay, ChangingTheResolutionClearsTheScreen) {
  display(0, 0, 0x01);
  gpuVideoOutput();
  const int clears = g_clears;
  gpuVideoOutput();
  EXPECT_EQ(g_clears, clears);
  display(0, 0, 0x03);  // width
  gpuVideoOutput();
  EXPECT_EQ(g_clears, clears + 1);
  display(0, 0, 0x13);  // colour depth
  gpuVideoOutput();
  EXPECT_EQ(g_clears, clears + 2);
  display(0, 0, 0x13, 16, 200);  // range
  gpuVideoOutput();
  EXPECT_EQ(g_clears, clears + 3);
}

TEST_F(GpuDisplay, FourHundredEightyLinesShowEveryOtherRowAndSetTheRowMask) {
  for (u32 y = 0; y < 512; y++)
    for (u32 x = 0; x < 8; x++) setVram(x, y, u16(y));
  display(0, 10, 0x07, 16, 256);  // 640 x 480, 240 scanlines, doubled
  GPU_vSinc();
  EXPECT_EQ(linesInterlace, 1);
  for (u32 r = 0; r < 240; r++) ASSERT_EQ(source(0, r), 10 + 2 * r) << r;
  EXPECT_EQ(g_flips, 1);

  // A display starting on an odd row shows the even rows the primitives draw.
  display(0, 11, 0x07, 16, 256);
  ASSERT_EQ(linesInterlace, 1);
  memset(g_screen, 0, sizeof g_screen);
  gpuVideoOutput();
  for (u32 r = 0; r < 240; r++) ASSERT_EQ(source(0, r), 12 + 2 * r) << r;
}

TEST_F(GpuDisplay, FourHundredEightyLinesAreCentredOnTheScreen) {
  for (u32 y = 0; y < 512; y++)
    for (u32 x = 0; x < 8; x++) setVram(x, y, u16(y));
  // 224 scanlines, doubled to 448 rows: screen rows 8 to 231 show every
  // second source row from row 20; the other screen rows are untouched.
  display(0, 20, 0x07, 16, 240);
  gpuVideoOutput();
  for (u16& p : g_screen) p = 0xBEEF;
  gpuVideoOutput();
  for (u32 r = 0; r < 240; r++) {
    if (r < 8 || r >= 232)
      ASSERT_EQ(screen(0, r), 0xBEEF) << r;
    else
      ASSERT_EQ(source(0, r), 20 + 2 * (r - 8)) << r;
  }
}

TEST_F(GpuDisplay, UserRowMaskLeavesOddRowsBlack) {
  fillCoordinates();
  display(0, 0, 0x01);
  linesInterlace_user = 1;
  for (u16& p : g_screen) p = 0xBEEF;
  GPU_vSinc();  // this frame still shows every row, then the mask changes
  EXPECT_EQ(linesInterlace, 1);
  const int clears = g_clears;
  GPU_vSinc();
  EXPECT_EQ(g_clears, clears);
  for (u32 r = 0; r < 240; r++) {
    if (r & 1)
      ASSERT_EQ(screen(3, r), 0) << r;
    else
      ASSERT_EQ(source(3, r), 3 | ((r & 31) << 10)) << r;
  }
  linesInterlace_user = 0;
}

TEST_F(GpuDisplay, NoOutputWhileDisabledOrTransferring) {
  display(0, 0, 0x01);
  for (u32 bit : {0x00800000u, 0x08000000u}) {
    GPU_GP1 |= bit;
    const u32 field = GPU_GP1 & 0x80000000;
    g_now = 5000;
    GPU_vSinc();
    EXPECT_NE(GPU_GP1 & 0x80000000, field) << "the field bit still toggles";
    EXPECT_EQ(g_flips, 0);
    EXPECT_EQ(vsincRateCounter, 0);
    EXPECT_EQ(vsincRate, 60) << "nothing measured";
    GPU_GP1 &= ~bit;
  }
  GPU_vSinc();
  EXPECT_EQ(g_flips, 1);
}

TEST_F(GpuDisplay, NoScreenNoOutput) {
  gp2x_sdlwrapper_screen_pixels = nullptr;
  display(0, 0, 0x01);
  GPU_vSinc();
  EXPECT_EQ(g_flips, 1);
}

std::string schedule(s32 count, s32 rate, int frames) {
  skipCount = count;
  skipRate = rate;
  skCount = skRate = 0;
  std::string out;
  for (int i = 0; i < frames; i++) {
    gpuSkipUpdate();
    EXPECT_EQ(isSkip, isSkipOutput);
    out += isSkipOutput ? 'S' : 'D';
  }
  return out;
}

TEST_F(GpuDisplay, FrameSkipScheduleForTheMenuSettings) {
  struct Case {
    s32 count, rate;
    std::string cycle;
  };
  const Case cases[] = {
      {0, 1, "D"},
      {1, 2, "DS"},
      {3, 5, "SDSDS"},
      {2, 3, "SDS"},
      {4, 5, "SSSDS"},
      {7, 8, std::string(6, 'S') + "DS"},
      {10, 11, std::string(9, 'S') + "DS"},
      {15, 16, std::string(14, 'S') + "DS"},
      {17, 18, std::string(16, 'S') + "DS"},
  };
  display(0, 0, 0x01);
  for (const Case& c : cases)
    EXPECT_EQ(schedule(c.count, c.rate, s32(c.cycle.size()) * 3), c.cycle + c.cycle + c.cycle)
        << c.count << "/" << c.rate;
}

TEST_F(GpuDisplay, SkippedFramesAreNotShown) {
  display(0, 0, 0x01);
  skipCount = 1;
  skipRate = 2;
  isSkip = isSkipOutput = 1;  // this frame is skipped, then every second one
  for (int i = 0; i < 10; i++) GPU_vSinc();
  EXPECT_EQ(g_flips, 5);
  hardframeskip_blit = false;
  for (int i = 0; i < 10; i++) GPU_vSinc();
  EXPECT_EQ(g_flips, 15);
  hardframeskip_blit = true;
}

TEST_F(GpuDisplay, SkippedFramesDropTheirPrimitives) {
  display(0, 0, 0x01);
  skipCount = 1;
  skipRate = 2;
  // Frame i draws a 2 x 2 tile at column 4 i; the schedule D S D S ...
  // starts with the frame after the first vertical blank.
  GPU_vSinc();
  for (u32 i = 0; i < 6; i++) {
    gpuWrite({0x6000F800, 4 * i, 0x00020002});
    GPU_vSinc();
  }
  for (u32 i = 0; i < 6; i++) {
    const u16 expect = (i & 1) ? 0 : u16(0x1F << 5);
    EXPECT_EQ(vram(4 * i, 0), expect) << "frame " << i;
    EXPECT_EQ(vram(4 * i + 1, 1), expect) << "frame " << i;
  }
  EXPECT_EQ(g_flips, 4) << "the first frame and the three drawn ones";
}

TEST_F(GpuDisplay, RatesAreMeasuredOncePerSecond) {
  display(0, 0, 0x01);
  skipCount = 1;
  skipRate = 2;
  isSkip = isSkipOutput = 1;
  g_now = 1000;
  systime = 1000;
  for (int i = 1; i <= 60; i++) {
    g_now = 1000 + u32(i * 1000 / 60);
    GPU_vSinc();
    if (i < 60) {
      EXPECT_EQ(vsincRate, 60) << i;
    }
  }
  EXPECT_EQ(vsincRate, 6000);
  EXPECT_EQ(frameRate, 6000);
  EXPECT_EQ(realRate, 3000);
  EXPECT_EQ(vsincRateCounter, 0);
  EXPECT_EQ(systime, 2000u);
}

// Runs `frames` vertical blanks spread over one second.
void runSecond(int frames) {
  const u32 start = systime;
  for (int i = 1; i <= frames; i++) {
    g_now = start + u32(i * 1000 / frames);
    GPU_vSinc();
  }
}

TEST_F(GpuDisplay, FrameLimiterSteps) {
  display(0, 0, 0x01);
  enableFrameLimit = true;
  struct Step {
    int frames;
    s32 delay, inc;
  };
  // NTSC band 5700 to 6300.
  const Step ntsc[] = {{64, 2, 2}, {64, 5, 3}, {56, 2, -3}, {56, -2, -4}, {60, -2, -4}, {63, -2, -4}, {57, -2, -4},
                       {70, 2, 4}};
  for (const Step& s : ntsc) {
    // Each frame sleeps the delay in force before the measurement, and only
    // a positive one.
    const s32 before = curDelay;
    g_sleeps.clear();
    runSecond(s.frames);
    EXPECT_EQ(g_sleeps, before > 0 ? std::vector<u32>(size_t(s.frames), u32(before)) : std::vector<u32>()) << s.frames;
    EXPECT_EQ(vsincRate, s.frames * 100);
    EXPECT_EQ(curDelay, s.delay) << s.frames;
    EXPECT_EQ(curDelay_inc, s.inc) << s.frames;
  }
  // Sleeps follow a positive delay only.
  g_sleeps.clear();
  GPU_vSinc();
  ASSERT_EQ(g_sleeps.size(), 1u);
  EXPECT_EQ(g_sleeps[0], 2u);

  // PAL band 4750 to 5250.
  display(0, 0, 0x09);
  curDelay = 0;
  curDelay_inc = 1;
  systime = g_now;
  runSecond(53);
  EXPECT_EQ(curDelay, 2);
  runSecond(50);
  EXPECT_EQ(curDelay, 2);
  runSecond(47);
  EXPECT_EQ(curDelay, 0);

  // Switched off, the delay keeps its value.
  enableFrameLimit = false;
  runSecond(70);
  EXPECT_EQ(curDelay, 0);
  EXPECT_EQ(curDelay_inc, -2);
}

TEST_F(GpuDisplay, FrameRateLineText) {
  display(0, 0, 0x01);
  displayFrameInfo = true;
  g_now = 100;
  gpuSkipUpdate();  // sets the time of the last frame to 100
  vsincRate = 6000;
  frameRate = 5994;
  realRate = 2997;
  skipCount = 1;
  skipRate = 2;
  curDelay = -3;
  g_lines.clear();
  g_clock = {117, 121, 130};  // t1, t2, end of the update
  gpuSkipUpdate();
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "VS:6000 fps:5994 real:2997 fs(1/2) ( 17, 4,-3)ms");
  // A skipped frame prints nothing, nor does a shown one with the line off.
  isSkip = isSkipOutput = 1;
  gpuSkipUpdate();
  EXPECT_EQ(g_lines.size(), 1u);
  displayFrameInfo = false;
  isSkip = isSkipOutput = 0;
  const int flips = g_flips;
  gpuSkipUpdate();
  EXPECT_EQ(g_flips, flips + 1);
  EXPECT_EQ(g_lines.size(), 1u);
}

// ---------------------------------------------------------------------------
// Rotated blits.
typedef void (*RotBlit)(void*, u16*, unsigned long);

class GpuRotBlit : public GpuTest {
 protected:
  std::vector<u16> dst = std::vector<u16>(480 * 640, 0xBEEF);
  u16 at(u32 row, u32 column) const { return dst[row * 480 + column]; }
};

TEST_F(GpuRotBlit, OneRowOfThe320x240MemberFillsTwoColumns) {
  for (u32 x = 0; x < 320; x++) setVram(x, 0, u16(x));
  GPU_Blit_320_240_ROT90CW_2X(GPU_FrameBuffer, dst.data(), 1);
  for (u32 r = 0; r < 640; r++) {
    EXPECT_EQ(at(r, 478), gpuPixelToRGB565(u16(r / 2))) << r;
    EXPECT_EQ(at(r, 479), gpuPixelToRGB565(u16(r / 2))) << r;
    EXPECT_EQ(at(r, 477), 0xBEEF);
  }
}

struct RotCase {
  RotBlit blit;
  u32 width, columns, rows;
  std::vector<u32> pattern;
};

std::vector<RotCase> rotCases() {
  const std::vector<u32> p256 = {2, 2, 4, 2, 2, 4, 2, 2}, p368 = {2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1,
                                                                  2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2};
  return {
      {GPU_Blit_256_240_ROT90CW_2X, 256, 2, 240, p256}, {GPU_Blit_256_480_ROT90CW_2X, 256, 1, 480, p256},
      {GPU_Blit_320_240_ROT90CW_2X, 320, 2, 240, {2}},  {GPU_Blit_320_480_ROT90CW_2X, 320, 1, 480, {2}},
      {GPU_Blit_368_240_ROT90CW_2X, 368, 2, 240, p368}, {GPU_Blit_368_480_ROT90CW_2X, 368, 1, 480, p368},
      {GPU_Blit_384_240_ROT90CW_2X, 384, 2, 240, {2, 2, 1}},
      {GPU_Blit_384_480_ROT90CW_2X, 384, 1, 480, {2, 2, 1}},
      {GPU_Blit_512_240_ROT90CW_2X, 512, 2, 240, {1, 1, 2, 1}},
      {GPU_Blit_512_480_ROT90CW_2X, 512, 1, 480, {1, 1, 2, 1}},
      {GPU_Blit_640_480_ROT90CW, 640, 1, 480, {1}},
  };
}

TEST_F(GpuRotBlit, EveryMemberFillsThePortraitBufferByItsPattern) {
  fillCoordinates();
  for (const RotCase& c : rotCases()) {
    std::fill(dst.begin(), dst.end(), 0xBEEF);
    c.blit(&GPU_FrameBuffer[0], dst.data(), c.rows + 100);  // more rows than fit are cut
    // Destination row of each source pixel from the pattern.
    std::vector<u32> pixelOfRow;
    for (u32 x = 0; x < c.width; x++)
      for (u32 n = 0; n < c.pattern[x % c.pattern.size()]; n++) pixelOfRow.push_back(x);
    ASSERT_EQ(pixelOfRow.size(), 640u) << c.width;
    for (u32 i = 0; i < c.rows; i += 37)
      for (u32 k = 0; k < c.columns; k++) {
        const u32 column = 479 - c.columns * i - (c.columns - 1 - k);
        for (u32 r = 0; r < 640; r++)
          ASSERT_EQ(at(r, column), gpuPixelToRGB565(u16(pixelOfRow[r] | ((i & 31) << 10))))
              << c.width << "x" << c.rows << " source row " << i << " dest row " << r;
      }
    for (u16 p : dst) ASSERT_NE(p, 0xBEEF) << c.width << "x" << c.rows << ": every pixel written";
  }
}

TEST_F(GpuRotBlit, PatternPositions) {
  fillCoordinates();
  GPU_Blit_256_480_ROT90CW_2X(GPU_FrameBuffer, dst.data(), 1);
  for (u32 r = 4; r < 8; r++) EXPECT_EQ(at(r, 479), gpuPixelToRGB565(2)) << r;
  for (u32 r = 8; r < 10; r++) EXPECT_EQ(at(r, 479), gpuPixelToRGB565(3)) << r;
  GPU_Blit_368_240_ROT90CW_2X(GPU_FrameBuffer, dst.data(), 1);
  EXPECT_EQ(at(6, 478), gpuPixelToRGB565(3));
  EXPECT_EQ(at(7, 478), gpuPixelToRGB565(4));
  EXPECT_EQ(at(638, 479), gpuPixelToRGB565(367));
  EXPECT_EQ(at(639, 479), gpuPixelToRGB565(367));
}

TEST_F(GpuRotBlit, TwentyFourBitMemberWritesOneRowPerPixel) {
  u8* bytes = reinterpret_cast<u8*>(GPU_FrameBuffer);
  for (u32 i = 0; i < 2048; i++) bytes[i] = u8(i * 29 + 3);
  GPU_writeStatus(0x08000013);
  GPU_Blit_640_480_ROT90CW(GPU_FrameBuffer, dst.data(), 1);
  for (u32 r = 0; r < 640; r++) {
    const u8* p = bytes + 3 * r;
    EXPECT_EQ(at(r, 479), ((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3)) << r;
  }
}

}  // namespace
