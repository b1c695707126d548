// The pads through the HLE BIOS: InitPAD's buffers fill at every vertical
// blank once StartPAD is on. Each change of the buttons is copied to the
// mailbox with a fresh heap block; a vertical-blank event counts frames.
#include "hle_guest.h"

static volatile unsigned char pad1[34], pad2[34];
static volatile u32 vblanks;

static void onVblank(void) { vblanks++; }

int main(void) {
  volatile u32* m = MAILBOX;
  bios_InitHeap((void*)0x80100000, 0x10000);
  u32 ev = bios_OpenEvent(0xF2000003, 2, 0x1000, onVblank);
  bios_EnableEvent(ev);
  bios_InitPAD((void*)pad1, 34, (void*)pad2, 34);
  bios_StartPAD();
  bios_ChangeClearPAD(0);
  bios_ExitCriticalSection();
  u32 changes = 0;
  u32 last = 0x10000;
  for (;;) {
    u32 buttons = (pad1[3] << 8) | pad1[2];
    m[5] = vblanks;
    if (buttons != last && vblanks > 0) {
      last = buttons;
      m[1] = ++changes;
      m[2] = buttons;
      m[3] = pad1[0] | (pad1[1] << 8) | (pad2[1] << 16);
      m[4] = (u32)bios_malloc(16);
    }
  }
}
