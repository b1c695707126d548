// The motion decoder and its DMA channels 0 and 1.
#pragma once

#include <zlib.h>

#include "common.h"

void mdecInit();
void mdecWrite0(u32 data);
void mdecWrite1(u32 data);
u32 mdecRead0();
u32 mdecRead1();
void psxDma0(u32 adr, u32 bcr, u32 chcr);
void psxDma1(u32 adr, u32 bcr, u32 chcr);
void mdec1DMAInterrupt();
int mdecFreeze(gzFile f, s32 Mode);
