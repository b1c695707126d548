// Start-up and shut-down of the devices at every game boot.
#pragma once

#include "common.h"

// Starts the GPU, the disc reader, the sound processor and both pads in that
// order; -1 (after a message on the screen) at the first step that fails,
// leaving the earlier ones started.
s32 InitComponents();
// Closes and shuts down every device, whatever each one answers.
void CloseComponents();
