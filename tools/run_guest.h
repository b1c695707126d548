// Headless guest runs for tools, tests and benchmarks: a machine without
// menu, display or BIOS image, guest programs loaded into its memory, and the
// register file printed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "common.h"

// Prepares the machine: configuration for a headless interpreter run (HLE
// BIOS, no BIOS image), the memory map on the first call, then a console reset.
// Every call resets; returns 0, or -1 when the memory map cannot be set up.
int guestMachineStart();

// Copies bytes into guest memory at a guest address (any RAM mirror, the
// scratchpad, the BIOS ROM image). Refuses the whole copy, writing nothing,
// when any byte would land outside those areas. Returns 0 or -1.
int guestWrite(u32 addr, const void* data, size_t size);
// Reads guest memory the same way; -1 when any byte lies outside.
int guestRead(u32 addr, void* out, size_t size);

// Sets up the software GPU (back end 0) drawing into a 320 x 240 screen
// buffer of the runner's own (returned), so that programs find it as on a
// console: its status answers, vertical blanks show the picture there.
u16* guestGpuStart();

// Runs the machine from its pc on the interpreter (rec false) or the
// recompiler for up to `instructions` instructions, stopping as soon as pc
// reaches stopPc when hasStop is set (the recompiler sees it only at a block
// start) and, with frames non-zero, within a few hundred instructions after
// that many vertical blanks. Returns 0 when the run stopped at either or,
// with neither asked for, used its budget; 2 when the budget ran out first;
// -1 when the recompiler cannot run here.
int guestRun(bool rec, bool hasStop, u32 stopPc, u32 instructions, u32 frames = 0);

// The guest's printf as C formats it, appended to out: the format at guest
// address a0, the arguments after it in a1-a3 and then in the words on the
// stack from sp + 16 (a 64-bit one at an even slot). The conversions d i u o
// x X c s p and %%, the flags # - 0 + and space, widths and precisions (also
// *) and the size letters hh h l ll j z t. The format and every string are
// read only inside their memory area and up to 4096 bytes; widths and
// numbers' precisions are capped at 32.
void guestPrintf(std::string* out);

// PS-X EXE images load with LoadExeImage (misc.h); raw programs get the
// stack kExeDefaultStack.

// Prints pc, the instruction word, the cycle count, the general registers,
// lo, hi and the exception registers as name=value pairs.
void guestPrintRegisters(FILE* out);
