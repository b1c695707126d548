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
// Exit status: 0 when the run ended (at --until when given), 1 on a usage or
// load error, 2 when --until was given and the budget ran out first.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "counters_new.h"
#include "gpuAPI/gpuAPI.h"
#include "interpreter/interpreter.h"
#include "r3000a_new.h"
#include "recompiler3/mips/recompiler.h"
#include "run_guest.h"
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
          "                         [--core int|rec] FILE\n");
}

bool parseU32(const char* text, u32* out) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 0);
  if (errno || end == text || *end || v > 0xFFFFFFFFull) return false;
  *out = (u32)v;
  return true;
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
  u32 loadAddr = 0, pc = 0, sp = kGuestDefaultSp, gp = 0, cycles = 1000000, until = 0;
  bool raw = false, havePc = false, haveSp = false, haveGp = false, haveUntil = false;
  const char* path = nullptr;
  const char* vramPng = nullptr;
  const char* screenPng = nullptr;
  // The core the configuration selects: the recompiler (Config.Cpu 0).
  bool useRec = true;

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

  if (raw) {
    if (guestWrite(loadAddr, image.data(), image.size()) != 0) {
      fprintf(stderr, "corvane-run-guest: %s does not fit in guest memory at 0x%08x\n", path, loadAddr);
      return 1;
    }
    psxRegs->pc = loadAddr;
    psxRegs->GPR.n.sp = kGuestDefaultSp;
  } else {
    const char* why = "";
    if (guestLoadExe(image.data(), image.size(), &why) != 0) {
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
