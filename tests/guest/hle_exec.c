// Load and Exec through the HLE BIOS: the parent loads CHILD.EXE from the
// disc, runs it and gets control back through the return trap; then
// LoadExec does both with a stack of its own for the child.
#include "hle_guest.h"

static u32 block[15];

int main(void) {
  volatile u32* m = MAILBOX;
  m[1] = bios_Load("cdrom:\\CHILD.EXE;1", block);
  m[2] = block[0];
  bios_FlushCache();
  m[3] = bios_Exec(block, 0x1234, 0x5678);
  m[11] = m[8];
  m[12] = m[9];
  m[4] = bios_Load("cdrom:\\NONE.EXE;1", block);
  m[5] = bios_LoadExec("cdrom:\\CHILD.EXE;1", 0x801E0000, 0x1000);
  m[6] = bios_LoadExec("cdrom:\\NONE.EXE;1", 0x801E0000, 0x1000) + 10;
  m[0] = MAILBOX_DONE;
  return 0;
}
