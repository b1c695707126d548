// The CPU core table, the core's life cycle and the fields of an instruction
// word, over the register file (regfile.h).
#pragma once

#include "common.h"
#include "regfile.h"

struct psxCpuTable {
  int (*Init)();
  void (*Reset)();
  void (*Execute)();
  void (*ExecuteBlock)();
  void (*Clear)(u32 Addr, u32 Size);
  void (*Shutdown)();
};

// The recompiler's block-exit dispatcher: charges a block's cycles, lets
// time pass and returns the host address of the block at pc (the HLE trap
// handlers end through it). Where no recompiler runs it only charges the
// cycles and returns 0.
u32 psxBranchTest_rec(u32 cycles, u32 pc);
// The exit of an idle loop: as psxBranchTest_rec, but time may jump to the
// next scheduled event while the loop only waits for it.
u32 recIdleExit(u32 cycles, u32 pc);

extern psxCpuTable psxInt;
extern psxCpuTable psxRec;
extern psxCpuTable* psxCpu;

enum psxDmaChannels : u32 {
  PSXDMA_MDECIN = 0,
  PSXDMA_MDECOUT = 1,
  PSXDMA_GPU = 2,
  PSXDMA_CDROM = 3,
  PSXDMA_SPU = 4,
  PSXDMA_OTC = 6,
};

// Fields of an R3000A instruction word (the interpreter and the recompiler
// decode with the same set).
inline u32 insOp(u32 w) { return w >> 26; }
inline u32 insRs(u32 w) { return (w >> 21) & 0x1F; }
inline u32 insRt(u32 w) { return (w >> 16) & 0x1F; }
inline u32 insRd(u32 w) { return (w >> 11) & 0x1F; }
inline u32 insSa(u32 w) { return (w >> 6) & 0x1F; }
inline u32 insFunct(u32 w) { return w & 0x3F; }
inline u32 insImmU(u32 w) { return w & 0xFFFF; }
inline u32 insImmS(u32 w) { return (u32)(s32)(s16)(w & 0xFFFF); }
inline u32 insTarget(u32 w) { return w & 0x03FFFFFF; }

int psxInit();
void psxReset();
void psxShutdown();
u32 psxException(u32 code, u32 bd);
void psxExecuteBios();

// The budget of ExecuteBlock steps psxReset gives the real BIOS's start-up
// before it gives up on the image and boots with the HLE BIOS.
extern u32 psxBiosBootBudget;
