// Start-up and shut-down of the devices at every game boot.
#include "components.h"

#include "cdr/oldversion/cdriso.h"
#include "gpuAPI/gpuAPI.h"
#include "pad.h"

s32 InitComponents() {
  GPU_SelectPluggin(0);
  if (CDR_init() < 0) return -1;
  if (GPU_init) GPU_init();
  if (CDR_open() < 0) {
    SysPrintf("Error Opening CDR Component");
    return -1;
  }
  return 0;
}

void CloseComponents() {
  CDR_close();
  CDR_shutdown();
  if (GPU_done) GPU_done();
}

// No pad answers until the pads are built.
u8 PAD1_startPoll(s32) { return 0xFF; }
u8 PAD1_poll(u8) { return 0xFF; }
u8 PAD2_startPoll(s32) { return 0xFF; }
u8 PAD2_poll(u8) { return 0xFF; }
