// The pad in port 1, fed once per frame from the handheld's keys, the empty
// port 2, and the hot keys, menu chord and quit chord during play.
#include "pad.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "components.h"
#include "counters_new.h"
#include "gpuAPI/gpuAPI.h"
#include "host.h"
#include "misc.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"

namespace padstate {
// The pad's button word, as the last frame computed it. No button is held
// before the first frame.
s32 keystate = 0xFFFF;
}  // namespace padstate

namespace {

// Chords of the handheld's keys.
constexpr u32 kQuitChord = GP2X_L | GP2X_R | GP2X_A | GP2X_B | GP2X_X | GP2X_Y;
constexpr u32 kMenuChord = GP2X_SELECT | GP2X_Y;
constexpr u32 kClockDown = GP2X_START | GP2X_L | GP2X_DOWN;
constexpr u32 kClockUp = GP2X_SELECT | GP2X_UP;
constexpr u32 kCycleDown = GP2X_SELECT | GP2X_DOWN;
constexpr u32 kCycleUp = GP2X_START | GP2X_R | GP2X_UP;
constexpr u32 kSkipDown = GP2X_SELECT | GP2X_B;
constexpr u32 kSkipUp = GP2X_SELECT | GP2X_A;
constexpr u32 kInfoOff = GP2X_SELECT | GP2X_LEFT;
constexpr u32 kInfoOn = GP2X_SELECT | GP2X_RIGHT;
constexpr u32 kL2 = GP2X_SELECT | GP2X_L;
constexpr u32 kR2 = GP2X_SELECT | GP2X_R;
constexpr u32 kSelectButton = GP2X_SELECT | GP2X_START;

constexpr u32 kClockMin = 2, kClockMax = 200;
constexpr s32 kCycleMin = 1, kCycleMax = 10;
constexpr s32 kSkipMax = 8;
constexpr u32 kHotKeyPauseMs = 250;

// The emulated clock at m percent of the console's, with the frame and
// sector lengths that follow from it.
inline void UpdateClock(u32 m) {
  PsxClockMult = m;
  PsxClock = m * uPsxClockBase;
  PsxPALClock = PsxClock / 50;
  PsxNTSCClock = PsxClock / 60;
  PsxCDClock = PsxClock / 75;
}

// A hot key's message stays up for a moment: a held key steps about four
// times a second.
[[gnu::format(printf, 1, 2)]] void show(const char* format, ...) {
  char text[64];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  hostServices.status(text);
  hostServices.delay(kHotKeyPauseMs);
}

void showClock() { show("PSX CLOCK %d %%            ", (int)PsxClockMult); }

void showCycle() { show("PSX CYCLE %d               ", (int)PsxCycleMult); }

void stepSkip(s32 by) {
  skipValue += by;
  skipCount = skipCountTable[skipValue];
  skipRate = skipRateTable[skipValue];
  show("Frameskip %d/%d           ", (int)skipCount, (int)skipRate);
}

// The menu in the middle of a game. A game booted from it runs nested in
// this call and does not come back.
void inGameMenu() {
  SDL_Surface* screen = gp2x_sdlwrapper_screen;
  const int w = screen ? screen->w : 320, h = screen ? screen->h : 240;
  gp2x_change_res(320, 240);
  if (hostServices.menu()) {
    corvane_emulating = 1;
    psxCpu->Execute();
    corvane_emulating = 0;
  }
  gp2x_change_res(w, h);
}

}  // namespace

void UpdateKelKeys() {
  const u32 keys = gp2x_joystick_read();
  auto held = [keys](u32 chord) { return (keys & chord) == chord; };

  if (held(kQuitChord)) {
    psxShutdown();
    CloseComponents();
    exit(0);
  }

  u16 word = 0xFFFF;
  if (held(kMenuChord) || (keys & GP2X_VOL_DOWN))
    inGameMenu();
  else if (keys & GP2X_Y)
    word &= (u16)~PSXPAD_SQUARE;

  if (held(kClockDown)) {
    UpdateClock(PsxClockMult > kClockMin ? PsxClockMult - 1 : PsxClockMult);
    showClock();
  }
  if (held(kClockUp)) {
    UpdateClock(PsxClockMult < kClockMax ? PsxClockMult + 1 : PsxClockMult);
    showClock();
  }
  if (held(kCycleDown)) {
    if (PsxCycleMult > kCycleMin) PsxCycleMult--;
    showCycle();
  }
  if (held(kCycleUp)) {
    if (PsxCycleMult < kCycleMax) PsxCycleMult++;
    showCycle();
  }
  if (held(kSkipDown)) {
    if (skipValue > 0) stepSkip(-1);
  } else if (keys & GP2X_B) {
    word &= (u16)~PSXPAD_CROSS;
  }
  if (held(kSkipUp)) {
    if (skipValue < kSkipMax) stepSkip(1);
  } else if (keys & GP2X_A) {
    word &= (u16)~PSXPAD_CIRCLE;
  }
  if (held(kInfoOff))
    displayFrameInfo = false;
  else if (keys & GP2X_LEFT)
    word &= (u16)~PSXPAD_LEFT;
  if (held(kInfoOn))
    displayFrameInfo = true;
  else if (keys & GP2X_RIGHT)
    word &= (u16)~PSXPAD_RIGHT;
  if (held(kL2))
    word &= (u16)~PSXPAD_L2;
  else if (keys & GP2X_L)
    word &= (u16)~PSXPAD_L1;
  if (held(kR2))
    word &= (u16)~PSXPAD_R2;
  else if (keys & GP2X_R)
    word &= (u16)~PSXPAD_R1;
  if (keys & GP2X_UP) word &= (u16)~PSXPAD_UP;
  if (keys & GP2X_DOWN) word &= (u16)~PSXPAD_DOWN;
  if (held(kSelectButton))
    word &= (u16)~PSXPAD_SELECT;
  else if (keys & GP2X_START)
    word &= (u16)~PSXPAD_START;
  if (keys & GP2X_X) word &= (u16)~PSXPAD_TRIANGLE;

  padstate::keystate = word;
}

u16 ReadKelKeys() { return (u16)padstate::keystate; }

s32 PAD1_init(s32) { return 0; }
s32 PAD2_init(s32) { return 0; }
s32 PAD1_open() { return 0; }
s32 PAD2_open() { return 0; }
s32 PAD1_close() { return 0; }
s32 PAD2_close() { return 0; }
s32 PAD1_shutdown() { return 0; }
s32 PAD2_shutdown() { return 0; }

s32 PAD1_readPort1(PadDataS* pad) {
  pad->controllerType = kPadTypeStandard;
  pad->buttonStatus = (u16)padstate::keystate;
  return 0;
}

s32 PAD1_readPort2(PadDataS*) { return -1; }

s32 PAD2_readPort1(PadDataS* pad) {
  pad->controllerType = kPadTypeStandard;
  pad->buttonStatus = 0xFFFF;
  return 0;
}

s32 PAD2_readPort2(PadDataS*) { return -1; }
