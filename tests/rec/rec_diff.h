// The differential harness of the recompiler: one machine state run on the
// interpreter and on the recompiler, and the two results compared.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest_asm.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "r3000a_new.h"
#include "recompiler3/mips/recompiler.h"
#include "run_guest.h"

// Guest programs end with a jump here; a block start at this address ends
// the recompiler's BIOS-run entry, as in a real boot.
constexpr u32 kRecStop = 0x80030000;
constexpr u32 kRecCode = 0x80010000;
constexpr u32 kRecData = 0x80080000;

struct RecMachineState {
  psxRegisterFile regs;
  std::vector<u8> ram, scratch;
};

inline void recCapture(RecMachineState& s) {
  s.regs = *psxRegs;
  s.ram.assign((u8*)psxM, (u8*)psxM + kPsxRamSize);
  s.scratch.assign((u8*)psxH, (u8*)psxH + 0x400);
}

inline void recRestore(const RecMachineState& s) {
  *psxRegs = s.regs;
  memcpy(psxM, s.ram.data(), kPsxRamSize);
  memcpy(psxH, s.scratch.data(), 0x400);
}

// Starts the headless machine with the recompiler's tables built; false when
// the recompiler cannot run on this host.
inline bool recMachineStart() {
  if (guestMachineStart() != 0) return false;
  if (psxRec.Init() != 0 || psxCpu != &psxInt) return false;
  psxCpu = &psxRec;
  psxRec.Reset();
  psxCpu = &psxInt;
  return true;
}

// Runs from psxRegs->pc on the interpreter until pc is kRecStop.
inline bool recRunInterpreter(u32 cap = 2000000) { return intExecuteUntil(kRecStop, cap) == 0; }

// Runs from psxRegs->pc on the recompiler until a block starts at kRecStop
// (or the run's budget is spent).
inline void recRunRecompiler(u32 budget = 20000000) {
  u32 saved = psxBiosBootBudget;
  psxBiosBootBudget = budget;
  psxCpu = &psxRec;
  psxRec.Reset();
  psxRec.ExecuteBlock();
  psxCpu = &psxInt;
  psxBiosBootBudget = saved;
}

// What differs between two end states, empty when they agree. Cycle counts,
// the event state and the constant-tracking words are the cores' own.
inline std::string recCompare(const RecMachineState& a, const RecMachineState& b) {
  std::string out;
  char line[160];
  for (u32 r = 1; r < 34; r++)
    if (a.regs.GPR.r[r] != b.regs.GPR.r[r]) {
      snprintf(line, sizeof line, "GPR %u: int %08x rec %08x\n", r, a.regs.GPR.r[r], b.regs.GPR.r[r]);
      out += line;
    }
  for (u32 r = 0; r < 32; r++) {
    if (r == 13) continue;  // Cause: interrupt-pending bits follow the cores' own timing
    if (a.regs.CP0.r[r] != b.regs.CP0.r[r]) {
      snprintf(line, sizeof line, "CP0 %u: int %08x rec %08x\n", r, a.regs.CP0.r[r], b.regs.CP0.r[r]);
      out += line;
    }
  }
  for (u32 r = 0; r < 32; r++) {
    if (a.regs.CP2D[r].d != b.regs.CP2D[r].d) {
      snprintf(line, sizeof line, "CP2D %u: int %08x rec %08x\n", r, a.regs.CP2D[r].d, b.regs.CP2D[r].d);
      out += line;
    }
    if (a.regs.CP2C[r].d != b.regs.CP2C[r].d) {
      snprintf(line, sizeof line, "CP2C %u: int %08x rec %08x\n", r, a.regs.CP2C[r].d, b.regs.CP2C[r].d);
      out += line;
    }
  }
  if (a.regs.pc != b.regs.pc) {
    snprintf(line, sizeof line, "pc: int %08x rec %08x\n", a.regs.pc, b.regs.pc);
    out += line;
  }
  for (u32 i = 0; i < kPsxRamSize; i += 4)
    if (memcmp(&a.ram[i], &b.ram[i], 4) != 0) {
      u32 x, y;
      memcpy(&x, &a.ram[i], 4);
      memcpy(&y, &b.ram[i], 4);
      snprintf(line, sizeof line, "RAM %08x: int %08x rec %08x\n", 0x80000000 + i, x, y);
      out += line;
      if (out.size() > 4000) return out;
    }
  if (a.scratch != b.scratch) out += "scratchpad differs\n";
  return out;
}

// Runs the current state on both cores and returns the differences.
inline std::string recDifferential(RecMachineState* intEnd = nullptr, RecMachineState* recEnd = nullptr) {
  RecMachineState start, a, b;
  recCapture(start);
  if (!recRunInterpreter()) return "interpreter did not reach the stop address\n";
  recCapture(a);
  recRestore(start);
  recRunRecompiler();
  recCapture(b);
  // The run must have gone through translated code.
  if (*recSlot(start.regs.pc) == 0) return "the recompiler translated nothing at the start\n";
  if (intEnd) *intEnd = a;
  if (recEnd) *recEnd = b;
  return recCompare(a, b);
}
