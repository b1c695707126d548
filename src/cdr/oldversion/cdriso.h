// The disc image reader: raw, ".z", ".znx" and CSO images.
#pragma once

#include "common.h"

struct CdrStat {
  u32 Type;
  u32 Status;
  u8 Time[3];
};

constexpr u32 kCdrSectorSize = 2352;
// CDR_getBuffer's bytes begin this far into the raw sector: past the 12-byte
// sync pattern, at the sector's address header.
constexpr u32 kCdrSectorDataOffset = 12;
// The 2048 data bytes of a mode 2 form 1 sector begin this far into
// CDR_getBuffer's bytes: past the 4-byte header and the 8-byte subheader.
constexpr u32 kCdrUserDataOffset = 12;

s32 CDR_init();
s32 CDR_shutdown();
s32 CDR_open();
s32 CDR_close();
// Makes the sector at time (plain minute, second, frame) the current one.
// Returns 0, or -1 when the sector cannot be read (the buffer then holds
// zero bytes and the sector is not kept as read).
s32 CDR_readTrack(u8* time);
u8* CDR_getBuffer();
// The sectors the open image holds (0 when none is open): the bound of any
// walk over the disc.
u32 CDR_sectorCount();
s32 CDR_getTN(u8* buffer);
s32 CDR_getTD(u8 track, u8* buffer);
s32 CDR_getStatus(CdrStat* cdrstat);
s32 CDR_play(u8* sector);
s32 CDR_stop();
u8* CDR_getBufferSub();
s32 CDR_test();
// Sets the open image aside, whole, so that CDR_open opens another (packfile)
// to be looked at; CDR_takeBack closes that one and brings the image set
// aside back as it was, down to the sector last read.
void CDR_setAside();
void CDR_takeBack();
// The compressed-image mode for IsoFile's name: 1 ".z", 3 ".znx", else 0.
s32 UpdateZmode();

extern char* IsoFile;
