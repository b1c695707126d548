// The disc image reader: raw, ".z", ".znx" and CSO images.
#pragma once

#include "common.h"

struct CdrStat {
  u32 Type;
  u32 Status;
  u8 Time[3];
};

s32 CDR_init();
s32 CDR_shutdown();
s32 CDR_open();
s32 CDR_close();
s32 CDR_readTrack(u8* time);
u8* CDR_getBuffer();
s32 CDR_getTN(u8* buffer);
s32 CDR_getTD(u8 track, u8* buffer);
s32 CDR_getStatus(CdrStat* cdrstat);
s32 CDR_play(u8* sector);
s32 CDR_stop();
