// GPU command streams as a game sends them: words through the data and
// status ports, blocks by DMA to and from RAM, linked lists in RAM walked by
// the list channel, and vertical blanks (display output). One operation per
// leading byte; its operands follow.
#include "fuzz_support.h"
#include "gpuAPI/gpuAPI.h"
#include "mem.h"

namespace {

constexpr u32 kMaxOps = 2048;
constexpr u32 kRamWords = kPsxRamSize / 4;

u32* ramWords() { return (u32*)psxM; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  fuzzMachineReset();
  FuzzInput in(data, size);
  for (u32 n = 0; n < kMaxOps && !in.empty(); n++) {
    switch (in.u8v() % 8) {
      case 0:
      case 1:
      case 2: {  // a packet: a count and that many words to the data port
        u32 words = in.u8v() % 17 + 1;
        for (u32 i = 0; i < words; i++) GPU_writeData(in.u32v());
        break;
      }
      case 3:
        GPU_writeStatus(in.u32v());
        break;
      case 4: {  // RAM words for the channel, then a block to the GPU
        u32 at = in.u32v() % kRamWords;
        u32 words = in.u8v();
        for (u32 i = 0; i < words && !in.empty(); i++) ramWords()[(at + i) % kRamWords] = in.u32v();
        u32 count = in.u16v();
        if (at + count > kRamWords) count = kRamWords - at;
        GPU_writeDataMem(ramWords() + at, (s32)count);
        break;
      }
      case 5: {  // a block from the GPU into RAM
        u32 at = in.u32v() % kRamWords;
        u32 count = in.u16v();
        if (at + count > kRamWords) count = kRamWords - at;
        GPU_readDataMem(ramWords() + at, (s32)count);
        GPU_readData();
        break;
      }
      case 6: {  // a linked list: RAM words, then the walk from a start address
        u32 at = in.u32v() % kRamWords;
        u32 words = in.u8v();
        for (u32 i = 0; i < words && !in.empty(); i++) ramWords()[(at + i) % kRamWords] = in.u32v();
        GPU_dmaChain(ramWords(), in.u32v());
        break;
      }
      case 7:
        GPU_vSinc();
        break;
    }
  }
  fuzzCheckGuards();
  return 0;
}
