// The HLE trap table: the handlers of trap words 0 to 5 (none until the HLE
// BIOS fills them).
#include "hle.h"

u32 (*psxHLEt[256])(u32);
