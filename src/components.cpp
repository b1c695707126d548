// Start-up and shut-down of the devices at every game boot, and the poll
// replies the pads give through the serial port and the HLE BIOS.
#include "components.h"

#include <cstring>

#include "cdr/oldversion/cdriso.h"
#include "gpuAPI/gpuAPI.h"
#include "pad.h"
#include "spu.h"

namespace {

// One start-up step: its call and what the screen says when it fails, with
// the step's result after the text when `code` is set.
struct StartStep {
  s32 (*run)();
  const char* failure;
  bool code;
};

constexpr StartStep kStartSteps[] = {
    {[] { return CDR_init(); }, "CDRinit error : ", true},
    {[]() -> s32 {  // its result does not count
       GPU_init();
       return 0;
     },
     nullptr, false},
    {[] { return (s32)SPU_init(); }, "SPUinit error: ", true},
    {[] { return PAD1_init(1); }, "PAD1init error: ", true},
    {[] { return PAD2_init(2); }, "PAD2init error: ", true},
    {[] { return CDR_open(); }, "Error Opening CDR Component", false},
    {[] { return (s32)SPU_open(); }, "Error Opening SPU Component", false},
    {[] { return PAD1_open(); }, "Error Opening PAD1 Component", false},
    {[] { return PAD2_open(); }, "Error Opening PAD2 Component", false},
};

// One closing step and what it reports when it fails.
struct CloseStep {
  s32 (*run)();
  const char* failure;
};

constexpr CloseStep kCloseSteps[] = {
    {[] { return CDR_close(); }, "Error Closing CDR Plugin"},
    {[] { return (s32)SPU_close(); }, "Error Closing SPU Plugin"},
    {[] { return PAD1_close(); }, "Error Closing PAD1 Plugin"},
    {[] { return PAD2_close(); }, "Error Closing PAD2 Plugin"},
};

}  // namespace

s32 InitComponents() {
  GPU_SelectPluggin(0);
  for (const StartStep& step : kStartSteps) {
    s32 r = step.run();
    if (r >= 0) continue;
    if (step.code)
      SysPrintf("%s%d", step.failure, r);
    else
      SysPrintf("%s", step.failure);
    return -1;
  }
  return 0;
}

void CloseComponents() {
  for (const CloseStep& step : kCloseSteps)
    if (step.run() < 0) SysMessage("%s", step.failure);
  CDR_shutdown();
  GPU_done();
  SPU_shutdown();
  PAD1_shutdown();
  PAD2_shutdown();
}

namespace {

// Reply templates; each poll writes its record's bytes into them in place.
u8 stdpar[10] = {0x00, 0x41, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
u8 mousepar[8] = {0x00, 0x12, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
u8 analogpar[9] = {0x00, 0xFF, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The reply of the current poll and the index of its last and next byte.
u8 buf[256];
s32 bufcount;
s32 bufc;

}  // namespace

u8 _PADstartPoll(PadDataS* pad) {
  bufc = 0;
  const u8 lo = (u8)pad->buttonStatus, hi = (u8)(pad->buttonStatus >> 8);
  switch (pad->controllerType) {
    case kPadTypeMouse:
      mousepar[3] = lo;
      mousepar[4] = hi;
      mousepar[5] = pad->moveX;
      mousepar[6] = pad->moveY;
      memcpy(buf, mousepar, 7);
      bufcount = 6;
      break;
    case kPadTypeNegcon:
    case kPadTypeAnalogJoystick:
    case kPadTypeAnalogPad:
      // The reply's ID byte: the type in the high nibble, its halfwords in the low one.
      analogpar[1] = pad->controllerType == kPadTypeNegcon           ? 0x23
                     : pad->controllerType == kPadTypeAnalogJoystick ? 0x53
                                                                     : 0x73;
      analogpar[3] = lo;
      analogpar[4] = hi;
      analogpar[5] = pad->rightJoyX;
      analogpar[6] = pad->rightJoyY;
      analogpar[7] = pad->leftJoyX;
      analogpar[8] = pad->leftJoyY;
      memcpy(buf, analogpar, 9);
      bufcount = 8;
      break;
    default:
      stdpar[3] = lo;
      stdpar[4] = hi;
      memcpy(buf, stdpar, 5);
      bufcount = 4;
      break;
  }
  bufc = 1;
  return buf[0];
}

u8 _PADpoll(u8) {
  if (bufc > bufcount) return 0xFF;
  return buf[bufc++];
}

u8 PAD1_startPoll(s32) {
  PadDataS pad{};
  PAD1_readPort1(&pad);
  return _PADstartPoll(&pad);
}

u8 PAD1_poll(u8 value) { return _PADpoll(value); }

u8 PAD2_startPoll(s32) {
  // Nothing is plugged into port 2: the record stays a standard pad with no
  // button held.
  PadDataS pad{};
  PAD2_readPort1(&pad);
  PAD2_readPort2(&pad);
  return _PADstartPoll(&pad);
}

u8 PAD2_poll(u8) { return 0xFF; }
