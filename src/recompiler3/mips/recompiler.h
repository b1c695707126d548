// The recompiler's run-time core on the MIPS32 host (see recompiler.cpp).
#pragma once

#include "common.h"

constexpr u32 kRecBufferSize = 8 * 1024 * 1024;
// Translation starts again at the buffer's start once this much is used.
constexpr u32 kRecResetThreshold = 0x780000;
// A block ends after this many guest instructions: with the worst case of
// one instruction (a branch with its delay slot, spills and exit) it always
// fits in what lies above the threshold.
constexpr u32 kRecMaxBlockInstructions = 1024;
constexpr u32 kRecMaxInstructionBytes = 256;
constexpr u32 kRecMaxBlockBytes = kRecMaxBlockInstructions * kRecMaxInstructionBytes + 256;
static_assert(kRecResetThreshold + kRecMaxBlockBytes + 64 <= kRecBufferSize, "a block fits");
// The entry stub's frame: the o32 argument area, then ten saved registers.
constexpr u32 kRecFrameArgBytes = 16;
constexpr u32 kRecFrameBytes = kRecFrameArgBytes + 10 * 4;

extern u8 recMemBase[kRecBufferSize];

// Runs translated code from psxRegs->pc until a block is to start at stopPc
// (when hasStop) or more than `cycles` cycles (psxRegs->cycle units) have
// passed, checked at block exits. Returns 0 when it stopped at stopPc, else
// -1. The BIOS boot's run (ExecuteBlock) is this run to 0x80030000. Where no
// recompiler runs, the interpreter runs the same way.
int recExecuteUntil(bool hasStop, u32 stopPc, u32 cycles);

// The slot of guest address a, or null when its page has none.
u32* recSlot(u32 a);
u32 recRecompile();
// The host address of the fixed `jr v0` every exit's dispatcher returns to.
u32 recDispatchStub();
void clear_insn_cache(void* start, void* end, int flags);
void rec_flush_cache();
