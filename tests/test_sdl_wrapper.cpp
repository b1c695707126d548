// The SDL wrapper: start-up and shut-down, keys, the quit warning, text
// drawing with clipping, the built-in font and the debug log.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "sdl/minimal.h"
#include "test_support.h"

// ---- Seams around SDL: the wrapper's calls resolve to these first. ----

static int sdl_quit_calls;
// While true, the SDL_SetVideoMode below fails without reaching SDL. Both fixtures reset it in
// SetUp, and the test that needs it sets it inside the death-test child, so the parent's copy
// stays false.
static bool refuse_video_mode;

// A definition in the test program comes before the one in the SDL shared library, so the
// wrapper's calls land here. RTLD_NEXT then finds the next definition in search order, SDL's own;
// looking the name up the ordinary way would find this function again and recurse.
extern "C" void SDL_Quit(void) {
  ++sdl_quit_calls;
  using Fn = void (*)(void);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "SDL_Quit");
  real();
}

// The clock: the wrapper's waits (the quit warning, the unwritable-log notice)
// are recorded and pass at once on the test's own thread; anything else
// waits for real.
static std::vector<Uint32> sdl_delays;
// Taken during static initialisation, so on the main thread, which is also the thread that runs
// the test bodies.
static const pthread_t test_thread = pthread_self();

// Only the test thread touches sdl_delays, which is why the vector needs no lock. Other threads
// must really sleep, or a loop that paces itself with SDL_Delay would spin.
extern "C" void SDL_Delay(Uint32 ms) {
  if (pthread_equal(pthread_self(), test_thread)) {
    sdl_delays.push_back(ms);
    return;
  }
  using Fn = void (*)(Uint32);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "SDL_Delay");
  real(ms);
}

extern "C" SDL_Surface* SDL_SetVideoMode(int w, int h, int bpp, Uint32 flags) {
  if (refuse_video_mode) {
    // The wrapper puts SDL's error text into its failure message, so this string is what the
    // start-up test finds after "SDL_SetVideoMode failed: ".
    SDL_SetError("mode refused");
    return nullptr;
  }
  using Fn = SDL_Surface* (*)(int, int, int, Uint32);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "SDL_SetVideoMode");
  return real(w, h, bpp, flags);
}

// ---- Exit report: registered before any gp2x_init, so it runs after the
// wrapper's exit handler and sees what the whole way out did. ----

static bool report_at_exit;
// Counts closes of the stream that ArmExitReport installs; closing the real debug.txt does not
// change it.
static int log_closes;

// A poll that ends the program where a test expects it to return would
// otherwise pass as a clean exit: the test process itself must not exit
// while a test runs.
static const pid_t test_process = getpid();
// Set first in each SetUp and cleared last in each TearDown, so that an exit during start-up or
// shut-down counts as one in the middle of a test too.
static bool test_running;

// A forked death-test child inherits test_process and a true test_running but has a process id of
// its own. It therefore skips the first branch and prints the report if that was armed.
static void ReportAtExit() {
  if (test_running && getpid() == test_process) {
    fprintf(stderr, "the program exited in the middle of a test\n");
    // exit must not be called again from an exit handler. _exit ends the process at once and
    // replaces the status 0 of an apparently normal exit with a failure.
    _exit(1);
  }
  if (report_at_exit)
    fprintf(stderr, "[sdl_quit=%d log_closes=%d log=%s]\n", sdl_quit_calls, log_closes,
            fdbg ? "open" : "closed");
}
// The variable exists for its initialiser, which registers the handler before main. Exit handlers
// run in reverse order of registration, so this one comes after those added later.
static const int report_registered = atexit(ReportAtExit);

// Claims that all n bytes were written, so stdio sees no error and the log text is simply dropped.
static ssize_t CountingWrite(void*, const char*, size_t n) { return (ssize_t)n; }
static int CountingClose(void*) {
  ++log_closes;
  return 0;
}

// Swaps the open log for one that counts its closes, and arms the report.
static void ArmExitReport() {
  // The real log is closed before its pointer is replaced, otherwise the stream would leak. fdbg
  // may be null when the log could not be opened.
  if (fdbg) fclose(fdbg);
  cookie_io_functions_t io = {};
  io.write = CountingWrite;
  io.close = CountingClose;
  fdbg = fopencookie(nullptr, "w", io);
  // A forked child starts with the counts of its parent, which earlier shut-downs have already
  // raised. Resetting them here makes the report cover the way out alone.
  sdl_quit_calls = 0;
  log_closes = 0;
  report_at_exit = true;
}

// For a start-up that fails: registered just before gp2x_init, this report
// runs after any exit handler that the failing start-up registered and before
// one registered earlier, so "log=open" shows that none was registered (as
// long as this is the process's first start-up, as it is under ctest).
static void StartupReport() {
  fprintf(stderr, "[start-up: sdl_quit=%d log=%s]\n", sdl_quit_calls, fdbg ? "open" : "closed");
}
static void ArmStartupReport() {
  sdl_quit_calls = 0;
  atexit(StartupReport);
}

// A regular expression matched against the child's stderr. The square brackets are escaped because
// they would otherwise form a character class.
static const char* const kClosedOnce = "\\[sdl_quit=1 log_closes=1 log=closed\\]";

// ---- Helpers. ----

// log is exactly one line "<path>/minimal.cpp, line NNNN: " + message.
static ::testing::AssertionResult IsWrapperLogLine(const std::string& log, const std::string& message) {
  const std::string head = "minimal.cpp, line ";
  size_t at = log.find(head);
  // The second condition keeps the header within the first line. The third guarantees four
  // characters after the header, so the substr calls below stay in range.
  bool ok = at != std::string::npos && log.find('\n') > at && log.size() >= at + head.size() + 4;
  if (ok) {
    std::string number = log.substr(at + head.size(), 4);
    // The line number is right-aligned in four columns, such as " 431": the last character must be
    // a digit, the others digits or spaces. Comparing the whole rest with the message rules out
    // any further log line.
    ok = number[3] >= '0' && number[3] <= '9' && number.find_first_not_of(" 0123456789") == std::string::npos &&
         log.substr(at + head.size() + 4) == ": " + message;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "log is \"" << log << "\"";
}

static void Down(int sym) { ASSERT_TRUE(pushKey(SDL_KEYDOWN, sym)); }
static void Up(int sym) { ASSERT_TRUE(pushKey(SDL_KEYUP, sym)); }

static constexpr int kW = 320;
static constexpr int kH = 240;

// Each glyph takes ten bytes, one per row, so 'A' (65) starts at byte 650. The unsigned parameter
// keeps codes above 127, such as 200, from becoming negative offsets.
static const unsigned char* Glyph(unsigned char c) { return gp2x_fontf + c * 10; }

// The 6 x 10 cell at (x, y) shows glyph c in white on black.
static ::testing::AssertionResult CellIs(const u16* screen, int x, int y, unsigned char c) {
  for (int r = 0; r < 10; ++r)
    for (int col = 0; col < 6; ++col) {
      // Bit 5 is the leftmost pixel and bit 0 the rightmost. A row of 0x22 sets columns 0 and 4.
      u16 want = (Glyph(c)[r] & (0x20 >> col)) ? 0xFFFF : 0;
      u16 got = screen[(y + r) * kW + x + col];
      if (got != want)
        return ::testing::AssertionFailure()
               << "glyph " << int(c) << " at (" << x << "," << y << "): pixel (" << x + col << ","
               << y + r << ") is 0x" << std::hex << got << ", want 0x" << want;
    }
  return ::testing::AssertionSuccess();
}

// Checks one line of text in 6-pixel steps. Control characters are not interpreted, so the text
// must not contain a newline.
static ::testing::AssertionResult TextIs(const u16* screen, int x, int y, const char* text) {
  for (int i = 0; text[i]; ++i) {
    ::testing::AssertionResult r = CellIs(screen, x + 6 * i, y, (unsigned char)text[i]);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

// frontscreen counts bytes; the cast makes an index count 16-bit pixels, as y * kW + x needs.
static u16* Front() { return (u16*)frontscreen; }

class SdlWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    test_running = true;
    refuse_video_mode = false;
    gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
    ASSERT_NE(gp2x_sdlwrapper_screen, nullptr);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    keystate = 0;
    gp2x_joystick_read();  // forgets a quit warning of an earlier test
    gp2x_sdlwrapper_screen->pixels = frontscreen;
    memset(frontscreen, 0, kW * kH * 2);
    sdl_delays.clear();
  }
  void TearDown() override {
    gp2x_deinit();
    test_running = false;
  }
};

// Only the working directory; the test starts the wrapper itself.
class SdlStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    test_running = true;
    refuse_video_mode = false;
    sdl_delays.clear();
  }
  void TearDown() override {
    gp2x_deinit();
    test_running = false;
  }
};

// ---- Start-up and shut-down. ----

TEST_F(SdlWrapper, StartsA320x240ScreenWithBackBufferFontAndCaption) {
  SDL_Surface* s = gp2x_sdlwrapper_screen;
  EXPECT_EQ(s->w, 320);
  EXPECT_EQ(s->h, 240);
  // The pitch is in bytes: 320 pixels of 2 bytes each.
  EXPECT_EQ(s->pitch, 640);
  EXPECT_EQ(s->format->BitsPerPixel, 16);
  EXPECT_EQ((void*)gp2x_sdlwrapper_screen_pixels, s->pixels);
  EXPECT_EQ((void*)frontscreen, s->pixels);
  ASSERT_NE(backscreen, nullptr);
  EXPECT_NE(backscreen, frontscreen);
  char* title = nullptr;
  char* icon = nullptr;
  SDL_WM_GetCaption(&title, &icon);
  EXPECT_STREQ(title, "corvane - SDL Version");
  EXPECT_STREQ(icon, "corvane");
  const gp2x_font& f = gp2x_default_font;
  EXPECT_EQ(f.w, 6);
  // The mask selects the leftmost pixel of a row: for width 6 that is bit 5, 0x20.
  EXPECT_EQ(f.wmask, 0x20);
  EXPECT_EQ(f.h, 10);
  EXPECT_EQ(f.fg, 0xFFFF);
  EXPECT_EQ(f.bg, 0);
  EXPECT_EQ(f.solid, 1);
  EXPECT_EQ(f.data, gp2x_fontf);
  EXPECT_EQ(gp2x_printfchar, &gp2x_printfchar15);
  ASSERT_NE(fdbg, nullptr);
}

TEST_F(SdlStartup, LogIsCreatedAnewAtEachStart) {
  { std::ofstream("debug.txt") << "left over from last time\n"; }
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  ASSERT_NE(fdbg, nullptr);
  EXPECT_EQ(readText("debug.txt"), "");
}

TEST_F(SdlStartup, UnwritableLogIsReportedOnScreenAndLoggingGoesNowhere) {
  ASSERT_EQ(mkdir("debug.txt", 0755), 0);  // fopen "w" fails even for root
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  EXPECT_EQ(fdbg, nullptr);
  EXPECT_TRUE(TextIs(Front(), 0, 0, "debug.txt cannot be written"));
  // The braces build a list with the single element 1000, so exactly one wait is allowed. The
  // SDL_Delay above records it without sleeping.
  EXPECT_EQ(sdl_delays, std::vector<Uint32>{1000}) << "the notice stays a second";
  // The notice has 27 characters and would leave the position at x 162; start-up must put it back
  // to the origin for the first real text.
  EXPECT_EQ(gp2x_default_font.x, 0);
  EXPECT_EQ(gp2x_default_font.y, 0);
  CORVANE_LOG("goes nowhere %d\n", 1);
  SysLogLine("x.cpp", 1, "nor this\n");
  gp2x_deinit();
  EXPECT_EQ(fdbg, nullptr);
}

TEST_F(SdlStartup, SdlInitFailureLogsOneLineAndExitsBeforeTheExitHandler) {
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        ArmStartupReport();
        gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
      },
      ::testing::ExitedWithCode(255),
      "corvane: SDL_Init failed: No available video device\n.*\\[start-up: sdl_quit=0 log=open\\]");
  EXPECT_TRUE(IsWrapperLogLine(readText("debug.txt"), "SDL_Init failed: No available video device\n\n"));
}

TEST_F(SdlStartup, VideoModeFailureLogsOneLineQuitsSdlAndExitsBeforeTheExitHandler) {
  EXPECT_EXIT(
      {
        refuse_video_mode = true;
        ArmStartupReport();
        gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
      },
      ::testing::ExitedWithCode(255), "corvane: SDL_SetVideoMode failed: mode refused\n.*\\[start-up: sdl_quit=1 log=open\\]");
  EXPECT_TRUE(IsWrapperLogLine(readText("debug.txt"), "SDL_SetVideoMode failed: mode refused\n\n"));
}

TEST_F(SdlWrapper, EveryWayOutClosesSdlAndTheLogExactlyOnce) {
  struct Path {
    const char* name;
    std::function<void()> run;
  };
  // Each entry must end the process itself with status 0; one that returns makes the death test
  // fail.
  const Path paths[] = {
      {"exit handler alone", [] { exit(0); }},
      {"explicit shut-down, then the exit handler",
       [] {
         gp2x_deinit();
         // The repeated call must do nothing, and so must the exit handler after it, or the counts
         // in the report would exceed 1.
         gp2x_deinit();
         exit(0);
       }},
      {"SDL quit event",
       [] {
         SDL_Event e;
         memset(&e, 0, sizeof(e));
         e.type = SDL_QUIT;
         SDL_PushEvent(&e);
         gp2x_joystick_read();
       }},
      {"menu key",
       [] {
         Down(SDLK_MENU);
         gp2x_joystick_read();
       }},
      {"SELECT + X at two polls",
       [] {
         Down(SDLK_ESCAPE);
         Down(SDLK_SPACE);
         // The first poll only shows the warning and returns; the second finds both buttons still
         // held and quits.
         gp2x_joystick_read();
         gp2x_joystick_read();
       }},
  };
  // Each path gets a child of its own, so it starts from the state that SetUp left and not from
  // what the path before it did.
  for (const Path& p : paths) {
    EXPECT_EXIT(
        {
          ArmExitReport();
          p.run();
        },
        ::testing::ExitedWithCode(0), kClosedOnce)
        << p.name;
  }
}

TEST_F(SdlWrapper, AfterShutDownDrawingAndFlipsTouchNothing) {
  gp2x_deinit();
  EXPECT_EQ(fdbg, nullptr);
  ASSERT_NE(gp2x_sdlwrapper_screen, nullptr);
  EXPECT_EQ(gp2x_sdlwrapper_screen->w, 320);
  EXPECT_EQ(gp2x_sdlwrapper_screen->h, 240);
  std::vector<u8> before(backscreen, backscreen + kW * kH * 2);
  // A fill that neither the white-on-black text nor a cleared screen would produce, so a single
  // stray write shows up in the loop below.
  memset(backscreen, 0x5A, kW * kH * 2);
  // Aims the drawing calls at the filled buffer; text drawn elsewhere would escape the check.
  gp2x_sdlwrapper_screen->pixels = backscreen;
  gp2x_printf(nullptr, 0, 0, "ABC");
  gp2x_video_RGB_clearscreen16();
  gp2x_video_flip();
  for (int i = 0; i < kW * kH * 2; ++i) ASSERT_EQ(backscreen[i], 0x5A) << i;
  // Whoever still holds the screen pointers writes into memory that lives.
  gp2x_sdlwrapper_screen_pixels[kW * kH - 1] = 0x1234;
  frontscreen[0] = 1;
  // With SDL closed no key events arrive, so the poll should hand back keystate as it stands.
  keystate = GP2X_A;
  EXPECT_EQ(gp2x_joystick_read(), (u32)GP2X_A);
  keystate = 0;
  CORVANE_LOG("after shut-down %d\n", 2);
  // A second start-up brings everything back.
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  ASSERT_NE(fdbg, nullptr);
  EXPECT_NE((void*)frontscreen, (void*)backscreen);
  gp2x_sdlwrapper_screen->pixels = frontscreen;
  gp2x_printf(nullptr, 0, 0, "A");
  EXPECT_TRUE(CellIs(Front(), 0, 0, 'A'));
}

// ---- Keys. ----

TEST_F(SdlWrapper, EachKeyGivesItsButtonsAndReleasesThem) {
  struct Case {
    int key;
    u32 bits;
  };
  // The keys are given as plain SDL key codes, such as 27 for Escape and 273 for cursor up. Key
  // 109 ('m') sets two buttons at once. The last three entries have no button: 305 and 307 are the
  // right Ctrl and Alt, whose left twins 306 and 308 do.
  const Case cases[] = {
      {273, GP2X_UP},     {274, GP2X_DOWN},   {275, GP2X_RIGHT},    {276, GP2X_LEFT},
      {13, GP2X_START},   {27, GP2X_SELECT},  {9, GP2X_L},          {8, GP2X_R},
      {306, GP2X_A},      {308, GP2X_B},      {32, GP2X_X},         {304, GP2X_Y},
      {109, 0x8200},      {113, GP2X_VOL_DOWN}, {114, GP2X_VOL_UP}, {'a', 0},
      {305, 0},           {307, 0},
  };
  for (const Case& c : cases) {
    Down(c.key);
    EXPECT_EQ(gp2x_joystick_read(), c.bits) << "key " << c.key;
    EXPECT_EQ(keystate, c.bits) << "key " << c.key;
    Up(c.key);
    // The release also leaves keystate empty for the next key; a bit that stayed would make the
    // next comparison fail.
    EXPECT_EQ(gp2x_joystick_read(), 0u) << "key " << c.key;
  }
}

TEST_F(SdlWrapper, HeldKeysStayUntilTheirRelease) {
  Down(SDLK_UP);
  EXPECT_EQ(gp2x_joystick_read(), (u32)GP2X_UP);
  // No event is queued between these two polls, so the result has to come from the remembered
  // state.
  EXPECT_EQ(gp2x_joystick_read(), (u32)GP2X_UP);
  Down(SDLK_LCTRL);
  Down(SDLK_r);
  EXPECT_EQ(gp2x_joystick_read(), (u32)(GP2X_UP | GP2X_A | GP2X_VOL_UP));
  EXPECT_EQ(gp2x_joystick_read(), (u32)(GP2X_UP | GP2X_A | GP2X_VOL_UP));
  Up(SDLK_UP);
  EXPECT_EQ(gp2x_joystick_read(), (u32)(GP2X_A | GP2X_VOL_UP));
  Up(SDLK_LCTRL);
  Up(SDLK_r);
  EXPECT_EQ(gp2x_joystick_read(), 0u);
}

// A button is one bit and not a count of the keys holding it. 'm' stands for SELECT and Y
// together, so its release clears both bits although Escape and Shift are still down; only a new
// press of Escape sets SELECT again.
TEST_F(SdlWrapper, ReleasingMClearsSelectAndYEvenWhileEscapeIsHeld) {
  Down(SDLK_m);
  EXPECT_EQ(gp2x_joystick_read(), 0x8200u);
  Down(SDLK_ESCAPE);
  Down(SDLK_LSHIFT);
  EXPECT_EQ(gp2x_joystick_read(), 0x8200u);
  Up(SDLK_m);
  EXPECT_EQ(gp2x_joystick_read(), 0u);
  Down(SDLK_ESCAPE);
  EXPECT_EQ(gp2x_joystick_read(), (u32)GP2X_SELECT);
  Up(SDLK_ESCAPE);
  Up(SDLK_LSHIFT);
  EXPECT_EQ(gp2x_joystick_read(), 0u);
}

TEST_F(SdlWrapper, SelectXFirstShowsTheWarningThenQuitsIfStillHeld) {
  // A marker pixel away from the text at (80, 80). It turns black only if the screen is cleared
  // before the warning is drawn.
  Front()[5 * kW + 5] = 0x1234;
  Down(SDLK_ESCAPE);
  Down(SDLK_SPACE);
  EXPECT_EQ(gp2x_joystick_read(), (u32)(GP2X_SELECT | GP2X_X));
  EXPECT_TRUE(TextIs(Front(), 80, 80, "Hold SELECT + X to quit"));
  EXPECT_EQ(Front()[5 * kW + 5], 0);  // drawn on a cleared screen
  EXPECT_EQ(gp2x_sdlwrapper_screen->pixels, (void*)frontscreen);
  EXPECT_EQ(sdl_delays, std::vector<Uint32>{1000}) << "the warning stays a second";
  // The second poll quits, so it runs in a child, which inherits the held keys and the warning
  // already shown.
  EXPECT_EXIT(
      {
        ArmExitReport();
        gp2x_joystick_read();
      },
      ::testing::ExitedWithCode(0), kClosedOnce);
}

TEST_F(SdlWrapper, ReleasingSelectOrXBetweenPollsCancelsTheQuit) {
  for (int released : {SDLK_ESCAPE, SDLK_SPACE}) {
    // The button that is still held after the other one is released.
    u32 other = released == SDLK_ESCAPE ? GP2X_X : GP2X_SELECT;
    Down(SDLK_ESCAPE);
    Down(SDLK_SPACE);
    EXPECT_EQ(gp2x_joystick_read(), (u32)(GP2X_SELECT | GP2X_X));
    Up(released);
    EXPECT_EQ(gp2x_joystick_read(), other);  // returns normally
    // Pressed again: the warning comes again before any quit; a menu that was
    // drawing into the back buffer keeps drawing there.
    memset(frontscreen, 0, kW * kH * 2);
    // Set to the back buffer to show two things: the warning still goes to the front buffer, and
    // the pointer is put back afterwards.
    gp2x_sdlwrapper_screen->pixels = backscreen;
    Down(released);
    EXPECT_EQ(gp2x_joystick_read(), (u32)(GP2X_SELECT | GP2X_X));
    EXPECT_TRUE(TextIs(Front(), 80, 80, "Hold SELECT + X to quit"));
    EXPECT_EQ(gp2x_sdlwrapper_screen->pixels, (void*)backscreen);
    gp2x_sdlwrapper_screen->pixels = frontscreen;
    Up(SDLK_ESCAPE);
    Up(SDLK_SPACE);
    // This poll takes both releases from the queue, so the next round starts without held buttons
    // or a pending warning.
    EXPECT_EQ(gp2x_joystick_read(), 0u);
  }
}

// ---- Text. ----

TEST_F(SdlWrapper, TextLayoutFollowsNewlineReturnAndBackspace) {
  struct Cell {
    int x, y;
    char c;
  };
  struct Case {
    const char* text;
    int x, y;
    std::vector<Cell> cells;
    int end_x, end_y;
  };
  // Two entries traced: "AB\nC" from (0, 100) puts A at x 0 and B at x 6, goes back to x 0 on row
  // 110 for C and ends at x 6. In "A\nB\rC" the C returns to x 30 and covers the B, ending at x
  // 36. The last entry checks codes above 127, which are negative where char is signed.
  const Case cases[] = {
      {"AB\nC", 0, 100, {{0, 100, 'A'}, {6, 100, 'B'}, {0, 110, 'C'}}, 6, 110},
      {"AB\bC", 10, 20, {{10, 20, 'C'}, {16, 20, 'B'}}, 16, 20},
      {"A\nB\rC", 30, 40, {{30, 40, 'A'}, {30, 50, 'C'}}, 36, 50},
      {"\xC8\xE9", 50, 60, {{50, 60, (char)200}, {56, 60, (char)233}}, 62, 60},
  };
  for (const Case& c : cases) {
    memset(frontscreen, 0, kW * kH * 2);
    gp2x_printf(nullptr, c.x, c.y, "%s", c.text);
    for (const Cell& cell : c.cells)
      EXPECT_TRUE(CellIs(Front(), cell.x, cell.y, (unsigned char)cell.c)) << c.text;
    EXPECT_EQ(gp2x_default_font.x, c.end_x) << c.text;
    EXPECT_EQ(gp2x_default_font.y, c.end_y) << c.text;
  }
}

TEST_F(SdlWrapper, NegativePositionContinuesWhereTheLastTextEnded) {
  // This text ends at (6, 110), where D then appears. The newline after D returns to x 6, the
  // start of the continued text, and not to 0. In the third call only y is negative, so x is taken
  // as given and y stays at 120.
  gp2x_printf(nullptr, 0, 100, "AB\nC");
  gp2x_printf(nullptr, -1, -1, "D\nE");
  EXPECT_TRUE(CellIs(Front(), 6, 110, 'D'));
  EXPECT_TRUE(CellIs(Front(), 6, 120, 'E'));  // the continued text starts at x 6
  gp2x_printf(nullptr, 100, -1, "F");
  EXPECT_TRUE(CellIs(Front(), 100, 120, 'F'));
}

TEST_F(SdlWrapper, SolidWritesTheWholeCellClearWritesOnlySetBits) {
  for (int solid : {1, 0}) {
    // A paper colour that is neither foreground nor background tells an untouched pixel from one
    // drawn black.
    for (int i = 0; i < kW * kH; ++i) Front()[i] = 0x1111;
    gp2x_default_font.solid = solid;
    gp2x_printf(nullptr, 12, 30, "A");
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        u16 got = Front()[y * kW + x];
        bool in_cell = x >= 12 && x < 18 && y >= 30 && y < 40;
        bool set = in_cell && (Glyph('A')[y - 30] & (0x20 >> (x - 12)));
        // Set bits are white in both modes. Clear bits inside the cell become black when solid and
        // keep the paper otherwise; the whole screen is scanned, so stray pixels elsewhere fail
        // too.
        u16 want = set ? 0xFFFF : (in_cell && solid) ? 0 : 0x1111;
        ASSERT_EQ(got, want) << "solid " << solid << " at (" << x << "," << y << ")";
      }
  }
}

// Even and odd columns, and colours changed between cells: every cell shows
// its glyph in the colours in force when it was drawn.
TEST_F(SdlWrapper, SolidCellsTakeTheColoursInForceAtAnyColumn) {
  struct Case {
    int x;
    u16 fg, bg;
  };
  // Columns 13 and 31 are odd. Column 24 comes twice with its colours swapped, so colours kept
  // from the cell before would show.
  const Case cases[] = {{12, 0xFFFF, 0x0000}, {13, 0xFFFF, 0x0000}, {24, 0x07E0, 0x001F},
                        {24, 0x001F, 0x07E0}, {31, 0xF800, 0x7BEF}, {36, 0xF800, 0x7BEF}};
  for (const Case& c : cases) {
    for (int i = 0; i < kW * kH; ++i) Front()[i] = 0x1111;
    gp2x_default_font.fg = c.fg;
    gp2x_default_font.bg = c.bg;
    gp2x_printf(nullptr, c.x, 50, "&");
    // The window reaches two pixels beyond the cell on each side, to catch writes just outside it.
    for (int y = 48; y < 62; ++y)
      for (int x = c.x - 2; x < c.x + 8; ++x) {
        const bool in_cell = x >= c.x && x < c.x + 6 && y >= 50 && y < 60;
        const bool set = in_cell && (Glyph('&')[y - 50] & (0x20 >> (x - c.x)));
        const u16 want = set ? c.fg : in_cell ? c.bg : 0x1111;
        ASSERT_EQ(Front()[y * kW + x], want) << "x " << c.x << " at (" << x << "," << y << ")";
      }
  }
}

TEST_F(SdlWrapper, AFontOfItsOwnDrawsItsWidthAndKeepsItsOwnPosition) {
  // Four pixels wide (bits 3 to 0), three rows; glyphs still ten bytes apart.
  std::vector<unsigned char> data(256 * 10, 0);
  // As bits these rows are 1001, 0110 and 1111, so a mirrored or shifted mask gives a different
  // picture for at least one of them.
  const unsigned char rows[3] = {0x9, 0x6, 0xF};
  memcpy(&data['x' * 10], rows, 3);
  gp2x_font f;
  gp2x_printf_init(&f, 4, 3, data.data(), 0x07E0, 0x001F, 1);
  EXPECT_EQ(f.wmask, 0x8);
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 0);
  // Moves the default font's position first, so that the checks below can tell whether the two
  // fonts share one. The default ends at 200 + 6 and f at 10 + 2 * 4.
  gp2x_printf(nullptr, 200, 200, "A");
  gp2x_printf(&f, 10, 5, "xx");
  for (int cell = 0; cell < 2; ++cell)
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 4; ++col)
        EXPECT_EQ(Front()[(5 + r) * kW + 10 + 4 * cell + col], (rows[r] & (0x8 >> col)) ? 0x07E0 : 0x001F)
            << cell << " " << r << " " << col;
  EXPECT_EQ(Front()[5 * kW + 18], 0);  // nothing past the second cell
  EXPECT_EQ(f.x, 18);
  EXPECT_EQ(gp2x_default_font.x, 206);
  EXPECT_EQ(gp2x_default_font.y, 200);
}

// The screen sits between two guard areas; nothing may land in them.
class SdlClipping : public SdlWrapper {
 protected:
  // In pixels, on each side of the screen: more than twelve rows of 320, so writes that miss by a
  // whole character row still land in a guard.
  static constexpr int kGuard = 4096;
  static constexpr u16 kCanary = 0xBEEF;
  static constexpr u16 kPaper = 0x1111;
  // Members are initialised in the order they are declared, so buffer has to stand before screen,
  // which points into it.
  std::vector<u16> buffer = std::vector<u16>(kGuard + kW * kH + kGuard, kCanary);
  u16* screen = buffer.data() + kGuard;

  void SetUp() override {
    // The base SetUp has to run first: it creates the surface and points it at the front buffer,
    // which would undo the redirection below.
    SdlWrapper::SetUp();
    for (int i = 0; i < kW * kH; ++i) screen[i] = kPaper;
    gp2x_sdlwrapper_screen->pixels = screen;
  }
  void TearDown() override {
    // The surface must stop pointing into buffer before the wrapper shuts down and the fixture
    // frees that memory.
    gp2x_sdlwrapper_screen->pixels = frontscreen;
    SdlWrapper::TearDown();
  }
  ::testing::AssertionResult GuardsIntact() {
    // One index walks both guards, the words before the screen and those after its last pixel.
    for (int i = 0; i < kGuard; ++i)
      if (buffer[i] != kCanary || buffer[kGuard + kW * kH + i] != kCanary)
        return ::testing::AssertionFailure() << "guard word " << i << " overwritten";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SdlClipping, RightEdgeCutsTheCharacterInsteadOfWrapping) {
  // Only columns 318 and 319 of the first A are on the screen; the other three characters lie
  // wholly beyond it.
  gp2x_printf(nullptr, 318, 50, "AAAA");
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      u16 want = kPaper;
      if (x >= 318 && y >= 50 && y < 60)
        want = (Glyph('A')[y - 50] & (0x20 >> (x - 318))) ? 0xFFFF : 0;
      ASSERT_EQ(screen[y * kW + x], want) << "(" << x << "," << y << ")";
    }
  gp2x_printf(nullptr, 320, 0, "WWWW");
  // Without clipping, row 239 and x 1000 give index 239 * 320 + 1000 = 77480, which is 680 past
  // the 76800 screen pixels and so inside the rear guard.
  gp2x_printf(nullptr, 1000, 239, "WWWW");
  EXPECT_EQ(screen[0], kPaper);
  EXPECT_EQ(screen[1 * kW], kPaper);  // would be the wrapped first column
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(SdlClipping, BottomEdgeCutsTheRowsBelowTheScreen) {
  gp2x_printf(nullptr, 0, 235, "ABC");
  // Rows 235 to 239 are visible. The sixth row would begin at index 76800, the first word of the
  // rear guard.
  for (int r = 0; r < 5; ++r)
    for (int col = 0; col < 6; ++col) {
      u16 want = (Glyph('B')[r] & (0x20 >> col)) ? 0xFFFF : 0;
      ASSERT_EQ(screen[(235 + r) * kW + 6 + col], want);
    }
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(SdlClipping, NamesFullOfNewlinesAndLongLinesStayInsideTheBuffer) {
  std::string name;
  // Each pair moves down 10 pixels before it draws, so the 13th W is at 230, the last row that
  // fits. The position keeps advancing off the screen, to 100 + 100 * 10 = 1100.
  for (int i = 0; i < 100; ++i) name += "\nW";
  gp2x_printf(nullptr, 0, 100, "%s", name.c_str());
  EXPECT_TRUE(CellIs(screen, 0, 220, 'W'));
  EXPECT_TRUE(CellIs(screen, 0, 230, 'W'));
  EXPECT_EQ(gp2x_default_font.y, 1100);
  std::string line(5000, 'M');
  gp2x_printf(nullptr, 0, 238, "%s", line.c_str());
  // Continues from the far right, where 5000 characters of 6 pixels have moved x to 30000.
  gp2x_printf(nullptr, -1, -1, "%s", line.c_str());
  // Moves y to 30000, so the line after it is drawn from far below the screen.
  gp2x_printf(nullptr, 0, 0, "%s", std::string(3000, '\n').c_str());
  gp2x_printf(nullptr, -1, -1, "%s", line.c_str());
  EXPECT_TRUE(GuardsIntact());
}

// ---- The font. ----

TEST(SdlFont, FixedGlyphsAreExact) {
  struct Case {
    int code;
    unsigned char rows[10];
  };
  // Rows are listed from the top, with 0x20 as the leftmost pixel: the 0x08 in the 'A' is its tip
  // in column 2, and the 0x3E is the bar across five columns.
  const Case cases[] = {
      {0, {0x00, 0x2A, 0x00, 0x22, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x00}},
      {1, {0x00, 0x00, 0x08, 0x1C, 0x3E, 0x1C, 0x08, 0x00, 0x00, 0x00}},
      {'A', {0x00, 0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00, 0x00}},
      {'-', {0x00, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00}},
      // The full stop sits on the baseline (row 7), as the letters do.
      {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00}},
      {'>', {0x00, 0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10, 0x00, 0x00}},
      {200, {0x10, 0x3E, 0x20, 0x20, 0x3C, 0x20, 0x20, 0x3E, 0x00, 0x00}},
  };
  for (const Case& c : cases)
    for (int r = 0; r < 10; ++r) EXPECT_EQ(Glyph(c.code)[r], c.rows[r]) << "code " << c.code << " row " << r;
}

TEST(SdlFont, SpaceAnd127To160AreBlank) {
  std::vector<int> blank = {32};
  for (int c = 127; c <= 160; ++c) blank.push_back(c);
  for (int c : blank)
    for (int r = 0; r < 10; ++r) EXPECT_EQ(Glyph(c)[r], 0) << "code " << c;
}

TEST(SdlFont, EveryGlyphKeepsTheSpacingColumnAndTheTopBitsClear) {
  // 0x3E allows bits 1 to 5. Bit 0 is the sixth column, which keeps neighbouring characters apart,
  // and bits 6 and 7 lie outside the cell.
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < 10; ++r) EXPECT_EQ(Glyph(c)[r] & ~0x3E, 0) << "code " << c << " row " << r;
}

TEST(SdlFont, PrintableAsciiIsDrawnDistinctlyInRowsOneToSevenWithDescenders) {
  // These characters must have a pixel in row 8 or 9; every other printable one must leave both
  // rows empty.
  const std::string descenders = "gjpqyQ_,:;";
  std::set<std::vector<unsigned char>> seen;
  for (int c = 33; c <= 126; ++c) {
    const unsigned char* g = Glyph(c);
    std::vector<unsigned char> rows(g, g + 10);
    bool descends = descenders.find((char)c) != std::string::npos;
    int set = 0;
    // Counts rows with at least one pixel, which is enough to find an empty glyph.
    for (unsigned char row : rows) set += row != 0;
    EXPECT_GT(set, 0) << "'" << (char)c << "' is empty";
    EXPECT_EQ(g[0], 0) << "'" << (char)c << "' uses row 0";
    if (descends)
      EXPECT_NE(g[8] | g[9], 0) << "'" << (char)c << "' lacks its lower part";
    else
      EXPECT_EQ(g[8] | g[9], 0) << "'" << (char)c << "' reaches below row 7";
    // insert reports false in second when the same ten rows are already in the set.
    EXPECT_TRUE(seen.insert(rows).second) << "'" << (char)c << "' looks like another character";
  }
}

TEST(SdlFont, Latin1LettersAreDrawnAndDistinct) {
  std::set<std::vector<unsigned char>> seen;
  for (int c = 192; c <= 255; ++c) {
    if (c == 215 || c == 247) continue;  // the multiplication and division signs
    std::vector<unsigned char> rows(Glyph(c), Glyph(c) + 10);
    EXPECT_TRUE(seen.insert(rows).second) << "code " << c << " repeats another letter";
    // The set would notice a blank glyph only from the second one on, so each is also compared
    // with ten zero rows.
    EXPECT_NE(rows, std::vector<unsigned char>(10, 0)) << "code " << c;
  }
}

// ---- The debug log. ----

TEST_F(SdlWrapper, LogLinesCarryFileAndLineAndAreFlushedAtOnce) {
  SysLogLine("src/cdr/oldversion/cdriso.cpp", 7, "sector %d bad\n", 42);
  EXPECT_EQ(readText("debug.txt"), "src/cdr/oldversion/cdriso.cpp, line    7: sector 42 bad\n");
  SysLogLine("a.cpp", 12345, "wide\n");
  const int line = __LINE__ + 1;
  CORVANE_LOG("from %s\n", "the macro");
  char want[512];
  snprintf(want, sizeof(want),
           "src/cdr/oldversion/cdriso.cpp, line    7: sector 42 bad\na.cpp, line 12345: wide\n%s, line %4d: from the macro\n",
           __FILE__, line);
  EXPECT_EQ(readText("debug.txt"), want);
  gp2x_deinit();
  EXPECT_EQ(fdbg, nullptr);
  CORVANE_LOG("after close\n");
  EXPECT_EQ(readText("debug.txt"), want);
}
