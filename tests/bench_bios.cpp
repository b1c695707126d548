// Cost of the HLE BIOS's busiest paths: the interrupt of a vertical blank
// with the pad buffers filled and an event handler run as a guest callback,
// and a C-library call through the A0 vector.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bios.h"
#include "hle.h"
#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"

namespace {

void setUpMachine() {
  static bool ready = false;
  if (!ready) {
    memset(&Config, 0, sizeof(Config));
    Config.HLE = 1;
    Config.Cpu = 1;
    psxInit();
    ready = true;
  }
  psxReset();
}

void bios(u32 vector, u32 n, u32 a0, u32 a1, u32 a2, u32 a3) {
  psxGPRRegs& g = psxRegs->GPR;
  g.n.t1 = n;
  g.n.a0 = a0;
  g.n.a1 = a1;
  g.n.a2 = a2;
  g.n.a3 = a3;
  g.n.ra = 0x80020000;
  psxHLEt[vector](0);
}

// One vertical-blank interrupt: both pad buffers polled, the event handler
// (a few instructions) run, the interrupted registers restored.
void BM_VblankInterrupt(benchmark::State& state) {
  setUpMachine();
  const u32 handler[] = {0x25080001 /* addiu t0, t0, 1 */, 0x03E00008 /* jr ra */, 0};
  memcpy(psxM + 0x40000, handler, sizeof(handler));
  bios(2, 0x12, 0x80030000, 34, 0x80030040, 34);  // InitPAD
  bios(2, 0x08, 0xF2000003, 2, 0x1000, 0x80040000);
  bios(2, 0x0C, psxRegs->GPR.n.v0, 0, 0, 0);
  for (auto _ : state) {
    psxHu32w(kHwIStat, 1);
    psxHu32w(kHwIMask, 1);
    psxRegs->pc = 0x80050000;
    psxException(0x400, 0);
    benchmark::DoNotOptimize(psxRegs->pc);
  }
}
BENCHMARK(BM_VblankInterrupt);

// memcpy of 1 KB through the A0 vector's dispatch.
void BM_MemcpyCall(benchmark::State& state) {
  setUpMachine();
  for (auto _ : state) {
    bios(1, 0x2A, 0x80030000, 0x80031000, 1024, 0);
    benchmark::DoNotOptimize(psxRegs->GPR.n.v0);
  }
}
BENCHMARK(BM_MemcpyCall);

}  // namespace
