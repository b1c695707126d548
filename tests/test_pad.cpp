// The pads' poll replies and the handheld's keys during play: the button
// word, the hot keys with their messages and limits, the menu chord and the
// quit chord. Keys, screen, menu and the host's delay are fakes; the status
// line is the front end's.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "common.h"
#include "components.h"
#include "counters_new.h"
#include "fakes.h"
#include "gpuAPI/gpuAPI.h"
#include "host.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"

namespace {

// Here a set bit is a held key, the reverse of the pad's word, where a held button is a cleared
// bit.
u32 heldKeys;
// What the screen, the clock and the menu saw, in order.
std::vector<std::string> events;
// What the fake menu answers: with 0 play just goes on, with 1 the caller must run the booted game
// through psxCpu->Execute.
s32 selectResult;

}  // namespace

[[maybe_unused]] static const bool delaysHooked = (
    hostServices.delay = [](u32 ms) { events.push_back("delay " + std::to_string(ms)); }, true);

u32 fake_gp2x_joystick_read() { return heldKeys; }
void fake_gp2x_printf(gp2x_font* f, int x, int y, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  events.push_back(std::string(f ? "font " : "") + "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                   text + "|");
}
void fake_gp2x_video_flip() { events.push_back("flip"); }
void fake_gp2x_change_res(int w, int h) { events.push_back("res " + std::to_string(w) + "x" + std::to_string(h)); }
s32 fake_SelectGame() {
  events.push_back("menu");
  return selectResult;
}
void fake_psxShutdown() { fprintf(stderr, "psxShutdown\n"); }
void fake_CloseComponents() { fprintf(stderr, "CloseComponents\n"); }

namespace {

// Collects the answer to the start call and then bytes - 1 further answers, so bytes is the length
// of the whole reply.
std::vector<u8> poll(u8 (*start)(s32), u8 (*next)(u8), s32 port, int bytes) {
  std::vector<u8> out{start(port)};
  for (int i = 1; i < bytes; i++) out.push_back(next(0));
  return out;
}

// Runs before any frame: the pad must not report every button held.
TEST(PadPoll, APollBeforeTheFirstFrameReportsNoButton) {
  // The word is active low, so a state left at zero before the first update would read as sixteen
  // held buttons.
  EXPECT_EQ(ReadKelKeys(), 0xFFFF);
  EXPECT_EQ(poll(PAD1_startPoll, PAD1_poll, 1, 6), (std::vector<u8>{0x00, 0x41, 0x5A, 0xFF, 0xFF, 0xFF}));
}

// The low digit of the second byte gives the data length in halfwords: 0x41 is followed by 0x5A
// and two data bytes, 0x12 by four and 0x73 by six. The button word goes out low byte first, so
// 0x1234 arrives as 0x34, 0x12, and the sticks follow right before left.
TEST(PadPoll, RepliesOfEachKindOfRecord) {
  struct Case {
    const char* name;
    u8 type;
    std::vector<u8> reply;
  } cases[] = {
      {"mouse", 1, {0x00, 0x12, 0x5A, 0x34, 0x12, 0x07, 0xF9}},
      {"analog 2", 2, {0x00, 0x23, 0x5A, 0x34, 0x12, 0x80, 0x81, 0x82, 0x83}},
      {"analog 5", 5, {0x00, 0x53, 0x5A, 0x34, 0x12, 0x80, 0x81, 0x82, 0x83}},
      {"analog 7", 7, {0x00, 0x73, 0x5A, 0x34, 0x12, 0x80, 0x81, 0x82, 0x83}},
      {"standard 4", 4, {0x00, 0x41, 0x5A, 0x34, 0x12}},
      {"standard 0", 0, {0x00, 0x41, 0x5A, 0x34, 0x12}},
      {"standard 3", 3, {0x00, 0x41, 0x5A, 0x34, 0x12}},
      {"unknown 0xFF", 0xFF, {0x00, 0x41, 0x5A, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PadDataS pad{};
    pad.controllerType = c.type;
    pad.buttonStatus = 0x1234;
    pad.rightJoyX = 0x80;
    pad.rightJoyY = 0x81;
    pad.leftJoyX = 0x82;
    pad.leftJoyY = 0x83;
    pad.moveX = 0x07;
    pad.moveY = 0xF9;
    std::vector<u8> got{_PADstartPoll(&pad)};
    // Reads two bytes more than the reply holds: a mouse reply of 7 bytes is polled to 9, and the
    // surplus must read 0xFF.
    for (size_t i = 1; i < c.reply.size() + 2; i++) got.push_back(_PADpoll(0));
    std::vector<u8> want = c.reply;
    want.push_back(0xFF);  // past the end
    want.push_back(0xFF);
    EXPECT_EQ(got, want);
  }
}

TEST(PadPoll, PortTwoIsEmpty) {
  EXPECT_EQ(poll(PAD2_startPoll, PAD2_poll, 2, 8), (std::vector<u8>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  PadDataS pad{};
  EXPECT_EQ(PAD2_readPort2(&pad), -1);
  EXPECT_EQ(PAD1_readPort2(&pad), -1);
  EXPECT_EQ(PAD2_readPort1(&pad), 0);
  EXPECT_EQ(pad.controllerType, kPadTypeStandard);
  EXPECT_EQ(pad.buttonStatus, 0xFFFF);
}

// ---------------------------------------------------------------------------
// Keys during play.

class Keys : public ::testing::Test {
 protected:
  // Also called by hand for each row of the key table, so it has to restore whatever a hot key can
  // change.
  void SetUp() override {
    events.clear();
    selectResult = 0;
    setClock(100);
    PsxCycleMult = 2;
    skipValue = 3;
    skipCount = skipCountTable[3];
    skipRate = skipRateTable[3];
    displayFrameInfo = true;
  }
  // Sets the multiplier and the clock together but leaves the PAL, NTSC and CD lengths alone;
  // those are left to the code under test.
  static void setClock(u32 m) {
    PsxClockMult = m;
    PsxClock = m * uPsxClockBase;
  }
  // Plays one frame. The update has to come before the read, since ReadKelKeys() takes no keys
  // itself and returns the word the update left.
  static u16 frame(u32 keys) {
    heldKeys = keys;
    UpdateKelKeys();
    return ReadKelKeys();
  }
};

// What one frame's keys give: the pad's word, what was shown (each message
// is followed by a flip and a 250 ms pause), and the settings afterwards.
struct KeyCase {
  const char* name;
  u32 keys;
  u32 clock, cycle;
  s32 skip;
  // Active low: 0xFBB7 has bits 3, 6 and 10 clear, which are START, down and L1.
  u16 word;
  std::vector<std::string> shown;
  u32 clockAfter, cycleAfter;
  s32 skipAfter;
};

constexpr u32 SEL = GP2X_SELECT, STA = GP2X_START;

// The limits are 2 to 200 for the clock, 1 to 10 for the cycle and 0 to 8 for the frame skip. At a
// clock or cycle limit the message still appears with the unchanged value; at a skip limit nothing
// is shown and there is no pause.
TEST_F(Keys, ButtonWordHotKeysAndLimits) {
  const KeyCase cases[] = {
      {"nothing", 0, 100, 2, 3, 0xFFFF, {}, 100, 2, 3},
      {"B is cross", GP2X_B, 100, 2, 3, 0xBFFF, {}, 100, 2, 3},
      {"A is circle", GP2X_A, 100, 2, 3, 0xDFFF, {}, 100, 2, 3},
      {"X is triangle", GP2X_X, 100, 2, 3, 0xEFFF, {}, 100, 2, 3},
      {"Y is square", GP2X_Y, 100, 2, 3, 0x7FFF, {}, 100, 2, 3},
      {"L is L1", GP2X_L, 100, 2, 3, 0xFBFF, {}, 100, 2, 3},
      {"R is R1", GP2X_R, 100, 2, 3, 0xF7FF, {}, 100, 2, 3},
      {"SELECT + L is L2", SEL | GP2X_L, 100, 2, 3, 0xFEFF, {}, 100, 2, 3},
      {"SELECT + R is R2", SEL | GP2X_R, 100, 2, 3, 0xFDFF, {}, 100, 2, 3},
      {"directions", GP2X_UP | GP2X_LEFT, 100, 2, 3, 0xFF6F, {}, 100, 2, 3},
      {"down and right", GP2X_DOWN | GP2X_RIGHT, 100, 2, 3, 0xFF9F, {}, 100, 2, 3},
      {"START", STA, 100, 2, 3, 0xFFF7, {}, 100, 2, 3},
      {"SELECT + START is SELECT", SEL | STA, 100, 2, 3, 0xFFFE, {}, 100, 2, 3},
      {"SELECT alone, VOL_UP, PUSH", SEL | GP2X_VOL_UP | GP2X_PUSH, 100, 2, 3, 0xFFFF, {}, 100, 2, 3},
      {"every pad key but the shoulders", GP2X_UP | GP2X_DOWN | GP2X_LEFT | GP2X_RIGHT | STA | GP2X_A | GP2X_B | GP2X_X,
       100, 2, 3, 0x8F07, {}, 100, 2, 3},
      {"clock down", STA | GP2X_L | GP2X_DOWN, 100, 2, 3, 0xFBB7, {"PSX CLOCK 99 %            "}, 99, 2, 3},
      {"clock down at 2", STA | GP2X_L | GP2X_DOWN, 2, 2, 3, 0xFBB7, {"PSX CLOCK 2 %            "}, 2, 2, 3},
      {"clock up", SEL | GP2X_UP, 100, 2, 3, 0xFFEF, {"PSX CLOCK 101 %            "}, 101, 2, 3},
      {"clock up at 200", SEL | GP2X_UP, 200, 2, 3, 0xFFEF, {"PSX CLOCK 200 %            "}, 200, 2, 3},
      {"cycle down", SEL | GP2X_DOWN, 100, 2, 3, 0xFFBF, {"PSX CYCLE 1               "}, 100, 1, 3},
      {"cycle down at 1", SEL | GP2X_DOWN, 100, 1, 3, 0xFFBF, {"PSX CYCLE 1               "}, 100, 1, 3},
      {"cycle up", STA | GP2X_R | GP2X_UP, 100, 2, 3, 0xF7E7, {"PSX CYCLE 3               "}, 100, 3, 3},
      {"cycle up at 10", STA | GP2X_R | GP2X_UP, 100, 10, 3, 0xF7E7, {"PSX CYCLE 10               "}, 100, 10, 3},
      {"skip down", SEL | GP2X_B, 100, 2, 3, 0xFFFF, {"Frameskip 3/5           "}, 100, 2, 2},
      {"skip down at 0", SEL | GP2X_B, 100, 2, 0, 0xFFFF, {}, 100, 2, 0},
      {"skip up", SEL | GP2X_A, 100, 2, 3, 0xFFFF, {"Frameskip 4/5           "}, 100, 2, 4},
      {"skip up at 8", SEL | GP2X_A, 100, 2, 8, 0xFFFF, {}, 100, 2, 8},
      {"clock up and cycle down at once", SEL | GP2X_UP | GP2X_DOWN, 100, 2, 3, 0xFFAF,
       {"PSX CLOCK 101 %            ", "PSX CYCLE 1               "}, 101, 1, 3},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework runs this once per test, so without the call a row would inherit the events
    // and settings of the row before it.
    SetUp();
    setClock(c.clock);
    PsxCycleMult = (s32)c.cycle;
    // Changes the value but not skipCount and skipRate, which stay at entry 3; that is how the
    // checks below can tell whether a key reloaded them.
    skipValue = c.skip;
    EXPECT_EQ(frame(c.keys), c.word);
    std::vector<std::string> want;
    for (const std::string& s : c.shown) {
      want.push_back("at 0,8: " + s + "|");
      want.push_back("flip");
      want.push_back("delay 250");
    }
    EXPECT_EQ(events, want);
    EXPECT_EQ(PsxClockMult, c.clockAfter);
    EXPECT_EQ(PsxCycleMult, (s32)c.cycleAfter);
    EXPECT_EQ(skipValue, c.skipAfter);
    // "Skip down at 0" must leave entry 3 in place although skipValue is 0, whereas "skip down"
    // from 3 must load entry 2.
    EXPECT_EQ(skipCount, c.skip == c.skipAfter ? skipCountTable[3] : skipCountTable[c.skipAfter]);
    EXPECT_EQ(skipRate, c.skip == c.skipAfter ? skipRateTable[3] : skipRateTable[c.skipAfter]);
    EXPECT_TRUE(displayFrameInfo);
  }
}

// The divisions truncate: 99 * 338688 is 33530112, which gives 670602 for PAL, 558835 for NTSC and
// 447068 for the CD.
TEST_F(Keys, AClockChangeSetsEveryLengthThatFollowsFromIt) {
  frame(STA | GP2X_L | GP2X_DOWN);
  EXPECT_EQ(PsxClockMult, 99u);
  EXPECT_EQ(PsxClock, 99u * 338688u);
  EXPECT_EQ(PsxPALClock, 99u * 338688u / 50);
  EXPECT_EQ(PsxNTSCClock, 99u * 338688u / 60);
  EXPECT_EQ(PsxCDClock, 99u * 338688u / 75);
}

TEST_F(Keys, SelectWithLeftOrRightSwitchesTheFrameLine) {
  EXPECT_EQ(frame(SEL | GP2X_LEFT), 0xFFFF) << "LEFT is not reported";
  EXPECT_FALSE(displayFrameInfo);
  // LEFT without SELECT reaches the game as bit 7 and leaves the switch as the chord set it.
  EXPECT_EQ(frame(GP2X_LEFT), 0xFF7F);
  EXPECT_FALSE(displayFrameInfo);
  EXPECT_EQ(frame(SEL | GP2X_RIGHT), 0xFFFF) << "RIGHT is not reported";
  EXPECT_TRUE(displayFrameInfo);
  EXPECT_TRUE(events.empty());
}

TEST_F(Keys, TheMenuChordOpensTheMenu) {
  // The casts give the three elements one type, which the deduction of a braced list in a range
  // for requires.
  for (u32 keys : {SEL | GP2X_Y, (u32)GP2X_VOL_DOWN | GP2X_Y, (u32)GP2X_VOL_DOWN}) {
    SCOPED_TRACE(keys);
    events.clear();
    EXPECT_EQ(frame(keys), 0xFFFF) << "square is not reported in the menu's frame";
    // The resolution is set again after the menu, because the menu may have left another one.
    EXPECT_EQ(events, (std::vector<std::string>{"res 320x240", "menu", "res 320x240"}));
  }
}

int executeCalls;
s32 emulatingDuringExecute;
// Samples the flag while the game runs; after the return it is cleared again, so the test could
// not see it from outside.
void fakeExecute() {
  executeCalls++;
  emulatingDuringExecute = corvane_emulating;
}

TEST_F(Keys, AGameBootedFromTheMenuRunsInPlace) {
  psxCpuTable table = {};
  // The other entries stay null, so the path from the menu to the game may call nothing but
  // Execute.
  table.Execute = fakeExecute;
  psxCpuTable* saved = psxCpu;
  psxCpu = &table;
  selectResult = 1;
  corvane_emulating = 0;
  frame(SEL | GP2X_Y);
  // The table lives on this stack frame, so the global pointer must leave it before the test
  // returns.
  psxCpu = saved;
  EXPECT_EQ(executeCalls, 1);
  EXPECT_EQ(emulatingDuringExecute, 1);
  EXPECT_EQ(corvane_emulating, 0) << "an Execute that came back leaves no game running";
  EXPECT_EQ(events, (std::vector<std::string>{"res 320x240", "menu", "res 320x240"}));
}

// Y is missing from the chord, so bit 15 stays set and bits 10 to 14 are clear. Had the chord
// matched, the process would have ended here.
TEST_F(Keys, NearlyTheQuitChordIsPlay) {
  EXPECT_EQ(frame(GP2X_L | GP2X_R | GP2X_A | GP2X_B | GP2X_X), 0x83FF);
}

using KeysDeathTest = Keys;

TEST_F(KeysDeathTest, TheQuitChordShutsDownAndEndsTheProgram) {
  // The second value adds START and UP: further keys must not keep the chord from working.
  for (u32 keys : {0xFC00u, 0xFC00u | STA | GP2X_UP}) {
    SCOPED_TRACE(keys);
    // Runs frame() in a child process and fails if it returns. The pattern also fixes the order,
    // psxShutdown before CloseComponents.
    EXPECT_EXIT(frame(keys), ::testing::ExitedWithCode(0), "psxShutdown\nCloseComponents\n");
  }
}

}  // namespace
