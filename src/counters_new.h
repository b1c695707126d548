// Emulated time: frame ends, vertical blanks, root counters and device events.
#pragma once

#include <zlib.h>

#include "common.h"

extern u32 PsxClock;      // emulated clock in Hz
extern u32 PsxClockMult;  // percent of the console's clock (2 to 200)
extern u32 PsxPALClock;   // cycles per PAL frame
extern u32 PsxNTSCClock;  // cycles per NTSC frame
extern u32 PsxCDClock;    // cycles per CD sector time
extern s32 PsxCycleMult;  // cycles charged per executed instruction
extern s32 use_wall_clock_time;

void update_hw(u32 cycles);
void psxRcntInit();
int psxRcntFreeze(gzFile f, s32 Mode);
