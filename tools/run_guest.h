// Headless guest runs for tools, tests and benchmarks: a machine without
// menu, display or BIOS image, guest programs loaded into its memory, and the
// register file printed.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common.h"

// Default stack of a PS-X EXE whose header names none, and of raw programs.
constexpr u32 kGuestDefaultSp = 0x801FFF00;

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

// Loads a PS-X EXE image (the 2048-byte header sector, then the body): the
// body goes to its load address and pc, gp and sp are set from the header.
// Returns 0, or -1 (with a reason in `error` when given) for an image that is
// not a PS-X EXE, is shorter than its header says, or does not fit in memory.
int guestLoadExe(const void* image, size_t size, const char** error = nullptr);
// True when the image begins with the PS-X EXE identification.
bool guestIsExe(const void* image, size_t size);

// Prints pc, the instruction word, the cycle count, the general registers,
// lo, hi and the exception registers as name=value pairs.
void guestPrintRegisters(FILE* out);
