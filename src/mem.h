// The emulated address space: RAM, parallel-port page, scratchpad and I/O page,
// BIOS ROM, the page tables and the memory accessors.
#pragma once

#include <cstdint>

#include "common.h"

extern s8* psxM;        // 2 MB RAM, mapped at host 0x10000000 (see psxMemInit)
extern s8* psxP;        // parallel-port page (0x1F000000)
// The I/O page is read on fast paths: addressed directly, not through the
// global offset table (it is this program's own data).
extern s8* psxH __attribute__((visibility("hidden")));  // scratchpad and I/O-register image (0x1F800000)
extern s8* psxR;        // 512 KB BIOS ROM (0xBFC00000)
extern s8* psxNULLread; // the zero page behind every unmapped page
extern u8** psxMemRLUT; // read table: host address of each 64 KB page
extern u8** psxMemWLUT; // write table: null where a page takes no writes

constexpr u32 kPsxRamSize = 0x200000;
constexpr u32 kPsxRomSize = 0x80000;
constexpr u32 kPsxPageSize = 0x10000;
constexpr u32 kPsxRamBase = 0x10000000;  // fixed host address of psxM
// The bounded layer's view of the I/O page: its first 4 KB (the scratchpad
// and the unused bytes after it) are memory, the register image above is not.
constexpr u32 kPsxScratchArea = 0x1000;
// Every area is followed by this many zeroed bytes that are never guest
// memory, so an unaligned halfword or word access at an area's last bytes
// stays inside the host allocation.
constexpr u32 kPsxGuardTail = 16;

// The 64 KB page of a guest address (the index of the page tables) and the
// address's offset within it.
inline u32 psxMemPageOf(u32 addr) { return addr >> 16; }
inline u32 psxMemOffsetOf(u32 addr) { return addr & (kPsxPageSize - 1); }

// The I/O page answers in the user segment (0x1F80), the cached kernel
// segment (0x9F80) and the uncached one (0xBF80); the scratchpad in its first
// 4 KB only in the first two (the uncached page's table entry is the zero
// page). One mask and compare picks out the three pages, and with them page
// 0x3F80 (kPsxIoAliasPage), which maps nothing and which the I/O routing turns
// away; RAM and ROM pages never pass the test.
constexpr u32 kPsxIoPage = 0x1F80;
constexpr u32 kPsxIoPageMask = 0x5FFF;
constexpr u32 kPsxIoAliasPage = 0x3F80;
inline bool psxMemIoCandidate(u32 page) { return (page & kPsxIoPageMask) == kPsxIoPage; }

int psxMemInit();
void psxMemReset();
void psxMemShutdown();

u8 psxMemRead8(u32 mem);
s8 psxMemReadS8(u32 mem);
u16 psxMemRead16(u32 mem);
s16 psxMemReadS16(u32 mem);
u32 psxMemRead32(u32 mem);
void psxMemWrite8(u32 mem, u32 value);
void psxMemWrite16(u32 mem, u32 value);
void psxMemWrite32(u32 mem, u32 value);
void psxMemWrite32_error(u32 mem, u32 value);

// The key of a store that translated code makes straight into RAM, per
// 256 MB segment (index: the address's top four bits): the host address is
// the guest address XOR the key. 0 for segments without RAM and for all of
// them while the cache is isolated: such a store then takes the memory
// routine, which leaves RAM alone.
extern u32 psxMemRamKey[16];

// A BIOS image that cannot be used (missing, wrong size, unreadable, or a
// path that does not fit): tells the user, waits two seconds and switches the
// HLE BIOS on. The caller leaves the ROM cleared.
void psxMemBiosUnusable();

// Host addresses kept in 32-bit words. The recompiler's tables hold host
// addresses as u32 (its generated code loads one with a single lw): that
// holds only where host pointers are 32 bits wide, on the handheld and the
// mipsel target. Everything that stores or follows a host address kept in a
// u32 is compiled under this switch; elsewhere no translated code exists.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define CORVANE_HOST_ADDRESS_32 1
#else
#define CORVANE_HOST_ADDRESS_32 0
#endif
constexpr bool kHostAddress32 = CORVANE_HOST_ADDRESS_32;

// Translated code's page tables, per 4 KB guest page (index: address >> 12):
// the value that, added to a guest address of the page, gives its host
// address; 0 where the access goes to the memory routines instead. Reads
// reach RAM, the scratchpad, the parallel-port page and the ROM; writes
// reach the scratchpad, the parallel-port page and RAM, but no RAM page
// while the cache is isolated and none that holds translated code (a store
// there must discard it). The I/O registers and unmapped pages are always
// the routines'. Filled only where host addresses fit 32 bits.
constexpr u32 kPsxFastPageShift = 12;
constexpr u32 kPsxFastPages = 1u << (32 - kPsxFastPageShift);
extern u32 psxMemFastRead[kPsxFastPages];
extern u32 psxMemFastWrite[kPsxFastPages];
// Translated code starts in the RAM page of addr: from now on stores there
// take the memory routines, which discard translations. No effect for
// addresses outside RAM.
void psxMemCodePage(u32 addr);
// Every translation is discarded: every RAM page takes stores in place again
// (as far as cache isolation lets it).
void psxMemCodeDiscarded();

// The recompiler's block look-up: per 64 KB page the host address (32 bits,
// see above) of the page's slot array (one 32-bit slot per guest word), 0 for
// pages without one; null while no recompiler has built it.
extern u32* psxRecLUT;

// Discards a translated block that starts at the word holding mem.
inline void psxMemClearSlot(u32 mem) {
#if CORVANE_HOST_ADDRESS_32
  if (!psxRecLUT) return;
  u32 base = psxRecLUT[mem >> 16];
  if (base) *(u32*)(uintptr_t)(base + (mem & 0xFFFC)) = 0;
#else
  (void)mem;
#endif
}

// The bounded guest-memory layer for every host access outside the
// accessors (DMA, disc and program loading, the HLE BIOS).
//
// Resolves guest address addr through the read table. Returns the host byte
// and, through before/after (either may be null), how many bytes of the same
// host area lie below it and from it to the area's end. Returns null when
// there is no memory map, and for a write into an unmapped page (the zero
// page must stay zero).
u8* psxMemResolve(u32 addr, bool write, u32* before, u32* after);
// The host pointer of guest bytes [addr, addr + len) when all of them lie in
// one host area (and, for a write, on a mapped page); null otherwise.
u8* psxMemSpan(u32 addr, u32 len, bool write);
// The host pointer of guest bytes [addr, addr + len) when they lie in RAM
// in one piece (writable, and neither the ROM, the scratchpad nor the I/O
// page); null otherwise.
inline u8* psxMemRamSpan(u32 addr, u32 len) {
  u8* p = psxMemSpan(addr, len, true);
  u8* ram = (u8*)psxM;
  return p && ram && p >= ram && p < ram + kPsxRamSize ? p : nullptr;
}
// True when the page of addr maps nothing (its read-table entry is the zero page).
bool psxMemUnmapped(u32 addr);
// The host block of up to `units` units of `unit` bytes at guest address
// addr, clamped to the area it starts in; *count receives the units that fit.
// Null (and a count of 0) for an unmapped start page, and for a write that
// would reach the zero page.
u8* psxMemBlock(u32 addr, u64 units, u32 unit, bool write, u32* count);
// The guest string at addr as a host pointer, when its terminating zero lies
// in the same area within `cap` bytes (cap counts the zero); *len receives its
// length. Null for an unterminated, cut or unmapped string.
const char* psxMemString(u32 addr, u32 cap, u32* len);
// Copies the guest string at addr into dst (dstSize bytes, zero-terminated);
// false, with dst empty, when psxMemString refuses it or it does not fit.
bool psxMemCopyString(u32 addr, char* dst, u32 dstSize);
// Little-endian guest words through the bounded layer: false, and nothing
// read or written, when the four bytes do not lie in one area (or, for a
// store, on a mapped page). A load from an unmapped page reads zero, as the
// guest's own load does.
bool psxMemLoad32(u32 addr, u32* value);
bool psxMemStore32(u32 addr, u32 value);
