// The services the core asks of the program it runs in. The front end's are
// in place from the start; a tool or a test that has no front end puts its
// own in their place before it runs a guest.
#pragma once

#include "common.h"

struct HostServices {
  // The front end's menu, asked for when the guest leaves nothing to run
  // (the BIOS bootstrap without a bootable disc) and by the menu keys during
  // play. Non-zero when a game was chosen and booted there.
  s32 (*menu)();
  // Waits ms milliseconds: the time a message stays up before the core goes
  // on, and the frame limiter's pause after each frame.
  void (*delay)(u32 ms);
  // Shows one line of text on the screen (SysPrintf formats it).
  void (*message)(const char* text);
  // Shows one line at the top of the screen, over the picture: a setting
  // the hot keys changed during play.
  void (*status)(const char* text);
};

extern HostServices hostServices;
