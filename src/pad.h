// The pad in port 1, fed from the handheld's keys, and the in-game hot keys.
#pragma once

#include "common.h"

void UpdateKelKeys();
