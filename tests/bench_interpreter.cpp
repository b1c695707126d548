// Guest instructions per second of the interpreter on a mixed guest loop:
// ALU work, loads and stores (bytes and words), a conditional branch taken
// about half the time, and the closing loop branch.
#include <benchmark/benchmark.h>

#include "guest_asm.h"
#include "interpreter/interpreter.h"
#include "r3000a_new.h"
#include "run_guest.h"

namespace {

using namespace gasm;

constexpr u32 kCode = 0x80010000;
constexpr u32 kBuffer = 0x80040000;  // 4 KB the loop walks through

bool setUpLoop() {
  if (guestMachineStart() != 0) return false;
  Program p(kCode);
  li(p, s1, kBuffer);
  p << addiu(s2, zero, 0);  // index into the buffer
  u32 loop = p.here();
  p << addu(a0, s1, s2)
    << lw(t0, 0, a0)
    << addu(t1, t1, t0)
    << sll(t2, t0, 3)
    << xor_(t3, t3, t2)
    << sw(t3, 4, a0)
    << lbu(t4, 2, a0)
    << addiu(s2, s2, 8)
    << andi(s2, s2, 0x0FF8)
    << slt(t5, t1, t3);
  size_t toSkip = p.reserve();
  p << addiu(t6, t6, 1)      // delay slot
    << subu(t7, t7, t4)
    << sra(t8, t7, 2);
  u32 skip = p.here();
  p.patch(toSkip, bne(t5, zero, p.offsetFrom(toSkip, skip)));
  p << addu(t9, t9, t8) << j(loop) << ori(t0, t9, 1);
  if (guestWrite(p.base(), p.words().data(), p.bytes()) != 0) return false;
  psxRegs->pc = kCode;
  return true;
}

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
