// What a device asks of the machine core: events scheduled in emulated time
// and interrupt requests. Devices include this rather than the core's own
// headers.
#pragma once

#include <cstring>

#include "common.h"
#include "mem.h"
#include "regfile.h"

// Numbers of the pending-event bits in psxRegs->interrupt.
enum psxEventBits : u32 {
  PSXINT_CDR = 2,         // CD-ROM command completion
  PSXINT_SIO = 7,         // serial port
  PSXINT_CDREAD = 18,     // CD-ROM sector read
  PSXINT_GPUDMA = 24,     // GPU DMA completion
  PSXINT_MDECOUTDMA = 25, // MDEC output DMA completion
  PSXINT_TESTIRQ = 31,    // test for a pending interrupt at the end of the update
};

// The intCycle index of a scheduled event's start word; its delay word
// follows. Events 2, 7 and 18 keep them at their own number, the two DMA
// completions further up.
constexpr u32 psxEventStartWord(u32 bit) {
  return bit == PSXINT_GPUDMA ? 27 : bit == PSXINT_MDECOUTDMA ? 29 : bit;
}

// The cycle at which the next time update is due under deadline timing
// (counters_new.h).
extern u32 psxTimeDue;
inline void psxTimeDueBy(u32 at) {
  if ((s32)(at - psxTimeDue) < 0) psxTimeDue = at;
}

// Schedules device event `bit` to fire once `cycles` CPU cycles (the units of
// psxRegs->cycle) have passed from now; a pending one is restarted. The
// machine core's update calls the event's handler once it is due.
inline void psxEventSchedule(u32 bit, u32 cycles) {
  u32 w = psxEventStartWord(bit);
  psxRegs->interrupt |= 1u << bit;
  psxRegs->intCycle[w] = psxRegs->cycle;
  psxRegs->intCycle[w + 1] = cycles;
  psxTimeDueBy(psxRegs->cycle + (cycles < 0x7FFFFFFF ? cycles : 0x7FFFFFFF));
}
// Asks the next time update to test for a pending interrupt, and for that
// update to come at the next block exit.
inline void psxRequestIrqTest() {
  psxRegs->interrupt |= 1u << PSXINT_TESTIRQ;
  psxTimeDueBy(psxRegs->cycle);
}
inline void psxEventCancel(u32 bit) { psxRegs->interrupt &= ~(1u << bit); }
inline bool psxEventPending(u32 bit) { return (psxRegs->interrupt >> bit) & 1; }

// Bits of I_STAT (0x1F801070) and I_MASK (0x1F801074).
enum psxIrqBits : u32 {
  PSXIRQ_VBLANK = 0x1,
  PSXIRQ_CDROM = 0x4,
  PSXIRQ_DMA = 0x8,
  PSXIRQ_RCNT0 = 0x10,
  PSXIRQ_RCNT1 = 0x20,
  PSXIRQ_RCNT2 = 0x40,
  PSXIRQ_SIO = 0x80,
  PSXIRQ_SPU = 0x200,
};

// Their offsets in the I/O page psxH.
constexpr u32 kHwIStat = 0x1070;  // interrupt status (psxIrqBits)
constexpr u32 kHwIMask = 0x1074;  // interrupt mask

// Requests an interrupt: ORs the psxIrqBits into I_STAT and asks the next
// time update to test for a pending interrupt.
inline void psxHwRaiseIrq(u32 bits) {
  u32 stat;
  memcpy(&stat, psxH + kHwIStat, 4);
  stat |= bits;
  memcpy(psxH + kHwIStat, &stat, 4);
  psxRequestIrqTest();
}
