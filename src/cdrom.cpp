// The CD-ROM controller: the four byte ports, the interrupt handshake, the
// command set, sector delivery and DMA channel 3. Nothing answers at once:
// every answer and every sector is a timed event of the machine core, so a
// game sees the drive's handshake at the pace of a real drive.
#include "cdrom.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "cdr/oldversion/cdriso.h"
#include "counters_new.h"
#include "dma.h"
#include "events.h"
#include "freeze.h"
#include "hw.h"
#include "misc.h"
#include "r3000a_new.h"
#include "spu.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is stored as the host holds it");

cdrState cdr;
u32 cdrTransferPos;
// The drive status the reader last gave.
CdrStat cdrstat;

const char* const CmdName[256] = {
    "CdlSync",     "CdlNop",      "CdlSetloc",  "CdlPlay",    "CdlForward", "CdlBackward",
    "CdlReadN",    "CdlStandby",  "CdlStop",    "CdlPause",   "CdlInit",    "CdlMute",
    "CdlDemute",   "CdlSetfilter", "CdlSetmode", "CdlGetmode", "CdlGetlocL", "CdlGetlocP",
    "Cdl18",       "CdlGetTN",    "CdlGetTD",   "CdlSeekL",   "CdlSeekP",   nullptr,
    nullptr,       "CdlTest",     "CdlID",      "CdlReadS",   "CdlReset",   nullptr,
    "CDlReadToc",
};

namespace {

// I/O image offsets of the ports whose reads are mirrored there.
constexpr u32 kHwCdrReg0 = 0x1800;
constexpr u32 kHwCdrReg1 = 0x1801;
constexpr u32 kHwCdrReg3 = 0x1803;

// Register 0 (Ctrl).
constexpr u8 kCtrlBank = 0x03;
constexpr u8 kCtrlAlwaysSet = 0x18;
constexpr u8 kCtrlResults = 0x20;
constexpr u8 kCtrlData = 0x40;
constexpr u8 kCtrlBusy = 0x80;
// Register 3 read in bank 1: the cause with the upper three bits set.
constexpr u8 kReg3AlwaysSet = 0xE0;
inline bool bank1() { return cdr.Ctrl & 1; }

// Interrupt causes.
constexpr u8 kCauseDataReady = 1;
constexpr u8 kCauseComplete = 2;
constexpr u8 kCauseAcknowledge = 3;
constexpr u8 kCauseDiscError = 5;

// Drive status bits.
constexpr u8 kStatError = 0x01;
constexpr u8 kStatMotor = 0x02;
constexpr u8 kStatLidOpen = 0x10;
constexpr u8 kStatRead = 0x20;
constexpr u8 kStatSeek = 0x40;
constexpr u8 kStatPlay = 0x80;

// Mode bits.
constexpr s32 kModeAutoPause = 0x02;
constexpr s32 kModeChannelFilter = 0x08;
constexpr s32 kModeWholeSector = 0x20;
constexpr s32 kModeXa = 0x40;
constexpr s32 kModeDoubleSpeed = 0x80;

// Subheader submode bits (Transfer[6]).
constexpr u8 kSubAudio = 0x04;
constexpr u8 kSubEndOfFile = 0x80;
inline u8 subFile() { return cdr.Transfer[4]; }
inline u8 subChannel() { return cdr.Transfer[5]; }
inline u8 subMode() { return cdr.Transfer[6]; }

// Completion codes besides the command numbers. No command produces the
// three before kIrqReadAck; a restored state can hold one.
constexpr u8 kSecondStage = 0x20;
constexpr u8 kIrqPauseLater = 0xF9;  // the pause's answer, scheduled again
constexpr u8 kIrqStatusAck = 0xFC;   // the status as an acknowledgement, then kIrqAfterAck
constexpr u8 kIrqAfterAck = 0xFD;    // ends quietly
constexpr u8 kIrqReadAck = 0xFA;
constexpr u8 kIrqNone = 0xFF;

constexpr u32 kCmdDelay = 0x800;
constexpr u32 kPauseDelay = 0x40000;
constexpr u32 kPauseLaterDelay = 0x400;
constexpr u32 kCmdCount = 31;
constexpr u32 kAckValue = 7;
constexpr u8 kClearParams = 0x40;  // register 3, bank 1
constexpr u8 kRequestData = 0x80;

// Bytes of a sector the reader hands over: all after the sync field.
constexpr u32 kDeliveredBytes = kCdrSectorSize - kCdrSectorDataOffset;
constexpr u32 kTransferSize = sizeof(cdr.Transfer);

constexpr u32 US_SCExID = 0x41454353;  // "SCEA"

inline u8 itob(int x) { return (u8)((x / 10) * 16 + x % 10); }
inline int btoi(u8 b) { return (b >> 4) * 10 + (b & 0x0F); }

// Logs the first failed sector of each read command only.
bool readErrorLogged;

u32 sectorTime() { return (cdr.Mode & kModeDoubleSpeed) ? PsxCDClock >> 1 : PsxCDClock; }
void scheduleCompletion(u32 cycles) { psxEventSchedule(PSXINT_CDR, cycles); }
void scheduleSector(u32 cycles) { psxEventSchedule(PSXINT_CDREAD, cycles); }
void raiseInterrupt() { psxHwRaiseIrq(PSXIRQ_CDROM); }

void setResult(std::initializer_list<u8> bytes) {
  u8 n = 0;
  for (u8 b : bytes) cdr.Result[n++] = b;
  cdr.ResultC = n;
  cdr.ResultP = 0;
  cdr.ResultReady = 1;
}

void stopReading() {
  if (!cdr.Reading) return;
  cdr.Reading = 0;
  psxEventCancel(PSXINT_CDREAD);
}

void stopPlaying() {
  if (!cdr.Play) return;
  if (!Config.Cdda) CDR_stop();
  cdr.StatP &= ~kStatPlay;
  cdr.Play = 0;
}

void startReading(u32 how) {
  stopReading();
  cdr.FirstSector = 1;
  cdr.Readed = 0xFF;
  cdr.Reading = how;
  readErrorLogged = false;
}

// ---- Commands: their own steps on the register 1 write ----------------------

void cmdNone() {}
void cmdSetloc() {
  stopReading();
  for (int i = 0; i < 3; i++) cdr.SetSector[i] = (u8)btoi(cdr.Param[i]);
  cdr.SetSector[3] = 0;
  cdr.Seeked = 0;
}
void cmdPlay() {
  if (!cdr.SetSector[0] && !cdr.SetSector[1] && !cdr.SetSector[2]) {
    if (CDR_getTN(cdr.ResultTN) != -1) {
      if (cdr.CurTrack > cdr.ResultTN[1]) cdr.CurTrack = cdr.ResultTN[1];
      if (CDR_getTD((u8)cdr.CurTrack, cdr.ResultTD) != -1) {
        std::swap(cdr.ResultTD[0], cdr.ResultTD[2]);
        if (!Config.Cdda) CDR_play(cdr.ResultTD);
      }
    }
  } else if (!Config.Cdda) {
    CDR_play(cdr.SetSector);
  }
  cdr.Play = 1;
}
void cmdForward() {
  if (cdr.CurTrack < 170) cdr.CurTrack++;
}
void cmdBackward() {
  if (cdr.CurTrack >= 2) cdr.CurTrack--;
}
void cmdReadN() { startReading(1); }
void cmdReadS() { startReading(2); }
void cmdHalt() {
  stopPlaying();
  stopReading();
}
void cmdMute() { cdr.Muted = 0; }
void cmdDemute() { cdr.Muted = 1; }
void cmdSetfilter() {
  cdr.File = cdr.Param[0];
  cdr.Channel = cdr.Param[1];
}
void cmdSetmode() { cdr.Mode = cdr.Param[0]; }

struct CdrCommand {
  void (*steps)();
  u8 code;        // completion code
  bool answers;   // false: no busy bit, no event
};

constexpr CdrCommand kCommands[kCmdCount] = {
    {cmdNone, CdlSync, true},           {cmdNone, CdlNop, true},
    {cmdSetloc, CdlSetloc, true},       {cmdPlay, CdlPlay, true},
    {cmdForward, CdlForward, true},     {cmdBackward, CdlBackward, true},
    {cmdReadN, kIrqReadAck, true},      {cmdHalt, CdlStandby, true},
    {cmdHalt, CdlStop, true},           {cmdHalt, CdlPause, true},
    {cmdHalt, CdlInit, true},           {cmdMute, CdlMute, true},
    {cmdDemute, CdlDemute, true},       {cmdSetfilter, CdlSetfilter, true},
    {cmdSetmode, CdlSetmode, true},     {cmdNone, CdlGetmode, true},
    {cmdNone, CdlGetlocL, true},        {cmdNone, CdlGetlocP, true},
    {cmdNone, 18, false},               {cmdNone, CdlGetTN, true},
    {cmdNone, CdlGetTD, true},          {cmdNone, CdlSeekL, true},
    {cmdNone, CdlSeekP, true},          {cmdNone, 23, false},
    {cmdNone, 24, false},               {cmdNone, CdlTest, true},
    {cmdNone, CdlID, true},             {cmdReadS, kIrqReadAck, true},
    {cmdHalt, CdlReset, true},          {cmdNone, 29, false},
    {cmdNone, CDlReadToc, true},
};

// ---- Completions: the answers when event 2 falls due ----------------------
// Each returns false when the completion ends quietly (no interrupt).

bool answerMotor(u8 cause) {
  cdr.StatP |= kStatMotor;
  setResult({cdr.StatP});
  cdr.Stat = cause;
  return true;
}
bool doneAcknowledge() { return answerMotor(kCauseAcknowledge); }
bool doneSetloc() {
  cdr.CmdProcess = 0;
  return answerMotor(kCauseAcknowledge);
}
bool doneNop() {
  setResult({cdr.StatP});
  cdr.Stat = kCauseAcknowledge;
  // The drive status: a lid opened answers an error, one just shut reads the
  // disc again.
  u32 oldStatus = cdrstat.Status;
  if (CDR_getStatus(&cdrstat) == -1) return true;
  if (cdrstat.Type == 0xFF) cdr.Stat = kCauseDiscError;
  if (cdrstat.Status & kStatLidOpen) {
    cdr.Result[0] = (u8)((cdr.Result[0] | kStatLidOpen | kStatError) & ~kStatMotor);
    cdr.Stat = kCauseDiscError;
  } else if (oldStatus & kStatLidOpen) {
    cdr.StatP |= kStatMotor;
    cdr.Result[0] |= kStatMotor;
    CheckCdrom();
  }
  return true;
}
bool donePlay() {
  cdr.CmdProcess = 0;
  answerMotor(kCauseAcknowledge);
  cdr.StatP |= kStatPlay;
  return true;
}
bool doneMotorComplete() {
  cdr.CmdProcess = 0;
  return answerMotor(kCauseComplete);
}
bool doneStop() {
  cdr.CmdProcess = 0;
  cdr.StatP &= ~kStatMotor;
  setResult({cdr.StatP});
  cdr.Stat = kCauseComplete;
  return true;
}
bool donePause() {
  setResult({cdr.StatP});
  cdr.Stat = kCauseAcknowledge;
  cdr.Ctrl |= kCtrlBusy;
  AddIrqQueue(CdlPause + kSecondStage, kCmdDelay);
  return true;
}
bool donePause2() {
  cdr.StatP = (u8)((cdr.StatP & ~kStatRead) | kStatMotor);
  setResult({cdr.StatP});
  cdr.Stat = kCauseComplete;
  return true;
}
bool doneInit() {
  cdr.StatP = kStatMotor;
  setResult({kStatMotor});
  cdr.Stat = kCauseAcknowledge;
  AddIrqQueue(CdlInit + kSecondStage, kCmdDelay);
  return true;
}
bool doneInit2() {
  setResult({cdr.StatP});
  cdr.Stat = kCauseComplete;
  cdr.Init = 1;
  return true;
}
bool doneGetmode() {
  cdr.StatP |= kStatMotor;
  setResult({cdr.StatP, (u8)cdr.Mode, (u8)cdr.File, (u8)cdr.Channel, 0, 0});
  cdr.Stat = kCauseAcknowledge;
  return true;
}
bool doneGetlocL() {
  const u8* t = cdr.Transfer;
  setResult({t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]});
  cdr.Stat = kCauseAcknowledge;
  return true;
}
bool doneGetlocP() {
  // Track 1, index 1; the time within the track takes the two seconds of the
  // lead-in off the second alone.
  const u8* p = cdr.Prev;
  setResult({1, 1, p[0], itob(btoi(p[1]) - 2), p[2], p[0], p[1], p[2]});
  cdr.Stat = kCauseAcknowledge;
  return true;
}
// A reader failure answers a disc error with the error bit in the status
// byte and the announced bytes as they were.
void readerFailed(u8 count) {
  cdr.Result[0] |= kStatError;
  cdr.ResultC = count;
  cdr.ResultP = 0;
  cdr.ResultReady = 1;
  cdr.Stat = kCauseDiscError;
}
bool doneGetTN() {
  cdr.CmdProcess = 0;
  cdr.StatP |= kStatMotor;
  if (CDR_getTN(cdr.ResultTN) == -1) {
    readerFailed(3);
    return true;
  }
  setResult({cdr.StatP, itob(cdr.ResultTN[0]), itob(cdr.ResultTN[1])});
  cdr.Stat = kCauseAcknowledge;
  return true;
}
bool doneGetTD() {
  cdr.CmdProcess = 0;
  cdr.StatP |= kStatMotor;
  cdr.Track = (u8)btoi(cdr.Param[0]);
  if (CDR_getTD(cdr.Track, cdr.ResultTD) == -1) {
    readerFailed(4);
    return true;
  }
  setResult({cdr.StatP, itob(cdr.ResultTD[2]), itob(cdr.ResultTD[1]), itob(cdr.ResultTD[0])});
  cdr.Stat = kCauseAcknowledge;
  return true;
}
// The seeking bit shows from the next answer on.
bool doneSeekL() {
  answerMotor(kCauseAcknowledge);
  cdr.StatP |= kStatSeek;
  cdr.Seeked = 1;
  AddIrqQueue(CdlSeekL + kSecondStage, kCmdDelay);
  return true;
}
bool doneSeekP() {
  answerMotor(kCauseAcknowledge);
  cdr.StatP |= kStatSeek;
  AddIrqQueue(CdlSeekP + kSecondStage, kCmdDelay);
  return true;
}
bool doneSeek2() {
  cdr.StatP = (u8)((cdr.StatP | kStatMotor) & ~kStatSeek);
  setResult({cdr.StatP});
  cdr.Stat = kCauseComplete;
  return true;
}
bool doneTest() {
  static const char* const kVersions[] = {"for US/A", "CXD1782B", "CXD2516Q", "CXD1199B"};
  u8 sub = cdr.Param[0];
  if (sub == 0x20) {
    setResult({0x94, 0x09, 0x19, 0xC0});
  } else if (sub >= 0x22 && sub <= 0x25) {
    const char* v = kVersions[sub - 0x22];
    setResult({(u8)v[0], (u8)v[1], (u8)v[2], (u8)v[3], (u8)v[4], (u8)v[5], (u8)v[6], (u8)v[7]});
  }
  cdr.Stat = kCauseAcknowledge;
  return true;
}
bool doneID() {
  setResult({0x08, 0x00, 0x00, 0x00, (u8)US_SCExID, (u8)(US_SCExID >> 8), (u8)(US_SCExID >> 16),
             (u8)(US_SCExID >> 24)});
  cdr.Stat = kCauseComplete;
  return true;
}
bool doneReset() {
  cdr.StatP = kStatMotor;
  setResult({kStatMotor});
  cdr.Stat = kCauseAcknowledge;
  return true;
}
bool doneReadToc() {
  answerMotor(kCauseAcknowledge);
  AddIrqQueue(CDlReadToc + kSecondStage, kCmdDelay);
  return true;
}
bool doneReadToc2() { return answerMotor(kCauseComplete); }
// The read command's acknowledgement reads the first sector; the deliveries
// follow one sector time apart.
bool doneReadAck() {
  if (!cdr.Reading) return false;
  cdr.StatP |= kStatMotor;
  setResult({cdr.StatP});
  if (!cdr.Seeked) {
    cdr.Seeked = 1;
    cdr.StatP |= kStatSeek;
  }
  cdr.StatP |= kStatRead;
  cdr.Stat = kCauseAcknowledge;
  ReadTrack();
  scheduleSector(sectorTime());
  return true;
}
bool donePauseLater() {
  cdr.Irq = CdlPause;
  cdr.OCUP = 0;
  scheduleCompletion(kPauseLaterDelay);
  return false;
}
bool doneStatusAck() {
  setResult({cdr.StatP});
  cdr.Stat = kCauseAcknowledge;
  cdr.Irq = kIrqAfterAck;
  cdr.eCycle = PsxCDClock;
  return true;
}
bool doneQuiet() { return false; }
bool doneOther() {
  cdr.Stat = kCauseComplete;
  return true;
}

using Completion = bool (*)();

struct CompletionTable {
  Completion at[256];
};

constexpr CompletionTable makeCompletions() {
  CompletionTable t{};
  for (Completion& c : t.at) c = doneOther;
  for (u8 c : {CdlSync, CdlMute, CdlDemute, CdlSetfilter, CdlSetmode}) t.at[c] = doneAcknowledge;
  t.at[CdlNop] = doneNop;
  t.at[CdlSetloc] = doneSetloc;
  t.at[CdlPlay] = donePlay;
  t.at[CdlForward] = t.at[CdlBackward] = t.at[CdlStandby] = doneMotorComplete;
  t.at[CdlStop] = doneStop;
  t.at[CdlPause] = donePause;
  t.at[CdlPause + kSecondStage] = donePause2;
  t.at[CdlInit] = doneInit;
  t.at[CdlInit + kSecondStage] = doneInit2;
  t.at[CdlGetmode] = doneGetmode;
  t.at[CdlGetlocL] = doneGetlocL;
  t.at[CdlGetlocP] = doneGetlocP;
  t.at[CdlGetTN] = doneGetTN;
  t.at[CdlGetTD] = doneGetTD;
  t.at[CdlSeekL] = doneSeekL;
  t.at[CdlSeekP] = doneSeekP;
  t.at[CdlSeekL + kSecondStage] = t.at[CdlSeekP + kSecondStage] = doneSeek2;
  t.at[CdlTest] = doneTest;
  t.at[CdlID] = doneID;
  t.at[CdlReset] = doneReset;
  t.at[CDlReadToc] = doneReadToc;
  t.at[CDlReadToc + kSecondStage] = doneReadToc2;
  t.at[kIrqReadAck] = doneReadAck;
  t.at[kIrqPauseLater] = donePauseLater;
  t.at[kIrqStatusAck] = doneStatusAck;
  t.at[kIrqAfterAck] = t.at[kIrqNone] = doneQuiet;
  return t;
}

constexpr CompletionTable kCompletions = makeCompletions();

// ---- XA audio ------------------------------------------------------------------

bool xaSectorWanted() {
  return !iSoundMuted && cdr.Muted == 1 && (cdr.Mode & kModeXa) && !Config.Xa && cdr.FirstSector != -1 &&
         (subMode() & kSubAudio) && (!(cdr.Mode & kModeChannelFilter) || subChannel() == cdr.Channel) &&
         subFile() == cdr.File;
}

void decodeXa() {
  if (xa_decode_sector(&cdr.Xa, cdr.Transfer + 4, cdr.FirstSector) == 0) {
    SPU_playADPCMchannel(&cdr.Xa);
    cdr.FirstSector = 0;
  } else {
    cdr.FirstSector = -1;
  }
}

void advanceSetSector() {
  u8* t = cdr.SetSector;
  if (++t[2] == 75) {
    t[2] = 0;
    if (++t[1] == 60) {
      t[1] = 0;
      t[0]++;
    }
  }
}

}  // namespace

// ---- Registers -------------------------------------------------------------------

u8 cdrRead0() {
  if (cdr.ResultReady)
    cdr.Ctrl |= kCtrlResults;
  else
    cdr.Ctrl &= ~kCtrlResults;
  if (cdr.OCUP) cdr.Ctrl |= kCtrlData;
  cdr.Ctrl |= kCtrlAlwaysSet;
  psxHu8w(kHwCdrReg0, cdr.Ctrl);
  return cdr.Ctrl;
}

void cdrWrite0(u8 rt) {
  cdr.Ctrl = (u8)((cdr.Ctrl & ~kCtrlBank) | rt);
  if (rt == 0) {
    cdr.ResultReady = 0;
    cdr.ParamP = 0;
    cdr.ParamC = 0;
  }
}

// Bank 1's write of 7 to register 2 makes results readable without new ones:
// reads stop at the end of the eight result bytes.
u8 cdrRead1() {
  u8 v = 0;
  if (cdr.ResultReady && cdr.ResultP < sizeof(cdr.Result)) {
    v = cdr.Result[cdr.ResultP++];
    if (cdr.ResultP == cdr.ResultC) cdr.ResultReady = 0;
  }
  psxHu8w(kHwCdrReg1, v);
  return v;
}

void cdrWrite1(u8 rt) {
  cdr.OCUP = 0;
  cdr.Cmd = rt;
  if (bank1() || rt >= kCmdCount) return;
  const CdrCommand& c = kCommands[rt];
  c.steps();
  if (!c.answers) return;
  cdr.Ctrl |= kCtrlBusy;
  cdr.Stat = 0;
  cdr.Irq = c.code;
  scheduleCompletion(rt == CdlPause ? kPauseDelay : kCmdDelay);
}

// The data port ends with the sector: reads past it give 0.
u8 cdrRead2() {
  if (!cdr.Readed || cdrTransferPos >= kTransferSize) return 0;
  return cdr.Transfer[cdrTransferPos++];
}

void cdrWrite2(u8 rt) {
  if (bank1()) {
    if (rt == kAckValue) {
      cdr.Ctrl &= ~kCtrlBank;
      cdr.ResultReady = 1;
      cdr.ParamP = 0;
      cdr.ParamC = 0;
    } else {
      cdr.Reg2 = rt;
    }
    return;
  }
  if (cdr.ParamP < sizeof(cdr.Param)) {
    cdr.Param[cdr.ParamP++] = rt;
    cdr.ParamC++;
  }
}

u8 cdrRead3() {
  u8 v = 0;
  if (cdr.Stat) v = bank1() ? (u8)(cdr.Stat | kReg3AlwaysSet) : 0xFF;
  psxHu8w(kHwCdrReg3, v);
  return v;
}

void cdrWrite3(u8 rt) {
  // In bank 1 each set bit clears its flag: the three low ones together take
  // the answer, bit 6 empties the parameter queue (programs write 0x1F or
  // 0x5F). Any other bank-1 value is a partial clear, which nothing models.
  if (bank1() && (rt & kClearParams)) {
    cdr.ParamP = 0;
    cdr.ParamC = 0;
  }
  if (bank1() && (rt & kAckValue) == kAckValue) {
    cdr.Stat = 0;
    if (cdr.Irq == kIrqNone) {
      cdr.Irq = 0;
      return;
    }
    if (cdr.Irq) scheduleCompletion(cdr.eCycle);
    // A game that has taken the result gets the next sector one sector time
    // from its acknowledgement.
    if (cdr.Reading && !cdr.ResultReady) scheduleSector(sectorTime());
    return;
  }
  if (rt == kRequestData && !bank1() && cdr.Readed == 0) {
    cdr.Readed = 1;
    // Whole-sector mode starts at the header, else at the form-1 data.
    cdrTransferPos = (cdr.Mode & kModeWholeSector) ? 0 : kCdrUserDataOffset;
  }
}

// ---- Interrupt queue and sector reads ------------------------------------------

void AddIrqQueue(u8 irq, u32 ecycle) {
  cdr.Irq = irq;
  if (cdr.Stat)
    cdr.eCycle = ecycle;
  else
    scheduleCompletion(ecycle);
}

void ReadTrack() {
  for (int i = 0; i < 3; i++) cdr.Prev[i] = itob(cdr.SetSector[i]);
  cdr.RErr = CDR_readTrack(cdr.SetSector);
  if (cdr.RErr != 0 && !readErrorLogged) {
    readErrorLogged = true;
    CORVANE_LOG("cdrom: sector %02u:%02u:%02u cannot be read\n", cdr.SetSector[0], cdr.SetSector[1],
                cdr.SetSector[2]);
  }
}

void cdrInterrupt() {
  // An answer waiting for its acknowledgement holds the next one back.
  if (cdr.Stat) {
    scheduleCompletion(kCmdDelay);
    return;
  }
  u8 code = cdr.Irq;
  cdr.Irq = kIrqNone;
  cdr.Ctrl &= ~kCtrlBusy;
  if (kCompletions.at[code]() && cdr.Reg2 != 0x18) raiseInterrupt();
}

void cdrReadInterrupt() {
  if (!cdr.Reading) return;
  // The sector waits while the previous interrupt is unacknowledged.
  if (cdr.Stat) {
    scheduleSector(sectorTime());
    return;
  }
  cdr.OCUP = 1;
  cdr.StatP = (u8)((cdr.StatP | kStatRead | kStatMotor) & ~kStatSeek);
  setResult({cdr.StatP});

  const u8* buf = CDR_getBuffer();
  if (buf)
    memcpy(cdr.Transfer, buf, kDeliveredBytes);
  else
    memset(cdr.Transfer, 0, kDeliveredBytes);
  cdr.Stat = kCauseDataReady;

  if (xaSectorWanted()) decodeXa();
  advanceSetSector();
  cdr.Readed = 0;

  if ((subMode() & kSubEndOfFile) && (cdr.Mode & kModeAutoPause)) {
    // Only queues the pause's answer: the data-ready cause is waiting.
    AddIrqQueue(CdlPause, kCmdDelay);
  } else {
    ReadTrack();
    scheduleSector(sectorTime());
  }
  raiseInterrupt();
}

// ---- DMA channel 3 ---------------------------------------------------------------

// The copy ends with the sector: words past it are written as zeros.
void psxDma3(u32 madr, u32 bcr, u32 chcr) {
  if ((chcr == kChcrCdrom || chcr == kChcrCdromBurst) && cdr.Readed) {
    u32 words = 0;
    u8* host = psxDmaRamBlock(madr, bcr & 0xFFFF, 4, &words);
    if (host && words) {
      u32 n = words * 4;
      u32 pos = std::min(cdrTransferPos, kTransferSize);
      u32 copied = std::min(n, kTransferSize - pos);
      memcpy(host, cdr.Transfer + pos, copied);
      memset(host + copied, 0, n - copied);
      cdrTransferPos = pos + copied;
      psxCpu->Clear(psxDmaClearAddress(madr, 4), words);
    }
  }
  psxDmaRelease(PSXDMA_CDROM);
  psxDmaInterrupt(PSXDMA_CDROM);
}

// ---- Reset and save states -------------------------------------------------------

void cdrReset() {
  memset(&cdr, 0, sizeof(cdr));
  cdr.CurTrack = 1;
  cdr.File = 1;
  cdr.Channel = 1;
  cdrTransferPos = 0;
  readErrorLogged = false;
}

static_assert(kCdrFreezeSize <= StateLoad::kAsideBytes, "the section is read aside whole");

int cdrFreeze(gzFile f, s32 Mode) {
  auto fields = [](auto& io) {
    io.bytes(&cdr, sizeof(cdr));
    io.word(cdrTransferPos);
  };
  // Positions and counts from the file never reach past the record.
  auto check = [](StateLoad& l) {
    if (l.value(cdrTransferPos) > kTransferSize) l.set(cdrTransferPos, kCdrUserDataOffset);
    for (u8* n : {&cdr.ResultP, &cdr.ResultC, &cdr.ParamP, &cdr.ParamC})
      if (l.value(*n) > 8) l.set(*n, (u8)8);
    return true;
  };
  // The next delivery hands over the reader's current sector, which is not
  // part of the state: read again the sector last read (Prev) so that a read
  // goes on with the same bytes.
  auto loaded = [] {
    if (!cdr.Reading) return;
    u8 time[3] = {(u8)btoi(cdr.Prev[0]), (u8)btoi(cdr.Prev[1]), (u8)btoi(cdr.Prev[2])};
    CDR_readTrack(time);
  };
  return freezeSection(f, Mode, fields, check, loaded);
}
