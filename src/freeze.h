// Save-state sections written and read field by field over the open gzip
// stream: values little-endian, and the first short read or write is kept,
// so a section's writer can report it.
#pragma once

#include <zlib.h>

#include <cstring>

#include "common.h"

// The modes of a device's freeze function. kFreezeCheck reads the section
// aside and only says whether it would load (-1 when not), changing
// nothing; a device whose reading refuses nothing moves nothing in it, and
// its section is then skipped.
constexpr s32 kFreezeRead = 0;
constexpr s32 kFreezeWrite = 1;
constexpr s32 kFreezeCheck = 3;  // (2 is the sound record's size query)

struct StateWriter {
  gzFile f;
  bool ok;

  explicit StateWriter(gzFile file) : f(file), ok(file != nullptr) {}
  void bytes(const void* p, u32 n) {
    if (ok && n && gzwrite(f, p, n) != (int)n) ok = false;
  }
  void u32le(u32 v) {
    const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    bytes(b, 4);
  }
  void zeros(u32 n) {
    static const u8 zero[1024] = {};
    while (n) {
      u32 k = n < sizeof(zero) ? n : (u32)sizeof(zero);
      bytes(zero, k);
      n -= k;
    }
  }
};

struct StateReader {
  gzFile f;
  bool ok;

  explicit StateReader(gzFile file) : f(file), ok(file != nullptr) {}
  // After a failure the destination is zero-filled, never left half read.
  void bytes(void* p, u32 n) {
    if (ok && n && gzread(f, p, n) != (int)n) ok = false;
    if (!ok) memset(p, 0, n);
  }
  u32 u32le() {
    u8 b[4];
    bytes(b, 4);
    return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
  }
  void skip(u32 n) {
    u8 sink[1024];
    while (n && ok) {
      u32 k = n < sizeof(sink) ? n : (u32)sizeof(sink);
      bytes(sink, k);
      n -= k;
    }
  }
};
