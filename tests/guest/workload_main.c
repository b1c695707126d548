/* The guest side of the workload test: main's result is left in v0. */
#include "workload.h"

static int scratch[WL_COUNT];
/* In memory so the compiler must emit real divisions. */
static volatile wl_u32 divisor = 977;

wl_u32 main(void) { return wl_run(scratch, 20240601u, divisor); }
