// Shared plumbing of the fuzz targets: one headless machine per process, a
// reader over the fuzzer's bytes, scratch files, and the check that no input
// wrote outside the guest areas.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common.h"

// A cursor over the input. Reads past the end give zero bytes, so every
// input, however short, is a complete program of operations.
class FuzzInput {
 public:
  FuzzInput(const u8* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  size_t left() const { return empty() ? 0 : (size_t)(end_ - p_); }
  u8 u8v() { return empty() ? 0 : *p_++; }
  u16 u16v() { return (u16)(u8v() | (u8v() << 8)); }
  u32 u32v() { return u16v() | ((u32)u16v() << 16); }
  // Up to n bytes (fewer at the end).
  std::vector<u8> bytes(size_t n) {
    n = n < left() ? n : left();
    std::vector<u8> v(p_, p_ + n);
    p_ += n;
    return v;
  }
  std::vector<u8> rest() { return bytes(left()); }

 private:
  const u8* p_;
  const u8* end_;
};

// Starts the platform (SDL dummy drivers, the debug log in the working
// directory), the memory map, the GPU back end and the sound stub once per
// process, with the HLE BIOS and the interpreter configured. Returns false
// when the machine cannot start.
bool fuzzMachineOnce();
// Resets the console between inputs: configuration defaults with HLE and
// the interpreter, memory cleared, registers and devices reset.
void fuzzMachineReset();

// A file in the working directory (the fuzzer's run directory) holding data;
// returns its path.
std::string fuzzWriteFile(const char* name, const std::vector<u8>& data);

// A raw image of 2352-byte mode 2 sectors: lead zero sectors, then the data.
// From kRawFromUserData each sector carries 2048 bytes at its user data (a
// form 1 sector with a zero subheader); from kRawFromSubheader it carries
// 2336, its subheader included, so that the data can make XA audio sectors.
// The last sector is padded with zeros.
constexpr u32 kRawFromSubheader = 16, kRawFromUserData = 24;
std::vector<u8> fuzzRawImage(const std::vector<u8>& data, u32 lead, u32 from = kRawFromUserData);
// Opens path as the disc image (the component start-up's reader step);
// false when the reader refuses it.
bool fuzzInsertDisc(const std::string& path);
void fuzzEjectDisc();

// Ends the process (a finding) when any guard byte behind a guest area, the
// shared zero page or video memory's guard is no longer zero.
void fuzzCheckGuards();
