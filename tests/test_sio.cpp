// The serial port as a game drives it: the byte exchanges of pad polls and
// card frames with their interrupts, the card files of all three layouts,
// failed saves, and the port's save-state section, hostile ones included.
// Each test runs in a scratch directory of its own; card files live there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "common.h"
#include "counters_new.h"
#include "fakes.h"
#include "hw.h"
#include "interpreter/interpreter.h"
#include "misc.h"
#include "pad.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include "sdl/minimal.h"
#include "sio.h"
#include "test_support.h"

namespace {

u32 heldKeys = 0;
std::vector<std::string> screen;
std::string unreadable;

// Only modes that begin with r are refused, so creating or rewriting the same path still works. An
// empty `unreadable` turns the refusal off, and errno is set to EACCES so that the caller sees a
// permission error, not a missing file.
bool refused(const char* path, const char* mode) {
  if (unreadable.empty() || unreadable != path || mode[0] != 'r') return false;
  errno = EACCES;
  return true;
}

}  // namespace

// Opening for reading can be made to fail for one path, as for a card file
// the user cannot read. Large-file builds call fopen64 under the same name.
FILE* fake_fopen(const char* path, const char* mode) {
  return refused(path, mode) ? nullptr : real_fopen(path, mode);
}
FILE* fake_fopen64(const char* path, const char* mode) {
  return refused(path, mode) ? nullptr : real_fopen64(path, mode);
}

// The handheld's keys and the screen's messages.
u32 fake_gp2x_joystick_read() { return heldKeys; }
void fake_SysPrintf(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  screen.push_back(text);
}

namespace {

constexpr u16 kPort1 = 0x1003;  // transmit on, port 1 selected
constexpr u16 kPort2 = 0x3003;

// One byte of an exchange: what the console sends, what it then reads, and
// whether the port schedules its interrupt after the byte.
struct Byte {
  u8 send;
  u8 reply;
  bool irq;
};
using Exchange = std::vector<Byte>;

std::vector<u8> frameOf(u32 seed) { return pattern(kMcdFrameSize, seed); }

// The 140 bytes of a card read of frame (hi, lo) answering `data`.
Exchange cardRead(u8 hi, u8 lo, const std::vector<u8>& data, u8 end = 0x47) {
  Exchange e = {{0x81, 0x00, true}, {0x52, 0x00, true}, {0x00, 0x5A, true}, {0x00, 0x5D, true},
                {hi, 0x00, true},   {lo, hi, true},     {0x00, 0x5C, true}, {0x00, 0x5D, true},
                {0x00, hi, true},   {0x00, lo, true}};
  // The checksum is the XOR of both frame number bytes and all data bytes. For frame 0x0400 with
  // 128 bytes of 0xFF the data cancels out, which leaves 0x04.
  u8 x = hi ^ lo;
  for (u8 b : data) {
    e.push_back({0x00, b, true});
    x ^= b;
  }
  e.push_back({0x00, x, true});
  e.push_back({0x00, end, true});
  return e;
}

// The 138 bytes of a card write of frame (hi, lo) with `data`.
Exchange cardWrite(u8 hi, u8 lo, const std::vector<u8>& data, u8 end = 0x47) {
  Exchange e = {{0x81, 0x00, true}, {0x57, 0x00, true}, {0x00, 0x5A, true},
                {0x00, 0x5D, true}, {hi, 0x00, true},   {lo, hi, true}};
  // During a write the port echoes the byte sent one step earlier. The first data byte is
  // therefore answered with `lo`, and the checksum byte with the last data byte.
  u8 previous = lo, x = hi ^ lo;
  for (u8 b : data) {
    e.push_back({b, previous, true});
    previous = b;
    x ^= b;
  }
  e.push_back({x, previous, true});
  e.push_back({0x00, 0x5C, true});
  e.push_back({0x00, 0x5D, true});
  e.push_back({0x00, end, true});
  return e;
}

class Sio : public ::testing::Test {
 protected:
  // Globals outlive a test, so the state that tests alter is put back here. The reset write drops
  // a transfer the previous test left half done, and only then is port 1 selected, so each test
  // starts with an idle port.
  void SetUp() override {
    ASSERT_EQ(guestMachineStart(), 0);
    Config.Sio = 0;
    heldKeys = 0;
    screen.clear();
    snprintf(Config.Mcd1, sizeof(Config.Mcd1), "card1.mcr");
    snprintf(Config.Mcd2, sizeof(Config.Mcd2), "card2.mcr");
    sioWriteCtrl16(kSioCtrlReset);
    sioWriteCtrl16(kPort1);
  }
  void TearDown() override {
    // Closes the log if a failed assertion left a test before it did so itself. A test that closes
    // `fdbg` must set it to null, or the file would be closed twice here.
    if (fdbg) fclose(fdbg);
    fdbg = nullptr;
  }

  // The button word of the pad in port 1 from the handheld's keys.
  static void holdKeys(u32 keys) {
    // Setting `heldKeys` alone changes nothing in the pad's button word. `UpdateKelKeys` has to
    // run afterwards to fetch the keys through the fake joystick.
    heldKeys = keys;
    UpdateKelKeys();
  }

  // Sends one byte and reads the reply, as the console does.
  static Byte exchange(u8 send) {
    // An event left over from the byte before would make this byte look as if it had scheduled
    // one, so it is cancelled first. The pending flag is sampled between write and read because
    // the read can itself advance the port: it stores a card frame or ends a poll.
    psxEventCancel(PSXINT_SIO);
    sioWrite8(send);
    Byte b{send, 0, psxEventPending(PSXINT_SIO)};
    b.reply = sioRead8();
    return b;
  }

  static void expectExchange(const Exchange& want) {
    for (size_t i = 0; i < want.size(); i++) {
      Byte got = exchange(want[i].send);
      EXPECT_EQ(got.reply, want[i].reply) << "byte " << i + 1 << " (sent " << (int)want[i].send << ")";
      EXPECT_EQ(got.irq, want[i].irq) << "interrupt after byte " << i + 1;
    }
  }

  // Drives the port through an exchange without checking replies or interrupts, for tests that
  // look only at the state left behind.
  static void run(const Exchange& e) {
    for (const Byte& b : e) exchange(b.send);
  }

  // The section as sioFreeze writes it.
  static std::vector<u8> section() {
    gzFile f = gzopen("section.gz", "wb");
    EXPECT_EQ(sioFreeze(f, 1), 0);
    gzclose(f);
    gzFile r = gzopen("section.gz", "rb");
    // The 16 spare bytes let a section that is too long show up in the returned size. A buffer of
    // exactly `kSioFreezeSize` would hide the excess.
    std::vector<u8> out(kSioFreezeSize + 16);
    int n = gzread(r, out.data(), (unsigned)out.size());
    gzclose(r);
    out.resize(n < 0 ? 0 : (size_t)n);
    return out;
  }

  // Feeds the given bytes to `sioFreeze` in load mode and returns its result: 0 when taken, -1
  // when refused. The bytes may be shorter than a section, which is how truncated states are
  // tried.
  static s32 loadSection(const std::vector<u8>& bytes) {
    gzFile f = gzopen("load.gz", "wb");
    gzwrite(f, bytes.data(), (unsigned)bytes.size());
    gzclose(f);
    gzFile r = gzopen("load.gz", "rb");
    s32 rc = sioFreeze(r, 0);
    gzclose(r);
    return rc;
  }

  static u32 word(const std::vector<u8>& s, u32 off) { return le32(s.data() + off); }
};

// ---------------------------------------------------------------------------
// Pad polls.

TEST_F(Sio, PadPollsOfBothPorts) {
  // Button bits are low while held, low byte first. B, UP and X clear bits 14, 4 and 12, so the
  // word 0xFFFF becomes 0xAFEF and is read as 0xEF, then 0xAF. The last button byte ends the poll,
  // so no interrupt follows it.
  struct Case {
    const char* name;
    u16 ctrl;
    u32 keys;
    Exchange bytes;
  } cases[] = {
      {"port 1, no button", kPort1, 0,
       {{0x01, 0x00, true}, {0x42, 0x41, true}, {0x00, 0x5A, true}, {0x00, 0xFF, true}, {0x00, 0xFF, false}}},
      // B is CROSS (bit 14), UP is UP (bit 4), X is TRIANGLE (bit 12).
      {"port 1, B + UP + X", kPort1, GP2X_B | GP2X_UP | GP2X_X,
       {{0x01, 0x00, true}, {0x42, 0x41, true}, {0x00, 0x5A, true}, {0x00, 0xEF, true}, {0x00, 0xAF, false}}},
      // The pad asked with 0x43 or 0x45 names itself differently.
      {"port 1, command 0x43", kPort1, 0, {{0x01, 0x00, true}, {0x43, 0x43, true}, {0x00, 0x5A, true}}},
      {"port 1, command 0x45", kPort1, 0, {{0x01, 0x00, true}, {0x45, 0xF3, true}, {0x00, 0x5A, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing 0 ends the shortened polls of the 0x43 and 0x45 cases, which stop after three bytes.
    // Otherwise the next case would start in the middle of a transfer.
    sioWriteCtrl16(0);
    sioWriteCtrl16(c.ctrl);
    holdKeys(c.keys);
    expectExchange(c.bytes);
  }
}

TEST_F(Sio, PortTwoAnswersAsAnEmptyPortFor33Bytes) {
  sioWriteCtrl16(kPort2);
  Exchange e = {{0x01, 0x00, true}, {0x42, 0xFF, true}};
  for (int i = 3; i <= 33; i++) e.push_back({0x00, 0xFF, i < 33});
  expectExchange(e);
  EXPECT_EQ(StatReg & kSioStatRxReady, 0) << "the 33rd byte ends the poll";
  EXPECT_EQ(sioRead8(), 0) << "nothing to read once the poll has ended";
}

TEST_F(Sio, AByteOtherThanThePadCommandEndsThePoll) {
  expectExchange({{0x01, 0x00, true}, {0x00, 0x00, true}});
  // Idle again: a card start byte is taken as such.
  expectExchange({{0x81, 0x00, true}, {0x52, 0x00, true}, {0x00, 0x5A, true}});
}

TEST_F(Sio, TheInterruptSetsItsRequestBitsAndTheAcknowledgeClearsThem) {
  sioWrite8(0x01);
  // The handler is called directly, so the test does not depend on the event's delay.
  sioInterrupt();
  EXPECT_EQ(psxHu32(kHwIStat) & PSXIRQ_SIO, PSXIRQ_SIO);
  EXPECT_TRUE(StatReg & kSioStatIrq);
  EXPECT_TRUE(psxEventPending(PSXINT_TESTIRQ));
  sioWriteCtrl16(kPort1 | kSioCtrlAck);
  EXPECT_FALSE(StatReg & kSioStatIrq);
  EXPECT_EQ(CtrlReg, kPort1) << "the acknowledge bit is not kept";
  EXPECT_EQ(sioRead8(), 0x00) << "an acknowledge alone does not end the transfer";
}

TEST_F(Sio, ControlWritesThatResetThePort) {
  // The acknowledge bit resets the port here because it is written without the transmit and select
  // bits. Combined with `kPort1`, as in the test above, it leaves the transfer running.
  for (u16 ctrl : {(u16)kSioCtrlAck, (u16)0, (u16)(kPort1 | kSioCtrlReset)}) {
    SCOPED_TRACE(ctrl);
    sioWriteCtrl16(kSioCtrlReset);
    sioWriteCtrl16(kPort1);
    // These two bytes put the port inside a card header with its request bit set, so the checks
    // below have a transfer, a pending event and a status bit to see cleared.
    exchange(0x81);
    exchange(0x52);
    sioInterrupt();
    ASSERT_NE(mcdst, 0u);
    sioWriteCtrl16(ctrl);
    EXPECT_EQ(StatReg, kSioStatTxReady | kSioStatTxEmpty);
    EXPECT_EQ(mcdst, 0u);
    EXPECT_FALSE(psxEventPending(PSXINT_SIO));
    sioWriteCtrl16(kPort1);
    expectExchange({{0x01, 0x00, true}, {0x42, 0x41, true}});
  }
}

TEST_F(Sio, EventsWaitForTheirDelayUnlessThePortIsOff) {
  // An event is kept as a start cycle and a delay in two neighbouring slots. With a multiplier of
  // 3 the delay is 200 * 3 = 600 cycles.
  PsxCycleMult = 3;
  sioWrite8(0x01);
  EXPECT_EQ(psxRegs->intCycle[PSXINT_SIO + 1], 600u) << "200 cycles per instruction charged";
  EXPECT_EQ(psxRegs->intCycle[PSXINT_SIO], psxRegs->cycle);
  // The multiplier is a global, so it is set back to 2 for the code that follows.
  PsxCycleMult = 2;
  sioWriteCtrl16(0);
  Config.Sio = 1;
  sioWriteCtrl16(kPort1);
  // With `Config.Sio` set no interrupt is scheduled, yet the bytes are still answered.
  EXPECT_EQ(exchange(0x01).irq, false);
  EXPECT_EQ(exchange(0x42).reply, 0x41);
}

// ---------------------------------------------------------------------------
// Card frames.

TEST_F(Sio, CardReadOfAFrame) {
  std::vector<u8> frame = frameOf(3);
  // The frame goes straight into the image, with no card file involved. Frame 0x3F starts at 63 *
  // 128 = 8064.
  memcpy(Mcd1Data + 0x3F * kMcdFrameSize, frame.data(), kMcdFrameSize);
  Exchange e = cardRead(0x00, 0x3F, frame);
  ASSERT_EQ(e.size(), 140u);
  expectExchange(e);
  // The port is idle again after the last byte, so the next exchange can start without a reset.
  EXPECT_EQ(mcdst, 0u);
  EXPECT_EQ(StatReg & kSioStatRxReady, 0);

  // The card on port 2 answers from the second image.
  std::vector<u8> other = frameOf(9);
  // 0x3FF is the last frame of a card. It starts at 1023 * 128 = 130944 and ends exactly at the
  // end of the image.
  memcpy(Mcd2Data + 0x3FF * kMcdFrameSize, other.data(), kMcdFrameSize);
  sioWriteCtrl16(kPort2);
  expectExchange(cardRead(0x03, 0xFF, other));
}

TEST_F(Sio, CardWriteStoresTheFrameOnTheReadOfItsLastByte) {
  ASSERT_TRUE(writeFile("card1.mcr", std::vector<u8>(kMcdSize, 0)));
  LoadMcds(Config.Mcd1, Config.Mcd2);
  std::vector<u8> frame = frameOf(5);
  Exchange e = cardWrite(0x01, 0x23, frame);
  ASSERT_EQ(e.size(), 138u);
  expectExchange(Exchange(e.begin(), e.end() - 1));
  const u32 at = 0x123 * kMcdFrameSize;
  sioWrite8(0x00);
  EXPECT_EQ(std::vector<u8>(Mcd1Data + at, Mcd1Data + at + kMcdFrameSize), std::vector<u8>(kMcdFrameSize, 0))
      << "nothing is stored before the last byte is read";
  EXPECT_EQ(sioRead8(), 0x47);

  EXPECT_EQ(std::vector<u8>(Mcd1Data + at, Mcd1Data + at + kMcdFrameSize), frame);
  EXPECT_EQ((u8)Mcd1Data[at + kMcdFrameSize], 0) << "the checksum byte is not stored";
  std::vector<u8> file = readFile("card1.mcr");
  ASSERT_EQ(file.size(), kMcdSize);
  EXPECT_EQ(std::vector<u8>(file.begin() + at, file.begin() + at + kMcdFrameSize), frame);
  EXPECT_EQ(std::vector<u8>(file.begin(), file.begin() + at), std::vector<u8>(at, 0));
  EXPECT_TRUE(screen.empty());
}

TEST_F(Sio, FrameNumbersBeyondTheCardLeaveTheImageAlone) {
  ASSERT_TRUE(writeFile("card1.mcr", pattern(kMcdSize, 1)));
  LoadMcds(Config.Mcd1, Config.Mcd2);
  const std::vector<u8> before(Mcd1Data, Mcd1Data + kMcdSize);
  const std::vector<u8> blank(kMcdFrameSize, 0xFF);
  for (u16 frame : {(u16)0x0400, (u16)0x8000, (u16)0xFFFF}) {
    SCOPED_TRACE(frame);
    u8 hi = (u8)(frame >> 8), lo = (u8)frame;
    expectExchange(cardRead(hi, lo, blank));
    expectExchange(cardWrite(hi, lo, frameOf(7), 0xFF));
  }
  EXPECT_EQ(std::vector<u8>(Mcd1Data, Mcd1Data + kMcdSize), before);
  EXPECT_EQ(readFile("card1.mcr"), before);
}

TEST_F(Sio, AnUnknownCardCommandEndsTheTransfer) {
  expectExchange({{0x81, 0x00, true}, {0x53, 0x00, true}});
  EXPECT_EQ(mcdst, 0u);
  expectExchange({{0x01, 0x00, true}, {0x42, 0x41, true}});
}

TEST_F(Sio, SendingOnWithoutReadingStaysInsideTheReplyBuffer) {
  // A card header and a pad poll fed 600 bytes without a read: the reply
  // position stops at the buffer's last byte and nothing ends the transfer.
  for (u8 start : {(u8)0x81, (u8)0x01}) {
    SCOPED_TRACE(start);
    sioWriteCtrl16(0);
    sioWriteCtrl16(kPort1);
    sioWrite8(start);
    sioWrite8(start == 0x81 ? 0x52 : 0x42);
    for (int i = 0; i < 600; i++) sioWrite8(0x00);
    std::vector<u8> s = section();
    ASSERT_EQ(s.size(), kSioFreezeSize);
    // `parp` is the position in the reply buffer, which fills bytes 0 to 255 of the section, so
    // 255 is the highest index allowed.
    EXPECT_LE(word(s, 276), 255u) << "parp";
    sioRead8();
  }
  // A card write whose data phase runs on.
  sioWriteCtrl16(0);
  sioWriteCtrl16(kPort1);
  const Exchange write = cardWrite(0, 1, frameOf(1));
  // Six header bytes and the first data byte bring the write into its data phase. The 600 bytes
  // that follow are far more than the 256 the buffer holds.
  run(Exchange(write.begin(), write.begin() + 7));
  for (int i = 0; i < 600; i++) sioWrite8(0xAA);
  EXPECT_EQ(word(section(), 276), 255u);
  for (int i = 0; i < 300; i++) sioRead8();
}

// ---------------------------------------------------------------------------
// Card files.

TEST_F(Sio, CardFilesOfEachLayoutKeepTheirHeader) {
  struct Layout {
    size_t header;
  } layouts[] = {{0}, {64}, {3904}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.header);
    std::vector<u8> header = pattern(l.header, 11), image = pattern(kMcdSize, 12);
    std::vector<u8> file = header;
    file.insert(file.end(), image.begin(), image.end());
    ASSERT_TRUE(writeFile("card1.mcr", file));
    memset(Mcd1Data, 0x77, kMcdSize);
    LoadMcds(Config.Mcd1, Config.Mcd2);
    ASSERT_EQ(std::vector<u8>(Mcd1Data, Mcd1Data + kMcdSize), image);

    std::vector<u8> frame0 = frameOf(20), frame1023 = frameOf(21);
    run(cardWrite(0x00, 0x00, frame0));
    run(cardWrite(0x03, 0xFF, frame1023));
    std::copy(frame0.begin(), frame0.end(), file.begin() + l.header);
    std::copy(frame1023.begin(), frame1023.end(), file.begin() + l.header + 1023 * kMcdFrameSize);
    EXPECT_EQ(readFile("card1.mcr"), file) << "only the two frames changed";
  }
}

TEST_F(Sio, AMissingCardFileIsCreatedBlank) {
  // Nonzero filler shows that creating a card also clears the image in memory, not just the file.
  memset(Mcd2Data, 0x55, kMcdSize);
  LoadMcds(Config.Mcd1, Config.Mcd2);
  EXPECT_EQ(readFile("card2.mcr"), std::vector<u8>(kMcdSize, 0));
  EXPECT_EQ(std::vector<u8>(Mcd2Data, Mcd2Data + kMcdSize), std::vector<u8>(kMcdSize, 0));
}

TEST_F(Sio, AShortCardFileLeavesTheRestOfTheImageBlank) {
  std::vector<u8> part = pattern(1000, 4);
  ASSERT_TRUE(writeFile("card1.mcr", part));
  memset(Mcd1Data, 0x77, kMcdSize);
  LoadMcds(Config.Mcd1, Config.Mcd2);
  std::vector<u8> want = part;
  want.resize(kMcdSize, 0);
  EXPECT_EQ(std::vector<u8>(Mcd1Data, Mcd1Data + kMcdSize), want);
}

TEST_F(Sio, ACardThatCannotBeOpenedKeepsItsImage) {
  // With its directory missing, the file can be neither read nor created, so loading has no
  // fallback left.
  snprintf(Config.Mcd1, sizeof(Config.Mcd1), "no-such-directory/card.mcr");
  memset(Mcd1Data, 0x66, kMcdSize);
  LoadMcds(Config.Mcd1, Config.Mcd2);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[0], "Failed loading MemCard no-such-directory/card.mcr\n");
  EXPECT_EQ(std::vector<u8>(Mcd1Data, Mcd1Data + kMcdSize), std::vector<u8>(kMcdSize, 0x66));
}

TEST_F(Sio, TheLogSaysWhyACardCannotBeUsed) {
  ASSERT_EQ(mkdir("card-folder.mcr", 0755), 0);
  struct Case {
    const char* path;
    const char* logged;
    bool blank;  // else the image is kept
  };
  const Case cases[] = {
      {"card-folder.mcr", "memory card 1: card-folder.mcr is a folder (Is a directory); the card is blank", true},
      {"no-such-directory/card.mcr",
       "memory card 1: no-such-directory/card.mcr cannot be opened (No such file or directory) nor made (No such "
       "file or directory)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fdbg = fopen("debug.txt", "w");
    ASSERT_NE(fdbg, nullptr);
    snprintf(Config.Mcd1, sizeof(Config.Mcd1), "%s", c.path);
    memset(Mcd1Data, 0x66, kMcdSize);
    LoadMcds(Config.Mcd1, Config.Mcd2);
    fclose(fdbg);
    fdbg = nullptr;
    std::vector<u8> log = readFile("debug.txt");
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    EXPECT_EQ(std::vector<u8>(Mcd1Data, Mcd1Data + kMcdSize), std::vector<u8>(kMcdSize, c.blank ? 0 : 0x66));
  }
}

TEST_F(Sio, ACardFileThatCannotBeReadIsNotReplaced) {
  std::vector<u8> card = pattern(kMcdSize, 6);
  ASSERT_TRUE(writeFile("card1.mcr", card));
  unreadable = "card1.mcr";
  memset(Mcd1Data, 0x66, kMcdSize);
  LoadMcds(Config.Mcd1, Config.Mcd2);
  unreadable.clear();
  EXPECT_EQ(readFile("card1.mcr"), card);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[0], "Failed loading MemCard card1.mcr\n");
  EXPECT_EQ(std::vector<u8>(Mcd1Data, Mcd1Data + kMcdSize), std::vector<u8>(kMcdSize, 0x66));
}

TEST_F(Sio, AnEmptyCardPathBecomesTheDefaultPath) {
  if (access("/mnt/sd", F_OK) == 0) GTEST_SKIP() << "/mnt/sd exists here; no card is created there";
  Config.Mcd2[0] = '\0';
  LoadMcds(Config.Mcd1, Config.Mcd2);
  EXPECT_STREQ(Config.Mcd2, "/mnt/sd/mcd002.mcr");
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), "Failed loading MemCard /mnt/sd/mcd002.mcr\n");
}

TEST_F(Sio, AFailedSaveIsReportedOnceAndLogged) {
  fdbg = fopen("debug.txt", "w");
  ASSERT_NE(fdbg, nullptr);
  // Card 1 on a full disk, card 2 in a directory that does not exist.
  snprintf(Config.Mcd1, sizeof(Config.Mcd1), "/dev/full");
  LoadMcds(Config.Mcd1, Config.Mcd2);
  snprintf(Config.Mcd2, sizeof(Config.Mcd2), "no-such-directory/card2.mcr");
  screen.clear();
  run(cardWrite(0, 1, frameOf(1)));
  run(cardWrite(0, 2, frameOf(2)));
  sioWriteCtrl16(kPort2);
  run(cardWrite(0, 3, frameOf(3)));
  EXPECT_EQ(screen, (std::vector<std::string>{"memory card 1 not saved", "memory card 2 not saved"}));
  // The image holds the frames all the same.
  EXPECT_EQ(std::vector<u8>(Mcd1Data + 128, Mcd1Data + 256), frameOf(1));
  EXPECT_EQ(std::vector<u8>(Mcd2Data + 384, Mcd2Data + 512), frameOf(3));
  fclose(fdbg);
  fdbg = nullptr;
  std::vector<u8> log = readFile("debug.txt");
  std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("memory card 1: saving to /dev/full failed"), std::string::npos) << text;
  EXPECT_NE(text.find("memory card 2: saving to no-such-directory/card2.mcr failed"), std::string::npos) << text;

  // A save that succeeds again re-arms the message.
  snprintf(Config.Mcd1, sizeof(Config.Mcd1), "card1.mcr");
  ASSERT_TRUE(writeFile("card1.mcr", std::vector<u8>(kMcdSize, 0)));
  sioWriteCtrl16(kPort1);
  run(cardWrite(0, 4, frameOf(4)));
  snprintf(Config.Mcd1, sizeof(Config.Mcd1), "/dev/full");
  run(cardWrite(0, 5, frameOf(5)));
  EXPECT_EQ(screen.size(), 3u);
}

TEST_F(Sio, SaveMcdRefusesRangesOutsideTheImage) {
  std::vector<u8> file = pattern(kMcdSize, 8);
  ASSERT_TRUE(writeFile("card1.mcr", file));
  memset(Mcd1Data, 0x11, kMcdSize);
  struct Range {
    u32 adr;
    s32 size;
  } ranges[] = {{kMcdSize - 64, 128}, {kMcdSize, 1}, {0, -1}, {0xFFFFFFF0u, 32}, {0, (s32)kMcdSize + 1}};
  for (const Range& r : ranges) SaveMcd(Config.Mcd1, Mcd1Data, r.adr, r.size);
  EXPECT_EQ(readFile("card1.mcr"), file);
  // The edges of the image are inside.
  SaveMcd(Config.Mcd1, Mcd1Data, kMcdSize - 128, 128);
  SaveMcd(Config.Mcd1, Mcd1Data, 0, 0);
  std::fill(file.end() - 128, file.end(), 0x11);
  EXPECT_EQ(readFile("card1.mcr"), file);
}

// ---------------------------------------------------------------------------
// Save-state section.

TEST_F(Sio, TheSectionHoldsTheRegistersAndTransferState) {
  ModeReg = 0x004D;
  BaudReg = 0x0088;
  const Exchange read = cardRead(0x02, 0x10, frameOf(0));
  // After 20 bytes, the seventh reply (0x5C) sits at buffer index 0, so byte 20 is at index 13.
  // The remaining replies, bytes 7 to 140, fill indices 0 to 133, which gives the `bufcount` of
  // 133.
  run(Exchange(read.begin(), read.begin() + 20));
  std::vector<u8> s = section();
  ASSERT_EQ(s.size(), kSioFreezeSize);
  EXPECT_EQ(word(s, 256), (u32)StatReg);
  EXPECT_EQ(word(s, 260), 0x004Du);
  EXPECT_EQ(word(s, 264), (u32)kPort1);
  EXPECT_EQ(word(s, 268), 0x0088u);
  EXPECT_EQ(word(s, 272), 133u) << "bufcount";
  EXPECT_EQ(word(s, 276), 13u) << "parp";
  EXPECT_EQ(word(s, 280), 5u) << "mcdst";
  EXPECT_EQ(word(s, 284), 1u) << "rdwr";
  EXPECT_EQ(word(s, 288), 0x02u);
  EXPECT_EQ(word(s, 292), 0x10u);
  EXPECT_EQ(word(s, 296), 0u) << "padst";
  EXPECT_EQ(std::vector<u8>(s.begin() + 300, s.end()), std::vector<u8>(4096, 0));
  EXPECT_EQ(s[0], 0x5C);

  gzFile f = gzopen("mode2.gz", "wb");
  EXPECT_EQ(sioFreeze(f, 2), 0);
  // Mode 2 succeeds but leaves the stream where it was, so nothing is added to the file.
  EXPECT_EQ(gztell(f), 0);
  gzclose(f);
}

TEST_F(Sio, ARestoredSectionResumesAnExchangeMidway) {
  for (u32 f = 0; f < kMcdFrames; f++) memcpy(Mcd1Data + f * kMcdFrameSize, frameOf(f).data(), kMcdFrameSize);
  const Exchange whole = cardRead(0x01, 0x44, frameOf(0x144));
  // Byte 40 is the 30th data byte, so the cut falls well inside the frame, and the rest of the
  // data, the checksum and the end byte must come from the restored state.
  const size_t cut = 40;
  run(Exchange(whole.begin(), whole.begin() + cut));
  std::vector<u8> saved = section();

  // Something else happens to the port, then the state comes back.
  sioWriteCtrl16(0);
  sioWriteCtrl16(kPort2);
  run(cardWrite(0, 9, frameOf(99)));
  ModeReg = 0x1234;
  ASSERT_EQ(loadSection(saved), 0);
  EXPECT_EQ(CtrlReg, kPort1);
  expectExchange(Exchange(whole.begin() + cut, whole.end()));
  EXPECT_EQ(section()[0], 0x5C) << "the reply buffer came back too";
}

TEST_F(Sio, HostileSectionsAreRefusedAndChangeNothing) {
  const Exchange read = cardRead(0x00, 0x05, frameOf(0));
  run(Exchange(read.begin(), read.begin() + 12));
  const std::vector<u8> good = section();
  ASSERT_EQ(good.size(), kSioFreezeSize);
  struct Bad {
    const char* field;
    u32 offset, value;
  } bad[] = {
      {"bufcount", 272, 256}, {"bufcount", 272, 0xFFFFFFFF}, {"parp", 276, 256},
      {"parp", 276, 0x80000000}, {"mcdst", 280, 6},          {"rdwr", 284, 3},
      {"padst", 296, 3},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.field) + " " + std::to_string(b.value));
    std::vector<u8> s = good;
    le32w(s.data() + b.offset, b.value);
    EXPECT_EQ(loadSection(s), -1);
    EXPECT_EQ(section(), good);
  }
  for (size_t len : {(size_t)0, (size_t)100, (size_t)300, (size_t)kSioFreezeSize - 1}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(loadSection(std::vector<u8>(good.begin(), good.begin() + len)), -1);
    EXPECT_EQ(section(), good);
  }

  // The limits themselves, and bytes the section ignores, are taken.
  std::vector<u8> edge = good;
  le32w(edge.data() + 272, 255);
  le32w(edge.data() + 276, 255);
  le32w(edge.data() + 256, 0xABCD0005);  // StatReg in the low half
  le32w(edge.data() + 288, 0xFFFFFF07);  // adrH in the low byte
  memset(edge.data() + 300, 0xEE, 4096);
  ASSERT_EQ(loadSection(edge), 0);
  EXPECT_EQ(StatReg, 0x0005);
  std::vector<u8> now = section();
  EXPECT_EQ(word(now, 288), 7u);
  EXPECT_EQ(word(now, 276), 255u);
  for (int i = 0; i < 300; i++) sioWrite8(0), sioRead8();
}

// ---------------------------------------------------------------------------
// A guest program of the console's own instruction set talks to the port.

#ifdef CORVANE_GUEST_SIO_BIN  // built with the guest programs
TEST_F(Sio, AGuestProgramPollsThePadAndWritesAndReadsCardFrames) {
  std::vector<u8> image = readFile(CORVANE_GUEST_SIO_BIN);
  ASSERT_FALSE(image.empty()) << CORVANE_GUEST_SIO_BIN;
  LoadMcds(Config.Mcd1, Config.Mcd2);
  holdKeys(GP2X_A);    // CIRCLE, bit 13
  Config.HLE = 0;      // exceptions enter the program's own vector
  sioWriteCtrl16(0);
  ASSERT_EQ(guestWrite(0x80010000, image.data(), image.size()), 0);
  psxRegs->pc = 0x80010000;
  psxRegs->GPR.n.sp = kExeDefaultStack;
  ASSERT_EQ(intExecuteUntil(0x80010008, 40000000), 0) << "the program returned from main";
  EXPECT_EQ(psxRegs->GPR.n.v0, 0u) << "the frames read back as written";

  std::vector<u8> frameA(128), frameB(128);
  for (int i = 0; i < 128; i++) {
    frameA[i] = (u8)(i * 3 + 1);
    frameB[i] = (u8)(0xFF - i * 5);
  }
  Exchange want = {{0x01, 0x00, true}, {0x42, 0x41, true}, {0x00, 0x5A, true}, {0x00, 0xFF, true}, {0x00, 0xDF, false}};
  for (const Exchange& e : {cardWrite(0x00, 0x10, frameA), cardWrite(0x03, 0xFF, frameB), cardRead(0x00, 0x10, frameA),
                            cardRead(0x03, 0xFF, frameB)})
    want.insert(want.end(), e.begin(), e.end());
  want.insert(want.end(), {{0x01, 0x00, true}, {0x42, 0xFF, true}, {0x00, 0xFF, true}});

  constexpr u32 kMailbox = 0x80100000;
  u32 count = 0, irqs = 0;
  ASSERT_EQ(guestRead(kMailbox, &count, 4), 0);
  ASSERT_EQ(guestRead(kMailbox + 4, &irqs, 4), 0);
  ASSERT_EQ(count, want.size());
  std::vector<u8> replies(count), came(count);
  ASSERT_EQ(guestRead(kMailbox + 8, replies.data(), count), 0);
  ASSERT_EQ(guestRead(kMailbox + 8 + 1024, came.data(), count), 0);
  for (size_t i = 0; i < count; i++) {
    EXPECT_EQ(replies[i], want[i].reply) << "byte " << i;
    EXPECT_EQ(came[i] != 0, want[i].irq) << "interrupt after byte " << i;
  }
  EXPECT_GE(irqs, count - 1) << "the handler took the port's interrupts";

  std::vector<u8> file(kMcdSize, 0);
  std::copy(frameA.begin(), frameA.end(), file.begin() + 0x10 * 128);
  std::copy(frameB.begin(), frameB.end(), file.begin() + 0x3FF * 128);
  EXPECT_EQ(readFile("card1.mcr"), file);
}
#endif

}  // namespace
