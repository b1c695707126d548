// The handheld's CPU clock: the PLL, the clock dividers and the SDRAM refresh
// count, reached through a small register layer. Nothing in the program calls
// these routines; the menu's "Clock" row only shows a number.
#pragma once

#include "common.h"

// The two register blocks of the system-on-chip that the clock needs.
enum cpu_clock_block : u32 {
  CPU_CLOCK_CPM = 0,  // clock controls, 128 bytes at physical 0x10000000
  CPU_CLOCK_EMC = 1,  // external memory controller, 144 bytes at 0x13010000
};

// How the registers are reached. The handheld's backend maps them through
// /dev/mem; on any other host open fails and nothing is touched. Tests put a
// fake backend here.
struct cpu_clock_backend {
  int (*open)();  // 0 when the registers can be written, else -1
  void (*write32)(u32 block, u32 offset, u32 value);
  void (*write16)(u32 block, u32 offset, u16 value);
  void (*close)();
};
extern const cpu_clock_backend cpu_clock_devmem;
extern const cpu_clock_backend* cpu_clock_regs;

extern u32 loc_clock_in_mhz;

// Reaches the registers; 0, or -1 when this host's clock cannot be changed.
s32 cpu_init();
// Records the clock and, between 200 and 430 MHz, programs it.
void cpu_set_clock(u32 clock_in_mhz);
u32 cpu_get_clock();
// Programs the PLL, dividers and refresh count for clock Hz.
void pll_init(u32 clock);
// Back to 200 MHz, then lets go of the registers and flushes every stream and
// file system.
void cpu_deinit();
