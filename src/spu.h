// The sound processor's entry points (the null sound processor fills them).
#pragma once

#include "common.h"

struct xa_decode_t;

struct SPUFreeze_t {
  u32 Addr;
  u32 Size;
  u32 ulFreezeVersion;
  u32 ulFreezeSize;
  u8 cSPUPort[512];
  u8 cSPURam[524288];
  u8 xaS[32800];
};
static_assert(sizeof(SPUFreeze_t) == 557616, "sound state record size");

extern int iSoundMuted;

long SPU_init();
long SPU_shutdown();
long SPU_open();
long SPU_close();
u16 SPU_readRegister(u32 reg);
void SPU_writeRegister(u32 reg, u16 val);
void SPU_writeDMAMem(u16* ptr, int size);
void SPU_readDMAMem(u16* ptr, int size);
void SPU_async(u32 mode);
s32 SPU_freeze(u32 ulFreezeMode, SPUFreeze_t* pF);
void SPU_playADPCMchannel(xa_decode_t* xap);
