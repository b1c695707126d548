// The live GTE: register moves, write and read rules, loads and stores, and
// the commands with their FLAG bits.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "gte.h"
#include "gte_regs.h"
#include "gte_test_support.h"
#include "interpreter/interpreter_internal.h"
#include "mem.h"
#include "r3000a_new.h"

namespace {

using namespace gtetest;


// ---- register moves -----------------------------------------------------------

TEST_F(GteTest, MovesStoreTheInstructionWord) {
  for (u32 word : {move(kMFC2, 3, 5), move(kCFC2, 3, 5), move(kMTC2, 3, 5), move(kCTC2, 3, 5)}) {
    psxRegs->code = 0;
    switch ((word >> 21) & 0x1F) {
      case 0: gteMFC2(word); break;
      case 2: gteCFC2(word); break;
      case 4: gteMTC2(word); break;
      case 6: gteCTC2(word); break;
    }
    EXPECT_EQ(psxRegs->code, word);
  }
}

TEST_F(GteTest, MovesToR0ChangeOnlyCode) {
  D(GTE_IR1) = 0x80;
  D(GTE_IR2) = 0x100;
  D(GTE_IR3) = 0x180;
  D(GTE_ORGB) = 0x12345678;
  D(5) = 0x55;
  C(5) = 0x66;
  psxRegisterFile before = *psxRegs;
  gteMFC2(move(kMFC2, 0, GTE_ORGB));  // must not even rebuild ORGB
  gteMFC2(move(kMFC2, 0, 5));
  gteCFC2(move(kCFC2, 0, 5));
  EXPECT_EQ(R(0), 0u);
  EXPECT_EQ(psxRegs->code, move(kCFC2, 0, 5));
  before.code = psxRegs->code;
  EXPECT_EQ(memcmp(&before, psxRegs, sizeof(before)), 0);
}

TEST_F(GteTest, ControlMovesAreLiteral) {
  // FLAG included: CTC2 stores every bit and does not recompute bit 31.
  for (u32 v : {0x00000000u, 0xFFFFFFFFu, 0x00001000u, 0x7FFFFFFFu, 0x12345678u}) {
    for (u32 rd : {0u, 5u, 26u, 27u, (u32)GTE_FLAG}) {
      R(4) = v;
      gteCTC2(move(kCTC2, 4, rd));
      EXPECT_EQ(C(rd), v);
      R(6) = ~v;
      gteCFC2(move(kCFC2, 6, rd));
      EXPECT_EQ(R(6), v);
    }
  }
}

TEST_F(GteTest, MtcFromR0WritesZero) {
  D(GTE_VXY0) = 0x1234;
  gteMTC2(move(kMTC2, 0, GTE_VXY0));
  EXPECT_EQ(D(GTE_VXY0), 0u);
}

struct WriteRuleCase {
  u32 reg;
  u32 value;
  u32 stored;
};

TEST_F(GteTest, WriteRules) {
  const WriteRuleCase cases[] = {
      {GTE_IR0, 0x00008000, 0xFFFF8000}, {GTE_IR1, 0x12348000, 0xFFFF8000},
      {GTE_IR2, 0xFFFF7FFF, 0x00007FFF}, {GTE_IR3, 0xABCD0001, 0x00000001},
      {GTE_SZ0, 0xFFFF1234, 0x00001234}, {GTE_SZ2, 0x8001FFFF, 0x0000FFFF},
      {GTE_SZ3, 0x00010000, 0x00000000}, {GTE_OTZ, 0x12345678, 0x12345678},
      {GTE_VXY0, 0x80007FFF, 0x80007FFF}, {GTE_VZ1, 0xFFFF8000, 0xFFFF8000},
      {GTE_RGBC, 0xAABBCCDD, 0xAABBCCDD}, {GTE_RES1, 0xCAFEF00D, 0xCAFEF00D},
      {GTE_MAC0, 0x80000000, 0x80000000}, {GTE_MAC3, 0xFFFFFFFF, 0xFFFFFFFF},
      {GTE_ORGB, 0x00007FFF, 0x00007FFF}, {GTE_LZCR, 0x00000005, 0x00000005},
  };
  for (const auto& c : cases) {
    mtc2(c.reg, c.value);
    EXPECT_EQ(D(c.reg), c.stored) << "register " << c.reg << " value " << std::hex << c.value;
  }
}

TEST_F(GteTest, IrgbSetsIrFields) {
  const struct {
    u32 irgb, ir1, ir2, ir3;
  } cases[] = {
      {0x00007FFF, 0xF80, 0xF80, 0xF80},
      {0xFFFFFFFF, 0xF80, 0xF80, 0xF80},
      {0x00000001, 0x080, 0x000, 0x000},
      {0x00000020, 0x000, 0x080, 0x000},
      {0x00000400, 0x000, 0x000, 0x080},
      {0xFFFF8000, 0x000, 0x000, 0x000},
      {0x00005A5A, 0xD00, 0x900, 0xB00},
  };
  for (const auto& c : cases) {
    mtc2(GTE_IRGB, c.irgb);
    EXPECT_EQ(D(GTE_IRGB), c.irgb);
    EXPECT_EQ(D(GTE_IR1), c.ir1) << std::hex << c.irgb;
    EXPECT_EQ(D(GTE_IR2), c.ir2) << std::hex << c.irgb;
    EXPECT_EQ(D(GTE_IR3), c.ir3) << std::hex << c.irgb;
  }
}

TEST_F(GteTest, OrgbPacksSaturatedIrFields) {
  const struct {
    s32 ir1, ir2, ir3;
    u32 orgb;
  } cases[] = {
      {0x80, 0x100, 0x180, 0x0C41},        // 1 | 2 << 5 | 3 << 10
      {0xF80, 0xF80, 0xF80, 0x7FFF},
      {0x7F, 0x7F, 0x7F, 0x0000},          // below one step
      {0xFFF, 0x1000, 0x7FFF, 0x7FFF},     // above 0x1F saturates
      {-1, -0x8000, 0x80, 0x0400},         // negative gives 0
      {0x1000, 0, -0x80, 0x001F},
  };
  for (const auto& c : cases) {
    D(GTE_IR1) = (u32)c.ir1;
    D(GTE_IR2) = (u32)c.ir2;
    D(GTE_IR3) = (u32)c.ir3;
    D(GTE_ORGB) = 0xDEAD;
    EXPECT_EQ(mfc2(GTE_ORGB), c.orgb);
    EXPECT_EQ(D(GTE_ORGB), c.orgb);  // stored back
  }
}

TEST_F(GteTest, IrgbRoundTripsThroughOrgb) {
  for (u32 v = 0; v < 0x8000; v += 0x123) {
    mtc2(GTE_IRGB, v);
    EXPECT_EQ(mfc2(GTE_ORGB), v);
  }
  mtc2(GTE_IRGB, 0x7FFF);
  EXPECT_EQ(mfc2(GTE_ORGB), 0x7FFFu);
}

TEST_F(GteTest, OrgbIsRebuiltAfterAWriteToIt) {
  mtc2(GTE_IRGB, 0x1234);
  mtc2(GTE_ORGB, 0xFFFFFFFF);
  EXPECT_EQ(D(GTE_ORGB), 0xFFFFFFFFu);
  EXPECT_EQ(mfc2(GTE_ORGB), 0x1234u);
}

TEST_F(GteTest, LzcsLeadingCount) {
  const std::pair<u32, u32> cases[] = {
      {0x00000000, 32}, {0xFFFFFFFF, 32}, {0x00000001, 31}, {0x7FFFFFFF, 1},
      {0x80000000, 1},  {0xFFFFFFFE, 31}, {0x00010000, 15}, {0xFFFF0000, 16},
      {0x40000000, 1},  {0xBFFFFFFF, 1},  {0x3FFFFFFF, 2},  {0xC0000000, 2},
      {0x00008000, 16}, {0xFFFF7FFF, 16}, {0xFFFF8000, 17},
  };
  for (const auto& [in, out] : cases) {
    D(GTE_LZCR) = 0x99;
    mtc2(GTE_LZCS, in);
    EXPECT_EQ(D(GTE_LZCS), in);
    EXPECT_EQ(D(GTE_LZCR), out) << std::hex << in;
    EXPECT_EQ(mfc2(GTE_LZCR), out);
  }
}

TEST_F(GteTest, SxypPushesTheScreenFifo) {
  mtc2(GTE_SXY2, 0x11111111);
  mtc2(GTE_SXYP, 0xAAAA0001);
  mtc2(GTE_SXYP, 0xBBBB0002);
  mtc2(GTE_SXYP, 0xCCCC0003);
  EXPECT_EQ(D(GTE_SXY0), 0xAAAA0001u);
  EXPECT_EQ(D(GTE_SXY1), 0xBBBB0002u);
  EXPECT_EQ(D(GTE_SXY2), 0xCCCC0003u);
  EXPECT_EQ(D(GTE_SXYP), 0xCCCC0003u);
  // SXYP reads back the word last written to it.
  mtc2(GTE_SXY2, 0x5);
  EXPECT_EQ(mfc2(GTE_SXYP), 0xCCCC0003u);
}

TEST_F(GteTest, PlainDataRegistersReadBackAsStored) {
  for (u32 n = 0; n < 32; n++) {
    if (n == GTE_ORGB) continue;
    D(n) = 0x9ABC0000 | n;
    EXPECT_EQ(mfc2(n), 0x9ABC0000u | n) << n;
  }
}


// ---- commands: results worked out by hand --------------------------------------------------

// The projection set-up of the hand-computed cases.
std::vector<Reg> projection() {
  return identityR() + std::vector<Reg>{Cr(GTE_TRZ, 0x400), Cr(GTE_H, 0x200),
                                        Cr(GTE_OFX, 160 << 16), Cr(GTE_OFY, 120 << 16),
                                        Cr(GTE_DQA, (u32)-0x100), Cr(GTE_DQB, 0x1000000)};
}

using GteCommandTest = GteTest;

std::vector<CommandCase> perspectiveCases() {
  return {
      {"RTPS base", cmd(0x01),
       projection() + std::vector<Reg>{Dr(GTE_VXY0, 0xFF800100), Dr(GTE_VZ0, 0x200),
                                       Dr(GTE_SZ0, 0x55550000), Dr(GTE_SZ1, 0xABCD0011),
                                       Dr(GTE_SZ2, 0x22), Dr(GTE_SZ3, 0x77770033),
                                       Dr(GTE_SXY1, 0x1111), Dr(GTE_SXY2, 0x2222),
                                       Dr(GTE_SXYP, 0x3333)},
       {Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0xFFFFFF80), Dr(GTE_MAC3, 0x600), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0xFFFFFF80), Dr(GTE_IR3, 0x600), Dr(GTE_SZ0, 0x55550011),
        Dr(GTE_SZ1, 0xABCD0022), Dr(GTE_SZ2, 0x33), Dr(GTE_SZ3, 0x77770600),
        Dr(GTE_SXY0, 0x1111), Dr(GTE_SXY1, 0x2222), Dr(GTE_SXY2, 0x004D00F5),
        Dr(GTE_MAC0, 0xAAAB00), Dr(GTE_IR0, 0xAAA), Flag(0)}},
      {"RTPS depth 0", cmd(0x01),
       projection() + std::vector<Reg>{Dr(GTE_VXY0, 0xFF800100), Dr(GTE_VZ0, 0xFC00),
                                       Cr(GTE_FLAG, 0x12345678)},
       {Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0xFFFFFF80), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0xFFFFFF80), Dr(GTE_SXY2, 0xFF7802A0), Dr(GTE_MAC0, 0xFF000000),
        Flag(0x80021000)}},
      {"RTPS quotient exactly 0x20000", cmd(0x01),
       identityR() + std::vector<Reg>{Cr(GTE_H, 0x200), Dr(GTE_VZ0, 0x100)},
       {Dr(GTE_MAC3, 0x100), Dr(GTE_IR3, 0x100), Dr(GTE_SZ3, 0x100), Flag(0)}},
      {"RTPS quotient limited", cmd(0x01),
       identityR() + std::vector<Reg>{Cr(GTE_H, 0x200), Dr(GTE_VZ0, 0xFF)},
       {Dr(GTE_MAC3, 0xFF), Dr(GTE_IR3, 0xFF), Dr(GTE_SZ3, 0xFF), Flag(0x80020000)}},
      {"RTPT first depth saturates", cmd(0x30),
       std::vector<Reg>{Cr(GTE_R11R12, 0x1000), Cr(GTE_R22R23, 0x1000), Cr(GTE_R33, 0x4000),
                        Cr(GTE_H, 0x100), Dr(GTE_VZ0, 0x4000), Dr(GTE_VZ1, 0x7C0),
                        Dr(GTE_VZ2, 0x7C0), Dr(GTE_SZ3, 0x1234), Dr(GTE_SXY0, 0x99)},
       {Dr(GTE_SZ0, 0x1234), Dr(GTE_SZ1, 0xFFFF), Dr(GTE_SZ2, 0x1F00), Dr(GTE_SZ3, 0x1F00),
        Dr(GTE_MAC3, 0x1F00), Dr(GTE_IR3, 0x1F00), Dr(GTE_SXY0, 0), Flag(0x80040000)}},
      {"RTPT three vertices", cmd(0x30),
       projection() + std::vector<Reg>{Dr(GTE_VXY0, 0xFF800100), Dr(GTE_VZ0, 0x200),
                                       Dr(GTE_VXY1, 0xFF800100), Dr(GTE_VZ1, 0xFC00),
                                       Dr(GTE_VXY2, 0xFF800100), Dr(GTE_VZ2, 0x200),
                                       Dr(GTE_SZ3, 0xBEEF0042)},
       {Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0xFFFFFF80), Dr(GTE_MAC3, 0x600), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0xFFFFFF80), Dr(GTE_IR3, 0x600), Dr(GTE_SZ0, 0x42), Dr(GTE_SZ1, 0x600),
        Dr(GTE_SZ2, 0), Dr(GTE_SZ3, 0xBEEF0600), Dr(GTE_SXY0, 0x004D00F5),
        Dr(GTE_SXY1, 0xFF7802A0), Dr(GTE_SXY2, 0x004D00F5), Dr(GTE_MAC0, 0xAAAB00),
        Dr(GTE_IR0, 0xAAA), Flag(0x80020000)}},
      {"MVMVA sf 1", mvmva(1, 0, 0, 0, 0),
       identityR() + std::vector<Reg>{Dr(GTE_VXY0, 0xE0001000), Dr(GTE_VZ0, 0x3000),
                                      Cr(GTE_TRX, 5), Cr(GTE_TRY, 6), Cr(GTE_TRZ, 7)},
       {Dr(GTE_MAC1, 0x1005), Dr(GTE_MAC2, (u32)-0x1FFA), Dr(GTE_MAC3, 0x3007),
        Dr(GTE_IR1, 0x1005), Dr(GTE_IR2, (u32)-0x1FFA), Dr(GTE_IR3, 0x3007), Flag(0)}},
      // The translation is scaled like the products (console behaviour).
      {"MVMVA sf 0 lm 1", mvmva(0, 0, 0, 0, 1),
       identityR() + std::vector<Reg>{Dr(GTE_VXY0, 0xE0001000), Dr(GTE_VZ0, 0x3000),
                                      Cr(GTE_TRX, 5), Cr(GTE_TRY, 6), Cr(GTE_TRZ, 7)},
       {Dr(GTE_MAC1, 0x1005000), Dr(GTE_MAC2, (u32)-0x1FFA000), Dr(GTE_MAC3, 0x3007000),
        Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR2, 0), Dr(GTE_IR3, 0x7FFF), Flag(0x81C00000)}},
      {"MVMVA zero matrix, translation overflows", mvmva(0, 3, 0, 0, 0),
       identityR() + std::vector<Reg>{Dr(GTE_VXY0, 0x7FFF7FFF), Cr(GTE_TRX, 0x80000),
                                      Cr(GTE_TRY, (u32)-0x80001), Cr(GTE_TRZ, 0x7FFFF)},
       {Dr(GTE_MAC1, 0x80000000), Dr(GTE_MAC2, 0x7FFFF000), Dr(GTE_MAC3, 0x7FFFF000),
        Dr(GTE_IR1, 0xFFFF8000), Dr(GTE_IR2, 0x7FFF), Dr(GTE_IR3, 0x7FFF), Flag(0xC5C00000)}},
      {"MVMVA zero matrix sf 1 gives the translation", mvmva(1, 3, 1, 0, 0),
       identityR() + std::vector<Reg>{Dr(GTE_VXY1, 0x7FFF7FFF), Cr(GTE_TRX, 0x7FFFFFFF),
                                      Cr(GTE_TRY, 0x80000000), Cr(GTE_TRZ, (u32)-3)},
       {Dr(GTE_MAC1, 0x7FFFFFFF), Dr(GTE_MAC2, 0x80000000), Dr(GTE_MAC3, (u32)-3),
        Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR2, 0xFFFF8000), Dr(GTE_IR3, (u32)-3), Flag(0x81800000)}},
      {"MVMVA IR vector uses the low halves", mvmva(1, 0, 3, 3, 0),
       identityR() + std::vector<Reg>{Dr(GTE_IR1, 0x00018000), Dr(GTE_IR2, 0x7FFF0001),
                                      Dr(GTE_IR3, 0xFFFF0002), Cr(GTE_TRX, 0x100)},
       {Dr(GTE_MAC1, (u32)-0x8000), Dr(GTE_MAC2, 1), Dr(GTE_MAC3, 2), Dr(GTE_IR1, 0xFFFF8000),
        Dr(GTE_IR2, 1), Dr(GTE_IR3, 2), Flag(0)}},
      {"MVMVA light matrix, vector 1, background colour", mvmva(1, 1, 1, 1, 0),
       std::vector<Reg>{Cr(GTE_L11L12, 0x1000), Cr(GTE_L22L23, 0x2000), Cr(GTE_L33, 0x800),
                        Dr(GTE_VXY1, 0x00200010), Dr(GTE_VZ1, 0x40), Cr(GTE_RBK, 1),
                        Cr(GTE_GBK, 2), Cr(GTE_BBK, 3), Cr(GTE_TRX, 0x5000)},
       {Dr(GTE_MAC1, 0x11), Dr(GTE_MAC2, 0x42), Dr(GTE_MAC3, 0x23), Dr(GTE_IR1, 0x11),
        Dr(GTE_IR2, 0x42), Dr(GTE_IR3, 0x23), Flag(0)}},
      {"MVMVA colour matrix, vector 2, far colour", mvmva(1, 2, 2, 2, 0),
       std::vector<Reg>{Cr(GTE_LR1LR2, 0x10000000), Cr(GTE_LR3LG1, 0x10000000),
                        Cr(GTE_LB3, 0x1000), Dr(GTE_VXY2, 0x02000100), Dr(GTE_VZ2, 0x300),
                        Cr(GTE_RFC, (u32)-1), Cr(GTE_GFC, (u32)-2), Cr(GTE_BFC, (u32)-3)},
       {Dr(GTE_MAC1, 0x1FF), Dr(GTE_MAC2, 0xFE), Dr(GTE_MAC3, 0x2FD), Dr(GTE_IR1, 0x1FF),
        Dr(GTE_IR2, 0xFE), Dr(GTE_IR3, 0x2FD), Flag(0)}},
      {"NCLIP", cmd(0x06),
       {Dr(GTE_SXY0, 0), Dr(GTE_SXY1, 10), Dr(GTE_SXY2, 10 << 16), Cr(GTE_FLAG, 0xFFFFFFFF)},
       {Dr(GTE_MAC0, 100), Flag(0)}},
      {"NCLIP reversed", cmd(0x06), {Dr(GTE_SXY0, 0), Dr(GTE_SXY1, 10 << 16), Dr(GTE_SXY2, 10)},
       {Dr(GTE_MAC0, (u32)-100), Flag(0)}},
      {"NCLIP negative coordinates", cmd(0x06),
       {Dr(GTE_SXY0, 0xFC00FC00), Dr(GTE_SXY1, 0xFC0003FF), Dr(GTE_SXY2, 0x03FFFC00)},
       {Dr(GTE_MAC0, 0x7FF * 0x7FF), Flag(0)}},
      // MAC0 keeps the unshifted product (console behaviour).
      {"AVSZ3", cmd(0x2D),
       {Cr(GTE_ZSF3, 0x155), Dr(GTE_SZ0, 0x7777), Dr(GTE_SZ1, 0x1000), Dr(GTE_SZ2, 0x1000),
        Dr(GTE_SZ3, 0x1000), Dr(GTE_OTZ, 0xABCD0000)},
       {Dr(GTE_MAC0, 0x3FF000), Dr(GTE_OTZ, 0xABCD03FF), Flag(0)}},
      {"AVSZ3 negative", cmd(0x2D), {Cr(GTE_ZSF3, 0xFFFFFFFF), Dr(GTE_SZ1, 1)},
       {Dr(GTE_MAC0, 0xFFFFFFFF), Dr(GTE_OTZ, 0), Flag(0x80040000)}},
      {"AVSZ4", cmd(0x2E),
       {Cr(GTE_ZSF4, 0x100), Dr(GTE_SZ0, 0x1000), Dr(GTE_SZ1, 0x2000), Dr(GTE_SZ2, 0x3000),
        Dr(GTE_SZ3, 0xABCD4000)},
       {Dr(GTE_MAC0, 0xA00000), Dr(GTE_OTZ, 0xA00), Flag(0)}},
      // Beyond 32 bits the product does not wrap to a negative depth.
      {"AVSZ4 beyond 32 bits", cmd(0x2E),
       {Cr(GTE_ZSF4, 0x7FFF), Dr(GTE_SZ0, 0xFFFF), Dr(GTE_SZ1, 0xFFFF), Dr(GTE_SZ2, 0xFFFF),
        Dr(GTE_SZ3, 0xFFFF)},
       {Dr(GTE_MAC0, 0xFFFA0004), Dr(GTE_OTZ, 0xFFFF), Flag(0x80040000)}},
      {"SQR sf 1", cmd(0x28, 1),
       {Dr(GTE_IR1, 0x100), Dr(GTE_IR2, (u32)-0x200), Dr(GTE_IR3, 0x4000)},
       {Dr(GTE_MAC1, 0x10), Dr(GTE_MAC2, 0x40), Dr(GTE_MAC3, 0x10000), Dr(GTE_IR1, 0x10),
        Dr(GTE_IR2, 0x40), Dr(GTE_IR3, 0x7FFF), Flag(0x400000)}},
      {"SQR sf 0, lm ignored", cmd(0x28, 0, 1),
       {Dr(GTE_IR1, 0x100), Dr(GTE_IR2, (u32)-0x200), Dr(GTE_IR3, 0x4000)},
       {Dr(GTE_MAC1, 0x10000), Dr(GTE_MAC2, 0x40000), Dr(GTE_MAC3, 0x10000000),
        Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR2, 0x7FFF), Dr(GTE_IR3, 0x7FFF), Flag(0x81C00000)}},
      {"OP sf 1", cmd(0x0C, 1),
       {Cr(GTE_R11R12, 0x77771000), Cr(GTE_R13R21, 0x12345678), Cr(GTE_R22R23, 0x55552000),
        Cr(GTE_R31R32, 0x9ABCDEF0), Cr(GTE_R33, 0x44443000), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0x200), Dr(GTE_IR3, 0x400)},
       {Dr(GTE_MAC1, 0x200), Dr(GTE_MAC2, (u32)-0x100), Dr(GTE_MAC3, 0), Dr(GTE_IR1, 0x200),
        Dr(GTE_IR2, (u32)-0x100), Dr(GTE_IR3, 0), Flag(0)}},
      {"OP sf 0", cmd(0x0C, 0, 1),
       {Cr(GTE_R11R12, 0x1000), Cr(GTE_R22R23, 0x2000), Cr(GTE_R33, 0x3000), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0x200), Dr(GTE_IR3, 0x400)},
       {Dr(GTE_MAC1, 0x200000), Dr(GTE_MAC2, (u32)-0x100000), Dr(GTE_MAC3, 0),
        Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR2, 0xFFFF8000), Dr(GTE_IR3, 0), Flag(0x81800000)}},
  };
}

TEST_F(GteCommandTest, PerspectiveAndMatrixExamples) {
  for (const auto& c : perspectiveCases()) {
    SetUp();
    load(c.in);
    expectCase(c);
  }
}

// Lighting set-up of the hand-computed cases.
std::vector<Reg> lighting() {
  return identityL() + identityLC() +
         std::vector<Reg>{Cr(GTE_RBK, 0x100), Cr(GTE_GBK, 0x200), Cr(GTE_BBK, 0x300),
                          Dr(GTE_VXY0, 0xFC000800), Dr(GTE_VZ0, 0x1000), Dr(GTE_RGBC, 0x2A804020),
                          Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)};
}

std::vector<Reg> pushed(u32 rgb2) {
  return {Dr(GTE_RGB0, 0x11), Dr(GTE_RGB1, 0x22), Dr(GTE_RGB2, rgb2)};
}

std::vector<Reg> macIr(s32 m1, s32 m2, s32 m3) {
  return {Dr(GTE_MAC1, (u32)m1), Dr(GTE_MAC2, (u32)m2), Dr(GTE_MAC3, (u32)m3),
          Dr(GTE_IR1, (u32)m1),  Dr(GTE_IR2, (u32)m2),  Dr(GTE_IR3, (u32)m3)};
}

std::vector<CommandCase> lightingCases() {
  return {
      {"NCS", cmd(0x1E), lighting(),
       macIr(0x900, 0x200, 0x1300) + pushed(0x2AFF2090) + std::vector<Reg>{Flag(0x80880000)}},
      {"NCCS", cmd(0x1B), lighting(),
       macIr(0x120, 0x80, 0x980) + pushed(0x2A980812) + std::vector<Reg>{Flag(0x80800000)}},
      {"NCDS", cmd(0x13),
       lighting() + std::vector<Reg>{Cr(GTE_RFC, 0x1000), Cr(GTE_GFC, 0x800), Dr(GTE_IR0, 0x800)},
       macIr(0x890, 0x440, 0x4C0) + pushed(0x2A4C4489) + std::vector<Reg>{Flag(0x80800000)}},
      {"DPCS", cmd(0x10),
       {Dr(GTE_RGBC, 0x00804020), Cr(GTE_RFC, 0x1000), Cr(GTE_GFC, 0x800), Dr(GTE_IR0, 0x800),
        Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(0x900, 0x600, 0x400) + pushed(0x00406090) + std::vector<Reg>{Flag(0)}},
      {"DPCS far colour saturates", cmd(0x10),
       {Dr(GTE_RGBC, 0x00804020), Cr(GTE_RFC, 0x100000), Cr(GTE_GFC, 0x800), Dr(GTE_IR0, 0x800),
        Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(0x41FF, 0x600, 0x400) + pushed(0x004060FF) + std::vector<Reg>{Flag(0x81200000)}},
      {"INTPL", cmd(0x11),
       {Dr(GTE_IR1, 0x100), Dr(GTE_IR2, 0x200), Dr(GTE_IR3, (u32)-0x100), Cr(GTE_RFC, 0x1100),
        Cr(GTE_GFC, 0x200), Cr(GTE_BFC, 0x7F00), Dr(GTE_IR0, 0x800), Dr(GTE_RGBC, 0x12000000),
        Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(0x900, 0x200, 0x3EFF) + pushed(0x12FF2090) + std::vector<Reg>{Flag(0x480000)}},
      // The console's DCPL: MAC = (C * IR) << 4, blended toward FC << 12.
      {"DCPL", cmd(0x29, 1),
       {Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0x800), Dr(GTE_IR3, 0x2000), Dr(GTE_RGBC, 0x77808080),
        Cr(GTE_RFC, 0x100), Cr(GTE_BFC, 0x100000), Dr(GTE_IR0, 0x800), Dr(GTE_RGB1, 0x11),
        Dr(GTE_RGB2, 0x22)},
       macIr(0x480, 0x200, 0x4FFF) + pushed(0x77FF2048) + std::vector<Reg>{Flag(0x480000)}},
      {"DPCT with IR0 0", cmd(0x2A),
       {Dr(GTE_RGB0, 0x01102030), Dr(GTE_RGB1, 0x02405060), Dr(GTE_RGB2, 0x03708090),
        Dr(GTE_RGBC, 0xAA000000)},
       macIr(0x900, 0x800, 0x700) +
           std::vector<Reg>{Dr(GTE_RGB0, 0xAA102030), Dr(GTE_RGB1, 0xAA405060),
                            Dr(GTE_RGB2, 0xAA708090), Flag(0)}},
      {"DPCT toward the far colour", cmd(0x2A),
       {Dr(GTE_RGB0, 0x01000010), Dr(GTE_RGB1, 0x02000020), Dr(GTE_RGB2, 0x03000030),
        Dr(GTE_RGBC, 0xAA000000), Cr(GTE_RFC, 0x800), Dr(GTE_IR0, 0x800)},
       macIr(0x580, 0, 0) +
           std::vector<Reg>{Dr(GTE_RGB0, 0xAA000048), Dr(GTE_RGB1, 0xAA000050),
                            Dr(GTE_RGB2, 0xAA000058), Flag(0)}},
      {"GPF", cmd(0x3D, 1),
       {Dr(GTE_IR0, 0x800), Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0x2000), Dr(GTE_IR3, (u32)-0x400),
        Dr(GTE_RGBC, 0x55000000), Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(0x800, 0x1000, -0x200) + pushed(0x5500FF80) + std::vector<Reg>{Flag(0x180000)}},
      {"GPL", cmd(0x3E, 1),
       {Dr(GTE_IR0, 0x800), Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0x2000), Dr(GTE_IR3, (u32)-0x400),
        Dr(GTE_RGBC, 0x55000000), Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0x200), Dr(GTE_MAC3, 0x300),
        Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(0x900, 0x1200, 0x100) + pushed(0x5510FF90) + std::vector<Reg>{Flag(0x100000)}},
      {"GPF sf 0", cmd(0x3D, 0),
       {Dr(GTE_IR0, 0x10), Dr(GTE_IR1, 0x100), Dr(GTE_IR2, (u32)-0x1000), Dr(GTE_IR3, 0x7FF),
        Dr(GTE_RGBC, 0x55000000), Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       std::vector<Reg>{Dr(GTE_MAC1, 0x1000), Dr(GTE_MAC2, (u32)-0x10000), Dr(GTE_MAC3, 0x7FF0),
                        Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0xFFFF8000), Dr(GTE_IR3, 0x7FF0)} +
           pushed(0x55FF00FF) + std::vector<Reg>{Flag(0x80B80000)}},
      {"CC", cmd(0x1C),
       identityLC() + std::vector<Reg>{Cr(GTE_RBK, 0x100), Cr(GTE_BBK, (u32)-0x100),
                                       Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0x800),
                                       Dr(GTE_RGBC, 0x33FF4080), Dr(GTE_RGB1, 0x11),
                                       Dr(GTE_RGB2, 0x22)},
       std::vector<Reg>{Dr(GTE_MAC1, 0x880), Dr(GTE_MAC2, 0x200), Dr(GTE_MAC3, (u32)-0xFF),
                        Dr(GTE_IR1, 0x880), Dr(GTE_IR2, 0x200), Dr(GTE_IR3, 0)} +
           pushed(0x33002088) + std::vector<Reg>{Flag(0x480000)}},
      // The console's CDP (colour matrix, times RGBC, far-colour blend).
      {"CDP IR0 0", cmd(0x14, 1),
       identityLC() + std::vector<Reg>{Dr(GTE_IR1, 0x10), Dr(GTE_IR2, 0x20),
                                       Dr(GTE_RGBC, 0x44101010), Cr(GTE_BFC, 0x100),
                                       Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(1, 2, 0) + pushed(0x44000000) + std::vector<Reg>{Flag(0)}},
      {"CDP IR0 0x1000", cmd(0x14, 1),
       identityLC() + std::vector<Reg>{Dr(GTE_IR1, 0x10), Dr(GTE_IR2, 0x20),
                                       Dr(GTE_RGBC, 0x44101010), Cr(GTE_BFC, 0x100),
                                       Dr(GTE_IR0, 0x1000), Dr(GTE_RGB1, 0x11),
                                       Dr(GTE_RGB2, 0x22)},
       macIr(0, 0, 0x100) + pushed(0x44100000) + std::vector<Reg>{Flag(0)}},
      {"CDP with background and limits", cmd(0x14, 1),
       identityLC() + std::vector<Reg>{Cr(GTE_RBK, 0x10), Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0x800),
                                       Dr(GTE_IR3, (u32)-0x100), Dr(GTE_RGBC, 0x99804020),
                                       Cr(GTE_RFC, 0x100), Cr(GTE_GFC, 0x400),
                                       Cr(GTE_BFC, 0x8000), Dr(GTE_IR0, 0x800),
                                       Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(0x181, 0x300, 0x3FFF) + pushed(0x99FF3018) + std::vector<Reg>{Flag(0x480000)}},
      // CDP is issued with lm set, like the other colour-matrix commands: a
      // negative result limits IR at 0.
      {"CDP negative result limits IR at 0", cmd(0x14, 1, 1),
       identityLC() + std::vector<Reg>{Cr(GTE_RBK, 0x10), Dr(GTE_IR1, 0x1000), Dr(GTE_IR2, 0x800),
                                       Dr(GTE_IR3, (u32)-0x100), Dr(GTE_RGBC, 0x99804020),
                                       Cr(GTE_RFC, (u32)-0x100), Cr(GTE_GFC, 0x400),
                                       Cr(GTE_BFC, 0x8000), Dr(GTE_IR0, 0x1000),
                                       Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       std::vector<Reg>{Dr(GTE_MAC1, (u32)-0x100), Dr(GTE_MAC2, 0x400), Dr(GTE_MAC3, 0x7FFF),
                        Dr(GTE_IR1, 0), Dr(GTE_IR2, 0x400), Dr(GTE_IR3, 0x7FFF)} +
           pushed(0x99FF4000) + std::vector<Reg>{Flag(0x81680000)}},
      // DCPL is issued with lm clear: a negative result keeps its sign in IR.
      {"DCPL negative result keeps its sign in IR", cmd(0x29, 1),
       {Dr(GTE_IR1, 0x1000), Dr(GTE_RGBC, 0x77000080), Cr(GTE_RFC, (u32)-0x100),
        Dr(GTE_IR0, 0x1000), Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       macIr(-0x100, 0, 0) + pushed(0x77000000) + std::vector<Reg>{Flag(0x200000)}},
      // The light stage has no upper limit; a sum that wraps reads negative.
      {"NCS light sum just below 2^31", cmd(0x1E),
       identityLC() + std::vector<Reg>{Cr(GTE_L11L12, 0x7FFF7FFF), Cr(GTE_L13L21, 4),
                                       Dr(GTE_VXY0, 0x7FFF7FFF), Dr(GTE_VZ0, 0x7FFF),
                                       Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       std::vector<Reg>{Dr(GTE_MAC1, 0x7FFFF), Dr(GTE_IR1, 0x7FFF)} + pushed(0xFF) +
           std::vector<Reg>{Flag(0x81200000)}},
      {"NCS light sum wraps", cmd(0x1E),
       identityLC() + std::vector<Reg>{Cr(GTE_L11L12, 0x7FFF7FFF), Cr(GTE_L13L21, 5),
                                       Dr(GTE_VXY0, 0x7FFF7FFF), Dr(GTE_VZ0, 0x7FFF),
                                       Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       pushed(0) + std::vector<Reg>{Flag(0x81000000)}},
  };
}

TEST_F(GteCommandTest, LightingAndColourExamples) {
  for (const auto& c : lightingCases()) {
    SetUp();
    load(c.in);
    expectCase(c);
  }
}

// ---- boundaries ------------------------------------------------------------------

// The quotient shows in MAC0 with DQA = 1 and DQB = 0.
TEST_F(GteCommandTest, PerspectiveDivisionBoundaries) {
  const struct {
    u32 h, sz;
    u32 q;
    bool limited;
  } cases[] = {
      {0x200, 0x100, 0x20000, false}, {0x200, 0xFF, 0x20000, true},
      {0x200, 0x101, 0x1FE01, false}, {0x200, 0, 0x20000, true},
      {0, 0, 0x20000, true},          {0, 5, 0, false},
      {0xFFFF, 0xFFFF, 0x10000, false}, {0xFFFF, 1, 0x20000, true},
      {1, 0xFFFF, 1, false},          {0x8000, 0x4000, 0x20000, false},
      {0x8000, 0x3FFF, 0x20000, true}, {0x8000, 0x4001, 0x1FFF8, false},
      {0xABCD1234, 0x5678, 0x35E4, false},  // H is read from its low half
  };
  for (const auto& c : cases) {
    SetUp();
    load(identityR());
    C(GTE_H) = c.h;
    C(GTE_TRZ) = c.sz;
    C(GTE_DQA) = 1;
    gteRTPS();
    EXPECT_EQ(D(GTE_SZ3), c.sz);
    EXPECT_EQ(D(GTE_MAC0), c.q) << std::hex << c.h << " / " << c.sz;
    u32 want = (c.limited ? 0x80020000u : 0u) | (c.sz > 0x7FFF ? kGteFlagIr3 : 0u);
    EXPECT_EQ(C(GTE_FLAG), want) << std::hex << c.h << " / " << c.sz;
  }
  // DQA is a signed half.
  SetUp();
  load(identityR());
  C(GTE_H) = 0x200;
  C(GTE_TRZ) = 0x200;
  C(GTE_DQA) = 0x1234FFFF;
  C(GTE_DQB) = 0x20000;
  gteRTPS();
  EXPECT_EQ(D(GTE_MAC0), 0x10000u);
  EXPECT_EQ(D(GTE_IR0), 0x10u);
}

// Each limit of RTPS at its edge and one step beyond, through the translation
// (IR1-IR3, SZ3), DQB (IR0) and the projected point (SX2, SY2).
TEST_F(GteCommandTest, ProjectionSaturationEdges) {
  const struct {
    u32 reg;  // control register set
    s32 value;
    u32 result;  // data register checked
    u32 want;
    u32 flag;
  } cases[] = {
      {GTE_TRX, 0x7FFF, GTE_IR1, 0x7FFF, 0},
      {GTE_TRX, 0x8000, GTE_IR1, 0x7FFF, 0x81000000},
      {GTE_TRX, -0x8000, GTE_IR1, 0xFFFF8000, 0},
      {GTE_TRX, -0x8001, GTE_IR1, 0xFFFF8000, 0x81000000},
      {GTE_TRY, 0x8000, GTE_IR2, 0x7FFF, 0x80800000},
      {GTE_TRY, -0x8001, GTE_IR2, 0xFFFF8000, 0x80800000},
      {GTE_TRZ, 0xFFFF, GTE_SZ3, 0xFFFF, 0x00400000},  // IR3 limited, SZ3 not
      {GTE_TRZ, 0x10000, GTE_SZ3, 0xFFFF, 0x80440000},  // IR3 (bit 22 alone) and SZ3
      {GTE_TRZ, 0x8000, GTE_IR3, 0x7FFF, 0x00400000},
      {GTE_TRZ, -1, GTE_SZ3, 0, 0x80060000},           // SZ3 limited, then depth 0
      {GTE_DQB, 0xFFF000, GTE_IR0, 0xFFF, 0},
      {GTE_DQB, 0xFFFFFF, GTE_IR0, 0xFFF, 0},
      {GTE_DQB, 0x1000000, GTE_IR0, 0xFFF, 0x1000},
      {GTE_DQB, 0, GTE_IR0, 0, 0},
      {GTE_DQB, -1, GTE_IR0, 0, 0x1000},
  };
  for (const auto& c : cases) {
    SetUp();
    load(identityR());
    C(GTE_TRZ) = 0x100;  // H = 0: q = 0 and SXY2 = 0 unless SZ3 is 0
    C(c.reg) = (u32)c.value;
    gteRTPS();
    EXPECT_EQ(D(c.result), c.want) << c.reg << " = " << c.value;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.reg << " = " << c.value;
  }
}

TEST_F(GteCommandTest, ScreenCoordinateEdges) {
  // With SZ3 = H the quotient is 0x10000, so SX2 = VX0 + OFX >> 16.
  const struct {
    s16 x, y;
    u32 sxy;
    u32 flag;
  } cases[] = {
      {0x3FF, -0x400, 0xFC0003FF, 0},
      {0x400, 0, 0x000003FF, 0x80004000},
      {-0x401, 0, 0x0000FC00, 0x80004000},
      {0, 0x3FF, 0x03FF0000, 0},
      {0, 0x400, 0x03FF0000, 0x80002000},
      {0, -0x401, 0xFC000000, 0x80002000},
      {0x7FFF, -0x8000, 0xFC0003FF, 0x80006000},
  };
  for (const auto& c : cases) {
    SetUp();
    load(identityR());
    C(GTE_H) = 0x100;
    C(GTE_TRZ) = 0x100;
    D(GTE_VXY0) = ((u32)(u16)c.y << 16) | (u16)c.x;
    gteRTPS();
    EXPECT_EQ(D(GTE_SXY2), c.sxy) << c.x << "," << c.y;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.x << "," << c.y;
  }
  // OFX and OFY are 16.16 offsets added before the shift.
  SetUp();
  load(identityR());
  C(GTE_H) = 0x100;
  C(GTE_TRZ) = 0x100;
  C(GTE_OFX) = 0x8000;   // half a pixel: 0x3FF + 0.5 stays 0x3FF
  C(GTE_OFY) = (u32)-0x8000;
  D(GTE_VXY0) = 0x000003FF;
  gteRTPS();
  EXPECT_EQ(D(GTE_SXY2), 0xFFFF03FFu);
  EXPECT_EQ(C(GTE_FLAG), 0u);
}

// MVMVA's exact sum at the edge of the 32-bit range (sf 0, R11 = 1).
TEST_F(GteCommandTest, MvmvaOverflowEdges) {
  const struct {
    s32 trx;
    s16 vx;
    u32 mac1;
    u32 flag;
  } cases[] = {
      {0x7FFFF, 0xFFF, 0x7FFFFFFF, 0x81000000},
      {0x7FFFF, 0x1000, 0x80000000, 0xC1000000},
      {-0x80000, 0, 0x80000000, 0x81000000},
      {-0x80000, -1, 0x7FFFFFFF, 0x89000000},
      {0, 0x7FFF, 0x7FFF, 0},
      {0, -0x8000, 0xFFFF8000, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    C(GTE_R11R12) = 1;
    C(GTE_TRX) = (u32)c.trx;
    D(GTE_VXY0) = (u16)c.vx;
    gteMVMVA(mvmva(0, 0, 0, 0, 0));
    EXPECT_EQ(D(GTE_MAC1), c.mac1) << c.trx << " " << c.vx;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.trx << " " << c.vx;
  }
  // The products alone can leave the range (no translation): flagged too.
  SetUp();
  C(GTE_R11R12) = 0x80008000;
  C(GTE_R13R21) = 0x8000;
  D(GTE_VXY0) = 0x80008000;
  D(GTE_VZ0) = 0x8000;
  gteMVMVA(mvmva(0, 0, 0, 3, 1));
  EXPECT_EQ(D(GTE_MAC1), 0xC0000000u);
  EXPECT_EQ(D(GTE_IR1), 0u);
  EXPECT_EQ(C(GTE_FLAG), 0xC1000000u);
  gteMVMVA(mvmva(1, 0, 0, 3, 1));
  EXPECT_EQ(D(GTE_MAC1), 0xC0000u);
  EXPECT_EQ(C(GTE_FLAG), 0x81000000u);
}

// Each MAC's own overflow bits, at the edge of the 32-bit range after the
// shift, with R = diag(1, 1, 1) and only component i set. A sum that wraps
// back into the IR range raises bit 31 through its MAC bit alone.
TEST_F(GteCommandTest, MvmvaOverflowBitsPerComponent) {
  const u32 pos[3] = {0x40000000, 0x20000000, 0x10000000};
  const u32 neg[3] = {0x08000000, 0x04000000, 0x02000000};
  const u32 ir[3] = {0x01000000, 0x00800000, 0x00400000};
  enum Kind { kNone, kPos, kNeg };
  const struct {
    u32 sf;
    s32 tr;
    s16 v;
    u32 mac;
    Kind over;
    bool irLimited;
  } cases[] = {
      {0, 0x7FFFF, 0xFFF, 0x7FFFFFFF, kNone, true},
      {0, 0x7FFFF, 0x1000, 0x80000000, kPos, true},
      {0, -0x80000, 0, 0x80000000, kNone, true},
      {0, -0x80000, -1, 0x7FFFFFFF, kNeg, true},
      {0, 0x100000, 5, 5, kPos, false},
      {0, -0x100000, 5, 5, kNeg, false},
      {1, 0x7FFFFFFF, 0xFFF, 0x7FFFFFFF, kNone, true},
      {1, 0x7FFFFFFF, 0x1000, 0x80000000, kPos, true},
      {1, (s32)0x80000000, 0, 0x80000000, kNone, true},
      {1, (s32)0x80000000, -1, 0x7FFFFFFF, kNeg, true},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 3; i++) {
      SetUp();
      C(GTE_R11R12) = 1;
      C(GTE_R22R23) = 1;
      C(GTE_R33) = 1;
      C(GTE_TRX + (u32)i) = (u32)c.tr;
      u32 v = (u16)c.v;
      if (i == 0) D(GTE_VXY0) = v;
      if (i == 1) D(GTE_VXY0) = v << 16;
      if (i == 2) D(GTE_VZ0) = v;
      gteMVMVA(mvmva(c.sf, 0, 0, 0, 0));
      u32 want = (c.over == kPos ? pos[i] : c.over == kNeg ? neg[i] : 0) | (c.irLimited ? ir[i] : 0);
      if (want & kGteFlagSummaryMask) want |= kGteFlagError;
      EXPECT_EQ(D(GTE_MAC1 + (u32)i), c.mac) << "MAC" << i + 1 << " sf " << c.sf << " " << c.tr << " " << c.v;
      EXPECT_EQ(C(GTE_FLAG), want) << "MAC" << i + 1 << " sf " << c.sf << " " << c.tr << " " << c.v;
    }
  }
}

TEST_F(GteCommandTest, OtzEdges) {
  const struct {
    u32 zsf3, sz1, sz2;
    u32 otz, flag;
  } cases[] = {
      {0x1000, 0xFFFF, 0, 0xFFFF, 0},
      {0x1000, 0xFFFF, 1, 0xFFFF, 0x80040000},
      {0x1000, 0, 0, 0, 0},
      {0xFFFF, 0x1000, 0, 0, 0x80040000},  // ZSF3 is a signed half: -1
      {0x1000, 0xFFFF0005, 0, 5, 0},        // SZ upper halves are not read
  };
  for (const auto& c : cases) {
    SetUp();
    C(GTE_ZSF3) = c.zsf3;
    D(GTE_SZ1) = c.sz1;
    D(GTE_SZ2) = c.sz2;
    gteAVSZ3();
    EXPECT_EQ(D(GTE_OTZ), c.otz) << std::hex << c.zsf3 << " " << c.sz1 << " " << c.sz2;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << std::hex << c.zsf3 << " " << c.sz1 << " " << c.sz2;
  }
}

// The colour FIFO byte limits (through GPF with IR0 = 1, sf 0: MAC = IR).
TEST_F(GteCommandTest, ColourByteEdges) {
  const struct {
    s16 ir;
    u32 byte;
    bool flagged;
  } cases[] = {{0xFF0, 0xFF, false}, {0xFFF, 0xFF, false}, {0x1000, 0xFF, true},
               {0xF, 0, false},      {0, 0, false},        {-1, 0, true}};
  for (const auto& c : cases) {
    for (int i = 0; i < 3; i++) {
      SetUp();
      D(GTE_IR0) = 1;
      D(GTE_IR1 + i) = (u32)(s32)c.ir;
      gteGPF(cmd(0x3D, 0));
      EXPECT_EQ((D(GTE_RGB2) >> (8 * i)) & 0xFF, c.byte) << c.ir;
      EXPECT_EQ(C(GTE_FLAG), c.flagged ? (0x200000u >> i) : 0u) << c.ir;
    }
  }
}

// ---- commands against each other -----------------------------------------------

TEST_F(GteCommandTest, RtptIsThreeRtps) {
  Rng rng{12345};
  int compared = 0;
  for (int iter = 0; iter < 200; iter++) {
    SetUp();
    for (u32 n = 0; n < 5; n++) C(n) = pack(rng.range(-0x1000, 0x1000), rng.range(-0x1000, 0x1000));
    C(GTE_TRX) = (u32)rng.range(-0x400, 0x400);
    C(GTE_TRY) = (u32)rng.range(-0x400, 0x400);
    C(GTE_TRZ) = (u32)rng.range(0x1000, 0x4000);
    C(GTE_H) = (u32)rng.range(0x100, 0x400);
    C(GTE_OFX) = 160 << 16;
    C(GTE_OFY) = 120 << 16;
    C(GTE_DQA) = (u32)rng.range(-0x100, 0x100);
    C(GTE_DQB) = 0x800000;
    for (u32 k = 0; k < 3; k++) {
      D(GTE_VXY0 + 2 * k) = pack(rng.range(-0x800, 0x800), rng.range(-0x800, 0x800));
      D(GTE_VZ0 + 2 * k) = (u16)rng.range(-0x800, 0x800);
    }
    for (u32 n = GTE_SZ0; n <= GTE_SZ3; n++) D(n) = (u32)rng.range(0, 0xFFFF);
    psxRegisterFile start = *psxRegs;

    gteRTPT();
    psxRegisterFile rtpt = *psxRegs;

    *psxRegs = start;
    u32 flags = 0;
    for (u32 k = 0; k < 3; k++) {
      D(GTE_VXY0) = start.CP2D[GTE_VXY0 + 2 * k].d;
      D(GTE_VZ0) = start.CP2D[GTE_VZ0 + 2 * k].d;
      gteRTPS();
      flags |= C(GTE_FLAG);
    }
    D(GTE_VXY0) = start.CP2D[GTE_VXY0].d;
    D(GTE_VZ0) = start.CP2D[GTE_VZ0].d;
    if (flags & ~(u32)(kGteFlagIr3 | kGteFlagError | kGteFlagDivide | kGteFlagSx2 | kGteFlagSy2)) {
      continue;  // the cases where the flags may differ are covered by the examples
    }
    if ((C(GTE_FLAG) ^ rtpt.CP2C[GTE_FLAG].d) & kGteFlagIr3) continue;
    for (u32 n = 0; n < 32; n++)
      EXPECT_EQ(psxRegs->CP2D[n].d, rtpt.CP2D[n].d) << "iteration " << iter << " register " << n;
    compared++;
  }
  EXPECT_GT(compared, 150);
}

TEST_F(GteCommandTest, TripleLightingCommandsRepeatTheSingleOnes) {
  expectTriplesRepeatSingles(runCommand, 777);
}

// Three different normals: vertex 0 has a negative light row (bit 23) and a
// red byte over 255 (bit 21), vertex 1 a blue byte over 255 in NCT (bit 19).
// FLAG gathers the bits of all three; MAC and IR are those of vertex 2, and
// IR is limited once, so vertex 0's MAC1 of 0x9000 in NCT sets no bit 24.
TEST_F(GteCommandTest, TripleCommandsGatherFlagsAndTakeIrFromTheLastVertex) {
  const std::vector<Reg> normals =
      identityL() + std::vector<Reg>{Cr(GTE_LR1LR2, 0x2000), Cr(GTE_LG2LG3, 0x1000),
                                     Cr(GTE_LB3, 0x1000), Dr(GTE_VXY0, 0xFC004800),
                                     Dr(GTE_VZ0, 0x100), Dr(GTE_VXY1, 0x02000080),
                                     Dr(GTE_VZ1, 0x1800), Dr(GTE_VXY2, 0x04000180),
                                     Dr(GTE_VZ2, 0x500), Dr(GTE_RGB0, 0x11), Dr(GTE_RGB1, 0x22),
                                     Dr(GTE_RGB2, 0x33)};
  const std::vector<CommandCase> cases = {
      {"NCT", cmd(0x20, 1, 1), normals + std::vector<Reg>{Dr(GTE_RGBC, 0x5A000000)},
       macIr(0x300, 0x400, 0x500) +
           std::vector<Reg>{Dr(GTE_RGB0, 0x5A1000FF), Dr(GTE_RGB1, 0x5AFF2010),
                            Dr(GTE_RGB2, 0x5A504030), Flag(0x80A80000)}},
      {"NCCT", cmd(0x3F, 1, 1), normals + std::vector<Reg>{Dr(GTE_RGBC, 0x5A808080)},
       macIr(0x180, 0x200, 0x280) +
           std::vector<Reg>{Dr(GTE_RGB0, 0x5A0800FF), Dr(GTE_RGB1, 0x5AC01008),
                            Dr(GTE_RGB2, 0x5A282018), Flag(0x80A00000)}},
      {"NCDT", cmd(0x16, 1, 1),
       normals + std::vector<Reg>{Dr(GTE_RGBC, 0x5A808080), Dr(GTE_IR0, 0x800)},
       macIr(0xC0, 0x100, 0x140) +
           std::vector<Reg>{Dr(GTE_RGB0, 0x5A0400FF), Dr(GTE_RGB1, 0x5A600804),
                            Dr(GTE_RGB2, 0x5A14100C), Flag(0x80A00000)}},
  };
  for (const auto& c : cases) {
    SetUp();
    load(c.in);
    expectCase(c);
  }
}

TEST_F(GteCommandTest, CommandsLeaveCodeAndPcAloneUnlessTheyTakeTheWord) {
  const u32 noWord[] = {0x01, 0x06, 0x10, 0x11, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                        0x1E, 0x20, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3F};
  for (u32 f : noWord) {
    psxRegs->code = 0x1234;
    psxRegs->pc = 0x80010000;
    runCommand(cmd(f));
    EXPECT_EQ(psxRegs->code, 0x1234u) << f;
    EXPECT_EQ(psxRegs->pc, 0x80010000u) << f;
  }
  for (u32 f : {0x0Cu, 0x12u, 0x28u, 0x3Du, 0x3Eu}) {
    psxRegs->code = 0;
    runCommand(cmd(f, 1));
    EXPECT_EQ(psxRegs->code, cmd(f, 1)) << f;
  }
}

// ---- through the interpreter and the memory map ---------------------------------

// Runs one word as the interpreter's dispatch does.
void runInterpreted(u32 word) {
  psxRegs->code = word;
  psxBSC[word >> 26]();
}

TEST_F(GteCommandTest, ExamplesThroughTheInterpreter) {
  for (const auto& list : {perspectiveCases(), lightingCases()}) {
    for (const auto& c : list) {
      SetUp();
      load(c.in);
      expectCase(c, runInterpreted);
    }
  }
}

TEST_F(GteCommandTest, InterpreterSelectsCommandsByFunctionField) {
  load(projection());
  D(GTE_VXY0) = 0xFF800100;
  D(GTE_VZ0) = 0x200;
  R(2) = 0x5555;
  runInterpreted(0x48020001);  // a move encoding (MFC2 r2) whose function is RTPS
  EXPECT_EQ(D(GTE_SXY2), 0x004D00F5u);
  EXPECT_EQ(R(2), 0x5555u);

  psxRegisterFile before = *psxRegs;
  for (u32 word : {0x4A000000u, 0x4A000002u, 0x48A00000u, 0x4A00003Bu}) {
    runInterpreted(word);
    before.code = word;
    EXPECT_EQ(memcmp(&before, psxRegs, sizeof(before)), 0) << std::hex << word;
  }
}

class GteMemTest : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    saved_ = Config;
    Config.HLE = 1;
    ASSERT_EQ(psxMemInit(), 0);
    psxMemReset();
  }
  void TearDown() override {
    psxMemShutdown();
    Config = saved_;
  }
  ConfigRecord saved_;
};

u32 lwc2(u32 rt, u32 base, s16 off) { return 0xC8000000 | (base << 21) | (rt << 16) | (u16)off; }
u32 swc2(u32 rt, u32 base, s16 off) { return 0xE8000000 | (base << 21) | (rt << 16) | (u16)off; }

TEST_F(GteMemTest, LoadsUseTheWriteRules) {
  const struct {
    u32 reg, word, stored;
  } cases[] = {{GTE_IR1, 0x12348000, 0xFFFF8000}, {GTE_SZ1, 0xFFFF1234, 0x1234},
               {GTE_VXY2, 0x80007FFF, 0x80007FFF}, {GTE_LZCS, 0xFFFF0000, 0xFFFF0000},
               {GTE_RGB1, 0xDEADBEEF, 0xDEADBEEF}};
  u32 addr = 0x80001000;
  for (const auto& c : cases) {
    psxMemWrite32(addr, c.word);
    R(4) = addr + 0x10;
    u32 word = lwc2(c.reg, 4, -0x10);
    gteLWC2(word, 0x80010004);
    EXPECT_EQ(D(c.reg), c.stored) << c.reg;
    EXPECT_EQ(psxRegs->code, word);
    EXPECT_EQ(psxRegs->pc, 0x80010004u);
    addr += 4;
  }
  EXPECT_EQ(D(GTE_LZCR), 16u);

  psxMemWrite32(0x80002000, 0x7FFF);
  R(5) = 0x80002000;
  gteLWC2(lwc2(GTE_IRGB, 5, 0), 0);
  EXPECT_EQ(D(GTE_IR1), 0xF80u);
  EXPECT_EQ(D(GTE_IR3), 0xF80u);

  for (u32 v : {0x11u, 0x22u, 0x33u}) {
    psxMemWrite32(0x80002004, v);
    gteLWC2(lwc2(GTE_SXYP, 5, 4), 0);
  }
  EXPECT_EQ(D(GTE_SXY0), 0x11u);
  EXPECT_EQ(D(GTE_SXY1), 0x22u);
  EXPECT_EQ(D(GTE_SXY2), 0x33u);
}

TEST_F(GteMemTest, StoresUseTheReadRules) {
  D(GTE_IR1) = 0x80;
  D(GTE_IR2) = 0x100;
  D(GTE_IR3) = 0x180;
  R(6) = 0x80003000;
  u32 word = swc2(GTE_ORGB, 6, 8);
  gteSWC2(word, 0x80010010);
  EXPECT_EQ(psxMemRead32(0x80003008), 0x0C41u);
  EXPECT_EQ(D(GTE_ORGB), 0x0C41u);
  EXPECT_EQ(psxRegs->code, word);
  EXPECT_EQ(psxRegs->pc, 0x80010010u);

  D(GTE_MAC2) = 0xCAFEF00D;
  gteSWC2(swc2(GTE_MAC2, 6, -4), 0);
  EXPECT_EQ(psxMemRead32(0x80002FFC), 0xCAFEF00Du);
  D(GTE_SXYP) = 0x1234;
  D(GTE_SXY2) = 0x5678;
  gteSWC2(swc2(GTE_SXYP, 6, 0), 0);
  EXPECT_EQ(psxMemRead32(0x80003000), 0x1234u);
}

TEST_F(GteMemTest, AddressWrapsAt32Bits) {
  psxMemWrite32(0x00007000, 0x600DF00D);
  R(7) = 0xFFFFF000;
  gteLWC2(lwc2(GTE_MAC1, 7, 0x7FFF), 0);  // 0xFFFFF000 + 0x7FFF wraps to 0x6FFF
  EXPECT_EQ(D(GTE_MAC1), psxMemRead32(0x00006FFF));
  R(7) = 0x00000010;
  gteLWC2(lwc2(GTE_MAC3, 7, -0x20), 0);  // 0xFFFFFFF0: no memory there
  EXPECT_EQ(D(GTE_MAC3), 0u);
  R(7) = 0xFFFFFFF0;
  gteLWC2(lwc2(GTE_MAC2, 7, 0x7010), 0);
  EXPECT_EQ(D(GTE_MAC2), 0x600DF00Du);
  D(GTE_MAC0) = 0xABCDEF01;
  gteSWC2(swc2(GTE_MAC0, 7, 0x7014), 0);
  EXPECT_EQ(psxMemRead32(0x00007004), 0xABCDEF01u);
}

// Unaligned words at the very end of a host area stay inside it (checked by
// the address sanitizer in that build).
TEST_F(GteMemTest, UnalignedWordsAtTheEndOfAnArea) {
  R(8) = 0x801FFFFD;
  gteLWC2(lwc2(GTE_MAC1, 8, 0), 0);
  EXPECT_EQ(D(GTE_MAC1), psxMemRead32(0x801FFFFD));
  D(GTE_MAC2) = 0x01020304;
  gteSWC2(swc2(GTE_MAC2, 8, 0), 0);
  EXPECT_EQ(psxMemRead32(0x801FFFFC) >> 8, 0x020304u);
  R(8) = 0x1F00FFFE;
  gteSWC2(swc2(GTE_MAC2, 8, 0), 0);
  gteLWC2(lwc2(GTE_MAC3, 8, 0), 0);
  EXPECT_EQ(D(GTE_MAC3), psxMemRead32(0x1F00FFFE));
}

// A guest program sets up and runs the projection example with real
// instruction words through the interpreter's fetch and dispatch.
TEST_F(GteMemTest, GuestProgramProjectsAVertex) {
  auto lui = [](u32 rt, u32 imm) { return 0x3C000000 | (rt << 16) | imm; };
  auto ori = [](u32 rt, u32 rs, u32 imm) { return 0x34000000 | (rs << 21) | (rt << 16) | imm; };
  const u32 t0 = 8, a0 = 4, v0 = 2, v1 = 3;
  const u32 program[] = {
      ori(t0, 0, 0x1000),           move(kCTC2, t0, GTE_R11R12), move(kCTC2, t0, GTE_R22R23),
      move(kCTC2, t0, GTE_R33),     ori(t0, 0, 0x400),           move(kCTC2, t0, GTE_TRZ),
      ori(t0, 0, 0x200),            move(kCTC2, t0, GTE_H),      lui(t0, 0x00A0),
      move(kCTC2, t0, GTE_OFX),     lui(t0, 0x0078),             move(kCTC2, t0, GTE_OFY),
      lui(t0, 0xFFFF),              ori(t0, t0, 0xFF00),         move(kCTC2, t0, GTE_DQA),
      lui(t0, 0x0100),              move(kCTC2, t0, GTE_DQB),    lui(a0, 0x8002),
      lwc2(GTE_VXY0, a0, 0),        lwc2(GTE_VZ0, a0, 4),        0x4A180001,  // RTPS
      swc2(GTE_SXY2, a0, 8),        move(kMFC2, v0, GTE_MAC0),   move(kCFC2, v1, GTE_FLAG),
      move(kMFC2, 0, GTE_IR0),      0,                           0,
  };
  u32 base = 0x80010000;
  for (size_t i = 0; i < sizeof(program) / 4; i++) psxMemWrite32(base + 4 * (u32)i, program[i]);
  psxMemWrite32(0x80020000, 0xFF800100);
  psxMemWrite32(0x80020004, 0x200);
  R(v1) = 0x77;
  psxRegs->pc = base;
  for (size_t i = 0; i < sizeof(program) / 4; i++) intExecI();
  EXPECT_EQ(psxRegs->pc, base + (u32)sizeof(program));
  EXPECT_EQ(psxMemRead32(0x80020008), 0x004D00F5u);
  EXPECT_EQ(R(v0), 0xAAAB00u);
  EXPECT_EQ(R(v1), 0u);
  EXPECT_EQ(R(0), 0u);
  EXPECT_EQ(D(GTE_IR0), 0xAAAu);
  EXPECT_EQ(D(GTE_SZ3), 0x600u);
}

}  // namespace
