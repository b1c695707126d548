// The null sound processor: it keeps the register image, the sound RAM with
// its transfer address and data port, and the sound DMA, and plays nothing.
#include "spu.h"

#include <cstdlib>
#include <cstring>

int iSoundMuted = 1;

namespace {

constexpr u32 kSpuRegFirst = 0x1F801C00;
constexpr u32 kSpuTransferAddr = 0x1F801DA6;  // in units of 8 bytes
constexpr u32 kSpuDataPort = 0x1F801DA8;
constexpr u32 kSpuControl = 0x1F801DAA;
constexpr u32 kSpuStatus = 0x1F801DAE;
// The status shows the control register's mode bits once a write has taken
// effect, which here is at once; transfers complete at once, so the busy and
// request bits above them read clear.
constexpr u16 kSpuStatusMode = 0x3F;
constexpr u32 kSpuRegCount = 256;
constexpr s32 kSpuFreezeSize = (s32)sizeof(SPUFreeze_t);

u16 spureg[kSpuRegCount];
u16* spumem = nullptr;
s32 spu_sbaddr = 0;  // byte offset into sound RAM: even and below its size

inline u32 regIndex(u32 reg) { return ((reg - kSpuRegFirst) >> 1) & (kSpuRegCount - 1); }

// The transfer address runs on by one halfword and wraps at the end of sound RAM.
inline void advance() { spu_sbaddr = (u32)spu_sbaddr + 2 < kSpuRamSize ? spu_sbaddr + 2 : 0; }

}  // namespace

long SPU_init() {
  // Sound RAM starts zeroed: a game may read it before writing it.
  if (spumem)
    memset(spumem, 0, kSpuRamSize);
  else
    spumem = (u16*)calloc(1, kSpuRamSize);
  return spumem ? 0 : -1;
}

long SPU_shutdown() {
  free(spumem);
  spumem = nullptr;
  return 0;
}

long SPU_open() { return 0; }
long SPU_close() { return 0; }

void SPU_writeRegister(u32 reg, u16 val) {
  spureg[regIndex(reg)] = val;
  if (reg == kSpuTransferAddr) {
    spu_sbaddr = (s32)val * 8;
  } else if (reg == kSpuDataPort) {
    if (spumem) spumem[spu_sbaddr >> 1] = val;
    advance();
  }
}

u16 SPU_readRegister(u32 reg) {
  if (reg == kSpuTransferAddr) return (u16)(spu_sbaddr / 8);
  if (reg == kSpuDataPort) {
    u16 v = spumem ? spumem[spu_sbaddr >> 1] : 0;
    advance();
    return v;
  }
  if (reg == kSpuStatus) return spureg[regIndex(kSpuControl)] & kSpuStatusMode;
  // Every other register reads back what was written.
  return spureg[regIndex(reg)];
}

void SPU_writeDMAMem(u16* ptr, int size) {
  if (!spumem) return;
  for (int i = 0; i < size; i++) {
    spumem[spu_sbaddr >> 1] = ptr[i];
    advance();
  }
}

void SPU_readDMAMem(u16* ptr, int size) {
  if (!spumem) return;
  for (int i = 0; i < size; i++) {
    ptr[i] = spumem[spu_sbaddr >> 1];
    advance();
  }
}

void SPU_async(u32) {}
void SPU_playADPCMchannel(xa_decode_t*) {}

s32 SPU_freeze(u32 ulFreezeMode, SPUFreeze_t* pF) {
  if (ulFreezeMode == 1) {
    pF->Addr = (u32)spu_sbaddr;
    memcpy(pF->cSPUPort, spureg, sizeof(spureg));
    if (spumem)
      memcpy(pF->cSPURam, spumem, kSpuRamSize);
    else
      memset(pF->cSPURam, 0, kSpuRamSize);
  } else if (ulFreezeMode == 0) {
    // The address comes from a file: keep it even and inside sound RAM.
    spu_sbaddr = (s32)(pF->Addr & (kSpuRamSize - 2));
    memcpy(spureg, pF->cSPUPort, sizeof(spureg));
    if (spumem) memcpy(spumem, pF->cSPURam, kSpuRamSize);
  } else {
    pF->ulFreezeSize = kSpuFreezeSize;
  }
  return 1;
}

u16 SPU_getOne(u32 val) {
  if (val >= kSpuRamSize || !spumem) return 0;
  return spumem[val >> 1];
}

void SPU_putOne(u32 val, u16 data) {
  if (val < kSpuRamSize && spumem) spumem[val >> 1] = data;
}

void SPU_setAddr(u8, u16) {}
void SPU_setPitch(u8, u16) {}
void SPU_setVolumeL(u8, s16) {}
void SPU_setVolumeR(u8, s16) {}
void SPU_startChannels1(u16) {}
void SPU_startChannels2(u16) {}
void SPU_stopChannels1(u16) {}
void SPU_stopChannels2(u16) {}
s32 SPU_test() { return 0; }
s32 SPU_configure() { return 0; }
void SPU_about() {}
void sound_callback(void*, u8*, s32) {}
