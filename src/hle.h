// The HLE trap table: the handlers of trap words 0 to 5.
#pragma once

#include "common.h"

extern void (*psxHLEt[256])();
