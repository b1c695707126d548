// The serial port: the byte exchange of pad polls and memory-card frames,
// its interrupt and save-state section, and the two card images with their
// files.
#include "sio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "counters_new.h"
#include "events.h"
#include "freeze.h"
#include "pad.h"

u16 StatReg = kSioStatTxReady | kSioStatTxEmpty;
u16 ModeReg;
u16 CtrlReg;
u16 BaudReg;
u32 mcdst;
char Mcd1Data[kMcdSize];
char Mcd2Data[kMcdSize];

namespace {

constexpr u32 kBufSize = 256;
constexpr u32 kBufLast = kBufSize - 1;
// The section's reserved tail, after the buffer and eleven words.
constexpr u32 kSioReserved = kSioFreezeSize - kBufSize - 11 * 4;

// Card file layouts, told apart by the file's size: two carry a header
// before the image, which is never rewritten.
constexpr off_t kMcdSizeHeader64 = 131136;
constexpr off_t kMcdSizeHeader3904 = 134976;

// Card answers at the end of a frame.
constexpr u8 kCardGood = 0x47;
constexpr u8 kCardBadFrame = 0xFF;

// The first byte of an exchange: the device addressed.
constexpr u8 kAddrPad = 0x01;
constexpr u8 kAddrCard = 0x81;
// A pad's command byte carries this bit (0x42, the poll, in practice).
constexpr u8 kPadCommand = 0x40;
// A digital pad's ID byte, and what it becomes for the commands that ask
// for the configuration (0x43) and the model (0x45).
constexpr u8 kPadIdDigital = 0x41;
constexpr u8 kPadCmdConfig = 0x43, kPadCmdModel = 0x45;
constexpr u8 kPadIdConfig = 0x43, kPadIdModel = 0xF3;
// A card's commands, and the two bytes that acknowledge one.
constexpr u8 kCardCmdRead = 'R', kCardCmdWrite = 'W';
constexpr u8 kCardAck1 = 0x5C, kCardAck2 = 0x5D;

enum : u32 { kPadIdle = 0, kPadSelected = 1, kPadReply = 2 };
enum : u32 { kCardIdle = 0, kCardHeader = 1, kCardAddrHigh = 2, kCardAddrLow = 3, kCardFirst = 4, kCardData = 5 };
enum : u32 { kCardNone = 0, kCardRead = 1, kCardWrite = 2 };

u8 buf[kBufSize];
u32 bufcount;
u32 parp;
u32 padst;
u32 rdwr;
u8 adrH, adrL;
constexpr u8 cardh[4] = {0x00, 0x00, 0x5A, 0x5D};

// Whether a failed save has been shown for card 1 and card 2: the screen
// tells once, the log every time.
bool saveFailureShown[2];

// 1 or 2 for the selected port, 0 when none is selected.
int selectedPort() {
  switch (CtrlReg & (kSioCtrlPort2 | kSioCtrlSelect)) {
    case kSioCtrlSelect: return 1;
    case kSioCtrlPort2 | kSioCtrlSelect: return 2;
    default: return 0;
  }
}

char* cardImage(int port) { return port == 2 ? Mcd2Data : Mcd1Data; }
char* cardPath(int port) { return port == 2 ? Config.Mcd2 : Config.Mcd1; }

u32 frameNumber() { return ((u32)adrH << 8) | adrL; }

void schedule() {
  if (!Config.Sio) psxEventSchedule(PSXINT_SIO, 200 * (u32)PsxCycleMult);
}

// A console that sends on past a reply without reading it walks the reply
// position up to the buffer's last byte, never beyond.
void advance() {
  if (parp < kBufLast) parp++;
}

u8 padPoll(int port, u8 value, u8 keep) {
  if (port == 1) return PAD1_poll(value);
  if (port == 2) return PAD2_poll(value);
  return keep;
}

void padSelected(u8 value) {
  schedule();
  if (!(value & kPadCommand)) {
    padst = kPadIdle;
    return;
  }
  padst = kPadReply;
  parp = 1;
  buf[1] = padPoll(selectedPort(), value, buf[1]);
  u32 halfwords = buf[1] & 0x0F;
  bufcount = halfwords == 0 ? 34 : 2 + 2 * halfwords;
  if (buf[1] == kPadIdDigital) {
    if (value == kPadCmdConfig) buf[1] = kPadIdConfig;
    if (value == kPadCmdModel) buf[1] = kPadIdModel;
  }
}

void padReply(u8 value) {
  advance();
  buf[parp] = padPoll(selectedPort(), value, buf[parp]);
  if (parp == bufcount) {
    padst = kPadIdle;  // the last byte raises no interrupt
    return;
  }
  schedule();
}

// The first byte of a frame's data phase: a read fills the whole reply now,
// a write receives its first data byte.
void cardFirst(u8 value) {
  const u32 frame = frameNumber();
  const bool inImage = frame < kMcdFrames;
  parp = 0;
  if (rdwr == kCardRead) {
    buf[0] = kCardAck1;
    buf[1] = kCardAck2;
    buf[2] = adrH;
    buf[3] = adrL;
    int port = selectedPort();
    if (!inImage)
      memset(buf + 4, 0xFF, kMcdFrameSize);
    else if (port)
      memcpy(buf + 4, cardImage(port) + frame * kMcdFrameSize, kMcdFrameSize);
    u8 x = 0;
    for (u32 i = 2; i < 4 + kMcdFrameSize; i++) x ^= buf[i];
    buf[132] = x;
    buf[133] = kCardGood;
    bufcount = 133;
  } else if (rdwr == kCardWrite) {
    buf[0] = adrL;
    buf[1] = value;
    buf[129] = kCardAck1;
    buf[130] = kCardAck2;
    buf[131] = inImage ? kCardGood : kCardBadFrame;
    bufcount = 131;
  }
  mcdst = kCardData;
}

void cardByte(u8 value) {
  switch (mcdst) {
    case kCardHeader:
      schedule();
      if (rdwr != kCardNone) {
        advance();
        break;
      }
      parp = 1;
      if (value == kCardCmdRead)
        rdwr = kCardRead;
      else if (value == kCardCmdWrite)
        rdwr = kCardWrite;
      else
        mcdst = kCardIdle;
      break;
    case kCardAddrHigh:
      schedule();
      adrH = value;
      buf[0] = 0;
      parp = 0;
      bufcount = 1;
      mcdst = kCardAddrLow;
      break;
    case kCardAddrLow:
      schedule();
      adrL = value;
      buf[0] = adrH;
      parp = 0;
      bufcount = 1;
      mcdst = kCardFirst;
      break;
    case kCardFirst:
      schedule();
      cardFirst(value);
      break;
    case kCardData:
      advance();
      if (rdwr == kCardWrite && parp < kMcdFrameSize) buf[parp + 1] = value;
      schedule();
      break;
    default:
      if (value == kAddrPad) {
        StatReg |= kSioStatRxReady;
        int port = selectedPort();
        if (port == 1) buf[0] = PAD1_startPoll(1);
        if (port == 2) buf[0] = PAD2_startPoll(2);
        bufcount = 2;
        parp = 0;
        padst = kPadSelected;
        schedule();
      } else if (value == kAddrCard) {
        StatReg |= kSioStatRxReady;
        memcpy(buf, cardh, sizeof(cardh));
        parp = 0;
        bufcount = 3;
        mcdst = kCardHeader;
        rdwr = kCardNone;
        schedule();
      }
      break;
  }
}

// The frame a write delivered, stored when its last reply byte is read.
void storeWrittenFrame() {
  int port = selectedPort();
  u32 frame = frameNumber();
  if (!port || frame >= kMcdFrames) return;
  char* image = cardImage(port);
  memcpy(image + frame * kMcdFrameSize, buf + 1, kMcdFrameSize);
  SaveMcd(cardPath(port), image, frame * kMcdFrameSize, (s32)kMcdFrameSize);
}

// The header length of a card file of the given size.
off_t headerLength(off_t size) {
  if (size == kMcdSizeHeader64) return 64;
  if (size == kMcdSizeHeader3904) return 3904;
  return 0;
}

// The size of an open file, leaving it positioned at the start; -1 when it
// cannot be measured.
off_t fileSize(FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  off_t size = ftello(f);
  if (fseeko(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

// A new card file, never one that is there already: a card that could not be
// read is not truncated.
FILE* createCard(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+");
  if (!f) close(fd);
  return f;
}

int cardNumber(const char* data) { return data == Mcd2Data ? 2 : 1; }

void reportSave(int card, const char* path, bool ok, int err) {
  bool& shown = saveFailureShown[card - 1];
  if (ok) {
    shown = false;
    return;
  }
  CORVANE_LOG("memory card %d: saving to %s failed (%s)\n", card, path, strerror(err));
  if (!shown) SysPrintf("memory card %d not saved", card);
  shown = true;
}

void LoadMcd(s32 mcd, char* str) {
  char* data = mcd == 1 ? Mcd1Data : Mcd2Data;
  if (*str == '\0') snprintf(str, 256, "/mnt/sd/mcd00%d.mcr", mcd);
  FILE* f = fopen(str, "rb");
  if (!f) {
    int openError = errno;
    f = createCard(str);
    if (!f) {
      CORVANE_LOG("memory card %d: %s cannot be opened (%s) nor made (%s)\n", mcd, str, strerror(openError),
                  strerror(errno));
      SysPrintf("Failed loading MemCard %s\n", str);
      return;
    }
    // A new card: the bare image, all zero.
    if (fseeko(f, kMcdSize - 1, SEEK_SET) != 0 || fputc(0, f) == EOF || fflush(f) != 0)
      CORVANE_LOG("memory card %d: creating %s failed (%s)\n", mcd, str, strerror(errno));
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    memset(data, 0, kMcdSize);
    CORVANE_LOG("memory card %d: %s is a folder (%s); the card is blank\n", mcd, str, strerror(EISDIR));
    fclose(f);
    return;
  }
  off_t size = fileSize(f);
  if (size < 0 || fseeko(f, headerLength(size), SEEK_SET) != 0) size = -1;
  errno = 0;
  size_t got = size < 0 ? 0 : fread(data, 1, kMcdSize, f);
  // A short file leaves no bytes of an earlier card behind.
  if (got < kMcdSize) {
    memset(data + got, 0, kMcdSize - got);
    if (ferror(f) || size < 0)
      CORVANE_LOG("memory card %d: %s cannot be read (%s); the card is blank past byte %u\n", mcd, str,
                  strerror(errno), (u32)got);
    else
      CORVANE_LOG("memory card %d: %s holds %u bytes of the image; the rest is blank\n", mcd, str, (u32)got);
  }
  fclose(f);
}

}  // namespace

u8 sioRead8() {
  if (!(StatReg & kSioStatRxReady)) return 0;
  u8 ret = buf[parp];
  if (parp == bufcount) {
    StatReg &= (u16)~kSioStatRxReady;
    if (mcdst == kCardData) {
      mcdst = kCardIdle;
      if (rdwr == kCardWrite) storeWrittenFrame();
    }
    if (padst == kPadReply) padst = kPadIdle;
    if (mcdst == kCardHeader) {
      mcdst = kCardAddrHigh;
      StatReg |= kSioStatRxReady;
    }
  }
  return ret;
}

void sioWrite8(u8 value) {
  if (padst == kPadSelected)
    padSelected(value);
  else if (padst == kPadReply)
    padReply(value);
  else
    cardByte(value);
}

void sioWriteCtrl16(u16 value) {
  CtrlReg = value & (u16)~kSioCtrlAck;
  if (value & kSioCtrlAck) StatReg &= (u16)~kSioStatIrq;
  if ((value & kSioCtrlReset) || CtrlReg == 0) {
    padst = kPadIdle;
    mcdst = kCardIdle;
    parp = 0;
    StatReg = kSioStatTxReady | kSioStatTxEmpty;
    psxEventCancel(PSXINT_SIO);
  }
}

void sioInterrupt() {
  StatReg |= kSioStatIrq;
  psxHwRaiseIrq(PSXIRQ_SIO);
}

s32 sioFreeze(gzFile f, s32 Mode) {
  auto fields = [](auto& io) {
    io.bytes(buf, kBufSize);
    io.word(StatReg);
    io.word(ModeReg);
    io.word(CtrlReg);
    io.word(BaudReg);
    io.word(bufcount);
    io.word(parp);
    io.word(mcdst);
    io.word(rdwr);
    io.word(adrH);
    io.word(adrL);
    io.word(padst);
    io.zeros(kSioReserved);
  };
  // Positions and states from the file index the reply buffer and pick the
  // exchange's steps: out of range, the section is refused.
  auto check = [](const StateLoad& l) {
    const u32 count = l.value(bufcount), pos = l.value(parp), card = l.value(mcdst), cmd = l.value(rdwr),
              pad = l.value(padst);
    if (count <= kBufLast && pos <= kBufLast && card <= kCardData && pad <= kPadReply && cmd <= kCardWrite)
      return true;
    CORVANE_LOG("state: serial port section out of range (bufcount %u, parp %u, mcdst %u, rdwr %u, padst %u)\n",
                count, pos, card, cmd, pad);
    return false;
  };
  return freezeSection(f, Mode, fields, check, [] {});
}

void LoadMcds(char* mcd1, char* mcd2) {
  saveFailureShown[0] = saveFailureShown[1] = false;
  LoadMcd(1, mcd1);
  LoadMcd(2, mcd2);
}

void SaveMcd(char* mcd, char* data, u32 adr, s32 size) {
  const int card = cardNumber(data);
  if (size < 0 || (u64)adr + (u64)size > kMcdSize) {
    CORVANE_LOG("memory card %d: refused to save %d bytes at %u, outside the image\n", card, size, adr);
    return;
  }
  FILE* f = fopen(mcd, "r+b");
  bool ok = f != nullptr;
  int err = ok ? 0 : errno;
  if (ok) {
    off_t size0 = fileSize(f);
    ok = size0 >= 0 && fseeko(f, headerLength(size0) + adr, SEEK_SET) == 0 &&
         fwrite(data + adr, 1, (size_t)size, f) == (size_t)size && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (!ok) err = errno;
    if (fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
  }
  reportSave(card, mcd, ok, err);
}
