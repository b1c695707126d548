// Emulated time: frame ends, vertical blanks, root counters and device events.
#pragma once

#include <zlib.h>

#include "common.h"

constexpr u32 uPsxClockBase = 338688;  // Hz per percent of the console's clock
constexpr u32 uDefaultPsxMult = 100;

extern u32 PsxClock;      // emulated clock in Hz
extern u32 PsxClockMult;  // percent of the console's clock (2 to 200)
extern u32 PsxPALClock;   // cycles per PAL frame
extern u32 PsxNTSCClock;  // cycles per NTSC frame
extern u32 PsxCDClock;    // cycles per CD sector time
extern s32 PsxCycleMult;  // cycles charged per executed instruction
extern s32 use_wall_clock_time;

// The root-counter state.
struct psxCounterState {
  u32 t0_limit, t1_limit, t2_limit;  // where counters 0-2 wrap to 0; 0xFFFF without a target
  u32 base_count;                    // cycles since the last frame end
  int dec1_count;                    // cycles left in the scan line (counter 1 in line mode)
};
extern psxCounterState psxCounters;

void update_hw(u32 cycles);

// Time by deadline, while translated code runs (psxTimeByDeadline): update_hw
// is given the cycles from psxTimeCharged up to psxRegs->cycle once that
// reaches psxTimeDue (events.h), the cycle at which the next thing is
// due (a frame end, a counter at its limit or wrap, a scan line of counter
// 1, a scheduled event, an interrupt test). Between updates the counts stand
// still in the I/O page; psxRcntSync moves them on before the guest reads or
// writes a counter. Nothing of it is saved: psxTimeSchedule derives it
// afresh.
extern bool psxTimeByDeadline;
extern u32 psxTimeCharged;
// The end of a bounded run of translated code: due no later than it.
extern bool psxTimeHasEnd;
extern u32 psxTimeEnd;
// psxTimeDue from the machine's state, counted from psxTimeCharged.
void psxTimeSchedule();
// Moves the counts and the frame position on to psxRegs->cycle when nothing
// falls due on the way (it then waits for the update); does nothing outside
// deadline timing.
void psxRcntSync();
// Before a read of the I/O page word at offset off: a counter's count is
// brought up to date.
inline void psxRcntBeforeRead(u32 off) {
  if (off - 0x1100 < 0x30 && (off & 0xF) < 4) psxRcntSync();
}

// Bits of a root counter's mode word (kHwRcntMode) that the counting reads.
constexpr u32 kRcntModeStopped = 0x1;       // counter 2: it does not count
constexpr u32 kRcntModeToTarget = 0x8;      // the count wraps at the target (else at 0xFFFF)
constexpr u32 kRcntModeIrq = 0x50;          // either bit: reaching the limit requests the interrupt
constexpr u32 kRcntModeOtherClock = 0x100;  // counter 0 counts every cycle (else every eighth), counter 1 scan lines
constexpr u32 kRcntModeEighth = 0x200;      // counter 2: every eighth cycle

// Writes to the registers of root counter n (0-2), 16 bits wide, or 32 with
// wide: the count, the mode and the target. Mode and target set where the
// counter wraps: at the target while mode bit 3 asks for it, else at 0xFFFF;
// a 16-bit write never sets a target of 0, a 32-bit one can.
void psxRcntWcount(u32 n, u32 value, bool wide);
void psxRcntWmode(u32 n, u32 value, bool wide);
void psxRcntWtarget(u32 n, u32 value, bool wide);
void psxRcntInit();
int psxRcntFreeze(gzFile f, s32 Mode);
constexpr u32 kRcntFreezeSize = 4080;  // the save-state section
