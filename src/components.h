// Start-up and shut-down of the devices at every game boot.
#pragma once

#include "common.h"

s32 InitComponents();
void CloseComponents();
