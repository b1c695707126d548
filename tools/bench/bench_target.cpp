// Work items of the handheld's hot paths, repeated a given number of times,
// for counting executed instructions under qemu (scripts/bench-target.sh) or
// callgrind on the host. The program does the set-up of one kind, then the
// item N times, and prints how many units (pixels, triangles, frames) one
// item holds; the instruction count of N1 and N2 repeats, subtracted, gives
// the cost per unit without the start-up. Kinds ending in -rec run guest
// code in the recompiler (where the host has none, in the interpreter).
//
//   corvane-bench-target KIND N [DISC]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "components.h"
#include "counters_new.h"
#include "events.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpu_bench_support.h"
#include "gpu_words.h"
#include "gte.h"
#include "gte_regs.h"
#include "guest_mixed_loop.h"
#include "interpreter/interpreter.h"
#include "misc.h"
#include "r3000a_new.h"
#include "recompiler3/mips/recompiler.h"
#include "run_guest.h"
#include "sdl/minimal.h"
#include "sio.h"

namespace {

// Texture page at x 512 (colour mode in bits 7-8), palettes at row 480.
constexpr u32 kClut = 480 << 6;
u32 page(u32 colourMode) { return 8 | (colourMode << 7); }

void send(const u32* w, u32 n) {
  for (u32 i = 0; i < n; ++i) GPU_writeData(w[i]);
}

// A Gouraud-textured right triangle with legs of n pixels, texel for pixel.
u32 gouraudTextured(u32* w, u32 colourMode, s32 n) {
  const u32 words[] = {0x34E0A060,
                       pos(0, 0),
                       kClut << 16,
                       0x0040C0E0,
                       pos(n, 0),
                       (page(colourMode) << 16) | (u32)(n > 255 ? 255 : n),
                       0x00F0E0D0,
                       pos(0, n),
                       (u32)(n > 255 ? 255 : n) << 8};
  memcpy(w, words, sizeof(words));
  return 9;
}

int runGpu(const char* kind, long n) {
  u32 w[16];
  u32 count = 0;
  u32 units = 1;
  constexpr u32 kLegPixels = 256 * 257 / 2;
  if (!strcmp(kind, "gt4-pixel") || !strcmp(kind, "gt8-pixel")) {
    gpuBenchSetUp(0);
    count = gouraudTextured(w, kind[2] == '4' ? 0 : 1, 256);
    units = kLegPixels;
  } else if (!strcmp(kind, "gt4grey-pixel")) {
    // Vertex colours lit by brightness alone: r = g = b at each vertex.
    gpuBenchSetUp(0);
    count = gouraudTextured(w, 0, 256);
    w[0] = 0x34A0A0A0;
    w[3] = 0x00484848;
    w[6] = 0x00E0E0E0;
    units = kLegPixels;
  } else if (!strcmp(kind, "t4-pixel")) {
    // Lit by a colour that is not the neutral 0x80 of every channel.
    gpuBenchSetUp(0);
    const u32 words[] = {0x24C09070, pos(0, 0), kClut << 16, pos(256, 0), (page(0) << 16) | 0xFF, pos(0, 256), 0xFF00};
    memcpy(w, words, sizeof(words));
    count = 7;
    units = kLegPixels;
  } else if (!strcmp(kind, "g-pixel")) {
    gpuBenchSetUp(0);
    const u32 words[] = {0x300000FF, pos(0, 0), 0x0000FF00, pos(256, 0), 0x00FF0000, pos(0, 256)};
    memcpy(w, words, sizeof(words));
    count = 6;
    units = kLegPixels;
  } else if (!strcmp(kind, "sprite4-pixel")) {
    gpuBenchSetUp(page(0));
    const u32 words[] = {0x64C09070, pos(0, 0), kClut << 16, pos(256, 256)};
    memcpy(w, words, sizeof(words));
    count = 4;
    units = 256 * 256;
  } else if (!strcmp(kind, "sprite4-16") || !strcmp(kind, "sprite4-8")) {
    // One sprite of the fixed sizes, as 2D games and fonts draw them.
    gpuBenchSetUp(page(0));
    const u32 words[] = {(kind[8] == '1' ? 0x7CC09070u : 0x74C09070u), pos(32, 32), kClut << 16};
    memcpy(w, words, sizeof(words));
    count = 3;
  } else if (!strcmp(kind, "sprite15-pixel")) {
    gpuBenchSetUp(page(2));
    const u32 words[] = {0x64C09070, pos(0, 0), 0, pos(64, 64)};
    memcpy(w, words, sizeof(words));
    count = 4;
    units = 64 * 64;
  } else if (!strcmp(kind, "gt4-tri153")) {
    gpuBenchSetUp(0);
    count = gouraudTextured(w, 0, 17);
  } else if (!strcmp(kind, "gt4-tri36")) {
    gpuBenchSetUp(0);
    count = gouraudTextured(w, 0, 8);
  } else if (!strcmp(kind, "display15")) {
    gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
    gpuBenchSetUp(0);
    GPU_writeStatus(0x03000000);  // display on
    GPU_writeStatus(0x08000001);  // 320 x 240, 15-bit
    GPU_writeStatus(0x05000000);
    GPU_writeStatus(0x06000000 | (0xC60u << 12) | 0x260u);
    GPU_writeStatus(0x07000000 | (256u << 10) | 16u);
    for (long i = 0; i < n; ++i) GPU_vSinc();
    printf("units=1\n");
    return 0;
  } else {
    return -1;
  }
  for (long i = 0; i < n; ++i) send(w, count);
  printf("units=%u\n", units);
  return 0;
}

// The per-polygon path of a 3D game: project three vertices, test the
// winding, average the depth, light three normals with depth cue.
int runGte(long n) {
  psxRegs = &recRegs;
  memset(psxRegs, 0, sizeof(*psxRegs));
  psxCp2Word* c = psxRegs->CP2C;
  c[GTE_R11R12].d = 0x00200FF8;
  c[GTE_R13R21].d = 0xFFE00040;
  c[GTE_R22R23].d = 0x00400FF0;
  c[GTE_R31R32].d = 0xFFC0FFC0;
  c[GTE_R33].d = 0x0FF0;
  c[GTE_TRZ].d = 0x1000;
  c[GTE_L11L12].d = 0xF0000900;
  c[GTE_L13L21].d = 0x00000A00;
  c[GTE_L33].d = 0x0900;
  c[GTE_RBK].d = 0x100;
  c[GTE_GBK].d = 0x100;
  c[GTE_BBK].d = 0x100;
  c[GTE_LR1LR2].d = 0x00000F00;
  c[GTE_LG2LG3].d = 0x00000F00;
  c[GTE_LB3].d = 0x0F00;
  c[GTE_RFC].d = 0x80;
  c[GTE_GFC].d = 0x80;
  c[GTE_BFC].d = 0x80;
  c[GTE_OFX].d = 160 << 16;
  c[GTE_OFY].d = 120 << 16;
  c[GTE_H].d = 0x100;
  c[GTE_DQA].d = (u32)-0x30;
  c[GTE_DQB].d = 0x1000000;
  c[GTE_ZSF3].d = 0x155;
  psxRegs->CP2D[GTE_RGBC].d = 0x30808080;
  u32 s = 7, sink = 0;
  for (long i = 0; i < n; ++i) {
    for (u32 k = 0; k < 6; ++k) {
      s = s * 1103515245u + 12345u;
      psxRegs->CP2D[k].d = k & 1 ? (s >> 20) : ((s >> 4) & 0x07FF07FF);
    }
    gteRTPT();
    gteNCLIP();
    gteAVSZ3();
    gteNCDT();
    sink += psxRegs->CP2D[GTE_OTZ].d + psxRegs->CP2D[GTE_RGB2].d;
  }
  printf("units=1 sink=%u\n", sink);
  return 0;
}

// The instructions of one NTSC frame at the default clock and cycle
// multiplier.
constexpr u32 kFrameInstructions = 100 * 338688 / 60 / 2;

// Runs `instructions` guest instructions' worth of time on the core in use:
// the interpreter counts instructions in `cycle`, the recompiler cycles.
void runFor(u32 instructions, bool rec) {
  if (rec)
    recExecuteUntil(false, 0, instructions * (u32)PsxCycleMult);
  else
    intExecuteFor(instructions);
}

// The headless machine with the recompiler as its core; false when it
// cannot run here (the interpreter stands in on such a host).
bool startRecMachine() {
  if (guestMachineStart() != 0 || psxRec.Init() != 0) return false;
  psxCpu = &psxRec;
  psxRec.Reset();
  return true;
}

// The mixed guest loop in the recompiler: units are guest instructions.
int runMixedLoop(long n) {
  constexpr u32 kChunk = 20000;
  if (!startRecMachine() || !guestMixedLoopPlace(0x80010000, 0x80040000)) return 1;
  for (long i = 0; i < n; ++i) runFor(kChunk, true);
  printf("units=%u\n", kChunk);
  return 0;
}

// Frames of a bare-metal program in the recompiler: it draws a triangle,
// then polls a RAM flag that its vertical-blank handler sets.
int runVblankWait(long n) {
  using namespace gasm;
  constexpr u32 kFlag = 0x80080000;
  if (!startRecMachine()) return 1;
  gpuBenchSetUp(0);
  Config.HLE = 0;  // interrupts enter the program's own handler at 0x80000080
  Program h(0x80000080);
  h << lui(k0, 0x1F80) << lw(k1, 0x1070, k0) << nop() << sw(zero, 0x1070, k0)  // acknowledge all
    << andi(k1, k1, PSXIRQ_VBLANK) << beq(k1, zero, 3) << lui(k0, kFlag >> 16)
    << addiu(k1, zero, 1) << sw(k1, 0, k0) << mfc0(k0, 14) << nop() << jr(k0) << rfe();
  Program p(0x80010000);
  p << lui(t0, 0x1F80) << addiu(t1, zero, PSXIRQ_VBLANK) << sw(t1, 0x1074, t0)
    << addiu(t1, zero, 0x401) << mtc0(t1, 12) << lui(s0, kFlag >> 16);
  u32 frame = p.here();
  p << lui(t0, 0x1F80) << sw(zero, 0, s0);
  li(p, t2, 0x2000FF00);
  p << sw(t2, 0x1810, t0) << sw(zero, 0x1810, t0) << addiu(t2, zero, 0x40) << sw(t2, 0x1810, t0)
    << lui(t2, 0x40) << sw(t2, 0x1810, t0);
  u32 wait = p.here();
  p << lw(t3, 0, s0) << nop() << beq(t3, zero, p.offsetTo(wait)) << nop() << j(frame) << nop();
  if (guestWrite(h.base(), h.words().data(), h.bytes()) != 0 ||
      guestWrite(p.base(), p.words().data(), p.bytes()) != 0)
    return 1;
  psxRegs->pc = p.base();
  // One frame to settle into the loop, in every run alike.
  for (long i = 0; i < n + 1; ++i) runFor(kFrameInstructions, true);
  printf("units=1\n");
  return 0;
}

// Frames of the bundled demo disc, booted as the menu boots a disc with the
// HLE BIOS and run in the interpreter or the recompiler.
int runDemo(long n, const char* disc, bool rec) {
  SysSetDefaults();
  gp2x_init(1000, 16, 11025, 16, 1, 60, 1);
  Config.HLE = 1;
  Config.Cpu = rec ? 0 : 1;
  packfile = strdup(disc);
  LoadCdBios = 0;
  if (psxInit() != 0) return 1;
  LoadMcds(Config.Mcd1, Config.Mcd2);
  if (InitComponents() != 0) return 1;
  psxReset();
  if (CheckCdrom() != 0 || LoadCdrom() != 0) {
    fprintf(stderr, "bench: cannot boot %s\n", disc);
    return 1;
  }
  // Two frames of its own start-up first, in every run alike.
  for (long i = 0; i < n + 2; ++i) runFor(kFrameInstructions, rec && psxCpu == &psxRec);
  printf("units=1\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: corvane-bench-target KIND N [DISC]\n"
            "  KIND: gt4-pixel gt4grey-pixel gt8-pixel t4-pixel g-pixel sprite4-pixel sprite4-16\n"
            "        sprite4-8 sprite15-pixel gt4-tri153 gt4-tri36\n"
            "        display15 gte-poly demo-frame (needs DISC) demo-frame-rec (needs DISC)\n"
            "        vblank-frame-rec mixed-loop-rec\n");
    return 2;
  }
  const char* kind = argv[1];
  const long n = strtol(argv[2], nullptr, 10);
  if (n < 0) return 2;
  if (!strcmp(kind, "gte-poly")) return runGte(n);
  if (!strcmp(kind, "mixed-loop-rec")) return runMixedLoop(n);
  if (!strcmp(kind, "vblank-frame-rec")) return runVblankWait(n);
  if (!strcmp(kind, "demo-frame") || !strcmp(kind, "demo-frame-rec")) {
    if (argc < 4) {
      fprintf(stderr, "bench: %s needs the demo disc\n", kind);
      return 2;
    }
    return runDemo(n, argv[3], kind[10] == '-');
  }
  const int r = runGpu(kind, n);
  if (r < 0) {
    fprintf(stderr, "bench: unknown kind '%s'\n", kind);
    return 2;
  }
  return r;
}
