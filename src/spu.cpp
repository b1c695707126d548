// The sound processor's interrupt request.
#include "spu.h"

#include "events.h"

void SPUirq() { psxHwRaiseIrq(PSXIRQ_SPU); }
