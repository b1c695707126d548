// The CD-ROM controller: the four byte ports, the command set, sector
// delivery and DMA channel 3. Until the drive is built it answers nothing.
#include "cdrom.h"

u8 cdrRead0() { return 0; }
u8 cdrRead1() { return 0; }
u8 cdrRead2() { return 0; }
u8 cdrRead3() { return 0; }
void cdrWrite0(u8) {}
void cdrWrite1(u8) {}
void cdrWrite2(u8) {}
void cdrWrite3(u8) {}
void cdrReset() {}
void cdrInterrupt() {}
void cdrReadInterrupt() {}
int cdrFreeze(gzFile, s32) { return 0; }
void psxDma3(u32, u32, u32) {}
