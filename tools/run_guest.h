// Headless guest runs for tools, tests and benchmarks: a machine without
// menu, display or BIOS image, guest programs loaded into its memory, and the
// register file printed.
#pragma once

#include <cstddef>
#include <cstdio>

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

// PS-X EXE images load with LoadExeImage (misc.h); raw programs get the
// stack kExeDefaultStack.

// Prints pc, the instruction word, the cycle count, the general registers,
// lo, hi and the exception registers as name=value pairs.
void guestPrintRegisters(FILE* out);
