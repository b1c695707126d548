// The pad in port 1, fed from the handheld's keys, and the in-game hot keys.
#pragma once

#include "common.h"

void UpdateKelKeys();

// The pad-poll services of both ports (the serial port and the HLE BIOS
// poll through them): the first reply byte of a poll, then one byte per
// byte the console sends.
u8 PAD1_startPoll(s32 pad);
u8 PAD1_poll(u8 value);
u8 PAD2_startPoll(s32 pad);
u8 PAD2_poll(u8 value);
