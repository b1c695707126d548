// The interpreter core: the core table psxInt, the dispatch step and the
// opcode tables, the time accounting of taken branches, SYSCALL, the
// coprocessor-0 writes with their software-interrupt test, and the HLE trap
// words of the main run.
#include "counters_new.h"
#include "hle.h"
#include "interpreter/interpreter_internal.h"

// ---- Opcode tables -------------------------------------------------------------

// clang-format off
psxHandler const psxBSC[64] = {
  psxSPECIAL, psxREGIMM, psxJ,    psxJAL,   psxBEQ,  psxBNE,  psxBLEZ, psxBGTZ,
  psxADDI,    psxADDIU,  psxSLTI, psxSLTIU, psxANDI, psxORI,  psxXORI, psxLUI,
  psxCOP0,    psxNULL,   psxCOP2, psxNULL,  psxNULL, psxNULL, psxNULL, psxNULL,
  psxNULL,    psxNULL,   psxNULL, psxNULL,  psxNULL, psxNULL, psxNULL, psxNULL,
  psxLB,      psxLH,     psxLWL,  psxLW,    psxLBU,  psxLHU,  psxLWR,  psxNULL,
  psxSB,      psxSH,     psxSWL,  psxSW,    psxNULL, psxNULL, psxSWR,  psxNULL,
  psxNULL,    psxNULL,   psxLWC2, psxNULL,  psxNULL, psxNULL, psxNULL, psxNULL,
  psxNULL,    psxNULL,   psxSWC2, psxNULL,  psxNULL, psxNULL, psxNULL, psxNULL,
};

psxHandler const psxSPC[64] = {
  psxSLL,  psxNULL,  psxSRL,  psxSRA,  psxSLLV,    psxNULL,   psxSRLV, psxSRAV,
  psxJR,   psxJALR,  psxNULL, psxNULL, psxSYSCALL, psxBREAK,  psxNULL, psxNULL,
  psxMFHI, psxMTHI,  psxMFLO, psxMTLO, psxNULL,    psxNULL,   psxNULL, psxNULL,
  psxMULT, psxMULTU, psxDIV,  psxDIVU, psxNULL,    psxNULL,   psxNULL, psxNULL,
  psxADD,  psxADDU,  psxSUB,  psxSUBU, psxAND,     psxOR,     psxXOR,  psxNOR,
  psxNULL, psxNULL,  psxSLT,  psxSLTU, psxNULL,    psxNULL,   psxNULL, psxNULL,
  psxNULL, psxNULL,  psxNULL, psxNULL, psxNULL,    psxNULL,   psxNULL, psxNULL,
  psxNULL, psxNULL,  psxNULL, psxNULL, psxNULL,    psxNULL,   psxNULL, psxNULL,
};

psxHandler const psxREG[32] = {
  psxBLTZ,   psxBGEZ,   psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
  psxNULL,   psxNULL,   psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
  psxBLTZAL, psxBGEZAL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
  psxNULL,   psxNULL,   psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
};

psxHandler const psxCP0[32] = {
  psxMFC0, psxNULL, psxCFC0, psxNULL, psxMTC0, psxNULL, psxCTC0, psxNULL,
  psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
  psxRFE,  psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
  psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL, psxNULL,
};
// clang-format on

// ---- Module state ------------------------------------------------------------

int branch = 0;
int branch2 = 0;
u32 branchPC = 0;
int intBranchDepth = 0;
int intExceptionEntered = 0;
int intSwIntPending = 0;

// `cycle` at the last charge to the event timing.
static u32 last_cycles = 0;
// `cycle` when the interpreter last stopped running guest code itself (it
// returned from a block, or called out to code that may run another core, the
// HLE BIOS or a reset). Whatever `cycle` gains from there to the next entry
// was counted by someone else: the recompiler's cycles, or a reset's clear.
static u32 intCycleMark = 0;

// Set by a core reset: the register file (and `cycle` with it) is about to be
// cleared or restored, so the next run starts charging afresh.
static int intCyclesReset = 0;

void intMarkCycles() { intCycleMark = psxRegs->cycle; }

// On entry, skip what others added to `cycle` since the mark, so only the
// interpreter's own instructions are charged, once, and a cleared count after
// a reset cannot look like a wrapped one.
static void intResyncCycles() {
  if (intCyclesReset) {
    intCyclesReset = 0;
    last_cycles = psxRegs->cycle;
    return;
  }
  last_cycles += psxRegs->cycle - intCycleMark;
}

// ---- Branch test -----------------------------------------------------------------

// Nonzero while an HLE BIOS callback runs: time does not pass inside it, so no
// interrupt nests in the callback.
static int intBranchTestHeld = 0;

void psxBranchTest() {
  if (intBranchTestHeld) return;
  u32 cycle = psxRegs->cycle;
  u32 d = cycle - last_cycles;
  if (d <= 100) return;
  // Everything counted so far is charged now: a guest run nested inside the
  // time update (HLE callbacks) starts from here and cannot charge it again.
  last_cycles = cycle;
  intCycleMark = cycle;
  u32 pcBefore = psxRegs->pc;
  update_hw(d * (u32)PsxCycleMult);
  if (psxRegs->pc != pcBefore) intExceptionEntered = 1;
  last_cycles = psxRegs->cycle;
}

// ---- Exceptions ----------------------------------------------------------------

void intException(u32 code, u32 bd) {
  intExceptionEntered = 1;
  intMarkCycles();
  psxException(code, bd);
}

// Without the HLE BIOS a SYSCALL in a delay slot leaves the branch at the
// vector. The HLE BIOS has handled it already and returns to the word after
// EPC, which is the delay slot itself: there the branch goes on to its target.
void psxSYSCALL() {
  psxRegs->pc -= 4;
  int inSlot = branch;
  intException(kCauseSyscall, (u32)branch);
  if (inSlot && Config.HLE) intExceptionEntered = 0;
}

static bool intSwIntRequested() {
  const psxRegisterFile* regs = psxRegs;
  return (regs->CP0.n.Cause & regs->CP0.n.Status & 0x300) && (regs->CP0.n.Status & 1);
}

// Inside a branch the interrupt is held back until the branch has set pc, so
// the vector is entered at the instruction that would run next.
void psxTestSWInts() {
  if (!intSwIntRequested()) return;
  if (branch) {
    intSwIntPending = 1;
    return;
  }
  intException(psxRegs->CP0.n.Cause, 0);
}

void intTakePendingSwInt() {
  if (!intSwIntPending) return;
  intSwIntPending = 0;
  if (intSwIntRequested()) intException(psxRegs->CP0.n.Cause, 0);
}

// The common coprocessor-0 write of MTC0 and CTC0.
static void intWriteCP0(u32 reg, u32 val) {
  psxRegisterFile* regs = psxRegs;
  switch (reg) {
    case kCp0Status:
      regs->CP0.n.Status = val;
      psxTestSWInts();
      break;
    case kCp0Cause:
      // The hardware interrupt-pending bits 10-15 are not writable.
      regs->CP0.n.Cause = val & ~kCauseHwPending;
      psxTestSWInts();
      break;
    default:
      regs->CP0.r[reg] = val;
      break;
  }
}

void psxMTC0() { intWriteCP0(insRd(code()), rtVal()); }
void psxCTC0() { intWriteCP0(insRd(code()), rtVal()); }

// ---- HLE trap words ------------------------------------------------------------

// The main run serves the HLE BIOS's trap words as the recompiler does at a
// block start: pc holds the word after the trap and the handler moves it on.
// Trap numbers without a handler execute as nothing.
static void intHleTrap(u32 word) {
  u32 n = insImmU(word);
  if (n >= kHleTrapCount || !psxHLEt[n]) return;
  intMarkCycles();
  psxHLEt[n](0);
  psxBranchTest();
}

// One step of the main run: the dispatch step, with trap words decoded.
static inline void intExecuteStep() {
  psxRegisterFile* regs = psxRegs;
  u32 word = intFetch(regs->pc);
  regs->cycle++;
  regs->pc += 4;
  regs->code = word;
  if (insOp(word) == kHleTrapOpcode)
    intHleTrap(word);
  else
    psxBSC[insOp(word)]();
}

// ---- Core table --------------------------------------------------------------------

// The longest stretch run without a branch before the core lets time pass.
constexpr u32 kMaxBlockInstructions = 0x10000;

static int intInit() { return 0; }
// Keeps no translated code; only the time accounting starts afresh.
static void intReset() { intCyclesReset = 1; }
static void intClear(u32, u32) {}
static void intShutdown() {}

static void intExecute() {
  intBranchDepth = 0;
  branch = 0;
  intResyncCycles();
  // Time passes at taken branches; code without one (a guest that ran into
  // zeroed memory) still lets it pass now and then, so the keys, the menu and
  // the quit chords keep working.
  for (;;) {
    for (u32 left = kMaxBlockInstructions; left != 0; --left) intExecuteStep();
    psxBranchTest();
  }
}

namespace {
// The branch state of a run that a nested one interrupts, kept aside while
// the nested run starts clean, and put back when it ends.
struct intNestedRun {
  int savedBranch = branch;
  int savedDepth = intBranchDepth;
  int savedEntered = intExceptionEntered;
  int savedPending = intSwIntPending;
  intNestedRun() {
    branch = 0;
    intBranchDepth = 0;
    intSwIntPending = 0;
    intResyncCycles();
  }
  ~intNestedRun() {
    intMarkCycles();
    branch = savedBranch;
    intBranchDepth = savedDepth;
    intExceptionEntered = savedEntered;
    intSwIntPending = savedPending;
  }
};
}  // namespace

// Runs blocks: each up to the first taken branch or jump (with its delay
// slot). Also entered from inside a running core (the HLE BIOS's guest
// callbacks): the branch state of the interrupted run is kept aside meanwhile.
// With a stop address, runs blocks until pc reaches it, testing before every
// step; otherwise one block.
static void intRunBlocks(bool untilStop, u32 stopPc) {
  intNestedRun nested;

  if (untilStop) {
    while (psxRegs->pc != stopPc) {
      branch2 = 0;
      while (!branch2 && psxRegs->pc != stopPc) intExecI();
    }
  } else {
    // A block without a branch (a ROM or RAM of zero words) would run on
    // for ever: return after a bounded stretch, at an instruction boundary,
    // so the caller's own bound (the BIOS boot budget) can act.
    branch2 = 0;
    u32 left = kMaxBlockInstructions;
    do {
      intExecI();
    } while (!branch2 && --left != 0);
  }
}

static void intExecuteBlock() { intRunBlocks(false, 0); }

psxCpuTable psxInt = {intInit, intReset, intExecute, intExecuteBlock, intClear, intShutdown};

// ---- Bounded runs --------------------------------------------------------------

int intExecuteUntil(u32 stopPc, u32 cycles) {
  intBranchDepth = 0;
  branch = 0;
  intResyncCycles();
  u32 start = psxRegs->cycle;
  int ret = -1;
  for (;;) {
    if (psxRegs->pc == stopPc) {
      ret = 0;
      break;
    }
    if (psxRegs->cycle - start >= cycles) break;
    intExecuteStep();
  }
  intMarkCycles();
  return ret;
}

void intExecuteFor(u32 cycles) {
  intBranchDepth = 0;
  branch = 0;
  intResyncCycles();
  u32 start = psxRegs->cycle;
  while (psxRegs->cycle - start < cycles) intExecuteStep();
  intMarkCycles();
}

// The HLE BIOS's guest callbacks: runs until pc reaches stopPc (tested
// before every fetch, so the word there never runs) or `budget` instructions
// have run, with trap words served, time held and the branch state of the
// interrupted run kept aside. 0 when pc reached stopPc, -1 when the budget ran out.
int intExecuteHLE(u32 stopPc, u32 budget) {
  intNestedRun nested;
  intBranchTestHeld++;
  for (u32 left = budget; left != 0 && psxRegs->pc != stopPc; --left) intExecuteStep();
  intBranchTestHeld--;
  return psxRegs->pc == stopPc ? 0 : -1;
}
