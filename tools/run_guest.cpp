#include "run_guest.h"

#include <algorithm>
#include <cstdarg>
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

namespace {

// Vertical blanks counted while a run asks for frames.
u32 framesSeen = 0;
void (*framesInner)() = nullptr;
void countFrame() {
  framesSeen++;
  framesInner();
}

// One slice of a run on the chosen core; 0 when pc reached the stop.
int runSlice(bool rec, bool hasStop, u32 stopPc, u32 instructions) {
  if (rec) {
    // Translated code charges the multiplier per instruction.
    u64 budget = (u64)instructions * (u32)PsxCycleMult;
    return recExecuteUntil(hasStop, stopPc, budget > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)budget);
  }
  if (hasStop) return intExecuteUntil(stopPc, instructions);
  intExecuteFor(instructions);
  return -1;
}

}  // namespace

int guestRun(bool rec, bool hasStop, u32 stopPc, u32 instructions, u32 frames) {
  if (rec) {
    psxCpu = &psxRec;
    if (psxRec.Init() != 0 || psxCpu != &psxRec) return -1;
    psxRec.Reset();
  }
  if (!frames) {
    int r = runSlice(rec, hasStop, stopPc, instructions);
    return hasStop && r != 0 ? 2 : 0;
  }
  // The frame count is looked at between short slices of the run.
  constexpr u32 kSlice = 256;
  framesSeen = 0;
  framesInner = GPU_vSinc;
  GPU_vSinc = countFrame;
  int status = 2;
  for (u32 left = instructions; left != 0;) {
    u32 n = left < kSlice ? left : kSlice;
    if (runSlice(rec, hasStop, stopPc, n) == 0 || framesSeen >= frames) {
      status = 0;
      break;
    }
    left -= n;
  }
  GPU_vSinc = framesInner;
  return status;
}

// ---- The guest's printf ------------------------------------------------------

namespace {

constexpr u32 kMaxFormat = 4096;
constexpr s32 kMaxWidth = 32;

// The arguments after the format: a1-a3, then the stack words from sp + 16.
struct PrintfArgs {
  u32 next = 1;
  u32 word() {
    u32 i = next++;
    if (i < 4) return psxRegs->GPR.r[4 + i];
    u32 v = 0;
    psxMemLoad32(psxRegs->GPR.n.sp + 16 + 4 * (i - 4), &v);
    return v;
  }
  u64 dword() {
    next += next & 1;
    u64 lo = word();
    return lo | (u64)word() << 32;
  }
};

s32 capWidth(s32 w) { return w > kMaxWidth ? kMaxWidth : w < -kMaxWidth ? -kMaxWidth : w; }

// The guest string at addr, at most `limit` bytes of it (a string cut by its
// precision needs no terminator within them); false when unreadable.
bool guestString(u32 addr, u32 limit, std::string* s) {
  u32 len = 0;
  if (const char* p = psxMemString(addr, kMaxFormat, &len)) {
    s->assign(p, len < limit ? len : limit);
    return true;
  }
  u32 n = 0;
  const u8* p = psxMemBlock(addr, limit, 1, false, &n);
  if (!p || n < limit) return false;
  const void* nul = memchr(p, 0, n);
  s->assign((const char*)p, nul ? (size_t)((const u8*)nul - p) : n);
  return true;
}

void append(std::string* out, const char* spec, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* out, const char* spec, ...) {
  char buf[2 * kMaxWidth + 64];
  va_list ap;
  va_start(ap, spec);
  int n = vsnprintf(buf, sizeof(buf), spec, ap);
  va_end(ap);
  if (n > 0) out->append(buf, (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1);
}

}  // namespace

void guestPrintf(std::string* out) {
  u32 len = 0;
  const char* f = psxMemString(psxRegs->GPR.n.a0, kMaxFormat, &len);
  if (!f) return;
  PrintfArgs args;
  for (u32 i = 0; i < len; i++) {
    if (f[i] != '%') {
      out->push_back(f[i]);
      continue;
    }
    u32 start = i++;
    // Flags, then the width and the precision, each a number or '*'.
    char flags[8];
    u32 nflags = 0;
    for (; i < len && strchr("#-0+ ", f[i]); i++)
      if (nflags < sizeof(flags) - 1 && !memchr(flags, f[i], nflags)) flags[nflags++] = f[i];
    flags[nflags] = 0;
    auto number = [&](s32* v) {
      if (i < len && f[i] == '*') {
        *v = (s32)args.word();
        i++;
        return;
      }
      s32 n = 0;
      for (; i < len && f[i] >= '0' && f[i] <= '9'; i++) n = n < 100000 ? n * 10 + (f[i] - '0') : n;
      *v = n;
    };
    s32 width = 0, prec = -1;
    number(&width);
    if (i < len && f[i] == '.') {
      i++;
      number(&prec);
      if (prec < 0) prec = -1;  // a negative '*' precision counts as none
    }
    u32 size = 0;  // 1 hh, 2 h, 8 ll and j; 4 otherwise
    for (; i < len && strchr("hlLjzt", f[i]); i++) {
      if (f[i] == 'h') size = size == 2 ? 1 : 2;
      else if (f[i] == 'l') size = size == 4 ? 8 : 4;
      else if (f[i] == 'j') size = 8;
      else size = 4;
    }
    if (i >= len) break;
    const char c = f[i];
    // The host formats each conversion from flags it defines for it.
    auto keep = [&](const char* allowed) {
      u32 n = 0;
      for (u32 k = 0; k < nflags; k++)
        if (strchr(allowed, flags[k])) flags[n++] = flags[k];
      flags[n] = 0;
    };
    char spec[32];
    switch (c) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
        bool sign = c == 'd' || c == 'i';
        keep(sign ? "-0+ " : c == 'u' ? "-0" : "#-0");
        u64 v = size == 8 ? args.dword() : args.word();
        s64 sv = size == 8 ? (s64)v : size == 2 ? (s16)v : size == 1 ? (s8)v : (s32)(u32)v;
        u64 uv = size == 8 ? v : size == 2 ? (u16)v : size == 1 ? (u8)v : (u32)v;
        snprintf(spec, sizeof(spec), "%%%s*.*ll%c", flags, c);
        s32 p = prec > kMaxWidth ? kMaxWidth : prec;
        if (sign)
          append(out, spec, capWidth(width), p, (long long)sv);
        else
          append(out, spec, capWidth(width), p, (unsigned long long)uv);
        break;
      }
      case 'c':
        keep("-");
        snprintf(spec, sizeof(spec), "%%%s*c", flags);
        append(out, spec, capWidth(width), (int)(u8)args.word());
        break;
      case 'p':
        keep("-");
        snprintf(spec, sizeof(spec), "%%%s*p", flags);
        append(out, spec, capWidth(width), (void*)(uintptr_t)args.word());
        break;
      case 's': {
        keep("-");
        std::string str;
        u32 limit = prec >= 0 && (u32)prec < kMaxFormat ? (u32)prec : kMaxFormat;
        if (!guestString(args.word(), limit, &str)) str = "(null)";
        s32 w = capWidth(width), pad = (w < 0 ? -w : w) - (s32)str.size();
        bool left = w < 0 || nflags;
        if (!left)
          for (s32 k = 0; k < pad; k++) out->push_back(' ');
        out->append(str);
        if (left)
          for (s32 k = 0; k < pad; k++) out->push_back(' ');
        break;
      }
      case '%':
        out->push_back('%');
        break;
      default:
        // Not a conversion of C's printf (or one that writes to memory):
        // printed as it stands.
        out->append(f + start, i + 1 - start);
        break;
    }
  }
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
