// The operations of the I/O fuzz target, shared with the seed maker: what a
// guest program does to the devices, one operation per leading byte.
#pragma once

#include <vector>

#include "common.h"

enum FuzzIoOp : u8 {
  kIoWrite8 = 0,   // port index, value: a byte store to a device register
  kIoWrite16 = 1,  // port index, value
  kIoWrite32 = 2,  // port index, value
  kIoRead = 3,     // port index, width: a load (results are discarded)
  kIoTime = 4,     // 16-bit cycle count: time passes (device events fire)
  kIoRam = 5,      // 21-bit offset, length byte, bytes: guest RAM contents
  kIoDma = 6,      // channel, madr, bcr, chcr: a channel started through its registers
  kIoStore = 7,    // any guest address, width, value: a store anywhere
  kIoOpCount = 8,
};

// The device registers an operation's port index selects (index modulo the
// count); the I/O page's other addresses are reached by kIoStore.
constexpr u32 kFuzzIoPorts[] = {
    0x1F801800, 0x1F801801, 0x1F801802, 0x1F801803,  // CD-ROM
    0x1F801820, 0x1F801824,                          // MDEC command/data, status/control
    0x1F801040, 0x1F801044, 0x1F801048, 0x1F80104A, 0x1F80104E,  // serial port
    0x1F801070, 0x1F801074, 0x1F8010F0, 0x1F8010F4,  // I_STAT, I_MASK, DPCR, DICR
    0x1F801100, 0x1F801104, 0x1F801108, 0x1F801110, 0x1F801114, 0x1F801118,
    0x1F801120, 0x1F801124, 0x1F801128,              // root counters
    0x1F801810, 0x1F801814,                          // GPU
    0x1F801C00, 0x1F801D80, 0x1F801DAA, 0x1F801DAE,  // sound processor
};
constexpr u32 kFuzzIoPortCount = sizeof(kFuzzIoPorts) / sizeof(kFuzzIoPorts[0]);

// Encoders for the seed maker.
inline void fuzzIoPut32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; i++) v.push_back((u8)(x >> (8 * i)));
}
inline u8 fuzzIoPort(u32 addr) {
  for (u32 i = 0; i < kFuzzIoPortCount; i++)
    if (kFuzzIoPorts[i] == addr) return (u8)i;
  return 0;
}
inline void fuzzIoWrite8(std::vector<u8>& v, u32 addr, u8 value) {
  v.insert(v.end(), {kIoWrite8, fuzzIoPort(addr), value});
}
inline void fuzzIoWrite32(std::vector<u8>& v, u32 addr, u32 value) {
  v.insert(v.end(), {kIoWrite32, fuzzIoPort(addr)});
  fuzzIoPut32(v, value);
}
inline void fuzzIoRead(std::vector<u8>& v, u32 addr, u8 width) { v.insert(v.end(), {kIoRead, fuzzIoPort(addr), width}); }
inline void fuzzIoTime(std::vector<u8>& v, u16 cycles) {
  v.insert(v.end(), {kIoTime, (u8)cycles, (u8)(cycles >> 8)});
}
inline void fuzzIoDma(std::vector<u8>& v, u8 channel, u32 madr, u32 bcr, u32 chcr) {
  v.insert(v.end(), {kIoDma, channel});
  fuzzIoPut32(v, madr);
  fuzzIoPut32(v, bcr);
  fuzzIoPut32(v, chcr);
}
