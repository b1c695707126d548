// The HLE BIOS's calls with hostile arguments, as a game makes them: A0, B0
// and C0 calls by number with registers that point anywhere (areas' ends,
// the zero page, unmapped pages, the ROM) over RAM the input fills, SYSCALLs,
// interrupts taken by the kernel, and time passing. A small disc holding a
// program is in the drive for the loading calls.
#include <cstdio>
#include <cstdlib>

#include "bios.h"
#include "counters_new.h"
#include "discimage.h"
#include "fakes.h"
#include "fuzz_support.h"
#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"

namespace {

constexpr u32 kMaxOps = 256;

// The BIOS's bulk calls take guest blocks bounded by their area, and cost no
// guest time: a callback that calls GPU_dw with a 2^31-word image thousands
// of times sends 512K words each time, as a console's BIOS would for far
// longer. Each input may take this many bytes in blocks; past them a block
// is as short as at an area's end, so that a timeout means a hang.
constexpr u64 kBlockBytesPerInput = 1u << 20;
u64 g_blockBytes;
constexpr u32 kReturn = 0x80010000;  // where ra points: a jr ra there

// A register value: raw from the input, or an address where bounds matter.
u32 argument(FuzzInput& in) {
  u8 kind = in.u8v();
  u32 off = in.u16v();
  switch (kind % 12) {
    case 0: return 0x80000000u + off * 4;               // RAM
    case 1: return 0x80200000u - (off & 0xFF);          // RAM's last bytes
    case 2: return 0x1F800000u + (off & 0x3FF);         // scratchpad
    case 3: return 0x1F800400u - (off & 0xFF);          // scratchpad's end
    case 4: return 0x00800000u + off;                   // unmapped
    case 5: return 0xBFC00000u + off * 8;               // ROM
    case 6: return 0;
    case 7: return off;                                 // small numbers and sizes
    case 8: return 0xFFFFFFFFu - (off & 0xFF);
    default: return in.u32v();
  }
}

}  // namespace

u8* fake_psxMemBlock(u32 addr, u64 units, u32 unit, bool write, u32* count) {
  u8* p = real_psxMemBlock(addr, units, unit, write, count);
  u64 bytes = (u64)*count * unit;
  if (bytes > g_blockBytes) {
    *count = unit ? (u32)(g_blockBytes / unit) : 0;
    bytes = (u64)*count * unit;
  }
  g_blockBytes -= bytes;
  return p;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  static bool disc = false;
  if (!disc) {
    std::vector<u8> body(2048, 0);
    const u8 jrRa[] = {0x08, 0x00, 0xE0, 0x03, 0, 0, 0, 0};
    std::copy(jrRa, jrRa + sizeof(jrRa), body.begin());
    fuzzWriteFile("hle.bin", discBuildIso({{"SYSTEM.CNF;1", discSystemCnf("PROG.EXE;1")},
                                            {"PROG.EXE;1", discMakeExe(0x80020000, 0, 0x80020000, 0, body)}}));
    disc = true;
  }
  static FILE* noInput = fopen("/dev/null", "rb");
  fuzzMachineReset();
  fuzzInsertDisc("hle.bin");
  hleConsoleInput = noInput;
  hleCallbackBudget = 20000;
  g_blockBytes = kBlockBytesPerInput;
  psxMemWrite32(kReturn, 0x03E00008);  // jr ra
  psxMemWrite32(kReturn + 4, 0);

  FuzzInput in(data, size);
  for (u32 n = 0; n < kMaxOps && !in.empty(); n++) {
    psxRegisterFile* r = psxRegs;
    switch (in.u8v() % 6) {
      case 0:
      case 1: {  // a call through one of the three vectors
        u8 vector = in.u8v() % 3;
        r->GPR.n.t1 = in.u8v();
        for (u32 i = 4; i < 8; i++) r->GPR.r[i] = argument(in);
        r->GPR.n.ra = kReturn;
        r->GPR.n.sp = 0x801FFF00;
        r->pc = 0xA0 + 0x10 * vector;
        if (vector == 0) hleDispatchA0();
        if (vector == 1) hleDispatchB0();
        if (vector == 2) hleDispatchC0();
        break;
      }
      case 2: {  // guest RAM contents: strings, structures, links
        u32 at = in.u32v() & (kPsxRamSize - 1);
        std::vector<u8> b = in.bytes(in.u8v());
        for (size_t i = 0; i < b.size(); i++) psxM[(at + i) & (kPsxRamSize - 1)] = (s8)b[i];
        break;
      }
      case 3:  // SYSCALL
        r->GPR.n.a0 = in.u8v() % 4;
        r->pc = kReturn;
        r->CP0.n.Status |= 0x401;
        psxException(0x20, 0);
        break;
      case 4: {  // an interrupt the kernel takes
        psxHu32w(kHwIMask, in.u16v());
        psxHu32w(kHwIStat, in.u16v());
        r->pc = kReturn;
        r->CP0.n.Status |= 0x401;
        psxException(0x400, 0);
        break;
      }
      case 5: {
        u32 cycles = in.u16v() + 1u;
        r->cycle += cycles;
        update_hw(cycles);
        break;
      }
    }
  }
  fuzzEjectDisc();
  fuzzCheckGuards();
  return 0;
}
