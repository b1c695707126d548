// The device rows themselves, as constants: components.cpp makes them
// psxDevices for every loop over the devices, and the time update
// (counters_new.cpp) takes its pass of events from them at compile time.
// Included by those two files only: everyone else reads psxDevices.
#pragma once

#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "components.h"
#include "counters_new.h"
#include "dma.h"
#include "events.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mdec.h"
#include "pad.h"
#include "sio.h"
#include "spu.h"

// The rows follow the save state's order of sections (serial port, CD-ROM
// controller, hardware registers, root counters, MDEC) and the start-up's
// order (disc reader, GPU, sound processor, pad 1, pad 2). The events' steps
// give the update's own order: command completion, sector read, serial
// port, GPU DMA, MDEC DMA.
// clang-format off
constexpr psxDevice kDeviceRows[] = {
    {"disc reader", nullptr, nullptr, 0, {},  //
     CDR_init, "CDRinit error : ", CDR_open, "Error Opening CDR Component", CDR_close, "Error Closing CDR Plugin",
     [] { CDR_shutdown(); }},
    {"serial port", nullptr, sioFreeze, kSioFreezeSize, {{PSXINT_SIO, sioInterrupt, true, 2}},  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CD-ROM controller", cdrReset, cdrFreeze, kCdrFreezeSize,
     {{PSXINT_CDR, cdrInterrupt, false, 0}, {PSXINT_CDREAD, cdrReadInterrupt, false, 1}},  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"GPU", nullptr, nullptr, 0, {{PSXINT_GPUDMA, gpuDMAInterrupt, false, 3}},  //
     []() -> s32 {
       GPU_init();
       return 0;
     },
     nullptr, nullptr, nullptr, nullptr, nullptr, [] { GPU_done(); }},
    {"sound processor", nullptr, nullptr, 0, {},  //
     [] { return (s32)SPU_init(); }, "SPUinit error: ", [] { return (s32)SPU_open(); }, "Error Opening SPU Component",
     [] { return (s32)SPU_close(); }, "Error Closing SPU Plugin", [] { SPU_shutdown(); }},
    {"pad 1", nullptr, nullptr, 0, {},  //
     [] { return PAD1_init(1); }, "PAD1init error: ", PAD1_open, "Error Opening PAD1 Component", PAD1_close,
     "Error Closing PAD1 Plugin", [] { PAD1_shutdown(); }},
    {"pad 2", nullptr, nullptr, 0, {},  //
     [] { return PAD2_init(2); }, "PAD2init error: ", PAD2_open, "Error Opening PAD2 Component", PAD2_close,
     "Error Closing PAD2 Plugin", [] { PAD2_shutdown(); }},
    {"hardware registers", nullptr, psxHwFreeze, kHwFreezeSize, {},  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"root counters", psxRcntInit, psxRcntFreeze, kRcntFreezeSize, {},  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MDEC", mdecInit, mdecFreeze, kMdecFreezeSize, {{PSXINT_MDECOUTDMA, mdec1DMAInterrupt, false, 4}},  //
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on
static_assert(sizeof(kDeviceRows) / sizeof(kDeviceRows[0]) == kPsxDevices, "one row per device");
