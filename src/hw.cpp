// Hardware-register I/O: the few registers of the I/O page with effects,
// picked out by their offset in the page and the access width, whichever
// segment the address lies in; every other access is plain memory of the
// register image in psxH.
#include "hw.h"

#include "cdrom.h"
#include "components.h"
#include "counters_new.h"
#include "dma.h"
#include "freeze.h"
#include "gpuAPI/gpuAPI.h"
#include "mdec.h"
#include "sio.h"
#include "spu.h"

namespace {

// Offsets in the I/O page.
constexpr u32 kSioData = 0x1040;
constexpr u32 kSioStat = 0x1044;
constexpr u32 kSioMode = 0x1048;
constexpr u32 kSioCtrl = 0x104A;
constexpr u32 kSioBaud = 0x104E;
constexpr u32 kIStat = 0x1070;
constexpr u32 kIMask = 0x1074;
constexpr u32 kDicr = 0x10F4;
constexpr u32 kCdrReg0 = 0x1800;
constexpr u32 kCdrReg3 = 0x1803;
constexpr u32 kGpuData = 0x1810;
constexpr u32 kGpuStatus = 0x1814;
constexpr u32 kMdec0 = 0x1820;
constexpr u32 kMdec1 = 0x1824;
constexpr u32 kSpuFirst = 0x1C00;
constexpr u32 kSpuLast = 0x1DFF;

// The requests that the acknowledge keeps raising, as the configuration asks.
u32 stickyIrqs() { return (Config.Sio ? PSXIRQ_SIO : 0u) | (Config.SpuIrq ? PSXIRQ_SPU : 0u); }

// The root counters' registers (count, mode, target of counters 0-2) by
// their place in the 16-byte block of each counter.
void (*const kRcntWrites[3])(u32, u32, bool) = {psxRcntWcount, psxRcntWmode, psxRcntWtarget};

// Root counters: the counter n and register r (kRcntWrites) at offset at, if it is one.
bool rcntRegister(u32 at, u32* n, u32* r) {
  u32 off = at - kHwRcntCount(0);
  if (off >= 0x30 || (off & 0x3) || (off & 0xF) > 0x8) return false;
  *n = off >> 4;
  *r = (off & 0xF) >> 2;
  return true;
}

// The channel handlers by channel number; channel 5 has none.
void (*const kDmaHandlers[7])(u32, u32, u32) = {psxDma0, psxDma1, psxDma2, psxDma3, psxDma4, nullptr, psxDma6};

bool dmaChannelOf(u32 off, u32* n) {
  if (off < kHwDmaChcr(0) || off > kHwDmaChcr(6)) return false;
  if ((off - kHwDmaChcr(0)) % 0x10) return false;
  *n = (off - kHwDmaChcr(0)) / 0x10;
  return kDmaHandlers[*n] != nullptr;
}

inline bool dmaEnabled(u32 n) { return psxHu32(kHwDpcr) & (0x8u << (4 * n)); }

// A busy channel ignores control writes; a start with the channel disabled
// leaves it stored busy.
void dmaStart(u32 n, u32 value) {
  if (dmaChcrBusy(psxHu32(kHwDmaChcr(n)))) return;
  psxHu32w(kHwDmaChcr(n), value);
  if (dmaChcrBusy(value) && dmaEnabled(n))
    kDmaHandlers[n](psxHu32(kHwDmaMadr(n)), psxHu32(kHwDmaBcr(n)), value);
}

// The sound processor takes its registers by their user-segment address.
inline u32 spuAddress(u32 off) { return kPsxIoPage << 16 | off; }

}  // namespace

void psxHwReset() {
  memset(psxH, 0, kPsxPageSize + kPsxGuardTail);
  psxHu32w(kHwIStat, stickyIrqs());
  for (const psxDevice& d : psxDevices)
    if (d.reset) d.reset();
}

u8 psxHwRead8(u32 add) {
  const u32 off = psxMemOffsetOf(add);
  switch (off) {
    case kSioData: return sioRead8();
    case kCdrReg0: return cdrRead0();
    case kCdrReg0 + 1: return cdrRead1();
    case kCdrReg0 + 2: return cdrRead2();
    case kCdrReg3: return cdrRead3();
    default:
      psxRcntBeforeRead(off);
      return psxHu8(off);
  }
}

u16 psxHwRead16(u32 add) {
  const u32 off = psxMemOffsetOf(add);
  switch (off) {
    case kSioData: {
      u16 lo = sioRead8();
      return (u16)(lo | (sioRead8() << 8));
    }
    case kSioStat: return StatReg;
    case kSioMode: return ModeReg;
    case kSioCtrl: return CtrlReg;
    case kSioBaud: return BaudReg;
    default:
      if (off >= kSpuFirst && off <= kSpuLast) return SPU_readRegister(spuAddress(off));
      psxRcntBeforeRead(off);
      return psxHu16(off & ~1u);
  }
}

static_assert(kGpuData == 0x1810 && kMdec1 + 4 - kGpuData == 0x18 && kSioData == 0x1040,
              "psxHwImageRead32 leaves these ports to the devices");

// The GPU status is read on the fast path: this program's own data, addressed
// directly rather than through the global offset table.
extern u32 GPU_GP1 __attribute__((visibility("hidden")));

// The 32-bit reads of a device. Kept out of line (and outside this file's
// own functions, so that the compiler does not merge them) so that
// psxHwRead32 needs no stack frame on its path to the register image.
__attribute__((noinline)) u32 psxHwReadDevice32(u32 add) {
  const u32 off = psxMemOffsetOf(add);
  switch (off) {
    case kSioData: {
      u32 v = sioRead8();
      v |= (u32)sioRead8() << 8;
      v |= (u32)sioRead8() << 16;
      v |= (u32)sioRead8() << 24;
      return v;
    }
    case kGpuData: return GPU_readData();
    case kMdec0: return mdecRead0();
    case kMdec1: return mdecRead1();
  }
  psxRcntBeforeRead(off);
  return psxHu32(off & ~3u);
}

// The registers that are read most (I_STAT, I_MASK, the GPU status, the
// counters' modes and targets) answer here without a stack frame.
u32 psxHwRead32(u32 add) {
  const u32 off = psxMemOffsetOf(add);
  if (psxHwImageRead32(off)) return psxHu32Aligned(off);
  if (off == kGpuStatus) return GPU_GP1;
  return psxHwReadDevice32(add);
}

void psxHwWrite8(u32 add, u8 value) {
  const u32 off = psxMemOffsetOf(add);
  switch (off) {
    case kSioData: sioWrite8(value); break;
    case kCdrReg0: cdrWrite0(value); break;
    case kCdrReg0 + 1: cdrWrite1(value); break;
    case kCdrReg0 + 2: cdrWrite2(value); break;
    case kCdrReg3: cdrWrite3(value); break;
  }
  psxHu8w(off, value);
}

void psxHwWrite16(u32 add, u16 value) {
  const u32 off = psxMemOffsetOf(add);
  u32 n;
  switch (off) {
    case kSioData:
      sioWrite8((u8)value);
      sioWrite8((u8)(value >> 8));
      return;
    case kSioStat: return;
    case kSioMode: ModeReg = value; return;
    case kSioCtrl: sioWriteCtrl16(value); return;
    case kSioBaud: BaudReg = value; return;
    case kIStat: {
      // Acknowledge: a 0 bit clears its request, a masked request is dropped.
      u16 stat = (u16)(psxHu16(kHwIStat) | stickyIrqs());
      psxHu16w(kHwIStat, stat & value & psxHu16(kHwIMask));
      return;
    }
    case kIMask:
      psxHu16w(kHwIMask, value);
      psxRequestIrqTest();
      return;
  }
  if (off >= kSpuFirst && off <= kSpuLast) {
    SPU_writeRegister(spuAddress(off), value);
    return;
  }
  u32 r;
  if (rcntRegister(off, &n, &r)) {
    kRcntWrites[r](n, value, false);
    return;
  }
  psxHu16w(off, value);
}

void psxHwWrite32(u32 add, u32 value) {
  const u32 off = psxMemOffsetOf(add);
  u32 n;
  switch (off) {
    case kSioData:
      sioWrite8((u8)value);
      sioWrite8(0);
      sioWrite8(0);
      sioWrite8(0);
      return;
    case kIStat:
      psxHu32w(kHwIStat, (psxHu32(kHwIStat) | stickyIrqs()) & value & psxHu32(kHwIMask));
      return;
    case kIMask:
      psxHu32w(kHwIMask, value);
      psxRequestIrqTest();
      return;
    case kDicr: {
      // Bits 0-23 take the value; a 1 in bits 24-31 acknowledges that flag.
      u32 old = psxHu32(kHwDicr);
      psxHu32w(kHwDicr, (value & 0x00FFFFFF) | (old & ~value & 0xFF000000));
      return;
    }
    case kGpuData: GPU_writeData(value); return;
    case kGpuStatus: GPU_writeStatus(value); return;
    case kMdec0:
      mdecWrite0(value);
      psxHu32w(off, value);
      return;
    case kMdec1:
      mdecWrite1(value);
      psxHu32w(off, value);
      return;
  }
  if (dmaChannelOf(off, &n)) {
    dmaStart(n, value);
    return;
  }
  u32 r;
  if (rcntRegister(off, &n, &r)) {
    kRcntWrites[r](n, value, true);
    return;
  }
  psxHu32w(off, value);
}

// The register image travels with the I/O page; this section is padding.
int psxHwFreeze(gzFile f, s32 Mode) {
  return freezeSection(f, Mode, [](auto& io) { io.zeros(kHwFreezeSize); });
}
