// The emulated R3000A's register file, the one record every layer reaches
// through psxRegs.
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

// Numbers of the coprocessor 0 registers the cores act on.
constexpr u32 kCp0Status = offsetof(psxCP0Regs, n.Status) / 4;
constexpr u32 kCp0Cause = offsetof(psxCP0Regs, n.Cause) / 4;
// Status bits 0-5: three pairs of interrupt enable and kernel/user mode, the
// current, the previous and the old. RFE pops them: the previous and old
// pairs move down one pair, the old one also keeps its value.
constexpr u32 kStatusKeptByRfe = ~0xFu;   // all but the current and previous pairs
constexpr u32 kStatusPoppedByRfe = 0x3C;  // the previous and old pairs
constexpr u32 kStatusRfeShift = 2;        // one pair
constexpr u32 psxStatusAfterRfe(u32 status) {
  return (status & kStatusKeptByRfe) | ((status & kStatusPoppedByRfe) >> kStatusRfeShift);
}
// Cause: the hardware interrupt-pending bits 10-15, which a write leaves
// clear, and the Cause word of a SYSCALL exception (code 8 in bits 2-6).
constexpr u32 kCauseHwPending = 0xFC00;
constexpr u32 kCauseSyscall = 8 << 2;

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
