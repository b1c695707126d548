// Guest programs compiled for the R3000 that call the HLE BIOS as games do,
// each booted from a disc image made here through the front end's boot path
// (no BIOS image) and run frame by frame; they leave their results in a RAM
// mailbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bios.h"
#include "common.h"
#include "components.h"
#include "discimage.h"
#include "fakes.h"
#include "guest_asm.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "sio.h"

#ifndef CORVANE_HLE_GUEST_DIR
#error "CORVANE_HLE_GUEST_DIR names the directory of the compiled guest programs"
#endif

namespace {

// The low byte goes out first. Global state, so SetUp puts it back to 0xFFFF (nothing pressed)
// before each test.
u16 padButtons = 0xFFFF;  // as the pad sends them: 0 for pressed
// Index of the next byte in the current poll; fakePad1StartPoll rewinds it.
u32 padStep = 0;

// The path is copied into a string, so it stays valid after the caller's buffer changes. The data
// pointer is not kept; the card test looks at Mcd1Data instead.
struct SaveCall {
  std::string path;
  u32 adr;
  s32 size;
};
std::vector<SaveCall> saves;

}  // namespace

// A pad in port 1 that the test presses buttons on; port 2 stays empty.
u8 fake_PAD1_startPoll(s32) {
  padStep = 0;
  return 0xFF;
}

u8 fake_PAD1_poll(u8) {
  static const u8 head[2] = {0x41, 0x5A};
  u32 i = padStep++;
  if (i < 2) return head[i];
  if (i == 2) return (u8)(padButtons & 0xFF);
  if (i == 3) return (u8)(padButtons >> 8);
  return 0xFF;
}

// Records what the HLE BIOS hands the card files.
void fake_SaveMcd(char* mcd, char* data, u32 adr, s32 size) {
  saves.push_back({mcd, adr, size});
  real_SaveMcd(mcd, data, adr, size);
}

namespace {

// Word i lies at 0x801F0000 + 4 * i. The guest programs write to this address themselves, so it
// can't be moved here alone.
constexpr u32 kMailbox = 0x801F0000;
// Word 0 takes this value when a program has finished and its other results can be read.
constexpr u32 kDone = 0xD0E5D0E5;
// 33868800 / 60 / 2 = 282240 for each frame.
constexpr u32 kFrameInstructions = 100 * 338688 / 60 / 2;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void; after a failed read
// the test goes on and fails further along.
std::vector<u8> readBin(const std::string& name) {
  std::vector<u8> data;
  EXPECT_TRUE(discReadFile(std::string(CORVANE_HLE_GUEST_DIR) + "/" + name + ".bin", &data)) << name;
  return data;
}

u32 mailbox(u32 i) {
  u32 v = 0;
  EXPECT_TRUE(psxMemLoad32(kMailbox + 4 * i, &v));
  return v;
}

class HlePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    saves.clear();
    padButtons = 0xFFFF;
    // Defaults come first: the HLE switch and card names set below would otherwise be overwritten
    // by them.
    SysSetDefaults();
    gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
    Config.HLE = 1;
    strcpy(Config.Mcd1, "card1.mcd");
    strcpy(Config.Mcd2, "card2.mcd");
    // The card image is a global and would carry one test's files into the next.
    memset(Mcd1Data, 0, sizeof(Mcd1Data));
    LoadCdBios = 0;
  }
  void TearDown() override {
    // A fatal assertion can end boot() before the machine exists, and then there is nothing to
    // shut down.
    if (booted_) {
      psxShutdown();
      CloseComponents();
    }
    free(packfile);
    // Cleared after the free so that a test which fails before setting it doesn't free the same
    // pointer again.
    packfile = nullptr;
  }
  // Writes a disc whose SYSTEM.CNF boots TEST.EXE (the program `name`)
  // beside `extra` files, and boots it as the menu does.
  void boot(const std::string& name, std::vector<DiscFile> extra = {}) {
    std::vector<DiscFile> files = {{"SYSTEM.CNF;1", discSystemCnf("TEST.EXE;1")},
                                   {"TEST.EXE;1", discMakeExe(0x80010000, 0, 0x80010000, 0, readBin(name))}};
    for (DiscFile& f : extra) files.push_back(f);
    ASSERT_TRUE(discWriteFile("test.bin", discBuildIso(files)));
    // Must be heap memory, since TearDown passes it to free().
    packfile = strdup("test.bin");
    bootMachine();
    ASSERT_EQ(CheckCdrom(), 0);
    ASSERT_EQ(LoadCdrom(), 0);
    // Nothing has run yet: LoadCdrom only leaves the CPU at the entry point of TEST.EXE.
    ASSERT_EQ(psxRegs->pc, 0x80010000u);
  }
  // Kept apart from boot() so that the save state test can build a second machine on the same
  // disc. The reset comes last, once memory, cards and components are up.
  void bootMachine() {
    ASSERT_EQ(psxInit(), 0);
    LoadMcds(Config.Mcd1, Config.Mcd2);
    ASSERT_EQ(InitComponents(), 0);
    booted_ = true;
    psxReset();
  }
  void runFrames(u32 n) {
    for (u32 i = 0; i < n; i++) intExecuteFor(kFrameInstructions);
  }
  // Runs until the program reports done (bounded).
  void runToDone(u32 maxFrames = 20) {
    // The mailbox is looked at between frames, so a program that finishes early costs at most the
    // rest of its frame.
    for (u32 i = 0; i < maxFrames && mailbox(0) != kDone; i++) intExecuteFor(kFrameInstructions);
    ASSERT_EQ(mailbox(0), kDone);
  }
  bool booted_ = false;
};

TEST_F(HlePrograms, TheCLibraryAndHeapServeAProgram) {
  boot("hle_libc");
  std::string tty;
  // A static can be used in the lambda without a capture, which keeps the lambda convertible to a
  // plain function pointer.
  static std::string* out;
  out = &tty;
  hleConsoleText = [](const char* t, u32 n) { out->append(t, n); };
  runToDone();
  // Unhooked before tty goes out of scope. A failed ASSERT in runToDone leaves only that function,
  // so this line is still reached.
  hleConsoleText = nullptr;
  // The block addresses step by 0x110 (0x80100010, 0x80100120, then 0x80100230 for calloc), which
  // covers one block and one header.
  EXPECT_EQ(mailbox(1), 0x80100010u) << "first block after the first header";
  EXPECT_EQ(mailbox(2), 0x80100120u);
  EXPECT_EQ(mailbox(3), 13u) << "strlen of \"corvane boots\"";
  EXPECT_EQ(mailbox(4), 8u) << "strchr";
  EXPECT_EQ(mailbox(5), 1u) << "strcpy, strcat, strcmp";
  EXPECT_EQ(mailbox(6), (u32)-1234) << "atoi";
  EXPECT_EQ(mailbox(7), (u32)'Q') << "toupper";
  EXPECT_EQ(mailbox(8), 1u) << "memset, memcpy, memcmp";
  EXPECT_EQ(mailbox(9), 1u) << "an overlapping bcopy";
  EXPECT_EQ(mailbox(10), 1u) << "strtok continues with a0 = 0";
  EXPECT_EQ(mailbox(11), 0x80100230u) << "calloc allocates after the two blocks";
  EXPECT_EQ(mailbox(12), 0u) << "calloc's block is zeroed";
  EXPECT_EQ(mailbox(13), 1u) << "rand in 1..32767";
  EXPECT_EQ(mailbox(14), 7u) << "longjmp's value comes back from setjmp";
  EXPECT_EQ(tty, "put\n!") << "puts and putchar reach the sink; printf without a formatter prints nothing";
}

TEST_F(HlePrograms, VerticalBlankAndCounterEventsAndAHookedHandlerGetTheirInterrupts) {
  boot("hle_events");
  runToDone(40);
  EXPECT_EQ(mailbox(1), 0x143u) << "the vertical-blank event's handle";
  EXPECT_EQ(mailbox(2), 0x142u) << "root counter 2";
  // Lower bounds only, as the exact counts depend on how interrupts fall against the instruction
  // budget.
  EXPECT_GE(mailbox(3), 5u);
  EXPECT_GE(mailbox(4), 5u) << "counter 2 wraps at its target several times a frame";
  EXPECT_GE(mailbox(5), 3u) << "the hook ran at each interrupt";
  EXPECT_EQ(mailbox(6), 1u) << "the interrupted loop went on between interrupts";
}

TEST_F(HlePrograms, EnterCriticalSectionSaysWhetherInterruptsWereOn) {
  boot("hle_critical");
  runToDone(40);
  EXPECT_EQ(mailbox(1), 0u) << "entered from inside the section";
  EXPECT_EQ(mailbox(2), 1u) << "entered with interrupts on";
  EXPECT_GE(mailbox(3), 3u) << "interrupts came back after the SDK-shaped reset";
}

TEST_F(HlePrograms, ThePadBuffersFillWhileKeysArePushedAndSurviveASaveState) {
  boot("hle_pad");
  runFrames(3);
  EXPECT_EQ(mailbox(2), 0xFFFFu) << "nothing pressed";
  // Read from the low byte up: 0x00, then 0x41 from the fake pad, then 0xFF for the empty port 2.
  EXPECT_EQ(mailbox(3), 0xFF4100u) << "byte 0 is 0, then the ids of both ports";
  padButtons = (u16)~0x0010;
  runFrames(2);
  EXPECT_EQ(mailbox(2), 0xFFEFu) << "a pressed button reads 0";
  u32 changes = mailbox(1);
  u32 heapBefore = mailbox(4), vblanksBefore = mailbox(5);
  EXPECT_GE(vblanksBefore, 3u);
  EXPECT_NE(heapBefore, 0u);

  // A state saved now and loaded into a machine booted afresh goes on with
  // the kernel's pad buffers, heap and events.
  ASSERT_EQ(SaveState((char*)"pad.svs"), 0);
  psxShutdown();
  CloseComponents();
  // Keeps TearDown from shutting down twice if the second boot fails.
  booted_ = false;
  bootMachine();
  ASSERT_EQ(LoadState((char*)"pad.svs"), 0);
  // Another button than the one held at the save, so the buffer goes from 0xFFEF to 0xBFFF and the
  // program counts exactly one more change.
  padButtons = (u16)~0x4000;
  runFrames(2);
  EXPECT_EQ(mailbox(2), 0xBFFFu) << "the buttons reach the buffer again";
  EXPECT_EQ(mailbox(1), changes + 1);
  EXPECT_EQ(mailbox(4), heapBefore + 32) << "malloc goes on from the saved heap";
  EXPECT_GT(mailbox(5), vblanksBefore) << "the vertical-blank event still counts";
}

TEST_F(HlePrograms, ACardFileIsWrittenThroughBu00AndReadBack) {
  boot("hle_card");
  runToDone();
  EXPECT_EQ(mailbox(1), 2u) << "the descriptor of card 1";
  EXPECT_EQ(mailbox(2), 128u);
  EXPECT_EQ(mailbox(3), 128u);
  EXPECT_EQ(mailbox(4), 2u);
  EXPECT_EQ(mailbox(5), 256u);
  EXPECT_EQ(mailbox(6), 1u) << "both writes read back in order";
  EXPECT_EQ(mailbox(7), 1u) << "firstfile lists the file";
  EXPECT_EQ(mailbox(8), 0xFFFFFFFFu) << "a missing file does not open";
  const u8* frame = (const u8*)Mcd1Data + 128;
  EXPECT_EQ(frame[0], 0x51);
  EXPECT_STREQ((const char*)frame + 10, "CORVANE01");
  // i * 7 + 3 takes 256 different byte values over this range, so swapped or repeated 128-byte
  // halves would show.
  for (u32 i = 0; i < 256; i++) ASSERT_EQ((u8)Mcd1Data[8192 + i], (u8)(i * 7 + 3)) << i;
  // An ASSERT, because the lines below index the vector. The three writes are the directory frame
  // at 128 and the two data frames.
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[0].path, "card1.mcd");
  EXPECT_EQ(saves[0].adr, 128u);
  EXPECT_EQ(saves[0].size, 128);
  EXPECT_EQ(saves[1].adr, 8192u);
  EXPECT_EQ(saves[2].adr, 8192u + 128) << "the second write moved on";
}

TEST_F(HlePrograms, AProgramLoadsAndExecsASecondOneAndGetsControlBack) {
  using namespace gasm;
  // CHILD.EXE: stores its two arguments and its stack pointer in the
  // mailbox and returns 5.
  const u32 child[] = {lui(t0, 0x801F), sw(a0, 32, t0), sw(a1, 36, t0), sw(sp, 40, t0), jr(ra), addiu(v0, zero, 5)};
  // The words are copied in host byte order, which suits the guest only on a little-endian host.
  // The final addiu sits in the delay slot of jr, so v0 is 5 on return.
  std::vector<u8> body(sizeof(child));
  memcpy(body.data(), child, sizeof(child));
  boot("hle_exec", {{"CHILD.EXE;1", discMakeExe(0x80080000, 0, 0x80080000, 0, body)}});
  runToDone();
  EXPECT_EQ(mailbox(1), 1u) << "Load";
  EXPECT_EQ(mailbox(2), 0x80080000u) << "the block's entry point";
  // The child stores its arguments in words 8 and 9 on every run, and LoadExec runs it again.
  // Exec's arguments are therefore checked in words 11 and 12, while word 8 shows the later run.
  EXPECT_EQ(mailbox(11), 0x1234u) << "Exec's a1 became the child's a0";
  EXPECT_EQ(mailbox(12), 0x5678u);
  EXPECT_EQ(mailbox(3), 1u) << "Exec returned through the trap at 0x8000";
  EXPECT_EQ(mailbox(4), 0u) << "a missing program does not load";
  EXPECT_EQ(mailbox(5), 1u) << "LoadExec came back through the trap";
  EXPECT_EQ(mailbox(10), 0x801E1000u) << "the child ran on the stack LoadExec gave it";
  EXPECT_EQ(mailbox(8), 0u) << "LoadExec passes no arguments";
  EXPECT_EQ(mailbox(6), 10u) << "a failed LoadExec answers 0 and starts nothing";
}

}  // namespace
