// The motion decoder with its DMA channels 0 (in) and 1 (out). Until it is
// built it decodes nothing.
#include "mdec.h"

void mdecInit() {}
void mdecWrite0(u32) {}
void mdecWrite1(u32) {}
u32 mdecRead0() { return 0; }
u32 mdecRead1() { return 0; }
void psxDma0(u32, u32, u32) {}
void psxDma1(u32, u32, u32) {}
void mdec1DMAInterrupt() {}
int mdecFreeze(gzFile, s32) { return 0; }
