// Shared pieces of the GTE tests: a register-file fixture, register-list
// cases with a full before/after check, the command dispatch and a small
// seeded generator.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "gte.h"
#include "gte_regs.h"
#include "r3000a_new.h"
#include "test_support.h"

namespace gtetest {

// The major opcode 0x12 (COP2) fills the top six bits, and bits 21-25 choose the move: 0, 2, 4 or
// 6.
constexpr u32 kMFC2 = 0x48000000;
constexpr u32 kCFC2 = 0x48400000;
constexpr u32 kMTC2 = 0x48800000;
constexpr u32 kCTC2 = 0x48C00000;

// Nothing is masked, so rt and rd must stay below 32. For example, move(kMTC2, 8, 5) gives
// 0x48882800.
inline u32 move(u32 op, u32 rt, u32 rd) { return op | (rt << 16) | (rd << 11); }

class GteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
  }
  // Direct access to the stored word, past any conversion the move handlers make; mtc2 and mfc2
  // below go through those handlers.
  u32& D(u32 n) { return psxRegs->CP2D[n].d; }
  u32& C(u32 n) { return psxRegs->CP2C[n].d; }
  u32& R(u32 n) { return psxRegs->GPR.r[n]; }
  void mtc2(u32 rd, u32 v) {
    R(8) = v;
    gteMTC2(move(kMTC2, 8, rd));
  }
  u32 mfc2(u32 rd) {
    // The marker makes a handler that leaves rt unwritten show up as 0xDEADBEEF.
    R(9) = 0xDEADBEEF;
    gteMFC2(move(kMFC2, 9, rd));
    return R(9);
  }
  // The three-vertex lighting commands give each vertex what the one-vertex
  // command gives it (all three vertices alike here), for random lights.
  void expectTriplesRepeatSingles(void (*run)(u32), u32 seed);
};

// One register value: ctrl selects CP2C over CP2D, and n indexes that bank, 0 to 31.
struct Reg {
  bool ctrl;
  u32 n;
  u32 v;
};
inline Reg Dr(u32 n, u32 v) { return {false, n, v}; }
inline Reg Cr(u32 n, u32 v) { return {true, n, v}; }
inline Reg Flag(u32 v) { return {true, GTE_FLAG, v}; }

// Command words as a compiler emits them (bit 25 set); functions and fields.
constexpr u32 kCop2 = 0x4A000000;
// The fields are not masked, so sf and lm must be 0 or 1: cmd(0x01, 1) gives 0x4A080001.
inline u32 cmd(u32 funct, u32 sf = 0, u32 lm = 0) { return kCop2 | funct | (sf << 19) | (lm << 10); }
// mx, v and cv are two-bit fields, 0 to 3; a larger value would spill into its neighbour. mvmva(1,
// 0, 0, 3, 0) gives 0x4A086012.
inline u32 mvmva(u32 sf, u32 mx, u32 v, u32 cv, u32 lm) {
  return kCop2 | 0x12 | (sf << 19) | (mx << 17) | (v << 15) | (cv << 13) | (lm << 10);
}

struct CommandCase {
  const char* name;
  u32 word;
  std::vector<Reg> in;
  std::vector<Reg> out;  // every other GTE register must keep its value
};

// Writes in list order, so when a register appears twice the later entry stays.
inline void load(const std::vector<Reg>& regs) {
  for (const Reg& r : regs) (r.ctrl ? psxRegs->CP2C : psxRegs->CP2D)[r.n].d = r.v;
}

inline void expectCase(const CommandCase& c, void (*run)(u32) = gteCommand) {
  psxRegisterFile before = *psxRegs;
  run(c.word);
  for (u32 bank = 0; bank < 2; bank++) {
    for (u32 n = 0; n < 32; n++) {
      u32 want = (bank ? before.CP2C : before.CP2D)[n].d;
      for (const Reg& r : c.out)
        if (r.ctrl == (bank == 1) && r.n == n) want = r.v;
      u32 got = (bank ? psxRegs->CP2C : psxRegs->CP2D)[n].d;
      EXPECT_EQ(got, want) << c.name << ": " << (bank ? "control" : "data") << " register " << n
                           << " got 0x" << std::hex << got << " want 0x" << want;
    }
  }
  EXPECT_EQ(memcmp(&before.GPR, &psxRegs->GPR, sizeof(before.GPR)), 0) << c.name;
  EXPECT_EQ(before.pc, psxRegs->pc) << c.name;
}

// 0x1000 is 1.0 with 12 fraction bits. The first-named element sits in the low half, so 0x1000 in
// R11R12 sets R11 to one and R12 to zero.
inline std::vector<Reg> identityR() {
  return {Cr(GTE_R11R12, 0x1000), Cr(GTE_R13R21, 0), Cr(GTE_R22R23, 0x1000), Cr(GTE_R31R32, 0),
          Cr(GTE_R33, 0x1000)};
}
// Sets only the words that hold the diagonal; the others must already be zero, as SetUp leaves
// them.
inline std::vector<Reg> identityL() {
  return {Cr(GTE_L11L12, 0x1000), Cr(GTE_L22L23, 0x1000), Cr(GTE_L33, 0x1000)};
}
inline std::vector<Reg> identityLC() {
  return {Cr(GTE_LR1LR2, 0x1000), Cr(GTE_LG2LG3, 0x1000), Cr(GTE_LB3, 0x1000)};
}
// Appending b after a lets b override a's registers once load runs through the list.
inline std::vector<Reg> operator+(std::vector<Reg> a, const std::vector<Reg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The u16 casts keep a negative lo from sign-extending into the high half: pack(-1, 2) is
// 0x0002FFFF.
inline u32 pack(s32 lo, s32 hi) { return ((u32)(u16)hi << 16) | (u16)lo; }

inline void GteTest::expectTriplesRepeatSingles(void (*run)(u32), u32 seed) {
  // Functs of each one-vertex command and its three-vertex form: NCS/NCT, NCCS/NCCT, NCDS/NCDT.
  const std::pair<u32, u32> pairs[] = {{0x1E, 0x20}, {0x1B, 0x3F}, {0x13, 0x16}};
  Rng rng{seed};
  for (int iter = 0; iter < 50; iter++) {
    SetUp();
    for (u32 n = GTE_L11L12; n <= GTE_LB3; n++)
      if (n < GTE_RBK || n > GTE_BBK) C(n) = pack(rng.range(-0x1800, 0x1800), rng.range(-0x1800, 0x1800));
    // The background colour takes a whole word per channel, so it is left out of the packed matrix
    // fill above.
    for (u32 n = GTE_RBK; n <= GTE_BBK; n++) C(n) = (u32)rng.range(-0x400, 0x1000);
    for (u32 n = GTE_RFC; n <= GTE_BFC; n++) C(n) = (u32)rng.range(0, 0x1000);
    D(GTE_IR0) = (u32)rng.range(0, 0x1000);
    D(GTE_RGBC) = rng.next() * 257u;
    u32 xy = pack(rng.range(-0x1000, 0x1000), rng.range(-0x1000, 0x1000));
    u32 z = (u16)rng.range(-0x1000, 0x1000);
    for (u32 k = 0; k < 3; k++) {
      // Each vertex takes two registers, XY then Z, hence the step of 2.
      D(GTE_VXY0 + 2 * k) = xy;
      D(GTE_VZ0 + 2 * k) = z;
    }
    // Both commands start from this state, so neither sees the other's results or colour queue.
    psxRegisterFile start = *psxRegs;
    for (const auto& [single, triple] : pairs) {
      *psxRegs = start;
      run(cmd(single));
      psxRegisterFile one = *psxRegs;
      *psxRegs = start;
      run(cmd(triple));
      // The single command pushes one colour, into RGB2; the triple pushes three equal ones, which
      // fill the whole queue.
      EXPECT_EQ(D(GTE_RGB0), one.CP2D[GTE_RGB2].d) << single;
      EXPECT_EQ(D(GTE_RGB1), one.CP2D[GTE_RGB2].d) << single;
      EXPECT_EQ(D(GTE_RGB2), one.CP2D[GTE_RGB2].d) << single;
      // Skipping the screen coordinates, depths and colours leaves mainly the IR and MAC results,
      // where the last vertex's values remain.
      for (u32 n = GTE_IR1; n <= GTE_MAC3; n++)
        if (n < GTE_SXY0 || n > GTE_RGB2) {
          EXPECT_EQ(D(n), one.CP2D[n].d) << single << " register " << n;
        }
      EXPECT_EQ(C(GTE_FLAG), one.CP2C[GTE_FLAG].d) << single;
    }
  }
}

}  // namespace gtetest
