// A mixed guest loop, the common measure of a core's speed: ALU work, loads
// and stores (bytes and words) through a computed address, a conditional
// branch taken about half the time, and the closing loop branch.
#pragma once

#include "guest_asm.h"
#include "r3000a_new.h"
#include "run_guest.h"

// Writes the loop at `code`, walking the 4 KB at `buffer`, and points pc at
// it. False when the words cannot be placed.
inline bool guestMixedLoopPlace(u32 code, u32 buffer) {
  using namespace gasm;
  Program p(code);
  li(p, s1, buffer);
  p << addiu(s2, zero, 0);  // index into the buffer
  u32 loop = p.here();
  p << addu(a0, s1, s2)
    << lw(t0, 0, a0)
    << addu(t1, t1, t0)
    << sll(t2, t0, 3)
    << xor_(t3, t3, t2)
    << sw(t3, 4, a0)
    << lbu(t4, 2, a0)
    << addiu(s2, s2, 8)
    << andi(s2, s2, 0x0FF8)
    << slt(t5, t1, t3);
  size_t toSkip = p.reserve();
  p << addiu(t6, t6, 1)  // delay slot
    << subu(t7, t7, t4)
    << sra(t8, t7, 2);
  u32 skip = p.here();
  p.patch(toSkip, bne(t5, zero, p.offsetFrom(toSkip, skip)));
  p << addu(t9, t9, t8) << j(loop) << ori(t0, t9, 1);
  if (guestWrite(p.base(), p.words().data(), p.bytes()) != 0) return false;
  psxRegs->pc = code;
  return true;
}
