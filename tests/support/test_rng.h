// A small seeded generator for the randomised tests: the same seed gives the
// same cases on every host, so a failure can be replayed.
#pragma once

#include "common.h"

struct Rng {
  u64 s;
  // salt keeps the streams of different test files apart for one seed.
  explicit Rng(u64 seed, u64 salt = 1) : s(seed * 0x9E3779B97F4A7C15ull + salt) {}
  u32 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (u32)(s >> 16);
  }
  u32 below(u32 n) { return next() % n; }
  s32 range(s32 lo, s32 hi) { return lo + (s32)below((u32)(hi - lo + 1)); }
  bool chance(u32 oneIn) { return below(oneIn) == 0; }
};
