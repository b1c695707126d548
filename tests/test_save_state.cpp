// Save states of the real devices: a state file written by a machine in the
// middle of its work loads into the devices' own variables, and saving the
// loaded machine again gives that file's sections byte for byte.
//
// fixtures/mid_read.svs was saved by a machine without a BIOS whose guest
// program was reading a disc (the cdread program, a ReadN under way at
// double speed), with a memory-card read past its address bytes on the serial
// port, root counter 0 counting to the target 0x1234, and the MDEC holding a
// quantisation table and a decode command whose stream waits at RAM offset
// 0x130000. Most of its RAM and all of its video memory are zero.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bios.h"
#include "cdrom.h"
#include "counters_new.h"
#include "hw.h"
#include "mdec.h"
#include "mem.h"
#include "misc.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include "sio.h"
#include "test_support.h"

namespace {

// The parts of the file, in file order.
struct Part {
  const char* name;
  u32 at;
  u32 size;
};
constexpr Part kParts[] = {
    {"header and reserved block", 0, 32 + 0x9000},
    {"RAM", 36896, kPsxRamSize},
    {"BIOS ROM", 2134048, kPsxRomSize},
    {"scratchpad and I/O page", 2658336, kPsxPageSize},
    {"register file", 2723872, 936},
    {"GPU record", 2724808, 1049608},
    {"sound record and its length", 3774416, 4 + 557616},
    {"serial port", 4332036, 4396},
    {"CD-ROM controller", 4336432, 39360},
    {"hardware registers", 4375792, 4096},
    {"root counters", 4379888, 4080},
    {"MDEC", 4383968, 4624},
};
constexpr u32 kStateSize = 4388592;

class SaveStateSections : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(guestMachineStart(), 0);
    // As the machine that saved it: no BIOS image and no HLE BIOS.
    Config.HLE = 0;
    memset(psxR, 0, kPsxRomSize);
    psxBiosInit();
    fixture_ = gunzipFile(CORVANE_STATE_FIXTURE);
    ASSERT_EQ(fixture_.size(), kStateSize) << CORVANE_STATE_FIXTURE;
  }

  static s32 load() {
    std::string p = CORVANE_STATE_FIXTURE;
    return LoadState(&p[0]);
  }
  std::vector<u8> saveAgain() {
    std::string p = tmp_.path("again.svs");
    EXPECT_EQ(SaveState(&p[0]), 0);
    return gunzipFile(p);
  }
  // A card exchange byte: what the port answers to the console's 0x00.
  static u8 cardReply() {
    psxHwWrite8(0x1F801040, 0x00);
    return psxHwRead8(0x1F801040);
  }

  std::vector<u8> fixture_;
  TempDir tmp_;
};

TEST_F(SaveStateSections, LoadingAndSavingAgainGivesEverySectionsBytes) {
  ASSERT_EQ(load(), 0);
  std::vector<u8> again = saveAgain();
  ASSERT_EQ(again.size(), kStateSize);
  u32 end = 0;
  for (const Part& p : kParts) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.at, end) << "the parts follow one another";
    end = p.at + p.size;
    EXPECT_TRUE(memcmp(&again[p.at], &fixture_[p.at], p.size) == 0);
  }
  EXPECT_EQ(end, kStateSize);
}

TEST_F(SaveStateSections, TheCheckAloneAcceptsTheFileAndLeavesTheMachineAlone) {
  std::vector<u8> ram((u8*)psxM, (u8*)psxM + kPsxRamSize);
  const u16 stat = StatReg;
  const u32 card = mcdst, limit = psxCounters.t0_limit, command = mdec.command;
  const s32 y0 = iq_y[0];
  std::string p = CORVANE_STATE_FIXTURE;
  EXPECT_EQ(CheckState(&p[0]), 0);
  EXPECT_EQ(memcmp(psxM, ram.data(), kPsxRamSize), 0);
  EXPECT_EQ(StatReg, stat);
  EXPECT_EQ(mcdst, card);
  EXPECT_EQ(psxCounters.t0_limit, limit);
  EXPECT_EQ(mdec.command, command);
  EXPECT_EQ(iq_y[0], y0);
}

// Each section's fields land in the device's own variables.
TEST_F(SaveStateSections, TheSerialPortGoesOnWithTheCardReadItWasIn) {
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(StatReg, 0x0007);
  EXPECT_EQ(ModeReg, 0x000D);
  EXPECT_EQ(CtrlReg, 0x1003);
  EXPECT_EQ(BaudReg, 0x0088);
  EXPECT_EQ(mcdst, 4u) << "past the address bytes";
  // The read acknowledges and repeats the frame address it was given (adrH
  // 0x01, adrL 0x23) before the frame's data.
  EXPECT_EQ(cardReply(), 0x5C);
  EXPECT_EQ(cardReply(), 0x5D);
  EXPECT_EQ(cardReply(), 0x01);
  EXPECT_EQ(cardReply(), 0x23);
}

TEST_F(SaveStateSections, TheCdromControllerIsReadingWhereItWas) {
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(cdr.Reading, 1);
  EXPECT_EQ(cdr.Mode, 0x80);
  EXPECT_EQ(cdr.ResultC, 1);
  const u8 prev[3] = {0x00, 0x02, 0x32};
  EXPECT_EQ(memcmp(cdr.Prev, prev, 3), 0);
  EXPECT_EQ(cdrTransferPos, 2060u);
}

TEST_F(SaveStateSections, TheCountersAndTheMdecHoldTheirFields) {
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(psxCounters.t0_limit, 0x1234u);
  EXPECT_EQ(mdec.command, 0x38000040u);
  EXPECT_EQ(mdec.status, 0u);
  EXPECT_EQ(mdec.rl, 0x130000u) << "stored as RAM's host address 0x10000000 plus the offset";
  EXPECT_EQ(mdec.rlsize, 0x40);
  const s32 y[4] = {12, 55, 94, 125};
  EXPECT_EQ(memcmp(iq_y, y, sizeof(y)), 0);
  EXPECT_EQ(iq_y[63], 57);
  EXPECT_EQ(iq_uv[0], 780);
  EXPECT_EQ(iq_uv[63], 37);
}

}  // namespace
