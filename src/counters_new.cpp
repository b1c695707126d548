// Emulated time: the frame position, vertical blanks, the three root counters,
// the scheduled device events and the interrupt test, all advanced by update_hw.
#include "counters_new.h"

#include <sys/time.h>

#include "cdrom.h"
#include "dma.h"
#include "events.h"
#include "freeze.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mdec.h"
#include "pad.h"
#include "r3000a_new.h"
#include "sio.h"
#include "spu.h"

u32 PsxClockMult = uDefaultPsxMult;
u32 PsxClock = uDefaultPsxMult * uPsxClockBase;
u32 PsxPALClock = uDefaultPsxMult * uPsxClockBase / 50;
u32 PsxNTSCClock = uDefaultPsxMult * uPsxClockBase / 60;
u32 PsxCDClock = uDefaultPsxMult * uPsxClockBase / 75;
s32 PsxCycleMult = 2;
s32 use_wall_clock_time = 0;

psxCounterState psxCounters;

namespace {

// Host time at which the current frame began, in wall-clock mode.
timeval uhw_tv;

constexpr u32 kScanLinesPerSecond = 15734;

// Mode bits of the root counters.
inline bool rcnt0EveryCycle(u32 mode) { return mode & kRcntModeOtherClock; }
inline bool rcnt1CountsLines(u32 mode) { return mode & kRcntModeOtherClock; }
inline bool rcnt2Stopped(u32 mode) { return mode & kRcntModeStopped; }
inline bool rcnt2EighthCycles(u32 mode) { return mode & kRcntModeEighth; }
inline bool rcntIrqEnabled(u32 mode) { return mode & kRcntModeIrq; }

inline bool rcntCountsToTarget(u32 mode) { return mode & kRcntModeToTarget; }

inline u32 lineCycles() { return PsxClock / kScanLinesPerSecond; }

u32* rcntLimit(u32 n) {
  u32* limits[] = {&psxCounters.t0_limit, &psxCounters.t1_limit, &psxCounters.t2_limit};
  return limits[n];
}

void rcntSetLimit(u32 n, bool wide) {
  u32 target = psxHu16(kHwRcntTarget(n));
  u32 limit = 0xFFFF;
  if (rcntCountsToTarget(psxHu32(kHwRcntMode(n))) && (wide || target != 0)) limit = target;
  *rcntLimit(n) = limit;
}

// The register at off takes the value as plain memory of the register image.
void rcntStore(u32 off, u32 value, bool wide) {
  if (wide)
    psxHu32w(off, value);
  else
    psxHu16w(off, (u16)value);
}

// Counts a counter up by inc against its limit: reaching the limit from
// below wraps it to 0 (and may request its interrupt); a count already at or
// above a lowered limit counts on and wraps at 16 bits without a request.
void rcntStep(u32 n, u64 inc, u32 limit, u32 irq) {
  u32 mode = psxHu32(kHwRcntMode(n));
  u32 old = psxHu16(kHwRcntCount(n));
  u64 now = old + inc;
  if (now < limit) {
    psxHu16w(kHwRcntCount(n), (u16)now);
  } else if (old < limit) {
    psxHu16w(kHwRcntCount(n), 0);
    if (rcntIrqEnabled(mode)) psxHwRaiseIrq(irq);
  } else {
    psxHu16w(kHwRcntCount(n), (u16)now);
  }
}

// Counter 1 in line mode counts at most one line per update; a fresh line
// starts whatever the overshoot.
void rcnt1Line(u32 cycles) {
  s64 left = (s64)psxCounters.dec1_count - cycles;
  if (left > 0) {
    psxCounters.dec1_count = (int)left;
    return;
  }
  u32 count = (psxHu16(kHwRcntCount(1)) + 1u) & 0xFFFF;
  if (count == psxCounters.t1_limit) {
    count = 0;
    if (rcntIrqEnabled(psxHu32(kHwRcntMode(1)))) psxHwRaiseIrq(PSXIRQ_RCNT1);
  }
  psxHu16w(kHwRcntCount(1), (u16)count);
  psxCounters.dec1_count = (int)lineCycles();
}

// Host time since uhw_tv as emulated cycles, exact to the clock.
u32 wallClockCycles() {
  timeval now;
  gettimeofday(&now, nullptr);
  s64 us = (s64)(now.tv_sec - uhw_tv.tv_sec) * 1000000 + (now.tv_usec - uhw_tv.tv_usec);
  if (us <= 0) return 0;  // the host clock went back
  u64 cycles = (u64)(us / 1000000) * PsxClock + (u64)(us % 1000000) * PsxClock / 1000000;
  return cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)cycles;
}

// The scheduled device events in the order they are tested.
struct psxEvent {
  u32 bit;
  void (*handler)();
  bool onlyWithoutSio;
};
constexpr psxEvent kEvents[] = {
    {PSXINT_CDR, cdrInterrupt, false},
    {PSXINT_CDREAD, cdrReadInterrupt, false},
    {PSXINT_SIO, sioInterrupt, true},
    {PSXINT_GPUDMA, gpuDMAInterrupt, false},
    {PSXINT_MDECOUTDMA, mdec1DMAInterrupt, false},
};

// The event bits the update tests, with the pending-interrupt test.
constexpr u32 eventBits() {
  u32 bits = 1u << PSXINT_TESTIRQ;
  for (const psxEvent& e : kEvents) bits |= 1u << e.bit;
  return bits;
}
constexpr u32 kUpdateEventBits = eventBits();

// The count a counter takes after inc more units, as rcntStep gives it, or
// false when the step reaches the limit from below (a wrap, maybe a request).
// The count is the low half of its register word, read as one word.
inline bool quietCount(u32 n, u32 inc, u32 limit, u32* count) {
  u32 old = psxHu32(kHwRcntCount(n)) & 0xFFFF;
  u32 now = old + inc;  // inc below 0x10000: no wrap
  if (now >= limit && old < limit) return false;
  *count = now & 0xFFFF;
  return true;
}

inline u32 frameCycles() { return Config.PsxType ? PsxPALClock : PsxNTSCClock; }

// Moves the counts and the frame position on by `cycles`, exactly as the
// full update moves them, when that reaches no frame end and no counter
// limit or wrap and needs no exchange step. Returns false, having changed
// nothing, otherwise.
__attribute__((always_inline)) inline bool quietAdvance(u32 cycles) {
  if (use_wall_clock_time || mcdst || cycles >= 0x10000) return false;
  psxCounterState& c = psxCounters;
  u32 base = c.base_count + cycles;
  if (base >= frameCycles()) return false;

  u32 mode0 = psxHu32(kHwRcntMode(0)), mode1 = psxHu32(kHwRcntMode(1)), mode2 = psxHu32(kHwRcntMode(2));
  u32 n0, n1 = 0, n2 = 0;
  if (!quietCount(0, rcnt0EveryCycle(mode0) ? cycles : cycles >> 3, c.t0_limit, &n0)) return false;
  bool lines = rcnt1CountsLines(mode1);
  s64 left = (s64)c.dec1_count - cycles;
  if (lines ? left <= 0 : !quietCount(1, cycles, c.t1_limit, &n1)) return false;
  bool run2 = !rcnt2Stopped(mode2);
  if (run2 && !quietCount(2, rcnt2EighthCycles(mode2) ? cycles >> 3 : cycles, c.t2_limit, &n2)) return false;

  c.base_count = base;
  psxHu16w(kHwRcntCount(0), (u16)n0);
  if (lines)
    c.dec1_count = (int)left;
  else
    psxHu16w(kHwRcntCount(1), (u16)n1);
  if (run2) psxHu16w(kHwRcntCount(2), (u16)n2);
  return true;
}

// Most updates find no event, exchange or interrupt test pending and reach
// no frame end or counter limit: then only the counts move.
__attribute__((always_inline)) inline bool quietUpdate(u32 cycles) {
  return !(psxRegs->interrupt & kUpdateEventBits) && quietAdvance(cycles);
}

// Cycles until counter n, at `count` against `limit`, reaches its limit
// from below or wraps at 16 bits (where the quiet path stops), counting one
// unit every `shift`-th power of two cycles.
u32 cyclesToLimit(u32 count, u32 limit, u32 shift) {
  u32 units = count < limit ? limit - count : 0x10000 - count;
  return units << shift;
}

// Cycles from the last update until the next one is due.
u32 cyclesUntilDue() {
  const psxRegisterFile* r = psxRegs;
  // An exchange step and the host clock ask for an update at about every
  // hundred cycles, as the cores' accumulators gave them.
  if (use_wall_clock_time || mcdst) return 101;
  if (r->interrupt & (1u << PSXINT_TESTIRQ)) return 0;
  const psxCounterState& c = psxCounters;
  u32 frame = frameCycles();
  u32 due = c.base_count < frame ? frame - c.base_count : 0;
  auto sooner = [&due](u32 d) { due = d < due ? d : due; };
  u32 mode0 = psxHu32(kHwRcntMode(0)), mode1 = psxHu32(kHwRcntMode(1)), mode2 = psxHu32(kHwRcntMode(2));
  sooner(cyclesToLimit(psxHu16(kHwRcntCount(0)), c.t0_limit, rcnt0EveryCycle(mode0) ? 0 : 3));
  if (rcnt1CountsLines(mode1))
    sooner(c.dec1_count > 0 ? (u32)c.dec1_count : 0);
  else
    sooner(cyclesToLimit(psxHu16(kHwRcntCount(1)), c.t1_limit, 0));
  if (!rcnt2Stopped(mode2))
    sooner(cyclesToLimit(psxHu16(kHwRcntCount(2)), c.t2_limit, rcnt2EighthCycles(mode2) ? 3 : 0));
  for (const psxEvent& e : kEvents) {
    if ((e.onlyWithoutSio && Config.Sio) || !((r->interrupt >> e.bit) & 1)) continue;
    // Due `delay` cycles after its start, which may lie past the last
    // charge (scheduled since).
    u32 w = psxEventStartWord(e.bit);
    u32 start = r->intCycle[w], delay = r->intCycle[w + 1];
    s32 ahead = (s32)(start - psxTimeCharged);
    if (ahead > 0)
      sooner(delay > 0xFFFFFFFFu - (u32)ahead ? 0xFFFFFFFFu : delay + (u32)ahead);
    else
      sooner(delay > (u32)-ahead ? delay - (u32)-ahead : 0);
  }
  return due;
}

// The full update, off the quiet path so that its frame stays out of it.
__attribute__((noinline)) void fullUpdate(u32 cycles) {
  psxCounterState& c = psxCounters;

  if (!use_wall_clock_time) {
    c.base_count += cycles;
  } else {
    if (uhw_tv.tv_sec == 0) gettimeofday(&uhw_tv, nullptr);
    c.base_count = wallClockCycles();
  }

  u32 frame = frameCycles();
  if (c.base_count >= frame) {
    c.base_count = 0;  // time past the frame end is dropped: one frame per call
    if (use_wall_clock_time) gettimeofday(&uhw_tv, nullptr);
    UpdateKelKeys();
    // A failed boot from the in-game menu leaves no machine to go on with.
    if (!psxH || !psxRegs) return;
    GPU_vSinc();
    SPU_async(Config.PsxType);
    psxHwRaiseIrq(PSXIRQ_VBLANK);
  }

  u32 mode0 = psxHu32(kHwRcntMode(0));
  rcntStep(0, rcnt0EveryCycle(mode0) ? cycles : cycles >> 3, c.t0_limit, PSXIRQ_RCNT0);

  if (rcnt1CountsLines(psxHu32(kHwRcntMode(1))))
    rcnt1Line(cycles);
  else
    rcntStep(1, cycles, c.t1_limit, PSXIRQ_RCNT1);

  u32 mode2 = psxHu32(kHwRcntMode(2));
  if (!rcnt2Stopped(mode2))
    rcntStep(2, rcnt2EighthCycles(mode2) ? cycles >> 3 : cycles, c.t2_limit, PSXIRQ_RCNT2);

  // A memory-card exchange runs its steps at every update.
  if (mcdst) {
    psxRegs->interrupt &= ~(1u << PSXINT_SIO);
    sioInterrupt();
  }

  // Each test reads the bits afresh: an event that an earlier handler
  // schedules is seen at its own place in the same pass.
  for (const psxEvent& e : kEvents) {
    if (e.onlyWithoutSio && Config.Sio) continue;
    psxRegisterFile* r = psxRegs;
    u32 mask = 1u << e.bit, w = psxEventStartWord(e.bit);
    if ((r->interrupt & mask) && r->cycle - r->intCycle[w] >= r->intCycle[w + 1]) {
      r->interrupt &= ~mask;
      e.handler();
    }
  }

  psxRegisterFile* r = psxRegs;
  if (r->interrupt & (1u << PSXINT_TESTIRQ)) {
    r->interrupt &= ~(1u << PSXINT_TESTIRQ);
    if ((psxHu32(kHwIStat) & psxHu32(kHwIMask)) && (r->CP0.n.Status & 0x401) == 0x401)
      psxException(0x400, 0);
  }
}

}  // namespace

void update_hw(u32 cycles) {
  if (!quietUpdate(cycles)) fullUpdate(cycles);
}

bool psxTimeByDeadline = false;
u32 psxTimeCharged = 0;
u32 psxTimeDue = 0;

bool psxTimeHasEnd = false;
u32 psxTimeEnd = 0;

void psxTimeSchedule() {
  psxTimeDue = psxTimeCharged + cyclesUntilDue();
  if (psxTimeHasEnd) psxTimeDueBy(psxTimeEnd);
}

void psxRcntSync() {
  if (!psxTimeByDeadline) return;
  u32 cycles = psxRegs->cycle - psxTimeCharged;
  if (cycles != 0 && quietAdvance(cycles)) psxTimeCharged = psxRegs->cycle;
}

namespace {

// A counter write under deadline timing: the old count moves on to now
// first, and the write may bring the next limit nearer or move it away.
template <typename Write>
void rcntWrite(Write write) {
  psxRcntSync();
  write();
  if (psxTimeByDeadline) psxTimeSchedule();
}

}  // namespace

void psxRcntWcount(u32 n, u32 value, bool wide) {
  rcntWrite([&] { rcntStore(kHwRcntCount(n), value, wide); });
}

void psxRcntWmode(u32 n, u32 value, bool wide) {
  rcntWrite([&] {
    rcntStore(kHwRcntMode(n), value, wide);
    rcntSetLimit(n, wide);
  });
}

void psxRcntWtarget(u32 n, u32 value, bool wide) {
  rcntWrite([&] {
    rcntStore(kHwRcntTarget(n), value, wide);
    rcntSetLimit(n, wide);
  });
}

void psxRcntInit() {
  psxCounters.t0_limit = psxCounters.t1_limit = psxCounters.t2_limit = 0xFFFF;
  psxCounters.base_count = 0;
  psxCounters.dec1_count = (int)lineCycles();
  if (psxRegs) psxTimeCharged = psxTimeDue = psxRegs->cycle;
}

// The section carries t0_limit and zero padding; the other limits keep their
// values, and the counter registers come back with the I/O page.
int psxRcntFreeze(gzFile f, s32 Mode) {
  return freezeSection(
      f, Mode,
      [](auto& io) {
        io.word(psxCounters.t0_limit);
        io.zeros(kRcntFreezeSize - 4);
      },
      [](const StateLoad&) { return true; },
      [] {
        // The register file came back before this section: deadline timing
        // counts from the restored cycle.
        if (psxRegs) {
          psxTimeCharged = psxRegs->cycle;
          psxTimeSchedule();
        }
      });
}
