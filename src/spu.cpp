// The sound processor's interrupt request.
#include "spu.h"

#include "hw.h"

void SPUirq() { psxHwRaiseIrq(PSXIRQ_SPU); }
