// The CD-ROM controller: the four byte ports at 0x1F801800-0x1F801803, the
// command set, sector delivery and DMA channel 3.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "common.h"
#include "decode_xa.h"

// The controller's whole state. Save states store it byte for byte, so the
// fields, their widths and the gaps between them are fixed (little-endian).
struct cdrState {
  u8 OCUP;         // a sector was delivered and no command followed yet
  u8 Reg1Mode;
  u8 Reg2;         // bank-1 register 2; 0x18 keeps command answers from interrupting
  u8 CmdProcess;
  u8 Ctrl;         // register 0: bank, 0x20 results, 0x40 data, 0x80 busy
  u8 Stat;         // interrupt cause waiting for acknowledgement
  u8 StatP;        // drive status byte
  u8 Transfer[2352];  // the last delivered sector from its header on
  u8 gap0;
  // Where a 32-bit build kept a pointer into Transfer; the read position is
  // cdrTransferPos, so these bytes carry nothing.
  u32 pTransfer;
  u8 Prev[4];      // BCD minute, second, frame of the sector last read
  u8 Param[8];
  u8 Result[8];
  u8 ParamC;
  u8 ParamP;
  u8 ResultC;
  u8 ResultP;
  u8 ResultReady;
  u8 Cmd;
  u8 Readed;       // sector data may be fetched
  u8 gap1;
  u32 Reading;     // 0 idle, 1 after ReadN, 2 after ReadS
  u8 ResultTN[6];
  u8 gap2[2];
  u8 ResultTD[4];
  u8 SetSector[4];  // plain minute, second, frame of the next sector
  u8 SetSectorSeek[4];
  u8 Track;
  u8 gap3[3];
  s32 Play;
  s32 CurTrack;
  s32 Mode;
  s32 File;
  s32 Channel;
  s32 Muted;
  s32 Reset;
  s32 RErr;
  s32 FirstSector;  // XA: 1 at the start of a read, 0 decoding, -1 refused
  xa_decode_t Xa;
  s32 Init;
  u8 Irq;           // completion scheduled or queued; 0xFF none
  u8 gap4[3];
  u32 eCycle;       // delay of a queued completion
  s32 Seeked;
  char Unused[4083];
  u8 gap5;
};
static_assert(sizeof(cdrState) == 39356, "cdrState is stored in save states");
static_assert(offsetof(cdrState, Transfer) == 7, "cdrState layout");
static_assert(offsetof(cdrState, pTransfer) == 2360, "cdrState layout");
static_assert(offsetof(cdrState, Prev) == 2364, "cdrState layout");
static_assert(offsetof(cdrState, Param) == 2368, "cdrState layout");
static_assert(offsetof(cdrState, Result) == 2376, "cdrState layout");
static_assert(offsetof(cdrState, ParamC) == 2384, "cdrState layout");
static_assert(offsetof(cdrState, Readed) == 2390, "cdrState layout");
static_assert(offsetof(cdrState, Reading) == 2392, "cdrState layout");
static_assert(offsetof(cdrState, ResultTN) == 2396, "cdrState layout");
static_assert(offsetof(cdrState, ResultTD) == 2404, "cdrState layout");
static_assert(offsetof(cdrState, SetSector) == 2408, "cdrState layout");
static_assert(offsetof(cdrState, Track) == 2416, "cdrState layout");
static_assert(offsetof(cdrState, Play) == 2420, "cdrState layout");
static_assert(offsetof(cdrState, Mode) == 2428, "cdrState layout");
static_assert(offsetof(cdrState, FirstSector) == 2452, "cdrState layout");
static_assert(offsetof(cdrState, Xa) == 2456, "cdrState layout");
static_assert(offsetof(cdrState, Init) == 35256, "cdrState layout");
static_assert(offsetof(cdrState, Irq) == 35260, "cdrState layout");
static_assert(offsetof(cdrState, eCycle) == 35264, "cdrState layout");
static_assert(offsetof(cdrState, Seeked) == 35268, "cdrState layout");
static_assert(offsetof(cdrState, Unused) == 35272, "cdrState layout");

extern cdrState cdr;
// The read position of register 2 and DMA 3 in cdr.Transfer (0 to 2352).
extern u32 cdrTransferPos;

// The save-state section: the record, then the read position as a u32.
constexpr u32 kCdrFreezeSize = sizeof(cdrState) + 4;

u8 cdrRead0();
u8 cdrRead1();
u8 cdrRead2();
u8 cdrRead3();
void cdrWrite0(u8 rt);
void cdrWrite1(u8 rt);
void cdrWrite2(u8 rt);
void cdrWrite3(u8 rt);
void cdrReset();
// Event 2: the completion of a command.
void cdrInterrupt();
// Event 18: the delivery of a sector.
void cdrReadInterrupt();
// Mode 1 writes the section, 0 reads it; returns 0, or -1 on a short read or
// write (a failed load leaves the controller as it was).
int cdrFreeze(gzFile f, s32 Mode);
void psxDma3(u32 madr, u32 bcr, u32 chcr);

// Schedules the completion irq after ecycle cycles, or, while an interrupt
// waits for its acknowledgement, queues it for that acknowledgement.
void AddIrqQueue(u8 irq, u32 ecycle);
// Reads the sector at cdr.SetSector into the disc reader's buffer.
void ReadTrack();

// Command numbers.
enum CdlCommand : u8 {
  CdlSync = 0,
  CdlNop = 1,
  CdlSetloc = 2,
  CdlPlay = 3,
  CdlForward = 4,
  CdlBackward = 5,
  CdlReadN = 6,
  CdlStandby = 7,
  CdlStop = 8,
  CdlPause = 9,
  CdlInit = 10,
  CdlMute = 11,
  CdlDemute = 12,
  CdlSetfilter = 13,
  CdlSetmode = 14,
  CdlGetmode = 15,
  CdlGetlocL = 16,
  CdlGetlocP = 17,
  CdlGetTN = 19,
  CdlGetTD = 20,
  CdlSeekL = 21,
  CdlSeekP = 22,
  CdlTest = 25,
  CdlID = 26,
  CdlReadS = 27,
  CdlReset = 28,
  CDlReadToc = 30,
};

// The commands' names, for diagnostics.
extern const char* const CmdName[256];
