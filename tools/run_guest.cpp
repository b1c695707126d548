#include "run_guest.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "counters_new.h"
#include "gpuAPI/gpuAPI.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "recompiler3/mips/recompiler.h"
#include "sdl/minimal.h"

namespace {

// Only the scratchpad half of the I/O page is memory a program may occupy.
constexpr u32 kScratchpadBase = 0x1F800000;
constexpr u32 kScratchpadSize = 0x1000;

// Calls chunk(host, done, n) for consecutive host blocks covering guest bytes
// [addr, addr + size), each within one area of the memory layer (blocks are
// cut at page ends: each 64 KB page has its own host mapping). False, having
// called nothing, when any byte lies outside guest memory a program may use.
template <typename Chunk>
bool forEachBlock(u32 addr, size_t size, bool write, Chunk chunk) {
  if ((u64)addr + size > 0x100000000ull) return false;
  for (int pass = 0; pass < 2; pass++) {
    for (size_t done = 0; done < size;) {
      u32 a = addr + (u32)done;
      u64 want = std::min<u64>(size - done, kPsxPageSize - (a & (kPsxPageSize - 1)));
      u32 n = 0;
      u8* host = psxMemBlock(a, want, 1, write, &n);
      if (!host || n != want) return false;
      if ((a >> 16) == (kScratchpadBase >> 16) && a - kScratchpadBase + want > kScratchpadSize) return false;
      if (pass == 1) chunk(host, done, n);
      done += n;
    }
  }
  return true;
}

}  // namespace

int guestMachineStart() {
  static bool mapped = false;
  SysSetDefaults();
  Config.HLE = 1;  // no BIOS image: nothing runs before the guest program
  Config.Cpu = 1;  // the interpreter is the core
  if (!mapped) {
    if (psxInit() != 0) return -1;
    mapped = true;
  } else {
    psxCpu = &psxInt;
  }
  psxReset();
  return 0;
}

u16* guestGpuStart() {
  static u16 screen[320 * 240];
  GPU_SelectPluggin(0);
  GPU_init();
  displayFrameInfo = false;
  gp2x_sdlwrapper_screen_pixels = screen;
  return screen;
}

int guestRun(bool rec, bool hasStop, u32 stopPc, u32 instructions) {
  if (!rec) {
    if (hasStop) return intExecuteUntil(stopPc, instructions) == 0 ? 0 : 2;
    intExecuteFor(instructions);
    return 0;
  }
  psxCpu = &psxRec;
  if (psxRec.Init() != 0 || psxCpu != &psxRec) return -1;
  psxRec.Reset();
  // Budgets count instructions; translated code charges the multiplier each.
  int r = recExecuteUntil(hasStop, stopPc, (u32)((u64)instructions * (u32)PsxCycleMult));
  return hasStop && r != 0 ? 2 : 0;
}

int guestWrite(u32 addr, const void* data, size_t size) {
  const u8* src = (const u8*)data;
  return forEachBlock(addr, size, true, [&](u8* host, size_t off, u32 n) { memcpy(host, src + off, n); }) ? 0 : -1;
}

int guestRead(u32 addr, void* out, size_t size) {
  u8* dst = (u8*)out;
  return forEachBlock(addr, size, false, [&](u8* host, size_t off, u32 n) { memcpy(dst + off, host, n); }) ? 0 : -1;
}

void guestPrintRegisters(FILE* out) {
  static const char* const names[32] = {"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                        "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                        "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                        "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
  const psxRegisterFile* r = psxRegs;
  fprintf(out, "pc=%08x code=%08x cycle=%u\n", r->pc, r->code, r->cycle);
  for (int i = 0; i < 32; i++) fprintf(out, "%s=%08x%c", names[i], r->GPR.r[i], (i % 4 == 3) ? '\n' : ' ');
  fprintf(out, "lo=%08x hi=%08x\n", r->GPR.n.lo, r->GPR.n.hi);
  fprintf(out, "status=%08x cause=%08x epc=%08x\n", r->CP0.n.Status, r->CP0.n.Cause, r->CP0.n.EPC);
}
