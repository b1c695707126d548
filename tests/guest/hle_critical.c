// The critical section as the SDK's start-up code takes it: it leaves the
// section again only when EnterCriticalSection said interrupts were on, and
// then waits for vertical blanks.
#include "hle_guest.h"

static volatile u32 vblanks;

static void onVblank(void) { vblanks++; }

// The shape of the SDK's GPU reset: interrupts off around the work, back on
// only when they were on before.
static void resetLikeTheSdk(void) {
  int was = bios_EnterCriticalSection();
  *(volatile u32*)0x1F801814u = 0;  // GPU reset
  if (was) bios_ExitCriticalSection();
}

int main(void) {
  volatile u32* m = MAILBOX;
  u32 spins = 0;
  bios_EnterCriticalSection();
  u32 ev = bios_OpenEvent(0xF2000003, 2, 0x1000, onVblank);
  bios_EnableEvent(ev);
  bios_StartRCnt(3);  // the vertical-blank interrupt
  bios_ChangeClearRCnt(3, 0);
  m[1] = bios_EnterCriticalSection();  // already inside: 0
  bios_ExitCriticalSection();
  m[2] = bios_EnterCriticalSection();  // interrupts were on: 1
  bios_ExitCriticalSection();

  resetLikeTheSdk();
  while (vblanks < 3 && spins < 2000000) spins++;
  m[3] = vblanks;
  m[0] = MAILBOX_DONE;
  for (;;) {
  }
}
