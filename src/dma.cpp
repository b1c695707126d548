// DMA channels 2 (GPU), 4 (sound processor) and 6 (ordering-table clear).
// Each transfer runs whole within the call and completes before it returns.
//
// Block sizes come from guest block words: they are computed in 64 bits and
// every transfer (and every range of discarded code) is clamped to the RAM's
// end, so no block reaches past it.
#include "dma.h"

#include <algorithm>

#include "events.h"
#include "gpuAPI/gpuAPI.h"
#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"
#include "spu.h"

namespace {

constexpr u32 kOtcTerminator = 0xFFFFFF;

// Block word fields: bits 0-15 block size, bits 16-31 block count.
inline u64 bcrUnits(u32 bcr) { return (u64)(bcr >> 16) * (bcr & 0xFFFF); }

}  // namespace

void psxDmaRelease(u32 n) { psxHu32w(kHwDmaChcr(n), psxHu32(kHwDmaChcr(n)) & ~kDmaBusy); }

u8* psxDmaRamBlock(u32 madr, u64 units, u32 unit, u32* count) {
  *count = 0;
  if (!psxM) return nullptr;
  u32 off = psxDmaRamOffset(madr) & ~(unit - 1);
  *count = (u32)std::min<u64>(units, (kPsxRamSize - off) / unit);
  return (u8*)psxM + off;
}

void psxDmaInterrupt(u32 n) {
  u32 dicr = psxHu32(kHwDicr);
  if (dicr & (0x00010000u << n)) {
    psxHu32w(kHwDicr, dicr | (0x01000000u << n));
    psxHwRaiseIrq(PSXIRQ_DMA);
  }
}

void psxDma2(u32 madr, u32 bcr, u32 chcr) {
  u32 words = 0;
  u8* host = nullptr;
  switch (chcr) {
    case kChcrToDevice:
      host = psxDmaRamBlock(madr, bcrUnits(bcr), 4, &words);
      if (host && words) GPU_writeDataMem((u32*)host, (s32)words);
      break;
    case kChcrGpuList:
      // The GPU walks the list itself, with its links masked to RAM.
      GPU_dmaChain((u32*)psxM, madr & 0x1FFFFF);
      break;
    case kChcrFromDevice:
      host = psxDmaRamBlock(madr, bcrUnits(bcr), 4, &words);
      if (host && words) {
        GPU_readDataMem((u32*)host, (s32)words);
        psxCpu->Clear(psxDmaClearAddress(madr, 4), words);
      }
      break;
  }
  psxHu32w(kHwDmaChcr(2), 0);
  psxDmaInterrupt(2);
}

void psxDma4(u32 madr, u32 bcr, u32 chcr) {
  u32 halfwords = 0;
  u8* host = nullptr;
  switch (chcr) {
    case kChcrToDevice:
      host = psxDmaRamBlock(madr, bcrUnits(bcr) * 2, 2, &halfwords);
      if (host && halfwords) SPU_writeDMAMem((u16*)host, (int)halfwords);
      break;
    case kChcrFromDevice:
      host = psxDmaRamBlock(madr, bcrUnits(bcr) * 2, 2, &halfwords);
      if (host && halfwords) {
        SPU_readDMAMem((u16*)host, (int)halfwords);
        // The words written: half the halfwords, a cut block's last one included.
        psxCpu->Clear(psxDmaClearAddress(madr, 2), (halfwords + 1) / 2);
      }
      break;
  }
  psxDmaRelease(4);
  psxDmaInterrupt(4);
}

// The empty ordering table: a chain of 24-bit links from madr down to a
// terminator. With n = 0 only the terminator is written, one word above madr.
void psxDma6(u32 madr, u32 bcr, u32 chcr) {
  if (chcr == kChcrOtc && psxM) {
    u32 off = psxDmaRamOffset(madr) & ~3u;
    u8* host = (u8*)psxM + off;
    u32 n = bcr;
    if (n == 0) {
      if (off + 8 <= kPsxRamSize) memcpy(host + 4, &kOtcTerminator, 4);
    } else {
      // Only the words at or below madr inside RAM are written; a cut
      // table still ends in a terminator.
      n = std::min(n, off / 4 + 1);
      for (u32 i = 0; i < n; i++) {
        u32 link = (madr - 4 * (i + 1)) & 0xFFFFFF;
        memcpy(host - 4 * i, &link, 4);
      }
      memcpy(host - 4 * (n - 1), &kOtcTerminator, 4);
    }
  }
  psxDmaRelease(6);
  psxDmaInterrupt(6);
}

void gpuDMAInterrupt() {
  psxDmaRelease(2);
  psxDmaInterrupt(2);
}
