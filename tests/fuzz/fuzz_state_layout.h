// The save-state stream as the fuzz target takes it, shared with the seed
// maker. A leading byte with bit 0 set: the rest is the state file as it
// stands (gzip). Otherwise the rest is a compact state: only the parts a
// loader interprets, the bulk (RAM, ROM, video memory) left zero.
#pragma once

#include "common.h"

constexpr u32 kStateHeader = 32;
constexpr u32 kStateReserved = 36864;
constexpr u32 kStateRam = 0x200000;
constexpr u32 kStateRom = 0x80000;
constexpr u32 kStateIoPage = 0x10000;
constexpr u32 kStateRegs = 936;
constexpr u32 kStateGpuHead = 8 + 1024;  // Version, GP1, Control
constexpr u32 kStateVram = 1024 * 512 * 2;

// Of the I/O page the compact form carries the scratchpad and the registers.
constexpr u32 kCompactScratch = 0x400;
constexpr u32 kCompactIoAt = 0x1000;
constexpr u32 kCompactIo = 0x1000;

// Offsets in the full stream.
constexpr u32 kFullIoPage = kStateHeader + kStateReserved + kStateRam + kStateRom;
constexpr u32 kFullRegs = kFullIoPage + kStateIoPage;
constexpr u32 kFullGpu = kFullRegs + kStateRegs;
constexpr u32 kFullSpu = kFullGpu + kStateGpuHead + kStateVram;  // its length word, then the record
// The sound record's bulk, its sound RAM, is left zero too: the compact form
// carries the length word and the record's head, then what follows the RAM.
constexpr u32 kCompactSpuHead = 4 + 16 + 512;
constexpr u32 kStateSpuRam = 524288;
constexpr u32 kFullAfterSpuRam = kFullSpu + kCompactSpuHead + kStateSpuRam;
