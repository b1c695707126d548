// corvane-make-exe: wraps a flat program image as a PS-X EXE.
//
//   corvane-make-exe [--pc ADDR] [--gp ADDR] [--sp ADDR] LOAD_ADDR IN OUT
//
// IN is loaded at LOAD_ADDR (in RAM, word-aligned) and, unless --pc says
// otherwise, started there. --gp sets the initial gp (default 0), --sp the
// stack (default 0: the loader's own). The body is padded to whole 2048-byte
// sectors, and its size in the header is that padded size, as on discs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "discimage.h"
#include "tool_args.h"

namespace {

constexpr u32 kRamSize = 0x200000;

int usage(const char* prog) {
  fprintf(stderr, "usage: %s [--pc ADDR] [--gp ADDR] [--sp ADDR] LOAD_ADDR IN OUT\n", prog);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* prog = argv[0];
  u32 pc = 0, gp = 0, sp = 0;
  bool havePc = false;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    u32* target = !strcmp(argv[i], "--pc") ? &pc : !strcmp(argv[i], "--gp") ? &gp : !strcmp(argv[i], "--sp") ? &sp
                                                                                                             : nullptr;
    if (!target || !parseU32(argv[i + 1], target)) return usage(prog);
    if (target == &pc) havePc = true;
  }
  if (argc - i != 3) return usage(prog);
  u32 load;
  if (!parseU32(argv[i], &load)) return usage(prog);
  const char* in = argv[i + 1];
  const char* out = argv[i + 2];

  std::vector<u8> body;
  if (!discReadFile(in, &body)) {
    fprintf(stderr, "%s: cannot read %s\n", prog, in);
    return 1;
  }
  const u32 padded = (u32)((body.size() + kDiscDataSector - 1) / kDiscDataSector * kDiscDataSector);
  // The loader copies the body into RAM in one piece (any of its mirrors).
  const u32 offset = load & 0x1FFFFFFF;
  if (body.empty() || (load & 3) || offset >= kRamSize || body.size() > kRamSize || padded > kRamSize - offset) {
    fprintf(stderr, "%s: %zu bytes at 0x%08x do not fit in RAM\n", prog, body.size(), load);
    return 1;
  }
  if (!discWriteFile(out, discMakeExe(havePc ? pc : load, gp, load, sp, body, padded))) {
    fprintf(stderr, "%s: cannot write %s\n", prog, out);
    return 1;
  }
  return 0;
}
