// The serial port with the pads and memory cards. Until it is built no
// exchange takes place and the card images stay empty.
#include "sio.h"

u16 StatReg = 5;
u16 ModeReg;
u16 CtrlReg;
u16 BaudReg;
u32 mcdst;
char Mcd1Data[kMcdSize];
char Mcd2Data[kMcdSize];

u8 sioRead8() { return 0; }
void sioWrite8(u8) {}
void sioWriteCtrl16(u16) {}
void sioInterrupt() {}
s32 sioFreeze(gzFile, s32) { return 0; }
void LoadMcds(char*, char*) {}
void SaveMcd(char*, char*, u32, s32) {}
