// Program start-up: configuration defaults, the start-up directory and paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common.h"
#include "fakes.h"
#include "sdl/minimal.h"
#include "test_support.h"

// The keys of the start-up menu: down to its last row, "QUIT", and B.
u32 fake_gp2x_joystick_read() {
  static const u32 keys[] = {0, GP2X_DOWN, 0, GP2X_DOWN, 0, GP2X_DOWN, 0, GP2X_B};
  static unsigned poll = 0;
  return keys[poll < 7 ? poll++ : 7];
}

namespace {

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

// Runs each case from a fresh scratch directory and returns to where it was.
class StartupDir : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Cwd();
    ASSERT_FALSE(tmp_.dir().empty());
    ASSERT_EQ(chdir(tmp_.dir().c_str()), 0);
    root_ = Cwd();  // resolved, in case a directory on the way is a link
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/dir", 0755), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home_.c_str()), 0);
  }
  TempDir tmp_;
  std::string home_, root_;
};

struct DirCase {
  const char* name;
  const char* argv0;  // "@" stands for the scratch directory
  const char* expect; // directory relative to the scratch directory, or "/"
};

std::string Expand(const char* s, const std::string& root) {
  std::string out(s);
  size_t at = out.find('@');
  if (at != std::string::npos) out.replace(at, 1, root);
  return out;
}

TEST_F(StartupDir, ChangesIntoTheProgramDirectory) {
  const DirCase cases[] = {
      {"relative", "sub/dir/corvane", "@/sub/dir"},
      {"dot relative", "./sub/corvane", "@/sub"},
      {"absolute", "@/sub/dir/corvane", "@/sub/dir"},
      {"bare name stays", "corvane", "@"},
      {"root", "/corvane", "/"},
      {"missing directory stays", "nowhere/corvane", "@"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    std::string argv0 = Expand(c.argv0, root_);
    SysChangeWorkingDirectory(argv0.c_str());
    std::string want = Expand(c.expect, root_);
    EXPECT_EQ(Cwd(), want);
    EXPECT_STREQ(gamepath, want.c_str());
  }
}

TEST_F(StartupDir, NullProgramPathKeepsTheCurrentDirectory) {
  SysChangeWorkingDirectory(nullptr);
  EXPECT_EQ(Cwd(), root_);
  EXPECT_STREQ(gamepath, root_.c_str());
}

TEST_F(StartupDir, DefaultsNameTheProgramDirectory) {
  std::string argv0 = root_ + "/sub/corvane";
  SysChangeWorkingDirectory(argv0.c_str());
  SysSetDefaults();
  std::string dir = root_ + "/sub";
  EXPECT_STREQ(Config.BiosDir, dir.c_str());
  EXPECT_STREQ(Config.Bios, "/scph1001.bin");
  EXPECT_EQ(std::string(Config.Mcd1), dir + "/mcd001.mcr");
  EXPECT_EQ(std::string(Config.Mcd2), dir + "/mcd002.mcr");
}

TEST_F(StartupDir, DirectoryTooLongForTheRecordFallsBackToDot) {
  // Build a directory whose absolute path exceeds the 256-byte gamepath.
  std::string deep = root_;
  while (deep.size() < 300) {
    deep += "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  std::string argv0 = deep + "/corvane";
  SysChangeWorkingDirectory(argv0.c_str());
  EXPECT_EQ(Cwd(), deep);
  EXPECT_STREQ(gamepath, "./");
}

TEST(StartupConfig, SwitchDefaultsAfterTheWholeRecordIsCleared) {
  memset(&Config, 0x5A, sizeof(Config));
  strcpy(gamepath, "/games");
  SysSetDefaults();
  EXPECT_EQ(Config.Cpu, 0);
  EXPECT_EQ(Config.HLE, 0);
  EXPECT_EQ(Config.PsxAuto, 1);
  EXPECT_EQ(Config.Cdda, 1);
  EXPECT_EQ(Config.SpuIrq, 1);
  EXPECT_EQ(Config.PsxType, 0);
  EXPECT_EQ(Config.Xa, 0);
  EXPECT_EQ(Config.Sio, 0);
  EXPECT_EQ(Config.Mdec, 0);
  EXPECT_EQ(Config.QKeys, 0);
  EXPECT_EQ(Config.PsxOut, 0);
  EXPECT_EQ(Config.RCntFix, 0);
  EXPECT_EQ(Config.VSyncWA, 0);
  // The bytes after each string's terminator are cleared too.
  for (size_t i = strlen(Config.Bios); i < sizeof(Config.Bios); i++) ASSERT_EQ(Config.Bios[i], 0);
  EXPECT_STREQ(Config.Mcd1, "/games/mcd001.mcr");
}

TEST(StartupConfig, CardPathThatDoesNotFitIsRefusedNotCut) {
  // 250 characters leave no room for "/mcd001.mcr" in 256 bytes.
  std::string dir = "/" + std::string(249, 'd');
  strcpy(gamepath, dir.c_str());
  SysSetDefaults();
  EXPECT_STREQ(Config.Mcd1, "");
  EXPECT_STREQ(Config.Mcd2, "");
  EXPECT_STREQ(Config.BiosDir, dir.c_str());
}

TEST(StartupConfig, FormatPathRefusesWhatDoesNotFit) {
  char buf[8];
  EXPECT_TRUE(SysFormatPath(buf, sizeof(buf), "%s", "1234567"));
  EXPECT_STREQ(buf, "1234567");
  EXPECT_FALSE(SysFormatPath(buf, sizeof(buf), "%s", "12345678"));
  EXPECT_STREQ(buf, "");
}

TEST(StartupMessage, LongMessageIsCutTo1023Characters) {
  std::string msg(2000, 'x');
  SysPrintf("%s", msg.c_str());
  EXPECT_EQ(strlen(__sysmsg), 1023u);
}

TEST(StartupMessage, PercentSignInTheMessageStaysLiteral) {
  SysPrintf("%s", "100% done %d");
  EXPECT_STREQ(__sysmsg, "100% done %d");
}

// The 6 x 10 cell at (x, y) of the screen shows c in white on black.
bool CellShows(int x, int y, unsigned char c) {
  const u16* screen = (const u16*)gp2x_sdlwrapper_screen->pixels;
  for (int r = 0; r < 10; r++)
    for (int col = 0; col < 6; col++) {
      u16 want = (gp2x_fontf[c * 10 + r] & (0x20 >> col)) ? 0xFFFF : 0;
      if (screen[(y + r) * 320 + x + col] != want) return false;
    }
  return true;
}

TEST(StartupMessage, IsDrawnAsLiteralTextFromRow100AndPrintedWithPsxOut) {
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  Config.PsxOut = 0;
  testing::internal::CaptureStdout();
  SysPrintf("%s", "5% %d\nB");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const char* first = "5% %d";
  for (int i = 0; first[i]; i++) EXPECT_TRUE(CellShows(6 * i, 100, (unsigned char)first[i])) << i;
  EXPECT_TRUE(CellShows(0, 110, 'B')) << "a newline goes down a row and back to x 0";

  Config.PsxOut = 1;
  testing::internal::CaptureStdout();
  SysPrintf("card %d", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "card 2") << "no newline is added";
  Config.PsxOut = 0;
  gp2x_deinit();
}

[[noreturn]] void RunProgram(const std::string& argv0) {
  char* argv[2];
  argv[0] = const_cast<char*>(argv0.c_str());
  argv[1] = nullptr;
  int rc = corvane_main(1, argv);
  // A log still open after main returned would leave a second close due.
  exit(rc == 0 && fdbg == nullptr ? 0 : 3);
}

// The whole start: the program changes into its directory, opens the screen
// and the debug log there, and ends cleanly when the menu's QUIT is chosen.
TEST_F(StartupDir, ProgramStartsWritesItsLogAndEndsCleanly) {
  std::string argv0 = root_ + "/sub/dir/corvane";
  std::string log = root_ + "/sub/dir/debug.txt";
  EXPECT_EXIT(RunProgram(argv0), ::testing::ExitedWithCode(0), "");
  struct stat st;
  EXPECT_EQ(stat(log.c_str(), &st), 0) << "debug.txt was not created in the program directory";
}

}  // namespace
