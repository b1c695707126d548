// A guest program compiled for the R3000 reads a disc made here as a game
// does: through the drive's ports and its own interrupt handler (no BIOS),
// with ReadN, DMA 3 and the data port, run by the interpreter and the
// machine core's event loop. Its checksums are compared with the image's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bios.h"
#include "cdr/oldversion/cdriso.h"
#include "cdread.h"
#include "cdrom.h"
#include "discimage.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include "test_support.h"

namespace {

constexpr u32 kGuestBase = 0x80010000;
constexpr u32 kHalt = 0x80010008;  // crt0's spin loop after main returns
constexpr u32 kFileSectors = 24;
constexpr u32 kSkip = 3;           // the read starts this far into the file
constexpr u32 kBudget = 40000000;

u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

class CdromGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<u8> data(kFileSectors * kDiscDataSector);
    for (u32 i = 0; i < data.size(); i++) data[i] = (u8)(i * 13 + (i >> 11) * 101 + (i >> 7));
    DiscLayout layout;
    raw_ = discBuildIso({{"TRACK.DAT;1", data}}, "CORVANE", &layout);
    first_ = layout.lba.at("TRACK.DAT;1") + kSkip;
    ASSERT_TRUE(discWriteFile("cdread.bin", raw_));
    strcpy(path_, "cdread.bin");
    packfile = path_;
    ASSERT_EQ(CDR_open(), 0);

    ASSERT_EQ(guestMachineStart(), 0);
    // A machine without any BIOS: interrupts enter the program's own vector,
    // and no HLE trap word in the ROM makes a saved state load as an HLE one.
    Config.HLE = 0;
    memset(psxM, 0, kPsxRamSize);
    memset(psxR, 0, kPsxRomSize);
    psxBiosInit();
    std::vector<u8> image = readFile(CORVANE_GUEST_CDREAD_BIN);
    ASSERT_FALSE(image.empty()) << CORVANE_GUEST_CDREAD_BIN;
    ASSERT_EQ(guestWrite(kGuestBase, image.data(), image.size()), 0);
    psxRegs->pc = kGuestBase;
    psxRegs->GPR.n.sp = kExeDefaultStack;
    u32 t = first_ + 150;
    mailbox(CD_MB_START, (u32)bcd(t / 4500) | (u32)bcd((t / 75) % 60) << 8 | (u32)bcd(t % 75) << 16);
  }
  void TearDown() override {
    CDR_close();
    packfile = nullptr;
  }

  static u32 mailbox(u32 word) {
    u32 v = 0;
    EXPECT_EQ(guestRead(CD_MAILBOX + 4 * word, &v, 4), 0);
    return v;
  }
  static void mailbox(u32 word, u32 v) { ASSERT_EQ(guestWrite(CD_MAILBOX + 4 * word, &v, 4), 0); }

  void expectTheDiscsBytes() {
    EXPECT_EQ(psxRegs->GPR.n.v0, CD_DONE);
    EXPECT_EQ(mailbox(CD_MB_DONE), CD_DONE);
    EXPECT_EQ(mailbox(CD_MB_COUNT), (u32)CD_SECTORS);
    EXPECT_EQ(mailbox(CD_MB_ERRORS), 0u) << "every answer came with the expected cause";
    for (u32 k = 0; k < CD_SECTORS; k++) {
      SCOPED_TRACE(k);
      const u8* data = discSectorData(raw_, first_ + k);
      EXPECT_EQ(mailbox(CD_MB_FIRST + k), le32(data));
      EXPECT_EQ(mailbox(CD_MB_SUM + k), cd_checksum(data, kDiscDataSector));
    }
  }

  std::vector<u8> raw_;
  u32 first_ = 0;
  char path_[64];
};

TEST_F(CdromGuest, ReadsSixteenSectorsThroughInterruptsDmaAndTheDataPort) {
  ASSERT_EQ(intExecuteUntil(kHalt, kBudget), 0) << "the program returned from main";
  expectTheDiscsBytes();
  // Sixteen sectors at double speed take at least fifteen sector times.
  EXPECT_GT(psxRegs->cycle, 15u * 225792u);
}

// The SDK reaches the drive through the uncached segment and acknowledges
// with 0x1F, or with 0x5F, which also empties the parameter queue.
class CdromGuestSdk : public CdromGuest, public ::testing::WithParamInterface<u32> {};

TEST_P(CdromGuestSdk, AcknowledgesThroughTheUncachedSegmentReadTheSameBytes) {
  mailbox(CD_MB_ACK, GetParam());
  mailbox(CD_MB_SEGMENT, 0xA0000000u);
  ASSERT_EQ(intExecuteUntil(kHalt, kBudget), 0) << "the program returned from main";
  expectTheDiscsBytes();
}

INSTANTIATE_TEST_SUITE_P(AcknowledgeBytes, CdromGuestSdk, ::testing::Values(0x1Fu, 0x5Fu),
                         [](const ::testing::TestParamInfo<u32>& i) {
                           return i.param == 0x1F ? std::string("Ack1F") : std::string("Ack5F");
                         });

TEST_F(CdromGuest, AStateSavedInTheMiddleOfTheReadGoesOnWithTheSameBytes) {
  ASSERT_NE(intExecuteUntil(kHalt, 2000000), 0) << "still reading";
  u32 done = mailbox(CD_MB_COUNT);
  ASSERT_GT(done, 2u);
  ASSERT_LT(done, (u32)CD_SECTORS);
  char state[] = "mid-read.svs";
  remove(state);  // states are only ever written as new files
  ASSERT_EQ(SaveState(state), 0);

  ASSERT_EQ(intExecuteUntil(kHalt, kBudget), 0);
  expectTheDiscsBytes();

  // The reader has moved on past the last sector; the loaded state reads on
  // from where it was.
  ASSERT_EQ(LoadState(state), 0);
  EXPECT_EQ(mailbox(CD_MB_COUNT), done);
  EXPECT_EQ(mailbox(CD_MB_DONE), 0u);
  ASSERT_EQ(intExecuteUntil(kHalt, kBudget), 0);
  expectTheDiscsBytes();
}

}  // namespace
