// Guest register traffic: the stores and loads a program makes to the
// CD-ROM drive, the MDEC, the serial port, DMA, the interrupt controller,
// the root counters, the GPU and the sound processor, guest RAM for the
// channels to move, and time passing so that the devices' events fire.
#include "fuzz_io_ops.h"
#include "fuzz_support.h"
#include "mem.h"
#include "counters_new.h"
#include "r3000a_new.h"
#include "spu.h"

namespace {

constexpr u32 kMaxOps = 4096;

u32 portOf(FuzzInput& in) { return kFuzzIoPorts[in.u8v() % kFuzzIoPortCount]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  fuzzMachineReset();
  iSoundMuted = 0;  // sound on, as the menu allows: XA sectors are decoded
  // The drive has a disc in it: a small image of the input's own bytes,
  // subheaders included (XA audio sectors reach the decoder).
  FuzzInput in(data, size);
  fuzzWriteFile("io.bin", fuzzRawImage(in.bytes(in.u16v() & 0x3FFF), 16, kRawFromSubheader));
  fuzzInsertDisc("io.bin");
  for (u32 n = 0; n < kMaxOps && !in.empty(); n++) {
    switch (in.u8v() % kIoOpCount) {
      case kIoWrite8: {
        u32 a = portOf(in);
        psxMemWrite8(a, in.u8v());
        break;
      }
      case kIoWrite16: {
        u32 a = portOf(in);
        psxMemWrite16(a, in.u16v());
        break;
      }
      case kIoWrite32: {
        u32 a = portOf(in);
        psxMemWrite32(a, in.u32v());
        break;
      }
      case kIoRead: {
        u32 a = portOf(in);
        switch (in.u8v() % 3) {
          case 0: psxMemRead8(a); break;
          case 1: psxMemRead16(a & ~1u); break;
          default: psxMemRead32(a & ~3u); break;
        }
        break;
      }
      case kIoTime: {
        u32 cycles = in.u16v() + 1u;
        psxRegs->cycle += cycles;
        update_hw(cycles);
        break;
      }
      case kIoRam: {
        u32 off = in.u32v() & (kPsxRamSize - 1);
        std::vector<u8> b = in.bytes(in.u8v());
        for (size_t i = 0; i < b.size(); i++) psxM[(off + i) & (kPsxRamSize - 1)] = (s8)b[i];
        break;
      }
      case kIoDma: {
        u32 ch = in.u8v() % 7;
        u32 base = 0x1F801080 + 0x10 * ch;
        psxMemWrite32(0x1F8010F0, 0x0FFFFFFF);  // every channel enabled
        psxMemWrite32(base, in.u32v());
        psxMemWrite32(base + 4, in.u32v());
        psxMemWrite32(base + 8, in.u32v());
        break;
      }
      case kIoStore: {
        u32 a = in.u32v();
        u8 w = in.u8v() % 3;
        u32 v = in.u32v();
        if (w == 0) psxMemWrite8(a, v);
        if (w == 1) psxMemWrite16(a & ~1u, v);
        if (w == 2) psxMemWrite32(a & ~3u, v);
        break;
      }
    }
  }
  fuzzEjectDisc();
  fuzzCheckGuards();
  return 0;
}
