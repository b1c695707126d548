// The emulated R3000A's register file, the CPU core table and the core's life cycle.
#pragma once

#include <cstddef>

#include "common.h"

union psxCp2Word {
  struct {
    u8 l, h, h2, h3;
  } b;
  struct {
    u16 l, h;
  } w;
  u32 d;
};
static_assert(sizeof(psxCp2Word) == 4, "psxCp2Word is one word");

union psxGPRRegs {
  struct {
    u32 r0, at, v0, v1, a0, a1, a2, a3;
    u32 t0, t1, t2, t3, t4, t5, t6, t7;
    u32 s0, s1, s2, s3, s4, s5, s6, s7;
    u32 t8, t9, k0, k1, gp, sp, s8, ra;
    u32 lo, hi;
  } n;
  u32 r[34];
};

union psxCP0Regs {
  struct {
    u32 Index, Random, EntryLo0, EntryLo1, Context, PageMask, Wired, Reserved0;
    u32 BadVAddr, Count, EntryHi, Compare, Status, Cause, EPC, PRid;
    u32 Config, LLAddr, WatchLO, WatchHI, XContext, Reserved1, Reserved2, Reserved3;
    u32 Reserved4, Reserved5, ECC, CacheErr, TagLo, TagHi, ErrorEPC, Reserved6;
  } n;
  u32 r[32];
};

struct psxRegisterFile {
  psxGPRRegs GPR;
  psxCP0Regs CP0;
  u32 CC0[32];
  psxCp2Word CP2D[32];
  psxCp2Word CP2C[32];
  u32 pc;
  u32 code;
  u32 cycle;
  u32 interrupt;
  u32 intCycle[32];
  u32 iRegs[32];
  u32 psx_next_io_base;
  u32 psx_next_io_count;
  u32 psx_next_int_base;
  u32 psx_next_int_count;
};

// Save states store the record whole and generated code addresses its fields
// by byte offset: the layout is fixed.
static_assert(sizeof(psxRegisterFile) == 936, "register file is 234 words");
static_assert(offsetof(psxRegisterFile, GPR.n.lo) == 0x80, "lo");
static_assert(offsetof(psxRegisterFile, GPR.n.hi) == 0x84, "hi");
static_assert(offsetof(psxRegisterFile, CP0) == 0x88, "CP0");
static_assert(offsetof(psxRegisterFile, CP0.n.Status) == 0xB8, "Status");
static_assert(offsetof(psxRegisterFile, CP0.n.Cause) == 0xBC, "Cause");
static_assert(offsetof(psxRegisterFile, CP0.n.EPC) == 0xC0, "EPC");
static_assert(offsetof(psxRegisterFile, CP0.n.PRid) == 0xC4, "PRid");
static_assert(offsetof(psxRegisterFile, CC0) == 0x108, "CC0");
static_assert(offsetof(psxRegisterFile, CP2D) == 0x188, "CP2D");
static_assert(offsetof(psxRegisterFile, CP2C) == 0x208, "CP2C");
static_assert(offsetof(psxRegisterFile, pc) == 0x288, "pc");
static_assert(offsetof(psxRegisterFile, code) == 0x28C, "code");
static_assert(offsetof(psxRegisterFile, cycle) == 0x290, "cycle");
static_assert(offsetof(psxRegisterFile, interrupt) == 0x294, "interrupt");
static_assert(offsetof(psxRegisterFile, intCycle) == 0x298, "intCycle");
static_assert(offsetof(psxRegisterFile, iRegs) == 0x318, "iRegs");
static_assert(offsetof(psxRegisterFile, psx_next_io_base) == 0x398, "trailing words");

// The one register file (defined with the recompiler) and the pointer every
// layer reaches it through; the recompiler's Init sets the pointer.
extern psxRegisterFile recRegs;
extern psxRegisterFile* psxRegs;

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

// Numbers of the pending-event bits in psxRegs->interrupt.
enum psxEventBits : u32 {
  PSXINT_CDR = 2,         // CD-ROM command completion
  PSXINT_SIO = 7,         // serial port
  PSXINT_CDREAD = 18,     // CD-ROM sector read
  PSXINT_GPUDMA = 24,     // GPU DMA completion
  PSXINT_MDECOUTDMA = 25, // MDEC output DMA completion
  PSXINT_TESTIRQ = 31,    // test for a pending interrupt at the end of the update
};

// The intCycle index of a scheduled event's start word; its delay word
// follows. Events 2, 7 and 18 keep them at their own number, the two DMA
// completions further up.
constexpr u32 psxEventStartWord(u32 bit) {
  return bit == PSXINT_GPUDMA ? 27 : bit == PSXINT_MDECOUTDMA ? 29 : bit;
}

// Schedules device event `bit` to fire once `cycles` CPU cycles (the units of
// psxRegs->cycle) have passed from now; a pending one is restarted. The
// machine core's update calls the event's handler once it is due.
// The cycle at which the next time update is due under deadline timing
// (counters_new.h).
extern u32 psxTimeDue;
inline void psxTimeDueBy(u32 at) {
  if ((s32)(at - psxTimeDue) < 0) psxTimeDue = at;
}

inline void psxEventSchedule(u32 bit, u32 cycles) {
  u32 w = psxEventStartWord(bit);
  psxRegs->interrupt |= 1u << bit;
  psxRegs->intCycle[w] = psxRegs->cycle;
  psxRegs->intCycle[w + 1] = cycles;
  psxTimeDueBy(psxRegs->cycle + (cycles < 0x7FFFFFFF ? cycles : 0x7FFFFFFF));
}
// Asks the next time update to test for a pending interrupt, and for that
// update to come at the next block exit.
inline void psxRequestIrqTest() {
  psxRegs->interrupt |= 1u << PSXINT_TESTIRQ;
  psxTimeDueBy(psxRegs->cycle);
}
inline void psxEventCancel(u32 bit) { psxRegs->interrupt &= ~(1u << bit); }
inline bool psxEventPending(u32 bit) { return (psxRegs->interrupt >> bit) & 1; }

// Bits of I_STAT (0x1F801070) and I_MASK (0x1F801074).
enum psxIrqBits : u32 {
  PSXIRQ_VBLANK = 0x1,
  PSXIRQ_CDROM = 0x4,
  PSXIRQ_DMA = 0x8,
  PSXIRQ_RCNT0 = 0x10,
  PSXIRQ_RCNT1 = 0x20,
  PSXIRQ_RCNT2 = 0x40,
  PSXIRQ_SIO = 0x80,
  PSXIRQ_SPU = 0x200,
};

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
