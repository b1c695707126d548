// Least bodies of entry points whose subsystems are still to be written.
// Each is weak, so the real definition replaces it without further change;
// whoever writes one of these for real deletes its line here.
#include <cstring>

#include "bios.h"
#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "components.h"
#include "counters_new.h"
#include "dma.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gte.h"
#include "hle.h"
#include "hw.h"
#include "mdec.h"
#include "mem.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "sdl/minimal.h"
#include "sio.h"
#include "spu.h"

#define WEAK __attribute__((weak))

// Recompiler: the block look-up (none until the recompiler builds it).
WEAK u32* psxRecLUT;



// CD-ROM controller and disc image reader.
WEAK u8 cdrRead0() { return 0; }
WEAK u8 cdrRead1() { return 0; }
WEAK u8 cdrRead2() { return 0; }
WEAK u8 cdrRead3() { return 0; }
WEAK void cdrWrite0(u8) {}
WEAK void cdrWrite1(u8) {}
WEAK void cdrWrite2(u8) {}
WEAK void cdrWrite3(u8) {}
WEAK void cdrReset() {}
WEAK void cdrInterrupt() {}
WEAK void cdrReadInterrupt() {}
WEAK int cdrFreeze(gzFile, s32) { return 0; }
WEAK void psxDma3(u32, u32, u32) {}

// MDEC.
WEAK void mdecInit() {}
WEAK void mdecWrite0(u32) {}
WEAK void mdecWrite1(u32) {}
WEAK u32 mdecRead0() { return 0; }
WEAK u32 mdecRead1() { return 0; }
WEAK void psxDma0(u32, u32, u32) {}
WEAK void psxDma1(u32, u32, u32) {}
WEAK void mdec1DMAInterrupt() {}
WEAK int mdecFreeze(gzFile, s32) { return 0; }

// Serial port, pads, memory cards, components.
WEAK u16 StatReg = 5;
WEAK u16 ModeReg;
WEAK u16 CtrlReg;
WEAK u16 BaudReg;
WEAK u32 mcdst;
WEAK char Mcd1Data[kMcdSize];
WEAK char Mcd2Data[kMcdSize];
WEAK u8 sioRead8() { return 0; }
WEAK void sioWrite8(u8) {}
WEAK void sioWriteCtrl16(u16) {}
WEAK void sioInterrupt() {}
WEAK s32 sioFreeze(gzFile, s32) { return 0; }
WEAK void LoadMcds(char*, char*) {}
WEAK void SaveMcd(char*, char*, u32, s32) {}
WEAK void UpdateKelKeys() {}
WEAK s32 InitComponents() {
  GPU_SelectPluggin(0);
  if (CDR_init() < 0) return -1;
  if (GPU_init) GPU_init();
  if (CDR_open() < 0) {
    SysPrintf("Error Opening CDR Component");
    return -1;
  }
  return 0;
}
WEAK void CloseComponents() {
  CDR_close();
  CDR_shutdown();
  if (GPU_done) GPU_done();
}

// HLE BIOS.
WEAK u32 (*psxHLEt[256])(u32);
WEAK void psxBiosInit() {}
WEAK void psxBiosShutdown() {}
WEAK void psxBiosException() {}
