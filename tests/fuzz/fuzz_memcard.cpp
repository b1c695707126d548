// Memory-card files and the card protocol: a card file of the input's bytes
// in one of the layouts the loader tells apart by size (or a size of the
// input's own), loaded as card 1, then card exchanges through the serial
// port (frame reads and writes with frame numbers, data and commands from
// the input) that write frames back to the file. A file of a known layout
// keeps its size and its header.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mem.h"
#include "sio.h"

namespace {

constexpr u32 kSizes[] = {kMcdSize, kMcdSize + 64, kMcdSize + 3904};

// One byte exchanged: sent, then the reply read.
void exchange(u8 b) {
  sioWrite8(b);
  sioRead8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  fuzzMachineReset();
  FuzzInput in(data, size);
  u8 layout = in.u8v() % 4;
  std::vector<u8> head = in.bytes(in.u16v() & 0x1FFF);  // header and first frames
  std::vector<u8> file = head;
  if (layout < 3) file.resize(kSizes[layout], 0);
  fuzzWriteFile("card1.mcr", file);
  remove("card2.mcr");
  char mcd1[256] = "card1.mcr", mcd2[256] = "card2.mcr";
  strcpy(Config.Mcd1, mcd1);
  strcpy(Config.Mcd2, mcd2);
  LoadMcds(mcd1, mcd2);

  sioWriteCtrl16(0x0040);  // reset
  for (u32 n = 0; n < 64 && !in.empty(); n++) {
    u8 op = in.u8v();
    sioWriteCtrl16((op & 1) ? 0x3003 : 0x1003);  // select port 1 or 2, acknowledge off
    if (op & 2) {
      // A whole frame command: 0x81, read or write, frame number, data.
      u8 cmd = (op & 4) ? 'W' : 'R';
      exchange(0x81);
      exchange(cmd);
      exchange(0);
      exchange(0);
      exchange(in.u8v());
      exchange(in.u8v());
      for (u32 i = 0; i < 132; i++) exchange(in.u8v());  // data, checksum and the end bytes
    } else {
      for (u32 i = 0, k = in.u8v() % 16; i < k; i++) exchange(in.u8v());
    }
    sioWriteCtrl16(0x0010);  // acknowledge, deselect
  }
  sioWriteCtrl16(0x0040);

  if (layout < 3) {
    std::vector<u8> after;
    FILE* f = fopen("card1.mcr", "rb");
    if (!f) abort();
    u8 buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), f)) > 0) after.insert(after.end(), buf, buf + got);
    fclose(f);
    if (after.size() != kSizes[layout]) {
      fprintf(stderr, "fuzz: the card file changed size (%zu)\n", after.size());
      abort();
    }
    u32 header = kSizes[layout] - kMcdSize;
    if (memcmp(after.data(), file.data(), header) != 0) {
      fprintf(stderr, "fuzz: the card file's header changed\n");
      abort();
    }
  }
  fuzzCheckGuards();
  return 0;
}
