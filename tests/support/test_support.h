// What many tests share: the seeded generator of the randomised tests, a
// temporary directory inside the test's scratch directory, and the fixture
// of a bare machine (memory and register file, no devices).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "mem.h"
#include "r3000a_new.h"

// A small seeded generator for the randomised tests: the same seed gives the
// same cases on every host, so a failure can be replayed.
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
  u32 operator()() { return next(); }
  u32 below(u32 n) { return next() % n; }
  s32 range(s32 lo, s32 hi) { return lo + (s32)below((u32)(hi - lo + 1)); }
  bool chance(u32 oneIn) { return below(oneIn) == 0; }
};

// Every test case runs in a fresh working directory of its own (its ctest
// scratch directory, or one made and removed once it has passed where the
// program runs all its tests at once, test_support.cpp); whatever a test writes there by a relative name (debug.txt,
// memory cards, ...) never meets another test's files.
//
// A fresh directory inside a test's working directory, removed with
// everything in it when the object goes. dir() is absolute;
// it is empty when the directory could not be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The whole file at path, as bytes or as text; empty when it cannot be read.
std::vector<u8> readFile(const std::string& path);
std::string readText(const std::string& path);
// Writes bytes as the whole file at path; false when that fails.
bool writeFile(const std::string& path, const std::vector<u8>& bytes);
// n bytes of a pattern that differs with seed and repeats in no short period.
std::vector<u8> pattern(size_t n, u32 seed);

// The words one after the other, a space between each two: a fake's call
// log in one string that a test compares whole.
inline std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Puts a key press (type SDL_KEYDOWN) or release (SDL_KEYUP) of the key sym
// into SDL's event queue, as the keyboard would; false if the queue refused.
bool pushKey(u8 type, int sym);

// The content of a gzip file (empty when it cannot be read), and a gzip file
// of data (false when it cannot be written): save states as the tests shape them.
std::vector<u8> gunzipFile(const std::string& path);
bool gzipFile(const std::string& path, const std::vector<u8>& data);

// A bare machine: the memory map (all areas zero), a cleared register file
// and, afterwards, the configuration as it was and the do-nothing GPU back
// end. Tests of the memory layer and of the devices on the I/O page derive
// from it and add their own fakes.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Config;
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
    ASSERT_EQ(psxMemInit(), 0);
  }
  void TearDown() override {
    register_NOGPU();
    psxMemShutdown();
    Config = saved_;
  }

 private:
  ConfigRecord saved_;
};
