// The devices of the machine, one record each, and their start-up and
// shut-down at every game boot.
#pragma once

#include <zlib.h>

#include "common.h"

// What the machine does with a device: reset it with the console, write and
// read its save-state section, start it and stop it with a game. A device
// that has no part in one of them leaves its entries null.
struct psxDevice {
  const char* name;
  // At every console reset, after the I/O page is cleared.
  void (*reset)();
  // Its section of the save state, of stateSize bytes (freeze.h's modes).
  int (*freeze)(gzFile f, s32 mode);
  u32 stateSize;
  // The start-up's first round (the screen shows initFailure and the result
  // when it fails; with initFailure null the result does not count), then
  // its second round (openFailure).
  s32 (*init)();
  const char* initFailure;
  s32 (*open)();
  const char* openFailure;
  // Closing at the shut-down (closeFailure is reported when it fails), then
  // the shut-down itself, whose result does not count.
  s32 (*close)();
  const char* closeFailure;
  void (*shutdown)();
};

// Every device, in the order of the save state's sections and of the
// start-up; each loop takes the devices in this order.
constexpr u32 kPsxDevices = 10;
extern const psxDevice (&psxDevices)[kPsxDevices];

// Starts the disc reader, the GPU, the sound processor and both pads in that
// order, in two rounds; -1 (after a message on the screen) at the first step
// that fails, leaving the earlier ones started.
s32 InitComponents();
// Closes and shuts down every device, whatever each one answers.
void CloseComponents();
