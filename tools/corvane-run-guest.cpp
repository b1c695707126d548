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
//   --frames N     stop after N vertical blanks (without --cycles, however
//                  many instructions they take)
//   --vram PNG     write the software GPU's video memory after the run
//   --screen PNG   write the 320 x 240 screen after the run
//   --core int|rec run on the interpreter or the recompiler (default: the
//                  configured core, the recompiler where the host runs it);
//                  the recompiler stops at --until only at a block start
//   --disc IMAGE   open the disc image in the reader: the program can read it
//                  through the CD-ROM drive
//   --no-hle       run without the HLE BIOS (by default the program finds it
//                  set up as the disc boot leaves it: call tables, kernel
//                  words, trap words)
//   --tty FILE     write the guest's console output (putchar, puts, printf)
//                  to FILE; printf is formatted here as C does, within bounds
// The program runs with the software GPU (its pictures are written only where
// the runner is built with libpng). Exit status: 0 when the run ended (at
// --until or after --frames when given), 1 on a usage or load error, 2 when
// --until or --frames was given and the budget ran out first, 3 when the
// guest asked for the front end's menu (the BIOS bootstrap with no disc to
// boot), which the runner has not.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <string>

#include "bios.h"
#include "cdr/oldversion/cdriso.h"
#include "host.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include "tool_args.h"
#ifdef CORVANE_HAVE_PNG
#include "gpu_png.h"
#include "gpuAPI/newGPU/gpu_display.h"
#endif

namespace {

// Guest programs are small; anything beyond all of RAM cannot be loaded anyway.
constexpr long kMaxImage = 4 * 1024 * 1024;

void usage() {
  fprintf(stderr,
          "usage: corvane-run-guest [--load ADDR] [--pc ADDR] [--sp ADDR] [--gp ADDR]\n"
          "                         [--cycles N] [--until ADDR] [--frames N] [--vram PNG] [--screen PNG]\n"
          "                         [--core int|rec] [--disc IMAGE] [--no-hle] [--tty FILE] FILE\n");
}

// ---- The guest's console ---------------------------------------------------

FILE* tty = nullptr;

void ttyText(const char* text, u32 len) { fwrite(text, 1, len, tty); }

void ttyPrintf() {
  std::string text;
  guestPrintf(&text);
  fwrite(text.data(), 1, text.size(), tty);
}

// The front end's menu is not here: the run ends, as the guest leaves the
// runner nothing to go on with.
s32 noMenu() {
  if (tty) fclose(tty);
  tty = nullptr;
  guestPrintRegisters(stdout);
  fflush(stdout);
  fprintf(stderr,
          "corvane-run-guest: the guest asked for the front end's menu at pc=%08x (at the BIOS "
          "bootstrap: no disc program to boot), which the runner has not\n",
          psxRegs->pc);
  exit(3);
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
  u32 loadAddr = 0, pc = 0, sp = kExeDefaultStack, gp = 0, cycles = 1000000, until = 0, frames = 0;
  bool raw = false, havePc = false, haveSp = false, haveGp = false, haveUntil = false, hle = true;
  bool haveCycles = false;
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
    else if (!strcmp(a, "--cycles")) ok = value(&cycles), haveCycles = true;
    else if (!strcmp(a, "--until")) ok = value(&until), haveUntil = true;
    else if (!strcmp(a, "--frames")) ok = value(&frames) && frames != 0;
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
  // Counted frames run as long as they take unless a budget is given.
  if (frames && !haveCycles) cycles = ~0u;
#ifndef CORVANE_HAVE_PNG
  if (vramPng || screenPng) {
    fprintf(stderr, "corvane-run-guest: built without libpng, --vram and --screen are not available\n");
    return 1;
  }
#endif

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
  hostServices.menu = noMenu;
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
  // Programs wait on the GPU's status from their first steps on.
  u16* screen = guestGpuStart();
  if (havePc) psxRegs->pc = pc;
  if (haveSp) psxRegs->GPR.n.sp = sp;
  if (haveGp) psxRegs->GPR.n.gp = gp;

  int status = guestRun(useRec, haveUntil, until, cycles, frames);
  if (status < 0) {
    fprintf(stderr, "corvane-run-guest: the recompiler cannot run here (see the log)\n");
    return 1;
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
#else
  (void)screen;
#endif
  return status;
}
