// corvane-run-guest: runs a guest program in the interpreter without menu or
// display and prints the register file.
//
//   corvane-run-guest [options] FILE
//
// FILE is a PS-X EXE (recognised by its header) or, with --load, a raw binary.
//   --load ADDR    load FILE raw at guest address ADDR; pc starts there
//   --pc ADDR      start at ADDR instead
//   --sp ADDR      initial stack pointer (raw default 0x801FFF00)
//   --gp ADDR      initial gp (raw default 0)
//   --cycles N     run N instructions (default 1000000)
//   --until ADDR   stop as soon as pc reaches ADDR
//   --vram PNG     run with the software GPU and write its video memory
//   --screen PNG   run with the software GPU and write the 320 x 240 screen
//   --core int|rec run on the interpreter or the recompiler (default: the
//                  configured core, the recompiler where the host runs it);
//                  the recompiler stops at --until only at a block start
//   --disc IMAGE   open the disc image in the reader: the program can read it
//                  through the CD-ROM drive
//   --no-hle       run without the HLE BIOS (by default the program finds it
//                  set up as the disc boot leaves it: call tables, kernel
//                  words, trap words)
//   --tty FILE     write the guest's console output (putchar, puts, printf)
//                  to FILE; printf is formatted here, within bounds
// Exit status: 0 when the run ended (at --until when given), 1 on a usage or
// load error, 2 when --until was given and the budget ran out first.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "counters_new.h"
#include "bios.h"
#include "cdr/oldversion/cdriso.h"
#include "gpuAPI/gpuAPI.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "recompiler3/mips/recompiler.h"
#include "run_guest.h"
#include "tool_args.h"
#ifdef CORVANE_HAVE_PNG
#include "gpu_png.h"
#include "gpuAPI/newGPU/gpu_display.h"
#include "sdl/minimal.h"
#endif

namespace {

// Guest programs are small; anything beyond all of RAM cannot be loaded anyway.
constexpr long kMaxImage = 4 * 1024 * 1024;

void usage() {
  fprintf(stderr,
          "usage: corvane-run-guest [--load ADDR] [--pc ADDR] [--sp ADDR] [--gp ADDR]\n"
          "                         [--cycles N] [--until ADDR] [--vram PNG] [--screen PNG]\n"
          "                         [--core int|rec] [--disc IMAGE] [--no-hle] [--tty FILE] FILE\n");
}

// ---- The guest's console ---------------------------------------------------

FILE* tty = nullptr;

void ttyText(const char* text, u32 len) { fwrite(text, 1, len, tty); }

// The guest's printf arguments: a1-a3, then the words on its stack from sp + 16.
struct GuestArgs {
  u32 next = 1;
  u32 word() {
    u32 i = next++;
    if (i < 4) return psxRegs->GPR.r[4 + i];
    u32 v = 0;
    psxMemLoad32(psxRegs->GPR.n.sp + 16 + 4 * (i - 4), &v);
    return v;
  }
};

// One integer conversion with its flags and width, formatted here digit by
// digit.
void ttyConversion(char conv, bool left, bool zero, u32 width, u32 value) {
  const u32 base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : 10;
  const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  bool negative = (conv == 'd' || conv == 'i') && (s32)value < 0;
  u32 v = negative ? 0u - value : value;
  char buf[16];
  u32 n = 0;
  do {
    buf[n++] = digits[v % base];
    v /= base;
  } while (v);
  u32 len = n + (negative ? 1 : 0);
  u32 pad = width > len ? width - len : 0;
  if (!left && !zero)
    for (u32 k = 0; k < pad; k++) fputc(' ', tty);
  if (negative) fputc('-', tty);
  if (!left && zero)
    for (u32 k = 0; k < pad; k++) fputc('0', tty);
  while (n) fputc(buf[--n], tty);
  if (left)
    for (u32 k = 0; k < pad; k++) fputc(' ', tty);
}

// printf of the guest: %d %i %u %x %X %o %c %s %p %%, with '-', '0', a width
// and the size letters l and h; a width is capped and a string is read only
// within its memory area.
void ttyPrintf() {
  constexpr u32 kMaxFormat = 4096, kMaxWidth = 32;
  u32 len = 0;
  const char* f = psxMemString(psxRegs->GPR.n.a0, kMaxFormat, &len);
  if (!f) return;
  GuestArgs args;
  for (u32 i = 0; i < len; i++) {
    if (f[i] != '%') {
      fputc(f[i], tty);
      continue;
    }
    bool left = false, zero = false;
    u32 width = 0;
    for (i++; i < len && (f[i] == '-' || f[i] == '0'); i++) (f[i] == '-' ? left : zero) = true;
    for (; i < len && f[i] >= '0' && f[i] <= '9'; i++) width = width < kMaxWidth ? width * 10 + (u32)(f[i] - '0') : width;
    if (width > kMaxWidth) width = kMaxWidth;
    while (i < len && (f[i] == 'l' || f[i] == 'h')) i++;
    if (i >= len) break;
    char c = f[i];
    switch (c) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        ttyConversion(c, left, zero, width, args.word());
        break;
      case 'p':
        ttyConversion('x', left, zero, width, args.word());
        break;
      case 'c':
        fputc((int)(u8)args.word(), tty);
        break;
      case 's': {
        u32 slen = 0;
        const char* str = psxMemString(args.word(), kMaxFormat, &slen);
        fputs(str ? str : "(null)", tty);
        break;
      }
      case '%':
        fputc('%', tty);
        break;
      default:
        fputc('%', tty);
        fputc(c, tty);
        break;
    }
  }
}

bool readFile(const char* path, std::vector<u8>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long size = ok ? ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxImage && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize((size_t)size);
    ok = fread(out->data(), 1, out->size(), f) == out->size();
  }
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  u32 loadAddr = 0, pc = 0, sp = kExeDefaultStack, gp = 0, cycles = 1000000, until = 0;
  bool raw = false, havePc = false, haveSp = false, haveGp = false, haveUntil = false, hle = true;
  const char* ttyPath = nullptr;
  const char* path = nullptr;
  const char* vramPng = nullptr;
  const char* screenPng = nullptr;
  // The core the configuration selects: the recompiler (Config.Cpu 0).
  bool useRec = true;
  char* disc = nullptr;

  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    auto value = [&](u32* out) {
      if (i + 1 >= argc || !parseU32(argv[i + 1], out)) {
        fprintf(stderr, "corvane-run-guest: %s needs a number\n", a);
        return false;
      }
      i++;
      return true;
    };
    bool ok = true;
    if (!strcmp(a, "--load")) ok = value(&loadAddr), raw = true;
    else if (!strcmp(a, "--pc")) ok = value(&pc), havePc = true;
    else if (!strcmp(a, "--sp")) ok = value(&sp), haveSp = true;
    else if (!strcmp(a, "--gp")) ok = value(&gp), haveGp = true;
    else if (!strcmp(a, "--cycles")) ok = value(&cycles);
    else if (!strcmp(a, "--until")) ok = value(&until), haveUntil = true;
    else if (!strcmp(a, "--vram") || !strcmp(a, "--screen")) {
      ok = i + 1 < argc;
      if (ok) (a[2] == 'v' ? vramPng : screenPng) = argv[++i];
    }
    else if (!strcmp(a, "--core")) {
      ok = i + 1 < argc && (!strcmp(argv[i + 1], "int") || !strcmp(argv[i + 1], "rec"));
      if (ok) useRec = !strcmp(argv[++i], "rec");
    }
    else if (!strcmp(a, "--disc")) {
      ok = i + 1 < argc;
      if (ok) disc = argv[++i];
    }
    else if (!strcmp(a, "--no-hle")) hle = false;
    else if (!strcmp(a, "--tty")) {
      ok = i + 1 < argc;
      if (ok) ttyPath = argv[++i];
    }
    else if (a[0] == '-' || path) ok = false;
    else path = a;
    if (!ok) {
      usage();
      return 1;
    }
  }
  if (!path) {
    usage();
    return 1;
  }

  std::vector<u8> image;
  if (!readFile(path, &image)) {
    fprintf(stderr, "corvane-run-guest: cannot read %s (missing, unreadable or over %ld bytes)\n", path,
            kMaxImage);
    return 1;
  }
  if (guestMachineStart() != 0) {
    fprintf(stderr, "corvane-run-guest: cannot set up the guest memory map\n");
    return 1;
  }
  if (!hle) {
    // A machine without any BIOS: no trap words, no kernel words, only the
    // print entries every configuration has.
    Config.HLE = 0;
    memset(psxM, 0, kPsxRamSize);
    memset(psxR, 0, kPsxRomSize);
    psxBiosInit();
  }
  if (ttyPath) {
    tty = fopen(ttyPath, "w");
    if (!tty) {
      fprintf(stderr, "corvane-run-guest: cannot write %s\n", ttyPath);
      return 1;
    }
    hleConsoleText = ttyText;
    hleConsolePrintf = ttyPrintf;
  }

  if (disc) {
    packfile = disc;
    if (CDR_open() != 0) {
      fprintf(stderr, "corvane-run-guest: cannot open the disc image %s\n", disc);
      return 1;
    }
  }

  if (raw) {
    if (guestWrite(loadAddr, image.data(), image.size()) != 0) {
      fprintf(stderr, "corvane-run-guest: %s does not fit in guest memory at 0x%08x\n", path, loadAddr);
      return 1;
    }
    psxRegs->pc = loadAddr;
    psxRegs->GPR.n.sp = kExeDefaultStack;
  } else {
    const char* why = "";
    if (LoadExeImage(image.data(), image.size(), &why) != 0) {
      fprintf(stderr, "corvane-run-guest: %s: %s (use --load ADDR for a raw binary)\n", path, why);
      return 1;
    }
  }
#ifdef CORVANE_HAVE_PNG
  static u16 screen[320 * 240];
  if (vramPng || screenPng) {
    GPU_SelectPluggin(0);
    GPU_init();
    displayFrameInfo = false;
    gp2x_sdlwrapper_screen_pixels = screen;
  }
#else
  if (vramPng || screenPng) {
    fprintf(stderr, "corvane-run-guest: built without libpng, --vram and --screen are not available\n");
    return 1;
  }
#endif
  if (havePc) psxRegs->pc = pc;
  if (haveSp) psxRegs->GPR.n.sp = sp;
  if (haveGp) psxRegs->GPR.n.gp = gp;

  int status = 0;
  if (useRec) {
    psxCpu = &psxRec;
    if (psxRec.Init() != 0 || psxCpu != &psxRec) {
      fprintf(stderr, "corvane-run-guest: the recompiler cannot run here (see the log)\n");
      return 1;
    }
    psxRec.Reset();
    // Budgets count instructions; translated code charges the multiplier each.
    int r = recExecuteUntil(haveUntil, until, (u32)((u64)cycles * (u32)PsxCycleMult));
    status = haveUntil && r != 0 ? 2 : 0;
  } else if (haveUntil) {
    status = intExecuteUntil(until, cycles) == 0 ? 0 : 2;
  } else {
    intExecuteFor(cycles);
  }
  if (tty) {
    fclose(tty);
    tty = nullptr;
  }
  guestPrintRegisters(stdout);
#ifdef CORVANE_HAVE_PNG
  // The screen as the display settings show it now, whether or not a
  // vertical blank came since the last drawing.
  if (screenPng) gpuVideoOutput();
  if (vramPng && gpuWriteVramPng(vramPng) != 0) {
    fprintf(stderr, "corvane-run-guest: cannot write %s\n", vramPng);
    return 1;
  }
  if (screenPng && gpuWriteScreenPng(screenPng, screen) != 0) {
    fprintf(stderr, "corvane-run-guest: cannot write %s\n", screenPng);
    return 1;
  }
#endif
  return status;
}
