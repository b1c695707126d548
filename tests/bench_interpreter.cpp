// Guest instructions per second of the interpreter on the mixed guest loop
// (guest_mixed_loop.h).
#include <benchmark/benchmark.h>

#include "guest_mixed_loop.h"
#include "interpreter/interpreter.h"

namespace {

constexpr u32 kCode = 0x80010000;
constexpr u32 kBuffer = 0x80040000;  // 4 KB the loop walks through

bool setUpLoop() { return guestMachineStart() == 0 && guestMixedLoopPlace(kCode, kBuffer); }

void BM_InterpreterMixedLoop(benchmark::State& state) {
  if (!setUpLoop()) {
    state.SkipWithError("no guest memory");
    return;
  }
  const u32 chunk = (u32)state.range(0);
  u64 instructions = 0;
  for (auto _ : state) {
    u32 before = psxRegs->cycle;
    intExecuteFor(chunk);
    instructions += (u32)(psxRegs->cycle - before);
  }
  state.SetItemsProcessed((int64_t)instructions);
  state.counters["guest_ips"] = benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterMixedLoop)->Arg(1 << 20);

}  // namespace
