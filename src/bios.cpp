// The HLE BIOS: call tables, kernel services and start-up. Until it is
// built it sets nothing up.
#include "bios.h"

void psxBiosInit() {}
void psxBiosShutdown() {}
void psxBiosException() {}
