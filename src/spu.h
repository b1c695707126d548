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

constexpr u32 kSpuRamSize = 0x80000;  // bytes of sound RAM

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
u16 SPU_getOne(u32 val);
void SPU_putOne(u32 val, u16 data);

// Entry points of a sound processor that plays; the null one does nothing.
void SPU_setAddr(u8 ch, u16 waddr);
void SPU_setPitch(u8 ch, u16 pitch);
void SPU_setVolumeL(u8 ch, s16 vol);
void SPU_setVolumeR(u8 ch, s16 vol);
void SPU_startChannels1(u16 channels);
void SPU_startChannels2(u16 channels);
void SPU_stopChannels1(u16 channels);
void SPU_stopChannels2(u16 channels);
s32 SPU_test();
s32 SPU_configure();
void SPU_about();
void sound_callback(void* userdata, u8* stream, s32 len);

// Raises the sound processor's interrupt request.
void SPUirq();
