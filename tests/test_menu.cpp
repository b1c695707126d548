// The menu tree, the boot sequence and the file requester, driven headless:
// key events are pushed before each poll, waits cost nothing (a virtual
// clock), and the screen is read back through the program's own font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "cdr/oldversion/cdriso.h"
#include "common.h"
#include "components.h"
#include "counters_new.h"
#include "discimage.h"
#include "fakes.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/gpuAPI.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "test_support.h"
#include "sio.h"
#include "spu.h"

// ---------------------------------------------------------------------------
// Keys, clock and the calls of the boot sequence.

namespace {

// One poll of the keys: the keys held at it, and what to look at first.
struct Step {
  // The full set of keys down at this poll, not the changes; fakeJoystickRead works out the
  // presses and releases by comparing it with held.
  std::set<int> keys;
  // May be empty. It runs before this poll's key events are pushed, so it sees the screen as the
  // previous polls left it.
  std::function<void()> before;
};
// Shared between Keys, which fills it, and fakeJoystickRead, which consumes one step a poll and
// moves scriptAt on.
std::vector<Step> script;
size_t scriptAt = 0;
// Keys down after the last poll. It outlives a script, so keys held at the end of one are released
// by the first poll of the next unless that holds them too.
std::set<int> held;
// Length in milliseconds of each wait asked for, in call order.
std::vector<u32> delays;
// Optional hook called during a wait. It is how a case reads a message that is on screen for the
// length of one delay and then gone.
std::function<void(u32)> onDelay;
// Names of the faked boot functions in call order. Each is logged before its real function runs,
// so a call that fails is still in the list.
std::vector<std::string> calls;
// Path last handed to LoadState and SaveState, kept as a copy; a save that is made to fail sets it
// too.
std::string stateLoaded, stateSaved;
std::string loadingText;  // what the screen said when the machine was started
// This flag and failSaveState skip the real function altogether, while failPsxInit lets the real
// one run and replaces its result.
bool failInitComponents = false;
bool failSaveState = false;
bool failPsxInit = false;

}  // namespace

u32 fake_gp2x_joystick_read() {
  if (scriptAt >= script.size()) {
    fprintf(stderr, "the key script ran out after %zu polls\n", scriptAt);
    _exit(3);
  }
  Step& s = script[scriptAt++];
  if (s.before) s.before();
  for (int k : held)
    if (!s.keys.count(k)) pushKey(SDL_KEYUP, k);
  for (int k : s.keys)
    if (!held.count(k)) pushKey(SDL_KEYDOWN, k);
  held = s.keys;
  return real_gp2x_joystick_read();
}

void fake_gp2x_timer_delay(u32 ms) {
  delays.push_back(ms);
  if (onDelay) onDelay(ms);
}

std::string screenText(int x, int y, int n = 40);
int fake_psxInit() {
  calls.push_back("psxInit");
  loadingText = screenText(120, 100);
  int r = real_psxInit();
  return failPsxInit ? -1 : r;  // as when the core's own Init fails
}
void fake_psxReset() {
  calls.push_back("psxReset");
  real_psxReset();
}
void fake_psxShutdown() {
  calls.push_back("psxShutdown");
  real_psxShutdown();
}
void fake_LoadMcds(char* a, char* b) {
  calls.push_back("LoadMcds");
  real_LoadMcds(a, b);
}
s32 fake_InitComponents() {
  calls.push_back("InitComponents");
  return failInitComponents ? -1 : real_InitComponents();
}
void fake_CloseComponents() {
  calls.push_back("CloseComponents");
  real_CloseComponents();
}
s32 fake_CheckCdrom() {
  calls.push_back("CheckCdrom");
  return real_CheckCdrom();
}
s32 fake_LoadCdrom() {
  calls.push_back("LoadCdrom");
  return real_LoadCdrom();
}
s32 fake_LoadState(char* f) {
  calls.push_back("LoadState");
  stateLoaded = f;
  return real_LoadState(f);
}
s32 fake_SaveState(char* f) {
  calls.push_back("SaveState");
  stateSaved = f;
  return failSaveState ? -1 : real_SaveState(f);
}

namespace {

// ---------------------------------------------------------------------------
// The key script.

// A look that no poll reached checked nothing: the code under test left its
// loop before the script expected it to.
void expectEveryLookReached() {
  // Starts at the first step not yet polled and reports the first look among the rest. Leftover
  // steps without a look are accepted, since a script may hold a trailing release that the code no
  // longer polls for.
  for (size_t i = scriptAt; i < script.size(); i++)
    if (script[i].before) {
      ADD_FAILURE() << "poll " << i << " of " << script.size() << " (a look) was never reached";
      break;
    }
}

// Builder for the global script. Its methods append steps and return the object for chaining; the
// steps outlive it, so a temporary such as Keys().tap(kL) is enough. Creating another Keys drops
// the script before it, so a script has to be played before the next is begun.
class Keys {
 public:
  // The check comes before the clearing: in a case that calls the menu several times, a look
  // missed by one call is reported as soon as the next script is started.
  Keys() {
    expectEveryLookReached();
    script.clear();
    scriptAt = 0;
  }
  // One poll with key held, then one with nothing held.
  Keys& tap(int key, int times = 1) {
    // Each tap costs two polls, and the release between taps makes repeated taps separate presses.
    // With times 0 nothing is added, which lets toRow handle row 0 without a special case.
    for (int i = 0; i < times; i++) {
      script.push_back({{key}, nullptr});
      script.push_back({{}, nullptr});
    }
    return *this;
  }
  Keys& hold(std::set<int> keys, int polls) {
    // Unlike tap, this adds no release, so whatever follows decides when the keys go up.
    for (int i = 0; i < polls; i++) script.push_back({keys, nullptr});
    return *this;
  }
  Keys& idle(int polls = 1) { return hold({}, polls); }
  // A poll with nothing held, before which check looks at the screen.
  Keys& look(std::function<void()> check) {
    // A look takes up a poll of its own, so two looks in a row are a frame apart.
    script.push_back({{}, check});
    return *this;
  }
};

constexpr int kUp = SDLK_UP, kDown = SDLK_DOWN, kLeft = SDLK_LEFT, kRight = SDLK_RIGHT;
constexpr int kB = SDLK_LALT, kL = SDLK_TAB, kStart = SDLK_RETURN, kSelect = SDLK_ESCAPE;

// ---------------------------------------------------------------------------
// Reading the screen back.

bool cellIs(const u16* screen, int x, int y, unsigned char c) {
  // A glyph is ten bytes, one for each pixel row, indexed by the character code itself, so 'A'
  // (65) starts at byte 650. The low six bits are the pixels, with 0x20 the leftmost.
  const unsigned char* g = gp2x_fontf + c * 10;
  for (int r = 0; r < 10; r++)
    for (int col = 0; col < 6; col++) {
      // Demands pure white on pure black: one pixel of another colour makes the cell match no
      // character.
      u16 want = (g[r] & (0x20 >> col)) ? 0xFFFF : 0;
      if (screen[(y + r) * 320 + x + col] != want) return false;
    }
  return true;
}

}  // namespace

// The text of n cells from (x, y) of the front buffer, blanks cut off the end.
std::string screenText(int x, int y, int n) {
  // The front buffer is taken as 16-bit pixels, 320 to a line, the layout cellIs indexes with.
  const u16* screen = (const u16*)frontscreen;
  std::string s;
  // Stops at the right edge, so a long n is harmless: from x = 80 all 40 cells fit exactly, from x
  // = 120 only 33 do, the last ending at pixel 318.
  for (int i = 0; i < n && x + 6 * i + 6 <= 320; i++) {
    // Stands for a cell that matches no printable character, such as text drawn off the 6-pixel
    // grid or over a picture; a real question mark reads the same.
    char found = '?';
    // Tried from the space upwards with the first match taken, so if two glyphs had the same
    // pixels the lower code would be reported.
    for (int c = 32; c < 127; c++)
      if (cellIs(screen, x + 6 * i, y, (unsigned char)c)) {
        found = (char)c;
        break;
      }
    s += found;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

namespace {

// Menu rows lie ten pixels apart from y = 50, which puts row 16, the last of the graphics page, at
// y = 210.
std::string menuRow(int r) { return screenText(80, 50 + 10 * r); }
// Looks down the arrow column for the first row that has the arrow. Seventeen rows cover the
// graphics page, the longest; -1 means that no cursor was found.
int cursorRow() {
  for (int r = 0; r < 17; r++)
    if (screenText(10, 50 + 10 * r, 6) == "---->") return r;
  return -1;
}
// Names in the requester start at x = 140, leaving room for 30 cells up to the screen's edge.
std::string reqRow(int r) { return screenText(140, 100 + 10 * r); }
// Seven cells from x = 80 hold the directory tag and the cursor together: "DIR " fills the first
// four and the arrow's visible end starts at 80 + 4 * 6 = 104.
std::string reqTag(int r) { return screenText(80, 100 + 10 * r, 7); }

// Every line of the log names its source file from the top of the source
// tree ("src/misc.cpp"), never by the folder it was built in.
void expectSourcesNamedFromTheTree(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  int named = 0;
  while (std::getline(lines, line)) {
    size_t at = line.find(", line ");
    if (at == std::string::npos) continue;  // the rest of a message of several lines
    named++;
    EXPECT_EQ(line.rfind("src/", 0), 0u) << line;
  }
  EXPECT_GT(named, 0);
}

// ---------------------------------------------------------------------------

class Menu : public ::testing::Test {
 protected:
  // Every case starts with its own directory, default settings and no leftover keys, calls or
  // forced failures, since all of these are globals that the menu or the fakes keep between cases.
  void SetUp() override {
    dir_ = tmp_.dir();
    ASSERT_FALSE(dir_.empty());
    // Strictly less, to leave room in gamepath for the terminating zero that strcpy writes.
    ASSERT_LT(dir_.size(), sizeof(gamepath));
    strcpy(gamepath, dir_.c_str());
    SysSetDefaults();
    // After SysSetDefaults, so that the values the cases expect are the ones that hold.
    resetSettings();
    corvane_emulating = 0;
    delays.clear();
    onDelay = nullptr;
    calls.clear();
    held.clear();
    keystate = 0;  // nothing held from the last case
    failInitComponents = false;
    failSaveState = false;
    failPsxInit = false;
    gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  }
  // The looks are checked before the script is cleared, or a missed one in the last script of a
  // case would go unnoticed.
  void TearDown() override {
    expectEveryLookReached();
    script.clear();
    scriptAt = 0;
    // Both pointers have to be set: a case that ended in the menu or whose boot was undone has
    // nothing left to shut down.
    if (psxCpu && psxM) {  // a machine was booted
      psxShutdown();
      CloseComponents();
    }
    corvane_emulating = 0;
    gp2x_deinit();
  }
  // Static and separate from SetUp so that the table-driven cases can return to the same start for
  // every row.
  static void resetSettings() {
    displayFrameInfo = true;
    displayGpuStats = displayVideoMemory = activeNullGPU = false;
    linesInterlace_user = 0;
    enableFrameLimit = enableAbbeyHack = false;
    // Three values of one setting, which have to agree: step 0 is the pair 0 and 1, shown as
    // "0/1", as step 8 is the pair 17 and 18.
    skipValue = 0;
    skipCount = 0;
    skipRate = 1;
    PsxCycleMult = 2;
    hardframeskip_line = hardframeskip_poly = hardframeskip_sprite = hardframeskip_image = hardframeskip_blit = true;
    use_wall_clock_time = 0;
    // A clock that is on the menu's list, with 300 and 380 as its neighbours.
    psp_cpu_clock = 336;
    // Muted, so the sound page opens with "SOUND IS OFF".
    iSoundMuted = 1;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // One byte is enough where only the name counts. A failed write ends this helper with a recorded
  // failure, not the calling case.
  void touch(const std::string& name, const std::vector<u8>& data = {'x'}) {
    ASSERT_TRUE(discWriteFile(path(name), data));
  }
  // Points the requester at dir (it remembers the last directory it showed).
  void browseFrom(const std::string& dir) {
    // L leaves at the first poll, but by then the requester has taken over the directory, so a
    // later call with a null path opens there.
    Keys().tap(kL);
    // A writable copy, because FileReq takes a plain char pointer.
    std::string d = dir;
    EXPECT_EQ(FileReq(&d[0], nullptr), nullptr);
  }
  // A disc whose SYSTEM.CNF names a PAL program.
  void makeDisc(const std::string& name, bool withProgram = true) {
    // SYSTEM.CNF names the program whether or not it is put on the disc; leaving it out gives an
    // image that opens but has nothing to boot.
    std::string cnf = "BOOT = cdrom:\\SLES_100.01;1\r\n";
    std::vector<DiscFile> files = {{"SYSTEM.CNF;1", std::vector<u8>(cnf.begin(), cnf.end())}};
    // The start address 0x80010200 and load address 0x80010000 are what the boot cases look for:
    // the program counter must equal the first, and body_ must lie at offset 0x10000 of RAM.
    if (withProgram) files.push_back({"SLES_100.01;1", discMakeExe(0x80010200, 0x80030000, 0x80010000, 0, body_)});
    ASSERT_TRUE(discWriteFile(path(name), discBuildIso(files)));
  }
  // A BIOS image whose first instructions jump to where the boot hands over.
  void makeBios() {
    std::vector<u8> rom(kPsxRomSize, 0);
    // lui puts 0x8003 in the upper half of t0, giving 0x80030000. The nop fills the delay slot,
    // which the processor executes before the jump takes effect.
    const u32 code[] = {0x3C088003, 0x01000008, 0};  // lui t0, 0x8003; jr t0; nop
    memcpy(rom.data(), code, sizeof(code));
    ASSERT_TRUE(discWriteFile(path("scph1001.bin"), rom));
  }
  TempDir tmp_;
  std::string dir_;
  // Kept in the fixture so that a case can compare it with the machine's memory after the boot.
  std::vector<u8> body_ = pattern(5000, 3);
};

// Navigation of the top page to a row, and QUIT at the end of a script.
Keys& toRow(Keys& k, int row) { return k.tap(kDown, row); }
// Counts three moves from the top, so the cursor must be on row 0 of the top page. During play the
// same keys choose "RESUME EMULATION".
Keys& quitFromTop(Keys& k) { return k.tap(kDown, 3).tap(kB); }

TEST_F(Menu, TheTopPageOffersItsRowsAndQuits) {
  Keys k;
  // The idle poll gives the menu a frame to put on screen before the first look reads it.
  k.idle().look([] {
    EXPECT_EQ(menuRow(0), "GRAPHICS OPTIONS");
    EXPECT_EQ(menuRow(1), "SOUND OPTIONS");
    EXPECT_EQ(menuRow(2), "FILE OPTIONS");
    EXPECT_EQ(menuRow(3), "QUIT");
    EXPECT_EQ(cursorRow(), 0);
  });
  quitFromTop(k);
  // Zero means that no game was started, and the empty call list shows that the machine was not
  // touched on the way out.
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Menu, TheCursorShowsTheRowBeforeTheMoveAndStopsAtTheLastRow) {
  struct Page {
    const char* name;
    int enter;  // top-page row that opens it, -1 for the top page
    int last;
  };
  // The last row of each page, counted from 0; top-page rows 0 to 2 open the other three.
  const Page pages[] = {{"top", -1, 3}, {"graphics", 0, 16}, {"sound", 1, 1}, {"file", 2, 4}};
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    Keys k;
    if (p.enter >= 0) toRow(k, p.enter).tap(kB);
    // Holding DOWN moves one row a frame; the frame that moves shows the old row.
    k.hold({kDown}, 1).look([] { EXPECT_EQ(cursorRow(), 0); });
    // Twenty-five frames are more than the 16 moves of the longest page, so the cursor runs into
    // the end on every page. The look refers to p, which is fine as the script is played before
    // the loop moves on.
    k.hold({kDown}, 25).look([&] { EXPECT_EQ(cursorRow(), p.last); });
    k.hold({kUp}, 25).look([] { EXPECT_EQ(cursorRow(), 0); });
    // L is needed only on a subpage, to bring back the top page that quitFromTop counts from.
    if (p.enter >= 0) k.tap(kL);
    quitFromTop(k);
    EXPECT_EQ(SelectGame(), 0);
  }
}

TEST_F(Menu, EveryGraphicsRowFollowsItsKeys) {
  struct Case {
    int row;
    // Key 0 means no tap, so the first text of a row can be checked as it was before any key.
    // Later steps build on the ones before.
    std::vector<std::pair<int, std::string>> steps;  // key tapped, row text after it
  };
  // Rows differ in what LEFT and RIGHT do: on row 0 LEFT turns the option on and RIGHT off, while
  // row 1 has it the other way round. On the interlace, cycle and clock rows B changes nothing. A
  // change to one row's keys can't be carried over to the others.
  const Case cases[] = {
      {0, {{0, "Show FPS                 ON"}, {kB, "Show FPS                 OFF"},
           {kLeft, "Show FPS                 ON"}, {kRight, "Show FPS                 OFF"}}},
      {1, {{kB, "Show GPU Stats           ON"}, {kLeft, "Show GPU Stats           OFF"},
           {kRight, "Show GPU Stats           ON"}}},
      {2, {{kLeft, "Display Video Memory     OFF"}, {kB, "Display Video Memory     ON"}}},
      {3, {{kRight, "Set NULL GPU             OFF"}, {kB, "Set NULL GPU             ON"}}},
      {4, {{kLeft, "Interlace Count          0"}, {kRight, "Interlace Count          1"},
           {kB, "Interlace Count          1"}}},
      {5, {{kLeft, "Frame Limit              OFF"}, {kB, "Frame Limit              ON"}}},
      {6, {{0, "Frame Skip               0/1"}, {kLeft, "Frame Skip               0/1"},
           {kRight, "Frame Skip               1/2"}, {kRight, "Frame Skip               3/5"},
           {kLeft, "Frame Skip               1/2"}}},
      {7, {{kB, "Abe's Oddysee Fix        ON"}}},
      {8, {{0, "Cycle Multiplier         2"}, {kLeft, "Cycle Multiplier         1"},
           {kLeft, "Cycle Multiplier         1"}, {kRight, "Cycle Multiplier         2"},
           {kB, "Cycle Multiplier         2"}}},
      {9, {{kLeft, "Frameskip: Line          ON"}, {kB, "Frameskip: Line          OFF"}}},
      {10, {{kB, "Frameskip: Poly          OFF"}}},
      {11, {{kB, "Frameskip: Sprite        OFF"}}},
      {12, {{kB, "Frameskip: Image         OFF"}}},
      {13, {{kRight, "Frameskip: Blit          ON"}, {kB, "Frameskip: Blit          OFF"}}},
      {14, {{kB, "Wall Clock Timing        ON"}}},
      {15, {{0, "Clock                    336"}, {kRight, "Clock                    380"},
            {kLeft, "Clock                    336"}, {kLeft, "Clock                    300"},
            {kB, "Clock                    300"}}},
      {16, {{0, "<-Back"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Back to the defaults for each row, so that the expected texts don't depend on what the row
    // before left set.
    resetSettings();
    Keys k;
    // The graphics page is row 0 of the top page, so B alone opens it.
    k.tap(kB).tap(kDown, c.row);
    for (const auto& s : c.steps) {
      if (s.first) k.tap(s.first);
      // Copies, because the look runs inside SelectGame, long after these locals are gone.
      std::string want = s.second;
      int row = c.row;
      k.look([want, row] { EXPECT_EQ(menuRow(row), want); });
    }
    k.tap(kL);
    quitFromTop(k);
    EXPECT_EQ(SelectGame(), 0);
  }
}

TEST_F(Menu, SettingsStayWithinTheirRanges) {
  // The value rows don't end alike: eight RIGHTs bring the interlace count from 0 back to 0, while
  // frame skip and cycle multiplier stop at their limits. Row moves add up within the page, going
  // 4, 6, 8.
  Keys k;
  k.tap(kB);
  // Rows are drawn before the frame's keys act: an idle frame shows the result.
  k.tap(kDown, 4).hold({kRight}, 8).idle().look([] { EXPECT_EQ(menuRow(4), "Interlace Count          0"); });
  k.tap(kDown, 2).hold({kRight}, 12).idle().look([] { EXPECT_EQ(menuRow(6), "Frame Skip               17/18"); });
  // From 2 it takes 16 steps to reach 18, and then 17 back down to 1; the 30 frames overshoot both
  // ways to show that the value stays put at either end.
  k.tap(kDown, 2).hold({kRight}, 30).idle().look([] { EXPECT_EQ(menuRow(8), "Cycle Multiplier         18"); });
  k.hold({kLeft}, 30).idle().look([] { EXPECT_EQ(menuRow(8), "Cycle Multiplier         1"); });
  k.tap(kL);
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);
  // The step and its pair are checked separately, as the row's text shows the pair but not the
  // step.
  EXPECT_EQ(skipValue, 8);
  EXPECT_EQ(skipCount, 17);
  EXPECT_EQ(skipRate, 18);
  EXPECT_EQ(PsxCycleMult, 1);
  EXPECT_EQ(linesInterlace_user, 0);
}

TEST_F(Menu, TheClockRowWrapsAndRightWins) {
  struct Case {
    int from;
    std::set<int> keys;
    int to;
  };
  // 430 and 180 are the two ends, each leading to the other. 333 is not on the list, and either
  // key brings it to 336. With both keys down, 200 goes up to 300.
  const Case cases[] = {{430, {kRight}, 180}, {180, {kLeft}, 430}, {336, {kRight}, 380}, {336, {kLeft}, 300},
                        {333, {kRight}, 336}, {333, {kLeft}, 336}, {200, {kLeft, kRight}, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    psp_cpu_clock = c.from;
    Keys k;
    // A hold of one poll rather than a tap, since it takes a set of keys and the value must move
    // exactly once.
    k.tap(kB).tap(kDown, 15).hold(c.keys, 1).idle();
    k.tap(kL);
    quitFromTop(k);
    EXPECT_EQ(SelectGame(), 0);
    EXPECT_EQ(psp_cpu_clock, c.to);
  }
}

TEST_F(Menu, TheFilePageOffersItsRows) {
  Keys k;
  toRow(k, 2).tap(kB).look([] {
    const char* rows[] = {"SAVE GAME STATE", "LOAD GAME STATE", "LOAD A GAME", "LOAD A GAME WITHOUT BIOS", "BACK"};
    for (int r = 0; r < 5; r++) EXPECT_EQ(menuRow(r), rows[r]) << r;
  });
  // BACK is the fifth row, and B on it must lead to the top page with the cursor on row 0, where
  // quitFromTop starts counting.
  k.tap(kDown, 4).tap(kB).look([] { EXPECT_EQ(menuRow(0), "GRAPHICS OPTIONS"); });
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);
}

TEST_F(Menu, TheSoundPageTogglesTheSound) {
  Keys k;
  toRow(k, 1).tap(kB).look([] {
    EXPECT_EQ(menuRow(0), "SOUND IS OFF");
    EXPECT_EQ(menuRow(1), "BACK");
  });
  k.tap(kB).look([] { EXPECT_EQ(menuRow(0), "SOUND IS ON"); });
  // RIGHT followed by LEFT must leave the sound on, which the final check of iSoundMuted confirms.
  k.tap(kRight).tap(kLeft).tap(kDown).tap(kB).look([] { EXPECT_EQ(menuRow(0), "GRAPHICS OPTIONS"); });
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(iSoundMuted, 0);
}

TEST_F(Menu, FramesLastLongerWhileADirectionOrActionKeyIsHeld) {
  // Frames: plain, START, SELECT, RIGHT, L, A, plain.
  Keys k;
  k.idle().hold({kStart}, 1).hold({kSelect}, 1).hold({kRight}, 1).hold({kL}, 1).hold({SDLK_LCTRL}, 1).idle();
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);
  // One wait of 100 a frame, with a further 50 while a direction, L or A is down. The first three
  // frames give 100 each, RIGHT, L and A give 100 and 50 each, and the last plain frame gives 100:
  // ten entries from seven frames.
  const std::vector<u32> want = {100, 100, 100, 100, 50, 100, 50, 100, 50, 100};
  // Has to stop the case if it fails, as the next line copies want.size() entries. Quitting adds
  // more waits behind them, which are not compared.
  ASSERT_GE(delays.size(), want.size());
  EXPECT_EQ(std::vector<u32>(delays.begin(), delays.begin() + want.size()), want);
}

TEST_F(Menu, LLeadsBackToTheTopPageAndResumesOnlyDuringPlay) {
  Keys k;
  // Leaves from row 2 so that the look can tell a cursor reset to row 0 from one that was kept.
  toRow(k, 2).tap(kB).tap(kDown, 2).tap(kL).look([] {
    EXPECT_EQ(menuRow(0), "GRAPHICS OPTIONS");
    EXPECT_EQ(cursorRow(), 0);
  });
  k.tap(kL).look([] { EXPECT_EQ(menuRow(0), "GRAPHICS OPTIONS"); });  // no game: nothing happens
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);

  // During play the top page resumes with L, or with its last row.
  corvane_emulating = 1;
  Keys().idle().look([] { EXPECT_EQ(menuRow(3), "RESUME EMULATION"); }).tap(kL);
  EXPECT_EQ(SelectGame(), 0);
  Keys().tap(kDown, 3).tap(kB);
  // Resuming returns 0 just as quitting does; corvane_emulating staying at 1 is what sets the two
  // apart.
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_TRUE(calls.empty()) << "resuming shuts nothing down";
  EXPECT_EQ(corvane_emulating, 1);
}

// ---------------------------------------------------------------------------
// The file requester

TEST(FileReqFilter, TheListingOffersImagesAndDirectories) {
  struct Case {
    const char* name;
    bool listed;
  };
  // Files: the offered image extensions only, after at least one character.
  const Case files[] = {
      {"README", false},    {"corvane", false},   {"a", false},        {"..x", false},     {".z", false},
      {"a.z", true},        {"A.Z", true},        {".bin", false},     {"x.bin", true},    {"GAME.ISO", true},
      {"g.img", true},      {"g.znx", true},      {"g.CBN", true},     {"g.pbp", true},    {"g.cue", true},
      {"g.mdf", true},      {"g.cso", false},     {"g.txt", false},    {".hidden", false}, {".hidden.bin", true},
      {"g.svs", false},     {"ab", false},        {"a.", false},
  };
  for (const Case& c : files) EXPECT_EQ(FileReqListed(c.name, nullptr, false), c.listed) << c.name;
  // Directories: all but "." and hidden ones, whatever their names.
  const Case dirs[] = {{"..", true}, {".", false}, {"DISCS", true}, {"old.bin", true}, {".config", false},
                       {"a", true}};
  for (const Case& c : dirs) EXPECT_EQ(FileReqListed(c.name, nullptr, true), c.listed) << c.name;
  const Case states[] = {{"a.svs", true}, {"G.SVS", true}, {".svs", false}, {"DIR", false},
                         {"game.bin-0001.svs", true}, {"x.sv", false}, {"game.bin-0001.svs.Ab12Cd", false}};
  for (const Case& c : states) EXPECT_EQ(FileReqListed(c.name, ".svs", false), c.listed) << c.name;
  for (const char* d : {"..", "dir.svs"}) EXPECT_FALSE(FileReqListed(d, ".svs", true)) << d;
}

TEST(FileReqSort, DirectoriesComeFirstThenByteOrder) {
  char n0[] = "GAME.BIN", n1[] = "abc.iso", n2[] = "..", n3[] = "zdir", n4[] = "Zed.img";
  // The number is 0 for a directory and 1 for a file.
  dir_item items[] = {{n0, 1}, {n1, 1}, {n2, 0}, {n3, 0}, {n4, 1}};
  // The last argument asks for directories first; with 0 they are mixed in by name, which moves
  // "zdir" to the end. Byte order puts capitals before small letters, so "Zed.img" precedes
  // "abc.iso".
  sort_dir(items, 5, 1);
  const char* want[] = {"..", "zdir", "GAME.BIN", "Zed.img", "abc.iso"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(items[i].name, want[i]);
  sort_dir(items, 5, 0);
  const char* byName[] = {"..", "GAME.BIN", "Zed.img", "abc.iso", "zdir"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(items[i].name, byName[i]);
}

TEST_F(Menu, TheRequesterListsFilteredEntriesInOrder) {
  ASSERT_EQ(mkdir(path("DISCS").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("old.bin").c_str(), 0755), 0);  // a directory named like an image
  for (const char* f : {"GAME.BIN", "abc.iso", "notes.txt", ".hidden", "README", "x.z", "a.cso", "d.Znx", "corvane"})
    touch(f);
  ASSERT_EQ(symlink("nowhere.iso", path("dangling.iso").c_str()), 0);  // cannot be opened
  std::string d = dir_;
  Keys().idle().look([&] {
    EXPECT_EQ(screenText(0, 40), "CHOOSE A GAME OR PRESS L TO EXIT");
    EXPECT_EQ(screenText(80, 90), dir_.substr(0, 40));
    EXPECT_EQ(screenText(0, 70), "") << "everything offered is listed";
    const char* names[] = {"..", "DISCS", "old.bin", "GAME.BIN", "abc.iso", "d.Znx", "x.z"};
    for (int r = 0; r < 7; r++) EXPECT_EQ(reqRow(r), names[r]) << r;
    EXPECT_EQ(reqRow(7), "");
    EXPECT_EQ(reqTag(0), "DIR -->");  // the cursor under the directory tag
    EXPECT_EQ(reqTag(1), "DIR");
    EXPECT_EQ(reqTag(2), "DIR");
    EXPECT_EQ(reqTag(3), "");
  }).tap(kL);
  EXPECT_EQ(FileReq(&d[0], nullptr), nullptr);

  // Only states, and no directories, in the ".svs" requester.
  touch("game.bin-0001.svs");
  touch("B.SVS");
  Keys().idle().look([] {
    EXPECT_EQ(reqRow(0), "B.SVS");
    EXPECT_EQ(reqRow(1), "game.bin-0001.svs");
    EXPECT_EQ(reqRow(2), "");
  }).tap(kL);
  EXPECT_EQ(FileReq(nullptr, ".svs"), nullptr);
}

TEST_F(Menu, AFolderOfMoreThanTheListTakesListsTheFirstByNameAndSaysSo) {
  ASSERT_EQ(mkdir(path("many").c_str(), 0755), 0);
  // Made in an order that is not the order of their names.
  for (int i = 1199; i >= 0; i--) {
    char n[32];
    snprintf(n, sizeof(n), "many/g%04d.iso", (i * 7) % 1200);
    touch(n);
  }
  ASSERT_EQ(mkdir(path("many/zz").c_str(), 0755), 0);
  touch("many/corvane");  // no game
  std::string d = path("many");
  // 1,202 offered: "..", "zz", g0000.iso to g1199.iso; the list takes 1,024.
  Keys k;
  k.idle().look([] {
    EXPECT_EQ(screenText(0, 70), "ONLY THE FIRST 1024 OF 1202 ARE LISTED");
    EXPECT_EQ(reqRow(0), "..");
    EXPECT_EQ(reqRow(1), "zz");
    EXPECT_EQ(reqTag(1), "DIR");
    EXPECT_EQ(reqRow(2), "g0000.iso");
    EXPECT_EQ(reqRow(11), "g0009.iso");
  });
  k.hold({kRight}, 110).idle().look([] { EXPECT_EQ(reqRow(11), "g1021.iso") << "the last listed"; });
  k.tap(kL);
  EXPECT_EQ(FileReq(&d[0], nullptr), nullptr);
}

TEST_F(Menu, TheRequesterMovesByOneByTenAndScrolls) {
  // "..", then g00.iso to g29.iso: entries 0 to 30.
  ASSERT_EQ(mkdir(path("list").c_str(), 0755), 0);
  for (int i = 0; i < 30; i++) {
    char n[32];
    // Two digits with a leading zero make byte order the same as number order, so gNN.iso is entry
    // NN + 1.
    snprintf(n, sizeof(n), "list/g%02d.iso", i);
    touch(n);
  }
  std::string d = path("list");
  // The cursor's arrow; on a directory "DIR " covers its start.
  auto cursorAt = [](int r) { return [r] { EXPECT_EQ(screenText(104, 100 + 10 * r, 3), "-->") << r; }; };
  // Returns a look for the first visible name. The name is captured by value because the look runs
  // later.
  auto top = [](const char* name) { return [name] { EXPECT_EQ(reqRow(0), name); }; };
  Keys k;
  k.idle();
  // The window shows twelve rows, so entry 10 is reached without scrolling.
  k.tap(kRight).look(cursorAt(10)).look(top(".."));           // entry 10
  // Entry 20 is put on the bottom row, so the window starts at 20 - 11 = 9, which is g08.iso.
  k.tap(kRight).look(cursorAt(11)).look(top("g08.iso"));      // entry 20, window 9 to 20
  k.tap(kRight).look(cursorAt(11)).look(top("g18.iso"));      // the last, entry 30
  k.look([] { EXPECT_EQ(reqRow(11), "g29.iso"); });
  k.tap(kRight).look(cursorAt(11));                           // stays on the last
  // The window 19 to 30 stays, because entry 20 is still inside it, on row 1. Only a move past an
  // edge scrolls.
  k.tap(kLeft).look(cursorAt(1)).look(top("g18.iso"));        // entry 20
  k.tap(kUp).look(cursorAt(0)).tap(kUp).look(cursorAt(0)).look(top("g17.iso"));  // scrolls up one row
  // From entry 18 a jump of ten gives 8, above the window, which then starts there. Two more jumps
  // go past the beginning and stop at 0.
  k.tap(kLeft).look(top("g07.iso")).tap(kLeft, 2).look(top("..")).look(cursorAt(0));
  // Thirteen moves from 0 reach entry 13 on the bottom row, with the window at 13 - 11 = 2, which
  // is g01.iso.
  k.hold({kDown}, 13).look(cursorAt(11)).look(top("g01.iso"));  // one row a frame past the twelfth
  k.tap(kL);
  EXPECT_EQ(FileReq(&d[0], nullptr), nullptr);
}

TEST_F(Menu, ChoosingAFileAsksFirst) {
  std::string longName = "a_name_much_longer_than_twenty_nine_characters.iso";
  touch(longName);
  std::string d = dir_;
  Keys k;
  // Names are shown up to 29 characters; the choice further down still has to give the full path.
  k.idle().look([&] { EXPECT_EQ(reqRow(1), longName.substr(0, 29)); });
  k.tap(kDown).tap(kB).look([&] {
    EXPECT_EQ(screenText(10, 120), "ARE YOU SURE YOU WANT TO SELECT...");
    EXPECT_EQ(screenText(10, 140), "PRESS START FOR YES OR SELECT FOR NO");
  });
  k.hold({kSelect}, 1);
  EXPECT_EQ(FileReq(&d[0], nullptr), nullptr) << "SELECT refuses and leaves";

  Keys().idle().tap(kDown).tap(kB).idle(2).hold({kStart}, 1);
  // Null keeps the directory from the refused call. The result is a heap string that the caller
  // has to free.
  char* chosen = FileReq(nullptr, nullptr);
  ASSERT_NE(chosen, nullptr);
  struct stat a, b;
  ASSERT_EQ(stat(chosen, &a), 0);
  ASSERT_EQ(stat(path(longName).c_str(), &b), 0);
  // Compares the files rather than the strings, as the path may be spelled differently and still
  // be right.
  EXPECT_EQ(a.st_ino, b.st_ino) << chosen;
  free(chosen);
}

TEST_F(Menu, TheChosenPathJoinsDirectoryAndNameWithOneSlash) {
  ASSERT_EQ(mkdir(path("a").c_str(), 0755), 0);
  touch("a/x.iso");
  char home[PATH_MAX];
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for the cases after this one.
  ASSERT_NE(getcwd(home, sizeof(home)), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The trailing slash is the point: the joined path must not get a second one.
  std::string d = "a/";
  Keys().idle().tap(kDown).tap(kB).look([&] { EXPECT_EQ(screenText(10, 130), "a/x.iso"); }).hold({kStart}, 1);
  char* chosen = FileReq(&d[0], nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen, "a/x.iso");
  free(chosen);
  ASSERT_EQ(chdir(home), 0);
}

TEST_F(Menu, DirectoriesAreEnteredAndLeft) {
  ASSERT_EQ(mkdir(path("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("a/b").c_str(), 0755), 0);
  touch("a/b/game.bin");
  std::string shown;
  auto cwdIs = [&](const std::string& want) {
    // want is captured by value because the returned look outlives this call; text on screen is
    // turned back into a directory through stat.
    return [&, want] {
      std::string text = screenText(80, 90, 40);
      struct stat x, y;
      // The text may differ (doubled slashes); it must name the same directory.
      EXPECT_TRUE(stat(want.c_str(), &x) == 0 && stat(text.c_str(), &y) == 0 && x.st_ino == y.st_ino)
          << text << " vs " << want;
    };
  };
  // Relative from the temporary directory, so that the whole path fits the line.
  char home[PATH_MAX];
  ASSERT_NE(getcwd(home, sizeof(home)), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string d = "a/";
  Keys k;
  k.idle().look(cwdIs("a"));
  // Entry 0 is "..", so one move down reaches "b". The idle poll gives the new listing a frame
  // before the look.
  k.tap(kDown).tap(kB).idle().look(cwdIs("a/b"));  // "b"
  // Entering a directory puts the cursor on entry 0, so B without a move goes up again.
  k.tap(kB).idle().look(cwdIs("a"));               // ".."
  k.tap(kB).idle().look(cwdIs("."));               // ".."
  k.tap(kL);
  EXPECT_EQ(FileReq(&d[0], nullptr), nullptr);

  // Has to come before the return to the old working directory, since the remembered path is a
  // relative one.
  Keys().idle().look(cwdIs(".")).tap(kL);
  EXPECT_EQ(FileReq(nullptr, nullptr), nullptr) << "the requester reopens where it was";
  ASSERT_EQ(chdir(home), 0);

  // The root's parent is the root.
  char root[] = "/";
  Keys().idle().tap(kB).idle().look(cwdIs("/")).tap(kL);
  EXPECT_EQ(FileReq(root, nullptr), nullptr);
}

TEST_F(Menu, ADirectoryThatCannotBeOpenedFallsBackToTheProgramDirectory) {
  std::string gone = path("gone");
  // No key is pressed: the requester gives up by itself when the directory can't be opened.
  Keys().idle();
  EXPECT_EQ(FileReq(&gone[0], nullptr), nullptr);
  // The message is left in the back buffer, which the menu shows next.
  memcpy(frontscreen, backscreen, 320 * 240 * 2);
  // Exactly the 23 characters of the message are read, so that anything else on that line doesn't
  // matter.
  EXPECT_EQ(screenText(0, 20, 23), "error opening directory");
  touch("here.iso");
  Keys().idle().look([&] {
    EXPECT_EQ(screenText(80, 90), (dir_ + "/").substr(0, 40));
    EXPECT_EQ(reqRow(1), "here.iso");
  }).tap(kL);
  EXPECT_EQ(FileReq(nullptr, nullptr), nullptr);
}

TEST_F(Menu, AnEmptyListingIgnoresTheMoveKeys) {
  std::string d = dir_;
  // B, DOWN and RIGHT come with nothing to choose or move to, and the requester must still be
  // running for L to end it.
  Keys().idle().tap(kB).tap(kDown).tap(kRight).look([] { EXPECT_EQ(reqRow(0), ""); }).tap(kL);
  EXPECT_EQ(FileReq(&d[0], ".svs"), nullptr);
}

// ---------------------------------------------------------------------------
// Booting

// File page, then row (2 "LOAD A GAME", 3 "WITHOUT BIOS", 1 "LOAD GAME STATE").
Keys& fileRow(Keys& k, int row) { return toRow(k, 2).tap(kB).tap(kDown, row).hold({kB}, 1); }
// In the requester: entry, B, START, and the poll the boot discards.
Keys& pick(Keys& k, int entry) { return k.idle().tap(kDown, entry).tap(kB).hold({kStart}, 1).idle(); }
// Boots the disc in the requester's fourth row from the start-up menu; the
// game then runs.
void bootFromFileRow3() {
  // Uses the row without a BIOS and the entry after "..", so the wanted image must sort first
  // among the files. The assertion below ends just this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  Keys k;
  pick(fileRow(k, 3), 1);
  ASSERT_EQ(SelectGame(), 1);
  corvane_emulating = 1;
}
// In-game menu: FILE OPTIONS, SAVE GAME STATE, then back out to the game.
Keys& saveState(Keys& k) { return toRow(k, 2).tap(kB).tap(kB).tap(kL).tap(kL); }

TEST_F(Menu, ADiscBootsWithTheHleBios) {
  makeDisc("disc.bin");
  browseFrom(dir_);
  Keys k;
  pick(fileRow(k, 3), 1);
  calls.clear();
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_EQ(Config.PsxType, 1) << "SLES names a PAL disc";
  EXPECT_EQ(psxRegs->pc, 0x80010200u);
  EXPECT_EQ(memcmp(psxM + 0x10000, body_.data(), body_.size()), 0);
  const std::vector<std::string> order = {"psxInit", "LoadMcds", "InitComponents", "psxReset", "CheckCdrom",
                                          "LoadCdrom"};
  EXPECT_EQ(calls, order);
  EXPECT_EQ(loadingText, "LOADING BIOS");
  EXPECT_EQ(std::string(packfile), path("disc.bin"));
  std::string log = readText("debug.txt");
  EXPECT_EQ(log.rfind("src/main.cpp, line ", 0), 0u) << log;
  expectSourcesNamedFromTheTree(log);
  EXPECT_NE(log.find(": loaded " + path("disc.bin") + "\n"), std::string::npos) << log;
}

TEST_F(Menu, ADiscBootsThroughABiosImage) {
  makeDisc("disc.bin");
  makeBios();
  browseFrom(dir_);
  Keys k;
  pick(fileRow(k, 2), 1);
  bool sawLoaded = false;
  // Watches every wait of 100, since menu frames wait as long as this message does, and remembers
  // whether it was seen once.
  onDelay = [&](u32 ms) {
    if (ms == 100 && screenText(120, 120) == "LOADED!") sawLoaded = true;
  };
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(Config.HLE, 0);
  EXPECT_TRUE(sawLoaded);
  EXPECT_EQ(psxRegs->pc, 0x80030000u) << "the BIOS ran to the hand-over point";
  // With a BIOS image the boot stops at the hand-over address and does not load the program
  // itself.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "LoadCdrom"), 0);
  EXPECT_EQ(Config.PsxType, 1);
}

TEST_F(Menu, WithoutABiosImageTheHleBiosTakesOver) {
  makeDisc("disc.bin");
  browseFrom(dir_);
  Keys k;
  pick(fileRow(k, 2), 1);
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(Config.HLE, 1);
  EXPECT_NE(std::string(__sysmsg).find("BIOS NOT FOUND"), std::string::npos);
  EXPECT_EQ(psxRegs->pc, 0x80010200u);
  std::string log = readText("debug.txt");
  const std::string bios = dir_ + "/scph1001.bin";
  EXPECT_NE(log.find("BIOS image " + bios + " cannot be opened (No such file or directory)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("no usable BIOS image " + bios + ": the built-in BIOS runs the game\n"), std::string::npos) << log;
}

// In the requester: entry, B, START (a choice refused before the boot polls nothing more).
Keys& choose(Keys& k, int entry) { return k.idle().tap(kDown, entry).tap(kB).hold({kStart}, 1); }

TEST_F(Menu, AFailedLoadAtTheStartUpMenuReturnsToTheMenu) {
  makeDisc("good.bin");
  std::vector<u8> disc;
  ASSERT_TRUE(discReadFile(path("good.bin"), &disc));
  struct Case {
    const char* name;
    std::vector<u8> content;
  };
  const Case cases[] = {
      {"a random file", pattern(70000, 9)},
      {"a truncated disc", std::vector<u8>(disc.begin(), disc.begin() + 2352 * 20)},
      {"an empty file", {}},
      {"a program binary", discMakeExe(0x80010000, 0, 0x80010000, 0, body_)},
      {"a disc without its program", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = path(std::string("case-") + std::to_string(&c - cases));
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    if (std::string(c.name) == "a disc without its program") {
      makeDisc(d.substr(dir_.size() + 1) + "/x.bin", false);
    } else {
      ASSERT_TRUE(discWriteFile(d + "/x.bin", c.content));
    }
    browseFrom(d);
    calls.clear();
    std::string message;
    onDelay = [&](u32 ms) {
      if (ms == 2000) message = screenText(120, 120);
    };
    Keys k;
    choose(fileRow(k, 3), 1).idle().look([] {
      EXPECT_EQ(menuRow(3), "LOAD A GAME WITHOUT BIOS") << "back on the file page";
    });
    k.tap(kL);
    quitFromTop(k);
    EXPECT_EQ(SelectGame(), 0) << "the user's QUIT ends it";
    EXPECT_EQ(message, "LOAD FAILED");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "psxInit"), 0) << "nothing was started";
  }
  onDelay = nullptr;
  // From the same menu a good disc then boots.
  touch("bad.bin", pattern(5000, 4));
  browseFrom(dir_);
  calls.clear();
  Keys g;
  choose(fileRow(g, 3), 6).idle();  // .., case-0 to case-4, bad.bin, good.bin
  pick(g.hold({kB}, 1), 7);         // the cursor is still on LOAD A GAME WITHOUT BIOS
  EXPECT_EQ(SelectGame(), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "psxInit"), 1);
  EXPECT_EQ(std::string(packfile), path("good.bin"));
}

TEST_F(Menu, LeavingTheRequesterStillSetsTheBiosChoice) {
  // The opposite of what row 2 sets, so the change is visible.
  Config.HLE = 1;
  Keys k;
  // The first L leaves the requester and the second the file page.
  fileRow(k, 2).tap(kL).tap(kL);
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(Config.HLE, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Menu, DuringPlayStatesAreSavedUnderTheFirstFreeNumberAndLoadedBack) {
  makeDisc("my-game.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  // Occupies numbers 1 and 2, so the save has to choose 3. Done after the boot; only the names
  // count.
  touch("my-game.bin-0001.svs");
  touch("my-game.bin-0002.svs");

  // Save: the file page's first row.
  std::vector<u8> ram((u8*)psxM, (u8*)psxM + kPsxRamSize);
  std::string saved;
  onDelay = [&](u32 ms) {
    if (ms == 1000) saved = screenText(80, 140);
  };
  Keys s;
  saveState(s);
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(saved, "Saved!");
  EXPECT_EQ(stateSaved, path("my-game.bin-0003.svs"));
  struct stat st;
  EXPECT_EQ(stat(path("my-game.bin-0003.svs").c_str(), &st), 0);

  // Change the machine, then load the state: the image is booted again and restored.
  memset(psxM, 0x5A, kPsxRamSize);
  calls.clear();
  Keys l;
  fileRow(l, 1);
  // The state requester has no ".." row, so entry 2 is the third state, the one just saved.
  pick(l, 2);  // B.SVS-style order: 0001, 0002, 0003
  ASSERT_EQ(SelectGame(), 1);
  // The running game is shut down before the new machine is set up, and the state is loaded last,
  // over a machine already booted from its disc.
  const std::vector<std::string> order = {"psxShutdown", "CloseComponents", "psxInit",    "LoadMcds",
                                          "InitComponents", "psxReset",      "CheckCdrom", "LoadCdrom",
                                          "LoadState"};
  EXPECT_EQ(calls, order);
  EXPECT_EQ(loadingText, "LOADING SAVE STATE");
  EXPECT_EQ(std::string(packfile), path("my-game.bin")) << "cut at the last hyphen of the file name";
  EXPECT_EQ(stateLoaded, path("my-game.bin-0003.svs"));
  EXPECT_EQ(memcmp(psxM, ram.data(), kPsxRamSize), 0);
}

TEST_F(Menu, WithoutAGameSaveGameStateDoesNothing) {
  Keys k;
  // The B on the first file row would save during play; here no call may be logged.
  toRow(k, 2).tap(kB).tap(kB).tap(kL);
  quitFromTop(k);
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Menu, AStatePathKeepsHyphensOfItsDirectory) {
  ASSERT_EQ(mkdir(path("my-dir").c_str(), 0755), 0);
  std::string saveDir = path("my-dir");
  // The image's own name has no hyphen, so a cut made at the wrong one would hit the directory
  // name.
  makeDisc("my-dir/game.bin");
  browseFrom(saveDir);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  Keys s;
  saveState(s);
  EXPECT_EQ(SelectGame(), 0);
  ASSERT_EQ(stateSaved, saveDir + "/game.bin-0001.svs");
  // Loading it boots the image in the hyphenated directory.
  Keys l;
  fileRow(l, 1);
  // The one state in the directory is entry 0.
  pick(l, 0);
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(std::string(packfile), saveDir + "/game.bin");
}

// What the running game is made of: RAM, the I/O page, video memory and the registers.
std::vector<u8> runningGame() {
  std::vector<u8> g((u8*)psxM, (u8*)psxM + kPsxRamSize);
  g.insert(g.end(), (u8*)psxH, (u8*)psxH + kPsxPageSize);
  g.insert(g.end(), (u8*)GPU_FrameBuffer, (u8*)GPU_FrameBuffer + 1024 * 512 * 2);
  g.insert(g.end(), (u8*)psxRegs, (u8*)psxRegs + sizeof(psxRegisterFile));
  return g;
}

TEST_F(Menu, AChoiceThatCannotBootLeavesTheRunningGameAsItWas) {
  makeDisc("game.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  // A good state of this game, and the running game moved on from it.
  std::string good = path("game.bin-0001.svs");
  ASSERT_EQ(SaveState(&good[0]), 0);
  std::vector<u8> gz, content = gunzipFile(good);
  ASSERT_TRUE(discReadFile(good, &gz));
  ASSERT_EQ(content.size(), 4388592u);
  memset(psxM + 0x1000, 0x77, 0x4000);
  for (u32 i = 0; i < 4096; i++) GPU_FrameBuffer[i * 7] = (u16)(i * 3);
  psxRegs->pc = 0x80012344;
  psxRegs->GPR.n.a0 = 0x1234;
  const std::vector<u8> before = runningGame();
  char* const running = packfile;
  const s32 hle = Config.HLE;
  std::vector<u8> disc;
  ASSERT_TRUE(discReadFile(path("game.bin"), &disc));

  struct Case {
    const char* name;
    bool state;  // a state of game.bin, else a disc
    std::vector<u8> file;
    bool compress;
  };
  std::vector<u8> sioOutOfRange = content;
  sioOutOfRange[4332036 + 256 + 16 + 1] = 1;  // the serial port's bufcount, past its reply buffer
  std::vector<u8> otherGpu = content;
  otherGpu[2724808] = 2;
  std::vector<u8> hugeExe = discMakeExe(0x80010200, 0x80030000, 0x80010000, 0, body_);
  hugeExe[0x1C + 3] = 0x7F;  // t_size: 2 GB
  const std::string cnf = "BOOT = cdrom:\\SLES_100.01;1\r\n";
  std::vector<u8> hugeProgram =
      discBuildIso({{"SYSTEM.CNF;1", std::vector<u8>(cnf.begin(), cnf.end())}, {"SLES_100.01;1", hugeExe}});
  const Case cases[] = {
      {"a garbage state", true, pattern(100000, 5), false},
      {"a truncated state", true, std::vector<u8>(gz.begin(), gz.begin() + gz.size() / 2), false},
      {"an empty state", true, {}, false},
      {"a state whose serial port is out of range", true, sioOutOfRange, true},
      {"a state of another GPU record", true, otherGpu, true},
      {"a good state of a disc that is gone", true, gz, false},
      {"a disc without its program", false, {}, false},
      {"a truncated disc", false, std::vector<u8>(disc.begin(), disc.begin() + 2352 * 18), false},
      {"a disc whose program is larger than RAM", false, hugeProgram, false},
      {"a random file", false, pattern(50000, 6), false},
      {"an empty file", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = path(std::string("case") + std::to_string(&c - cases));
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    std::string file = d + (c.state ? "/game.bin-0002.svs" : "/x.bin");
    if (std::string(c.name) == "a disc without its program") {
      makeDisc(d.substr(dir_.size() + 1) + "/x.bin", false);
    } else {
      ASSERT_TRUE(c.compress ? gzipFile(file, c.file) : discWriteFile(file, c.file));
    }
    if (c.state && std::string(c.name) != "a good state of a disc that is gone") {
      ASSERT_TRUE(discWriteFile(d + "/game.bin", disc));
    }
    browseFrom(d);
    calls.clear();
    std::string message;
    onDelay = [&message](u32 ms) {
      if (ms == 2000) message = screenText(120, 120);
    };
    Keys k;
    toRow(k, 2).tap(kB).tap(kDown, c.state ? 1 : 3).hold({kB}, 1);
    choose(k, c.state ? 0 : 1).idle().look([] { EXPECT_EQ(menuRow(0), "SAVE GAME STATE"); });
    k.tap(kL).look([] { EXPECT_EQ(menuRow(3), "RESUME EMULATION"); }).tap(kL);
    EXPECT_EQ(SelectGame(), 0) << "back to the game";
    onDelay = nullptr;
    EXPECT_EQ(message, c.state ? "LOAD SAVE FAILED" : "LOAD FAILED");
    EXPECT_EQ(corvane_emulating, 1);
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_TRUE(runningGame() == before) << "RAM, I/O page, video memory and registers as they were";
    EXPECT_EQ(packfile, running);
    EXPECT_EQ(Config.HLE, hle);
    // The running game's disc still reads as before.
    u8 time[4] = {0, 2, 16, 0};
    ASSERT_EQ(CDR_readTrack(time), 0);
    EXPECT_EQ(memcmp(CDR_getBuffer(), &disc[2352 * 16 + 12], 2340), 0);
  }
}

TEST_F(Menu, LeavingTheRequesterDuringPlayKeepsTheGamesBiosChoice) {
  makeDisc("game.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  ASSERT_EQ(Config.HLE, 1);
  Keys k;
  fileRow(k, 2).tap(kL).tap(kL).tap(kL);  // LOAD A GAME (with the BIOS), then back to the game
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(Config.HLE, 1) << "the running game goes on under the HLE BIOS";
}

TEST_F(Menu, ANewGameStartsFromAResetGpu) {
  makeDisc("a.bin");
  makeDisc("b.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  // The first game moves its display, sets its drawing environment, draws,
  // and leaves an image load open.
  for (u32 w : {0x05000000u | 512u | (256u << 10), 0x06000000u | 0x300u | (0xC00u << 12),
                0x07000000u | 0x20u | (0x100u << 10), 0x08000027u})
    GPU_writeStatus(w);
  for (u32 w : {0xE1000215u, 0xE2012345u, 0xE3000000u | 100u | (50u << 10), 0xE4000000u | 300u | (200u << 10),
                0xE5000000u | 40u | (20u << 11), 0xE6000003u, 0x02FF00FFu, 0x00000000u | 0u | (0u << 16),
                (64u << 16) | 64u, 0xA0000000u, 0x00100010u, 0x00100010u, 0x12345678u})
    GPU_writeData(w);
  ASSERT_NE(DisplayArea[0], 0u);
  ASSERT_GT(FrameToWrite, 0);

  Keys b;
  pick(fileRow(b, 3), 2);
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(std::string(packfile), path("b.bin"));
  const u32 display[8] = {0, 0, 256, 240, 0, 0, 256, 240};
  for (int i = 0; i < 8; i++) EXPECT_EQ(DisplayArea[i], display[i]) << "display setting " << i;
  const s32 area[4] = {0, 0, 256, 240};
  for (int i = 0; i < 4; i++) EXPECT_EQ(DrawingArea[i], area[i]) << "drawing area " << i;
  EXPECT_EQ(DrawingOffset[0], 0);
  EXPECT_EQ(DrawingOffset[1], 0);
  const u32 window[4] = {0, 0, 255, 255};
  for (int i = 0; i < 4; i++) EXPECT_EQ(TextureWindow[i], window[i]) << "texture window " << i;
  EXPECT_EQ(GPU_GP1, kGP1ResetValue);
  EXPECT_EQ(isPAL, 0);
  EXPECT_EQ(Masking, 0);
  EXPECT_EQ(PixelMSB, 0);
  EXPECT_EQ(FrameToWrite, 0) << "no transfer open";
  EXPECT_EQ(PacketCount, 0);
  EXPECT_TRUE(std::all_of(GPU_FrameBuffer, GPU_FrameBuffer + 1024 * 512, [](u16 p) { return p == 0; }))
      << "nothing of the old picture";
}

TEST_F(Menu, ABootThatFailsOnceTheGameIsStoppedLeavesTheStartUpMenu) {
  makeDisc("good.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  // The machine cannot be started again: the running game is gone, so the
  // menu stays, now as the start-up menu, and a disc can still be booted.
  failPsxInit = true;
  Keys b;
  pick(fileRow(b, 3), 1).idle().look([] {
    EXPECT_EQ(menuRow(3), "QUIT");
    EXPECT_EQ(cursorRow(), 0);
    failPsxInit = false;
  });
  pick(fileRow(b, 3), 1);
  calls.clear();
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(corvane_emulating, 0) << "the caller starts the new game";
  // The running game, then the half-booted machine, were shut down; the last
  // boot found nothing running.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "psxShutdown"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseComponents"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "psxInit"), 2);
  EXPECT_EQ(psxRegs->pc, 0x80010200u);

  // And its QUIT ends the program rather than resuming a machine that is gone.
  corvane_emulating = 1;
  EXPECT_EXIT(
      {
        failPsxInit = true;
        Keys q;
        pick(fileRow(q, 3), 1);
        quitFromTop(q);
        SelectGame();
        _exit(5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Menu, AFailedComponentStartUpDuringPlayKeepsTheMenu) {
  makeDisc("good.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  failInitComponents = true;
  Keys b;
  // The look also lifts the forced failure, so the second boot in the same script can succeed.
  pick(fileRow(b, 3), 1).idle().look([] {
    EXPECT_EQ(menuRow(3), "QUIT");
    failInitComponents = false;
  });
  b.tap(kL);  // no game: L does nothing
  pick(fileRow(b, 3), 1);
  ASSERT_EQ(SelectGame(), 1);
}

TEST_F(Menu, AStateNamedInUpperCaseIsStillAState) {
  makeDisc("game.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  Keys s;
  saveState(s);
  EXPECT_EQ(SelectGame(), 0);
  ASSERT_EQ(stateSaved, path("game.bin-0001.svs"));
  // Both files are renamed, because the image's name is taken from the state's and must match on a
  // file system that tells case apart.
  ASSERT_EQ(rename(path("game.bin-0001.svs").c_str(), path("GAME.BIN-0001.SVS").c_str()), 0);
  ASSERT_EQ(rename(path("game.bin").c_str(), path("GAME.BIN").c_str()), 0);

  calls.clear();
  Keys l;
  fileRow(l, 1);
  pick(l, 0);
  ASSERT_EQ(SelectGame(), 1);
  EXPECT_EQ(loadingText, "LOADING SAVE STATE");
  EXPECT_EQ(std::string(packfile), path("GAME.BIN"));
  EXPECT_EQ(stateLoaded, path("GAME.BIN-0001.SVS"));
  EXPECT_EQ(calls.back(), "LoadState");
}

TEST_F(Menu, ASaveThatFailsSaysSoAndStaysOnTheFilePage) {
  makeDisc("game.bin");
  browseFrom(dir_);
  ASSERT_NO_FATAL_FAILURE(bootFromFileRow3());
  failSaveState = true;
  std::string shown;
  onDelay = [&](u32 ms) {
    if (ms == 1000) shown = screenText(80, 140);
  };
  Keys s;
  // After the failed save the look still finds the file page; two L presses then go to the top
  // page and back to the game.
  toRow(s, 2).tap(kB).tap(kB).look([] { EXPECT_EQ(menuRow(0), "SAVE GAME STATE"); }).tap(kL).tap(kL);
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(shown, "Error Saving!");
  EXPECT_EQ(corvane_emulating, 1) << "the game goes on";
}

TEST_F(Menu, AStateThatDoesNotLoadIsRefusedAtTheStartUpMenu) {
  makeDisc("game.bin");
  touch("game.bin-0001.svs", pattern(5000, 1));  // not a state
  browseFrom(dir_);
  Keys k;
  fileRow(k, 1);
  choose(k, 0).idle().look([] { EXPECT_EQ(menuRow(1), "LOAD GAME STATE"); }).tap(kL);
  quitFromTop(k);
  std::string message;
  onDelay = [&](u32 ms) {
    if (ms == 2000) message = screenText(120, 120);
  };
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(message, "LOAD SAVE FAILED");
  EXPECT_TRUE(calls.empty()) << "nothing was started";
}

TEST_F(Menu, AFailedComponentStartUpReturnsToTheStartUpMenu) {
  makeDisc("game.bin");
  browseFrom(dir_);
  failInitComponents = true;
  Keys k;
  pick(fileRow(k, 3), 1).idle().look([] {
    EXPECT_EQ(menuRow(3), "QUIT");
    failInitComponents = false;
  });
  pick(fileRow(k, 3), 1);
  calls.clear();
  std::string message;
  onDelay = [&](u32 ms) {
    if (ms == 2000 && message.empty()) message = screenText(120, 120);
  };
  EXPECT_EQ(SelectGame(), 1) << "the menu stays, and the next boot succeeds";
  onDelay = nullptr;
  EXPECT_EQ(message, "LOAD FAILED");
  const std::vector<std::string> first = {"psxInit", "LoadMcds", "InitComponents", "psxShutdown", "CloseComponents"};
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + first.size()), first)
      << "nothing is reset or loaded after the failure, and the half-started machine is shut down";
  EXPECT_NE(fdbg, nullptr) << "the platform layer goes on";
}

TEST_F(Menu, AMachineWithoutMemoryIsNeitherResetNorLoaded) {
  makeDisc("game.bin");
  browseFrom(dir_);
  failPsxInit = true;
  Keys k;
  pick(fileRow(k, 3), 1);
  quitFromTop(k);
  calls.clear();
  EXPECT_EQ(SelectGame(), 0);
  EXPECT_EQ(calls.front(), "psxInit");
  for (const char* later : {"LoadMcds", "InitComponents", "psxReset", "CheckCdrom", "LoadCdrom"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), later), 0) << later;
}

// Takes the name by value to have writable characters for argv, which ends with a null pointer as
// main's does.
int runProgram(std::string prog) {
  char* argv[] = {&prog[0], nullptr};
  return corvane_main(1, argv);
}

// Gives up the capabilities that let the superuser past file permissions;
// for anyone else there is nothing to give up.
bool dropPermissionOverrides() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return false;
  const u32 overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  caps[0].effective &= ~overrides;
  caps[0].permitted &= ~overrides;
  return syscall(SYS_capset, &header, caps) == 0;
}

TEST_F(Menu, AProgramFolderThatCannotBeWrittenIsLogged) {
  // The folder holds a log that can be written, and nothing new can be made there.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  touch("debug.txt");
  ASSERT_EQ(chmod(path("debug.txt").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  std::string prog = path("corvane");
  EXPECT_EXIT(
      {
        gp2x_deinit();
        // Even the superuser meets the folder's permissions without the
        // capabilities that override them (it still owns the folders above).
        if (!dropPermissionOverrides()) _exit(7);
        Keys k;
        quitFromTop(k.idle());
        exit(runProgram(prog));
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  std::string log = readText(path("debug.txt"));
  expectSourcesNamedFromTheTree(log);
  EXPECT_NE(log.find(": the program folder " + dir_ + " cannot be written (Permission denied): no memory card or "
                     "save state can be made\n"),
            std::string::npos)
      << log;
}

TEST_F(Menu, TheProgramStartsShowsTheMenuAndEndsOnQuit) {
  std::string prog = path("corvane");
  // In a child process, so the program's own start and exit leave this one alone. The fixture's
  // platform layer is closed first because the program opens its own. Exit code 4 means a wrong
  // menu row, and 6 a bad return value or a debug log still open.
  EXPECT_EXIT(
      {
        gp2x_deinit();
        Keys k;
        k.idle().look([] {
          if (menuRow(3) != "QUIT") _exit(4);
        });
        quitFromTop(k);
        exit(runProgram(prog) == 0 && fdbg == nullptr ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
