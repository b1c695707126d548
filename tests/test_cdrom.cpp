// The CD-ROM controller driven through its four byte ports and DMA 3 as a
// game drives it, with time advanced through the machine core's event update,
// against a disc image made here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include "cdr/oldversion/cdriso.h"
#include "cdrom.h"
#include "counters_new.h"
#include "discimage.h"
#include "dma.h"
#include "fakes.h"
#include "hw.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include "spu.h"

// The reader's track and status calls, failing or reporting the lid open on
// demand; otherwise the reader answers.
static bool readerFails;
static u32 lidStatus;   // Status the reader reports
static int discChecks;  // CheckCdrom calls
s32 fake_CDR_getTN(u8* buffer) { return readerFails ? -1 : real_CDR_getTN(buffer); }
s32 fake_CDR_getTD(u8 track, u8* buffer) { return readerFails ? -1 : real_CDR_getTD(track, buffer); }
s32 fake_CDR_getStatus(CdrStat* stat) {
  s32 rc = real_CDR_getStatus(stat);
  stat->Status = lidStatus;
  return rc;
}
s32 fake_CheckCdrom() {
  discChecks++;
  return 0;
}

namespace {

constexpr u32 kPort = 0x1F801800;
constexpr u32 kFileSectors = 24;
// CPU cycles for one sector at single speed: 33868800 cycles a second divided by 75 sectors. Mode
// bit 0x80 doubles the speed, so tests using it expect half, 225792.
constexpr u32 kSectorTime = 451584;
constexpr u32 kCmd = 0x800;

// Byte i of the file's sector k; the sector number also sits in its first word.
u8 pattern(u32 k, u32 i) {
  if (i < 4) return (u8)(k >> (8 * i));
  // i * 11 alone repeats every 256 bytes as a byte value; adding i >> 8 makes each 256-byte
  // stretch differ from the one before. In sector 2, byte 4 is 118 and byte 260 is 119, so a read
  // that lands 256 bytes off is noticed.
  return (u8)(k * 37 + i * 11 + (i >> 8));
}

// One request to discard translated code, as DMA makes after writing RAM: where it starts and how
// many 32-bit words it covers.
struct ClearCall {
  u32 addr, words;
};
std::vector<ClearCall> clears;
void recordClear(u32 addr, u32 words) { clears.push_back({addr, words}); }

// Holds for 0 to 99: 59 becomes 5 * 16 + 9 = 0x59.
u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

// Fixture that starts the machine, swaps in a CPU table that records code discards, and opens a
// freshly built disc. A test writes a command, lets cycles pass until the interrupt, reads the
// cause and then the results, and acknowledges before waiting again. The helpers leave a register
// bank selected, and selecting bank 0 drops unread results, so their order matters.
class Cdrom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(guestMachineStart(), 0);
    savedCpu_ = psxCpu;
    // The table is copied so that Clear alone can be replaced while the other entries keep
    // working; the shared table stays unchanged and TearDown points psxCpu back to it.
    cpu_ = *psxCpu;
    cpu_.Clear = recordClear;
    psxCpu = &cpu_;
    clears.clear();
    savedMuted_ = iSoundMuted;

    std::vector<u8> data(kFileSectors * kDiscDataSector);
    for (u32 k = 0; k < kFileSectors; k++)
      for (u32 i = 0; i < kDiscDataSector; i++) data[k * kDiscDataSector + i] = pattern(k, i);
    DiscLayout layout;
    raw_ = discBuildIso({{"DATA.BIN;1", data}}, "CORVANE", &layout);
    // The builder chooses where the file goes, so its first sector is looked up by name; every
    // later sector number is relative to it.
    first_ = layout.lba.at("DATA.BIN;1");
    ASSERT_TRUE(discWriteFile("cdrom.bin", raw_));
    strcpy(path_, "cdrom.bin");
    // packfile points into this fixture's own array, so it must be set to null in TearDown, before
    // the array goes away.
    packfile = path_;
    ASSERT_EQ(CDR_open(), 0);
  }
  void TearDown() override {
    readerFails = false;
    lidStatus = 0;
    discChecks = 0;
    CDR_close();
    packfile = nullptr;
    psxCpu = savedCpu_;
    iSoundMuted = savedMuted_;
    Config.Xa = 0;
  }

  static void w(u32 reg, u8 v) { psxHwWrite8(kPort + reg, v); }
  static u8 r(u32 reg) { return psxHwRead8(kPort + reg); }
  static u32 istat() { return psxHu32(kHwIStat); }
  static void clearIstat() { psxHu32w(kHwIStat, 0); }
  static bool cdIrq() { return istat() & PSXIRQ_CDROM; }
  // A reset drive with no event pending and no interrupt requested.
  static void restart() {
    // Resetting the record does not by itself drop an event already scheduled or a request already
    // raised; left in place, either would be taken for an answer in the next row of a looping
    // test.
    cdrReset();
    psxRegs->interrupt = 0;
    clearIstat();
  }

  // Time passes in small steps, each followed by the core's event update.
  static void advance(u32 cycles) {
    // The last step is shortened so that the total is exact: 0x7F0 cycles are 31 steps of 64 and
    // one of 48. Tests that check for an answer 16 cycles early depend on this.
    while (cycles) {
      u32 d = cycles < 64 ? cycles : 64;
      psxRegs->cycle += d;
      update_hw(0);
      cycles -= d;
    }
  }
  // Runs until the CD-ROM requests an interrupt; the cycles it took, or ~0.
  static u32 untilIrq(u32 limit) {
    // The request is looked at before time moves, so one left over from earlier returns 0 at once;
    // ack() has to clear it first. The count comes in steps of 16, so it can exceed the true
    // moment by up to one step.
    for (u32 t = 0; t < limit; t += 16) {
      if (cdIrq()) return t;
      psxRegs->cycle += 16;
      update_hw(0);
    }
    return cdIrq() ? limit : ~0u;
  }

  static void command(u8 cmd, std::initializer_list<u8> params = {}) {
    // Bank 0 is where registers 1 and 2 take commands and parameters. Selecting it also empties
    // the result and parameter queues, so results must be read before the next command, and the
    // parameters must come ahead of the command byte that consumes them.
    w(0, 0);
    for (u8 p : params) w(2, p);
    w(1, cmd);
  }
  static u8 cause() {
    // Bank 1 is selected because bank 0 reads 0xFF here and would drop the results. The mask
    // removes the upper bits: 0xE3 becomes cause 3. Bank 1 stays selected, which lets results()
    // follow.
    w(0, 1);
    return r(3) & 7;
  }
  static std::vector<u8> results() {
    // Bit 0x20 of register 0 says that a result byte is waiting. The limit of 16, twice the
    // longest result, ends the loop should that bit never clear.
    std::vector<u8> out;
    while ((r(0) & 0x20) && out.size() < 16) out.push_back(r(1));
    return out;
  }
  static void ack() {
    // Writing 7 in bank 1 releases the controller's cause, which is what lets a second stage or
    // the next sector be scheduled. The request in I_STAT is separate and must be cleared too, or
    // untilIrq() would return immediately.
    w(0, 1);
    w(3, 7);
    clearIstat();
  }
  // Waits for the next answer; its cause (0 when none came) and result bytes.
  static u8 answer(std::vector<u8>* res, u32 limit = 0x50000) {
    // On a timeout *res keeps its old contents. The default limit exceeds 0x40000, the longest
    // delay before a first answer, which Pause has.
    if (untilIrq(limit) == ~0u) return 0;
    u8 c = cause();
    *res = results();
    return c;
  }

  // Setloc to the file's sector k; the read starts there.
  void seekTo(u32 k) {
    // Disc time starts 150 sectors before sector 0, that is two seconds at 75 sectors a second; a
    // minute is 4500. Sector 16 gives 166, hence 0 minutes, 2 seconds, 16 frames.
    u32 t = first_ + k + 150;
    setlocTime(t / 4500, (t / 75) % 60, t % 75);
  }
  // A command answered with the acknowledge cause, then acknowledged.
  static void exchange(u8 cmd, std::initializer_list<u8> params = {}) {
    command(cmd, params);
    std::vector<u8> res;
    // A failed ASSERT here leaves only this helper; the test itself runs on.
    ASSERT_EQ(answer(&res), 3) << CmdName[cmd];
    ack();
  }
  // Takes plain binary numbers and converts them, unlike command(CdlSetloc, ...), whose parameters
  // must already be BCD.
  void setlocTime(u32 m, u32 s, u32 f) { exchange(CdlSetloc, {bcd(m), bcd(s), bcd(f)}); }
  // Returns once the read command is acknowledged, with the first sector still to come. The mode
  // goes first because it sets the speed and where the data starts.
  void startRead(u8 mode, u8 cmd = CdlReadN) {
    exchange(CdlSetmode, {mode});
    exchange(cmd);
  }
  // Waits for the next sector; true when it came with the data-ready cause.
  static bool deliver() {
    // The limit is a whole single-speed sector time plus some slack, so it covers both speeds. The
    // sector is neither read nor acknowledged here; the caller does both before asking for the
    // next.
    if (untilIrq(kSectorTime + 0x1000) == ~0u) return false;
    return cause() == 1;
  }

  const u8* sectorData(u32 k) { return discSectorData(raw_, first_ + k); }
  // The full raw sector, beginning with its 12 sync bytes; the header follows at 12, the subheader
  // at 16 and the data at 24. The controller's buffer leaves out the sync, hence the + 12 in the
  // comparisons.
  const u8* sectorRaw(u32 k) { return &raw_[(size_t)(first_ + k) * kDiscRawSector]; }

  std::vector<u8> raw_;
  u32 first_ = 0;
  char path_[64];
  psxCpuTable cpu_{};
  psxCpuTable* savedCpu_ = nullptr;
  int savedMuted_ = 1;
};

// ---- Registers ---------------------------------------------------------------

TEST_F(Cdrom, BankZeroClearsResultAndParametersBankOneKeepsThem) {
  command(CdlNop);
  std::vector<u8> res;
  advance(kCmd);
  w(2, 0x11);  // bank 0 after the command: a parameter
  w(0, 1);
  // The mask keeps the results-waiting bit 0x20 and the two bank bits; 0x21 is therefore unread
  // results with bank 1 selected.
  EXPECT_EQ(r(0) & 0x23, 0x21) << "results waiting, bank 1";
  EXPECT_EQ(cdr.ParamC, 1);
  w(0, 0);
  EXPECT_EQ(r(0) & 0x20, 0);
  EXPECT_EQ(cdr.ParamC, 0);
  EXPECT_EQ(cdr.ParamP, 0);
  EXPECT_EQ(r(0) & 0x18, 0x18) << "always set";
}

TEST_F(Cdrom, NinthParameterIsDropped) {
  w(0, 0);
  for (u8 i = 1; i <= 9; i++) w(2, i);
  EXPECT_EQ(cdr.ParamC, 8);
  EXPECT_EQ(cdr.ParamP, 8);
  EXPECT_EQ(cdr.Param[7], 8);
}

TEST_F(Cdrom, Register3ShowsTheCausePerBank) {
  w(0, 1);
  EXPECT_EQ(r(3), 0) << "nothing waiting";
  command(CdlNop);
  advance(kCmd);
  w(0, 1);
  // 0xE0 with cause 3, acknowledge, in the low three bits.
  EXPECT_EQ(r(3), 0xE3);
  EXPECT_EQ(psxHu8(0x1803), 0xE3) << "mirrored in the I/O image";
  w(0, 0);
  EXPECT_EQ(r(3), 0xFF);
}

TEST_F(Cdrom, AcknowledgingAnAnswerLeavesNothingQueued) {
  command(CdlNop);
  advance(kCmd);
  // 0xFF marks an answer with no second stage. The acknowledgement turns it into 0 instead of
  // scheduling another event.
  EXPECT_EQ(cdr.Irq, 0xFF);
  ack();
  EXPECT_EQ(cdr.Irq, 0);
  EXPECT_EQ(cdr.Stat, 0);
  EXPECT_FALSE(psxEventPending(PSXINT_CDR));
}

// Bank 1's register 3 clears the flags whose bits are written: the three low
// ones together acknowledge the answer, bit 6 empties the parameter queue.
TEST_F(Cdrom, Register3AcknowledgesWithTheLowThreeBitsAndClearsParametersWithBit6) {
  struct Case {
    u8 bank, value;
    bool acks, clears;
  } cases[] = {
      {1, 0x07, true, false}, {1, 0x1F, true, false}, {1, 0x5F, true, true},  {1, 0xFF, true, true},
      {1, 0x47, true, true},  {1, 0x40, false, true}, {1, 0x03, false, false}, {1, 0x18, false, false},
      {0, 0x1F, false, false}, {0, 0x5F, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bank " << (int)c.bank << " value " << std::hex << (int)c.value);
    restart();
    command(CdlNop);
    advance(kCmd);
    ASSERT_NE(cdr.Stat, 0);
    w(0, 0);
    w(2, 0x11);
    w(2, 0x22);
    if (c.bank) w(0, 1);  // selecting bank 0 would empty the queue itself
    w(3, c.value);
    EXPECT_EQ(cdr.Stat == 0, c.acks);
    EXPECT_EQ(cdr.ParamC == 0 && cdr.ParamP == 0, c.clears);
    if (c.acks) {
      EXPECT_EQ(cdr.Irq, 0) << "the answer of a completion is gone";
    }
  }
}

TEST_F(Cdrom, ResultReadsStayInsideTheRecord) {
  // Bank 1's write of 7 to register 2 makes results readable with a stale count.
  memset(cdr.Result, 0x5A, sizeof(cdr.Result));
  // With the count at 0 a position compared only for equality with it would run past the end. The
  // eight stored bytes may come out, and after them zeros.
  cdr.ResultC = 0;
  w(0, 1);
  w(2, 7);
  EXPECT_EQ(cdr.Ctrl & 3, 0) << "bank 0 again";
  for (int i = 0; i < 8; i++) EXPECT_EQ(r(1), 0x5A);
  // More than 256 reads, so a byte-wide position that kept counting would wrap round and show 0x5A
  // again.
  for (int i = 0; i < 300; i++) EXPECT_EQ(r(1), 0) << i;
  EXPECT_LE(cdr.ResultP, 8);
}

// ---- The command set: one row per command ---------------------------------------

struct CommandRow {
  // What one command must do from a freshly reset drive. The result carries the status as it was
  // when the answer was formed, while statAfter is what the record holds afterwards: Play answers
  // 0x02 and leaves 0x82.
  const char* name;
  u8 cmd;
  std::vector<u8> params;
  u32 delay;            // to the first answer
  u8 cause;             // first answer's cause
  std::vector<u8> result;
  u8 statAfter;         // status byte once the first answer is taken
  u8 cause2;            // second stage's cause, 0 for none
  std::vector<u8> result2;
};

// Expected values assume restart() before every row, so nothing carries over: Nop answers 0x00
// because no earlier command has set the 0x02 bit. GetlocP's fourth byte is the seconds less the
// two-second lead, so from position zero it is 0 - 2 = 0xFE.
const std::vector<CommandRow>& commandRows() {
  static const std::vector<CommandRow> rows = {
      {"Sync", CdlSync, {}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"Nop", CdlNop, {}, kCmd, 3, {0x00}, 0x00, 0, {}},
      {"Setloc", CdlSetloc, {0x00, 0x02, 0x16}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"Play", CdlPlay, {}, kCmd, 3, {0x02}, 0x82, 0, {}},
      {"Forward", CdlForward, {}, kCmd, 2, {0x02}, 0x02, 0, {}},
      {"Backward", CdlBackward, {}, kCmd, 2, {0x02}, 0x02, 0, {}},
      {"Standby", CdlStandby, {}, kCmd, 2, {0x02}, 0x02, 0, {}},
      {"Stop", CdlStop, {}, kCmd, 2, {0x00}, 0x00, 0, {}},
      {"Pause", CdlPause, {}, 0x40000, 3, {0x00}, 0x00, 2, {0x02}},
      {"Init", CdlInit, {}, kCmd, 3, {0x02}, 0x02, 2, {0x02}},
      {"Mute", CdlMute, {}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"Demute", CdlDemute, {}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"Setfilter", CdlSetfilter, {3, 4}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"Setmode", CdlSetmode, {0x80}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"Getmode", CdlGetmode, {}, kCmd, 3, {0x02, 0x00, 0x01, 0x01, 0x00, 0x00}, 0x02, 0, {}},
      {"GetlocL", CdlGetlocL, {}, kCmd, 3, {0, 0, 0, 0, 0, 0, 0, 0}, 0x00, 0, {}},
      {"GetlocP", CdlGetlocP, {}, kCmd, 3, {1, 1, 0, 0xFE, 0, 0, 0, 0}, 0x00, 0, {}},
      {"GetTN", CdlGetTN, {}, kCmd, 3, {0x02, 0x01, 0x01}, 0x02, 0, {}},
      {"GetTD", CdlGetTD, {0x01}, kCmd, 3, {0x02, 0x00, 0x02, 0x00}, 0x02, 0, {}},
      {"SeekL", CdlSeekL, {}, kCmd, 3, {0x02}, 0x42, 2, {0x02}},
      {"SeekP", CdlSeekP, {}, kCmd, 3, {0x02}, 0x42, 2, {0x02}},
      {"Test20", CdlTest, {0x20}, kCmd, 3, {0x94, 0x09, 0x19, 0xC0}, 0x00, 0, {}},
      {"Test22", CdlTest, {0x22}, kCmd, 3, {'f', 'o', 'r', ' ', 'U', 'S', '/', 'A'}, 0x00, 0, {}},
      {"Test23", CdlTest, {0x23}, kCmd, 3, {'C', 'X', 'D', '1', '7', '8', '2', 'B'}, 0x00, 0, {}},
      {"Test24", CdlTest, {0x24}, kCmd, 3, {'C', 'X', 'D', '2', '5', '1', '6', 'Q'}, 0x00, 0, {}},
      {"Test25", CdlTest, {0x25}, kCmd, 3, {'C', 'X', 'D', '1', '1', '9', '9', 'B'}, 0x00, 0, {}},
      {"ID", CdlID, {}, kCmd, 2, {0x08, 0x00, 0x00, 0x00, 0x53, 0x43, 0x45, 0x41}, 0x00, 0, {}},
      {"Reset", CdlReset, {}, kCmd, 3, {0x02}, 0x02, 0, {}},
      {"ReadToc", CDlReadToc, {}, kCmd, 3, {0x02}, 0x02, 2, {0x02}},
  };
  return rows;
}

TEST_F(Cdrom, EveryCommandAnswersThroughTheEventQueue) {
  for (const CommandRow& row : commandRows()) {
    SCOPED_TRACE(row.name);
    restart();
    // Written out by hand because command() takes an initializer list and the row holds a vector.
    w(0, 0);
    for (u8 p : row.params) w(2, p);
    w(1, row.cmd);
    EXPECT_EQ(r(0) & 0x80, 0x80) << "busy";
    ASSERT_TRUE(psxEventPending(PSXINT_CDR));
    // intCycle[3] holds the pending PSXINT_CDR event's delay, not the cycle at which it falls due,
    // so it compares directly with the row.
    EXPECT_EQ(psxRegs->intCycle[3], row.delay);
    // Stopping one 16-cycle step short shows that the answer comes no earlier than its delay; the
    // next step must then bring it.
    advance(row.delay - 16);
    EXPECT_FALSE(cdIrq()) << "nothing answers early";
    advance(16);
    ASSERT_TRUE(cdIrq());
    EXPECT_EQ(r(0) & 0x80, row.cmd == CdlPause ? 0x80 : 0) << "busy cleared (pause: set again)";
    EXPECT_EQ(cause(), row.cause);
    EXPECT_EQ(results(), row.result);
    EXPECT_EQ(cdr.StatP, row.statAfter);
    ack();
    if (!row.cause2) {
      EXPECT_FALSE(psxEventPending(PSXINT_CDR)) << "no second stage";
      continue;
    }
    ASSERT_TRUE(psxEventPending(PSXINT_CDR));
    // The second stage is timed from the acknowledgement, so a guest that acknowledges late also
    // gets it late.
    EXPECT_EQ(psxRegs->intCycle[3], kCmd);
    advance(kCmd);
    ASSERT_TRUE(cdIrq());
    EXPECT_EQ(cause(), row.cause2);
    EXPECT_EQ(results(), row.result2);
    ack();
    EXPECT_FALSE(psxEventPending(PSXINT_CDR));
  }
}

TEST_F(Cdrom, CommandsWithoutHandlerAreIgnored) {
  for (u8 cmd : {18, 23, 24, 29, 31, 0x80, 0xFF}) {
    SCOPED_TRACE(cmd);
    cdrReset();
    psxRegs->interrupt = 0;
    command(cmd);
    // The number is recorded even though nothing is scheduled for it.
    EXPECT_EQ(cdr.Cmd, cmd);
    EXPECT_EQ(r(0) & 0x80, 0);
    EXPECT_FALSE(psxEventPending(PSXINT_CDR));
  }
  // Bank 1 takes no commands either.
  w(0, 1);
  w(1, CdlNop);
  EXPECT_FALSE(psxEventPending(PSXINT_CDR));
}

TEST_F(Cdrom, SetlocTakesBcdAndInitAndTracksKeepTheirBounds) {
  command(CdlSetloc, {0x00, 0x02, 0x16});
  // Setloc converts and stores its parameters when the command byte is written, so no time passes
  // before the check: BCD 0x16 is stored as 16.
  EXPECT_EQ(cdr.SetSector[0], 0);
  EXPECT_EQ(cdr.SetSector[1], 2);
  EXPECT_EQ(cdr.SetSector[2], 16);
  EXPECT_EQ(cdr.Seeked, 0);

  // Tracks 170 and 1 are the ends at which Forward and Backward stop. The commands overwrite each
  // other unanswered, which is enough because the track would move at the write.
  cdr.CurTrack = 170;
  command(CdlForward);
  EXPECT_EQ(cdr.CurTrack, 170);
  cdr.CurTrack = 1;
  command(CdlBackward);
  EXPECT_EQ(cdr.CurTrack, 1);

  cdr.StatP = 0xE0;
  command(CdlInit);
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 3);
  EXPECT_EQ(res, std::vector<u8>{0x02}) << "whatever the status was";
  ack();
  ASSERT_EQ(answer(&res), 2);
  EXPECT_EQ(cdr.Init, 1);
}

TEST_F(Cdrom, TestWithAnUnknownSubcommandKeepsTheResultBytes) {
  // Leaves 94 09 19 C0 in the result bytes. Starting the next command resets the queue's counters
  // but not those bytes, so an unknown subcommand still shows them.
  exchange(CdlTest, {0x20});
  command(CdlTest, {0x21});
  advance(kCmd);
  EXPECT_EQ(cause(), 3);
  EXPECT_EQ(cdr.Result[0], 0x94);
  EXPECT_EQ(cdr.Result[3], 0xC0);
}

TEST_F(Cdrom, Reg2Of0x18SilencesAnswersButNotSectors) {
  // The seek goes first because its exchange waits for an interrupt, which the 0x18 written next
  // would withhold.
  seekTo(0);
  w(0, 1);
  w(2, 0x18);
  clearIstat();
  command(CdlNop);
  // untilIrq() cannot be used while answers are silent, so the known delay is waited out instead.
  // The cause must still be acknowledged, or it would hold up the next answer.
  advance(kCmd);
  EXPECT_FALSE(cdIrq());
  EXPECT_EQ(cause(), 3) << "the cause is set all the same";
  EXPECT_EQ(results(), std::vector<u8>{0x02});
  ack();
  command(CdlReadN);
  advance(kCmd);
  EXPECT_FALSE(cdIrq());
  ack();
  EXPECT_TRUE(deliver()) << "a sector delivery still interrupts";
}

TEST_F(Cdrom, AnswerRetriesEvery0x800WhileUnacknowledged) {
  seekTo(0);
  startRead(0x80);
  // A Nop written shortly before the next sector: the sector's cause arrives
  // first and the Nop's answer waits for its acknowledgement.
  u32 t = kSectorTime / 2 - 0x400;
  advance(t);
  command(CdlNop);
  advance(0x400);
  ASSERT_TRUE(cdIrq());
  EXPECT_EQ(cause(), 1);
  for (int i = 0; i < 3; i++) {
    advance(kCmd);
    EXPECT_EQ(cdr.Stat, 1);
    EXPECT_EQ(cdr.Irq, CdlNop) << "keeps its code";
    ASSERT_TRUE(psxEventPending(PSXINT_CDR));
    EXPECT_EQ(psxRegs->intCycle[3], kCmd);
  }
  results();
  ack();
  advance(16);
  EXPECT_EQ(cause(), 3) << "the Nop answers once acknowledged";
}

TEST_F(Cdrom, ACommandOverAnUnacknowledgedAnswerDropsItsSecondStage) {
  command(CdlSeekL);
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 3);
  // This is the code under which the seek's second stage waits.
  EXPECT_EQ(cdr.Irq, 0x35);
  // Only the request is cleared, not the cause, so the seek's first answer is still unacknowledged
  // when the Nop is written over it.
  clearIstat();
  command(CdlNop);
  EXPECT_EQ(cdr.Stat, 0);
  EXPECT_EQ(cdr.Irq, CdlNop);
  ASSERT_EQ(answer(&res), 3);
  ack();
  EXPECT_EQ(cdr.Irq, 0);
  advance(4 * kCmd);
  EXPECT_FALSE(cdIrq()) << "the seek's second answer is gone";
}

TEST_F(Cdrom, ReaderFailuresAnswerADiscError) {
  readerFails = true;
  // Recognisable bytes from before: 0x40 becomes 0x41 with the error bit 0x01 added, and 0x77
  // passes through because a failed call fills in nothing.
  cdr.Result[0] = 0x40;
  cdr.Result[1] = 0x77;
  command(CdlGetTN);
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 5);
  EXPECT_EQ(res, (std::vector<u8>{0x41, 0x77, 0x00})) << "the error bit over the bytes as they were";
  ack();
  command(CdlGetTD, {0x01});
  ASSERT_EQ(answer(&res), 5);
  EXPECT_EQ(res, (std::vector<u8>{0x41, 0x77, 0x00, 0x00})) << "four bytes announced";
  ack();
  // Play only skips the play call.
  command(CdlPlay);
  ASSERT_EQ(answer(&res), 3);
  EXPECT_EQ(cdr.Play, 1);
}

TEST_F(Cdrom, NopReportsTheLidAndReadsTheDiscOnceShut) {
  lidStatus = 0x10;
  command(CdlNop);
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 5);
  // The lid bit 0x10 together with the error bit 0x01, under cause 5.
  EXPECT_EQ(res, std::vector<u8>{0x11});
  ack();
  EXPECT_EQ(discChecks, 0);
  lidStatus = 0;
  command(CdlNop);
  ASSERT_EQ(answer(&res), 3);
  EXPECT_EQ(res, std::vector<u8>{0x02}) << "motor on again";
  EXPECT_EQ(cdr.StatP & 0x02, 0x02);
  // The disc is examined on the first Nop that finds the lid shut again, not while it is open.
  EXPECT_EQ(discChecks, 1);
}

// ---- Reading -----------------------------------------------------------------

TEST_F(Cdrom, ReadNDeliversSectorsOneSectorTimeApart) {
  for (u8 mode : {0x00, 0x80}) {
    SCOPED_TRACE(mode);
    restart();
    seekTo(2);
    exchange(CdlSetmode, {mode});
    command(CdlReadN);
    std::vector<u8> res;
    ASSERT_EQ(answer(&res), 3);
    EXPECT_EQ(res, std::vector<u8>{0x02});
    // 0x62 is 0x02 with reading 0x20 and seeking 0x40. The command's own answer was formed before
    // those bits were set, and the first sector's 0x22 shows the seek finished.
    EXPECT_EQ(cdr.StatP, 0x62) << "seeking shows from the next answer";
    ack();
    u32 expect = mode ? kSectorTime / 2 : kSectorTime;
    ASSERT_TRUE(psxEventPending(PSXINT_CDREAD));
    EXPECT_EQ(psxRegs->intCycle[19], expect);
    for (u32 k = 2; k < 5; k++) {
      u32 took = untilIrq(expect + 64);
      ASSERT_NE(took, ~0u);
      // One polling step of tolerance, since time is sampled every 16 cycles.
      EXPECT_GE(took + 16, expect);
      EXPECT_EQ(cause(), 1);
      EXPECT_EQ(results(), std::vector<u8>{0x22});
      EXPECT_EQ(r(0) & 0x40, 0x40) << "data present";
      // The buffer is kCdrSectorSize long but holds a sector without its sync, so its last 12
      // bytes are not sector data and are left out.
      EXPECT_EQ(memcmp(cdr.Transfer, sectorRaw(k) + 12, kCdrSectorSize - 12), 0);
      ack();
      ASSERT_TRUE(psxEventPending(PSXINT_CDREAD));
      EXPECT_EQ(psxRegs->intCycle[19], expect) << "one sector time from the acknowledgement";
    }
  }
}

TEST_F(Cdrom, ReadSReadsAsReadNDoes) {
  seekTo(10);
  startRead(0x80, CdlReadS);
  EXPECT_EQ(cdr.Reading, 2u);
  for (u32 k = 10; k < 12; k++) {
    ASSERT_TRUE(deliver());
    EXPECT_EQ(memcmp(cdr.Transfer, sectorRaw(k) + 12, kCdrSectorSize - 12), 0);
    results();
    ack();
  }
  // A new read command cancels the pending sector and starts afresh.
  command(CdlReadN);
  // The cancelling happens as the command is written, before its answer.
  EXPECT_FALSE(psxEventPending(PSXINT_CDREAD));
  EXPECT_EQ(cdr.Readed, 0xFF);
}

TEST_F(Cdrom, DataRequestStartsAtTheDataOrTheHeaderByMode) {
  struct Row {
    u8 mode;
    // 24 skips sync, header and subheader; 12 skips the sync alone. Mode bit 0x20 chooses between
    // them, and 0x10 makes no difference here.
    u32 offset;  // into the raw sector
  };
  for (Row row : {Row{0x00, 24}, Row{0x10, 24}, Row{0x20, 12}, Row{0x30, 12}}) {
    SCOPED_TRACE(row.mode);
    restart();
    seekTo(3);
    startRead(row.mode);
    ASSERT_TRUE(deliver());
    w(0, 0);
    w(3, 0x80);
    for (u32 i = 0; i < 32; i++) ASSERT_EQ(r(2), sectorRaw(3)[row.offset + i]) << i;
    w(3, 0x80);  // a second request before the next sector does nothing
    // Byte 32 follows on from the loop above; had the second request rewound the position, the
    // first byte would come again.
    EXPECT_EQ(r(2), sectorRaw(3)[row.offset + 32]);
  }
}

TEST_F(Cdrom, DataPortEndsWithTheSector) {
  seekTo(1);
  startRead(0x20);
  ASSERT_TRUE(deliver());
  w(0, 0);
  w(3, 0x80);
  for (u32 i = 0; i < kCdrSectorSize - 12; i++) ASSERT_EQ(r(2), sectorRaw(1)[12 + i]);
  for (u32 i = 0; i < 12; i++) r(2);  // the tail of the record's buffer
  for (u32 i = 0; i < 5000; i++) ASSERT_EQ(r(2), 0) << i;
  EXPECT_EQ(cdrTransferPos, kCdrSectorSize);
}

TEST_F(Cdrom, Dma3CopiesTheSectorAndDiscardsCode) {
  seekTo(4);
  startRead(0x00);
  ASSERT_TRUE(deliver());
  w(0, 0);
  w(3, 0x80);
  // Bit 19 enables the completion interrupt of channel 3, and bit 27, checked below, is its flag.
  // In DPCR, bit 15 enables the channel.
  psxHu32w(kHwDicr, 0x00080000);
  clearIstat();
  psxHu32w(kHwDpcr, 0x8000);
  psxHwWrite32(0x1F8010B0, 0x80100000);
  // One block of 0x200 words, which is 2048 bytes: the data part of a sector. The control word
  // must be written last because its start bit runs the transfer, and it is finished when the
  // write returns.
  psxHwWrite32(0x1F8010B4, 0x00010200);
  psxHwWrite32(0x1F8010B8, 0x11000000);
  EXPECT_EQ(memcmp(psxM + 0x100000, sectorData(4), 2048), 0);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].addr, 0x80100000u);
  EXPECT_EQ(clears[0].words, 512u);
  EXPECT_EQ(psxHu32(kHwDmaChcr(3)) & kDmaBusy, 0u);
  EXPECT_EQ(psxHu32(kHwDicr) & 0x08000000, 0x08000000u);
  EXPECT_TRUE(istat() & PSXIRQ_DMA);
  // The port goes on where DMA stopped.
  EXPECT_EQ(r(2), sectorRaw(4)[24 + 2048]);
}

TEST_F(Cdrom, Dma3StopsAtTheSectorAndAtTheEndOfRam) {
  seekTo(5);
  startRead(0x00);
  ASSERT_TRUE(deliver());
  w(0, 0);
  w(3, 0x80);
  memset(psxM + 0x100000, 0xEE, 0x4000);
  // 0x1000 words, far more than the sector has left. What the buffer cannot supply is filled with
  // zeros, so the guest finds no old RAM contents there.
  psxDma3(0x00100000, 0x00001000, 0x11000000);  // 16 KB asked for
  u32 avail = kCdrSectorSize - 12;
  EXPECT_EQ(memcmp(psxM + 0x100000, cdr.Transfer + 12, avail), 0);
  for (u32 i = avail; i < 0x4000; i++) ASSERT_EQ((u8)psxM[0x100000 + i], 0) << "zero-filled at " << i;
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].words, 0x1000u) << "over everything written";

  // At the end of RAM only what fits is written.
  cdrTransferPos = 12;
  clears.clear();
  psxDma3(0x801FFF00, 0x00000200, 0x11400100);
  EXPECT_EQ(memcmp(psxM + 0x1FFF00, cdr.Transfer + 12, 0x100), 0);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].addr, 0x801FFF00u);
  // 0x801FFF00 lies 0x100 bytes below the end of the 2 MB of RAM, so of the 512 words asked for,
  // 64 are written and discarded as code.
  EXPECT_EQ(clears[0].words, 64u);
}

TEST_F(Cdrom, Dma3WithoutRequestOrOtherModeCopiesNothingButCompletes) {
  struct Row {
    u32 chcr;
    bool request;
  };
  for (Row row : {Row{0x11000000, false}, Row{0x01000200, true}}) {
    cdrReset();
    // Readed at 1 stands for a data request made on register 3. The two rows each lack one
    // condition: the first the request, the second the transfer mode.
    cdr.Readed = row.request ? 1 : 0;
    cdrTransferPos = 12;
    memset(psxM + 0x100000, 0xEE, 16);
    clears.clear();
    psxHu32w(kHwDicr, 0x00080000);
    // Calling psxDma3 directly bypasses the register write, so the busy bit is placed here for the
    // completion to clear. A guest polling that bit would otherwise wait for ever.
    psxHu32w(kHwDmaChcr(3), row.chcr);
    psxDma3(0x80100000, 0x00010200, row.chcr);
    EXPECT_EQ((u8)psxM[0x100000], 0xEE);
    EXPECT_TRUE(clears.empty());
    EXPECT_EQ(psxHu32(kHwDmaChcr(3)) & kDmaBusy, 0u);
    EXPECT_EQ(psxHu32(kHwDicr) & 0x08000000, 0x08000000u);
  }
}

TEST_F(Cdrom, SetSectorAdvancesAcrossSecondAndMinute) {
  cdr.Reading = 1;
  cdr.SetSector[0] = 0;
  cdr.SetSector[1] = 59;
  // Frame 74 is the last of its second and second 59 the last of its minute, so one step carries
  // twice: 0:59:74 becomes 1:0:0.
  cdr.SetSector[2] = 74;
  cdrReadInterrupt();
  EXPECT_EQ(cdr.SetSector[0], 1);
  EXPECT_EQ(cdr.SetSector[1], 0);
  EXPECT_EQ(cdr.SetSector[2], 0);
  EXPECT_EQ(cdr.Prev[0], 0x01) << "the next sector is read at once";
}

TEST_F(Cdrom, AutoPauseAtTheEndOfTheFile) {
  seekTo(kFileSectors - 1);  // the file's last sector carries end-of-file
  startRead(0x02);
  ASSERT_TRUE(deliver());
  EXPECT_FALSE(psxEventPending(PSXINT_CDREAD)) << "no next sector";
  EXPECT_EQ(cdr.Irq, CdlPause) << "the pause's answer is queued";
  EXPECT_TRUE(cdr.Reading);
  // Reading the result before acknowledging matters: it is what makes the acknowledgement schedule
  // a sector event again beside the pause's answer. The pause, due in 0x800 cycles, comes first.
  EXPECT_EQ(results(), std::vector<u8>{0x22});
  ack();
  ASSERT_TRUE(psxEventPending(PSXINT_CDR));
  EXPECT_EQ(psxRegs->intCycle[3], kCmd);
  ASSERT_TRUE(psxEventPending(PSXINT_CDREAD)) << "the result was read: a sector event anew";
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 3);
  EXPECT_EQ(res, std::vector<u8>{0x22});
}

TEST_F(Cdrom, PauseWhileReadingStopsSectors) {
  seekTo(0);
  startRead(0x80);
  ASSERT_TRUE(deliver());
  results();
  ack();
  command(CdlPause);
  EXPECT_FALSE(psxEventPending(PSXINT_CDREAD));
  // Pause's 0x40000 cycles are longer than the 225792 of a double-speed sector, so a sector still
  // pending would show up in this wait.
  EXPECT_EQ(untilIrq(0x40000 - 16), ~0u) << "no sector, no early answer";
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 3);
  EXPECT_EQ(res, std::vector<u8>{0x22}) << "still shows reading";
  ack();
  ASSERT_EQ(answer(&res), 2);
  EXPECT_EQ(res, std::vector<u8>{0x02});
  ack();
  EXPECT_EQ(untilIrq(2 * kSectorTime), ~0u);
}

TEST_F(Cdrom, PauseRightAfterReadNReadsNothing) {
  seekTo(0);
  command(CdlReadN);
  // Half of the 0x800 cycles that ReadN needs for its answer; Pause replaces it before the reading
  // state is set.
  advance(0x400);
  command(CdlPause);
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 3);
  EXPECT_EQ(res, std::vector<u8>{0x02}) << "never reading";
  ack();
  ASSERT_EQ(answer(&res), 2);
  ack();
  EXPECT_FALSE(psxEventPending(PSXINT_CDREAD));
  EXPECT_EQ(cdr.OCUP, 0);
}

TEST_F(Cdrom, GetlocLAndGetlocPReportTheLastSector) {
  seekTo(6);
  startRead(0x80);
  ASSERT_TRUE(deliver());
  results();
  ack();
  command(CdlGetlocL);
  std::vector<u8> res;
  ASSERT_EQ(answer(&res), 3);
  // Eight bytes: the four of the sector header and the first half of the subheader.
  EXPECT_EQ(res, std::vector<u8>(sectorRaw(6) + 12, sectorRaw(6) + 20));
  ack();

  struct Row {
    u8 s, f;
    u8 fourth;
  };
  // The fourth byte is the seconds less 2, wrapped to a byte: 0x01 gives 0xFF and 0x00 gives 0xFE.
  for (Row row : {Row{0x02, 0x16, 0x00}, Row{0x01, 0x05, 0xFF}, Row{0x00, 0x07, 0xFE}}) {
    SCOPED_TRACE(row.s);
    exchange(CdlSetloc, {0x00, row.s, row.f});
    exchange(CdlReadN);
    // The new read is acknowledged but none of its sectors has arrived yet, so the position
    // reported is the one just set.
    command(CdlGetlocP);
    ASSERT_EQ(answer(&res), 3);
    EXPECT_EQ(res, (std::vector<u8>{1, 1, 0x00, row.fourth, row.f, 0x00, row.s, row.f}));
    ack();
  }
}

TEST_F(Cdrom, ReadErrorIsLoggedOncePerReadCommand) {
  setlocTime(70, 0, 0);  // far past the image
  FILE* log = tmpfile();
  ASSERT_NE(log, nullptr);
  FILE* saved = fdbg;
  // The controller's log goes to a temporary file so that its messages can be counted; two sectors
  // are taken, and the message may appear once.
  fdbg = log;
  startRead(0x80);
  ASSERT_TRUE(deliver());
  results();
  ack();
  ASSERT_TRUE(deliver());
  fdbg = saved;
  EXPECT_EQ(cdr.RErr, -1);
  fseek(log, 0, SEEK_SET);
  char text[512] = {};
  size_t n = fread(text, 1, sizeof(text) - 1, log);
  fclose(log);
  std::string s(text, n);
  size_t first = s.find("cannot be read");
  ASSERT_NE(first, std::string::npos) << s;
  EXPECT_EQ(s.find("cannot be read", first + 1), std::string::npos) << s;
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(cdr.Transfer[i], 0) << "an unreadable sector is zeros";
}

// ---- XA audio -------------------------------------------------------------------

class CdromXa : public Cdrom {
 protected:
  // Makes the file's sectors 8 and 9 audio sectors of file 1, channel 2.
  void SetUp() override {
    // The base opens the image as plain data, so after the sectors are changed the disc is closed,
    // written again and reopened.
    Cdrom::SetUp();
    for (u32 k : {8u, 9u}) {
      u8* s = &raw_[(size_t)(first_ + k) * kDiscRawSector];
      // The subheader is stored twice, at 16 and at 20: file, channel, submode and coding. Sector
      // 9 is coded as mono where sector 8 is stereo, so a test can tell which coding byte was
      // used.
      s[16] = s[20] = 1;
      s[17] = s[21] = 2;
      s[18] = s[22] = 0x64;  // audio, real-time
      s[19] = s[23] = k == 8 ? coding_ : 0x00;
      // Audio sectors hold 18 sound groups of 128 bytes; this sets the first parameter byte of
      // each.
      for (u32 i = 24; i < 24 + 18 * 128; i += 128) s[i] = 0x0C;  // filter 0, range 12
    }
    CDR_close();
    ASSERT_TRUE(discWriteFile("cdrom.bin", raw_));
    ASSERT_EQ(CDR_open(), 0);
    iSoundMuted = 0;
  }
  void readAudio(u8 mode, u8 file, u8 channel, bool demute) {
    // Filter and demuting are set before the read because they decide whether its first sector is
    // decoded. On return that sector has arrived but is not acknowledged.
    exchange(CdlSetfilter, {file, channel});
    if (demute) exchange(CdlDemute);
    seekTo(8);
    startRead(mode);
    ASSERT_TRUE(deliver());
  }
  u8 coding_ = 0x01;  // stereo, 37800 Hz, 4 bits
};

TEST_F(CdromXa, AudioSectorsPassTheFilterOnlyWhenEveryConditionHolds) {
  struct Row {
    const char* what;
    u8 mode, file, channel;
    bool demute;
    int soundMuted, xaOff;
    bool decoded;
  };
  const Row rows[] = {
      {"all hold", 0xC8, 1, 2, true, 0, 0, true},
      {"channel ignored without the filter bit", 0xC0, 1, 9, true, 0, 0, true},
      {"sound switched off", 0xC8, 1, 2, true, 1, 0, false},
      {"not demuted", 0xC8, 1, 2, false, 0, 0, false},
      {"XA mode off", 0x88, 1, 2, true, 0, 0, false},
      {"XA off in the configuration", 0xC8, 1, 2, true, 0, 1, false},
      {"other channel", 0xC8, 1, 3, true, 0, 0, false},
      {"other file", 0xC8, 2, 2, true, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    iSoundMuted = row.soundMuted;
    Config.Xa = row.xaOff;
    readAudio(row.mode, row.file, row.channel, row.demute);
    // FirstSector is 1 while a stream's first audio sector is awaited, 0 once one has been
    // decoded, and -1 after one was refused.
    EXPECT_EQ(cdr.FirstSector, row.decoded ? 0 : 1);
    EXPECT_EQ(cdr.Xa.freq, row.decoded ? 37800 : 0);
    EXPECT_EQ(cdr.Xa.stereo, row.decoded ? 1 : 0);
  }
}

TEST_F(CdromXa, AStreamContinuesOverTheNextSector) {
  readAudio(0xC8, 1, 2, true);
  results();
  ack();
  ASSERT_TRUE(deliver());
  EXPECT_EQ(cdr.FirstSector, 0);
  EXPECT_EQ(cdr.Xa.stereo, 1) << "the second sector's coding byte (mono) is not read";
  // 18 groups of 8 units with 28 samples make 4032, or 2016 for each stereo channel; reading
  // sector 9 as mono would give 4032.
  EXPECT_EQ(cdr.Xa.nsamples, 2016);
}

class CdromXaRefused : public CdromXa {
 protected:
  void SetUp() override {
    // Must precede the base SetUp, which writes coding_ into the image.
    coding_ = 0x08;  // an invalid rate
    CdromXa::SetUp();
  }
};

TEST_F(CdromXaRefused, ARefusedFirstSectorStopsDecodingUntilTheNextRead) {
  readAudio(0xC8, 1, 2, true);
  EXPECT_EQ(cdr.FirstSector, -1);
  EXPECT_EQ(cdr.Xa.freq, 0);
  results();
  ack();
  ASSERT_TRUE(deliver());
  EXPECT_EQ(cdr.FirstSector, -1) << "the second sector (valid coding) is skipped";
  EXPECT_EQ(cdr.Xa.freq, 0);
}

// ---- Save states ----------------------------------------------------------------

bool writeSection(const char* path) {
  gzFile f = gzopen(path, "wb");
  if (!f) return false;
  int rc = cdrFreeze(f, 1);
  // gzclose stands first so that the file is closed even when cdrFreeze failed; its result counts
  // because closing flushes the last data.
  return gzclose(f) == Z_OK && rc == 0;
}

int readSection(const char* path) {
  gzFile f = gzopen(path, "rb");
  // -2 keeps a file that won't open apart from the -1 that a failed load returns.
  if (!f) return -2;
  int rc = cdrFreeze(f, 0);
  gzclose(f);
  return rc;
}

bool writeBytes(const char* path, const std::vector<u8>& bytes) {
  gzFile f = gzopen(path, "wb");
  if (!f) return false;
  bool ok = bytes.empty() || gzwrite(f, bytes.data(), (unsigned)bytes.size()) == (int)bytes.size();
  return gzclose(f) == Z_OK && ok;
}

std::vector<u8> sectionBytes() {
  EXPECT_TRUE(writeSection("cdr.gz"));
  // Room for 16 bytes too many, so a section longer than expected shows in the size instead of
  // being cut to fit.
  std::vector<u8> out(kCdrFreezeSize + 16);
  gzFile f = gzopen("cdr.gz", "rb");
  int n = gzread(f, out.data(), (unsigned)out.size());
  gzclose(f);
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

TEST_F(Cdrom, SaveStateSectionHoldsTheRecordAndTheReadPosition) {
  seekTo(7);
  startRead(0x00);
  ASSERT_TRUE(deliver());
  w(0, 0);
  w(3, 0x80);
  std::vector<u8> bytes = sectionBytes();
  ASSERT_EQ(bytes.size(), kCdrFreezeSize);
  EXPECT_EQ(memcmp(bytes.data(), &cdr, sizeof(cdr)), 0);
  EXPECT_EQ(le32(&bytes[sizeof(cdr)]), 12u);
  // A literal offset, unlike offsetof, does not follow a change in the record's layout, so it ties
  // Irq to its place in saved files.
  EXPECT_EQ(bytes[35260], cdr.Irq);
}

TEST_F(Cdrom, AReadGoesOnWithTheSameBytesAfterASaveState) {
  seekTo(8);
  startRead(0x80);
  ASSERT_TRUE(deliver());
  w(0, 0);
  w(3, 0x80);
  for (int i = 0; i < 100; i++) r(2);
  ASSERT_TRUE(writeSection("mid.gz"));
  // The section covers the controller only. The cycle counter and pending events live in the CPU
  // registers and the request in I_STAT, so these are kept by hand for the replay to meet its
  // sectors at the same times.
  psxRegisterFile regsAt = *psxRegs;
  u32 istatAt = istat();

  // Runs on: the rest of this sector by the port, then two more sectors.
  auto runOn = [&]() {
    std::vector<u8> got;
    // 2048 less the 100 bytes already read.
    for (int i = 0; i < 1948; i++) got.push_back(r(2));
    for (int s = 0; s < 2; s++) {
      results();
      ack();
      if (!deliver()) return got;
      w(0, 0);
      w(3, 0x80);
      for (int i = 0; i < 2048; i++) got.push_back(r(2));
    }
    return got;
  };
  std::vector<u8> before = runOn();
  ASSERT_EQ(before.size(), 1948u + 4096u);
  EXPECT_EQ(before[0], sectorData(8)[100]);
  EXPECT_EQ(before[1948], sectorData(9)[0]);

  // Wipes the controller so that whatever the replay finds must have come from the file.
  cdrReset();
  ASSERT_EQ(readSection("mid.gz"), 0);
  *psxRegs = regsAt;
  psxHu32w(kHwIStat, istatAt);
  // The data starts at 12 in the buffer, and 100 bytes had been read.
  EXPECT_EQ(cdrTransferPos, 112u);
  EXPECT_EQ(runOn(), before);
}

TEST_F(Cdrom, HostileSectionsLoadSafely) {
  std::vector<u8> good = sectionBytes();
  ASSERT_EQ(good.size(), kCdrFreezeSize);

  std::vector<u8> bad = good;
  // The section keeps its full length, so it loads; the out-of-range values are limited on the way
  // in: position 0xFFFFFFF0 to 12, and result and parameter positions and counts to 8.
  le32w(&bad[sizeof(cdrState)], 0xFFFFFFF0);  // read position
  bad[offsetof(cdrState, ResultP)] = 200;
  bad[offsetof(cdrState, ResultC)] = 255;
  bad[offsetof(cdrState, ParamP)] = 77;
  bad[offsetof(cdrState, ParamC)] = 9;
  bad[offsetof(cdrState, ResultReady)] = 1;
  bad[offsetof(cdrState, Readed)] = 1;
  bad[offsetof(cdrState, Irq)] = 0x77;
  ASSERT_TRUE(writeBytes("bad.gz", bad));
  ASSERT_EQ(readSection("bad.gz"), 0);
  EXPECT_EQ(cdrTransferPos, 12u);
  EXPECT_EQ(cdr.ResultP, 8);
  EXPECT_EQ(cdr.ResultC, 8);
  EXPECT_EQ(cdr.ParamP, 8);
  EXPECT_EQ(cdr.ParamC, 8);
  for (int i = 0; i < 3000; i++) r(2);
  for (int i = 0; i < 300; i++) EXPECT_EQ(r(1), 0);
  w(2, 1);
  EXPECT_EQ(cdr.ParamP, 8) << "no parameter past the eighth";
  psxDma3(0x80100000, 0xFFFF, 0x11000000);
  cdrInterrupt();  // an unknown completion code answers cause 2
  EXPECT_EQ(cdr.Stat, 2);

  // A short section fails and leaves the controller as it was.
  cdrReset();
  // A marker that differs from the saved section's mode, so a partly applied load would show.
  cdr.Mode = 0x80;
  std::vector<u8> cut(good.begin(), good.begin() + 1000);
  ASSERT_TRUE(writeBytes("cut.gz", cut));
  EXPECT_EQ(readSection("cut.gz"), -1);
  EXPECT_EQ(cdr.Mode, 0x80);
  // The record is complete here and only the position after it is short; nothing may be applied
  // until both have been read.
  cut.assign(good.begin(), good.end() - 2);  // the offset cut short
  ASSERT_TRUE(writeBytes("cut.gz", cut));
  EXPECT_EQ(readSection("cut.gz"), -1);
  EXPECT_EQ(cdr.Mode, 0x80);
}

TEST_F(Cdrom, ResetClearsTheRecord) {
  seekTo(0);
  startRead(0x80);
  ASSERT_TRUE(deliver());
  cdrReset();
  EXPECT_EQ(cdr.Stat, 0);
  EXPECT_EQ(cdr.Irq, 0);
  EXPECT_EQ(cdr.Mode, 0);
  // Zero is the silent state: after a reset, audio sectors are not decoded until Demute.
  EXPECT_EQ(cdr.Muted, 0);
  EXPECT_EQ(cdr.CurTrack, 1);
  EXPECT_EQ(cdr.File, 1);
  EXPECT_EQ(cdr.Channel, 1);
  EXPECT_EQ(cdr.Reading, 0u);
  cdrReadInterrupt();
  EXPECT_EQ(cdr.OCUP, 0) << "nothing is delivered while not reading";
}

}  // namespace
