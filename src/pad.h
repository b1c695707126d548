// The pads: the pad in port 1 fed from the handheld's keys, the empty port 2,
// the byte-by-byte poll replies, and the in-game hot keys.
#pragma once

#include "common.h"

// One pad as the poll replies read it.
struct PadDataS {
  u8 controllerType;  // kPadType*: mouse, the three analog-style ones, anything else digital
  u16 buttonStatus;   // console button bits, a cleared bit meaning pressed
  u8 rightJoyX, rightJoyY, leftJoyX, leftJoyY;
  u8 moveX, moveY;
  u8 reserved[91];
};

// Controller types the replies tell apart.
constexpr u8 kPadTypeMouse = 1;
constexpr u8 kPadTypeNegcon = 2;
constexpr u8 kPadTypeStandard = 4;
constexpr u8 kPadTypeAnalogJoystick = 5;
constexpr u8 kPadTypeAnalogPad = 7;

// Button bits of the console pad (cleared when pressed).
enum psxPadButtons : u16 {
  PSXPAD_SELECT = 0x0001,
  PSXPAD_START = 0x0008,
  PSXPAD_UP = 0x0010,
  PSXPAD_RIGHT = 0x0020,
  PSXPAD_DOWN = 0x0040,
  PSXPAD_LEFT = 0x0080,
  PSXPAD_L2 = 0x0100,
  PSXPAD_R2 = 0x0200,
  PSXPAD_L1 = 0x0400,
  PSXPAD_R1 = 0x0800,
  PSXPAD_TRIANGLE = 0x1000,
  PSXPAD_CIRCLE = 0x2000,
  PSXPAD_CROSS = 0x4000,
  PSXPAD_SQUARE = 0x8000,
};

// Once per emulated frame: the handheld's keys become the button word of the
// pad in port 1, and the hot keys, the menu chord and the quit chord act.
void UpdateKelKeys();
// The button word the last frame computed.
u16 ReadKelKeys();

// The pad-poll services of both ports (the serial port and the HLE BIOS
// poll through them): the first reply byte of a poll, then one byte per
// byte the console sends (0xFF past the end of the reply).
u8 PAD1_startPoll(s32 pad);
u8 PAD1_poll(u8 value);
u8 PAD2_startPoll(s32 pad);
u8 PAD2_poll(u8 value);

// The reply of one pad record, shared by both ports.
u8 _PADstartPoll(PadDataS* pad);
u8 _PADpoll(u8 value);

// The pad devices: nothing to start or stop; each succeeds with 0.
s32 PAD1_init(s32 flags);
s32 PAD2_init(s32 flags);
s32 PAD1_open();
s32 PAD2_open();
s32 PAD1_close();
s32 PAD2_close();
s32 PAD1_shutdown();
s32 PAD2_shutdown();

// The pad readers: port 1 holds the handheld's pad, port 2 nothing (-1).
s32 PAD1_readPort1(PadDataS* pad);
s32 PAD1_readPort2(PadDataS* pad);
s32 PAD2_readPort1(PadDataS* pad);
s32 PAD2_readPort2(PadDataS* pad);
