// PS-X EXE programs: the header and body as the HLE boot loads them from a
// disc (the disc's only file, PSX.EXE;1) and as Load reads them from a host
// file.
#include "discimage.h"
#include "fuzz_support.h"
#include "misc.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  std::vector<u8> exe(data, data + size);
  fuzzWriteFile("exe.bin", discBuildIso({{"PSX.EXE;1", exe}}));
  fuzzMachineReset();
  if (fuzzInsertDisc("exe.bin")) LoadCdrom();
  fuzzEjectDisc();
  fuzzCheckGuards();

  fuzzMachineReset();
  std::string path = fuzzWriteFile("program.exe", exe);
  Load(&path[0]);
  fuzzCheckGuards();
  return 0;
}
