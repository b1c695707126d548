// DMA channels 2 (GPU), 4 (sound processor) and 6 (ordering-table clear).
#pragma once

#include "common.h"

void psxDma2(u32 madr, u32 bcr, u32 chcr);
void psxDma4(u32 madr, u32 bcr, u32 chcr);
void psxDma6(u32 madr, u32 bcr, u32 chcr);
void gpuDMAInterrupt();
