// The core's life cycle: choosing a core, reset, shut-down and exceptions.
#include "r3000a_new.h"


#include "bios.h"
#include "hw.h"
#include "mem.h"

psxCpuTable* psxCpu = nullptr;

// A real BIOS reaches the hand-over point within a few million instructions;
// an image that does not get there in this many cycles is treated as unusable.
u32 psxBiosBootBudget = 200000000;

int psxInit() {
  psxCpu = (Config.Cpu == 0) ? &psxRec : &psxInt;
  if (psxMemInit() == -1) return -1;
  int ret = psxCpu->Init();
  // Only the recompiler's Init points psxRegs at the register file; make sure
  // an interpreter-only configuration has it too before psxReset.
  if (!psxRegs) psxRegs = &recRegs;
  return ret;
}

static void psxResetMachine() {
  psxCpu->Reset();
  psxMemReset();
  memset(psxRegs, 0, sizeof(*psxRegs));
  psxRegs->CP0.n.PRid = 2;
  psxRegs->pc = 0xBFC00000;
  psxRegs->CP0.n.Status = 0x10900000;
  psxHwReset();
  psxBiosInit();
}

void psxExecuteBios() {
  u64 spent = 0;
  u32 last = psxRegs->cycle;
  while (psxRegs->pc != 0x80030000) {
    psxCpu->ExecuteBlock();
    u32 now = psxRegs->cycle;
    // Every step costs at least one cycle, so a core that makes no progress
    // still runs out of budget.
    u32 step = now - last;
    spent += step ? step : 1;
    last = now;
    if (spent > psxBiosBootBudget) break;
  }
}

void psxReset() {
  psxResetMachine();
  if (Config.HLE) return;
  psxExecuteBios();
  if (psxRegs->pc == 0x80030000) return;
  // The image never reached the hand-over point: boot as if it were missing.
  CORVANE_LOG("BIOS boot did not reach 0x80030000 within %u cycles; using the HLE BIOS\n",
              psxBiosBootBudget);
  psxMemBiosUnusable();
  psxResetMachine();
}

void psxShutdown() {
  psxMemShutdown();
  psxBiosShutdown();
  psxCpu->Shutdown();
}

u32 psxException(u32 code, u32 bd) {
  psxRegisterFile* r = psxRegs;
  r->CP0.n.Cause = code;
  if (bd) {
    SysPrintf("bd set!!!\n");
    r->CP0.n.Cause |= 0x80000000;
    r->CP0.n.EPC = r->pc - 4;
  } else {
    r->CP0.n.EPC = r->pc;
  }
  r->pc = (r->CP0.n.Status & 0x400000) ? 0xBFC00180 : 0x80000080;
  r->CP0.n.Status = (r->CP0.n.Status & ~0x3Fu) | ((r->CP0.n.Status & 0xF) << 2);

  if (Config.HLE) {
    psxBiosException();
    return psxRegs->pc;
  }

  // Hide a GTE command at EPC from the BIOS handler: both cores decode a
  // coprocessor-2 word by its function field first, so it still runs the same.
  u32 epc = r->CP0.n.EPC & ~3u;
  u32 word;
  if (psxMemLoad32(epc, &word)) {
    u32 top = word >> 24;
    if (top == 0x4A || top == 0x4B) psxMemStore32(epc, word & ~0x02000000u);
  }
  return r->pc;
}
