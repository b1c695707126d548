// A guest CRC32 routine written with the test assembler, and the same sum on
// the host: a0 = buffer, a1 = length; v0 = CRC32 (bitwise, reflected
// polynomial). The routine ends in a spin loop whose address is returned.
#pragma once

#include <cstddef>

#include "guest_asm.h"

inline u32 hostCrc32(const u8* p, size_t n) {
  u32 crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

inline u32 buildGuestCrc32(gasm::Program& p) {
  using namespace gasm;
  li(p, t3, 0xEDB88320);
  p << addiu(v0, zero, -1);
  u32 loop = p.here();
  size_t toDone = p.reserve();  // beq a1, zero, done
  p << nop() << lbu(t0, 0, a0) << addiu(a0, a0, 1) << xor_(v0, v0, t0) << addiu(t1, zero, 8);
  u32 bit = p.here();
  p << andi(t2, v0, 1) << srl(v0, v0, 1);
  size_t toSkip = p.reserve();                 // beq t2, zero, skip
  p << addiu(t1, t1, -1);                      // delay slot: count the bit either way
  p << xor_(v0, v0, t3);
  u32 skip = p.here();
  p << bne(t1, zero, p.offsetTo(bit)) << nop();
  p << j(loop) << addiu(a1, a1, -1);           // delay slot: count the byte
  u32 done = p.here();
  p.patch(toDone, beq(a1, zero, p.offsetFrom(toDone, done)));
  p.patch(toSkip, beq(t2, zero, p.offsetFrom(toSkip, skip)));
  p << nor(v0, v0, zero);
  u32 halt = p.here();
  p << b(-1) << nop();
  return halt;
}
