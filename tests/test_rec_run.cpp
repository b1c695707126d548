// The recompiler running translated code on the MIPS32 host, against the
// interpreter: hand-written and seeded random guest programs, compared
// register by register and over all of RAM.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "counters_new.h"
#include "dma.h"
#include "fakes.h"
#include "gpuAPI/gpuAPI.h"
#include "guest_crc32.h"
#include "hw.h"
#include "misc.h"
#include "rec/rec_diff.h"
#include "recompiler3/mips/externs.h"
#include "test_support.h"
#include "workload.h"

// Calls of the memory routines from translated code pass through here: a read
// of kFillBufferAddress (unmapped, so that translated code calls the
// routine) makes the code buffer look full, so the next translation resets
// it while the reading block still has to exit.
constexpr u32 kFillBufferAddress = 0x00800000;
// Every range the recompiler hands to the instruction-cache flush (qemu
// needs none, so a missing flush shows only here), and every time update.
std::vector<std::pair<const u8*, int>> flushes;
int fake_cacheflush(void* addr, int bytes, int cache) noexcept {
  flushes.emplace_back((const u8*)addr, bytes);
  return real_cacheflush(addr, bytes, cache);
}
std::vector<u32> timeUpdates;
void fake_update_hw(u32 cycles) {
  timeUpdates.push_back(cycles);
  real_update_hw(cycles);
}

u32 dispatcherCalls = 0;
u32 fake_psxBranchTest_rec(u32 cycles, u32 pc) {
  dispatcherCalls++;
  return real_psxBranchTest_rec(cycles, pc);
}

u32 fake_recIdleExit(u32 cycles, u32 pc) {
  dispatcherCalls++;
  return real_recIdleExit(cycles, pc);
}

u32 fake_psxMemRead32(u32 addr) {
  if (addr == kFillBufferAddress) recMem = (u32*)(recMemBase + kRecResetThreshold);
  return real_psxMemRead32(addr);
}

using namespace gasm;

namespace {

class RecRun : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs on a machine that
  // did not start.
  void SetUp() override { ASSERT_TRUE(recMachineStart()); }

  static void place(const Program& p) {
    ASSERT_EQ(guestWrite(p.base(), p.words().data(), p.bytes()), 0);
    psxRegs->pc = p.base();
  }
  // Leaves through a jump to kRecStop, the address at which a run ends; the nop fills the jump's
  // delay slot.
  static void endProgram(Program& p) { p << j(kRecStop) << nop(); }
  // recDifferential() returns a description of the differences, empty when both cores agree, and
  // comparing it with "" prints that text on failure.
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
  // Agreement alone would also hold if both cores were wrong in the same way, so one result is
  // checked against arithmetic: t1 is t0 - 5, hence t2 is 2 * t0 - 5, or 0x2468ACEB.
  EXPECT_EQ(psxRegs->GPR.n.t2, 0x12345678u * 2 - 5);
}

TEST_F(RecRun, LoadsAndStoresOnBothPathsMatchTheInterpreter) {
  Program p(kRecCode);
  p << lui(t0, kRecData >> 16);                      // known base: direct path
  // The bytes in memory are 01 7F FF 80, so the signed and unsigned loads differ: lb at 3 gives
  // 0xFFFFFF80 and lbu 0x80, lh at 2 gives 0xFFFF80FF and lhu 0x80FF.
  li(p, t1, 0x80FF7F01);
  p << sw(t1, 0, t0) << sh(t1, 6, t0) << sb(t1, 9, t0) << lw(t2, 0, t0) << lb(t3, 3, t0)
    << lbu(t4, 3, t0) << lh(t5, 2, t0) << lhu(t6, 2, t0);
  // Adding zero keeps the address but makes it a value the translator does not follow, which is
  // what selects the call path.
  p << addu(s0, t0, zero);                           // unknown base: call path
  // The lwl at 0x21 and lwr at 0x1E together read the unaligned word at 0x1E. The swl at 0x41
  // writes bytes 0x40 and 0x41, the swr at 0x46 bytes 0x46 and 0x47.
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
  // Since C++17 the left side of << is evaluated first, so offsetTo() sees the two instructions
  // before the branch already in place. The loop adds 5 + 4 + 3 + 2 + 1, the 15 checked at the
  // end.
  p << addu(t1, t1, t0) << addiu(t0, t0, -1) << bne(t0, zero, p.offsetTo(loop) - 0) << nop();
  // Offsets count from the delay slot: 2 lands on the fourth word of this line, so t2 is skipped.
  // The next line's bltzal is not taken, as t1 is positive, but it still writes ra.
  p << bgezal(t1, 2) << nop() << addiu(t2, zero, 1) << addiu(t3, zero, 2);
  p << bltzal(t1, 2) << nop() << addiu(t4, zero, 1) << addiu(t5, zero, 2);
  // The target is 12 bytes past the jal itself, which skips the write to t6.
  p << jal(p.here() + 12) << nop() << addiu(t6, zero, 9) << addiu(t7, zero, 3);
  endProgram(p);
  place(p);
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.t1, 15u);
}

// Through a base the block cannot know, every access goes through the page
// tables in the generated code or, where a page has no entry, the memory
// routines: RAM and its mirrors, the scratchpad to its last bytes, the I/O
// registers, the parallel port, the ROM, unmapped pages; aligned or not.
TEST_F(RecRun, ComputedAddressesInEveryAreaMatchTheInterpreter) {
  static constexpr u32 kAddresses[] = {
      kRecData + 0x10, kRecData + 0x21, kRecData + 0x32, kRecData + 0xFFE, 0x00280040, 0xA0080050,
      0x80680061,      0x801FFFFE,      0x1F800100,      0x1F800FFD,      0x1F801070, 0x1F801074,
      0x1F000010,      0xBFC00100,      0x00800000,      0xFFFE0000, 0x9F800104, 0x9F800FFE,
      0x9F801070,      0xBF801074,      0xBF800100,      0x3F800100,
  };
  constexpr u32 kResults = kRecData + 0x2000;
  std::vector<u8> data(0x1000);
  Rng rng(5);
  for (u8& b : data) b = (u8)rng.next();
  ASSERT_EQ(guestWrite(kRecData, data.data(), data.size()), 0);
  ASSERT_EQ(guestWrite(0x1F800000, data.data(), 0x400), 0);
  Program p(kRecCode);
  li(p, t1, 0x8899AABB);
  p << lui(s7, kResults >> 16) << ori(s7, s7, kResults & 0xFFFF);  // known: the results go straight to RAM
  u32 slot = 0;
  for (u32 a : kAddresses) {
    li(p, t0, a);
    p << addu(t0, t0, zero) << lw(s1, 0, t0) << lh(s2, 0, t0) << lhu(s3, 0, t0) << lb(s4, 0, t0)
      << lbu(s5, 0, t0) << lw(zero, 0, t0);
    for (u32 r : {s1, s2, s3, s4, s5}) p << sw(r, (s32)(4 * slot++), s7);
    p << sb(t1, 3, t0) << sh(t1, 0, t0) << sw(t1, 0, t0) << lw(s6, 0, t0) << sw(s6, (s32)(4 * slot++), s7);
    p << addiu(t1, t1, 0x111);
  }
  endProgram(p);
  place(p);
  // The areas beyond what the differential harness restores between the
  // runs: the whole I/O page, the parallel port, RAM's guard tail.
  auto outside = [] {
    std::vector<u8> v((u8*)psxH, (u8*)psxH + kPsxPageSize);
    v.insert(v.end(), (u8*)psxP, (u8*)psxP + kPsxPageSize);
    v.insert(v.end(), (u8*)psxM + kPsxRamSize, (u8*)psxM + kPsxRamSize + kPsxGuardTail);
    return v;
  };
  auto restoreOutside = [](const std::vector<u8>& v) {
    memcpy(psxH, v.data(), kPsxPageSize);
    memcpy(psxP, v.data() + kPsxPageSize, kPsxPageSize);
    memcpy(psxM + kPsxRamSize, v.data() + 2 * kPsxPageSize, kPsxGuardTail);
  };
  RecMachineState start, a, b;
  recCapture(start);
  std::vector<u8> startOutside = outside();
  ASSERT_TRUE(recRunInterpreter());
  recCapture(a);
  std::vector<u8> intOutside = outside();
  recRestore(start);
  restoreOutside(startOutside);
  recRunRecompiler();
  recCapture(b);
  EXPECT_EQ(recCompare(a, b), "");
  EXPECT_TRUE(outside() == intOutside) << "I/O page, parallel port or guard tail";
  u32 first = 0;
  ASSERT_EQ(guestRead(kResults, &first, 4), 0);
  u32 want;
  memcpy(&want, &data[0x10], 4);
  EXPECT_EQ(first, want);
}

// The GTE's moves, loads, stores and commands between uses of cached
// registers: the registers they name go through the register file, the
// others stay in their host registers across the calls.
TEST_F(RecRun, GteWorkBetweenCachedRegistersMatchesTheInterpreter) {
  Program p(kRecCode);
  p << lui(s0, kRecData >> 16) << addu(s0, s0, zero);
  li(p, t0, 0x00400020);  // VXY0: x 32, y 64
  p << addiu(t1, zero, 0x300) << addiu(t2, zero, 0x1000) << addiu(t3, t3, 7) << addiu(a0, zero, 0x100);
  p << mtc2(t0, 0) << mtc2(t1, 1) << ctc2(t2, 0) << ctc2(t2, 2) << ctc2(t2, 4) << ctc2(a0, 26);  // rotation, H
  p << addiu(t1, t1, 1) << cop2(0x01) << addiu(t3, t3, 1) << mfc2(t0, 14) << addu(t4, t0, t3);
  p << mfc2(t1, 9) << addu(t5, t1, t2) << sw(t4, 0, s0) << lwc2(0, 0, s0) << addiu(s0, s0, 8)
    << swc2(14, 4, s0) << cop2(0x06) << mfc2(t6, 24) << cfc2(t7, 31) << lw(t8, 4, s0) << addu(t9, t3, t8);
  endProgram(p);
  place(p);
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.t3, psxRegs->GPR.n.t4 - psxRegs->GPR.n.t0);
}

// ---- Seeded random programs --------------------------------------------------------

// Registers the generator writes at random; s8 is the loop counter, ra
// written by links and delay slots, k0 left to the kernel, k1 the data base.
constexpr u32 kPool[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29};

struct Gen {
  Rng rng;
  Program p{kRecCode};
  explicit Gen(u32 seed) : rng(seed, 0x7ec) {}

  // Sources may be r0, so zero operands and zero divisors turn up; destinations come from dst(),
  // which never yields r0.
  u32 reg() { return rng.chance(12) ? 0 : kPool[rng.below(sizeof kPool / sizeof kPool[0])]; }
  u32 dst() { return kPool[rng.below(sizeof kPool / sizeof kPool[0])]; }
  // The cast through s16 sign-extends, so a drawn 0xFFFB becomes -5.
  s32 imm() { return rng.chance(3) ? rng.range(-8, 8) : (s32)(s16)rng.next(); }

  // One instruction that is safe in a delay slot: no branch, no load, no
  // link register.
  u32 alu() {
    u32 d = dst(), s = reg(), t = reg();
    // add, sub and addi get random operands too, so overflowing sums occur and both cores must
    // treat them alike.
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
      // The logical immediates are unsigned, so a negative draw is cut to its low half: -5 becomes
      // 0xFFFB.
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

  // The divisor may be zero; what is then left in hi and lo has to match between the cores like
  // any other result.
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
    // One of 64 areas of 256 bytes. The largest offset below is 63 * 4 + 3 = 255, so an access
    // stays inside its area and within the 0x4000 bytes the test fills.
    u32 area = kRecData + (rng.below(64) << 8);
    if (rng.chance(2)) {
      p << lui(base, area >> 16) << ori(base, base, area & 0xFFFF);
    } else {
      // The extra addu with zero leaves the address as it is but hides its value from the
      // translator.
      p << lui(base, area >> 16) << ori(base, base, area & 0xFFFF) << addu(base, base, zero);
    }
    for (u32 n = 1 + rng.below(4); n; n--) {
      // Sometimes picks the base itself as the load's target. After such a load the base holds
      // guest data and could point anywhere, which is why the loop then has to end.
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
      // Writes stay on registers 4 to 6, away from Status (12) and Cause (13); the cores are known
      // to differ on Cause.
      case 0: p << mtc0(reg(), 4 + rng.below(3)); break;
      case 1: p << mfc0(dst(), rng.chance(2) ? 12 : 14); break;
      case 2: p << mtc2(reg(), rng.below(32)); break;
      case 3: p << mfc2(dst(), rng.below(32)); break;
      case 4: p << ctc2(reg(), rng.below(32)) << cfc2(dst(), rng.below(32)); break;
      default: {
        static constexpr u32 kCmds[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                        0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
        // The low six bits select the command, bit 25 marks a coprocessor operation, and the
        // random part fills bits 11 to 24. The bound 22 must stay equal to the number of entries
        // in kCmds.
        p << cop2(kCmds[rng.below(22)], 0x02000000 | (rng.next() & 0x01FFF800u));
        break;
      }
    }
  }

  // A delay-slot instruction: ALU work, or what the interpreter delays (a
  // load through k1, a coprocessor-0 or GTE move) with the register it
  // loads in *loaded, or a read or write of the link register.
  u32 slot(int* loaded) {
    *loaded = -1;
    u32 d = dst();
    switch (rng.below(9)) {
      case 0: {
        *loaded = (int)d;
        s32 off = (s32)rng.below(256) * 4;
        switch (rng.below(5)) {
          case 0: return lw(d, off, k1);
          case 1: return lb(d, off + (s32)rng.below(4), k1);
          case 2: return lbu(d, off + (s32)rng.below(4), k1);
          case 3: return lh(d, off + 2 * (s32)rng.below(2), k1);
          default: return lhu(d, off + 2 * (s32)rng.below(2), k1);
        }
      }
      case 1: *loaded = (int)d; return mfc0(d, rng.chance(2) ? 12 : 14);
      case 2: *loaded = (int)d; return rng.chance(2) ? mfc2(d, rng.below(32)) : cfc2(d, rng.below(32));
      case 3: return addu(d, ra, reg());
      case 4: return addiu(ra, reg(), imm());
      default: return alu();
    }
  }

  // The first instruction at a branch target: often one that reads, reads
  // and writes, or overwrites the register the delay slot loaded.
  void target(int loaded) {
    if (loaded < 0 || rng.chance(3)) return;
    u32 l = (u32)loaded;
    switch (rng.below(4)) {
      case 0: p << addu(dst(), l, reg()); break;
      case 1: p << addiu(l, l, imm()); break;
      case 2: p << sw(l, (s32)rng.below(256) * 4, k1); break;
      default: p << lui(l, rng.next() & 0xFFFF); break;
    }
  }

  // A forward conditional branch (or jump) over a few instructions.
  void forward() {
    u32 skip = 1 + rng.below(4);
    u32 s = reg(), t = reg();
    s32 off = (s32)skip;
    switch (rng.below(10)) {
      case 0: p << beq(s, t, off); break;
      case 1: p << bne(s, t, off); break;
      case 2: p << blez(s, off); break;
      case 3: p << bltz(s, off); break;
      case 4: p << bgtz(s, off); break;
      case 5: p << bgez(s, off); break;
      case 6: p << bltzal(s, off); break;
      case 7: p << bgezal(s, off); break;
      case 8: {
        // A computed target, linked into ra or another register.
        u32 r = dst(), to = p.here() + 16 + 4 * skip;
        p << lui(r, to >> 16) << ori(r, r, to & 0xFFFF) << jalr(rng.chance(2) ? ra : dst(), r);
        break;
      }
      default: p << jal(p.here() + 8 + 4 * skip); break;
    }
    int loaded;
    p << slot(&loaded);
    for (u32 i = 0; i < skip; i++) p << alu();
    target(loaded);
  }

  // A counted loop of straight-line code, closed by a backward branch.
  void loop() {
    p << addiu(fp, zero, (s32)(1 + rng.below(4)));
    u32 top = p.here();
    for (u32 n = 1 + rng.below(5); n; n--) {
      if (rng.chance(3)) mem(); else p << alu();
    }
    int loaded;
    p << addiu(fp, fp, -1) << bgtz(fp, p.offsetTo(top)) << slot(&loaded);
  }

  void build(u32 length) {
    p << lui(k1, kRecData >> 16);  // the base of the delay slots' loads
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
  // A separate stream for registers and data, so changing the generator does not change the
  // starting state of a seed.
  Rng seedRegs(GetParam(), 0x5eed);
  // Starts at 1 because r0 must stay zero.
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

// The upper end of Range is exclusive: the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, RecRandom, ::testing::Range(1u, 41u));

// ---- Whole programs ------------------------------------------------------------

TEST_F(RecRun, Crc32MatchesTheInterpreterAndTheHost) {
  std::vector<u8> data(700);
  Rng rng(3);
  for (u8& b : data) b = (u8)rng.next();
  ASSERT_EQ(guestWrite(kRecData, data.data(), data.size()), 0);
  Program p(kRecCode);
  // Returns the address of the program's final spin loop, which is overwritten below, after
  // place() has copied the program into guest memory.
  u32 halt = buildGuestCrc32(p);
  place(p);
  // The spin loop becomes the way out.
  u32 out[2] = {j(kRecStop), nop()};
  ASSERT_EQ(guestWrite(halt, out, sizeof out), 0);
  psxRegs->GPR.n.a0 = kRecData;
  psxRegs->GPR.n.a1 = (u32)data.size();
  expectSame();
  // The host's own CRC catches an error that both cores might share.
  EXPECT_EQ(psxRegs->GPR.n.v0, hostCrc32(data.data(), data.size()));
}

TEST_F(RecRun, CompiledWorkloadMatchesTheInterpreterAndTheHost) {
  std::vector<u8> image = readFile(CORVANE_GUEST_WORKLOAD_BIN);
  ASSERT_FALSE(image.empty()) << CORVANE_GUEST_WORKLOAD_BIN;
  ASSERT_EQ(guestWrite(kRecCode, image.data(), image.size()), 0);
  u32 out[2] = {j(kRecStop), nop()};
  ASSERT_EQ(guestWrite(kRecCode + 8, out, sizeof out), 0);  // crt0's spin loop
  psxRegs->pc = kRecCode;
  psxRegs->GPR.n.sp = kExeDefaultStack;
  expectSame();
  static int scratch[WL_COUNT];
  EXPECT_EQ(psxRegs->GPR.n.v0, wl_run(scratch, 20240601u, 977));
}

// A state saved part-way under one core loads and runs to the end under the
// other, with the result of the whole run.
TEST_F(RecRun, SaveStatesCarryARunAcrossTheCores) {
  std::ifstream f(CORVANE_GUEST_WORKLOAD_BIN, std::ios::binary);
  std::vector<u8> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty()) << CORVANE_GUEST_WORKLOAD_BIN;
  static int scratch[WL_COUNT];
  const u32 expected = wl_run(scratch, 20240601u, 977);
  TempDir tmp;
  for (bool recFirst : {true, false}) {
    SCOPED_TRACE(recFirst ? "recompiler, then interpreter" : "interpreter, then recompiler");
    ASSERT_TRUE(recMachineStart());
    GPU_SelectPluggin(0);
    ASSERT_TRUE(GPU_init());
    ASSERT_EQ(guestWrite(kRecCode, image.data(), image.size()), 0);
    u32 out[2] = {j(kRecStop), nop()};
    ASSERT_EQ(guestWrite(kRecCode + 8, out, sizeof out), 0);
    psxRegs->pc = kRecCode;
    psxRegs->GPR.n.sp = kExeDefaultStack;
    if (recFirst)
      recRunRecompiler(30000);
    else
      ASSERT_NE(intExecuteUntil(kRecStop, 15000), 0);
    ASSERT_NE(psxRegs->pc, kRecStop) << "stopped part-way";
    const u32 cycle = psxRegs->cycle;
    std::string path = tmp.path(recFirst ? "rec.svs" : "int.svs");
    ASSERT_EQ(SaveState(&path[0]), 0);
    ASSERT_TRUE(recMachineStart());
    ASSERT_EQ(LoadState(&path[0]), 0);
    EXPECT_EQ(psxRegs->cycle, cycle);
    if (recFirst)
      EXPECT_TRUE(recRunInterpreter());
    else
      recRunRecompiler();
    EXPECT_EQ(psxRegs->pc, kRecStop);
    EXPECT_EQ(psxRegs->GPR.n.v0, expected);
  }
}

TEST_F(RecRun, HleBiosCallsThroughTheTrapWordsMatchTheInterpreter) {
  const char text[] = "translated code calls the kernel";
  ASSERT_EQ(guestWrite(kRecData, text, sizeof text), 0);
  Program p(kRecCode);
  li(p, a0, kRecData);
  // The kernel takes the function number in t1, so it is set before the jump to 0xA0. The result
  // moves to s0 because the next call overwrites v0.
  p << addiu(t1, zero, 0x1B) << jal(0xA0) << nop() << addu(s0, v0, zero);  // strlen
  li(p, a0, kRecData + 0x100);
  li(p, a1, kRecData);
  p << addiu(a2, zero, 9) << addiu(t1, zero, 0x2A) << jal(0xA0) << nop();  // memcpy
  p << addu(s1, v0, zero);
  endProgram(p);
  place(p);
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.s0, (u32)strlen(text));
  EXPECT_EQ(psxRegs->GPR.n.s1, kRecData + 0x100);
  // Nine bytes are copied and read back; the tenth stays zero and ends the string.
  char copy[10] = {};
  ASSERT_EQ(guestRead(kRecData + 0x100, copy, 9), 0);
  EXPECT_STREQ(copy, "translate");
}

// The BIOS clears the instruction cache by isolating it (0x800 or 0x804 in
// the cache control register) and storing over RAM: the stores must leave
// RAM alone on both cores, through a base of known value as through any.
TEST_F(RecRun, IsolatedCacheKeepsRamFromStoresThroughAKnownBase) {
  for (u32 isolate : {0x800u, 0x804u}) {
    SCOPED_TRACE(isolate);
    ASSERT_TRUE(recMachineStart());
    const u32 old[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    ASSERT_EQ(guestWrite(kRecData, old, sizeof old), 0);
    Program p(kRecCode);
    p << lui(t0, 0xFFFE) << ori(t1, zero, isolate) << sw(t1, 0x130, t0);
    p << lui(s0, kRecData >> 16) << sw(zero, 0, s0) << sh(zero, 4, s0) << sb(zero, 8, s0);
    p << addu(s5, s0, zero) << sw(zero, 12, s5);
    p << lui(t1, 1) << ori(t1, t1, 0xE988) << sw(t1, 0x130, t0);  // stores back
    p << sb(zero, 13, s0) << lw(s1, 0, s0) << lw(s2, 4, s0) << lw(s3, 8, s0) << lw(s4, 12, s0);
    endProgram(p);
    place(p);
    expectSame();
    EXPECT_EQ(psxRegs->GPR.n.s1, 0x11111111u);
    EXPECT_EQ(psxRegs->GPR.n.s2, 0x22222222u);
    EXPECT_EQ(psxRegs->GPR.n.s3, 0x33333333u);
    EXPECT_EQ(psxRegs->GPR.n.s4, 0x44440044u);
  }
}

// ---- Delay slots, links and Cause: the interpreter's rules on both cores ------------

struct SlotCase {
  const char* name;
  void (*build)(Program&);
  u32 reg;
  u32 value;  // the interpreter's result
};

// Each program starts with t0 = 7, t1 = 99, 99 at kRecData (base s0) and
// ra = 0x1234; a taken branch's target is the instruction after the slot's
// neighbour (offset 2).
const SlotCase kSlotCases[] = {
    {"load in the slot, the target reads it: the old value",
     [](Program& p) { p << beq(zero, zero, 2) << lw(t0, 0, s0) << nop() << addu(t2, t0, zero); }, t2, 7},
    {"load in the slot, the target reads it: the load lands after it",
     [](Program& p) { p << beq(zero, zero, 2) << lw(t0, 0, s0) << nop() << addu(t2, t0, zero); }, t0, 99},
    {"load in the slot, the target reads and writes it: the load is dropped",
     [](Program& p) { p << beq(zero, zero, 2) << lw(t0, 0, s0) << nop() << addiu(t0, t0, 1); }, t0, 8},
    {"load in the slot of a jump",
     [](Program& p) { p << j(p.here() + 12) << lbu(t0, 0, s0) << nop() << addu(t2, t0, t1); }, t2, 106},
    {"load in the slot of a register jump",
     [](Program& p) {
       li(p, t3, p.here() + 20);
       p << jr(t3) << lw(t0, 0, s0) << nop() << addu(t2, t0, zero);
     },
     t2, 7},
    {"load in the slot of a branch not taken",
     [](Program& p) { p << bne(zero, zero, 2) << lw(t0, 0, s0) << nop() << addu(t2, t0, zero); }, t2, 99},
    {"MFC0 in the slot",
     [](Program& p) {
       li(p, t4, 0x40000000);
       p << mtc0(t4, 12) << beq(zero, zero, 2) << mfc0(t0, 12) << nop() << addu(t2, t0, zero);
     },
     t2, 7},
    {"MFC2 in the slot",
     [](Program& p) {
       p << mtc2(t1, 9) << nop() << beq(zero, zero, 2) << mfc2(t0, 9) << nop() << addu(t2, t0, zero);
     },
     t2, 7},
    {"CFC2 in the slot, the target reads and writes it",
     [](Program& p) {
       p << ctc2(t1, 13) << nop() << beq(zero, zero, 2) << cfc2(t0, 13) << nop() << addiu(t0, t0, 1);
     },
     t0, 8},
    {"BGEZAL taken: the slot reads the link",
     [](Program& p) { p << bgezal(t0, 2) << addu(t5, ra, zero) << nop() << nop(); }, t5, kRecCode + 0x20},
    {"BLTZAL taken: the slot's write to ra stays",
     [](Program& p) { p << bltzal(t6, 2) << addiu(ra, zero, 0x777) << nop() << nop(); }, ra, 0x777},
    {"BLTZAL not taken: no link",
     [](Program& p) { p << bltzal(t0, 2) << addu(t5, ra, zero) << nop() << nop(); }, ra, 0x1234},
    {"BGEZAL taken on ra itself",
     [](Program& p) { p << bgezal(ra, 2) << addu(t5, ra, zero) << nop() << nop(); }, t5, kRecCode + 0x20},
    {"Cause write keeps bits 10-15 clear",
     [](Program& p) { p << ori(t4, zero, 0xFF00) << mtc0(t4, 13) << mfc0(t5, 13) << nop(); }, t5, 0x0300},
};

TEST_F(RecRun, DelaySlotsLinksAndCauseFollowTheInterpretersRules) {
  for (const SlotCase& c : kSlotCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(recMachineStart());
    Program p(kRecCode);
    p << lui(s0, kRecData >> 16) << addiu(t0, zero, 7) << addiu(t1, zero, 99) << sw(t1, 0, s0)
      << addiu(ra, zero, 0x1234) << addiu(t6, zero, -1);
    c.build(p);
    endProgram(p);
    place(p);
    RecMachineState a, b;
    EXPECT_EQ(recDifferential(&a, &b), "");
    EXPECT_EQ(a.regs.GPR.r[c.reg], c.value);
  }
}

TEST_F(RecRun, ExitsChargeTheCycleMultiplierPerInstruction) {
  PsxCycleMult = 2;
  Program p(kRecCode);
  p << addiu(t0, zero, 1) << addiu(t1, zero, 2) << addiu(t2, zero, 3) << j(kRecStop) << nop();
  place(p);
  psxRegs->cycle = 1000;
  recRunRecompiler();
  // Five instructions, counting the jump and its delay slot, times 2 make 10 cycles on top of
  // 1000.
  EXPECT_EQ(psxRegs->cycle, 1010u);
  EXPECT_EQ(psxRegs->pc, kRecStop);
}

// ---- Idle loops -----------------------------------------------------------------

class RecIdle : public RecRun {
 protected:
  // Runs the program, which waits for three vertical blanks (s1 counting
  // them down), on both cores, which must agree. The recompiler's waits
  // jump to the next event: a spinning wait would call its dispatcher (the
  // idle exit) about once per ten cycles.
  static void expectThreeFramesSkipped() {
    RecMachineState start, a, b;
    recCapture(start);
    ASSERT_TRUE(recRunInterpreter(4000000));
    recCapture(a);
    recRestore(start);
    dispatcherCalls = 0;
    u32 from = psxRegs->cycle;
    recRunRecompiler(40000000);
    u32 cycles = psxRegs->cycle - from;
    recCapture(b);
    EXPECT_EQ(recCompare(a, b), "");
    EXPECT_EQ(psxRegs->GPR.n.s1, 0u);
    u32 frame = Config.PsxType ? PsxPALClock : PsxNTSCClock;
    EXPECT_GT(cycles, 2 * frame);
    EXPECT_LT(cycles, 3 * frame + 1000);
    EXPECT_LT(dispatcherCalls, 200u);
  }
};

// A wait on I_STAT with interrupts off.
TEST_F(RecIdle, AWaitOnIStatJumpsToTheNextEvent) {
  Program p(kRecCode);
  p << lui(v0, 0x1F80) << addiu(s1, zero, 3);
  u32 wait = p.here();
  p << lw(a0, 0x1070, v0) << nop() << andi(a0, a0, PSXIRQ_VBLANK) << beq(a0, zero, p.offsetTo(wait))
    << lui(a0, 0x500);
  p << addiu(t1, zero, -2) << sw(t1, 0x1070, v0) << addiu(s1, s1, -1) << bne(s1, zero, p.offsetTo(wait))
    << nop();
  endProgram(p);
  place(p);
  expectThreeFramesSkipped();
}

// A wait on a RAM word that the vertical-blank handler sets.
TEST_F(RecIdle, AWaitOnAFlagSetByTheInterruptHandlerJumpsToTheNextEvent) {
  constexpr u32 kFlag = kRecData;
  Config.HLE = 0;  // interrupts enter the handler at 0x80000080
  Program h(0x80000080);
  h << lui(k0, 0x1F80) << sw(zero, 0x1070, k0) << lui(k0, kFlag >> 16) << addiu(k1, zero, 1) << sw(k1, 0, k0)
    << mfc0(k0, 14) << nop() << jr(k0) << rfe();
  ASSERT_EQ(guestWrite(h.base(), h.words().data(), h.bytes()), 0);
  Program p(kRecCode);
  p << lui(t0, 0x1F80) << addiu(t1, zero, PSXIRQ_VBLANK) << sw(t1, 0x1074, t0) << sw(zero, 0x1070, t0)
    << addiu(t1, zero, 0x401) << mtc0(t1, 12) << lui(s0, kFlag >> 16) << addiu(s1, zero, 3);
  u32 frameTop = p.here();
  p << sw(zero, 0, s0);
  u32 wait = p.here();
  p << lw(t3, 0, s0) << nop() << beq(t3, zero, p.offsetTo(wait)) << nop();
  p << addiu(s1, s1, -1) << bne(s1, zero, p.offsetTo(frameTop)) << nop() << mtc0(zero, 12);
  endProgram(p);
  place(p);
  expectThreeFramesSkipped();
}

// A wait on a counter reads what time changes: it is not skipped, and the
// loop leaves at the count it waited for.
TEST_F(RecIdle, AWaitOnACounterIsNotSkipped) {
  Program p(kRecCode);
  p << lui(t0, 0x1F80) << sh(zero, 0x1110, t0);
  u32 wait = p.here();
  p << lhu(t1, 0x1110, t0) << nop() << sltiu(t2, t1, 3000) << bne(t2, zero, p.offsetTo(wait)) << nop();
  endProgram(p);
  place(p);
  RecMachineState start;
  recCapture(start);
  ASSERT_TRUE(recRunInterpreter());
  u32 intCount = psxRegs->GPR.n.t1;
  recRestore(start);
  u32 from = psxRegs->cycle;
  recRunRecompiler();
  u32 cycles = psxRegs->cycle - from;
  for (u32 count : {intCount, psxRegs->GPR.n.t1}) {
    EXPECT_GE(count, 3000u);
    EXPECT_LT(count, 3300u);
  }
  EXPECT_LT(cycles, 3400u);
}

// ---- Discarding translated code ------------------------------------------------------

class RecInvalidation : public RecRun {
 protected:
  // A routine at kRoutine that returns its number in v0, called twice with
  // a store over its first word in between.
  static constexpr u32 kRoutine = 0x80020000;
  // Returns what the second call gave. 1 means the old translation ran again, 2 that the stored
  // instruction took effect.
  static u32 run(bool knownBase) {
    Program r(kRoutine);
    r << jr(ra) << addiu(v0, zero, 1);
    EXPECT_EQ(guestWrite(r.base(), r.words().data(), r.bytes()), 0);
    Program p(kRecCode);
    p << jal(kRoutine) << nop() << addu(s1, v0, zero);
    // The routine's address has a zero low half, so lui alone loads it and the base counts as
    // known unless the addu follows.
    p << lui(t0, kRoutine >> 16);
    if (!knownBase) p << addu(t0, t0, zero);
    // The encoded instruction is loaded as plain data, to be stored over the routine's word.
    li(p, t1, addiu(v0, zero, 2));
    p << sw(t1, 4, t0) << jal(kRoutine) << nop() << addu(s2, v0, zero);
    p << j(kRecStop) << nop();
    EXPECT_EQ(guestWrite(p.base(), p.words().data(), p.bytes()), 0);
    psxRegs->pc = p.base();
    recRunRecompiler();
    return psxRegs->GPR.n.s2;
  }
};

TEST_F(RecInvalidation, StoreThroughTheMemoryRoutinesRetranslates) {
  // The store lands on the routine's second word, which is the delay slot of
  // its first: the block starts at kRoutine and keeps its slot...
  EXPECT_EQ(run(false), 1u);
  // ...until a write reaches its first word.
  psxMemWrite32(kRoutine, addiu(v0, zero, 3));
  // A zero slot means that no translation starts at this address.
  EXPECT_EQ(*recSlot(kRoutine), 0u);
}

TEST_F(RecInvalidation, DirectStoreOverTheFirstWordKeepsTheOldTranslation) {
  Program r(kRoutine);
  r << addiu(v0, zero, 1) << jr(ra) << nop();
  ASSERT_EQ(guestWrite(r.base(), r.words().data(), r.bytes()), 0);
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "direct" : "call");
    Program p(kRecCode);
    p << jal(kRoutine) << nop() << lui(t0, kRoutine >> 16);
    if (!known) p << addu(t0, t0, zero);
    li(p, t1, addiu(v0, zero, 2));
    p << sw(t1, 0, t0) << jal(kRoutine) << nop() << j(kRecStop) << nop();
    place(p);
    // The previous round's store changed the first word in RAM, so the routine is written anew
    // before each run.
    ASSERT_EQ(guestWrite(r.base(), r.words().data(), r.bytes()), 0);
    recRunRecompiler();
    // Straight into RAM the slot stays and the old code runs again.
    EXPECT_EQ(psxRegs->GPR.n.v0, known ? 1u : 2u);
  }
}

// ---- Linked exits ---------------------------------------------------------------

TEST_F(RecRun, ExitsToTranslatedBlocksSkipTheDispatcherUntilSomethingIsDue) {
  Program p(kRecCode);
  p << addiu(t0, zero, 2000) << addiu(t1, zero, 0);
  u32 loop = p.here();
  p << addiu(t1, t1, 3) << addiu(t0, t0, -1) << bne(t0, zero, p.offsetTo(loop)) << nop();
  endProgram(p);
  place(p);
  dispatcherCalls = 0;
  timeUpdates.clear();
  expectSame();
  EXPECT_EQ(psxRegs->GPR.n.t1, 6000u);
  // Each dispatcher call past the first translations let time pass.
  EXPECT_LT(dispatcherCalls, 10u);
  EXPECT_LE(dispatcherCalls, timeUpdates.size() + 4);
}

// Exits jump through the target's slot: whatever discards the block (the
// look-up's clear, a buffer reset) sends them to the new translation.
TEST_F(RecRun, LinkedExitsReachTheNewCodeOfADiscardedBlock) {
  constexpr u32 kB = kRecCode + 0x100;
  for (int way = 0; way < 2; way++) {
    SCOPED_TRACE(way == 0 ? "cleared" : "buffer reset");
    ASSERT_TRUE(recMachineStart());
    Program a(kRecCode);
    a << addiu(t0, zero, 3);
    u32 top = a.here();
    a << addiu(t0, t0, -1) << j(kB) << nop();
    place(a);
    Program b(kB);
    b << addiu(v1, v1, 1) << bne(t0, zero, b.offsetTo(top)) << nop() << j(kRecStop) << nop();
    ASSERT_EQ(guestWrite(b.base(), b.words().data(), b.bytes()), 0);
    psxRegs->GPR.n.v1 = 0;
    recRunRecompiler();
    ASSERT_EQ(psxRegs->GPR.n.v1, 3u);
    // The block at kB now adds 10; the one at kRecCode still links to it.
    b.patch(0, addiu(v1, v1, 10));
    ASSERT_EQ(guestWrite(b.base(), b.words().data(), b.bytes()), 0);
    // The second run enters through a new block, whose translation resets
    // a full buffer.
    u32 entry[2] = {j(kRecCode), nop()};
    ASSERT_EQ(guestWrite(kRecCode + 0x200, entry, sizeof entry), 0);
    if (way == 0)
      psxRec.Clear(kB, 1);
    else
      recMem = (u32*)(recMemBase + kRecResetThreshold);
    psxRegs->pc = kRecCode + 0x200;
    psxRegs->GPR.n.v1 = 0;
    psxCpu = &psxRec;
    psxRec.ExecuteBlock();
    psxCpu = &psxInt;
    EXPECT_EQ(psxRegs->pc, kRecStop);
    EXPECT_EQ(psxRegs->GPR.n.v1, 30u);
  }
}

TEST_F(RecInvalidation, IsolatedStoreThroughAKnownBaseDiscardsTheBlockAndKeepsRam) {
  Program r(kRoutine);
  r << addiu(v0, zero, 1) << jr(ra) << nop();
  ASSERT_EQ(guestWrite(r.base(), r.words().data(), r.bytes()), 0);
  Program p(kRecCode);
  p << jal(kRoutine) << nop();
  p << lui(t0, 0xFFFE) << ori(t1, zero, 0x800) << sw(t1, 0x130, t0);
  p << lui(s0, kRoutine >> 16) << sw(zero, 0, s0);
  p << lui(t1, 1) << ori(t1, t1, 0xE988) << sw(t1, 0x130, t0);
  p << j(kRecStop) << nop();
  place(p);
  recRunRecompiler();
  EXPECT_EQ(psxRegs->pc, kRecStop);
  EXPECT_EQ(*recSlot(kRoutine), 0u);
  u32 first = 0;
  ASSERT_EQ(guestRead(kRoutine, &first, 4), 0);
  EXPECT_EQ(first, addiu(v0, zero, 1));
}

// A page that took stores in place before code was translated from it sends
// its stores, through any of its mirrors, to the memory routines from then on.
TEST_F(RecInvalidation, StoreIntoAPageThatGainedCodeDiscardsItsTranslation) {
  constexpr u32 kLate = 0x80050000;
  Program r(kLate);
  r << addiu(v0, zero, 1) << jr(ra) << nop();
  ASSERT_EQ(guestWrite(r.base(), r.words().data(), r.bytes()), 0);
  for (u32 mirror : {kLate, kLate & 0x1FFFFF, (kLate & 0x1FFFFF) | 0x00600000, kLate | 0x20000000}) {
    SCOPED_TRACE(mirror);
    ASSERT_EQ(guestWrite(r.base(), r.words().data(), r.bytes()), 0);
    Program p(kRecCode);
    li(p, t0, kLate + 0x100);
    p << addu(t0, t0, zero) << sw(zero, 0, t0);  // no code there yet
    p << jal(kLate) << nop() << addu(s1, v0, zero);
    li(p, t0, mirror);
    p << addu(t0, t0, zero);
    li(p, t1, addiu(v0, zero, 2));
    p << sw(t1, 0, t0) << jal(kLate) << nop() << addu(s2, v0, zero) << j(kRecStop) << nop();
    place(p);
    recRunRecompiler();
    EXPECT_EQ(psxRegs->GPR.n.s1, 1u);
    EXPECT_EQ(psxRegs->GPR.n.s2, 2u);
  }
}

TEST_F(RecInvalidation, DmaIntoRamDiscardsTheBlocksItCovers) {
  Program p(kRecCode);
  p << addiu(v0, zero, 1) << j(kRecStop) << nop();
  place(p);
  recRunRecompiler();
  ASSERT_NE(*recSlot(kRecCode), 0u);
  // The recompiler has to be the active core during the transfer, so that its blocks are the ones
  // discarded; the interpreter is put back afterwards.
  psxCpu = &psxRec;
  psxDma4(kRecCode & 0x1FFFFF, 0x00010010, 0x01000200);  // 16 words from the sound RAM
  psxCpu = &psxInt;
  EXPECT_EQ(*recSlot(kRecCode), 0u);
  // Sixteen words are 0x40 bytes, so offset 0x3C is the last word the transfer covers.
  EXPECT_EQ(*recSlot(kRecCode + 0x3C), 0u);
}

TEST_F(RecInvalidation, ClearSizeFromTheGuestIsBounded) {
  // The size comes from guest code and may be any 32-bit number; taken as it is, it would run far
  // beyond the slot table.
  psxRec.Clear(0x80000000, 0xFFFFFFFF);
  EXPECT_EQ(*recSlot(0x801FFFFC), 0u);
  // The title-specific extra pair.
  *recSlot(0x80004D88) = 1;
  *recSlot(0x80004D8C) = 1;
  // One word past the special address must leave the pair alone; the clear at exactly 0x8003D000
  // takes both.
  psxRec.Clear(0x8003D004, 1);
  EXPECT_EQ(*recSlot(0x80004D88), 1u);
  psxRec.Clear(0x8003D000, 1);
  EXPECT_EQ(*recSlot(0x80004D88), 0u);
  EXPECT_EQ(*recSlot(0x80004D8C), 0u);
}

// ---- Hostile guest code ----------------------------------------------------------

struct Hostile {
  const char* name;
  void (*build)(Program&);
};

const Hostile kHostile[] = {
    {"branches in every delay slot",
     [](Program& p) {
       // A bne of zero with itself is never taken, while a beq with offset -1 targets itself. Back
       // to back, each one's delay slot holds another branch.
       for (int i = 0; i < 64; i++) p << (i % 3 ? beq(zero, zero, -1) : bne(zero, zero, 3));
     }},
    {"jump into an unmapped page", [](Program& p) { p << lui(t0, 0x0080) << jr(t0) << nop(); }},
    {"jump into the scratchpad",
     [](Program& p) { p << lui(t0, 0x1F80) << jr(t0) << nop(); }},
    {"endless zero words", [](Program& p) { p << lui(t0, 0x8004) << jr(t0) << nop(); }},
    {"misaligned target", [](Program& p) { li(p, t0, 0x80040002); p << jr(t0) << nop(); }},
    {"self-modifying loop",
     [](Program& p) {
       // s0 points at the loop's first word, and the addu hides its value so that the store takes
       // the call path.
       li(p, s0, kRecCode + 0x40);
       p << addu(s0, s0, zero);
       li(p, t1, addiu(t2, t2, 1));
       while (p.here() < kRecCode + 0x40) p << nop();
       // The beq returns to the addiu at +0x40 and its slot raises t1 by one. The first pass
       // stores the word already there, the second one with immediate 2, so the loop keeps
       // changing its own first instruction.
       p << addiu(t2, t2, 1) << sw(t1, 0, s0) << beq(zero, zero, -3) << addiu(t1, t1, 1);
     }},
};

// None of these programs reaches kRecStop, so only the cycle budget can end the run. The upper
// bound leaves room for the block during which the budget runs out.
TEST_F(RecRun, HostileCodeEndsWithinTheBudget) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(recMachineStart());
    Program p(kRecCode);
    h.build(p);
    place(p);
    u32 start = psxRegs->cycle;
    // The differences below use unsigned arithmetic and stay right even if the cycle counter
    // wraps.
    recRunRecompiler(200000);
    EXPECT_NE(psxRegs->pc, kRecStop);
    EXPECT_GT(psxRegs->cycle - start, 200000u);
    EXPECT_LT(psxRegs->cycle - start, 3000000u);
  }
}

TEST_F(RecRun, BufferResetDuringAnExitKeepsTheExitingBlock) {
  Program p(kRecCode);
  li(p, t0, kFillBufferAddress);
  // The hidden base sends the load through the wrapped read, which marks the buffer full in the
  // middle of this block. The jump then needs a new translation, which starts over at the buffer's
  // beginning, where this block lies.
  p << addu(t0, t0, zero) << lw(t1, 0, t0) << addiu(v0, zero, 1) << j(kRecCode + 0x40) << nop();
  while (p.here() < kRecCode + 0x40) p << nop();
  // Longer than the first block, so its code covers where that one returns to.
  p << addiu(v1, zero, 2);
  for (int i = 0; i < 40; i++) p << addiu(v1, v1, 1);
  p << j(kRecStop) << nop();
  place(p);
  psxCpu = &psxRec;
  // Empties the buffer so that the first block is placed at its start, where the reset will write
  // again.
  psxRec.Reset();
  psxRec.ExecuteBlock();
  psxCpu = &psxInt;
  EXPECT_EQ(psxRegs->pc, kRecStop);
  EXPECT_EQ(psxRegs->GPR.n.v0, 1u);
  // 2 plus 40 increments: the second block ran to its end.
  EXPECT_EQ(psxRegs->GPR.n.v1, 42u);
  // A write position this close to the start shows that the reset really happened.
  EXPECT_LT((u8*)recMem - recMemBase, 0x1000);
}

// ---- The translation core ---------------------------------------------------------

class RecCore : public RecRun {
 protected:
  // The base part starts the machine first; then the recompiler becomes the active core with an
  // empty buffer, and flushes made by the reset are dropped from the record.
  void SetUp() override {
    RecRun::SetUp();
    psxCpu = &psxRec;
    psxRec.Reset();
    flushes.clear();
  }
  // psxCpu is global and outlives the fixture, so the interpreter is restored for the tests that
  // follow.
  void TearDown() override { psxCpu = &psxInt; }
  // Translates the block at `at` and returns its host address.
  static u32 translateAt(u32 at) {
    psxRegs->pc = at;
    // Only translates; the guest code is not run.
    return recRecompile();
  }
  // The word just before a block's code holds the host address at which the block ends.
  static u32 blockEnd(u32 block) { return ((u32*)(uintptr_t)block)[-1]; }
  static u32 base() { return (u32)(uintptr_t)recMemBase; }
};

TEST_F(RecCore, RamMirrorsShareOneSlotAndOtherPagesHaveNone) {
  EXPECT_EQ(recSlot(0x00010000), recSlot(0x80010000));
  EXPECT_EQ(recSlot(0x00210000), recSlot(0x80010000));
  EXPECT_EQ(recSlot(0xA0010000), recSlot(0x80010000));
  // RAM repeats every 2 MB up to 8 MB: 0x807FFFFC folds to offset 0x1FFFFC. The first address
  // tested below, 0x00800000, lies just past the last mirror.
  EXPECT_EQ(recSlot(0x807FFFFC), recSlot(0x801FFFFC));
  EXPECT_NE(recSlot(0xBFC7FFFC), nullptr);
  for (u32 a : {0x00800000u, 0x1F800000u, 0x1F000000u, 0x9FC00000u, 0xBFC80000u, 0xFFFE0000u})
    EXPECT_EQ(recSlot(a), nullptr) << std::hex << a;
  // The step is a 4 KB page plus one word, so successive probes also move through the offsets
  // within a page.
  for (u32 a = 0x80000000; a < 0x80200000; a += 0x1004) ASSERT_EQ(*recSlot(a), 0u) << std::hex << a;
}

TEST_F(RecCore, BlocksStartOnTheNext64ByteBoundaryAndAreFlushedWhole) {
  Program p(kRecCode);
  p << addiu(t0, t0, 1) << j(kRecStop) << nop();
  u32 second = p.here();
  p << 0x4C000000 << addiu(t1, t1, 1) << j(kRecStop) << nop();  // an undefined word goes on
  place(p);
  // Marks the permanent registers as not loaded, so the first block has to begin by setting up fp.
  loadedpermregs = 0;
  u32 a = translateAt(kRecCode);
  // The start of the buffer is not usable for code, because the word holding the block's end goes
  // in front of it.
  EXPECT_EQ(a, base() + 64);
  const u32* words = (const u32*)(uintptr_t)a;
  // A lui and ori pair builds the address of psxRegs in fp; ori does not sign-extend, so the plain
  // upper and lower halves are right.
  EXPECT_EQ(words[0], 0x3C1E0000u | ((u32)(uintptr_t)psxRegs >> 16)) << "fp, once after an entry";
  EXPECT_EQ(words[1], 0x37DE0000u | ((u32)(uintptr_t)psxRegs & 0xFFFF));
  u32 b = translateAt(second);
  // An end at offset 0x98 gives 0xC0. An end already on a boundary, such as 0x80, also gives 0xC0,
  // so there is always room for the word before the next block.
  EXPECT_EQ(b, (blockEnd(a) + 64) & ~63u);
  EXPECT_NE(((const u32*)(uintptr_t)b)[0] >> 16, 0x3C1Eu);
  EXPECT_EQ(*recSlot(kRecCode), a);
  EXPECT_EQ(*recSlot(second), b);
  // The undefined word emitted nothing: the block holds addiu t1 and the exit.
  EXPECT_EQ(((const u32*)(uintptr_t)b)[1], 0x26310001u) << "lw s1, then addiu s1, s1, 1: the cache goes on after the first block's s0";
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(flushes[0].first, (const u8*)(uintptr_t)a);
  // The flush covers the code from its first word to its end, without the word in front of it.
  EXPECT_EQ(flushes[0].second, (int)(blockEnd(a) - a));
  EXPECT_EQ(flushes[1].first, (const u8*)(uintptr_t)b);
  EXPECT_EQ(flushes[1].second, (int)(blockEnd(b) - b));
}

TEST_F(RecCore, FullBufferStartsAgainAtItsBeginning) {
  Program p(kRecCode);
  p << j(kRecStop) << nop();
  place(p);
  translateAt(kRecCode);
  // One word below the limit the next block must still be appended, so translation may run past
  // the threshold; the buffer needs room behind it.
  recMem = (u32*)(recMemBase + kRecResetThreshold - 4);
  EXPECT_GT(translateAt(kRecCode + 0x100), base() + kRecResetThreshold - 4) << "below the threshold: no reset";
  EXPECT_NE(*recSlot(kRecCode), 0u);
  recMem = (u32*)(recMemBase + kRecResetThreshold);
  // At the threshold itself the buffer restarts. The old slots have to go as well, since they
  // point at code about to be overwritten.
  EXPECT_EQ(translateAt(kRecCode + 0x200), base() + 64);
  EXPECT_EQ(*recSlot(kRecCode), 0u) << "every slot cleared";
}

TEST_F(RecCore, BiosRunReturnsWhenTheBootReachesItsHandOverPoint) {
  // A three-word boot program: it jumps to 0x80030000 and sets t1 in the delay slot, which must
  // still run before the return.
  u32 rom[] = {lui(t0, 0x8003), jr(t0), addiu(t1, zero, 5)};
  ASSERT_EQ(guestWrite(0xBFC00000, rom, sizeof rom), 0);
  psxRegs->pc = 0xBFC00000;
  psxRec.ExecuteBlock();
  EXPECT_EQ(psxRegs->pc, 0x80030000u);
  EXPECT_EQ(psxRegs->GPR.n.t1, 5u);
  EXPECT_NE(*recSlot(0xBFC00000), 0u);
  EXPECT_EQ(*recSlot(0x80030000), 0u) << "the real code there is translated on the next run";
}

TEST_F(RecCore, TimePassesWhenSomethingFallsDue) {
  Program p(kRecCode);
  p << j(kRecStop) << nop();
  place(p);
  psxCounters.base_count = (Config.PsxType ? PsxPALClock : PsxNTSCClock) - 150;
  psxTimeCharged = psxRegs->cycle;
  psxTimeSchedule();
  timeUpdates.clear();
  psxBranchTest_rec(100, kRecCode);
  psxBranchTest_rec(40, kRecCode);
  EXPECT_TRUE(timeUpdates.empty());
  psxBranchTest_rec(40, kRecCode);
  EXPECT_EQ(timeUpdates, std::vector<u32>{180}) << "the frame end";
  EXPECT_EQ(psxCounters.base_count, 0u);
  // Nothing falls due for a long while...
  for (int i = 0; i < 100; i++) psxBranchTest_rec(200, kRecCode);
  EXPECT_EQ(timeUpdates.size(), 1u);
  // ...until an interrupt request: the next exit tests it.
  psxHwRaiseIrq(PSXIRQ_DMA);
  psxBranchTest_rec(2, kRecCode);
  EXPECT_EQ(timeUpdates, (std::vector<u32>{180, 20002}));
  EXPECT_EQ(psxRegs->pc, kRecCode);
}

// Translated code that reads a counter between time updates sees the time
// its exits have charged, as the interpreter's reads see its own.
TEST_F(RecRun, CountsReadBetweenUpdatesMoveOn) {
  Program p(kRecCode);
  p << lui(t0, 0x1F80) << lhu(t1, 0x1110, t0) << addiu(t3, zero, 200);
  u32 loop = p.here();
  p << addiu(t3, t3, -1) << bne(t3, zero, p.offsetTo(loop)) << nop();
  p << lui(t0, 0x1F80) << lhu(t2, 0x1110, t0) << subu(t4, t2, t1);
  endProgram(p);
  place(p);
  RecMachineState a, b;
  recDifferential(&a, &b);  // the counts differ by the cores' steps
  // 600 instructions, two cycles each, counted in steps of at most a
  // hundred instructions (the interpreter) or a block (the recompiler).
  for (const RecMachineState* s : {&a, &b}) {
    EXPECT_GE(s->regs.GPR.n.t4, 1000u);
    EXPECT_LE(s->regs.GPR.n.t4, 1400u);
  }
}

// ---- The host's registers ----------------------------------------------------------

// Calls fn with marked callee-saved registers; returns the marks that did
// not survive (0 when all did).
u32 callWithMarkedRegisters(void (*fn)()) {
  // Pinned to $4 and, for the result, $2, because the assembly below names these registers
  // directly.
  register void (*f)() asm("$4") = fn;
  register u32 result asm("$2");
  // The first 16 bytes of the frame stay free, since the o32 convention lets a callee store its
  // arguments there. After the call each register is xored with its mark and the differences are
  // ored into $2; the stack pointer is compared with its saved copy. Registers $16 to $23, $30 and
  // $31 are missing from the clobber list because the code saves and restores them itself.
  asm volatile(
      ".set push\n.set noreorder\n"
      "addiu $sp, $sp, -64\n"
      "sw $16, 16($sp)\n sw $17, 20($sp)\n sw $18, 24($sp)\n sw $19, 28($sp)\n"
      "sw $20, 32($sp)\n sw $21, 36($sp)\n sw $22, 40($sp)\n sw $23, 44($sp)\n"
      "sw $30, 48($sp)\n sw $31, 52($sp)\n sw $sp, 56($sp)\n"
      "li $16, 0x5a5a0010\n li $17, 0x5a5a0011\n li $18, 0x5a5a0012\n li $19, 0x5a5a0013\n"
      "li $20, 0x5a5a0014\n li $21, 0x5a5a0015\n li $22, 0x5a5a0016\n li $23, 0x5a5a0017\n"
      "li $30, 0x5a5a001e\n"
      "move $25, $4\n jalr $25\n nop\n"
      "li $2, 0\n"
      "li $3, 0x5a5a0010\n xor $3, $3, $16\n or $2, $2, $3\n"
      "li $3, 0x5a5a0011\n xor $3, $3, $17\n or $2, $2, $3\n"
      "li $3, 0x5a5a0012\n xor $3, $3, $18\n or $2, $2, $3\n"
      "li $3, 0x5a5a0013\n xor $3, $3, $19\n or $2, $2, $3\n"
      "li $3, 0x5a5a0014\n xor $3, $3, $20\n or $2, $2, $3\n"
      "li $3, 0x5a5a0015\n xor $3, $3, $21\n or $2, $2, $3\n"
      "li $3, 0x5a5a0016\n xor $3, $3, $22\n or $2, $2, $3\n"
      "li $3, 0x5a5a0017\n xor $3, $3, $23\n or $2, $2, $3\n"
      "li $3, 0x5a5a001e\n xor $3, $3, $30\n or $2, $2, $3\n"
      "lw $3, 56($sp)\n xor $3, $3, $sp\n or $2, $2, $3\n"
      "lw $16, 16($sp)\n lw $17, 20($sp)\n lw $18, 24($sp)\n lw $19, 28($sp)\n"
      "lw $20, 32($sp)\n lw $21, 36($sp)\n lw $22, 40($sp)\n lw $23, 44($sp)\n"
      "lw $30, 48($sp)\n lw $31, 52($sp)\n"
      "addiu $sp, $sp, 64\n"
      ".set pop\n"
      : "=r"(result), "+r"(f)
      :
      : "$1", "$3", "$5", "$6", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
        "$24", "$25", "hi", "lo", "memory");
  // Bits from several damaged registers may overlap, so a nonzero result proves damage but need
  // not name one register.
  return result;
}

TEST_F(RecRun, CalleeSavedRegistersSurviveTheBiosRun) {
  Program p(kRecCode);
  // Guest code that keeps every cached host register busy and calls out.
  for (u32 r = 1; r < 26; r++) p << addiu(r, r, (s32)r);
  // The hidden base makes the lw call a memory routine from inside the block, so the cached
  // registers must also come through a call.
  p << lui(t0, kRecData >> 16) << addu(t0, t0, zero) << lw(t1, 0, t0) << div(t1, t2)
    << j(kRecStop) << nop();
  place(p);
  psxCpu = &psxRec;
  psxRec.Reset();
  // ExecuteBlock enters and leaves translated code, which uses the host's callee-saved registers
  // for guest values and must hand them back unchanged.
  EXPECT_EQ(callWithMarkedRegisters(psxRec.ExecuteBlock), 0u);
  psxCpu = &psxInt;
  EXPECT_EQ(psxRegs->pc, kRecStop);
}

}  // namespace
