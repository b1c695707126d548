// The recompiler running translated code on the MIPS32 host, against the
// interpreter: hand-written and seeded random guest programs, compared
// register by register and over all of RAM.
#include <gtest/gtest.h>

#include "rec/rec_diff.h"
#include "test_rng.h"

using namespace gasm;

namespace {

class RecRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(recMachineStart()); }

  static void place(const Program& p) {
    ASSERT_EQ(guestWrite(p.base(), p.words().data(), p.bytes()), 0);
    psxRegs->pc = p.base();
  }
  static void endProgram(Program& p) { p << j(kRecStop) << nop(); }
  static void expectSame() {
    std::string d = recDifferential();
    EXPECT_EQ(d, "");
  }
};

TEST_F(RecRun, StraightLineAluMatchesTheInterpreter) {
  Program p(kRecCode);
  li(p, t0, 0x12345678);
  p << addiu(t1, t0, -5) << addu(t2, t0, t1) << subu(t3, t2, t0) << and_(t4, t0, t1)
    << or_(t5, t0, t3) << xor_(t6, t5, t4) << nor(t7, t6, zero) << slt(s0, t7, t0)
    << sltu(s1, t7, t0) << sll(s2, t0, 7) << sra(s3, t7, 3) << srl(s4, t7, 3)
    << sllv(s5, t0, t1) << mult(t0, t7) << mflo(s6) << mfhi(s7) << multu(t0, t7)
    << mflo(t8) << mfhi(t9) << div(t0, t1) << mflo(a0) << mfhi(a1) << divu(t7, t1)
    << mflo(a2) << mfhi(a3);
  endProgram(p);
  place(p);
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.t2, 0x12345678u * 2 - 5);
}

TEST_F(RecRun, LoadsAndStoresOnBothPathsMatchTheInterpreter) {
  Program p(kRecCode);
  p << lui(t0, kRecData >> 16);                      // known base: direct path
  li(p, t1, 0x80FF7F01);
  p << sw(t1, 0, t0) << sh(t1, 6, t0) << sb(t1, 9, t0) << lw(t2, 0, t0) << lb(t3, 3, t0)
    << lbu(t4, 3, t0) << lh(t5, 2, t0) << lhu(t6, 2, t0);
  p << addu(s0, t0, zero);                           // unknown base: call path
  p << sw(t2, 0x20, s0) << sh(t3, 0x26, s0) << sb(t4, 0x29, s0) << lw(s1, 0x20, s0)
    << lb(s2, 0x23, s0) << lbu(s3, 0x23, s0) << lh(s4, 0x22, s0) << lhu(s5, 0x22, s0)
    << lwl(s6, 0x21, s0) << lwr(s6, 0x1E, s0) << swl(t1, 0x41, s0) << swr(t1, 0x46, s0);
  endProgram(p);
  place(p);
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.t2, 0x80FF7F01u);
}

TEST_F(RecRun, BranchesAndLinksMatchTheInterpreter) {
  Program p(kRecCode);
  p << addiu(t0, zero, 5) << addiu(t1, zero, 0);
  u32 loop = p.here();
  p << addu(t1, t1, t0) << addiu(t0, t0, -1) << bne(t0, zero, p.offsetTo(loop) - 0) << nop();
  p << bgezal(t1, 2) << nop() << addiu(t2, zero, 1) << addiu(t3, zero, 2);
  p << bltzal(t1, 2) << nop() << addiu(t4, zero, 1) << addiu(t5, zero, 2);
  p << jal(p.here() + 12) << nop() << addiu(t6, zero, 9) << addiu(t7, zero, 3);
  endProgram(p);
  place(p);
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.t1, 15u);
}

// ---- Seeded random programs --------------------------------------------------------

// Registers the generator writes at random; s8 is the loop counter, ra only
// written by links, k0/k1 left to the kernel.
constexpr u32 kPool[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29};

struct Gen {
  Rng rng;
  Program p{kRecCode};
  explicit Gen(u32 seed) : rng(seed, 0x7ec) {}

  u32 reg() { return rng.chance(12) ? 0 : kPool[rng.below(sizeof kPool / sizeof kPool[0])]; }
  u32 dst() { return kPool[rng.below(sizeof kPool / sizeof kPool[0])]; }
  s32 imm() { return rng.chance(3) ? rng.range(-8, 8) : (s32)(s16)rng.next(); }

  // One instruction that is safe in a delay slot: no branch, no load, no
  // link register.
  u32 alu() {
    u32 d = dst(), s = reg(), t = reg();
    switch (rng.below(22)) {
      case 0: return addu(d, s, t);
      case 1: return add(d, s, t);
      case 2: return subu(d, s, t);
      case 3: return sub(d, s, t);
      case 4: return and_(d, s, t);
      case 5: return or_(d, s, t);
      case 6: return xor_(d, s, t);
      case 7: return nor(d, s, t);
      case 8: return slt(d, s, t);
      case 9: return sltu(d, s, t);
      case 10: return addiu(d, s, imm());
      case 11: return addi(d, s, imm());
      case 12: return slti(d, s, imm());
      case 13: return sltiu(d, s, imm());
      case 14: return andi(d, s, (u32)imm() & 0xFFFF);
      case 15: return ori(d, s, (u32)imm() & 0xFFFF);
      case 16: return xori(d, s, (u32)imm() & 0xFFFF);
      case 17: return lui(d, rng.next() & 0xFFFF);
      case 18: return sll(d, t, rng.below(32));
      case 19: return rng.chance(2) ? srl(d, t, rng.below(32)) : sra(d, t, rng.below(32));
      case 20: return rng.chance(2) ? sllv(d, t, s) : srlv(d, t, s);
      default: return srav(d, t, s);
    }
  }

  void mdu() {
    u32 s = reg(), t = reg();
    switch (rng.below(6)) {
      case 0: p << mult(s, t); break;
      case 1: p << multu(s, t); break;
      case 2: p << div(s, t); break;
      case 3: p << divu(s, t); break;
      case 4: p << (rng.chance(2) ? mthi(s) : mtlo(s)); break;
      default: p << (rng.chance(2) ? mfhi(dst()) : mflo(dst())); break;
    }
  }

  // Loads and stores into the data area, through a base of known value
  // (direct path) or one the block cannot know (call path).
  void mem() {
    u32 base = dst();
    u32 area = kRecData + (rng.below(64) << 8);
    if (rng.chance(2)) {
      p << lui(base, area >> 16) << ori(base, base, area & 0xFFFF);
    } else {
      p << lui(base, area >> 16) << ori(base, base, area & 0xFFFF) << addu(base, base, zero);
    }
    for (u32 n = 1 + rng.below(4); n; n--) {
      u32 r = rng.chance(4) ? base : dst();
      s32 off = (s32)rng.below(64) * 4;
      switch (rng.below(12)) {
        case 0: p << lw(r, off, base); break;
        case 1: p << lb(r, off + (s32)rng.below(4), base); break;
        case 2: p << lbu(r, off + (s32)rng.below(4), base); break;
        case 3: p << lh(r, off + 2 * (s32)rng.below(2), base); break;
        case 4: p << lhu(r, off + 2 * (s32)rng.below(2), base); break;
        case 5: p << sw(reg(), off, base); break;
        case 6: p << sh(reg(), off + 2 * (s32)rng.below(2), base); break;
        case 7: p << sb(reg(), off + (s32)rng.below(4), base); break;
        case 8: p << lwl(r, off + (s32)rng.below(4), base); break;
        case 9: p << lwr(r, off + (s32)rng.below(4), base); break;
        case 10: p << swl(reg(), off + (s32)rng.below(4), base); break;
        default: p << swr(reg(), off + (s32)rng.below(4), base); break;
      }
      // A stored base register loses its value for the next access.
      if (r == base) break;
    }
  }

  void cop() {
    switch (rng.below(6)) {
      case 0: p << mtc0(reg(), 4 + rng.below(3)); break;
      case 1: p << mfc0(dst(), rng.chance(2) ? 12 : 14); break;
      case 2: p << mtc2(reg(), rng.below(32)); break;
      case 3: p << mfc2(dst(), rng.below(32)); break;
      case 4: p << ctc2(reg(), rng.below(32)) << cfc2(dst(), rng.below(32)); break;
      default: {
        static constexpr u32 kCmds[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                        0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
        p << cop2(kCmds[rng.below(22)], 0x02000000 | (rng.next() & 0x01FFF800u));
        break;
      }
    }
  }

  // A forward conditional branch (or jump) over a few instructions.
  void forward() {
    u32 skip = 1 + rng.below(4);
    u32 s = reg(), t = reg();
    s32 off = (s32)skip;
    switch (rng.below(9)) {
      case 0: p << beq(s, t, off); break;
      case 1: p << bne(s, t, off); break;
      case 2: p << blez(s, off); break;
      case 3: p << bgtz(s, off); break;
      case 4: p << bltz(s, off); break;
      case 5: p << bgez(s, off); break;
      case 6: p << bltzal(s, off); break;
      case 7: p << bgezal(s, off); break;
      default: p << jal(p.here() + 8 + 4 * skip); break;
    }
    p << alu();
    for (u32 i = 0; i < skip; i++) p << alu();
  }

  // A counted loop of straight-line code, closed by a backward branch.
  void loop() {
    p << addiu(fp, zero, (s32)(1 + rng.below(4)));
    u32 top = p.here();
    for (u32 n = 1 + rng.below(5); n; n--) {
      if (rng.chance(3)) mem(); else p << alu();
    }
    p << addiu(fp, fp, -1) << bgtz(fp, p.offsetTo(top)) << alu();
  }

  void build(u32 length) {
    while (p.words().size() < length) {
      switch (rng.below(10)) {
        case 0: case 1: case 2: p << alu(); break;
        case 3: mdu(); break;
        case 4: case 5: mem(); break;
        case 6: cop(); break;
        case 7: case 8: forward(); break;
        default: loop(); break;
      }
    }
    p << j(kRecStop) << nop();
  }
};

class RecRandom : public RecRun, public ::testing::WithParamInterface<u32> {};

TEST_P(RecRandom, ProgramMatchesTheInterpreter) {
  Gen g(GetParam());
  g.build(160);
  Rng seedRegs(GetParam(), 0x5eed);
  for (u32 r = 1; r < 32; r++) psxRegs->GPR.r[r] = seedRegs.next() * 2654435761u;
  psxRegs->GPR.n.lo = seedRegs.next();
  psxRegs->GPR.n.hi = seedRegs.next();
  std::vector<u8> data(0x4000);
  for (u8& b : data) b = (u8)seedRegs.next();
  ASSERT_EQ(guestWrite(kRecData, data.data(), data.size()), 0);
  place(g.p);
  std::string d = recDifferential();
  EXPECT_EQ(d, "") << "seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecRandom, ::testing::Range(1u, 41u));

}  // namespace
