// The start-up and shut-down order of the devices and what each failing
// step reports; every device entry is a recording fake.
#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "cdr/oldversion/cdriso.h"
#include "common.h"
#include "components.h"
#include "fake_link.h"
#include "gpuAPI/gpuAPI.h"
#include "pad.h"
#include "spu.h"

namespace {

// Names of the entries called, in call order; the pad starts and the plugin choice add their
// argument. The tests compare the whole list, so an extra, missing or swapped call fails too.
std::vector<std::string> calls;
// The key is the full recorded text, argument included: the first pad's start is "PAD1_init 1",
// not "PAD1_init".
std::map<std::string, s32> results;  // what a fake answers (0 when absent)
std::vector<std::string> printed, messages;

// The call is logged before its answer is looked up, so a failing step still shows in the order.
// find is used instead of the index operator so that a lookup adds no entry.
s32 record(const char* name) {
  calls.push_back(name);
  auto it = results.find(name);
  return it == results.end() ? 0 : it->second;
}

// The real entry answers a bool, so 0 in results means true and anything else means false.
bool gpuInit() { return record("GPU_init") == 0; }
void gpuDone() { record("GPU_done"); }

// Uses up ap, so a caller can format once per va_start. Text beyond 1023 characters is cut off.
std::string format(const char* fmt, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof(text), fmt, ap);
  return text;
}

}  // namespace

// One fake per device entry, checked against the entry's own type.
#define FAKE(ret, name, symbol)                                          \
  ret fake_##name() CORVANE_FAKE_OF(symbol);                             \
  static_assert(std::is_same_v<decltype(fake_##name), decltype(name)>); \
  ret fake_##name() { return (ret)record(#name); }
// The pads' start is told its port.
#define FAKE_INIT(name, symbol)                                          \
  s32 fake_##name(s32 flags) CORVANE_FAKE_OF(symbol);                    \
  static_assert(std::is_same_v<decltype(fake_##name), decltype(name)>); \
  s32 fake_##name(s32 flags) { return record((#name " " + std::to_string(flags)).c_str()); }

// Each line declares the fake under its mangled symbol, checks its type against the real entry and
// defines it. In _Z8CDR_initv the 8 is the length of the name and v means no parameters;
// _Z9PAD1_initi ends in i for the int port. A changed signature stops the build at the
// static_assert.
FAKE(s32, CDR_init, _Z8CDR_initv)
FAKE(s32, CDR_shutdown, _Z12CDR_shutdownv)
FAKE(s32, CDR_open, _Z8CDR_openv)
FAKE(s32, CDR_close, _Z9CDR_closev)
FAKE(long, SPU_init, _Z8SPU_initv)
FAKE(long, SPU_shutdown, _Z12SPU_shutdownv)
FAKE(long, SPU_open, _Z8SPU_openv)
FAKE(long, SPU_close, _Z9SPU_closev)
FAKE_INIT(PAD1_init, _Z9PAD1_initi)
FAKE_INIT(PAD2_init, _Z9PAD2_initi)
FAKE(s32, PAD1_open, _Z9PAD1_openv)
FAKE(s32, PAD2_open, _Z9PAD2_openv)
FAKE(s32, PAD1_close, _Z10PAD1_closev)
FAKE(s32, PAD2_close, _Z10PAD2_closev)
FAKE(s32, PAD1_shutdown, _Z13PAD1_shutdownv)
FAKE(s32, PAD2_shutdown, _Z13PAD2_shutdownv)

bool fakeSelectPlugin(u32 idx) CORVANE_FAKE_OF(_Z17GPU_SelectPlugginj);
static_assert(std::is_same_v<decltype(fakeSelectPlugin), decltype(GPU_SelectPluggin)>);
// GPU_init and GPU_done are function pointers, and this choice fills them in. That is why it has
// to come before GPU_init in the start order.
bool fakeSelectPlugin(u32 idx) {
  calls.push_back("GPU_SelectPluggin " + std::to_string(idx));
  GPU_init = gpuInit;
  GPU_done = gpuDone;
  return true;
}

void fakeSysPrintf(const char* fmt, ...) CORVANE_FAKE_OF(_Z9SysPrintfPKcz);
void fakeSysMessage(const char* fmt, ...) CORVANE_FAKE_OF(_Z10SysMessagePKcz);
// Both keep their function's shape (compared as pointers: the format
// attribute stays out of a type comparison).
[[maybe_unused]] constexpr void (*kMessageShape[])(const char*, ...) = {SysPrintf, fakeSysPrintf, SysMessage,
                                                                          fakeSysMessage};
// Stores the finished text, so a test sees the number that was formatted in. Printed lines and
// system messages go to separate lists to show which channel was used.
void fakeSysPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  printed.push_back(format(fmt, ap));
  va_end(ap);
}
void fakeSysMessage(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  messages.push_back(format(fmt, ap));
  va_end(ap);
}

namespace {

// All inits come before the first open. The GPU has an init but no open step here.
const std::vector<std::string> kStartOrder = {"GPU_SelectPluggin 0", "CDR_init", "GPU_init", "SPU_init",
                                              "PAD1_init 1", "PAD2_init 2", "CDR_open", "SPU_open",
                                              "PAD1_open", "PAD2_open"};
// All four closes come before the first shutdown, and GPU_done stands between the CDR and SPU
// shutdowns.
const std::vector<std::string> kCloseOrder = {"CDR_close", "SPU_close", "PAD1_close", "PAD2_close",
                                              "CDR_shutdown", "GPU_done", "SPU_shutdown", "PAD1_shutdown",
                                              "PAD2_shutdown"};

class Components : public ::testing::Test {
 protected:
  // Also called by the tests themselves between cases. The GPU pointers are set here because
  // closing calls GPU_done without a plugin choice before it.
  void SetUp() override {
    calls.clear();
    results.clear();
    printed.clear();
    messages.clear();
    GPU_init = gpuInit;
    GPU_done = gpuDone;
  }
};

TEST_F(Components, StartInOrder) {
  EXPECT_EQ(InitComponents(), 0);
  EXPECT_EQ(calls, kStartOrder);
  EXPECT_TRUE(printed.empty());
}

// Each step text serves twice, as the key that makes the fake fail and as the entry in kStartOrder
// where the expected calls stop.
TEST_F(Components, TheFirstFailingStepEndsTheStartWithItsMessage) {
  struct Case {
    const char* step;
    s32 result;
    const char* text;
  } cases[] = {
      {"CDR_init", -3, "CDRinit error : -3"},
      {"SPU_init", -1, "SPUinit error: -1"},
      {"PAD1_init 1", -7, "PAD1init error: -7"},
      {"PAD2_init 2", -2, "PAD2init error: -2"},
      {"CDR_open", -1, "Error Opening CDR Component"},
      {"SPU_open", -9, "Error Opening SPU Component"},
      {"PAD1_open", -1, "Error Opening PAD1 Component"},
      {"PAD2_open", -1, "Error Opening PAD2 Component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Drops the failure set by the case before; otherwise CDR_init would go on failing and no
    // later step would be reached.
    SetUp();
    results[c.step] = c.result;
    // The return value is -1 whatever the step answered, even for -9 from SPU_open; the step's own
    // number shows up in the init messages alone.
    EXPECT_EQ(InitComponents(), -1);
    EXPECT_EQ(printed, std::vector<std::string>{c.text});
    // Everything up to the failing step ran, nothing after it, nothing undone.
    std::vector<std::string> want;
    // Builds the expected prefix with the failing step included. For CDR_open that is seven
    // entries, from the plugin choice to CDR_open itself.
    for (const std::string& s : kStartOrder) {
      want.push_back(s);
      if (s == c.step) break;
    }
    EXPECT_EQ(calls, want);
  }
}

TEST_F(Components, ResultsThatDoNotCount) {
  // Any nonzero value makes gpuInit answer false, and the start still goes on to SPU_init and
  // returns 0.
  results["GPU_init"] = 1;  // the fake answers false
  results["CDR_init"] = 5;  // a positive result is no failure
  EXPECT_EQ(InitComponents(), 0);
  EXPECT_EQ(calls, kStartOrder);
}

TEST_F(Components, CloseRunsEveryStepWhateverTheyAnswer) {
  CloseComponents();
  EXPECT_EQ(calls, kCloseOrder);
  EXPECT_TRUE(messages.empty());

  SetUp();
  // Every step fails now, yet just the four closes give a message. The shutdown answers go
  // unreported, and gpuDone has no result to pass on.
  for (const std::string& s : kCloseOrder) results[s] = -1;
  CloseComponents();
  EXPECT_EQ(calls, kCloseOrder);
  EXPECT_EQ(messages, (std::vector<std::string>{"Error Closing CDR Plugin", "Error Closing SPU Plugin",
                                                "Error Closing PAD1 Plugin", "Error Closing PAD2 Plugin"}));
  EXPECT_TRUE(printed.empty()) << "closing shows nothing on the screen";
}

}  // namespace
