// Shared by the interpreter's source files only: the opcode tables, the
// instruction fetch and dispatch step, the module state of a branch under way
// and the handler declarations.
#pragma once

#include <cstring>

#include "common.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "r3000a_new.h"

typedef void (*psxHandler)();

// Opcode tables: by primary opcode, by SPECIAL function, by REGIMM rt, by COP0 rs.
extern psxHandler const psxBSC[64];
extern psxHandler const psxSPC[64];
extern psxHandler const psxREG[32];
extern psxHandler const psxCP0[32];

// The instruction a handler executes and the registers its fields name.
inline u32& gpr(u32 n) { return psxRegs->GPR.r[n]; }
inline u32 code() { return psxRegs->code; }
inline u32 rsVal() { return gpr(insRs(code())); }
inline u32 rtVal() { return gpr(insRt(code())); }

// Primary opcode of the HLE BIOS's trap words; the trap number is the low half.
constexpr u32 kHleTrapOpcode = 0x3B;
constexpr u32 kHleTrapCount = 6;

// The instruction word at pc. The low two bits of pc are ignored (there is no
// address-error exception); a page without a host mapping reads as 0, a no-op.
inline u32 intFetch(u32 pc) {
  const u8* page = psxMemRLUT[pc >> 16];
  if (!page) return 0;
  u32 word;
  memcpy(&word, page + (pc & 0xFFFC), sizeof(word));
  return word;
}

// One dispatch step: fetch, count, advance pc, execute.
inline void intExecI() {
  psxRegisterFile* regs = psxRegs;
  u32 word = intFetch(regs->pc);
  regs->cycle++;
  regs->pc += 4;
  regs->code = word;
  psxBSC[insOp(word)]();
}

// 1 while a taken branch's delay slot (or, after a delayed load, the first
// target instruction) executes; the branch-delay flag of exceptions.
extern int branch;
// Set by every taken branch; ends intExecuteBlock.
extern int branch2;
// Target of the branch under way.
extern u32 branchPC;
// Host nesting of branches inside delay slots and delayed-load targets.
extern int intBranchDepth;
// Set when the interpreter itself entered the exception vector (SYSCALL or a
// software interrupt), so a branch finishing around it keeps the vector.
extern int intExceptionEntered;
// A software interrupt that an MTC0/CTC0 raised inside a branch: taken once
// the branch has set pc, so EPC names the instruction that runs next.
extern int intSwIntPending;

// Charges the instructions counted since the last charge to the event timing
// once more than 100 have gathered.
void psxBranchTest();
// Records where the interpreter's own instruction count stands before a call
// that may run other guest code or another core.
void intMarkCycles();
// The software-interrupt test of the Status and Cause writes.
void psxTestSWInts();
// Takes a software interrupt that intSwIntPending holds back.
void intTakePendingSwInt();
// Enters the exception vector with the interpreter's branch-delay flag.
void intException(u32 code, u32 bd);

// Handlers (each executes psxRegs->code).
void psxNULL();
void psxSPECIAL();
void psxREGIMM();
void psxCOP0();
void psxCOP2();

void psxADDI();
void psxADDIU();
void psxSLTI();
void psxSLTIU();
void psxANDI();
void psxORI();
void psxXORI();
void psxLUI();

void psxADD();
void psxADDU();
void psxSUB();
void psxSUBU();
void psxAND();
void psxOR();
void psxXOR();
void psxNOR();
void psxSLT();
void psxSLTU();

void psxSLL();
void psxSRL();
void psxSRA();
void psxSLLV();
void psxSRLV();
void psxSRAV();

void psxMULT();
void psxMULTU();
void psxMFHI();
void psxMTHI();
void psxMFLO();
void psxMTLO();

void psxSYSCALL();
void psxBREAK();

void psxLB();
void psxLH();
void psxLW();
void psxLBU();
void psxLHU();
void psxSB();
void psxSH();
void psxSW();
void psxLWC2();
void psxSWC2();

void psxMFC0();
void psxCFC0();
void psxMTC0();
void psxCTC0();
void psxRFE();

void psxJ();
void psxJAL();
void psxJR();
void psxJALR();
void psxBEQ();
void psxBNE();
void psxBLEZ();
void psxBGTZ();
void psxBLTZ();
void psxBGEZ();
void psxBLTZAL();
void psxBGEZAL();
