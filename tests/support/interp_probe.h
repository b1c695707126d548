// Records what the interpreter hands to its neighbours: the time update, the
// exception entry, 32-bit memory reads and the GTE entry points. The test
// executables that link this are built with the linker's --wrap for each of
// these functions (corvane_add_interp_test in tests/CMakeLists.txt), so the
// product keeps no test hooks.
#pragma once

#include <string>
#include <vector>

#include "common.h"

struct ProbeException {
  u32 code;
  u32 bd;
  u32 pc;      // psxRegs->pc when psxException was entered
  u32 status;  // Status before the entry
};

struct ProbeGteCall {
  std::string name;
  u32 code;  // the word passed, or psxRegs->code for the argument-less commands
  u32 pc;    // the pc passed to gteLWC2/gteSWC2, else 0
};

struct InterpProbe {
  std::vector<u32> updateHw;            // cycles passed to each update_hw call
  std::vector<u32> updateHwCycle;       // psxRegs->cycle at each call
  std::vector<ProbeException> exceptions;
  std::vector<u32> memRead32;           // addresses read with psxMemRead32
  std::vector<ProbeGteCall> gte;
  // Called from inside update_hw (after it is recorded), e.g. to run a guest
  // callback as the HLE BIOS would.
  void (*onUpdateHw)(u32 cycles) = nullptr;
  // Called for each GTE call after it is recorded, e.g. to give a register
  // move a result.
  void (*onGte)(const ProbeGteCall& call) = nullptr;
};

extern InterpProbe probe;
void probeClear();
