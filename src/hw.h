// Hardware-register I/O of the page at 0x1F801000 (and its mirrors in the
// kernel segments: the registers are told apart by their offset).
#pragma once

#include <zlib.h>

#include <cstring>

#include "common.h"
#include "mem.h"
#include "events.h"

void psxHwReset();
u8 psxHwRead8(u32 add);
u16 psxHwRead16(u32 add);
u32 psxHwRead32(u32 add);
void psxHwWrite8(u32 add, u8 value);
void psxHwWrite16(u32 add, u16 value);
void psxHwWrite32(u32 add, u32 value);
int psxHwFreeze(gzFile f, s32 Mode);
constexpr u32 kHwFreezeSize = 4096;  // the save-state section

// Offsets of the registers in the I/O page psxH that several devices use.
// I_STAT and I_MASK: kHwIStat and kHwIMask (events.h).
constexpr u32 kHwDpcr = 0x10F0;   // DMA control: bit 3 + 4n enables channel n
constexpr u32 kHwDicr = 0x10F4;   // DMA interrupt: bit 16 + n enable, bit 24 + n flag
// The guest address of the register at offset off of the I/O page.
inline constexpr u32 kHwAddr(u32 off) { return 0x1F800000 + off; }
inline constexpr u32 kHwDmaMadr(u32 n) { return 0x1080 + 0x10 * n; }
inline constexpr u32 kHwDmaBcr(u32 n) { return 0x1084 + 0x10 * n; }
inline constexpr u32 kHwDmaChcr(u32 n) { return 0x1088 + 0x10 * n; }
inline constexpr u32 kHwRcntCount(u32 n) { return 0x1100 + 0x10 * n; }
inline constexpr u32 kHwRcntMode(u32 n) { return 0x1104 + 0x10 * n; }
inline constexpr u32 kHwRcntTarget(u32 n) { return 0x1108 + 0x10 * n; }

// The register image, little-endian at byte offset off of the I/O page.
inline u8 psxHu8(u32 off) { return (u8)psxH[off]; }
inline u16 psxHu16(u32 off) {
  u16 v;
  memcpy(&v, psxH + off, 2);
  return v;
}
inline u32 psxHu32(u32 off) {
  u32 v;
  memcpy(&v, psxH + off, 4);
  return v;
}
// The word of the register image at off & ~3 (psxH is word-aligned).
inline u32 psxHu32Aligned(u32 off) {
  u32 v;
  memcpy(&v, __builtin_assume_aligned(psxH + (off & ~3u), 4), 4);
  return v;
}
// True when a 32-bit read at offset off of the I/O page answers from the
// register image as it stands: every register but the serial data port, GPU
// data and status, the MDEC ports and the counters' counts (brought up to
// date first).
inline bool psxHwImageRead32(u32 off) {
  bool count = off - kHwRcntCount(0) < kHwRcntCount(3) - kHwRcntCount(0) && (off & 0xF) < 4;
  return off - 0x1810u >= 0x18 && off != 0x1040u && !count;
}
inline void psxHu8w(u32 off, u8 v) { psxH[off] = (s8)v; }
inline void psxHu16w(u32 off, u16 v) { memcpy(psxH + off, &v, 2); }
inline void psxHu32w(u32 off, u32 v) { memcpy(psxH + off, &v, 4); }
