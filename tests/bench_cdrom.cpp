// Cost of the CD-ROM's work per sector: one delivery with its data request,
// DMA 3 of the 2048 data bytes and the acknowledgement (the reader's raw
// image included), and the XA decoding of one audio sector.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "decode_xa.h"
#include "discimage.h"
#include "hw.h"
#include "misc.h"
#include "run_guest.h"

namespace {

constexpr u32 kSectors = 256;

bool openDisc() {
  static char path[] = "bench-cdrom.bin";
  static bool open = false;
  if (open) return true;
  std::vector<u8> data(kSectors * kDiscDataSector);
  for (u32 i = 0; i < data.size(); i++) data[i] = (u8)(i * 7 + (i >> 11));
  if (!discWriteFile(path, discBuildIso({{"DATA.BIN;1", data}}))) return false;
  packfile = path;
  open = CDR_open() == 0;
  return open;
}

void BM_CdromSectorDelivery(benchmark::State& state) {
  if (guestMachineStart() != 0 || !openDisc()) {
    state.SkipWithError("no machine or disc");
    return;
  }
  psxHu32w(kHwDpcr, 0x8000);
  cdr.Reading = 1;
  cdr.SetSector[1] = 5;
  for (auto _ : state) {
    // From the 20th sector of the disc on, over and over.
    if (cdr.SetSector[1] == 5) {
      cdr.SetSector[1] = 2;
      cdr.SetSector[2] = 20;
    }
    cdrReadInterrupt();
    psxHwWrite8(0x1F801800, 0);
    psxHwWrite8(0x1F801803, 0x80);
    psxDma3(0x80100000, 0x00010200, 0x11000000);
    psxHwWrite8(0x1F801800, 1);
    psxHwWrite8(0x1F801803, 7);
  }
  benchmark::DoNotOptimize(psxM[0x100000]);
  state.SetItemsProcessed(state.iterations());
}

void BM_XaDecodeSector(benchmark::State& state) {
  static u8 sector[kXaSectorInput];
  for (u32 i = 0; i < sizeof(sector); i++) sector[i] = (u8)(i * 29 + 3);
  sector[3] = (u8)state.range(0);
  static xa_decode_t xa;
  xa_decode_sector(&xa, sector, 1);
  for (auto _ : state) {
    xa_decode_sector(&xa, sector, 0);
    benchmark::DoNotOptimize(xa.pcm[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CdromSectorDelivery);
BENCHMARK(BM_XaDecodeSector)->Arg(0x01)->Arg(0x00)->Arg(0x11);
