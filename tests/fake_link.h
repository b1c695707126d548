// Fakes of the core's calls into other devices. A test executable that links
// with -Wl,--wrap=SYMBOL has every call from the core to SYMBOL (the mangled
// name) reach the function declared with CORVANE_FAKE_OF(SYMBOL) instead; the
// product keeps its own definitions.
#pragma once

#define CORVANE_FAKE_OF(symbol) asm("__wrap_" #symbol)
