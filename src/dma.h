// DMA channels 2 (GPU), 4 (sound processor) and 6 (ordering-table clear).
#pragma once

#include "common.h"

void psxDma2(u32 madr, u32 bcr, u32 chcr);
void psxDma4(u32 madr, u32 bcr, u32 chcr);
void psxDma6(u32 madr, u32 bcr, u32 chcr);
void gpuDMAInterrupt();

// Bit 24 of a channel control word: the channel is busy.
constexpr u32 kDmaBusy = 0x01000000;
inline bool dmaChcrBusy(u32 chcr) { return (chcr & kDmaBusy) != 0; }

// The channel control words of the transfers the channels carry out.
constexpr u32 kChcrToDevice = 0x01000201;    // memory to device, in blocks (GPU, sound, MDEC in)
constexpr u32 kChcrFromDevice = 0x01000200;  // device to memory (GPU, sound, MDEC out)
constexpr u32 kChcrGpuList = 0x01000401;     // memory to GPU, a linked list
constexpr u32 kChcrOtc = 0x11000002;         // ordering-table clear, downward
constexpr u32 kChcrCdrom = 0x11000000;       // CD-ROM to memory
constexpr u32 kChcrCdromBurst = 0x11400100;  // CD-ROM to memory, in bursts

// Releases channel n: clears the busy bit of its control word, the other
// bits as they are.
void psxDmaRelease(u32 n);

// The completion signal every channel gives once its transfer is done (after
// releasing its control word): with the channel's interrupt enabled in DICR
// (bit 16 + n) it sets the channel's flag there (bit 24 + n) and requests the
// DMA interrupt.
void psxDmaInterrupt(u32 n);

// A channel's address is a RAM address (its low 21 bits; the RAM's mirrors
// repeat every 2 MB): no channel reaches the ROM, the scratchpad or the I/O
// page. Returns the host block of up to `units` units of `unit` bytes at madr
// (aligned down to the unit), clamped to the RAM's end, with *count the units
// that fit; null with a count of 0 when no memory is mapped.
u8* psxDmaRamBlock(u32 madr, u64 units, u32 unit, u32* count);
// The RAM offset a channel address stands for.
constexpr u32 psxDmaRamOffset(u32 madr) { return madr & (0x200000 - 1); }
// The guest address of the RAM a channel wrote, in the cached segment where
// code runs, for psxCpu->Clear (unit: the alignment of the channel's units).
constexpr u32 psxDmaClearAddress(u32 madr, u32 unit) {
  return 0x80000000u | (psxDmaRamOffset(madr) & ~(unit - 1));
}
