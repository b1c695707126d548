// The live GTE: register moves, write and read rules, loads and stores, and
// the commands with their FLAG bits.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "gte.h"
#include "gte_regs.h"
#include "r3000a_new.h"

namespace {

constexpr u32 kMFC2 = 0x48000000;
constexpr u32 kCFC2 = 0x48400000;
constexpr u32 kMTC2 = 0x48800000;
constexpr u32 kCTC2 = 0x48C00000;

u32 move(u32 op, u32 rt, u32 rd) { return op | (rt << 16) | (rd << 11); }

class GteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
  }
  u32& D(u32 n) { return psxRegs->CP2D[n].d; }
  u32& C(u32 n) { return psxRegs->CP2C[n].d; }
  u32& R(u32 n) { return psxRegs->GPR.r[n]; }
  void mtc2(u32 rd, u32 v) {
    R(8) = v;
    gteMTC2(move(kMTC2, 8, rd));
  }
  u32 mfc2(u32 rd) {
    R(9) = 0xDEADBEEF;
    gteMFC2(move(kMFC2, 9, rd));
    return R(9);
  }
};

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

}  // namespace
