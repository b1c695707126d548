// Cost of the memory accessors (RAM and the I/O page dispatch) and of the
// time update over one emulated frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "counters_new.h"
#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"

namespace {

#if CORVANE_HOST_ADDRESS_32
// Slot arrays as the recompiler keeps them, so stores pay for the discard.
u32 g_lut[0x10000];
u32 g_ramSlots[kPsxRamSize / 4];
#endif

void setUpMachine() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  memset(&Config, 0, sizeof(Config));
  Config.HLE = 1;
  psxRegs = &recRegs;
  memset(psxRegs, 0, sizeof(*psxRegs));
  psxMemInit();
  psxMemReset();
  memset(psxH, 0, kPsxPageSize);
  psxRcntInit();
#if CORVANE_HOST_ADDRESS_32
  for (u32 page = 0; page < 0x80; page++) {
    u32 base = (u32)(uintptr_t)((u8*)g_ramSlots + ((page & 0x1F) << 16));
    g_lut[page] = g_lut[0x8000 + page] = g_lut[0xA000 + page] = base;
  }
  psxRecLUT = g_lut;
#endif
}

void BM_MemRead32Ram(benchmark::State& state) {
  setUpMachine();
  u32 addr = 0x80000000, sum = 0;
  for (auto _ : state) {
    sum += psxMemRead32(addr);
    addr = 0x80000000 | ((addr + 0x44) & 0x1FFFFC);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_MemWrite32Ram(benchmark::State& state) {
  setUpMachine();
  u32 addr = 0x80000000, v = 0;
  for (auto _ : state) {
    psxMemWrite32(addr, v++);
    addr = 0x80000000 | ((addr + 0x44) & 0x1FFFFC);
  }
  state.SetItemsProcessed(state.iterations());
}

// A plain register (the root counter 0 value) and one with an effect (the
// interrupt mask), both through the accessor's page test and the dispatch.
void BM_MemRead32IoPage(benchmark::State& state) {
  setUpMachine();
  u32 sum = 0;
  for (auto _ : state) sum += psxMemRead32(0x1F801100);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_MemWrite32IoPage(benchmark::State& state) {
  setUpMachine();
  u32 v = 0;
  for (auto _ : state) psxMemWrite32(0x1F801074, v++ & 0xFF);
  state.SetItemsProcessed(state.iterations());
}

// One NTSC frame of updates at the dispatcher's pace (a little over 100
// cycles each), the frame end included, with counters running.
void BM_UpdateHwPerFrame(benchmark::State& state) {
  setUpMachine();
  psxHu32w(kHwRcntMode(0), 0x100);
  psxHu32w(kHwRcntMode(1), 0x100);
  const u32 step = 104;
  const u32 calls = PsxNTSCClock / step + 1;
  for (auto _ : state) {
    for (u32 i = 0; i < calls; i++) {
      psxRegs->cycle += step;
      update_hw(step);
    }
  }
  state.counters["calls/frame"] = calls;
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MemRead32Ram);
BENCHMARK(BM_MemWrite32Ram);
BENCHMARK(BM_MemRead32IoPage);
BENCHMARK(BM_MemWrite32IoPage);
BENCHMARK(BM_UpdateHwPerFrame);

}  // namespace
