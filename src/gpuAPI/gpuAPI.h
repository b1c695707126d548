// The GPU back-end registry: ten entry points filled by a back end. The entry
// points are never null: they start on the do-nothing back end and fall back
// to it when a selection fails, so callers call them without a test.
#pragma once

#include "common.h"

struct GPUFreeze {
  u32 Version;
  u32 GP1;
  u32 Control[256];
  u16 FrameBuffer[1024 * 512];
};
static_assert(sizeof(GPUFreeze) == 8 + 1024 + 1024 * 512 * 2, "GPU state record size");

extern bool (*GPU_init)();
extern void (*GPU_done)();
extern bool (*GPU_freeze)(bool bWrite, GPUFreeze* p);
extern void (*GPU_vSinc)();
extern void (*GPU_dmaChain)(u32* baseAddr, u32 dmaVAddr);
extern void (*GPU_writeDataMem)(u32* dmaAddress, s32 dmaCount);
extern void (*GPU_readDataMem)(u32* dmaAddress, s32 dmaCount);
extern void (*GPU_writeData)(u32 data);
extern void (*GPU_writeStatus)(u32 data);
extern u32 (*GPU_readData)();

extern u32 GPU_GP1;

bool GPU_SelectPluggin(u32 idx);
// Installs the do-nothing back end (what the entry points start with).
bool register_NOGPU();
u32 GPU_GetNumPluggin();
const char* GPU_GetPluginName(u32 idx);

// Frame settings shared by the menu, the hot keys and the GPU.
extern s32 skipCount;
extern s32 skipRate;
extern bool displayFrameInfo;
extern bool displayGpuStats;
extern bool displayVideoMemory;
extern bool activeNullGPU;
extern bool enableFrameLimit;
extern bool enableAbbeyHack;
extern s32 linesInterlace_user;
extern bool hardframeskip_line;
extern bool hardframeskip_poly;
extern bool hardframeskip_sprite;
extern bool hardframeskip_image;
extern bool hardframeskip_blit;
