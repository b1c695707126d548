#include "run_guest.h"

#include <cstddef>
#include <cstring>

#include "gpuAPI/gpuAPI.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"

namespace {

constexpr size_t kExeHeaderSector = 2048;
constexpr char kExeId[] = "PS-X EXE";

// The machine runs without a GPU back end: frame ends must find something to call.
void noDisplay() {}

// True when every byte of [addr, addr + size) lies in guest memory a program
// may occupy. Walks page by page: each 64 KB page has its own host mapping.
bool guestSpanOk(u32 addr, size_t size) {
  if ((u64)addr + size > 0x100000000ull) return false;
  u64 a = addr;
  u64 end = (u64)addr + size;
  while (a < end) {
    u32 page = (u32)(a >> 16);
    const u8* host = psxMemRLUT ? psxMemRLUT[page] : nullptr;
    if (!host || host == (const u8*)psxNULLread) return false;
    u64 pageEnd = ((u64)page + 1) << 16;
    // Only the scratchpad half of the I/O page is memory.
    if (page == 0x1F80) {
      if ((a & 0xFFFF) >= 0x1000 || end > (((u64)page << 16) | 0x1000)) return false;
    }
    a = pageEnd < end ? pageEnd : end;
  }
  return true;
}

template <typename Copy>
void forEachChunk(u32 addr, size_t size, Copy copy) {
  size_t done = 0;
  while (done < size) {
    u32 a = addr + (u32)done;
    size_t inPage = 0x10000 - (a & 0xFFFF);
    size_t n = size - done < inPage ? size - done : inPage;
    copy(psxMemRLUT[a >> 16] + (a & 0xFFFF), done, n);
    done += n;
  }
}

u32 readLE32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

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
  if (!GPU_vSinc) GPU_vSinc = noDisplay;
  psxReset();
  return 0;
}

int guestWrite(u32 addr, const void* data, size_t size) {
  if (!guestSpanOk(addr, size)) return -1;
  const u8* src = (const u8*)data;
  forEachChunk(addr, size, [&](u8* host, size_t off, size_t n) { memcpy(host, src + off, n); });
  return 0;
}

int guestRead(u32 addr, void* out, size_t size) {
  if (!guestSpanOk(addr, size)) return -1;
  u8* dst = (u8*)out;
  forEachChunk(addr, size, [&](u8* host, size_t off, size_t n) { memcpy(dst + off, host, n); });
  return 0;
}

bool guestIsExe(const void* image, size_t size) {
  return size >= 8 && memcmp(image, kExeId, 8) == 0;
}

int guestLoadExe(const void* image, size_t size, const char** error) {
  const char* unused;
  const char** why = error ? error : &unused;
  const u8* bytes = (const u8*)image;
  if (!guestIsExe(image, size)) {
    *why = "not a PS-X EXE (no \"PS-X EXE\" identification)";
    return -1;
  }
  if (size < kExeHeaderSector) {
    *why = "shorter than its 2048-byte header sector";
    return -1;
  }
  u32 pc0 = readLE32(bytes + offsetof(EXE_HEADER, pc0));
  u32 gp0 = readLE32(bytes + offsetof(EXE_HEADER, gp0));
  u32 tAddr = readLE32(bytes + offsetof(EXE_HEADER, t_addr));
  u32 tSize = readLE32(bytes + offsetof(EXE_HEADER, t_size));
  u32 sAddr = readLE32(bytes + offsetof(EXE_HEADER, s_addr));
  if (tSize > size - kExeHeaderSector) {
    *why = "body shorter than the size its header gives";
    return -1;
  }
  if (guestWrite(tAddr, bytes + kExeHeaderSector, tSize) != 0) {
    *why = "body does not fit in guest memory at its load address";
    return -1;
  }
  psxRegs->pc = pc0;
  psxRegs->GPR.n.gp = gp0;
  psxRegs->GPR.n.sp = sAddr ? sAddr : kGuestDefaultSp;
  return 0;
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
