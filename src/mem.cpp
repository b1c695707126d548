// The emulated address space: the areas behind it, the page tables that turn
// a guest address into a host pointer in one look-up, and the accessors.
#include "mem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>

#include "host.h"
#include "hw.h"

s8* psxM = nullptr;
s8* psxP = nullptr;
s8* psxH = nullptr;
s8* psxR = nullptr;
s8* psxNULLread = nullptr;
u8** psxMemRLUT = nullptr;
u8** psxMemWLUT = nullptr;
u32 psxMemRamKey[16] = {};
alignas(4096) u32 psxMemFastRead[kPsxFastPages];
alignas(4096) u32 psxMemFastWrite[kPsxFastPages];

namespace {

constexpr u32 kPageCount = 0x10000;
constexpr u32 kIoPageKseg0 = 0x9F80;  // the cached mirror, scratchpad included
constexpr u32 kParPage = 0x1F00;
constexpr u32 kRomPage = 0xBFC0;
constexpr u32 kScratchpadEnd = 0x1000;  // offsets below this in the I/O page
constexpr u32 kRamPages = 0x80;         // 8 MB of RAM mirrors per segment
constexpr u32 kSegments[] = {0x0000, 0x8000, 0xA000};

// The processor's cache control register and the values the BIOS writes to
// isolate the cache and to give it back.
constexpr u32 kCacheControl = 0xFFFE0130;
constexpr u32 kCacheIsolate1 = 0x800;
constexpr u32 kCacheIsolate2 = 0x804;
constexpr u32 kCacheRestore = 0x1E988;

constexpr u32 kBiosDelayMs = 2000;

// 1 while RAM takes writes, 0 while the cache is isolated.
int mem_writeok = 1;
// The BIOS image path, formed at every reset.
char Bios[256];

inline u8* ramPage(u32 page) { return (u8*)psxM + ((page & 0x1F) << 16); }

template <typename T>
inline T load(const void* p) {
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void store(void* p, T v) {
  memcpy(p, &v, sizeof(T));
}

// 4 KB pages of RAM in which translated code has started (they stay so:
// pages with code keep their stores on the memory routines).
constexpr u32 kFastPerPage = kPsxPageSize >> kPsxFastPageShift;
constexpr u32 kRamFastPages = kPsxRamSize >> kPsxFastPageShift;
bool ramCode[kRamFastPages];
// 64 KB pages with a nonzero fast-table entry.
bool fastSet[kPageCount];

// The RAM page number of host address p, or -1 outside RAM.
int ramFastPage(const u8* p) {
  uintptr_t off = (uintptr_t)p - (uintptr_t)psxM;
  return off < kPsxRamSize ? (int)(off >> kPsxFastPageShift) : -1;
}

// The fast-table entries of the 64 KB page, from its read and write entries.
void setFastEntries(u32 page) {
  if (!CORVANE_HOST_ADDRESS_32) return;
  const u8* r = psxMemRLUT[page];
  const u8* w = psxMemWLUT[page];
  bool any = false;
  for (u32 i = 0; i < kFastPerPage; i++) {
    u32 p = page * kFastPerPage + i;
    u32 guest = p << kPsxFastPageShift;
    // Of the I/O page only the scratchpad's 4 KB are memory.
    bool memory = !psxMemIoCandidate(page) || i == 0;
    u32 read = 0, write = 0;
    if (memory && r != (const u8*)psxNULLread) read = (u32)(uintptr_t)(r + (i << kPsxFastPageShift)) - guest;
    if (memory && w) {
      int ram = ramFastPage(w + (i << kPsxFastPageShift));
      if (ram < 0 || !ramCode[ram]) write = (u32)(uintptr_t)(w + (i << kPsxFastPageShift)) - guest;
    }
    psxMemFastRead[p] = read;
    psxMemFastWrite[p] = write;
    any |= (read | write) != 0;
  }
  fastSet[page] = any;
}

// Every page that maps something, and every page that did: the tables are
// otherwise left untouched (untouched, they cost no host memory).
void setAllFastEntries() {
  for (u32 page = 0; page < kPageCount; page++)
    if (fastSet[page] || psxMemRLUT[page] != (u8*)psxNULLread || psxMemWLUT[page]) setFastEntries(page);
}

// An access that passed psxMemIoCandidate. The scratchpad goes through the
// tables, whose entries hold the zero page (reads) and null (writes) where
// it does not answer; the register dispatch goes by the offset in the page,
// whichever segment the guest used.
template <typename T, T (*hwRead)(u32)>
inline T ioRead(u32 mem, u32 page, u32 off) {
  if (off < kScratchpadEnd) return load<T>(psxMemRLUT[page] + off);
  if (page == kPsxIoAliasPage) return 0;
  return hwRead(mem);
}

template <typename T, void (*hwWrite)(u32, T)>
inline void ioWrite(u32 mem, u32 page, u32 off, T value) {
  if (off < kScratchpadEnd) {
    u8* p = psxMemWLUT[page];
    if (p) store<T>(p + off, value);
    return;
  }
  if (page != kPsxIoAliasPage) hwWrite(mem, value);
}

void setRamWriteEntries(bool on) {
  for (u32 seg : kSegments) {
    for (u32 i = 0; i < kRamPages; i++) {
      psxMemWLUT[seg + i] = on ? ramPage(i) : nullptr;
      setFastEntries(seg + i);
    }
    psxMemRamKey[seg >> 12] = on ? (seg << 16) ^ kPsxRamBase : 0;
  }
}

// Translated code on the handheld addresses RAM at its fixed host address.
// Hosts that run no translated code take RAM elsewhere when that address is
// taken (there a randomised heap can start right on it).
#if defined(__mips__)
constexpr bool kRamAddressRequired = true;
#else
constexpr bool kRamAddressRequired = false;
#endif

s8* mapRam() {
  const size_t len = kPsxRamSize + kPsxGuardTail;
  void* want = (void*)(uintptr_t)kPsxRamBase;
  int flags = MAP_SHARED | MAP_ANONYMOUS;
#ifdef MAP_FIXED_NOREPLACE
  // Never replace what is mapped there already; kernels that do not know the
  // flag take the address as a hint, which the check below catches.
  flags |= MAP_FIXED_NOREPLACE;
#endif
  void* p = mmap(want, len, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) {
    CORVANE_LOG("RAM mapping at 0x%08x failed (errno %d)\n", kPsxRamBase, errno);
  } else if (p != want) {
    CORVANE_LOG("RAM mapping landed at %p, not at 0x%08x\n", p, kPsxRamBase);
    munmap(p, len);
  } else {
    return (s8*)p;
  }
  if (kRamAddressRequired) return nullptr;
  p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  CORVANE_LOG("RAM mapped at %p instead\n", p);
  return (s8*)p;
}

s8* allocArea(u32 size) { return (s8*)calloc(1, size + kPsxGuardTail); }

// Loads the image named by Config.BiosDir and Config.Bios into the ROM.
// Only a regular file of exactly the ROM's size is taken.
bool loadBios() {
  if (!SysFormatPath(Bios, sizeof(Bios), "%s%s", Config.BiosDir, Config.Bios)) {
    CORVANE_LOG("BIOS path too long: %s%s\n", Config.BiosDir, Config.Bios);
    return false;
  }
  FILE* f = fopen(Bios, "rb");
  if (!f) {
    CORVANE_LOG("BIOS image %s cannot be opened (%s)\n", Bios, strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    CORVANE_LOG("BIOS image %s is not a regular file\n", Bios);
  } else if (st.st_size != (off_t)kPsxRomSize) {
    CORVANE_LOG("BIOS image %s has %lld bytes, not %u\n", Bios, (long long)st.st_size, kPsxRomSize);
  } else if (fread(psxR, 1, kPsxRomSize, f) != kPsxRomSize) {
    CORVANE_LOG("BIOS image %s could not be read whole\n", Bios);
  } else {
    ok = true;
  }
  fclose(f);
  return ok;
}

struct Area {
  const s8* base;
  u32 size;
};

}  // namespace

void psxMemBiosUnusable() {
  CORVANE_LOG("no usable BIOS image %s%s: the built-in BIOS runs the game\n", Config.BiosDir, Config.Bios);
  SysPrintf("BIOS NOT FOUND: %s%s", Config.BiosDir, Config.Bios);
  hostServices.delay(kBiosDelayMs);
  Config.HLE = 1;
}

int psxMemInit() {
  // A second init without shut-down would leak the areas and map RAM over itself.
  psxMemShutdown();

  psxMemRLUT = (u8**)calloc(kPageCount, sizeof(u8*));
  psxMemWLUT = (u8**)calloc(kPageCount, sizeof(u8*));
  psxM = mapRam();
  psxP = allocArea(kPsxPageSize);
  psxH = allocArea(kPsxPageSize);
  psxR = allocArea(kPsxRomSize);
  psxNULLread = allocArea(kPsxPageSize);
  if (!psxMemRLUT || !psxMemWLUT || !psxM || !psxP || !psxH || !psxR || !psxNULLread) {
    SysPrintf("Error allocating memory");
    return -1;
  }

  for (u32 i = 0; i < kPageCount; i++) psxMemRLUT[i] = (u8*)psxNULLread;
  for (u32 seg : kSegments)
    for (u32 i = 0; i < kRamPages; i++) psxMemRLUT[seg + i] = ramPage(i);
  psxMemRLUT[kParPage] = (u8*)psxP;
  psxMemRLUT[kPsxIoPage] = psxMemRLUT[kIoPageKseg0] = (u8*)psxH;
  for (u32 i = 0; i < kPsxRomSize / kPsxPageSize; i++)
    psxMemRLUT[kRomPage + i] = (u8*)psxR + (i << 16);

  psxMemWLUT[kParPage] = (u8*)psxP;
  psxMemWLUT[kPsxIoPage] = psxMemWLUT[kIoPageKseg0] = (u8*)psxH;
  setRamWriteEntries(true);
  setAllFastEntries();

  // The tables were built writable: a cache left isolated by the previous
  // game must not make the next boot ignore its first isolation request.
  mem_writeok = 1;
  return 0;
}

void psxMemReset() {
  // The guard tails are cleared with their areas.
  memset(psxM, 0, kPsxRamSize + kPsxGuardTail);
  memset(psxP, 0, kPsxPageSize + kPsxGuardTail);
  if (Config.HLE) {
    memset(psxR, 0, kPsxRomSize);
    return;
  }
  if (!loadBios()) {
    memset(psxR, 0, kPsxRomSize);
    psxMemBiosUnusable();
  }
}

void psxMemCodePage(u32 addr) {
  if (!psxMemRLUT) return;
  int ram = ramFastPage(psxMemRLUT[psxMemPageOf(addr)] + (psxMemOffsetOf(addr) & ~(kPsxPageSize / kFastPerPage - 1)));
  if (ram < 0 || ramCode[ram]) return;
  ramCode[ram] = true;
  for (u32 seg : kSegments)
    for (u32 m = 0; m < kRamPages / (kPsxRamSize / kPsxPageSize); m++)
      psxMemFastWrite[seg * kFastPerPage + m * kRamFastPages + (u32)ram] = 0;
}

void psxMemCodeDiscarded() {
  if (std::find(std::begin(ramCode), std::end(ramCode), true) == std::end(ramCode)) return;
  std::fill(std::begin(ramCode), std::end(ramCode), false);
  if (!psxMemRLUT) return;
  for (u32 seg : kSegments)
    for (u32 i = 0; i < kRamPages; i++) setFastEntries(seg + i);
}

void psxMemShutdown() {
  if (psxMemRLUT && psxMemWLUT) {
    // Nothing may lead to the areas once they are freed.
    for (u32 page = 0; page < kPageCount; page++) {
      psxMemRLUT[page] = (u8*)psxNULLread;
      psxMemWLUT[page] = nullptr;
    }
    setAllFastEntries();
  }
  free(psxNULLread);
  psxNULLread = nullptr;
  if (psxM) munmap(psxM, kPsxRamSize + kPsxGuardTail);
  psxM = nullptr;
  free(psxP);
  psxP = nullptr;
  free(psxH);
  psxH = nullptr;
  free(psxR);
  psxR = nullptr;
  free(psxMemRLUT);
  psxMemRLUT = nullptr;
  free(psxMemWLUT);
  psxMemWLUT = nullptr;
}

u8 psxMemRead8(u32 mem) {
  u32 page = psxMemPageOf(mem), off = psxMemOffsetOf(mem);
  if (psxMemIoCandidate(page)) return ioRead<u8, psxHwRead8>(mem, page, off);
  return load<u8>(psxMemRLUT[page] + off);
}

s8 psxMemReadS8(u32 mem) { return (s8)psxMemRead8(mem); }

u16 psxMemRead16(u32 mem) {
  u32 page = psxMemPageOf(mem), off = psxMemOffsetOf(mem);
  if (psxMemIoCandidate(page)) return ioRead<u16, psxHwRead16>(mem, page, off);
  return load<u16>(psxMemRLUT[page] + off);
}

s16 psxMemReadS16(u32 mem) { return (s16)psxMemRead16(mem); }

u32 psxMemRead32(u32 mem) {
  u32 page = psxMemPageOf(mem), off = psxMemOffsetOf(mem);
  if (psxMemIoCandidate(page)) {
    // The registers that are plain words of the image answer here.
    if (off >= kScratchpadEnd && page != kPsxIoAliasPage && psxHwImageRead32(off)) return psxHu32Aligned(off);
    return ioRead<u32, psxHwRead32>(mem, page, off);
  }
  return load<u32>(psxMemRLUT[page] + off);
}

// A store of any width; an unmapped word store may be the cache control's.
template <typename T, void (*hwWrite)(u32, T)>
inline void memWrite(u32 mem, u32 value) {
  u32 page = psxMemPageOf(mem), off = psxMemOffsetOf(mem);
  if (psxMemIoCandidate(page)) return ioWrite<T, hwWrite>(mem, page, off, (T)value);
  u8* p = psxMemWLUT[page];
  if (!p) {
    if constexpr (sizeof(T) == 4) psxMemWrite32_error(mem, value);
    return;
  }
  store<T>(p + off, (T)value);
  psxMemClearSlot(mem);
}

void psxMemWrite8(u32 mem, u32 value) { memWrite<u8, psxHwWrite8>(mem, value); }

void psxMemWrite16(u32 mem, u32 value) { memWrite<u16, psxHwWrite16>(mem, value); }

void psxMemWrite32(u32 mem, u32 value) { memWrite<u32, psxHwWrite32>(mem, value); }

// The BIOS flushes the instruction cache by isolating it and storing zero
// words over the cache's range: here such stores leave RAM alone and only
// discard the translated blocks that start at the stored words.
void psxMemWrite32_error(u32 mem, u32 value) {
  if (mem == kCacheControl) {
    if (value == kCacheIsolate1 || value == kCacheIsolate2) {
      if (mem_writeok) {
        mem_writeok = 0;
        setRamWriteEntries(false);
      }
    } else if (value == kCacheRestore) {
      if (!mem_writeok) {
        mem_writeok = 1;
        setRamWriteEntries(true);
      }
    }
    return;
  }
  if (!mem_writeok) psxMemClearSlot(mem);
}

u8* psxMemResolve(u32 addr, bool write, u32* before, u32* after) {
  if (!psxMemRLUT) return nullptr;
  u8* p = psxMemRLUT[psxMemPageOf(addr)] + psxMemOffsetOf(addr);
  // Of the I/O page only the scratchpad half is memory: a block or string
  // that ran on into the register image would bypass the registers' own
  // write rules (I_STAT, I_MASK, DMA starts).
  const Area areas[] = {
      {psxM, kPsxRamSize},         {psxR, kPsxRomSize}, {psxH, kPsxScratchArea},
      {psxP, kPsxPageSize},        {psxNULLread, kPsxPageSize},
  };
  uintptr_t at = (uintptr_t)p;
  for (const Area& a : areas) {
    uintptr_t base = (uintptr_t)a.base;
    if (at < base || at - base >= a.size) continue;
    if (write && a.base == psxNULLread) return nullptr;
    if (before) *before = (u32)(at - base);
    if (after) *after = a.size - (u32)(at - base);
    return p;
  }
  return nullptr;
}

u8* psxMemSpan(u32 addr, u32 len, bool write) {
  u32 after = 0;
  u8* p = psxMemResolve(addr, write, nullptr, &after);
  if (!p || len > after) return nullptr;
  return p;
}

bool psxMemUnmapped(u32 addr) {
  return !psxMemRLUT || psxMemRLUT[psxMemPageOf(addr)] == (u8*)psxNULLread;
}

u8* psxMemBlock(u32 addr, u64 units, u32 unit, bool write, u32* count) {
  *count = 0;
  if (psxMemUnmapped(addr)) return nullptr;
  u32 after = 0;
  u8* host = psxMemResolve(addr, write, nullptr, &after);
  if (!host) return nullptr;
  *count = (u32)std::min<u64>(units, after / unit);
  return host;
}

const char* psxMemString(u32 addr, u32 cap, u32* len) {
  *len = 0;
  if (psxMemUnmapped(addr)) return nullptr;
  u32 after = 0;
  const u8* p = psxMemResolve(addr, false, nullptr, &after);
  if (!p) return nullptr;
  const void* nul = memchr(p, 0, std::min(after, cap));
  if (!nul) return nullptr;
  *len = (u32)((const u8*)nul - p);
  return (const char*)p;
}

bool psxMemCopyString(u32 addr, char* dst, u32 dstSize) {
  if (dstSize == 0) return false;
  dst[0] = 0;
  u32 len = 0;
  const char* s = psxMemString(addr, dstSize, &len);
  if (!s) return false;
  memcpy(dst, s, len + 1);
  return true;
}

bool psxMemLoad32(u32 addr, u32* value) {
  const u8* p = psxMemSpan(addr, 4, false);
  if (!p) return false;
  *value = le32(p);
  return true;
}

bool psxMemStore32(u32 addr, u32 value) {
  u8* p = psxMemSpan(addr, 4, true);
  if (!p) return false;
  le32w(p, value);
  return true;
}
