// Emulated time: frame ends in cycle and wall-clock mode, the root counters,
// the scheduled device events, the interrupt test and the counters' section.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "counters_new.h"
#include "dma.h"
#include "fakes.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mdec.h"
#include "mem.h"
#include "pad.h"
#include "r3000a_new.h"
#include "test_support.h"
#include "sio.h"
#include "spu.h"

// The core's calls into the devices land here (external linkage, see fakes.h).
std::vector<std::string> g_calls;
// The mode of the latest SPU_async call; at a frame end it is expected to equal the PAL flag, 0 or
// 1.
u32 g_spuAsyncArg;
// Optional hooks that run inside the fakes, after the call is logged, to change the machine in the
// middle of an update. They are plain function pointers, so a lambda put here cannot capture
// anything. SetUp clears both.
void (*g_onCdr)();
void (*g_onKeys)();
// The host time that the fake gettimeofday hands out. It moves when a test changes it, which makes
// wall-clock mode repeatable.
timeval g_now;

void fake_UpdateKelKeys() {
  g_calls.push_back("keys");
  if (g_onKeys) g_onKeys();
}
void fake_SPU_async(u32 mode) {
  g_calls.push_back("spu");
  g_spuAsyncArg = mode;
}
void fake_cdrInterrupt() {
  g_calls.push_back("2");
  if (g_onCdr) g_onCdr();
}
void fake_cdrReadInterrupt() { g_calls.push_back("18"); }
void fake_sioInterrupt() { g_calls.push_back("7"); }
void fake_gpuDMAInterrupt() { g_calls.push_back("24"); }
void fake_mdec1DMAInterrupt() {
  g_calls.push_back("25");
  // Scheduling an event tested earlier in the pass waits for the next one.
  psxRegs->interrupt |= 1u << 2;
  psxRegs->intCycle[2] = psxRegs->cycle;
  psxRegs->intCycle[3] = 0;
}
int fake_gettimeofday(timeval* tv, void*) noexcept {
  *tv = g_now;
  return 0;
}
namespace {

void fakeVSync() { g_calls.push_back("vsync"); }

std::string calls() { return joined(g_calls); }

// A machine with an all-zero Config, fresh counters and an empty call log. Tests set registers and
// globals, call update_hw and then read the log, the registers and psxCounters.
class Timing : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    memset(&Config, 0, sizeof(Config));
    psxRcntInit();
    // Cleared after the init calls, so anything they logged does not count as part of the test.
    g_calls.clear();
    g_onCdr = nullptr;
    g_onKeys = nullptr;
    GPU_vSinc = fakeVSync;
    use_wall_clock_time = 0;
    mcdst = 0;
  }
  void TearDown() override {
    // These are globals outside the machine, so they are put back by hand; a leftover mcdst would
    // run the serial step at every update of a later test.
    use_wall_clock_time = 0;
    mcdst = 0;
    MachineTest::TearDown();
  }
  static u16 count(u32 n) { return psxHu16(kHwRcntCount(n)); }
};

// The frame lengths are the clock divided by the frame rate: 33868800 / 50 = 677376 for PAL and
// 33868800 / 60 = 564480 for NTSC. The CD clock is 33868800 / 75 = 451584.
TEST_F(Timing, ClockDefaults) {
  EXPECT_EQ(PsxClockMult, 100u);
  EXPECT_EQ(PsxClock, 33868800u);
  EXPECT_EQ(PsxPALClock, 677376u);
  EXPECT_EQ(PsxNTSCClock, 564480u);
  EXPECT_EQ(PsxCDClock, 451584u);
  EXPECT_EQ(PsxCycleMult, 2);
  EXPECT_EQ(psxCounters.t0_limit, 0xFFFFu);
  EXPECT_EQ(psxCounters.t1_limit, 0xFFFFu);
  EXPECT_EQ(psxCounters.t2_limit, 0xFFFFu);
  EXPECT_EQ(psxCounters.base_count, 0u);
  EXPECT_EQ(psxCounters.dec1_count, 2152);
}

// A frame ends when base_count reaches the frame length exactly or passes it: 564000 + 480 =
// 564480 ends an NTSC frame, 564479 does not. The base then restarts at 0 and the excess is
// dropped, so a step of 600000 does not leave 35520.
TEST_F(Timing, FramesEndAtTheirLength) {
  struct Case {
    s32 pal;
    std::vector<u32> steps;
    bool ends;
    u32 base;
  } cases[] = {
      {0, {564479}, false, 564479}, {0, {564000, 480}, true, 0}, {0, {600000}, true, 0},
      {1, {677375}, false, 677375}, {1, {677376}, true, 0},      {1, {600000, 77375}, false, 677375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pal " << c.pal << " steps " << c.steps.size() << " first " << c.steps[0]);
    Config.PsxType = c.pal;
    psxCounters.base_count = 0;
    // The request bit stays set until it is cleared, so a frame end in one case would otherwise
    // look like one in the next.
    psxHu32w(kHwIStat, 0);
    psxRegs->interrupt = 0;
    g_calls.clear();
    for (u32 s : c.steps) update_hw(s);
    EXPECT_EQ(psxCounters.base_count, c.base);
    EXPECT_EQ(calls(), c.ends ? "keys vsync spu" : "");
    EXPECT_EQ(psxHu32(kHwIStat) & PSXIRQ_VBLANK, c.ends ? 1u : 0u);
    if (c.ends) {
      EXPECT_EQ(g_spuAsyncArg, (u32)c.pal);
    }
  }
}

// The log has to stop at "keys": once the handler has shut the memory down, neither the vsync call
// nor the SPU call may follow in that update.
TEST_F(Timing, AFailedBootFromTheMenuEndsTheUpdate) {
  // The key handler shut the machine down and could not boot another game.
  g_onKeys = [] { psxMemShutdown(); };
  update_hw(600000);
  EXPECT_EQ(calls(), "keys");
  // The hook shut the memory down, so it is set up again before the fixture's teardown runs.
  ASSERT_EQ(psxMemInit(), 0);
}

// In this mode the position in the frame comes from the host time since the frame began, not from
// the sum of the steps passed to update_hw.
TEST_F(Timing, WallClockFollowsTheExactClock) {
  use_wall_clock_time = 1;
  // Start a frame at a known host time, later than any this process used.
  static time_t epoch = 5000;
  epoch += 100000;
  g_now = {epoch, 0};
  update_hw(0);
  // 1000 seconds is far longer than a frame, so the next update ends one, and the new frame begins
  // at exactly this time. The cases below measure from it.
  g_now = {epoch + 1000, 0};
  update_hw(0);
  ASSERT_EQ(calls(), "keys vsync spu");
  g_calls.clear();
  const timeval start = g_now;

  // mult is the clock in percent and us the time since the frame began, not since the previous
  // case. At 100 percent, 16666 microseconds give 16666 * 33.8688 = 564457 cycles, just short of
  // 564480, while 16667 give 564491 and end the frame. At 2 percent the clock is 677376 Hz, so
  // 1000 microseconds give 677.
  struct Case {
    u32 mult;
    s64 us;
    u32 base;
    bool ends;
  } cases[] = {
      {100, 10000, 338688, false},  // 33.8688 cycles per microsecond, not 33
      {100, 1, 33, false},
      {100, 16666, 564457, false},
      {2, 1000, 677, false},  // below 30 percent the microseconds still count
      {100, -5, 0, false},    // the host clock went back
      {100, 16667, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    PsxClock = c.mult * uPsxClockBase;
    // Works in whole microseconds and splits them afterwards, so that tv_usec stays in range. For
    // -5 this borrows a second and gives 999995 microseconds.
    s64 t = (s64)start.tv_sec * 1000000 + start.tv_usec + c.us;
    g_now = {(time_t)(t / 1000000), (suseconds_t)(t % 1000000)};
    // The step of 5 must not show in base_count; in this mode the host time alone decides it.
    update_hw(5);
    EXPECT_EQ(psxCounters.base_count, c.base);
    EXPECT_EQ(calls(), c.ends ? "keys vsync spu" : "");
  }
  PsxClock = 100 * uPsxClockBase;
  // The frame that ended began at the time of its end.
  g_calls.clear();
  // 100 microseconds after the update that ended the frame, which makes 3386.88 cycles, cut to
  // 3386. Had the new frame begun at any other moment, the count would differ.
  s64 t = (s64)start.tv_sec * 1000000 + start.tv_usec + 16667 + 100;
  g_now = {(time_t)(t / 1000000), (suseconds_t)(t % 1000000)};
  update_hw(5);
  EXPECT_EQ(psxCounters.base_count, 3386u);
  // Hours without a frame end do not wrap the position round to a small value.
  g_now.tv_sec += 3 * 3600;
  // Three hours are about 366 billion cycles, far more than 32 bits hold. The update must still
  // see one finished frame, and exactly one.
  update_hw(5);
  EXPECT_EQ(calls(), "keys vsync spu");
}

// One counter's state before a single update of the given cycles, with the count and the interrupt
// request expected after it.
struct CounterCase {
  u32 n, mode, limit, count, cycles, want;
  bool irq;
};

// A count that goes from below its limit to the limit or past it becomes 0, and it requests an
// interrupt if mode bit 4 or bit 6 is set. For example, 0xFFF0 plus 0x80 / 8 = 0x10 passes 0xFFFF
// and gives 0. A count already at or above the limit runs on and wraps at 16 bits: 0xFFF0 + 0x20
// gives 0x0010 without a request.
TEST_F(Timing, CountersCountAndWrapByTheLimitRule) {
  const CounterCase cases[] = {
      {0, 0x000, 0xFFFF, 0, 80, 10, false},       // cycles / 8
      {0, 0x100, 0xFFFF, 0, 80, 80, false},       // every cycle
      {0, 0x000, 0xFFFF, 0xFFF0, 0x80, 0, false}, // reaches the limit from below
      {0, 0x010, 0xFFFF, 0xFFF0, 0x80, 0, true},
      {0, 0x040, 0xFFFF, 0xFFF0, 0x80, 0, true},
      {0, 0x110, 0x8000, 0x9000, 0x100, 0x9100, false},  // above a lowered limit
      {0, 0x110, 0x8000, 0xFFF0, 0x20, 0x0010, false},   // ... wraps at 16 bits
      {0, 0x110, 0x8000, 0x7FFF, 1, 0, true},
      {0, 0x110, 0x8000, 0x7FF0, 5, 0x7FF5, false},
      {0, 0x110, 0xFFFF, 1, 0xFFFFFFFF, 0, true},  // no 32-bit wrap of old + increment
      {0, 0x110, 0, 0, 5, 5, false},               // a limit of 0 is never reached from below
      {1, 0x000, 0xFFFF, 0, 80, 80, false},        // counter 1 counts cycles
      {1, 0x010, 0x0100, 0xF0, 0x10, 0, true},
      {1, 0x020, 0x0100, 0xF0, 0x10, 0, false},  // bit 5 enables no request
      {2, 0x000, 0xFFFF, 0, 80, 80, false},
      {2, 0x200, 0xFFFF, 0, 80, 10, false},  // cycles / 8
      {2, 0x201, 0xFFFF, 7, 80, 7, false},   // stopped
      {2, 0x051, 0x0010, 0xF, 8, 0xF, false},
      {2, 0x050, 0x0010, 0xF, 8, 0, true},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << std::hex << c.mode << " count " << c.count);
    // Clears the registers of all three counters, 0x10 bytes each, so no mode or count is left
    // from the case before.
    memset(psxH + 0x1100, 0, 0x30);
    psxHu32w(kHwRcntMode(c.n), c.mode);
    psxHu16w(kHwRcntCount(c.n), (u16)c.count);
    psxHu32w(kHwIStat, 0);
    psxRegs->interrupt = 0;
    // Has to come before the limit is set, because the limits read 0xFFFF after the init.
    psxRcntInit();
    u32* limits[] = {&psxCounters.t0_limit, &psxCounters.t1_limit, &psxCounters.t2_limit};
    *limits[c.n] = c.limit;
    psxCounters.base_count = 0;
    update_hw(c.cycles);
    EXPECT_EQ(count(c.n), c.want);
    // Counters 0, 1 and 2 request through bits 4, 5 and 6. The mask 0x70 leaves out the vertical
    // blank bit, which the case with 0xFFFFFFFF cycles raises as well because it ends a frame.
    u32 irq = c.irq ? (0x10u << c.n) : 0;
    EXPECT_EQ(psxHu32(kHwIStat) & 0x70, irq);
  }
}

// Updates of the size the recompiler passes: the counts move at every one
// and the request comes at the update that reaches the limit, not later.
TEST_F(Timing, SmallUpdatesCountEveryStepAndRequestAtTheLimit) {
  struct Case {
    u32 n, mode, limit, step;
  } cases[] = {
      {0, 0x050, 0x0100, 101},  // cycles / 8, the fraction dropped per update
      {0, 0x150, 0x0300, 101},  // every cycle
      {1, 0x050, 0x0800, 102},
      {2, 0x250, 0x0100, 103},  // cycles / 8
      {2, 0x050, 0x0FFF, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << std::hex << c.mode);
    memset(psxH + 0x1100, 0, 0x30);
    psxHu32w(kHwRcntMode(c.n), c.mode);
    psxHu32w(kHwIStat, 0);
    psxRegs->interrupt = 0;
    psxRcntInit();
    u32* limits[] = {&psxCounters.t0_limit, &psxCounters.t1_limit, &psxCounters.t2_limit};
    *limits[c.n] = c.limit;
    psxCounters.base_count = 0;
    // Counter 0 counts eighths unless mode bit 8 is set, counter 2 when bit 9 is set, and counter
    // 1 in neither case.
    bool eighths = (c.n == 0 && !(c.mode & 0x100)) || (c.n == 2 && (c.mode & 0x200));
    // The remainder is lost at each update instead of being carried: a step of 101 adds 101 >> 3 =
    // 12, and the other 5 cycles never count.
    u32 inc = eighths ? c.step >> 3 : c.step, want = 0, requests = 0;
    // Runs for about three times the limit. In the first case that is 768 / 12 = 64 updates with a
    // wrap at every 22nd, since 22 * 12 = 264 passes 256. The excess is dropped at each wrap, so
    // two requests fit and not three.
    for (u32 k = 0; k < 3 * c.limit / inc; k++) {
      want += inc;
      bool wraps = want >= c.limit;
      if (wraps) want = 0;
      update_hw(c.step);
      ASSERT_EQ(count(c.n), want) << "update " << k;
      ASSERT_EQ((psxHu32(kHwIStat) & (0x10u << c.n)) != 0, wraps) << "update " << k;
      // All the steps of a case together stay far below one frame, so the base is a plain sum
      // here.
      ASSERT_EQ(psxCounters.base_count, (k + 1) * c.step);
      requests += wraps;
      // Clears the request so that the next update shows whether it raised a new one.
      psxHu32w(kHwIStat, 0);
      psxRegs->interrupt = 0;
    }
    EXPECT_GE(requests, 2u);
  }
}

TEST_F(Timing, CounterRequestsSetTheInterruptTestBit) {
  // Mode bit 8 counts every cycle and bit 4 enables the request, so one cycle takes 0xFFFE to the
  // limit 0xFFFF. Mask and Status let the interrupt through, and the exception is entered within
  // the same update_hw call.
  psxHu32w(kHwRcntMode(0), 0x110);
  psxHu16w(kHwRcntCount(0), 0xFFFE);
  psxHu32w(kHwIMask, 0x10);
  psxRegs->CP0.n.Status = 0x401;
  psxRegs->pc = 0x80010000;
  update_hw(1);
  EXPECT_EQ(psxHu32(kHwIStat), 0x10u);
  EXPECT_EQ(psxRegs->pc, 0x80000080u);  // the request was taken
}

// With mode bit 8, counter 1 counts lines: dec1_count goes down by the step, and when it is used
// up the count rises by one and dec1_count is refilled to 2152. A step of 10000 therefore gives
// one line, not four, and the rest is dropped. A step of 1000 leaves 1152, and a step of exactly
// 1152 completes the next line.
TEST_F(Timing, Counter1CountsOneScanLinePerUpdate) {
  psxHu32w(kHwRcntMode(1), 0x100);
  update_hw(10000);
  EXPECT_EQ(count(1), 1u);
  EXPECT_EQ(psxCounters.dec1_count, 2152);
  update_hw(1000);
  EXPECT_EQ(count(1), 1u);
  EXPECT_EQ(psxCounters.dec1_count, 1152);
  update_hw(1152);
  EXPECT_EQ(count(1), 2u);
  EXPECT_EQ(psxCounters.dec1_count, 2152);
  // With no target the count never shows 0xFFFF.
  psxHu16w(kHwRcntCount(1), 0xFFFE);
  update_hw(5000);
  // 0xFFFE + 1 reaches the limit 0xFFFF and becomes 0 in the same update. Mode 0x100 has neither
  // request bit, so no interrupt is raised.
  EXPECT_EQ(count(1), 0u);
  EXPECT_EQ(psxHu32(kHwIStat) & 0x20, 0u);
  // A target with the interrupt enabled.
  psxHu32w(kHwRcntMode(1), 0x150);
  psxCounters.t1_limit = 3;
  psxHu16w(kHwRcntCount(1), 2);
  update_hw(0xFFFFFFFF);  // a huge step still counts one line
  EXPECT_EQ(count(1), 0u);
  EXPECT_EQ(psxHu32(kHwIStat) & 0x20, 0x20u);
  EXPECT_EQ(psxCounters.dec1_count, 2152);
}

// Schedules event bit b with the given start and delay.
void schedule(u32 bit, u32 start, u32 delay) {
  // Maps an event bit to its slot in intCycle. An event takes two neighbouring words, start and
  // delay, so bits 24 and 25 cannot both use their own number and sit at 27 and 29. A bit missing
  // from the list would land in slot 0, so a new event needs an entry here.
  u32 idx[32] = {};
  idx[2] = 2, idx[7] = 7, idx[18] = 18, idx[24] = 27, idx[25] = 29;
  psxRegs->interrupt |= 1u << bit;
  psxRegs->intCycle[idx[bit]] = start;
  psxRegs->intCycle[idx[bit] + 1] = delay;
}

TEST_F(Timing, DueEventsFireInTheirOrder) {
  psxRegs->cycle = 1000;
  // Scheduled in the reverse of the expected order, with all events due at the same cycle, 900 +
  // 100 = 1000. The firing order can then come from nothing but the fixed order of the tests.
  for (u32 bit : {25u, 24u, 7u, 18u, 2u}) schedule(bit, 900, 100);
  update_hw(1);
  EXPECT_EQ(calls(), "2 18 7 24 25");
  // mdec1DMAInterrupt scheduled bit 2 again: it waits for the next pass.
  EXPECT_EQ(psxRegs->interrupt, 1u << 2);
  g_calls.clear();
  update_hw(1);
  EXPECT_EQ(calls(), "2");
}

// An event is due when cycle - start, taken as unsigned 32 bits, is at least the delay. This holds
// across a wrap of the cycle counter: 0x10 - 0xFFFFFF00 = 0x110, so a delay of 0x110 is due and
// 0x111 is not. Comparing cycle with start + delay would fail in the last two cases.
TEST_F(Timing, EventsAreDueByTheUnsignedDistanceFromTheirStart) {
  struct Case {
    u32 cycle, start, delay;
    bool due;
  } cases[] = {
      {1000, 900, 100, true},        {1000, 901, 100, false},           {0x10, 0xFFFFFF00, 0x110, true},
      {0x10, 0xFFFFFF00, 0x111, false}, {0x10, 0xFFFFFFF0, 0x10, true}, {5, 5, 0, true},
      {0xFFFFFFFF, 0, 0xFFFFFFFF, true}, {0xFFFFFFFE, 0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cycle << " " << c.start << " " << c.delay);
    g_calls.clear();
    psxRegs->interrupt = 0;
    psxRegs->cycle = c.cycle;
    schedule(18, c.start, c.delay);
    update_hw(0);
    EXPECT_EQ(calls(), c.due ? "18" : "");
    // A fired event loses its bit, and one that is not due keeps it for a later update.
    EXPECT_EQ(psxRegs->interrupt, c.due ? 0u : 1u << 18);
  }
}

TEST_F(Timing, AnEventScheduledEarlierInThePassFiresInIt) {
  // Bit 18 is tested after bit 2, so an event scheduled from the handler of bit 2 with no delay
  // still fires in this pass. The opposite case is fakeMdec, which schedules a bit whose turn is
  // over.
  g_onCdr = [] { schedule(18, psxRegs->cycle, 0); };
  psxRegs->cycle = 50;
  schedule(2, 0, 10);
  update_hw(0);
  EXPECT_EQ(calls(), "2 18");
}

// With Config.Sio set, a due event on bit 7 neither fires nor loses its bit. A nonzero mcdst
// overrides both that setting and the timing: the step runs although 0 of its 1000 cycles have
// passed, and the bit is cleared.
TEST_F(Timing, SerialEventsWaitWhileTheSerialPortRunsItself) {
  Config.Sio = 1;
  psxRegs->cycle = 100;
  schedule(7, 0, 10);
  update_hw(0);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(psxRegs->interrupt, 1u << 7);
  // A memory-card exchange runs at every update, whatever its timing.
  mcdst = 1;
  psxRegs->cycle = 0;
  schedule(7, 0, 1000);
  update_hw(0);
  EXPECT_EQ(calls(), "7");
  EXPECT_EQ(psxRegs->interrupt, 0u);
  Config.Sio = 0;
  g_calls.clear();
  update_hw(0);  // still in the exchange: the step runs without a scheduled event
  EXPECT_EQ(calls(), "7");
}

// Entry needs a request that is also in the mask, Status bits 0 and 10 both set, and bit 31 of
// psxRegs->interrupt. Each failing case takes away one of these.
TEST_F(Timing, PendingInterruptsEnterTheVectorOnlyWhenAsked) {
  struct Case {
    u32 stat, mask, status;
    bool test, enters;
  } cases[] = {
      {0x1, 0x1, 0x401, true, true},   {0x1, 0x1, 0x001, true, false}, {0x1, 0x1, 0x400, true, false},
      {0x1, 0x0, 0x401, true, false},  {0x1, 0x1, 0x401, false, false}, {0x8, 0xFF, 0x10000401, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stat << " " << c.mask << " " << c.status << " " << c.test);
    psxHu32w(kHwIStat, c.stat);
    psxHu32w(kHwIMask, c.mask);
    psxRegs->CP0.n.Status = c.status;
    psxRegs->CP0.n.Cause = 0;
    psxRegs->pc = 0x80012340;
    // Bit 31 asks for the interrupt test. It is cleared by the update even when no interrupt is
    // taken, so each request for a test is used once.
    psxRegs->interrupt = c.test ? 1u << 31 : 0;
    update_hw(0);
    EXPECT_EQ(psxRegs->interrupt, 0u);
    EXPECT_EQ(psxRegs->pc, c.enters ? 0x80000080u : 0x80012340u);
    EXPECT_EQ(psxRegs->CP0.n.Cause, c.enters ? 0x400u : 0u);
    if (c.enters) {
      EXPECT_EQ(psxRegs->CP0.n.EPC, 0x80012340u);
    }
  }
}

// The counters' save-state section.
// ---- Deadline timing --------------------------------------------------------------

class Deadline : public Timing {
 protected:
  static constexpr u32 kNow = 5000;
  void SetUp() override {
    Timing::SetUp();
    psxRegs->cycle = kNow;
    psxTimeCharged = kNow;
    for (u32 n = 0; n < 3; n++) psxRcntWcount(n, 0, true);
  }
  void TearDown() override {
    psxTimeByDeadline = false;
    Timing::TearDown();
  }
  static u32 frame() { return Config.PsxType ? PsxPALClock : PsxNTSCClock; }
};

struct DueCase {
  const char* name;
  void (*setUp)();
  u32 due;  // cycles from the last update
};

const DueCase kDueCases[] = {
    {"counter 1 reaches 0xFFFF first", [] {}, 0xFFFF},
    {"counter 1 near its limit", [] { psxRcntWcount(1, 0xFFFF - 40, false); }, 40},
    {"counter 0 every eighth cycle",
     [] {
       psxRcntWmode(0, 0x8, false);
       psxRcntWtarget(0, 100, false);
       psxRcntWcount(0, 90, false);
     },
     80},
    {"counter 0 every cycle",
     [] {
       psxRcntWmode(0, 0x108, false);
       psxRcntWtarget(0, 100, false);
       psxRcntWcount(0, 90, false);
     },
     10},
    {"counter 2 above its limit wraps at 16 bits",
     [] {
       psxRcntWmode(2, 0x8, false);
       psxRcntWtarget(2, 100, false);
       psxRcntWcount(2, 0xFFF0, false);
     },
     16},
    {"counter 2 stopped",
     [] {
       psxRcntWmode(2, 0x1, false);
       psxRcntWcount(2, 0xFFF0, false);
     },
     0xFFFF},
    {"counter 2 every eighth cycle",
     [] {
       psxRcntWmode(2, 0x200, false);
       psxRcntWcount(2, 0xFFFF - 5, false);
     },
     40},
    {"counter 1 counts scan lines",
     [] {
       psxRcntWmode(1, 0x100, false);
       psxCounters.dec1_count = 77;
     },
     77},
    {"the frame end", [] { psxCounters.base_count = (Config.PsxType ? PsxPALClock : PsxNTSCClock) - 150; }, 150},
    {"an event",
     [] {
       psxRegs->interrupt |= 1u << PSXINT_CDR;
       psxRegs->intCycle[2] = 5000 - 20;
       psxRegs->intCycle[3] = 100;
     },
     80},
    {"an event scheduled after the last update",
     [] {
       psxRegs->cycle = 5000 + 30;
       psxRegs->interrupt |= 1u << PSXINT_MDECOUTDMA;
       psxRegs->intCycle[29] = 5000 + 30;
       psxRegs->intCycle[30] = 100;
     },
     130},
    {"an event overdue",
     [] {
       psxRegs->interrupt |= 1u << PSXINT_GPUDMA;
       psxRegs->intCycle[27] = 5000 - 200;
       psxRegs->intCycle[28] = 100;
     },
     0},
    {"a serial event while the port runs itself",
     [] {
       Config.Sio = 1;
       psxRegs->interrupt |= 1u << PSXINT_SIO;
       psxRegs->intCycle[7] = 5000;
       psxRegs->intCycle[8] = 10;
     },
     0xFFFF},
    {"an interrupt test", [] { psxRegs->interrupt |= 1u << PSXINT_TESTIRQ; }, 0},
    {"a memory-card exchange", [] { mcdst = 1; }, 101},
};

TEST_F(Deadline, TheNextUpdateIsDueAtTheFirstThingThatFallsDue) {
  for (const DueCase& c : kDueCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setUp();
    psxTimeSchedule();
    EXPECT_EQ(psxTimeDue - kNow, c.due);
    // Due no earlier than the quiet path allows: one cycle less moves only the counts.
    if (c.due > 1 && c.due != 101) {
      u32 before = psxRegs->interrupt;
      update_hw(c.due - 1);
      EXPECT_TRUE(g_calls.empty()) << calls();
      EXPECT_EQ(psxRegs->interrupt, before);
    }
  }
}

TEST_F(Deadline, EventsAndInterruptRequestsBringTheDeadlineNearer) {
  psxTimeDue = kNow + 1000;
  psxEventSchedule(PSXINT_CDR, 300);
  EXPECT_EQ(psxTimeDue, kNow + 300);
  psxEventSchedule(PSXINT_SIO, 500);
  EXPECT_EQ(psxTimeDue, kNow + 300) << "a later event leaves it";
  psxEventSchedule(PSXINT_CDREAD, 0xFFFFFFFF);
  EXPECT_EQ(psxTimeDue, kNow + 300) << "a delay beyond reach leaves it";
  psxHwRaiseIrq(PSXIRQ_DMA);
  EXPECT_EQ(psxTimeDue, kNow);
}

TEST_F(Deadline, CountsReadOrWrittenBetweenUpdatesTakeTheTimeGathered) {
  psxTimeByDeadline = true;
  u32 base = psxCounters.base_count;
  psxRegs->cycle = kNow + 400;
  EXPECT_EQ(psxHwRead32(0x1F801100) & 0xFFFF, 50u) << "every eighth cycle";
  psxRegs->cycle += 80;
  EXPECT_EQ(psxHwRead16(0x1F801110), 480u);
  psxRegs->cycle += 80;
  EXPECT_EQ(psxHwRead8(0x1F801120), 560u & 0xFF);
  EXPECT_EQ(psxCounters.base_count, base + 560);
  EXPECT_EQ(psxTimeCharged, kNow + 560);
  // A count written takes the time before it; the deadline follows it.
  psxRegs->cycle += 60;
  psxRcntWcount(1, 0xFFF0, false);
  EXPECT_EQ(count(2), 620u);
  EXPECT_EQ(count(1), 0xFFF0);
  EXPECT_EQ(psxTimeDue, kNow + 620 + 15);
  // A limit on the way is left to the update.
  psxRegs->cycle += 100;
  EXPECT_EQ(psxHwRead16(0x1F801110), 0xFFF0u);
  EXPECT_EQ(psxTimeCharged, kNow + 620);
  // Outside deadline timing the cores charge their own time.
  psxTimeByDeadline = false;
  psxRcntWcount(1, 0, false);
  psxRegs->cycle += 100;
  EXPECT_EQ(psxHwRead16(0x1F801110), 0u);
}

TEST_F(Deadline, CountsReadInWordsThroughEveryPathTakeTheTimeGathered) {
  psxTimeByDeadline = true;
  psxRegs->cycle = kNow + 400;
  EXPECT_EQ(psxMemRead32(0x1F801110), 400u) << "the memory routine";
  psxRegs->cycle += 100;
  EXPECT_EQ(psxHwRead32(0x1F801120), 500u) << "the register routine";
  psxRegs->cycle += 100;
  EXPECT_EQ(psxMemRead32(0x1F801114) & 0x3FF, psxHu32(0x1114) & 0x3FF) << "a mode reads the page";
  EXPECT_EQ(psxTimeCharged, kNow + 500) << "and leaves the counts";
}

TEST_F(Deadline, ARestoredStateCountsFromItsOwnCycle) {
  gzFile f = gzopen("rcnt-deadline.gz", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(psxRcntFreeze(f, 1), 0);
  gzclose(f);
  psxRegs->cycle = 123456;
  f = gzopen("rcnt-deadline.gz", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(psxRcntFreeze(f, 0), 0);
  gzclose(f);
  EXPECT_EQ(psxTimeCharged, 123456u);
  EXPECT_EQ(psxTimeDue, 123456u + 0xFFFF);
}

// The counters' save-state section.
class RcntFreeze : public Timing {
 protected:
  // Returns the unpacked contents of the file. gzread gives 0 at the end and a negative value on
  // an error, and either one ends the loop.
  static std::vector<u8> readBack(const char* path) {
    gzFile f = gzopen(path, "rb");
    std::vector<u8> out;
    u8 buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
  }
};

TEST_F(RcntFreeze, SavesT0LimitAndPadding) {
  psxCounters.t0_limit = 0x12345678;
  gzFile f = gzopen("rcnt.gz", "wb");
  ASSERT_EQ(psxRcntFreeze(f, 1), 0);
  gzclose(f);
  std::vector<u8> data = readBack("rcnt.gz");
  // Four bytes of t0_limit, lowest byte first, followed by 4076 zero bytes. Loading expects the
  // same length.
  ASSERT_EQ(data.size(), 4080u);
  EXPECT_EQ(data[0], 0x78);
  EXPECT_EQ(data[3], 0x12);
  for (size_t i = 4; i < data.size(); i++) ASSERT_EQ(data[i], 0) << i;

  // Loading restores t0_limit only.
  psxCounters.t0_limit = 1;
  // Values that the file does not hold, so a load that touched these fields would show.
  psxCounters.t1_limit = 0x22;
  psxCounters.t2_limit = 0x33;
  psxCounters.base_count = 44;
  f = gzopen("rcnt.gz", "rb");
  EXPECT_EQ(psxRcntFreeze(f, 0), 0);
  gzclose(f);
  EXPECT_EQ(psxCounters.t0_limit, 0x12345678u);
  EXPECT_EQ(psxCounters.t1_limit, 0x22u);
  EXPECT_EQ(psxCounters.t2_limit, 0x33u);
  EXPECT_EQ(psxCounters.base_count, 44u);
}

// Every size is below the full 4080 bytes. With 100 or 4079 bytes the limit itself is there and
// just the padding is short, yet the load must fail and leave t0_limit at 7. The filler 0x5A would
// show if it had been stored.
TEST_F(RcntFreeze, ShortReadsAndWritesFail) {
  for (size_t size : {0, 2, 100, 4079}) {
    SCOPED_TRACE(size);
    gzFile f = gzopen("short.gz", "wb");
    std::vector<u8> bytes(size, 0x5A);
    if (size) gzwrite(f, bytes.data(), (unsigned)size);
    gzclose(f);
    psxCounters.t0_limit = 7;
    f = gzopen("short.gz", "rb");
    EXPECT_EQ(psxRcntFreeze(f, 0), -1);
    gzclose(f);
    EXPECT_EQ(psxCounters.t0_limit, 7u);
  }
  // A stream that takes no writes.
  gzFile f = gzopen("short.gz", "rb");
  // The file was left by the last case above. It is opened for reading, so zlib refuses the write.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(psxRcntFreeze(f, 1), -1);
  gzclose(f);
}

// Mode 2 is neither load nor save. The null file shows that the stream is not used before the mode
// is checked.
TEST_F(RcntFreeze, OtherModesDoNothing) {
  psxCounters.t0_limit = 9;
  EXPECT_EQ(psxRcntFreeze(nullptr, 2), 0);
  EXPECT_EQ(psxCounters.t0_limit, 9u);
}

}  // namespace
