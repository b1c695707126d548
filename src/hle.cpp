// The HLE trap table: trap words planted by the HLE BIOS in guest memory reach
// these handlers (the A0, B0 and C0 vectors, the reset vector and the return
// of a program started by Exec).
#include "hle.h"

#include "bios.h"
#include "host.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"

namespace {

// Every handler ends here: the dispatcher lets time pass and finds the next
// block. Inside a guest callback time is held, so the handler only returns.
u32 hleNext(u32 cycles) {
  if (hleCallbackDepth) return 0;
  return psxBranchTest_rec(cycles, psxRegs->pc);
}

u32 hleDummy(u32 cycles) {
  psxRegs->pc = psxRegs->GPR.n.ra;
  return hleNext(cycles);
}

u32 hleA0(u32 cycles) {
  hleDispatchA0();
  return hleNext(cycles);
}

u32 hleB0(u32 cycles) {
  hleDispatchB0();
  return hleNext(cycles);
}

u32 hleC0(u32 cycles) {
  hleDispatchC0();
  return hleNext(cycles);
}

// The guest jumped to the reset vector: boot the disc again. A disc whose
// program cannot be loaded leaves nothing to run, so the menu comes up (and
// comes up again while no other game is chosen).
u32 hleBootstrap(u32 cycles) {
  if (LoadCdrom() != 0) {
    CORVANE_LOG("HLE boot: the disc's program cannot be loaded\n");
    SysPrintf("LOAD FAILED");
    psxRegs->pc = 0xBFC00000;
    hostServices.menu();
  }
  return hleNext(cycles);
}

// The end of a program started by Exec: s0 holds its parameter block.
u32 hleExecRet(u32 cycles) {
  psxGPRRegs& g = psxRegs->GPR;
  u32 block = g.n.s0 & ~3u;
  const u8* p = psxMemSpan(block, kExecBlockSize, false);
  u32 ret = p ? le32(p + kExecSavedRa) : 0;
  CORVANE_LOG("ExecRet %x: %x\n", g.n.s0, ret);
  if (!p) {
    CORVANE_LOG("ExecRet: parameter block at %08x is not in guest memory\n", block);
    psxRegs->pc = g.n.ra;
    return hleNext(cycles);
  }
  g.n.ra = ret;
  g.n.sp = le32(p + kExecSavedSp);
  g.n.s8 = le32(p + kExecSavedS8);
  g.n.gp = le32(p + kExecSavedGp);
  g.n.v0 = 1;
  g.n.s0 = le32(p + kExecSavedS0);
  psxRegs->pc = ret;
  return hleNext(cycles);
}

}  // namespace

u32 (*psxHLEt[256])(u32) = {hleDummy, hleA0, hleB0, hleC0, hleBootstrap, hleExecRet};
