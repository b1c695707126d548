// The HLE BIOS: call tables, kernel services and start-up, which stand in for
// the console's BIOS ROM when no image is used.
//
// Every service reaches guest memory through the bounded layer of mem.h;
// the kernel keeps guest addresses, never host pointers, so its state
// survives a remapped RAM and fits in a save state.
#pragma once

#include "common.h"

// Start-up at every reset (fills the tables, presets the kernel words and
// plants the trap words), shut-down, and the exception entry of the core.
void psxBiosInit();
void psxBiosShutdown();
void psxBiosException();
// Mode 1 stores the kernel state into the freeze block of the ROM image,
// any other mode loads it back (offsets checked against RAM).
void psxBiosFreeze(int mode);
// After a save state's ROM image was read: a state that holds the HLE trap
// words (ROM word 0 is the bootstrap trap) runs under the HLE BIOS whatever
// the configuration says; its kernel state comes back from the freeze block.
void psxBiosStateLoaded();

typedef void (*psxBiosRoutine)();
extern psxBiosRoutine biosA0[256];
extern psxBiosRoutine biosB0[256];
extern psxBiosRoutine biosC0[256];

// The dispatch of the three vectors by the low byte of t1 (the trap handlers
// of hle.cpp). A call number without a routine is logged and returns to ra.
void hleDispatchA0();
void hleDispatchB0();
void hleDispatchC0();

// ---- Guest callbacks ----------------------------------------------------------

constexpr u32 kHleCallbackReturn = 0x80001000;
// Instructions a guest callback may run before it is abandoned.
extern u32 hleCallbackBudget;
// Nonzero while a guest callback runs (nested callbacks count up).
extern int hleCallbackDepth;
// Runs guest code at address until it returns to 0x80001000 (ra is set to
// it); softCall2 keeps the caller's ra.
void softCall(u32 address);
void softCall2(u32 address);

// The parameter block of Exec: the program header's fields from pc0 on, then
// the caller's registers, saved by Exec and restored when the program returns
// (hle.cpp).
constexpr u32 kExecBlockSize = 60;
constexpr u32 kExecPc = 0x00, kExecGp = 0x04, kExecStackAddr = 0x20, kExecStackSize = 0x24;
constexpr u32 kExecSavedSp = 0x28, kExecSavedS8 = 0x2C, kExecSavedGp = 0x30, kExecSavedRa = 0x34, kExecSavedS0 = 0x38;

// ---- Kernel state -------------------------------------------------------------

// Event control block fields, within the 16 bytes of an entry.
constexpr u32 kEvStatus = 4, kEvMode = 8, kEvHandler = 12;
constexpr u32 kEvFree = 0, kEvWaiting = 0x1000, kEvActive = 0x2000, kEvDelivered = 0x4000;
// Event modes: a delivery calls the event's handler, or marks it delivered.
constexpr u32 kEvModeCall = 0x1000, kEvModeMark = 0x2000;
constexpr u32 kEventAreaOffset = 0x1000;  // in the ROM image
constexpr u32 kEventAreaSize = 0x18000;
// Offset in the ROM image of event ev, entry index.
constexpr u32 hleEventOffset(u32 ev, u32 index) { return kEventAreaOffset + ev * 512 + index * 16; }
u32 hleEventNumber(u32 desc);
u32 hleSpecIndex(u32 spec);
// The kernel's own delivery (status 0x2000 entries only).
void DeliverEvent(u32 ev, u32 index);

struct hleThread {
  s32 status;  // 0 free, 1 open, 2 running
  s32 mode;
  u32 reg[32];
  u32 func;
};
constexpr u32 kThreadCount = 8;
extern hleThread Thread[kThreadCount];
extern s32 CurThread;

// The register save area of the last interrupt: r0-r31, lo, hi, pc.
extern u32 regs[35];
// Guest addresses (0 for none) of the interrupt hook buffer and pad buffers.
extern u32 jmp_int;
extern u32 pad_buf, pad_buf1, pad_buf2;
extern s32 pad_buf1len, pad_buf2len;
extern u32 SysIntRP[8];
// Guest address of the first heap header, 0 before InitHeap.
extern u32 heap_addr;

struct hleFileDesc {
  char name[32];
  u32 mode;
  u32 offset;
  u32 size;  // 0x2000 while the last open succeeded, else 0
  u32 mcfile;
};
static_assert(sizeof(hleFileDesc) == 48, "descriptor record");
constexpr u32 kFileDescCount = 32;
extern hleFileDesc FDesc[kFileDescCount];
extern s32 CardState;

// Console output of the guest: discarded unless a sink is installed.
// putchar and puts hand their bytes to hleConsoleText; printf calls
// hleConsolePrintf with the guest's registers in place (format in a0), which
// formats with a bounded formatter of its own: the guest's format string
// never reaches the host's printf.
extern void (*hleConsoleText)(const char* text, u32 len);
extern void (*hleConsolePrintf)();
// The input of getchar (stdin when null); end of input gives -1.
extern FILE* hleConsoleInput;
