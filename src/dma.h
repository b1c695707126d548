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

// The completion signal every channel gives once its transfer is done (after
// releasing its control word): with the channel's interrupt enabled in DICR
// (bit 16 + n) it sets the channel's flag there (bit 24 + n) and requests the
// DMA interrupt.
void psxDmaInterrupt(u32 n);
