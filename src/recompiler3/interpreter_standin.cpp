// The recompiler's core table on hosts that cannot run its MIPS32 code: it
// owns the register file as the recompiler does and runs the interpreter.
#include "mem.h"
#include "r3000a_new.h"
#include "interpreter/interpreter.h"
#include "recompiler3/mips/externs.h"
#include "recompiler3/mips/recompiler.h"

// No translated blocks: the memory writers find no slots to clear, and the
// translators (built for their word tests) emit exits without a slot.
u32* psxRecLUT = nullptr;
u32* recSlot(u32) { return nullptr; }
u32 recDispatchStub() { return 0; }
bool recIdleRefused(u32) { return false; }

psxRegisterFile recRegs;
psxRegisterFile* psxRegs = nullptr;

static int standinInit() {
  psxRegs = &recRegs;
  static bool told = false;
  if (!told) {
    CORVANE_LOG("no recompiler for this host: the interpreter runs in its place\n");
    told = true;
  }
  return psxInt.Init();
}

static void standinReset() { psxInt.Reset(); }
static void standinExecute() { psxInt.Execute(); }
static void standinExecuteBlock() { psxInt.ExecuteBlock(); }
static void standinClear(u32 addr, u32 size) { psxInt.Clear(addr, size); }
static void standinShutdown() { psxInt.Shutdown(); }

psxCpuTable psxRec = {standinInit,         standinReset, standinExecute,
                      standinExecuteBlock, standinClear, standinShutdown};

u32 psxBranchTest_rec(u32 cycles, u32) {
  psxRegs->cycle += cycles;
  return 0;
}

int recExecuteUntil(bool hasStop, u32 stopPc, u32 cycles) {
  if (hasStop) return intExecuteUntil(stopPc, cycles);
  intExecuteFor(cycles);
  return -1;
}

// Only translated code calls these; there is none on this host.
u32 recIdleExit(u32 cycles, u32 pc) { return psxBranchTest_rec(cycles, pc); }
u32 recInterpretBranch(u32 cycles) {
  intExecuteFor(1);
  return psxBranchTest_rec(cycles, psxRegs->pc);
}
