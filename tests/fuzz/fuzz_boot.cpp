// The boot walk over a disc's file system: the primary volume descriptor,
// directories, SYSTEM.CNF and the boot program, as CheckCdrom and the HLE
// boot (LoadCdrom) read them, and a program the BIOS asks for by name
// (LoadCdromFile). The input: a name length and name, then the data of the
// sectors from 16 (the volume descriptor) on.
#include "fuzz_support.h"
#include "misc.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!fuzzMachineOnce()) return 0;
  FuzzInput in(data, size);
  std::vector<u8> nameBytes = in.bytes(in.u8v() & 63);
  std::string name = "cdrom:\\" + std::string(nameBytes.begin(), nameBytes.end());
  fuzzWriteFile("boot.bin", fuzzRawImage(in.rest(), 16));
  fuzzMachineReset();
  if (fuzzInsertDisc("boot.bin")) {
    Config.PsxAuto = 1;
    CheckCdrom();
    LoadCdrom();
    EXE_HEADER head;
    LoadCdromFile(&name[0], &head);
  }
  fuzzEjectDisc();
  fuzzCheckGuards();
  return 0;
}
