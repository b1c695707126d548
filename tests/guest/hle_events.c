// Events and interrupts of the HLE BIOS: a vertical-blank event and a
// root-counter event counted for some frames, then a hook through
// HookEntryInt whose handler returns with ReturnFromException.
#include "hle_guest.h"

static volatile u32 vblanks, counts, hooks;
static u32 hookBuffer[12];
static u32 hookStack[256];

static void onVblank(void) { vblanks++; }
static void onCounter(void) { counts++; }

// Entered like a setjmp buffer's return with v0 = 1; never returns itself.
static void onHook(void) {
  hooks++;
  bios_ReturnFromException();
}

int main(void) {
  volatile u32* m = MAILBOX;
  bios_EnterCriticalSection();
  u32 ev = bios_OpenEvent(0xF2000003, 2, 0x1000, onVblank);
  u32 rc = bios_OpenEvent(0xF2000002, 2, 0x1000, onCounter);
  m[1] = ev;
  m[2] = rc;
  bios_EnableEvent(ev);
  bios_EnableEvent(rc);
  bios_SetRCnt(2, 0xF000, 0x1000 | 0x100);
  bios_StartRCnt(2);
  bios_StartRCnt(3);
  bios_ChangeClearRCnt(3, 0);
  bios_ExitCriticalSection();

  while (vblanks < 5) {
  }
  m[3] = vblanks;
  m[4] = counts;

  // The hook takes over the interrupts: events no longer count.
  bios_EnterCriticalSection();
  hookBuffer[0] = (u32)onHook;
  hookBuffer[1] = (u32)&hookStack[250];
  bios_HookEntryInt(hookBuffer);
  bios_ExitCriticalSection();
  u32 spins = 0;
  while (hooks < 3) spins++;
  m[5] = hooks;
  m[6] = spins != 0;
  m[0] = MAILBOX_DONE;
  for (;;) {
  }
}
