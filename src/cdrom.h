// The CD-ROM controller.
#pragma once

#include <zlib.h>

#include "common.h"

u8 cdrRead0();
u8 cdrRead1();
u8 cdrRead2();
u8 cdrRead3();
void cdrWrite0(u8 rt);
void cdrWrite1(u8 rt);
void cdrWrite2(u8 rt);
void cdrWrite3(u8 rt);
void cdrReset();
void cdrInterrupt();
void cdrReadInterrupt();
int cdrFreeze(gzFile f, s32 Mode);
void psxDma3(u32 madr, u32 bcr, u32 chcr);
