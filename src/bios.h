// The HLE BIOS: call tables, kernel services and start-up.
#pragma once

#include "common.h"

void psxBiosInit();
void psxBiosShutdown();
void psxBiosException();
