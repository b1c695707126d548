// Command-line arguments of the tools.
#pragma once

#include <cerrno>
#include <cstdlib>

#include "common.h"

// A number in C notation (decimal, 0x hex or 0 octal) that fits 32 bits, the
// whole of text; false for anything else.
inline bool parseU32(const char* text, u32* out) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 0);
  if (errno || end == text || *end || v > 0xFFFFFFFFull) return false;
  *out = (u32)v;
  return true;
}
