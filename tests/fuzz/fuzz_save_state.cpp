// Save states as LoadState reads them: the gzip file, its header, the
// register file, the GPU and sound records and every device's section (see
// fuzz_state_layout.h for the input's two forms). A state that loads is run
// for a few thousand instructions and saved again.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_state_layout.h"
#include "fuzz_support.h"
#include "interpreter/interpreter.h"
#include "misc.h"

namespace {

// The full stream of a compact state.
std::vector<u8> expand(FuzzInput& in) {
  std::vector<u8> s(kFullAfterSpuRam, 0);
  auto put = [&](u32 at, u32 n) {
    std::vector<u8> b = in.bytes(n);
    if (!b.empty()) memcpy(&s[at], b.data(), b.size());
  };
  put(0, kStateHeader);
  put(kFullIoPage, kCompactScratch);
  put(kFullIoPage + kCompactIoAt, kCompactIo);
  put(kFullRegs, kStateRegs);
  put(kFullGpu, kStateGpuHead);
  put(kFullSpu, kCompactSpuHead);
  std::vector<u8> tail = in.rest();
  s.insert(s.end(), tail.begin(), tail.end());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  FuzzInput in(data, size);
  if (in.u8v() & 1) {
    fuzzWriteFile("state.svs", in.rest());
  } else {
    std::vector<u8> s = expand(in);
    gzFile f = gzopen("state.svs", "wb1");
    if (!f) abort();
    if (gzwrite(f, s.data(), (unsigned)s.size()) != (int)s.size()) abort();
    gzclose(f);
  }
  fuzzMachineReset();
  char path[] = "state.svs";
  CheckState(path);
  if (LoadState(path) == 0) {
    intExecuteFor(4000);
    char again[] = "again.svs";
    remove(again);  // SaveState never replaces a file
    SaveState(again);
  }
  fuzzCheckGuards();
  return 0;
}
