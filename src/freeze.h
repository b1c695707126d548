// Save-state sections written and read field by field over the open gzip
// stream: values little-endian, and the first short read or write is kept,
// so a section's writer can report it.
//
// A device lists its section's fields once, in a generic function of the
// direction (StateSave or StateLoad) that freezeSection runs in every mode:
// the same list writes the fields and reads them back, so the two sides
// cannot drift apart.
#pragma once

#include <zlib.h>

#include <cassert>
#include <cstddef>
#include <cstring>

#include "common.h"

// The modes of a device's freeze function. kFreezeCheck reads the section
// aside and only says whether it would load (-1 when not), changing nothing.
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

// Saving: every field handed is written.
class StateSave {
 public:
  explicit StateSave(gzFile f) : w_(f) {}
  // A value of up to 32 bits as a 4-byte word.
  template <class T>
  void word(const T& v) {
    static_assert(sizeof(T) <= 4, "a word holds up to 32 bits");
    w_.u32le((u32)v);
  }
  template <class T, size_t N>
  void words(const T (&a)[N]) {
    for (const T& v : a) word(v);
  }
  // A record kept in the file as it lies in memory.
  void bytes(const void* p, u32 n) { w_.bytes(p, n); }
  // Reserved bytes: zero in the file.
  void zeros(u32 n) { w_.zeros(n); }
  bool ok() const { return w_.ok; }

 private:
  StateWriter w_;
};

// Loading: every field handed is read into a record aside, with the place it
// belongs to; the machine keeps its values until commit() puts the fields in
// place. The checks after loading look at (and may change) the values aside
// through value() and set(). One load at a time: the record aside is shared.
class StateLoad {
 public:
  // The bytes and the number of fields a section may read aside.
  static constexpr u32 kAsideBytes = 40 * 1024;
  static constexpr u32 kAsideFields = 32;

  explicit StateLoad(gzFile f) : r_(f) {}
  template <class T>
  void word(T& v) {
    static_assert(sizeof(T) <= 4, "a word holds up to 32 bits");
    T x = (T)r_.u32le();
    u8* p = stage(&v, sizeof(T));
    if (p) memcpy(p, &x, sizeof(T));
  }
  template <class T, size_t N>
  void words(T (&a)[N]) {
    u8* p = stage(a, sizeof(a));
    for (size_t i = 0; i < N; i++) {
      T x = (T)r_.u32le();
      if (p) memcpy(p + i * sizeof(T), &x, sizeof(T));
    }
  }
  void bytes(void* p, u32 n) {
    u8* at = stage(p, n);
    if (at) r_.bytes(at, n);
  }
  void zeros(u32 n) { r_.skip(n); }
  bool ok() const { return r_.ok && fit_; }

  // The value read for field, a field handed whole or a part of a record
  // handed as bytes.
  template <class T>
  T value(const T& field) const {
    T v;
    memcpy(&v, aside(&field, sizeof(T)), sizeof(T));
    return v;
  }
  template <class T>
  void set(T& field, T v) {
    memcpy(aside(&field, sizeof(T)), &v, sizeof(T));
  }
  // Puts every field read aside in its place.
  void commit() {
    for (u32 i = 0; i < fields_; i++) memcpy(field_[i].place, kept() + field_[i].at, field_[i].size);
  }

 private:
  struct Field {
    void* place;
    u32 at;
    u32 size;
  };
  static u8* kept() {
    static u8 record[kAsideBytes];
    return record;
  }
  // Room aside for a field of n bytes that belongs at place, or null (the
  // load then fails) when the record aside is full.
  u8* stage(void* place, u32 n) {
    if (fields_ == kAsideFields || n > kAsideBytes - used_) {
      fit_ = false;
      return nullptr;
    }
    field_[fields_++] = {place, used_, n};
    used_ += n;
    return kept() + used_ - n;
  }
  u8* aside(const void* place, u32 n) const {
    const u8* p = (const u8*)place;
    for (u32 i = 0; i < fields_; i++) {
      const u8* start = (const u8*)field_[i].place;
      if (p >= start && p + n <= start + field_[i].size) return kept() + field_[i].at + (p - start);
    }
    assert(!"a value asked for a field that was not read");
    return kept();
  }

  StateReader r_;
  Field field_[kAsideFields];
  u32 fields_ = 0;
  u32 used_ = 0;
  bool fit_ = true;
};

// A device's freeze function in every mode, from its section's fields (a
// generic callable taking a StateSave or a StateLoad), the checks of the
// values read aside (false refuses the section, -1; they may also change a
// value aside) and what follows once the fields are in place. Other modes
// do nothing and give 0.
template <class Fields, class Check, class Loaded>
s32 freezeSection(gzFile f, s32 mode, Fields fields, Check check, Loaded loaded) {
  if (mode == kFreezeWrite) {
    StateSave s(f);
    fields(s);
    return s.ok() ? 0 : -1;
  }
  if (mode != kFreezeRead && mode != kFreezeCheck) return 0;
  StateLoad l(f);
  fields(l);
  if (!l.ok() || !check(l)) return -1;
  if (mode == kFreezeCheck) return 0;
  l.commit();
  loaded();
  return 0;
}

template <class Fields>
s32 freezeSection(gzFile f, s32 mode, Fields fields) {
  return freezeSection(
      f, mode, fields, [](const StateLoad&) { return true; }, [] {});
}
