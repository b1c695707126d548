// The bundled demo disc end to end: booted as the menu boots a disc with the
// HLE BIOS, run in the interpreter for a few frames, its pictures checked on
// the headless screen and in video memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common.h"
#include "counters_new.h"
#include "components.h"
#include "discimage.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/gpu_display.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "interpreter/interpreter.h"
#include "misc.h"
#include "r3000a_new.h"
#include "recompiler3/mips/recompiler.h"
#include "sdl/minimal.h"
#include "sio.h"

#ifndef CORVANE_DEMO_DISC_PATH
#error "CORVANE_DEMO_DISC_PATH names the demo disc the build made"
#endif

namespace {

constexpr u32 kWidth = 320, kHeight = 240;
// The frame-rate line covers the rows above this one.
constexpr u32 kFirstCheckedRow = 12;
// Guest instructions between two vertical blanks: the NTSC frame's cycles at
// two cycles an instruction.
constexpr u32 kFrameInstructions = 100 * 338688 / 60 / 2;

struct Frame {
  std::vector<u16> screen;  // 320 x 240 RGB565, rows 320 pixels apart
  u32 displayTop;           // first video-memory row shown
  std::vector<u16> shown;   // the 320 x 240 video-memory pixels shown
};
std::vector<Frame> frames;
void (*realVSinc)() = nullptr;

// Records what each vertical blank put on the screen.
void recordingVSinc() {
  realVSinc();
  Frame f;
  const SDL_Surface* s = gp2x_sdlwrapper_screen;
  const u16* pixels = gp2x_sdlwrapper_screen_pixels;
  const u32 pitch = (u32)s->pitch / 2;
  for (u32 y = 0; y < kHeight; y++) f.screen.insert(f.screen.end(), pixels + y * pitch, pixels + y * pitch + kWidth);
  f.displayTop = DisplayArea[1];
  for (u32 y = 0; y < kHeight; y++)
    for (u32 x = 0; x < kWidth; x++) f.shown.push_back(GPU_FrameBuffer[gpuVramIndex((s32)(DisplayArea[0] + x), (s32)(f.displayTop + y))]);
  frames.push_back(f);
}

// 5-bit channels of an RGB565 pixel.
struct Rgb {
  u32 r, g, b;
};
Rgb channels(u16 p) { return {(u32)(p >> 11), (u32)((p >> 6) & 0x1F), (u32)(p & 0x1F)}; }
u16 at(const Frame& f, u32 x, u32 y) { return f.screen[y * kWidth + x]; }

class DemoBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    frames.clear();
    SysSetDefaults();
    gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
    // The menu's "run with the HLE BIOS": Config.Cpu stays as the defaults
    // leave it, and the disc becomes the component's image.
    Config.HLE = 1;
    packfile = strdup(CORVANE_DEMO_DISC_PATH);
    LoadCdBios = 0;
    ASSERT_EQ(psxInit(), 0);
    LoadMcds(Config.Mcd1, Config.Mcd2);
    ASSERT_EQ(InitComponents(), 0);
    psxReset();
    ASSERT_EQ(CheckCdrom(), 0);
    ASSERT_EQ(LoadCdrom(), 0);
    ASSERT_NE(GPU_vSinc, nullptr);
    realVSinc = GPU_vSinc;
    GPU_vSinc = recordingVSinc;
  }
  void TearDown() override {
    GPU_vSinc = realVSinc;
    psxShutdown();
    CloseComponents();
    free(packfile);
    packfile = nullptr;
  }
  // Runs until `count` vertical blanks have been recorded (bounded).
  void runFrames(size_t count) {
    for (size_t i = 0; frames.size() < count && i < count + 2; i++) intExecuteFor(kFrameInstructions);
    ASSERT_GE(frames.size(), count);
  }
};

TEST_F(DemoBoot, TheDiscBootsItsProgramAtTheLoadAddressInNtscTiming) {
  EXPECT_EQ(psxRegs->pc, 0x80010000u);
  EXPECT_EQ(psxRegs->GPR.n.sp, 0x801FFF00u);
  EXPECT_EQ(Config.PsxType, 0) << "DEMO.EXE is no PAL name";
}

TEST_F(DemoBoot, EachFrameReachesTheScreenFromAlternatingBuffers) {
  // The first two blanks show the first frame (drawn at row 0, where the
  // display starts); from the third on each shows the frame drawn before it,
  // in the buffer the program just moved the display to.
  runFrames(5);
  for (size_t i = 2; i < frames.size(); i++) {
    SCOPED_TRACE(i);
    const Frame& f = frames[i];
    EXPECT_EQ(f.displayTop, (i % 2) ? 0u : 240u);

    // The screen is the shown rectangle of video memory, one to one.
    u32 mismatches = 0;
    for (u32 y = kFirstCheckedRow; y < kHeight; y++)
      for (u32 x = 0; x < kWidth; x++)
        if (at(f, x, y) != gpuPixelToRGB565(f.shown[y * kWidth + x])) mismatches++;
    EXPECT_EQ(mismatches, 0u);

    // The white frame, four pixels inside the edges.
    const u16 white = gpuPixelToRGB565(0x7FFF);
    EXPECT_EQ(at(f, 4, 120), white);
    EXPECT_EQ(at(f, 315, 120), white);
    EXPECT_EQ(at(f, 160, 235), white);

    // Outside it only the background: a blue sky over green ground.
    Rgb sky = channels(at(f, 1, 20)), ground = channels(at(f, 1, 200));
    EXPECT_GT(sky.b, sky.r);
    EXPECT_GT(sky.b, sky.g);
    EXPECT_GT(ground.g, ground.r);
    EXPECT_GT(ground.g, ground.b);
    // Shaded: the sky reddens towards the horizon.
    EXPECT_GT(channels(at(f, 1, 140)).r, sky.r + 15);

    // The spinning triangle always covers the centre, its red, green and blue
    // corners blending to about a third of each there.
    Rgb centre = channels(at(f, 160, 110));
    for (u32 c : {centre.r, centre.g, centre.b}) {
      EXPECT_GE(c, 6u);
      EXPECT_LE(c, 15u);
    }

    // The row of 16 x 16 tiles: yellow ones make up much of its middle line.
    const u16 yellow = gpuPixelToRGB565((u16)((240 >> 3) | ((200 >> 3) << 5) | ((40 >> 3) << 10)));
    u32 yellows = 0;
    for (u32 x = 8; x < 312; x++) yellows += at(f, x, 196) == yellow;
    EXPECT_GE(yellows, 80u);
  }

  // The scene moves: consecutive frames differ in many pixels.
  for (size_t i = 3; i < frames.size(); i++) {
    u32 changed = 0;
    for (u32 p = kFirstCheckedRow * kWidth; p < kWidth * kHeight; p++)
      changed += frames[i].screen[p] != frames[i - 1].screen[p];
    EXPECT_GT(changed, 500u) << "frame " << i;
  }
}

TEST(DemoDisc, EverySectorIsARawModeTwoSectorAtItsOwnTime) {
  std::vector<u8> raw;
  ASSERT_TRUE(discReadFile(CORVANE_DEMO_DISC_PATH, &raw));
  ASSERT_EQ(raw.size() % kDiscRawSector, 0u);
  const u32 sectors = (u32)(raw.size() / kDiscRawSector);
  ASSERT_GT(sectors, 16u);
  auto bcd = [](u32 v) { return (u8)(((v / 10) << 4) | (v % 10)); };
  static const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  for (u32 lba = 0; lba < sectors; lba++) {
    const u8* s = &raw[(size_t)lba * kDiscRawSector];
    const u32 t = lba + 150;
    ASSERT_EQ(memcmp(s, sync, 12), 0) << lba;
    ASSERT_EQ(s[12], bcd(t / 4500)) << lba;
    ASSERT_EQ(s[13], bcd(t / 75 % 60)) << lba;
    ASSERT_EQ(s[14], bcd(t % 75)) << lba;
    ASSERT_EQ(s[15], 2) << lba;
    ASSERT_EQ(memcmp(s + 16, s + 20, 4), 0) << "subheader copies differ at " << lba;
  }
  EXPECT_EQ(memcmp(discSectorData(raw, 16), "\1CD001", 6), 0);
}

#if defined(__mips__)
// The handheld runs the recompiler: the same boot shows the same frames on it
// as on the interpreter.
TEST_F(DemoBoot, RecompilerShowsTheInterpretersFrames) {
  constexpr size_t kFrames = 8;
  auto sums = [] {
    std::vector<u32> out;
    for (const Frame& f : frames) {
      u32 h = 2166136261u;
      for (u32 i = kFirstCheckedRow * kWidth; i < f.screen.size(); i++) h = (h ^ f.screen[i]) * 16777619u;
      out.push_back(h);
    }
    return out;
  };
  runFrames(kFrames);
  std::vector<u32> interpreted = sums();
  interpreted.resize(kFrames);

  TearDown();
  SetUp();
  ASSERT_EQ(psxCpu, &psxRec);
  for (size_t i = 0; frames.size() < kFrames && i < kFrames + 2; i++)
    recExecuteUntil(false, 0, kFrameInstructions * (u32)PsxCycleMult);
  ASSERT_GE(frames.size(), kFrames);
  std::vector<u32> translated = sums();
  translated.resize(kFrames);
  EXPECT_EQ(translated, interpreted);
}
#endif

}  // namespace
