// The HLE trap table: the handlers of trap words 0 to 5.
#pragma once

#include "common.h"

// A trap word: primary opcode 0x3B with the trap number n in the low half.
constexpr u32 hleTrapWord(u32 n) { return 0xEC000000u + n; }
constexpr u32 kHleTrapHandlers = 6;

// Each handler takes the cycles of the block that reached the trap and returns
// the dispatcher's next host block; the interpreter, which charges its own
// time, passes 0 and ignores the result. Entries 6 to 255 are null.
extern u32 (*psxHLEt[256])(u32 cycles);
