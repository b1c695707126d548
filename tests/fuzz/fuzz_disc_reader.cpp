// Disc images as the reader opens them: raw, ".z" and ".znx" with their
// index file, and CSO. The first byte picks the form; for the indexed forms
// a 16-bit length and the index follow; the rest is the image. Every sector
// the input names is read, and the sectors around the start of the disc.
#include <cstdlib>
#include <cstring>

#include "cdr/oldversion/cdriso.h"
#include "fuzz_support.h"
#include "misc.h"

namespace {

const char* const kNames[] = {"disc.bin", "disc.z", "disc.znx", "disc.cso"};

void readAt(u32 sector) {
  u8 time[3] = {(u8)(sector / 4500), (u8)(sector / 75 % 60), (u8)(sector % 75)};
  if (CDR_readTrack(time) == 0) {
    const u8* b = CDR_getBuffer();
    if (!b) abort();
    volatile u8 sink = b[0] ^ b[kCdrSectorSize - kCdrSectorDataOffset - 1];
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  FuzzInput in(data, size);
  u8 form = in.u8v() % 4;
  std::string image = kNames[form];
  if (form == 1 || form == 2) {
    u32 len = in.u16v();
    fuzzWriteFile(form == 1 ? "disc.z.table" : "disc.znx.table", in.bytes(len));
  }
  u8 reads = in.u8v();
  std::vector<u32> sectors;
  for (u32 i = 0; i < (reads & 15u); i++) sectors.push_back(in.u32v() % (256 * 4500));
  fuzzWriteFile(image.c_str(), in.rest());
  if (fuzzInsertDisc(image)) {
    for (u32 s = 150; s < 170; s++) readAt(s);  // the first sectors, read in order
    for (u32 s : sectors) readAt(s);
    u8 tn[2], td[4];
    CDR_getTN(tn);
    CDR_getTD(0, td);
  }
  fuzzEjectDisc();
  fuzzCheckGuards();
  return 0;
}
