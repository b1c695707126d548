// The handheld's CPU clock control.
#include "cpudingux.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__mips__)
#include <fcntl.h>
#include <sys/mman.h>
#endif

namespace {

constexpr u32 kCpmControl = 0x00;
constexpr u32 kCpmPll = 0x10;
constexpr u32 kCpmDivider = 0x6C;
constexpr u32 kEmcRefreshA = 0x88;
constexpr u32 kEmcRefreshB = 0x8C;
constexpr u32 kClockControlWord = 0x40022220;
constexpr u32 kMinMhz = 200;
constexpr u32 kMaxMhz = 430;
constexpr u32 kDefaultMhz = 200;

bool clockRegsOpen = false;

}  // namespace

// ---------------------------------------------------------------------------
// The /dev/mem backend: only on the handheld itself.

#if defined(__mips__)
u32 jz_dev = (u32)-1;
volatile u32* jz_cpmregl;
volatile u32* jz_emcregl;
volatile u16* jz_emcregs;

namespace {

constexpr off_t kCpmBase = 0x10000000;
constexpr size_t kCpmSize = 128;
constexpr off_t kEmcBase = 0x13010000;
constexpr size_t kEmcSize = 144;

// The handheld's system-on-chip names itself in /proc/cpuinfo; a MIPS board
// of another kind, or a MIPS program run on another machine, must not have
// its physical memory written.
bool onTheHandheld() {
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (!f) return false;
  char line[256];
  bool found = false;
  while (!found && fgets(line, sizeof(line), f)) found = strstr(line, "JZ4740") != nullptr;
  fclose(f);
  return found;
}

void devmemClose() {
  if (jz_cpmregl) munmap((void*)jz_cpmregl, kCpmSize);
  if (jz_emcregl) munmap((void*)jz_emcregl, kEmcSize);
  jz_cpmregl = jz_emcregl = nullptr;
  jz_emcregs = nullptr;
  if (jz_dev != (u32)-1) close((int)jz_dev);
  jz_dev = (u32)-1;
}

int devmemOpen() {
  if (!onTheHandheld()) return -1;
  int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return -1;
  jz_dev = (u32)fd;
  void* cpm = mmap(nullptr, kCpmSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kCpmBase);
  void* emc = mmap(nullptr, kEmcSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kEmcBase);
  jz_cpmregl = cpm == MAP_FAILED ? nullptr : (volatile u32*)cpm;
  jz_emcregl = emc == MAP_FAILED ? nullptr : (volatile u32*)emc;
  jz_emcregs = (volatile u16*)jz_emcregl;
  if (!jz_cpmregl || !jz_emcregl) {
    devmemClose();
    return -1;
  }
  return 0;
}

void devmemWrite32(u32 block, u32 offset, u32 value) {
  volatile u32* base = block == CPU_CLOCK_CPM ? jz_cpmregl : jz_emcregl;
  if (base) base[offset / 4] = value;
}

void devmemWrite16(u32 block, u32 offset, u16 value) {
  volatile u16* base = block == CPU_CLOCK_CPM ? (volatile u16*)jz_cpmregl : jz_emcregs;
  if (base) base[offset / 2] = value;
}

}  // namespace

const cpu_clock_backend cpu_clock_devmem = {devmemOpen, devmemWrite32, devmemWrite16, devmemClose};
#else
namespace {
int devmemOpen() { return -1; }
void devmemWrite32(u32, u32, u32) {}
void devmemWrite16(u32, u32, u16) {}
void devmemClose() {}
}  // namespace
const cpu_clock_backend cpu_clock_devmem = {devmemOpen, devmemWrite32, devmemWrite16, devmemClose};
#endif

const cpu_clock_backend* cpu_clock_regs = &cpu_clock_devmem;

// ---------------------------------------------------------------------------

u32 loc_clock_in_mhz = kDefaultMhz;

s32 cpu_init() {
  clockRegsOpen = cpu_clock_regs->open() == 0;
  if (!clockRegsOpen) {
    CORVANE_LOG("the CPU clock cannot be changed on this host\n");
    return -1;
  }
  return 0;
}

void pll_init(u32 clock) {
  // Never through a missing mapping; and the cycle time must be a whole
  // number of nanoseconds above zero.
  if (!clockRegsOpen || clock == 0 || clock > 1000000000u) return;
  u32 cycleNs = 1000000000u / clock;
  u32 refresh = ((15625u / cycleNs) >> 6) + 1;
  if (refresh > 255) refresh = 255;
  cpu_clock_regs->write32(CPU_CLOCK_CPM, kCpmDivider, clock / 96000000u - 1);
  cpu_clock_regs->write32(CPU_CLOCK_CPM, kCpmControl, kClockControlWord);
  cpu_clock_regs->write32(CPU_CLOCK_CPM, kCpmPll, ((clock / 6000000u - 2) << 23) | 0x120);
  cpu_clock_regs->write16(CPU_CLOCK_EMC, kEmcRefreshB, (u16)refresh);
  cpu_clock_regs->write16(CPU_CLOCK_EMC, kEmcRefreshA, (u16)refresh);
}

void cpu_set_clock(u32 clock_in_mhz) {
  if (clock_in_mhz == loc_clock_in_mhz) return;
  loc_clock_in_mhz = clock_in_mhz;
  if (clock_in_mhz >= kMinMhz && clock_in_mhz <= kMaxMhz) pll_init(clock_in_mhz * 1000000u);
}

u32 cpu_get_clock() { return loc_clock_in_mhz; }

void cpu_deinit() {
  if (loc_clock_in_mhz != kDefaultMhz) {
    loc_clock_in_mhz = kDefaultMhz;
    pll_init(kDefaultMhz * 1000000u);
  }
  if (clockRegsOpen) cpu_clock_regs->close();
  clockRegsOpen = false;
  // The debug log is one of the streams about to be closed: close it through
  // its owner's pointer so that nothing writes to it afterwards.
  if (fdbg) {
    fclose(fdbg);
    fdbg = nullptr;
  }
  fcloseall();
  sync();
}
