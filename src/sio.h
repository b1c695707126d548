// The serial port with the pads and memory cards.
#pragma once

#include <zlib.h>

#include "common.h"

constexpr u32 kMcdSize = 128 * 1024;

extern u16 StatReg;
extern u16 ModeReg;
extern u16 CtrlReg;
extern u16 BaudReg;
extern u32 mcdst;
extern char Mcd1Data[kMcdSize];
extern char Mcd2Data[kMcdSize];

u8 sioRead8();
void sioWrite8(u8 value);
void sioWriteCtrl16(u16 value);
void sioInterrupt();
s32 sioFreeze(gzFile f, s32 Mode);
void LoadMcds(char* mcd1, char* mcd2);
void SaveMcd(char* mcd, char* data, u32 adr, s32 size);
