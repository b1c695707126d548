// The alternate GTE (gteDoCOP2): its own limits and FLAG constants, and a
// seeded comparison with the live GTE where the two are meant to agree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gte.h"
#include "gte_regs.h"
#include "gte_test_support.h"
#include "r3000a_new.h"

namespace {

using namespace gtetest;

using RavokTest = GteTest;

void runRavok(u32 word) { gteDoCOP2(word); }

constexpr u32 kRavokCommands[] = {1,  6,  12, 16, 17, 18, 19, 20, 22, 27, 28,
                                  30, 32, 40, 42, 45, 46, 48, 61, 62, 63};

bool isRavokCommand(u32 funct) {
  for (u32 f : kRavokCommands)
    if (f == funct) return true;
  return false;
}

TEST_F(RavokTest, UnknownFunctionsChangeNothing) {
  Rng rng{99};
  u32* words = reinterpret_cast<u32*>(psxRegs);
  for (size_t i = 0; i < sizeof(*psxRegs) / 4; i++) words[i] = rng.next() * 251u;
  int unknown = 0;
  for (u32 funct = 0; funct < 64; funct++) {
    if (isRavokCommand(funct)) continue;
    unknown++;
    psxRegisterFile before = *psxRegs;
    gteDoCOP2(kCop2 | 0x1F80000 | funct);
    EXPECT_EQ(memcmp(&before, psxRegs, sizeof(before)), 0) << "function " << funct;
  }
  EXPECT_EQ(unknown, 43);  // DCPL (41) among them
}

TEST_F(RavokTest, DivisorLimiter) {
  const struct {
    u32 h, z, result;
    bool raised;
  } cases[] = {
      {0, 0, 1, true},         {0, 1, 1, false},        {1, 0, 1, true},
      {0x200, 0x100, 0x100, true}, {0x200, 0x101, 0x101, false}, {0x200, 0, 0x100, true},
      {0x201, 0x100, 0x100, true}, {0xFFFF, 0x7FFF, 0x7FFF, true}, {0xFFFF, 0x8000, 0x8000, false},
      {0xABCD0200, 0x100, 0x100, true},  // H is its low half
  };
  for (const auto& c : cases) {
    C(GTE_FLAG) = 0;
    C(GTE_H) = c.h;
    EXPECT_EQ(Lm_E(c.z), c.result) << std::hex << c.h << " " << c.z;
    EXPECT_EQ(C(GTE_FLAG), c.raised ? 0x80020000u : 0u) << std::hex << c.h << " " << c.z;
  }
}

std::vector<Reg> macIr(s32 m1, s32 m2, s32 m3) {
  return {Dr(GTE_MAC1, (u32)m1), Dr(GTE_MAC2, (u32)m2), Dr(GTE_MAC3, (u32)m3),
          Dr(GTE_IR1, (u32)m1),  Dr(GTE_IR2, (u32)m2),  Dr(GTE_IR3, (u32)m3)};
}

TEST_F(RavokTest, Examples) {
  const CommandCase cases[] = {
      {"RTPS screen sum overflow", cmd(0x01),
       identityR() + std::vector<Reg>{Dr(GTE_VXY0, 0x7FFF), Dr(GTE_VZ0, 0x100),
                                      Cr(GTE_H, 0x100), Cr(GTE_OFX, 0x7FFFFFFF)},
       {Dr(GTE_MAC1, 0x7FFF), Dr(GTE_MAC3, 0x100), Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR3, 0x100),
        Dr(GTE_SZ3, 0x100), Dr(GTE_SXY2, 0x3FF), Flag(0x80004001)}},
      {"RTPT screen sums are not tested", cmd(0x30),
       identityR() + std::vector<Reg>{Dr(GTE_VXY0, 0x7FFF), Dr(GTE_VZ0, 0x100),
                                      Dr(GTE_VXY1, 0x7FFF), Dr(GTE_VZ1, 0x100),
                                      Dr(GTE_VXY2, 0x7FFF), Dr(GTE_VZ2, 0x100),
                                      Cr(GTE_H, 0x100), Cr(GTE_OFX, 0x7FFFFFFF),
                                      Dr(GTE_SZ3, 0x77)},
       {Dr(GTE_MAC1, 0x7FFF), Dr(GTE_MAC3, 0x100), Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR3, 0x100),
        Dr(GTE_SZ0, 0x77), Dr(GTE_SZ1, 0x100), Dr(GTE_SZ2, 0x100), Dr(GTE_SZ3, 0x100),
        Dr(GTE_SXY0, 0x3FF), Dr(GTE_SXY1, 0x3FF), Dr(GTE_SXY2, 0x3FF), Flag(0x80004000)}},
      // Negative depth: SZ3 0, the divisor raised to H / 2, q = 0x20000.
      {"RTPS behind the eye", cmd(0x01),
       identityR() + std::vector<Reg>{Dr(GTE_VXY0, 0x0010), Dr(GTE_VZ0, 0xFFF0),
                                      Cr(GTE_H, 0x200), Cr(GTE_DQA, 1)},
       {Dr(GTE_MAC1, 0x10), Dr(GTE_MAC3, (u32)-0x10), Dr(GTE_IR1, 0x10),
        Dr(GTE_IR3, (u32)-0x10), Dr(GTE_SXY2, 0x20), Dr(GTE_MAC0, 0x20000), Dr(GTE_IR0, 0x20),
        Flag(0x80060000)}},
      {"RTPS behind the eye, H 1", cmd(0x01),
       identityR() + std::vector<Reg>{Dr(GTE_VZ0, 0xFFF0), Cr(GTE_H, 1), Cr(GTE_DQA, 1)},
       {Dr(GTE_MAC3, (u32)-0x10), Dr(GTE_IR3, (u32)-0x10), Dr(GTE_MAC0, 0x10000),
        Dr(GTE_IR0, 0x10), Flag(0x80060000)}},
      {"NCLIP collinear", cmd(0x06),
       {Dr(GTE_SXY0, 0x00010001), Dr(GTE_SXY1, 0x00050005), Dr(GTE_SXY2, 0xFFF0FFF0),
        Cr(GTE_FLAG, 0xFFFFFFFF)},
       {Dr(GTE_MAC0, 0), Flag(0)}},
      {"NCLIP beyond 32 bits", cmd(0x06),
       {Dr(GTE_SXY0, 0x80008000), Dr(GTE_SXY1, 0x80007FFF), Dr(GTE_SXY2, 0x7FFF8000)},
       {Dr(GTE_MAC0, 0xFFFE0001), Flag(1)}},  // the exact sum is 0xFFFE0001
      {"AVSZ3 negative factor", cmd(0x2D),
       {Cr(GTE_ZSF3, 0xFFFF), Dr(GTE_SZ1, 0x100), Dr(GTE_SZ2, 0x200), Dr(GTE_SZ3, 0x300),
        Dr(GTE_OTZ, 0x12340000)},
       {Dr(GTE_MAC0, (u32)-0x600), Dr(GTE_OTZ, 0x12340000), Flag(0x80040000)}},
      {"AVSZ4", cmd(0x2E),
       {Cr(GTE_ZSF4, 0x100), Dr(GTE_SZ0, 0x1000), Dr(GTE_SZ1, 0x2000), Dr(GTE_SZ2, 0x3000),
        Dr(GTE_SZ3, 0x4000)},
       {Dr(GTE_MAC0, 0xA00000), Dr(GTE_OTZ, 0xA00), Flag(0)}},
      {"MVMVA translation beyond 32 bits", mvmva(0, 3, 0, 0, 0),
       {Cr(GTE_TRX, 0x80000), Cr(GTE_TRY, (u32)-0x80001)},
       {Dr(GTE_MAC1, 0x80000000), Dr(GTE_MAC2, 0x7FFFF000), Dr(GTE_IR1, 0xFFFF8000),
        Dr(GTE_IR2, 0x7FFF), Flag(0xC5800000)}},
      {"MVMVA IR vector read before it is rewritten", mvmva(1, 0, 3, 3, 1),
       {Cr(GTE_R11R12, 0x10001000), Cr(GTE_R13R21, 0x10001000), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0x200), Dr(GTE_IR3, 0x300)},
       {Dr(GTE_MAC1, 0x600), Dr(GTE_MAC2, 0x100), Dr(GTE_MAC3, 0), Dr(GTE_IR1, 0x600),
        Dr(GTE_IR2, 0x100), Dr(GTE_IR3, 0), Flag(0)}},
      {"SQR sf 1", cmd(0x28, 1), {Dr(GTE_IR1, 0xFFFF8000)},
       {Dr(GTE_MAC1, 0x40000), Dr(GTE_IR1, 0x7FFF), Flag(0x81000000)}},
      {"SQR sf 0", cmd(0x28, 0), {Dr(GTE_IR1, 0xFFFF8000)},
       {Dr(GTE_MAC1, 0x40000000), Dr(GTE_IR1, 0x7FFF), Flag(0x81000000)}},
      {"DPCS IR0 0", cmd(0x10), {Dr(GTE_RGBC, 0x11223344), Dr(GTE_RGB2, 0x55)},
       macIr(0x440, 0x330, 0x220) +
           std::vector<Reg>{Dr(GTE_RGB1, 0x55), Dr(GTE_RGB2, 0x11223344), Flag(0)}},
      {"DPCS IR0 0x1000", cmd(0x10),
       {Dr(GTE_RGBC, 0x11223344), Dr(GTE_IR0, 0x1000), Cr(GTE_RFC, 0x800), Cr(GTE_GFC, 0x100),
        Cr(GTE_BFC, 0x2000)},
       macIr(0x800, 0x100, 0x2000) + std::vector<Reg>{Dr(GTE_RGB2, 0x11FF1080), Flag(0x80000)}},
      {"INTPL IR0 0", cmd(0x11),
       {Dr(GTE_IR1, 0x100), Dr(GTE_IR2, 0x7F0), Dr(GTE_IR3, (u32)-0x100), Dr(GTE_RGBC, 0x99000000),
        Cr(GTE_RFC, 0x5000)},
       macIr(0x100, 0x7F0, -0x100) + std::vector<Reg>{Dr(GTE_RGB2, 0x99007F10), Flag(0x80000)}},
      {"INTPL IR0 0x1000", cmd(0x11),
       {Dr(GTE_IR1, 0x100), Dr(GTE_IR2, 0x7F0), Dr(GTE_IR3, (u32)-0x100), Dr(GTE_RGBC, 0x99000000),
        Dr(GTE_IR0, 0x1000), Cr(GTE_RFC, 0x500), Cr(GTE_GFC, 0x10), Cr(GTE_BFC, 0x7000)},
       macIr(0x500, 0x10, 0x7000) + std::vector<Reg>{Dr(GTE_RGB2, 0x99FF0150), Flag(0x80000)}},
      // The back colour counts as unsigned in the colour-matrix stage.
      {"NCS back colour with bit 31", cmd(0x1E), {Cr(GTE_RBK, 0x80000000)},
       {Dr(GTE_MAC1, 0x80000000), Dr(GTE_IR1, 0), Flag(0xC1200000)}},
      {"MVMVA back colour is signed", mvmva(1, 3, 0, 1, 0), {Cr(GTE_RBK, 0x80000000)},
       {Dr(GTE_MAC1, 0x80000000), Dr(GTE_IR1, 0xFFFF8000), Flag(0x81000000)}},
  };
  for (const auto& c : cases) {
    SetUp();
    load(c.in);
    expectCase(c, runRavok);
  }
}

TEST_F(RavokTest, MacSumEdges) {
  // MVMVA, sf 0, R11 = 1: the exact sum TRX << 12 + VX0.
  const struct {
    s32 trx;
    s16 vx;
    u32 flag;
  } cases[] = {
      {0x7FFFF, 0xFFF, 0x81000000},    {0x7FFFF, 0x1000, 0xC1000000},
      {-0x80000, 0, 0x81000000},       {-0x80000, -1, 0x89000000},
  };
  for (const auto& c : cases) {
    SetUp();
    C(GTE_R11R12) = 1;
    C(GTE_TRX) = (u32)c.trx;
    D(GTE_VXY0) = (u16)c.vx;
    gteDoCOP2(mvmva(0, 0, 0, 0, 0));
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.trx << " " << c.vx;
  }
  // IR limits at their edges through MVMVA with sf 1, mx 3 (MAC = TR).
  const struct {
    s32 tr;
    u32 lm;
    u32 ir;
    bool flagged;
  } ir[] = {{0x7FFF, 0, 0x7FFF, false}, {0x8000, 0, 0x7FFF, true},
            {-0x8000, 0, 0xFFFF8000, false}, {-0x8001, 0, 0xFFFF8000, true},
            {0, 1, 0, false}, {-1, 1, 0, true}};
  for (const auto& c : ir) {
    SetUp();
    C(GTE_TRZ) = (u32)c.tr;
    gteDoCOP2(mvmva(1, 3, 0, 0, c.lm));
    EXPECT_EQ(D(GTE_IR3), c.ir) << c.tr;
    EXPECT_EQ(C(GTE_FLAG), c.flagged ? 0x80400000u : 0u) << c.tr;
  }
}

TEST_F(RavokTest, ColourPushEdges) {
  const struct {
    s16 mac;
    u32 r;
    u32 flag;
  } cases[] = {{0x0FF0, 0xFF, 0}, {0x1000, 0xFF, 0x200000}, {-1, 0, 0x200000}, {0xF, 0, 0}};
  for (const auto& c : cases) {
    SetUp();
    D(GTE_IR0) = 1;
    D(GTE_IR1) = (u32)(s32)c.mac;
    gteDoCOP2(cmd(0x3D, 0));  // GPF with sf 0: MAC1 = IR1
    EXPECT_EQ(D(GTE_RGB2) & 0xFF, c.r) << c.mac;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.mac;
  }
}

TEST_F(RavokTest, OpIgnoresOffDiagonalElements) {
  D(GTE_IR1) = 0x123;
  D(GTE_IR2) = (u32)-0x456;
  D(GTE_IR3) = 0x789;
  C(GTE_R11R12) = 0x1000;
  C(GTE_R22R23) = 0x0800;
  C(GTE_R33) = 0x2000;
  psxRegisterFile start = *psxRegs;
  gteDoCOP2(cmd(0x0C, 1));
  psxRegisterFile plain = *psxRegs;
  *psxRegs = start;
  C(GTE_R11R12) |= 0x7FFF0000;
  C(GTE_R13R21) = 0x80017FFF;
  C(GTE_R22R23) |= 0x12340000;
  C(GTE_R31R32) = 0xFFFFFFFF;
  gteDoCOP2(cmd(0x0C, 1));
  EXPECT_EQ(memcmp(plain.CP2D, psxRegs->CP2D, sizeof(plain.CP2D)), 0);
  EXPECT_EQ(plain.CP2C[GTE_FLAG].d, C(GTE_FLAG));
  EXPECT_EQ(plain.CP2D[GTE_MAC1].d, (u32)((0x789 * 0x800 - -0x456 * 0x2000) >> 12));
}

TEST_F(RavokTest, DpctProcessesTheFifoInOrder) {
  D(GTE_RGB0) = 0x01100000;
  D(GTE_RGB1) = 0x02200000;
  D(GTE_RGB2) = 0x03300000;
  D(GTE_RGBC) = 0xCC000000;
  D(GTE_IR0) = 0x800;
  C(GTE_RFC) = 0x100;
  gteDoCOP2(cmd(0x2A));
  // Each pass goes half way to the far colour: red from 0 toward 0x100 (MAC1
  // 0x80, pushed 8), blue from 0x10, 0x20, 0x30 toward 0.
  EXPECT_EQ(D(GTE_RGB0), 0xCC080008u);
  EXPECT_EQ(D(GTE_RGB1), 0xCC100008u);
  EXPECT_EQ(D(GTE_RGB2), 0xCC180008u);
  EXPECT_EQ(D(GTE_MAC1), 0x80u);
  EXPECT_EQ(D(GTE_MAC3), 0x300u - 0x180u);
}

TEST_F(RavokTest, TripleLightingCommandsRepeatTheSingleOnes) {
  expectTriplesRepeatSingles(gteDoCOP2, 4242);
}

// A register file that another record replaced after the first call is the
// one the next call uses.
TEST_F(RavokTest, FollowsTheRegisterFileInUse) {
  static psxRegisterFile other;
  memset(&other, 0, sizeof(other));
  C(GTE_R11R12) = 0x1000;
  gteDoCOP2(mvmva(1, 0, 0, 3, 0));
  psxRegs = &other;
  other.CP2C[GTE_R11R12].d = 0x1000;
  other.CP2D[GTE_VXY0].d = 0x40;
  gteDoCOP2(mvmva(1, 0, 0, 3, 0));
  EXPECT_EQ(other.CP2D[GTE_MAC1].d, 0x40u);
  EXPECT_EQ(recRegs.CP2D[GTE_MAC1].d, 0u);
  psxRegs = &recRegs;
}

// ---- the two implementations against each other --------------------------------
//
// Compared: all 21 commands of the alternate GTE, each over inputs where the
// two give the same result:
// - RTPS, RTPT: depths of a power of two above H / 2 (the live GTE divides
//   through the console's reciprocal table, which is exact there; the
//   alternate divides exactly and limits the divisor) and no IR0 limit in
//   the first two RTPT vertices (the alternate reports it on every vertex).
// - AVSZ3, AVSZ4: products within 32 bits (OTZ comes from the exact product
//   in the live GTE, from MAC0's low 32 bits in the alternate).
// - NCS, NCT, NCCS, NCCT, CC: colours of 0..0x7FFF after the colour matrix.
// - NCDS, NCDT, CDP: lit colours whose product with the colour byte is a
//   multiple of 256 (the two round the depth cue at different places); CDP
//   also with negative far colours, since both limit its IR at 0.
// - OP, SQR, GPF, GPL, DPCS, DPCT, INTPL, NCLIP: any of the inputs drawn.
// - MVMVA: no far-colour form (cv 2) and no fourth matrix (mx 3), which the
//   live GTE builds as the console does, and translations within 2^30; with
//   sf 0 the MAC overflow bits are not compared (the live GTE cuts the sum
//   to 32 bits silently, the alternate reports leaving 32 bits).
// FLAG is compared with bits 0, 15 and 16 removed (MAC0-type overflow: the
// alternate reports it in bit 0, the live GTE in bits 16 and 15) and bit 31
// recomputed from 0x7F87E000 (the alternate sets it with its IR3 bit and
// never with the MAC overflow bits). DCPL is not compared: the alternate has
// none.

u32 normalisedFlag(u32 f, u32 ignored = 0) {
  f &= 0x7FFE7FFE & ~ignored;
  if (f & kGteFlagSummaryMask) f |= kGteFlagError;
  return f;
}

struct Domain {
  u32 funct;
  std::function<void(Rng&, u32& word)> fill;
};

void fillVertices(Rng& r, s32 lim, s32 step = 1) {
  for (u32 k = 0; k < 3; k++) {
    auto v = [&] { return r.range(-lim / step, lim / step) * step; };
    psxRegs->CP2D[GTE_VXY0 + 2 * k].d = pack(v(), v());
    psxRegs->CP2D[GTE_VZ0 + 2 * k].d = (u32)v();
  }
}

void fillMatrix(Rng& r, u32 base, s32 lo, s32 hi) {
  for (u32 n = 0; n < 5; n++) psxRegs->CP2C[base + n].d = pack(r.range(lo, hi), r.range(lo, hi));
  psxRegs->CP2C[base + 4].d &= 0xFFFF;
}

// Elements of 0 or 0x1000 (or -0x1000 when signed): products of multiples of
// 0x100 stay multiples of 0x100.
void fillUnitMatrix(Rng& r, u32 base, bool signedElements) {
  for (u32 n = 0; n < 5; n++) {
    auto e = [&] { return (signedElements ? r.range(-1, 1) : r.range(0, 1)) * 0x1000; };
    psxRegs->CP2C[base + n].d = pack(e(), e());
  }
  psxRegs->CP2C[base + 4].d &= 0xFFFF;
}

void fillIr(Rng& r, s32 lo, s32 hi, s32 step = 1) {
  for (u32 n = GTE_IR1; n <= GTE_IR3; n++) psxRegs->CP2D[n].d = (u32)(r.range(lo / step, hi / step) * step);
}

void fillColours(Rng& r) {
  for (u32 n : {(u32)GTE_RGBC, (u32)GTE_RGB0, (u32)GTE_RGB1, (u32)GTE_RGB2}) psxRegs->CP2D[n].d = r.next() * 131u;
}

void fillProjection(Rng& r, u32&, bool rtpt) {
  fillMatrix(r, GTE_R11R12, -0x1000, 0x1000);
  // The third row zero and TRZ a large power of two: every depth is TRZ.
  psxRegs->CP2C[GTE_R31R32].d = 0;
  psxRegs->CP2C[GTE_R33].d = 0;
  psxRegs->CP2C[GTE_TRX].d = (u32)r.range(-0x400, 0x400);
  psxRegs->CP2C[GTE_TRY].d = (u32)r.range(-0x400, 0x400);
  psxRegs->CP2C[GTE_TRZ].d = 0x1000u << r.range(0, 3);
  psxRegs->CP2C[GTE_H].d = (u32)r.range(0x40, 0x400);
  psxRegs->CP2C[GTE_OFX].d = (u32)r.range(-0x2000000, 0x2000000);
  psxRegs->CP2C[GTE_OFY].d = (u32)r.range(-0x2000000, 0x2000000);
  s32 dqa = rtpt ? 0x20 : 0x200;
  psxRegs->CP2C[GTE_DQA].d = (u32)r.range(-dqa, dqa);
  psxRegs->CP2C[GTE_DQB].d = 0x800000;
  fillVertices(r, 0x1000);
  for (u32 n = GTE_SZ0; n <= GTE_SZ3; n++) psxRegs->CP2D[n].d = (u32)r.range(0, 0xFFFF);
  for (u32 n = GTE_SXY0; n <= GTE_SXY2; n++) psxRegs->CP2D[n].d = r.next();
}

// Lighting where colours stay within 0..0x7FFF.
void fillLighting(Rng& r) {
  fillMatrix(r, GTE_L11L12, -0x1000, 0x1000);
  fillMatrix(r, GTE_LR1LR2, 0, 0x800);
  for (u32 n = GTE_RBK; n <= GTE_BBK; n++) psxRegs->CP2C[n].d = (u32)r.range(0, 0x3000);
  fillVertices(r, 0x1000);
  fillColours(r);
}

// Lighting where each lit colour is a multiple of 0x100.
void fillRoundLighting(Rng& r, s32 ir0Low) {
  fillUnitMatrix(r, GTE_L11L12, true);
  fillUnitMatrix(r, GTE_LR1LR2, false);
  for (u32 n = GTE_RBK; n <= GTE_BBK; n++) psxRegs->CP2C[n].d = (u32)(r.range(0, 0x30) * 0x100);
  for (u32 n = GTE_RFC; n <= GTE_BFC; n++) psxRegs->CP2C[n].d = (u32)r.range(0, 0x4000);
  psxRegs->CP2D[GTE_IR0].d = (u32)r.range(ir0Low, 0x1000);
  fillVertices(r, 0x800, 0x100);
  fillColours(r);
}

const Domain kDomains[] = {
    {0x01, [](Rng& r, u32& w) { fillProjection(r, w, false); }},
    {0x30, [](Rng& r, u32& w) { fillProjection(r, w, true); }},
    {0x06, [](Rng& r, u32&) {
       for (u32 n = GTE_SXY0; n <= GTE_SXY2; n++) psxRegs->CP2D[n].d = r.next() * 97u;
     }},
    {0x2D, [](Rng& r, u32&) {
       psxRegs->CP2C[GTE_ZSF3].d = (u32)r.range(-0x2AAA, 0x2AAA);
       for (u32 n = GTE_SZ0; n <= GTE_SZ3; n++) psxRegs->CP2D[n].d = (u32)r.range(0, 0xFFFF);
     }},
    {0x2E, [](Rng& r, u32&) {
       psxRegs->CP2C[GTE_ZSF4].d = (u32)r.range(-0x1FFF, 0x1FFF);
       for (u32 n = GTE_SZ0; n <= GTE_SZ3; n++) psxRegs->CP2D[n].d = (u32)r.range(0, 0xFFFF);
     }},
    {0x0C, [](Rng& r, u32& w) {
       fillMatrix(r, GTE_R11R12, -0x7FFF, 0x7FFF);
       fillIr(r, -0x7FFF, 0x7FFF);
       w |= (r.next() & 1) << 19;
     }},
    {0x28, [](Rng& r, u32& w) {
       fillIr(r, -0x8000, 0x7FFF);
       w |= (r.next() & 1) << 19;
     }},
    {0x3D, [](Rng& r, u32& w) {
       fillIr(r, -0x8000, 0x7FFF);
       psxRegs->CP2D[GTE_IR0].d = (u32)r.range(-0x8000, 0x7FFF);
       fillColours(r);
       w |= (r.next() & 1) << 19;
     }},
    {0x3E, [](Rng& r, u32& w) {
       fillIr(r, -0x8000, 0x7FFF);
       psxRegs->CP2D[GTE_IR0].d = (u32)r.range(-0x8000, 0x7FFF);
       for (u32 n = GTE_MAC1; n <= GTE_MAC3; n++) psxRegs->CP2D[n].d = (u32)r.range(-0x10000000, 0x10000000);
       fillColours(r);
       w |= (r.next() & 1) << 19;
     }},
    {0x10, [](Rng& r, u32&) {
       fillColours(r);
       for (u32 n = GTE_RFC; n <= GTE_BFC; n++) psxRegs->CP2C[n].d = (u32)r.range(-0x10000, 0x10000);
       psxRegs->CP2D[GTE_IR0].d = (u32)r.range(-0x8000, 0x7FFF);
     }},
    {0x2A, [](Rng& r, u32&) {
       fillColours(r);
       for (u32 n = GTE_RFC; n <= GTE_BFC; n++) psxRegs->CP2C[n].d = (u32)r.range(-0x7000, 0x7000);
       psxRegs->CP2D[GTE_IR0].d = (u32)r.range(0, 0x1000);
     }},
    {0x11, [](Rng& r, u32&) {
       fillColours(r);
       fillIr(r, -0x8000, 0x7FFF);
       for (u32 n = GTE_RFC; n <= GTE_BFC; n++) psxRegs->CP2C[n].d = (u32)r.range(-0x10000, 0x10000);
       psxRegs->CP2D[GTE_IR0].d = (u32)r.range(-0x8000, 0x7FFF);
     }},
    {0x12, [](Rng& r, u32& w) {
       for (u32 base : {(u32)GTE_R11R12, (u32)GTE_L11L12, (u32)GTE_LR1LR2}) fillMatrix(r, base, -0x8000, 0x7FFF);
       for (u32 n : {5u, 6u, 7u, 13u, 14u, 15u, 21u, 22u, 23u}) {
         u32 kind = r.next() % 3;
         psxRegs->CP2C[n].d = kind == 0 ? (u32)((s32)(r.next() << 8) >> 2) : kind == 1 ? (u32)r.range(-0x100000, 0x100000) : (u32)r.range(-0x1000, 0x1000);
       }
       fillVertices(r, 0x8000);
       for (u32 n = GTE_IR1; n <= GTE_IR3; n++) psxRegs->CP2D[n].d = r.next() * 7u;  // any upper half
       const u32 kCv[3] = {0, 1, 3};
       w = mvmva(r.next() & 1, r.next() % 3, r.next() & 3, kCv[r.next() % 3], r.next() & 1);
     }},
    {0x1E, [](Rng& r, u32&) { fillLighting(r); }},
    {0x20, [](Rng& r, u32&) { fillLighting(r); }},
    {0x1B, [](Rng& r, u32&) { fillLighting(r); }},
    {0x3F, [](Rng& r, u32&) { fillLighting(r); }},
    {0x1C, [](Rng& r, u32&) {
       fillLighting(r);
       fillIr(r, 0, 0x2000);
     }},
    {0x13, [](Rng& r, u32&) { fillRoundLighting(r, -0x1000); }},
    {0x16, [](Rng& r, u32&) { fillRoundLighting(r, 0); }},
    {0x14, [](Rng& r, u32& w) {
       fillRoundLighting(r, 0);
       fillIr(r, 0, 0x1800, 0x100);
       for (u32 n = GTE_RFC; n <= GTE_BFC; n++) psxRegs->CP2C[n].d = (u32)r.range(-0x4000, 0x4000);
       psxRegs->CP2D[GTE_IR0].d = (u32)r.range(0, 0x1000);
       w |= 1 << 19;
     }},
};

TEST_F(RavokTest, AgreesWithTheLiveGteWhereBothComputeTheSameResult) {
  ASSERT_EQ(sizeof(kDomains) / sizeof(kDomains[0]), sizeof(kRavokCommands) / sizeof(u32));
  Rng rng{20240601};
  for (const Domain& d : kDomains) {
    ASSERT_TRUE(isRavokCommand(d.funct));
    for (int iter = 0; iter < 2000; iter++) {
      SetUp();
      u32 word = cmd(d.funct);
      d.fill(rng, word);
      psxRegisterFile start = *psxRegs;
      gteCommand(word);
      psxRegisterFile live = *psxRegs;
      *psxRegs = start;
      gteDoCOP2(word);
      bool same = true;
      for (u32 n = 0; n < 32; n++) {
        if (live.CP2D[n].d != psxRegs->CP2D[n].d) {
          ADD_FAILURE() << "function 0x" << std::hex << d.funct << " word 0x" << word
                        << " iteration " << std::dec << iter << ": data register " << n
                        << " live 0x" << std::hex << live.CP2D[n].d << " alternate 0x"
                        << psxRegs->CP2D[n].d;
          same = false;
        }
      }
      const u32 ignored = (d.funct == 0x12 && gteSf(word) == 0) ? 0x7E000000u : 0u;
      u32 lf = normalisedFlag(live.CP2C[GTE_FLAG].d, ignored);
      u32 af = normalisedFlag(C(GTE_FLAG), ignored);
      if (lf != af) {
        ADD_FAILURE() << "function 0x" << std::hex << d.funct << " word 0x" << word
                      << " iteration " << std::dec << iter << ": FLAG live 0x" << std::hex << lf
                      << " alternate 0x" << af;
        same = false;
      }
      if (!same) break;
    }
  }
}

}  // namespace
