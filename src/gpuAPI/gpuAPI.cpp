// The GPU back-end registry: the ten entry points the rest of the system calls
// and the table of back ends that can fill them.
#include "gpuAPI/gpuAPI.h"

#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"

// The back end that does nothing. The entry points start on it and fall back
// to it when a selection fails, so no caller ever calls through null.
static bool nullInit() { return false; }
static void nullDone() {}
static bool nullFreeze(bool, GPUFreeze*) { return false; }
static void nullVSinc() {}
static void nullDmaChain(u32*, u32) {}
static void nullWriteDataMem(u32*, s32) {}
static void nullReadDataMem(u32*, s32) {}
static void nullWriteData(u32) {}
static void nullWriteStatus(u32) {}
static u32 nullReadData() { return 0; }

bool (*GPU_init)() = nullInit;
void (*GPU_done)() = nullDone;
bool (*GPU_freeze)(bool bWrite, GPUFreeze* p) = nullFreeze;
void (*GPU_vSinc)() = nullVSinc;
void (*GPU_dmaChain)(u32* baseAddr, u32 dmaVAddr) = nullDmaChain;
void (*GPU_writeDataMem)(u32* dmaAddress, s32 dmaCount) = nullWriteDataMem;
void (*GPU_readDataMem)(u32* dmaAddress, s32 dmaCount) = nullReadDataMem;
void (*GPU_writeData)(u32 data) = nullWriteData;
void (*GPU_writeStatus)(u32 data) = nullWriteStatus;
u32 (*GPU_readData)() = nullReadData;

// Tells GPU_SelectPluggin that a back end is initialised; nothing sets it.
bool GPU_IsInit = false;

typedef bool (*PFI)();

enum : u32 { E_GPU_NEWGPU = 0, E_GPU_GL, E_GPU_PSP, E_GPU_MORVAT, E_GPU_DUMMY, E_GPU_COUNT };

// Installs the do-nothing back end.
bool register_NOGPU() {
  GPU_init = nullInit;
  GPU_done = nullDone;
  GPU_freeze = nullFreeze;
  GPU_vSinc = nullVSinc;
  GPU_dmaChain = nullDmaChain;
  GPU_writeDataMem = nullWriteDataMem;
  GPU_readDataMem = nullReadDataMem;
  GPU_writeData = nullWriteData;
  GPU_writeStatus = nullWriteStatus;
  GPU_readData = nullReadData;
  return true;
}

bool register_NEWGPU() {
  GPU_init = NEWGPU_init;
  GPU_done = NEWGPU_done;
  GPU_freeze = NEWGPU_freeze;
  GPU_vSinc = NEWGPU_vSinc;
  GPU_dmaChain = NEWGPU_dmaChain;
  GPU_writeDataMem = NEWGPU_writeDataMem;
  GPU_readDataMem = NEWGPU_readDataMem;
  GPU_writeData = NEWGPU_writeData;
  GPU_writeStatus = NEWGPU_writeStatus;
  GPU_readData = NEWGPU_readData;
  return gpuInnerInit();
}

// Rows of back ends this build does not have: they report success and keep
// whatever back end is installed (the do-nothing one at the first selection).
bool register_GLGPU() { return true; }
bool register_PSPGPU() { return true; }
bool register_MORVATGPU() { return true; }
bool register_DUMMYGPU() { return true; }

static constexpr PFI s_gpuRegisters[E_GPU_COUNT] = {register_NEWGPU, register_GLGPU, register_PSPGPU,
                                                    register_MORVATGPU, register_DUMMYGPU};
static const char s_gpuNames[E_GPU_COUNT][256] = {"newGpu", "glGpu", "pspGpu", "morvatGpu", "dummyGpu"};

bool GPU_SelectPluggin(u32 idx) {
  const bool bInit = GPU_IsInit;
  if (bInit) GPU_done();
  const bool bOk = idx < E_GPU_COUNT && s_gpuRegisters[idx]();
  if (!bOk) {
    register_NOGPU();
    return false;
  }
  if (bInit) return GPU_init();
  return true;
}

u32 GPU_GetNumPluggin() { return E_GPU_COUNT; }

const char* GPU_GetPluginName(u32 idx) { return idx < E_GPU_COUNT ? s_gpuNames[idx] : "unknownGPU"; }
