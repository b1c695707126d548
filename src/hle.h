// The HLE trap table: the handlers of trap words 0 to 5.
#pragma once

#include "common.h"

// Each handler takes the cycles of the block that reached the trap and returns
// the dispatcher's next host block; the interpreter, which charges its own
// time, passes 0 and ignores the result.
extern u32 (*psxHLEt[256])(u32 cycles);
