// The R3000A interpreter: the entries other layers call besides the core table
// psxInt (declared with the register file).
#pragma once

#include "common.h"

// Handlers that translated code calls for instructions it does not translate
// itself. Each executes the instruction word in psxRegs->code on the register
// file: the caller stores the word and its copies of the guest registers
// first and reads lo, hi or GPR[rt] back afterwards.
void psxDIV();
void psxDIVU();
void psxLWL();
void psxLWR();
void psxSWL();
void psxSWR();

// How the instruction word `word` uses general register `reg`: 0 not at all,
// 1 read and written, 2 read only, 3 written only.
enum psxLoadDelayClass : int {
  kLoadDelayNone = 0,
  kLoadDelayReadWrite = 1,
  kLoadDelayRead = 2,
  kLoadDelayWrite = 3,
};
int psxTestLoadDelay(int reg, u32 word);
// The general register that word loads when it sits in a taken branch's delay
// slot (LB to LWR, MFC0/CFC0, MFC2/CFC2), or -1: the load the target
// instruction is tested against with psxTestLoadDelay.
int psxDelaySlotLoadReg(u32 word);

// Runs guest code from psxRegs->pc as intExecute does (HLE trap words
// included) until `cycles` more instructions have been counted in
// psxRegs->cycle (a taken branch finishes its delay slot first), or, when
// stopPc is given, until pc equals it before an instruction is fetched.
// Returns 0 when pc reached stopPc, -1 when the budget ran out first.
int intExecuteUntil(u32 stopPc, u32 cycles);
void intExecuteFor(u32 cycles);

// Runs a guest callback of the HLE BIOS: from psxRegs->pc until pc equals
// stopPc (tested before every fetch, so the word there never runs) or
// `budget` instructions have run. Trap words are served, time does not pass
// (no interrupt nests in the callback) and the interrupted run's branch state
// is kept aside. Returns 0 when pc reached stopPc, -1 when the budget ran out.
int intExecuteHLE(u32 stopPc, u32 budget);
