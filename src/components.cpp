// The devices' records, their start-up and shut-down at every game boot,
// and the poll replies the pads give through the serial port and the HLE
// BIOS.
#include "components.h"

#include <cstring>

#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "counters_new.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mdec.h"
#include "pad.h"
#include "sio.h"
#include "spu.h"

namespace {

// The rows follow the save state's order of sections (serial port, CD-ROM
// controller, hardware registers, root counters, MDEC) and the start-up's
// order (disc reader, GPU, sound processor, pad 1, pad 2).
constexpr psxDevice kDeviceRows[] = {
    {"disc reader", nullptr, nullptr, 0,  //
     CDR_init, "CDRinit error : ", CDR_open, "Error Opening CDR Component", CDR_close, "Error Closing CDR Plugin",
     [] { CDR_shutdown(); }},
    {"serial port", nullptr, sioFreeze, kSioFreezeSize,  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CD-ROM controller", cdrReset, cdrFreeze, kCdrFreezeSize,  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"GPU", nullptr, nullptr, 0,  //
     []() -> s32 {
       GPU_init();
       return 0;
     },
     nullptr, nullptr, nullptr, nullptr, nullptr, [] { GPU_done(); }},
    {"sound processor", nullptr, nullptr, 0,  //
     [] { return (s32)SPU_init(); }, "SPUinit error: ", [] { return (s32)SPU_open(); }, "Error Opening SPU Component",
     [] { return (s32)SPU_close(); }, "Error Closing SPU Plugin", [] { SPU_shutdown(); }},
    {"pad 1", nullptr, nullptr, 0,  //
     [] { return PAD1_init(1); }, "PAD1init error: ", PAD1_open, "Error Opening PAD1 Component", PAD1_close,
     "Error Closing PAD1 Plugin", [] { PAD1_shutdown(); }},
    {"pad 2", nullptr, nullptr, 0,  //
     [] { return PAD2_init(2); }, "PAD2init error: ", PAD2_open, "Error Opening PAD2 Component", PAD2_close,
     "Error Closing PAD2 Plugin", [] { PAD2_shutdown(); }},
    {"hardware registers", nullptr, psxHwFreeze, kHwFreezeSize,  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"root counters", psxRcntInit, psxRcntFreeze, kRcntFreezeSize,  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MDEC", mdecInit, mdecFreeze, kMdecFreezeSize,  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
static_assert(sizeof(kDeviceRows) / sizeof(kDeviceRows[0]) == kPsxDevices, "one row per device");

}  // namespace

const psxDevice (&psxDevices)[kPsxDevices] = kDeviceRows;

s32 InitComponents() {
  GPU_SelectPluggin(0);
  for (const psxDevice& d : psxDevices) {
    if (!d.init) continue;
    s32 r = d.init();
    if (r < 0 && d.initFailure) {
      SysPrintf("%s%d", d.initFailure, r);
      return -1;
    }
  }
  for (const psxDevice& d : psxDevices) {
    if (d.open && d.open() < 0) {
      SysPrintf("%s", d.openFailure);
      return -1;
    }
  }
  return 0;
}

void CloseComponents() {
  for (const psxDevice& d : psxDevices)
    if (d.close && d.close() < 0) SysMessage("%s", d.closeFailure);
  for (const psxDevice& d : psxDevices)
    if (d.shutdown) d.shutdown();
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
