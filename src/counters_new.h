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
