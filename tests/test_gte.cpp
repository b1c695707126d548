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
    // Cleared on each pass, so a word left by the move before cannot satisfy the check.
    psxRegs->code = 0;
    // Bits 21-25 tell the four moves apart: 0 is MFC2, 2 is CFC2, 4 is MTC2 and 6 is CTC2. The
    // switch makes the choice that a dispatcher would, so each handler gets only its own encoding.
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
  // These three values would pack to 0x0C41, so a move that rebuilt ORGB and stored it would
  // replace the 0x12345678 set below and show in the comparison of the whole register file.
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
  // The instruction word is the one field allowed to differ, so it is copied into the snapshot
  // before the memcmp. Whatever else a move to r0 changed, in the general, data or control
  // registers, fails the test.
  before.code = psxRegs->code;
  EXPECT_EQ(memcmp(&before, psxRegs, sizeof(before)), 0);
}

// Writes a control register as a guest would, with r4 as the source register. The old content of
// r4 is lost, so a test must not keep a value there across the call.
void ctc2(u32 rd, u32 v) {
  psxRegs->GPR.r[4] = v;
  gteCTC2(move(kCTC2, 4, rd));
}

u32 cfc2(u32 rd) {
  // The filler makes a CFC2 that fails to write its target visible; without it, r6 could still
  // hold the right value from the call before.
  psxRegs->GPR.r[6] = 0xDEADBEEF;
  gteCFC2(move(kCFC2, 6, rd));
  return psxRegs->GPR.r[6];
}

// Seven control registers are 16 bits wide, sign-extended (H too, although
// the division reads it unsigned); FLAG keeps bits 12-30 and derives bit 31.
TEST_F(GteTest, ControlWriteRules) {
  // For FLAG the stored word is worked out from the written one: 0x00020FFF loses its low 12 bits
  // and, as bit 17 counts as an error, gains bit 31, giving 0x80020000. A written 0x80000000
  // stores 0, since bit 31 is not taken from the value. 0x00780000 shows that bits 19-22 do not
  // raise bit 31.
  const struct {
    u32 reg, value, read;
  } cases[] = {
      {GTE_R33, 0x1234F000, 0xFFFFF000},  {GTE_L33, 0x00010800, 0x00000800},
      {GTE_LB3, 0xFFFF7000, 0x00007000},  {GTE_H, 0x0000C000, 0xFFFFC000},
      {GTE_DQA, 0x0001FF00, 0xFFFFFF00},  {GTE_ZSF3, 0x00010155, 0x00000155},
      {GTE_ZSF4, 0x7FFF8000, 0xFFFF8000}, {GTE_FLAG, 0x00020FFF, 0x80020000},
      {GTE_FLAG, 0x80000000, 0x00000000}, {GTE_FLAG, 0x00401000, 0x00401000},
      {GTE_FLAG, 0xFFFFFFFF, 0xFFFFF000}, {GTE_FLAG, 0x00780000, 0x00780000},
      {GTE_FLAG, 0x00800000, 0x80800000}, {GTE_FLAG, 0x00002000, 0x80002000},
  };
  for (const auto& c : cases) {
    // The result is checked twice, in storage and through CFC2. A rule applied only when reading
    // would pass the second check but leave a wrong value for the commands, which use the stored
    // register.
    ctc2(c.reg, c.value);
    EXPECT_EQ(C(c.reg), c.read) << c.reg << " " << std::hex << c.value;
    EXPECT_EQ(cfc2(c.reg), c.read) << c.reg << " " << std::hex << c.value;
  }
  // The 32-bit registers keep every bit.
  for (u32 rd : {0u, 3u, 5u, 7u, 8u, 13u, 16u, 21u, 24u, 25u, 28u}) {
    // 0x80008000 has the sign bit of both halves set: a register wrongly treated as 16 bits wide
    // would read back as 0xFFFF8000.
    for (u32 v : {0x00000000u, 0xFFFFFFFFu, 0x80008000u, 0x12345678u}) {
      ctc2(rd, v);
      EXPECT_EQ(cfc2(rd), v) << rd;
    }
  }
}

TEST_F(GteTest, MtcFromR0WritesZero) {
  // Starts from a nonzero value, so the zero found afterwards must have been written by the move.
  D(GTE_VXY0) = 0x1234;
  gteMTC2(move(kMTC2, 0, GTE_VXY0));
  EXPECT_EQ(D(GTE_VXY0), 0u);
}

// One write through MTC2: value is the word in the general register and stored the word expected
// in the data register, which is also what MFC2 must give back.
struct WriteRuleCase {
  u32 reg;
  u32 value;
  u32 stored;
};

// The 16-bit data registers are masked or sign-extended as they are written.
TEST_F(GteTest, WriteRules) {
  // Three rules are covered. IR and VZ are sign-extended from bit 15, so 0x12348000 becomes
  // 0xFFFF8000. OTZ and SZ are zero-extended, so 0xFFFF1234 becomes 0x00001234. The packed, MAC
  // and LZCS registers keep the whole word.
  const WriteRuleCase cases[] = {
      {GTE_IR0, 0x00008000, 0xFFFF8000}, {GTE_IR1, 0x12348000, 0xFFFF8000},
      {GTE_IR2, 0xFFFF7FFF, 0x00007FFF}, {GTE_IR3, 0xABCD0001, 0x00000001},
      {GTE_VZ0, 0x0001FF9C, 0xFFFFFF9C}, {GTE_VZ1, 0xFFFF7000, 0x00007000},
      {GTE_VZ2, 0x00008000, 0xFFFF8000}, {GTE_OTZ, 0xFFFF0000, 0x00000000},
      {GTE_OTZ, 0x00012345, 0x00002345}, {GTE_SZ0, 0xFFFF1234, 0x00001234},
      {GTE_SZ2, 0x8001FFFF, 0x0000FFFF}, {GTE_SZ3, 0x00010000, 0x00000000},
      {GTE_VXY0, 0x80007FFF, 0x80007FFF}, {GTE_RGBC, 0xAABBCCDD, 0xAABBCCDD},
      {GTE_RES1, 0xCAFEF00D, 0xCAFEF00D}, {GTE_MAC0, 0x80000000, 0x80000000},
      {GTE_MAC3, 0xFFFFFFFF, 0xFFFFFFFF}, {GTE_LZCS, 0x00001234, 0x00001234},
  };
  for (const auto& c : cases) {
    mtc2(c.reg, c.value);
    EXPECT_EQ(D(c.reg), c.stored) << "register " << c.reg << " value " << std::hex << c.value;
    EXPECT_EQ(mfc2(c.reg), c.stored) << "register " << c.reg << " value " << std::hex << c.value;
  }
}

// IRGB and ORGB have no storage: a write of IRGB sets IR1-IR3 from its three
// 5-bit fields, and both read IR1-IR3 back as 5-bit fields, saturated.
TEST_F(GteTest, IrgbSetsIrFields) {
  // A 5-bit field is multiplied by 0x80 on its way into IR. For 0x5A5A the fields are 0x1A, 0x12
  // and 0x16 from the low end, which gives 0xD00, 0x900 and 0xB00; bits 15 and up are dropped, so
  // 0xFFFF8000 sets the three to 0.
  const struct {
    u32 irgb, ir1, ir2, ir3, read;
  } cases[] = {
      {0x00007FFF, 0xF80, 0xF80, 0xF80, 0x7FFF}, {0xFFFFFFFF, 0xF80, 0xF80, 0xF80, 0x7FFF},
      {0x00000001, 0x080, 0x000, 0x000, 0x0001}, {0x00000020, 0x000, 0x080, 0x000, 0x0020},
      {0x00000400, 0x000, 0x000, 0x080, 0x0400}, {0xFFFF8000, 0x000, 0x000, 0x000, 0x0000},
      {0x80004210, 0x800, 0x800, 0x800, 0x4210}, {0x00005A5A, 0xD00, 0x900, 0xB00, 0x5A5A},
  };
  for (const auto& c : cases) {
    // Markers in the raw slots. They must survive both the write and the reads, which proves that
    // the value read back is computed from IR1-IR3.
    D(GTE_IRGB) = 0x5555;
    D(GTE_ORGB) = 0x6666;
    mtc2(GTE_IRGB, c.irgb);
    EXPECT_EQ(D(GTE_IR1), c.ir1) << std::hex << c.irgb;
    EXPECT_EQ(D(GTE_IR2), c.ir2) << std::hex << c.irgb;
    EXPECT_EQ(D(GTE_IR3), c.ir3) << std::hex << c.irgb;
    EXPECT_EQ(mfc2(GTE_IRGB), c.read) << std::hex << c.irgb;
    EXPECT_EQ(mfc2(GTE_ORGB), c.read) << std::hex << c.irgb;
    EXPECT_EQ(D(GTE_IRGB), 0x5555u);  // nothing stored
    EXPECT_EQ(D(GTE_ORGB), 0x6666u);
  }
  // Both follow IR1-IR3 as they change.
  mtc2(GTE_IRGB, 0x80004210);
  // IR1 = 0xC00 gives the field 0x18 in place of 0x10, so the packed word goes from 0x4210 to
  // 0x4218 while the other two fields stay.
  mtc2(GTE_IR1, 0xC00);
  EXPECT_EQ(mfc2(GTE_IRGB), 0x4218u);
  EXPECT_EQ(mfc2(GTE_ORGB), 0x4218u);
}

TEST_F(GteTest, OrgbPacksSaturatedIrFields) {
  // A field is IR shifted right by 7 and limited to 0-0x1F. 0x7F therefore gives 0, 0x80 gives 1,
  // and 0x1000 would give 0x20 and is cut to 0x1F. A negative IR gives 0 and must not spill sign
  // bits into the neighbouring fields.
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
    mtc2(GTE_IR1, (u32)c.ir1);
    mtc2(GTE_IR2, (u32)c.ir2);
    mtc2(GTE_IR3, (u32)c.ir3);
    EXPECT_EQ(mfc2(GTE_ORGB), c.orgb);
    EXPECT_EQ(mfc2(GTE_IRGB), c.orgb);
  }
}

TEST_F(GteTest, IrgbRoundTripsThroughOrgb) {
  // Stops below 0x8000 because the fields fill only 15 bits; a value with bit 15 set would not
  // come back. The odd step varies the low field together with the upper ones.
  for (u32 v = 0; v < 0x8000; v += 0x123) {
    mtc2(GTE_IRGB, v);
    EXPECT_EQ(mfc2(GTE_ORGB), v);
  }
}

TEST_F(GteTest, OrgbAndLzcrIgnoreWrites) {
  // The low field of 0x1234 is 0x14, hence IR1 = 0xA00. The write of ORGB that follows must leave
  // this alone, although a write of IRGB with the same word would set IR1 to 0xF80.
  mtc2(GTE_IRGB, 0x1234);
  mtc2(GTE_ORGB, 0xFFFFFFFF);
  EXPECT_EQ(D(GTE_IR1), 0xA00u);
  EXPECT_EQ(mfc2(GTE_ORGB), 0x1234u);
  mtc2(GTE_LZCS, 0x00001234);
  mtc2(GTE_LZCR, 5);
  EXPECT_EQ(mfc2(GTE_LZCR), 0x13u);
}

// LZCR counts the leading bits of LZCS equal to its bit 31 when it is read;
// after reset (LZCS = 0) it reads 32.
TEST_F(GteTest, LzcsLeadingCount) {
  // Relies on the fixture starting with LZCS = 0: a word of 32 equal bits counts as 32, with no
  // bit that ends the run.
  EXPECT_EQ(mfc2(GTE_LZCR), 32u);
  // The pairs hold both signs around each change of length. 0xFFFF7FFF has 16 leading ones and
  // 0xFFFF8000 has 17, while 0x00008000 has 16 leading zeros. Since bit 31 itself is counted, the
  // smallest result is 1.
  const std::pair<u32, u32> cases[] = {
      {0x00000000, 32}, {0xFFFFFFFF, 32}, {0x00000001, 31}, {0x7FFFFFFF, 1},
      {0x80000000, 1},  {0xFFFFFFFE, 31}, {0x00010000, 15}, {0xFFFF0000, 16},
      {0x40000000, 1},  {0xBFFFFFFF, 1},  {0x3FFFFFFF, 2},  {0xC0000000, 2},
      {0x00008000, 16}, {0xFFFF7FFF, 16}, {0xFFFF8000, 17}, {0x00001234, 0x13},
      {0xFFFF0F00, 0x10},
  };
  for (const auto& [in, out] : cases) {
    mtc2(GTE_LZCS, in);
    EXPECT_EQ(mfc2(GTE_LZCS), in);
    EXPECT_EQ(mfc2(GTE_LZCR), out) << std::hex << in;
  }
  // Set directly, as a loaded save state does: the count still follows.
  D(GTE_LZCS) = 0x00000100;
  // The highest set bit of 0x100 is bit 8, so 31 - 8 = 23 zeros stand before it. A count stored at
  // the time of an MTC2 would still show the last table entry.
  EXPECT_EQ(mfc2(GTE_LZCR), 23u);
}

// SXYP has no storage: a write pushes the screen FIFO, a read gives SXY2.
TEST_F(GteTest, SxypPushesTheScreenFifo) {
  // SXY1 and SXY2 are written directly, which moves nothing. Only the SXYP write shifts: SXY1 goes
  // to SXY0, SXY2 to SXY1, and the new word becomes SXY2.
  mtc2(GTE_SXY1, 0x00100020);
  mtc2(GTE_SXY2, 0x00300040);
  mtc2(GTE_SXYP, 0x00500060);
  EXPECT_EQ(D(GTE_SXY0), 0x00100020u);
  EXPECT_EQ(D(GTE_SXY1), 0x00300040u);
  EXPECT_EQ(D(GTE_SXY2), 0x00500060u);
  EXPECT_EQ(mfc2(GTE_SXYP), 0x00500060u);
  // A direct write of SXY2 does not push, but SXYP must follow it, since the read takes SXY2 as it
  // is at that moment.
  mtc2(GTE_SXY2, 0x5);
  EXPECT_EQ(mfc2(GTE_SXYP), 0x5u);
}

TEST_F(GteTest, PlainDataRegistersReadBackAsStored) {
  for (u32 n = 0; n < 32; n++) {
    // These four are computed on reading, so their raw slots do not come back.
    if (n == GTE_SXYP || n == GTE_IRGB || n == GTE_ORGB || n == GTE_LZCR) continue;
    // Stored past the write rules on purpose: even a 16-bit register such as SZ0 then holds 0x9ABC
    // in its upper half, and MFC2 must return it. The narrowing belongs to the write and is not
    // repeated by the read.
    D(n) = 0x9ABC0000 | n;
    EXPECT_EQ(mfc2(n), 0x9ABC0000u | n) << n;
  }
}


using GteCommandTest = GteTest;

// ---- commands against hand-computed results ------------------------------------------------

// The projection set-up of the hand-computed cases.
std::vector<Reg> projection() {
  // With the identity rotation a vertex depth z gives SZ3 = z + 0x400, and H = 0x200 is divided by
  // that. OFX and OFY are 16.16 values that put the origin at (160, 120). Cases append their own
  // registers to this list.
  return identityR() + std::vector<Reg>{Cr(GTE_TRZ, 0x400), Cr(GTE_H, 0x200),
                                        Cr(GTE_OFX, 160 << 16), Cr(GTE_OFY, 120 << 16),
                                        Cr(GTE_DQA, (u32)-0x100), Cr(GTE_DQB, 0x1000000)};
}



// The base case worked through: the vertex (0x100, -0x80, 0x200) has depth 0x600, so the quotient
// is 0x200 * 65536 / 0x600 = 0x5555. SX is 160 + 0x100 * 0x5555 / 65536 = 245 (0xF5) and SY is 77
// (0x4D). MAC0 is 0x1000000 - 0x100 * 0x5555 = 0xAAAB00, and IR0 is that shifted right by 12,
// 0xAAA.
std::vector<CommandCase> perspectiveCases() {
  // In the depth 0 case the quotient is held at 0x1FFFF: SX becomes 160 + 511 = 671 (0x29F), and
  // MAC0 becomes 0x1000000 - 0x1FFFF00, which is negative, so IR0 is limited to 0 with bit 12. The
  // nonzero FLAG among its inputs shows that a command builds FLAG anew and does not add to the
  // old one.
  return {
      {"RTPS base", cmd(0x01),
       projection() + std::vector<Reg>{Dr(GTE_VXY0, 0xFF800100), Dr(GTE_VZ0, 0x200),
                                       Dr(GTE_SZ1, 0x11), Dr(GTE_SZ2, 0x22), Dr(GTE_SZ3, 0x33),
                                       Dr(GTE_SXY1, 0x1111), Dr(GTE_SXY2, 0x2222),
                                       Dr(GTE_SXYP, 0x3333)},
       {Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0xFFFFFF80), Dr(GTE_MAC3, 0x600), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0xFFFFFF80), Dr(GTE_IR3, 0x600), Dr(GTE_SZ0, 0x11), Dr(GTE_SZ1, 0x22),
        Dr(GTE_SZ2, 0x33), Dr(GTE_SZ3, 0x600),
        Dr(GTE_SXY0, 0x1111), Dr(GTE_SXY1, 0x2222), Dr(GTE_SXY2, 0x004D00F5),
        Dr(GTE_MAC0, 0xAAAB00), Dr(GTE_IR0, 0xAAA), Flag(0)}},
      {"RTPS depth 0", cmd(0x01),
       projection() + std::vector<Reg>{Dr(GTE_VXY0, 0xFF800100), Dr(GTE_VZ0, 0xFC00),
                                       Cr(GTE_FLAG, 0x12345678)},
       {Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0xFFFFFF80), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0xFFFFFF80), Dr(GTE_SXY2, 0xFF78029F), Dr(GTE_MAC0, 0xFF000100),
        Flag(0x80021000)}},
      // H = 2 * SZ3 already overflows.
      {"RTPS H twice SZ3", cmd(0x01),
       identityR() + std::vector<Reg>{Cr(GTE_H, 0x200), Dr(GTE_VZ0, 0x100)},
       {Dr(GTE_MAC3, 0x100), Dr(GTE_IR3, 0x100), Dr(GTE_SZ3, 0x100), Flag(0x80020000)}},
      {"RTPS H above twice SZ3", cmd(0x01),
       identityR() + std::vector<Reg>{Cr(GTE_H, 0x200), Dr(GTE_VZ0, 0xFF)},
       {Dr(GTE_MAC3, 0xFF), Dr(GTE_IR3, 0xFF), Dr(GTE_SZ3, 0xFF), Flag(0x80020000)}},
      // The first vertex's depth limits IR3 and SZ1.
      {"RTPT first depth saturates", cmd(0x30),
       std::vector<Reg>{Cr(GTE_R11R12, 0x1000), Cr(GTE_R22R23, 0x1000), Cr(GTE_R33, 0x4000),
                        Cr(GTE_H, 0x100), Dr(GTE_VZ0, 0x4000), Dr(GTE_VZ1, 0x7C0),
                        Dr(GTE_VZ2, 0x7C0), Dr(GTE_SZ3, 0x1234), Dr(GTE_SXY0, 0x99)},
       {Dr(GTE_SZ0, 0x1234), Dr(GTE_SZ1, 0xFFFF), Dr(GTE_SZ2, 0x1F00), Dr(GTE_SZ3, 0x1F00),
        Dr(GTE_MAC3, 0x1F00), Dr(GTE_IR3, 0x1F00), Dr(GTE_SXY0, 0), Flag(0x80440000)}},
      {"RTPT three vertices", cmd(0x30),
       projection() + std::vector<Reg>{Dr(GTE_VXY0, 0xFF800100), Dr(GTE_VZ0, 0x200),
                                       Dr(GTE_VXY1, 0xFF800100), Dr(GTE_VZ1, 0xFC00),
                                       Dr(GTE_VXY2, 0xFF800100), Dr(GTE_VZ2, 0x200),
                                       Dr(GTE_SZ3, 0x42)},
       {Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0xFFFFFF80), Dr(GTE_MAC3, 0x600), Dr(GTE_IR1, 0x100),
        Dr(GTE_IR2, 0xFFFFFF80), Dr(GTE_IR3, 0x600), Dr(GTE_SZ0, 0x42), Dr(GTE_SZ1, 0x600),
        Dr(GTE_SZ2, 0), Dr(GTE_SZ3, 0x600), Dr(GTE_SXY0, 0x004D00F5),
        Dr(GTE_SXY1, 0xFF78029F), Dr(GTE_SXY2, 0x004D00F5), Dr(GTE_MAC0, 0xAAAB00),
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
      // The far colour and the first column drop out of the far-colour form.
      {"MVMVA colour matrix, vector 2, far colour", mvmva(1, 2, 2, 2, 0),
       std::vector<Reg>{Cr(GTE_LR1LR2, 0x10000000), Cr(GTE_LR3LG1, 0x10000000),
                        Cr(GTE_LB3, 0x1000), Dr(GTE_VXY2, 0x02000100), Dr(GTE_VZ2, 0x300),
                        Cr(GTE_RFC, (u32)-1), Cr(GTE_GFC, (u32)-2), Cr(GTE_BFC, (u32)-3)},
       {Dr(GTE_MAC1, 0x200), Dr(GTE_MAC2, 0), Dr(GTE_MAC3, 0x300), Dr(GTE_IR1, 0x200),
        Dr(GTE_IR2, 0), Dr(GTE_IR3, 0x300), Flag(0)}},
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
        Dr(GTE_SZ3, 0x1000)},
       {Dr(GTE_MAC0, 0x3FF000), Dr(GTE_OTZ, 0x3FF), Flag(0)}},
      {"AVSZ3 negative", cmd(0x2D), {Cr(GTE_ZSF3, 0xFFFFFFFF), Dr(GTE_SZ1, 1)},
       {Dr(GTE_MAC0, 0xFFFFFFFF), Dr(GTE_OTZ, 0), Flag(0x80040000)}},
      {"AVSZ4", cmd(0x2E),
       {Cr(GTE_ZSF4, 0x100), Dr(GTE_SZ0, 0x1000), Dr(GTE_SZ1, 0x2000), Dr(GTE_SZ2, 0x3000),
        Dr(GTE_SZ3, 0x4000)},
       {Dr(GTE_MAC0, 0xA00000), Dr(GTE_OTZ, 0xA00), Flag(0)}},
      // Beyond 32 bits the product does not wrap to a negative depth; MAC0
      // reports it.
      {"AVSZ4 beyond 32 bits", cmd(0x2E),
       {Cr(GTE_ZSF4, 0x7FFF), Dr(GTE_SZ0, 0xFFFF), Dr(GTE_SZ1, 0xFFFF), Dr(GTE_SZ2, 0xFFFF),
        Dr(GTE_SZ3, 0xFFFF)},
       {Dr(GTE_MAC0, 0xFFFA0004), Dr(GTE_OTZ, 0xFFFF), Flag(0x80050000)}},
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
    // Resets the fixture for each case, because a case lists only the registers it needs: FIFO
    // entries, translations or matrix rows left by the case before would change its result.
    SetUp();
    load(c.in);
    expectCase(c);
  }
}

// Lighting set-up of the hand-computed cases.
std::vector<Reg> lighting() {
  // Both matrices are the identity, so the light stage passes the normal (0x800, -0x400, 0x1000)
  // through, apart from limiting the negative part, and the background is added to it. The top
  // byte 0x2A of RGBC is the code byte that should reappear in a pushed colour. RGB1 and RGB2 get
  // markers for pushed().
  return identityL() + identityLC() +
         std::vector<Reg>{Cr(GTE_RBK, 0x100), Cr(GTE_GBK, 0x200), Cr(GTE_BBK, 0x300),
                          Dr(GTE_VXY0, 0xFC000800), Dr(GTE_VZ0, 0x1000), Dr(GTE_RGBC, 0x2A804020),
                          Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)};
}

// The colour FIFO after exactly one push: the markers 0x11 and 0x22, loaded into RGB1 and RGB2,
// have each moved down one place and rgb2 is the new entry. It fits only cases that load both
// markers and run a command that pushes once.
std::vector<Reg> pushed(u32 rgb2) {
  return {Dr(GTE_RGB0, 0x11), Dr(GTE_RGB1, 0x22), Dr(GTE_RGB2, rgb2)};
}

// Expects IR equal to MAC, so it serves only where the IR limit changes nothing. A case in which
// IR is cut lists the six registers itself.
std::vector<Reg> macIr(s32 m1, s32 m2, s32 m3) {
  return {Dr(GTE_MAC1, (u32)m1), Dr(GTE_MAC2, (u32)m2), Dr(GTE_MAC3, (u32)m3),
          Dr(GTE_IR1, (u32)m1),  Dr(GTE_IR2, (u32)m2),  Dr(GTE_IR3, (u32)m3)};
}

// NCS as a worked example: the light stage gives (0x800, 0, 0x1000), with bit 23 for the negative
// second part. Adding the background gives (0x900, 0x200, 0x1300). A colour byte is MAC / 16, so
// they are 0x90, 0x20 and 0x130, the last cut to 0xFF with bit 19. With the code byte on top,
// 0x2AFF2090 is pushed.
std::vector<CommandCase> lightingCases() {
  // NCDS goes on from there. Red 0x900 times the colour byte 0x20 gives 0x120, as in NCCS. IR0 =
  // 0x800 is one half, so the result lies midway between that and the far colour 0x1000: 0x890.
  // Green goes from 0x80 halfway to 0x800, giving 0x440, and blue from 0x980 halfway to 0, giving
  // 0x4C0.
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
       macIr(0x880, 0x200, 0) + pushed(0x33002088) + std::vector<Reg>{Flag(0x400000)}},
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
      // The light stage is limited at 0x7FFF; its sum does not wrap.
      {"NCS light sum beyond 2^31", cmd(0x1E),
       identityLC() + std::vector<Reg>{Cr(GTE_L11L12, 0x7FFF7FFF), Cr(GTE_L13L21, 5),
                                       Dr(GTE_VXY0, 0x7FFF7FFF), Dr(GTE_VZ0, 0x7FFF),
                                       Dr(GTE_RGB1, 0x11), Dr(GTE_RGB2, 0x22)},
       std::vector<Reg>{Dr(GTE_MAC1, 0x7FFF), Dr(GTE_IR1, 0x7FFF)} + pushed(0xFF) +
           std::vector<Reg>{Flag(0x81200000)}},
  };
}

TEST_F(GteCommandTest, LightingAndColourExamples) {
  for (const auto& c : lightingCases()) {
    SetUp();
    load(c.in);
    expectCase(c);
  }
}


// ---- the console's results ---------------------------------------------------------
//
// Each case loads its inputs through CTC2/MTC2 (so they are stored as the
// console stores them), runs one command word and reads the whole register
// file back through MFC2/CFC2. Registers not listed must read as before; SXYP,
// IRGB and ORGB read what the listed SXY2 and IR1-IR3 give.

struct ConsoleCase {
  // Printed with each mismatch, as all the cases run inside one test.
  const char* name;
  u32 word;  // the command word as games issue it (without the COP2 bits)
  // Loaded in list order. When a register appears twice the later entry wins, which lets a case
  // take a whole scene and then change one value, for example sceneG() followed by another TRZ.
  std::vector<Reg> in;
  // The complete set of registers the command may change, FLAG included: a changed register that
  // is missing here counts as an error.
  std::vector<Reg> out;
};

// Passes each value through r8 and the real move, so a padded word such as 0x0001FF9C for VZ0 is
// stored as 0xFFFFFF9C. The order of the list matters for SXYP, where each write pushes the screen
// FIFO.
void loadThroughMoves(const std::vector<Reg>& regs) {
  for (const Reg& r : regs) {
    psxRegs->GPR.r[8] = r.v;
    (r.ctrl ? gteCTC2 : gteMTC2)(move(r.ctrl ? kCTC2 : kMTC2, 8, r.n));
  }
}

// The register file as a guest sees it through the moves, which differs from the raw storage for
// SXYP, IRGB, ORGB and LZCR.
struct Readback {
  u32 d[32], c[32];
};

Readback readBack() {
  Readback r;
  for (u32 n = 0; n < 32; n++) {
    // Cleared so that a move which leaves its target alone reads as 0 and does not repeat the
    // register before it.
    psxRegs->GPR.r[9] = 0;
    gteMFC2(move(kMFC2, 9, n));
    r.d[n] = psxRegs->GPR.r[9];
    gteCFC2(move(kCFC2, 9, n));
    r.c[n] = psxRegs->GPR.r[9];
  }
  return r;
}

// A second statement of the IRGB field rule, kept apart from the emulator's own code so the two
// can disagree. The shift is done on a signed value: 0xFFFFFF80 becomes -1 and gives 0, where an
// unsigned shift would give 0x1F.
u32 packedIr(u32 ir) {
  s32 v = (s32)ir >> 7;
  return v < 0 ? 0 : v > 0x1F ? 0x1F : (u32)v;
}

void expectConsoleCase(const ConsoleCase& c, void (*run)(u32)) {
  // Zeroes the whole structure, so a register that neither the list nor the command sets is
  // expected to read as zeros would.
  memset(psxRegs, 0, sizeof(*psxRegs));
  loadThroughMoves(c.in);
  // The expectation starts as the state after loading, with the write rules already applied. The
  // listed outputs are then laid over it, so a register that is not listed is checked for being
  // unchanged.
  Readback want = readBack();
  for (const Reg& r : c.out) (r.ctrl ? want.c : want.d)[r.n] = r.v;
  // Has to follow the loop above: SXYP, IRGB and ORGB are derived from the expected SXY2 and
  // IR1-IR3, not from the loaded ones. With IR = (0xC00, 0x800, 0x400) the packed word is 0x18 |
  // 0x10 << 5 | 8 << 10 = 0x2218.
  want.d[GTE_SXYP] = want.d[GTE_SXY2];
  want.d[GTE_IRGB] = want.d[GTE_ORGB] = packedIr(want.d[GTE_IR1]) |
                                        (packedIr(want.d[GTE_IR2]) << 5) |
                                        (packedIr(want.d[GTE_IR3]) << 10);
  // The caller chooses how the word is executed, so the same table serves both the direct call and
  // the interpreter.
  run(c.word);
  Readback got = readBack();
  for (u32 n = 0; n < 32; n++) {
    EXPECT_EQ(got.d[n], want.d[n]) << c.name << ": data register " << n << std::hex << " got 0x"
                                   << got.d[n] << " want 0x" << want.d[n];
    EXPECT_EQ(got.c[n], want.c[n]) << c.name << ": control register " << n << std::hex << " got 0x"
                                   << got.c[n] << " want 0x" << want.c[n];
  }
}

// Vertex k takes two neighbouring registers, the packed pair and then z, hence the step of 2. k
// must be 0, 1 or 2; a larger value would address registers that belong to something else.
std::vector<Reg> vertex(u32 k, s32 x, s32 y, s32 z) {
  return {Dr(GTE_VXY0 + 2 * k, pack(x, y)), Dr(GTE_VZ0 + 2 * k, (u32)z)};
}

// Scene G: a 30 degree turn about Y, a translation, a projection.
std::vector<Reg> sceneG() {
  // Matrix entries have 12 fractional bits: 0xDDB is cos 30 and 0x800 is sin 30. For vertex 0, x
  // is (300 * 0xDDB + 100 * 0x800) / 4096 + 0x40 = 373 (0x175). Its depth is (-300 * 0x800 + 100 *
  // 0xDDB) / 4096 + 0x800, rounded down to 0x7C0. These are the MAC1 and SZ3 that the RTPS case
  // expects.
  return std::vector<Reg>{Cr(GTE_R11R12, pack(0xDDB, 0)),
                          Cr(GTE_R13R21, pack(0x800, 0)),
                          Cr(GTE_R22R23, pack(0x1000, 0)),
                          Cr(GTE_R31R32, pack(-0x800, 0)),
                          Cr(GTE_R33, 0xDDB),
                          Cr(GTE_TRX, 0x40),
                          Cr(GTE_TRY, (u32)-0x20),
                          Cr(GTE_TRZ, 0x800),
                          Cr(GTE_H, 0x140),
                          Cr(GTE_OFX, 0x00A00000),
                          Cr(GTE_OFY, 0x00780000),
                          Cr(GTE_DQA, (u32)-0x100),
                          Cr(GTE_DQB, 0x01000000),
                          Cr(GTE_ZSF3, 0x155),
                          Cr(GTE_ZSF4, 0x100)} +
         vertex(0, 300, -200, 100) + vertex(1, -250, -200, 150) + vertex(2, 0, 250, -120);
}

// Scene L: two unit lights, a colour matrix, background and far colours.
std::vector<Reg> sceneL() {
  // The first light row is three times 0x93D, about 1 / sqrt 3, and the second uses 0xB50, about 1
  // / sqrt 2, so both have length 1. The third row is zero, so the third light contributes
  // nothing. For normal 0 the lights give 0x1000 and a negative value cut to 0; red is then 0x1000
  // + 0x200 = 0x1200, as NCS expects.
  return std::vector<Reg>{Cr(GTE_L11L12, pack(0x93D, -0x93D)),
                          Cr(GTE_L13L21, pack(0x93D, -0xB50)),
                          Cr(GTE_L22L23, pack(0, -0xB50)),
                          Cr(GTE_L31L32, 0),
                          Cr(GTE_L33, 0),
                          Cr(GTE_LR1LR2, pack(0x1000, 0x400)),
                          Cr(GTE_LR3LG1, pack(0, 0xE00)),
                          Cr(GTE_LG2LG3, pack(0x600, 0)),
                          Cr(GTE_LB1LB2, pack(0xC00, 0xC00)),
                          Cr(GTE_LB3, 0),
                          Cr(GTE_RBK, 0x200),
                          Cr(GTE_GBK, 0x200),
                          Cr(GTE_BBK, 0x280),
                          Cr(GTE_RFC, 0xA00),
                          Cr(GTE_GFC, 0xB00),
                          Cr(GTE_BFC, 0xC00),
                          Dr(GTE_RGBC, 0x30808080),
                          Dr(GTE_IR0, 0x600)};
}

// k chooses the vertex slot and n the direction, independently, so a case can give one direction
// to several vertices or change the order. n is not checked and must be 0-2. Direction 0 is that
// of the first light, which therefore shines at full strength, 0x1000.
std::vector<Reg> normal(u32 k, int n) {
  static const s32 kNormals[3][3] = {
      {0x93D, -0x93D, 0x93D}, {0, -0x1000, 0}, {-0x800, -0x800, 0xB50}};
  return vertex(k, kNormals[n][0], kNormals[n][1], kNormals[n][2]);
}
// Gives the three slots different directions, so a triple command that reads the wrong vertex
// produces a wrong colour.
std::vector<Reg> normals() { return normal(0, 0) + normal(1, 1) + normal(2, 2); }
std::vector<Reg> irI() { return {Dr(GTE_IR1, 0xC00), Dr(GTE_IR2, 0x800), Dr(GTE_IR3, 0x400)}; }

// As MAC and IR are expected to be equal, cases in which the IR limit cuts a value write the
// registers out one by one.
std::vector<Reg> macIrOut(s32 m1, s32 m2, s32 m3) {
  return {Dr(GTE_MAC1, (u32)m1), Dr(GTE_MAC2, (u32)m2), Dr(GTE_MAC3, (u32)m3),
          Dr(GTE_IR1, (u32)m1),  Dr(GTE_IR2, (u32)m2),  Dr(GTE_IR3, (u32)m3)};
}

// The screen points and depths RTPT gives for scene G.
std::vector<Reg> projectedG() {
  // Used in two ways: as the expected output of RTPT, and as the input of NCLIP, AVSZ3 and AVSZ4,
  // so these start from a real projected triangle. The points are (220, 82), (149, 87) and (160,
  // 155), for which NCLIP gives 55355 - 60238 = -4883, or 0xFFFFECED.
  return {Dr(GTE_SZ1, 0x7C0),       Dr(GTE_SZ2, 0x8FE),       Dr(GTE_SZ3, 0x798),
          Dr(GTE_SXY0, 0x005200DC), Dr(GTE_SXY1, 0x00570095), Dr(GTE_SXY2, 0x009B00A0)};
}

// A depth average worked through: the three depths add up to 0x7C0 + 0x8FE + 0x798 = 6230, and
// ZSF3 is 0x155 = 341. AVSZ3 puts the product 2124430 = 0x206A8E into MAC0 and that shifted right
// by 12, 0x206, into OTZ.
std::vector<ConsoleCase> consoleCases() {
  using V = std::vector<Reg>;
  // The far-colour form of MVMVA worked through for vertex 0 of scene G, (300, -200, 100): without
  // the first column, MAC1 is only 0x800 * 100 / 4096 = 50 (0x32), MAC2 is -200 and MAC3 is 0xDDB
  // * 100 / 4096 = 86 (0x56). Neither the far colour nor the 300 shows in the result. With RFC =
  // 0x8000 the lost sum goes over 0x7FFF, and the only trace is bit 24 with bit 31.
  return {
      // Plain results of every command.
      {"RTPS", 0x00180001, sceneG(),
       macIrOut(0x175, -0xE8, 0x7C0) + V{Dr(GTE_SZ3, 0x7C0), Dr(GTE_SXY2, 0x005200DC),
                                         Dr(GTE_MAC0, 0x00D6B600), Dr(GTE_IR0, 0xD6B), Flag(0)}},
      {"RTPT", 0x00280030, sceneG(),
       projectedG() + macIrOut(0x4, 0xDA, 0x798) +
           V{Dr(GTE_MAC0, 0x00D5DC00), Dr(GTE_IR0, 0xD5D), Flag(0)}},
      {"NCLIP", 0x01400006, projectedG(), {Dr(GTE_MAC0, 0xFFFFECED), Flag(0)}},
      {"AVSZ3",
       0x0158002D,
       sceneG() + projectedG(),
       {Dr(GTE_OTZ, 0x206), Dr(GTE_MAC0, 0x00206A8E), Flag(0)}},
      {"AVSZ4",
       0x0168002E,
       sceneG() + projectedG(),
       {Dr(GTE_OTZ, 0x185), Dr(GTE_MAC0, 0x00185600), Flag(0)}},
      {"MVMVA R V0 + TR", 0x00480012, sceneG(), macIrOut(0x175, -0xE8, 0x7C0) + V{Flag(0)}},
      {"MVMVA L V0", 0x004A6012, sceneL() + normal(0, 0), macIrOut(0x1000, -0xD11, 0) + V{Flag(0)}},
      {"MVMVA LC IR + BK", 0x004DA012, sceneL() + irI(),
       macIrOut(0x1000, 0xF80, 0x1180) + V{Flag(0)}},
      {"OP", 0x0178000C, sceneG() + irI(), macIrOut(-0x2EE, 0x6ED, -0x513) + V{Flag(0)}},
      {"SQR",
       0x00A00428,
       {Dr(GTE_IR1, 0x30), Dr(GTE_IR2, 0x20), Dr(GTE_IR3, 0x10)},
       macIrOut(0x900, 0x400, 0x100) + V{Flag(0)}},
      // Light 2 is behind the normal (bit 23); red and green clamp.
      {"NCS", 0x00C8041E, sceneL() + normal(0, 0),
       macIrOut(0x1200, 0x1000, 0xE80) + V{Dr(GTE_RGB2, 0x30E8FFFF), Flag(0x80B00000)}},
      {"NCCS", 0x0108041B, sceneL() + normal(0, 0),
       macIrOut(0x900, 0x800, 0x740) + V{Dr(GTE_RGB2, 0x30748090), Flag(0x80800000)}},
      {"NCDS", 0x00E80413, sceneL() + normal(0, 0),
       macIrOut(0x960, 0x920, 0x908) + V{Dr(GTE_RGB2, 0x30909296), Flag(0x80800000)}},
      {"NCT", 0x00D80420, sceneL() + normals(),
       V{Dr(GTE_RGB0, 0x30E8FFFF), Dr(GTE_RGB1, 0x3096A1B3), Dr(GTE_RGB2, 0x30767B88),
         Flag(0x80B00000)} +
           macIrOut(0x888, 0x7B7, 0x766)},
      {"NCCT", 0x0118043F, sceneL() + normals(),
       V{Dr(GTE_RGB0, 0x30748090), Dr(GTE_RGB1, 0x304B5059), Dr(GTE_RGB2, 0x303B3D44),
         Flag(0x80800000)} +
           macIrOut(0x444, 0x3DB, 0x3B3)},
      {"NCDT", 0x00F80416, sceneL() + normals(),
       V{Dr(GTE_RGB0, 0x30909296), Dr(GTE_RGB1, 0x30777474), Dr(GTE_RGB2, 0x306C6866),
         Flag(0x80800000)} +
           macIrOut(0x66A, 0x689, 0x6CF)},
      {"CC", 0x0138041C, sceneL() + irI(),
       macIrOut(0x800, 0x7C0, 0x8C0) + V{Dr(GTE_RGB2, 0x308C7C80), Flag(0)}},
      {"CDP", 0x01280414, sceneL() + irI(),
       macIrOut(0x8C0, 0x8F8, 0x9F8) + V{Dr(GTE_RGB2, 0x309F8F8C), Flag(0)}},
      {"DCPL", 0x00680029, sceneL() + irI(),
       macIrOut(0x780, 0x6A0, 0x5C0) + V{Dr(GTE_RGB2, 0x305C6A78), Flag(0)}},
      {"DPCS", 0x00780010, sceneL(),
       macIrOut(0x8C0, 0x920, 0x980) + V{Dr(GTE_RGB2, 0x3098928C), Flag(0)}},
      {"DPCT", 0x00F8002A,
       sceneL() + V{Dr(GTE_RGB0, 0x30604020), Dr(GTE_RGB1, 0x30808080), Dr(GTE_RGB2, 0x30C0A080)},
       V{Dr(GTE_RGB0, 0x30846A50), Dr(GTE_RGB1, 0x3098928C), Dr(GTE_RGB2, 0x30C0A68C), Flag(0)} +
           macIrOut(0x8C0, 0xA60, 0xC00)},
      {"INTPL", 0x00980011, sceneL() + irI(),
       macIrOut(0xB40, 0x920, 0x700) + V{Dr(GTE_RGB2, 0x307092B4), Flag(0)}},
      {"GPF",
       0x0190003D,
       {Dr(GTE_RGBC, 0x30808080), Dr(GTE_IR0, 2), Dr(GTE_IR1, 0x400), Dr(GTE_IR2, 0x300),
        Dr(GTE_IR3, 0x200)},
       macIrOut(0x800, 0x600, 0x400) + V{Dr(GTE_RGB2, 0x30406080), Flag(0)}},
      {"GPL",
       0x01A0003E,
       {Dr(GTE_RGBC, 0x30808080), Dr(GTE_IR0, 2), Dr(GTE_IR1, 0x400), Dr(GTE_IR2, 0x300),
        Dr(GTE_IR3, 0x200), Dr(GTE_MAC1, 0x100), Dr(GTE_MAC2, 0x200), Dr(GTE_MAC3, 0x300)},
       macIrOut(0x900, 0x800, 0x700) + V{Dr(GTE_RGB2, 0x30708090), Flag(0)}},

      // The commands read the 16-bit registers as stored.
      {"RTPS with VZ0 written as a padded word", 0x00180001, sceneG() + V{Dr(GTE_VZ0, 0x0001FF9C)},
       V{Dr(GTE_MAC1, 0x111), Dr(GTE_MAC2, (u32)-0xE8), Dr(GTE_MAC3, 0x713), Dr(GTE_IR1, 0x111),
         Dr(GTE_IR2, (u32)-0xE8), Dr(GTE_IR3, 0x713), Dr(GTE_SZ3, 0x713), Dr(GTE_SXY2, 0x004F00D0),
         Dr(GTE_MAC0, 0xD2C400), Dr(GTE_IR0, 0xD2C), Flag(0)}},
      {"AVSZ3 writes the whole of OTZ",
       0x0158002D,
       {Dr(GTE_OTZ, 0xFFFF0000), Dr(GTE_SZ1, 0x800), Dr(GTE_SZ2, 0x900), Dr(GTE_SZ3, 0xA00),
        Cr(GTE_ZSF3, 0x155)},
       {Dr(GTE_MAC0, 0x0023F700), Dr(GTE_OTZ, 0x23F), Flag(0)}},
      {"RTPS moves SXYP's pushes on", 0x00180001,
       sceneG() + V{Dr(GTE_SXY1, 0x00100020), Dr(GTE_SXY2, 0x00300040), Dr(GTE_SXYP, 0x00500060)},
       macIrOut(0x175, -0xE8, 0x7C0) + V{Dr(GTE_SXY0, 0x00300040), Dr(GTE_SXY1, 0x00500060),
                                         Dr(GTE_SXY2, 0x005200DC), Dr(GTE_SZ3, 0x7C0),
                                         Dr(GTE_MAC0, 0x00D6B600), Dr(GTE_IR0, 0xD6B), Flag(0)}},

      // The division by reciprocal table: the third quotient is 0x2A24, one
      // above the exact one (RTPT above); at H = 2 * SZ3 it overflows.
      {"RTPS division overflow", 0x00180001,
       sceneG() + V{Cr(GTE_TRZ, 0xC8)} + vertex(0, 0x50, -0x30, 0),
       V{Dr(GTE_SXY2, 0xFFD801A9), Dr(GTE_MAC0, 0xFF000100), Dr(GTE_IR0, 0), Dr(GTE_SZ3, 0xA0),
         Flag(0x80021000)} +
           V{Dr(GTE_IR1, 0x85), Dr(GTE_IR2, 0xFFFFFFB0), Dr(GTE_IR3, 0xA0), Dr(GTE_MAC1, 0x85),
             Dr(GTE_MAC2, 0xFFFFFFB0), Dr(GTE_MAC3, 0xA0)}},
      // IR0 reaches 0x1000: the full depth cue gives exactly the far colour.
      {"RTPS IR0 0x1000", 0x00180001, sceneG() + V{Cr(GTE_DQA, 0)},
       macIrOut(0x175, -0xE8, 0x7C0) + V{Dr(GTE_SZ3, 0x7C0), Dr(GTE_SXY2, 0x005200DC),
                                         Dr(GTE_MAC0, 0x01000000), Dr(GTE_IR0, 0x1000), Flag(0)}},
      {"DPCS with IR0 0x1000", 0x00780010, sceneL() + V{Dr(GTE_IR0, 0x1000)},
       macIrOut(0xA00, 0xB00, 0xC00) + V{Dr(GTE_RGB2, 0x30C0B0A0), Flag(0)}},
      // MAC0 sums beyond 32 bits set bits 16 (above) and 15 (below).
      {"RTPS screen sum beyond 32 bits", 0x00180001,
       sceneG() + V{Cr(GTE_TRX, 0x5000), Cr(GTE_TRZ, 0xA8)} + vertex(0, 0, 0, 0),
       V{Dr(GTE_SXY2, 0x003B03FF), Dr(GTE_MAC0, 0xFF186200), Flag(0x80015000)} +
           V{Dr(GTE_IR1, 0x5000), Dr(GTE_IR2, 0xFFFFFFE0), Dr(GTE_IR3, 0xA8), Dr(GTE_SZ3, 0xA8),
             Dr(GTE_MAC1, 0x5000), Dr(GTE_MAC2, 0xFFFFFFE0), Dr(GTE_MAC3, 0xA8)}},
      {"NCLIP beyond 32 bits",
       0x01400006,
       {Dr(GTE_SXY0, pack(0x7000, -0x7000)), Dr(GTE_SXY1, pack(-0x7000, 0x7000)),
        Dr(GTE_SXY2, pack(-0x7000, -0x7000))},
       {Dr(GTE_MAC0, 0xC4000000), Flag(0x80010000)}},
      {"AVSZ3 below -2^31",
       0x0158002D,
       {Dr(GTE_SZ1, 0xF000), Dr(GTE_SZ2, 0xF000), Dr(GTE_SZ3, 0xF000), Cr(GTE_ZSF3, (u32)-0x4000)},
       {Dr(GTE_MAC0, 0x4C000000), Dr(GTE_OTZ, 0), Flag(0x80048000)}},
      // The 44-bit accumulators: a partial sum above 2^43 - 1 sets its bit.
      {"RTPS 44-bit overflow", 0x00180001, sceneG() + V{Cr(GTE_TRX, 0x7FFFFF00)},
       V{Dr(GTE_MAC1, 0x80000035), Dr(GTE_IR1, 0xFFFF8000), Dr(GTE_SXY2, 0x0052FC00),
         Flag(0xC1004000)} +
           V{Dr(GTE_IR0, 0xD6B), Dr(GTE_IR2, 0xFFFFFF18), Dr(GTE_IR3, 0x7C0), Dr(GTE_SZ3, 0x7C0),
             Dr(GTE_MAC0, 0xD6B600), Dr(GTE_MAC2, 0xFFFFFF18), Dr(GTE_MAC3, 0x7C0)}},
      {"DPCS 44-bit overflow", 0x00780010, sceneL() + V{Cr(GTE_RFC, 0x80000000)},
       V{Flag(0x89200000)} + V{Dr(GTE_IR1, 0x37FF), Dr(GTE_IR2, 0x920), Dr(GTE_IR3, 0x980),
                               Dr(GTE_RGB2, 0x309892FF), Dr(GTE_MAC1, 0x37FF), Dr(GTE_MAC2, 0x920),
                               Dr(GTE_MAC3, 0x980)}},
      {"GPL 44-bit overflow",
       0x01A8003E,
       {Dr(GTE_MAC1, 0x7FFFF000), Dr(GTE_IR1, 0x7F00), Dr(GTE_IR0, 0x1000)},
       {Dr(GTE_MAC1, 0x80006F00), Dr(GTE_IR1, 0xFFFF8000), Flag(0xC1200000)}},
      // With sf 0 the sum is cut to 32 bits without a flag.
      {"MVMVA sf 0 cut to 32 bits", 0x00400012, sceneG() + V{Cr(GTE_TRZ, 0x90000)},
       V{Dr(GTE_MAC3, 0x8FFC098C), Dr(GTE_IR3, 0xFFFF8000), Flag(0x81C00000)} +
           V{Dr(GTE_IR1, 0x7FFF), Dr(GTE_IR2, 0xFFFF8000), Dr(GTE_MAC1, 0x175CA4),
             Dr(GTE_MAC2, 0xFFF18000)}},
      // Every step is checked: up beyond 2^43 - 1, then back below -2^43.
      {"MVMVA checked at every step",
       0x00480012,
       V{Cr(GTE_R11R12, pack(0x1000, 0x1000)), Cr(GTE_TRX, 0x7FFFFFFF)} +
           vertex(0, 0x100, -0x100, 0),
       {Dr(GTE_MAC1, 0x7FFFFFFF), Dr(GTE_IR1, 0x7FFF), Flag(0xC9000000)}},
      // No 32-bit wrap of the products: SZ3 follows the 44-bit sum.
      {"RTPS products beyond 32 bits", 0x00180001,
       sceneG() +
           V{Cr(GTE_R11R12, 0x1000), Cr(GTE_R13R21, 0), Cr(GTE_R22R23, 0x1000),
             Cr(GTE_R31R32, pack(0x7000, 0x7000)), Cr(GTE_R33, 0x7000)} +
           vertex(0, 0x7000, 0x7000, 0x7000),
       V{Dr(GTE_MAC3, 0x00093800), Dr(GTE_IR3, 0x7FFF), Dr(GTE_SZ3, 0xFFFF),
         Dr(GTE_SXY2, 0x0103012C), Dr(GTE_MAC0, 0x00FEC000), Dr(GTE_IR0, 0xFEC), Flag(0x80440000)} +
           V{Dr(GTE_IR1, 0x7040), Dr(GTE_IR2, 0x6FE0), Dr(GTE_MAC1, 0x7040), Dr(GTE_MAC2, 0x6FE0)}},
      // RTPT limits IR3 for every vertex (bit 22 alone does not raise bit 31).
      {"RTPT far first vertex", 0x00280030, sceneG() + vertex(0, -0x4000, -200, 0x7FFF),
       V{Dr(GTE_SZ1, 0x96D7), Dr(GTE_IR3, 0x798), Flag(0x00400000)} +
           V{Dr(GTE_IR0, 0xD5D), Dr(GTE_IR1, 0x4), Dr(GTE_IR2, 0xDA), Dr(GTE_SXY0, 0x7600B2),
             Dr(GTE_SXY1, 0x570095), Dr(GTE_SXY2, 0x9B00A0), Dr(GTE_SZ2, 0x8FE), Dr(GTE_SZ3, 0x798),
             Dr(GTE_MAC0, 0xD5DC00), Dr(GTE_MAC1, 0x4), Dr(GTE_MAC2, 0xDA), Dr(GTE_MAC3, 0x798)}},
      // The triple commands limit IR after every vertex.
      {"NCDT IR limit per vertex", 0x00F80416,
       sceneL() + V{Cr(GTE_BFC, (u32)-0x400), Dr(GTE_IR0, 0x800)} + vertex(0, 0, 0x1000, 0) +
           normal(1, 0) + normal(2, 1),
       V{Dr(GTE_RGB0, 0x30006058), Dr(GTE_RGB1, 0x301A9898), Dr(GTE_RGB2, 0x3005807C),
         Flag(0x81C80000)} +
           macIrOut(0x7CF, 0x805, 0x5B)},
      {"DCPL far colour beyond IR range", 0x00680029,
       sceneL() +
           V{Dr(GTE_IR1, 0x800), Dr(GTE_IR2, 0x600), Dr(GTE_IR3, 0x400), Cr(GTE_RFC, 0x100000)},
       macIrOut(0x33FF, 0x600, 0x5C0) + V{Dr(GTE_RGB2, 0x305C60FF), Flag(0x81200000)}},
      // The light stage is limited at 0x7FFF.
      {"NCS over-bright light", 0x00C8041E,
       sceneL() + normal(0, 0) +
           V{Cr(GTE_L11L12, pack(0x7000, -0x7000)), Cr(GTE_L13L21, pack(0x7000, -0xB50)),
             Cr(GTE_LR1LR2, pack(0x100, 0x400)), Cr(GTE_LR3LG1, pack(0, 0x100)),
             Cr(GTE_LG2LG3, pack(0x600, 0)), Cr(GTE_LB1LB2, pack(0x100, 0xC00))},
       macIrOut(0x9FF, 0x9FF, 0xA7F) + V{Dr(GTE_RGB2, 0x30A79F9F), Flag(0x81800000)}},
      // The colour stage limits IR, and the product reads the limited IR.
      {"NCCS bright ambient", 0x0108041B, sceneL() + normal(0, 0) + V{Cr(GTE_RBK, 0x7000)},
       V{Dr(GTE_MAC1, 0x3FFF), Dr(GTE_IR1, 0x3FFF), Dr(GTE_RGB2, 0x307480FF), Flag(0x81A00000)} +
           V{Dr(GTE_IR2, 0x800), Dr(GTE_IR3, 0x740), Dr(GTE_MAC2, 0x800), Dr(GTE_MAC3, 0x740)}},
      // ... and MAC keeps the sum below the limit.
      {"NCS negative colour", 0x00C8041E,
       sceneL() + vertex(0, 0, 0x1000, 0) + V{Cr(GTE_RBK, (u32)-0x200)},
       V{Dr(GTE_MAC1, 0xFFFFFE00), Dr(GTE_IR1, 0), Dr(GTE_RGB2, 0x30282000), Flag(0x81200000)} +
           V{Dr(GTE_IR2, 0x200), Dr(GTE_IR3, 0x280), Dr(GTE_MAC2, 0x200), Dr(GTE_MAC3, 0x280)}},
      // NCDS's depth cue rounds the difference to IR precision first.
      {"NCDS depth cue rounding", 0x00E80413, sceneL() + normal(0, 1),
       macIrOut(0x742, 0x746, 0x771) + V{Dr(GTE_RGB2, 0x30777474), Flag(0)}},
      // CC limits the colour before the product.
      {"CC bright colour", 0x0138041C,
       sceneL() + V{Dr(GTE_RGBC, 0x30202080), Cr(GTE_RBK, 0x1000), Dr(GTE_IR1, 0x7800),
                    Dr(GTE_IR2, 0x800), Dr(GTE_IR3, 0x400)},
       macIrOut(0x3FFF, 0xDC0, 0xC50) + V{Dr(GTE_RGB2, 0x30C5DCFF), Flag(0x81200000)}},
      {"CC negative colour", 0x0138041C,
       sceneL() +
           V{Cr(GTE_RBK, (u32)-0x800), Dr(GTE_IR1, 0x100), Dr(GTE_IR2, 0x800), Dr(GTE_IR3, 0x400)},
       macIrOut(0, 0x2F0, 0x4A0) + V{Dr(GTE_RGB2, 0x304A2F00), Flag(0x81000000)}},
      // MVMVA's far-colour form loses the far colour and the first column;
      // the lost partial sum reaches only the IR flags.
      {"MVMVA far colour", 0x00484012, sceneG() + sceneL(),
       macIrOut(0x32, -0xC8, 0x56) + V{Flag(0)}},
      {"MVMVA far colour flag", 0x00484012, sceneG() + sceneL() + V{Cr(GTE_RFC, 0x8000)},
       macIrOut(0x32, -0xC8, 0x56) + V{Flag(0x81000000)}},
      // MVMVA's fourth matrix is built from RGBC, IR0, R13 and R22.
      {"MVMVA fourth matrix", 0x004E6012,
       sceneG() + V{Dr(GTE_RGBC, 0x30808080), Dr(GTE_IR0, 0x600)},
       macIrOut(-0xD5, 0x64, 0xC8) + V{Flag(0)}},
  };
}

void runDirect(u32 word) { gteCommand(kCop2 | word); }

TEST_F(GteCommandTest, ConsoleResults) {
  for (const auto& c : consoleCases()) expectConsoleCase(c, runDirect);
}

// ---- boundaries ------------------------------------------------------------------

// RTPS with R = 0 and TR = (0, 0, sz): SZ3 = sz, and with DQA = 1 and DQB = 0
// the quotient shows in MAC0.
u32 quotientOf(u32 h, u32 sz, u32* flag) {
  // The fixture is not at hand in a free function, so the register file is cleared here. This also
  // gives the zero rotation, vertex and offsets on which the result rests.
  memset(psxRegs, 0, sizeof(*psxRegs));
  psxRegs->CP2C[GTE_H].d = h;
  psxRegs->CP2C[GTE_TRZ].d = sz;
  // MAC0 ends as DQA * q + DQB, so with 1 and 0 it is the quotient itself. The largest quotient,
  // 0x1FFFF, gives an IR0 of only 0x1F, so the depth cue adds no flag of its own.
  psxRegs->CP2C[GTE_DQA].d = 1;
  gteRTPS();
  *flag = psxRegs->CP2C[GTE_FLAG].d & ~kGteFlagIr3;  // IR3 limited when sz > 0x7FFF
  return psxRegs->CP2D[GTE_MAC0].d;
}

// The reciprocal table's quotients, at the table's ends (normalised depths
// 0x8000 and 0xFFFF) and at the overflow condition H >= 2 * SZ3.
TEST_F(GteCommandTest, PerspectiveDivision) {
  // The expected quotients are H * 65536 / SZ3 as the table yields it. For 0xE383 / 0x71C2 twice
  // the depth is 0xE384, one more than H: this is no overflow, so the value is held at 0x1FFFF
  // without a flag. One step further, at H = 2 * SZ3, the same value comes with bit 17.
  const struct {
    u32 h, sz, q;
    bool overflow;
  } cases[] = {
      {0x140, 0x7C0, 0x294A, false},   {0x140, 0x798, 0x2A24, false},  // exact: 0x2A23
      {0x100, 0x81, 0x1FC08, false},   {0xFFFF, 0x8000, 0x1FFFE, false},
      {0x200, 0x600, 0x5555, false},   {0x140, 0xA0, 0x1FFFF, true},
      {0x200, 0x100, 0x1FFFF, true},   {0x200, 0x101, 0x1FE02, false},
      {0x100, 0x80, 0x1FFFF, true},    {0, 0, 0x1FFFF, true},
      {0x200, 0, 0x1FFFF, true},       {0, 5, 0, false},
      {0xFFFF, 0xFFFF, 0xFFFF, false}, {1, 0xFFFF, 1, false},
      {0x7FFF, 0x8000, 0xFFFE, false}, {0x7FFF, 0xFFFF, 0x7FFF, false},
      {0x4000, 0x7FC0, 0x8041, false}, {0x8000, 0x4001, 0x1FFF8, false},
      {0xFFFF, 0x7FFF, 0x1FFFF, true},
      {0xE383, 0x71C2, 0x1FFFF, false},  // the last step would give 0x20000
      {0xABCD0140, 0x7C0, 0x294A, false},  // H is read as its low 16 bits
  };
  for (const auto& c : cases) {
    u32 flag;
    // The quotient check comes first because quotientOf fills in flag, which the next check reads;
    // the depth check also reads the registers this call leaves behind.
    EXPECT_EQ(quotientOf(c.h, c.sz, &flag), c.q) << std::hex << c.h << " / " << c.sz;
    EXPECT_EQ(flag, c.overflow ? 0x80020000u : 0u) << std::hex << c.h << " / " << c.sz;
    EXPECT_EQ(D(GTE_SZ3), c.sz);
  }
  // Everywhere else the quotient lies within 3 of the exact one.
  for (u32 sz = 1; sz < 0x10000; sz += 13) {
    // For each depth: the smallest H, one just above half the depth, one equal to it, one and a
    // half times, and the largest that does not overflow, 2 * SZ3 - 1.
    for (u32 h : {1u, sz / 2 + 1, sz, (3 * sz) / 2, 2 * sz - 1}) {
      // H is read as 16 bits, so a larger one would be divided as a different number and could not
      // be compared with the exact quotient.
      if (h > 0xFFFF || h >= 2 * sz) continue;
      u32 flag;
      // Signed 64-bit values are needed twice: h shifted left by 16 passes 32 bits only just, and
      // the difference below may be negative.
      s64 q = quotientOf(h, sz, &flag);
      s64 exact = ((s64)h << 16) / sz;
      EXPECT_LE(q > exact ? q - exact : exact - q, 3) << std::hex << h << " / " << sz;
      EXPECT_EQ(flag, 0u);
    }
  }
}

// Each limit of RTPS at its edge and one step beyond, through the translation
// (IR1-IR3, SZ3), DQB (IR0) and the projected point (SX2, SY2).
TEST_F(GteCommandTest, ProjectionSaturationEdges) {
  // Each row sets one register and names one result. For DQB the limit lies at IR0 = 0x1000:
  // 0x1000FFF shifted right by 12 is still 0x1000, while 0x1001000 gives 0x1001 and is cut with
  // bit 12. That bit alone does not raise bit 31, so the expected word is plain 0x1000.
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
      {GTE_TRZ, -1, GTE_SZ3, 0, 0x80060000},           // SZ3 limited, then division overflow
      {GTE_DQB, 0xFFF000, GTE_IR0, 0xFFF, 0},
      {GTE_DQB, 0xFFFFFF, GTE_IR0, 0xFFF, 0},
      {GTE_DQB, 0x1000000, GTE_IR0, 0x1000, 0},
      {GTE_DQB, 0x1000FFF, GTE_IR0, 0x1000, 0},
      {GTE_DQB, 0x1001000, GTE_IR0, 0x1000, 0x1000},
      {GTE_DQB, 0, GTE_IR0, 0, 0},
      {GTE_DQB, -1, GTE_IR0, 0, 0x1000},
  };
  for (const auto& c : cases) {
    SetUp();
    load(identityR());
    C(GTE_TRZ) = 0x100;  // H = 0: q = 0 and SXY2 = 0 unless SZ3 is 0
    // Has to come after the default TRZ, because some rows replace it. The row with -1 gives SZ3 =
    // 0: the depth limit sets bit 18 and the division by 0 sets bit 17, together 0x80060000.
    C(c.reg) = (u32)c.value;
    gteRTPS();
    EXPECT_EQ(D(c.result), c.want) << c.reg << " = " << c.value;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.reg << " = " << c.value;
  }
}

// The MAC0 sums at the edges of 32 bits, with q = 0x10000 (SZ3 = H): the
// screen sums IR * q + OF and the depth cue DQA * q + DQB.
TEST_F(GteCommandTest, Mac0Edges) {
  // X is x * 0x10000 + ofx, so 0x7FFF and 0xFFFF give 2^31 - 1 and one more in ofx leaves the
  // range. MAC0 is written last by the depth cue, so the first four rows expect 0 there and the
  // screen sum shows only in FLAG: bit 16 above, bit 15 below and bit 14 for the limited SX.
  const struct {
    s32 x, ofx, dqa, dqb;
    u32 mac0, flag;
  } cases[] = {
      {0x7FFF, 0xFFFF, 0, 0, 0, 0x80004000},          // X = 2^31 - 1: SX limited only
      {0x7FFF, 0x10000, 0, 0, 0, 0x80014000},         // X = 2^31
      {-0x8000, 0, 0, 0, 0, 0x80004000},              // X = -2^31
      {-0x8000, -1, 0, 0, 0, 0x8000C000},             // X = -2^31 - 1
      {0, 0, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x00001000},  // IR0 limited alone
      {0, 0, 0x7FFF, 0x10000, 0x80000000, 0x80011000},
      {0, 0, -0x8000, 0, 0x80000000, 0x00001000},
      {0, 0, -0x8000, -1, 0x7FFFFFFF, 0x80009000},
  };
  for (const auto& c : cases) {
    SetUp();
    load(identityR());
    // H and TRZ are equal, which makes the quotient exactly 0x10000, so a product is simply the
    // factor moved up by 16 bits and the sums can be set to the exact edge.
    C(GTE_H) = 0x100;
    C(GTE_TRZ) = 0x100;
    C(GTE_TRX) = (u32)c.x;
    C(GTE_OFX) = (u32)c.ofx;
    C(GTE_DQA) = (u32)c.dqa;
    C(GTE_DQB) = (u32)c.dqb;
    gteRTPS();
    EXPECT_EQ(D(GTE_MAC0), c.mac0) << c.x << " " << c.ofx << " " << c.dqa << " " << c.dqb;
    EXPECT_EQ(C(GTE_FLAG), c.flag) << c.x << " " << c.ofx << " " << c.dqa << " " << c.dqb;
  }
  // NCLIP and AVSZ4 at the edges.
  const struct {
    // The result of NCLIP for a right angle is the product of its two legs. Legs of 0xFFFF give
    // 0xFFFE0001, beyond the signed 32-bit range, so bit 16 is set although MAC0 holds the low 32
    // bits; legs of 0x7FFF give 0x3FFF0001 and no flag.
    u32 sxy0, sxy1, sxy2;
    u32 mac0, flag;
  } clip[] = {
      {pack(-0x8000, -0x8000), pack(0x7FFF, -0x8000), pack(-0x8000, 0x7FFF), 0xFFFE0001, 0x80010000},
      {pack(0, 0), pack(0x7FFF, 0), pack(0, 0x7FFF), 0x3FFF0001, 0},
  };
  for (const auto& c : clip) {
    SetUp();
    D(GTE_SXY0) = c.sxy0;
    D(GTE_SXY1) = c.sxy1;
    D(GTE_SXY2) = c.sxy2;
    gteNCLIP();
    EXPECT_EQ(D(GTE_MAC0), c.mac0);
    EXPECT_EQ(C(GTE_FLAG), c.flag);
  }
}

TEST_F(GteCommandTest, ScreenCoordinateEdges) {
  // With SZ3 = H the quotient is 0x10000, so SX2 = VX0 + OFX >> 16.
  const struct {
    // Screen coordinates are limited to -0x400 to 0x3FF, X with bit 14 and Y with bit 13. In the
    // packed result X is the low half, so -0x401 in X becomes 0xFC00 there with 0 above it. The
    // last row limits both at once and gathers both bits.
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
    // Both parts pass through u16 first. Without that, a negative x would be sign-extended and
    // fill the upper half, where y belongs.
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
  // The shift rounds down, not toward zero: Y is -0.5 and becomes -1 (0xFFFF), while 0x3FF + 0.5
  // in X becomes 0x3FF. The half pixel is dropped before the limit is applied, so no flag is set.
  EXPECT_EQ(D(GTE_SXY2), 0xFFFF03FFu);
  EXPECT_EQ(C(GTE_FLAG), 0u);
}

// The 44-bit accumulators at their edges, per MAC, with R = diag(1, 1, 1)
// and only component i set: sf 1 shows the 44-bit sum, which wraps at its
// edges with the MAC's bit; sf 0 cuts the sum to 32 bits without one.
TEST_F(GteCommandTest, Accumulator44Edges) {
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
      {1, 0x7FFFFFFF, 0xFFF, 0x7FFFFFFF, kNone, true},   // 2^43 - 1
      {1, 0x7FFFFFFF, 0x1000, 0x80000000, kPos, true},   // 2^43 wraps to -2^43
      {1, (s32)0x80000000, 0, 0x80000000, kNone, true},  // -2^43
      {1, (s32)0x80000000, -1, 0x7FFFFFFF, kNeg, true},  // wraps to 2^43 - 1
      {1, 0x7FEFFFFF, 0x7FFF, 0x7FF00006, kNone, true},  // the largest constant summed unchecked
      {0, 0x7FFFF, 0xFFF, 0x7FFFFFFF, kNone, true},
      {0, 0x7FFFF, 0x1000, 0x80000000, kNone, true},
      {0, -0x80000, 0, 0x80000000, kNone, true},
      {0, -0x80000, -1, 0x7FFFFFFF, kNone, true},
      {0, 0x100000, 5, 5, kNone, false},
      {0, -0x100000, 5, 5, kNone, false},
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
  // Three products alone never leave 44 bits, only 32.
  SetUp();
  C(GTE_R11R12) = 0x80008000;
  C(GTE_R13R21) = 0x8000;
  D(GTE_VXY0) = 0x80008000;
  D(GTE_VZ0) = 0xFFFF8000;
  gteMVMVA(mvmva(0, 0, 0, 3, 1));
  EXPECT_EQ(D(GTE_MAC1), 0xC0000000u);
  EXPECT_EQ(D(GTE_IR1), 0u);
  EXPECT_EQ(C(GTE_FLAG), 0x81000000u);
  gteMVMVA(mvmva(1, 0, 0, 3, 1));
  EXPECT_EQ(D(GTE_MAC1), 0xC0000u);
  EXPECT_EQ(C(GTE_FLAG), 0x81000000u);
  // The light and colour stages and the depth cue check their constants too.
  const struct {
    u32 word, reg, value, flag;
  } stages[] = {
      {0x00C8041E, GTE_RBK, 0x7FFFFFFF, 0x40000000},  // NCS: BK * 4096 + products
      {0x00780010, GTE_GFC, 0x80000000, 0x04000000},  // DPCS: FC * 4096 - colour
      {0x00780010, GTE_BFC, 0x7FFFFFFF, 0},           // minus the colour stays below
  };
  for (const auto& s : stages) {
    SetUp();
    load(identityL() + identityLC());
    D(GTE_VXY0) = 0x10001000;
    D(GTE_VZ0) = 0x1000;
    D(GTE_RGBC) = 0x00808080;
    C(s.reg) = s.value;
    gteCommand(kCop2 | s.word);
    EXPECT_EQ(C(GTE_FLAG) & 0x7E000000, s.flag) << std::hex << s.word << " " << s.reg;
  }
}

// IR limits with lm at their edges (MVMVA sf 1, R identity).
TEST_F(GteCommandTest, IrLimitEdges) {
  // lm moves only the lower limit, from -0x8000 to 0. A result of exactly 0 is within range and
  // sets no flag, while -1 becomes 0 and is flagged.
  const struct {
    s16 v;
    u32 lm, ir;
    bool limited;
  } cases[] = {
      {0x7FFF, 0, 0x7FFF, false}, {-0x8000, 0, 0xFFFF8000, false}, {0x7FFF, 1, 0x7FFF, false},
      {0, 1, 0, false},           {-1, 1, 0, true},                {-0x8000, 1, 0, true},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 3; i++) {
      SetUp();
      load(identityR());
      u32 v = (u16)c.v;
      if (i == 0) D(GTE_VXY0) = v;
      if (i == 1) D(GTE_VXY0) = v << 16;
      if (i == 2) D(GTE_VZ0) = v;
      // The fourth argument, 3, selects no translation, so with the identity matrix and sf 1 the
      // component reaches IR unchanged and only the limit can alter it.
      gteMVMVA(mvmva(1, 0, 0, 3, c.lm));
      EXPECT_EQ(D(GTE_IR1 + (u32)i), c.ir) << c.v << " lm " << c.lm;
      // The bit moves down with the component: 24 for IR1, 23 for IR2 and 22 for IR3.
      u32 want = c.limited ? 0x01000000u >> i : 0u;
      if (want & kGteFlagSummaryMask) want |= kGteFlagError;  // not for IR3 (bit 22)
      EXPECT_EQ(C(GTE_FLAG), want) << c.v << " lm " << c.lm;
    }
  }
}

TEST_F(GteCommandTest, OtzEdges) {
  // A ZSF3 of 0x1000 is 1.0, so OTZ is the sum of the depths. 0xFFFF is the largest that fits;
  // adding 1 gives 0x10000, which is cut back with bit 18. SZ3 stays 0 from the reset. The
  // negative factor gives -0x1000 / 4096 = -1, which is cut to 0 with the same bit.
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
  // A byte is MAC / 16, rounded down. 0xFFF still gives 0xFF, 0x1000 gives 0x100 and is limited,
  // and 0xF gives 0 without a flag. -1 stays -1 after the shift, so it is limited to 0 and
  // flagged, although the byte is the same as for 0xF.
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
      // IR1-IR3 have consecutive numbers, and component i ends in byte i of the pushed colour,
      // counted from the low end. The limit of that byte sets bit 21, 20 or 19, and none of these
      // raises bit 31.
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
    // RTPT's depth cue follows its last vertex only.
    u32 flags = 0;
    for (u32 k = 0; k < 3; k++) {
      D(GTE_VXY0) = start.CP2D[GTE_VXY0 + 2 * k].d;
      D(GTE_VZ0) = start.CP2D[GTE_VZ0 + 2 * k].d;
      gteRTPS();
      u32 f = C(GTE_FLAG);
      if (k < 2) f &= ~(kGteFlagIr0 | kGteFlagMac0Pos | kGteFlagMac0Neg);
      flags |= f;
    }
    D(GTE_VXY0) = start.CP2D[GTE_VXY0].d;
    D(GTE_VZ0) = start.CP2D[GTE_VZ0].d;
    for (u32 n = 0; n < 32; n++)
      EXPECT_EQ(psxRegs->CP2D[n].d, rtpt.CP2D[n].d) << "iteration " << iter << " register " << n;
    u32 want = flags & ~kGteFlagError;
    if (want & kGteFlagSummaryMask) want |= kGteFlagError;
    EXPECT_EQ(rtpt.CP2C[GTE_FLAG].d, want) << "iteration " << iter;
  }
}

TEST_F(GteCommandTest, TripleLightingCommandsRepeatTheSingleOnes) {
  expectTriplesRepeatSingles(gteCommand, 777);
}

// Three different normals: vertex 0 has a negative light row (bit 23) and a
// red byte over 255 (bit 21), vertex 1 a blue byte over 255 in NCT (bit 19).
// FLAG gathers the bits of all three; MAC and IR are those of vertex 2, and
// vertex 0's MAC1 of 0x9000 in NCT sets bit 24 through its IR limit.
TEST_F(GteCommandTest, TripleCommandsGatherFlagsAndTakeIrFromTheLastVertex) {
  // The colour matrix is diag(2, 1, 1), so vertex 2, (0x180, 0x400, 0x500), gives MAC = (0x300,
  // 0x400, 0x500) in NCT. Vertex 0 has red 2 * 0x4800 = 0x9000, over the IR limit. This local list
  // hides the function normals() within the test.
  const std::vector<Reg> normals =
      identityL() + std::vector<Reg>{Cr(GTE_LR1LR2, 0x2000), Cr(GTE_LG2LG3, 0x1000),
                                     Cr(GTE_LB3, 0x1000), Dr(GTE_VXY0, 0xFC004800),
                                     Dr(GTE_VZ0, 0x100), Dr(GTE_VXY1, 0x02000080),
                                     Dr(GTE_VZ1, 0x1800), Dr(GTE_VXY2, 0x04000180),
                                     Dr(GTE_VZ2, 0x500), Dr(GTE_RGB0, 0x11), Dr(GTE_RGB1, 0x22),
                                     Dr(GTE_RGB2, 0x33)};
  // The three commands build on each other. RGBC of 0x80 halves the NCT result, so 0x300 becomes
  // 0x180 in NCCT. IR0 = 0x800 with a far colour of 0 halves it again to 0xC0 in NCDT. After the
  // first halving the blue of vertex 1 is 0xC0 and no longer over 255, so bit 19 is missing from
  // those two FLAG words.
  const std::vector<CommandCase> cases = {
      {"NCT", cmd(0x20, 1, 1), normals + std::vector<Reg>{Dr(GTE_RGBC, 0x5A000000)},
       macIr(0x300, 0x400, 0x500) +
           std::vector<Reg>{Dr(GTE_RGB0, 0x5A1000FF), Dr(GTE_RGB1, 0x5AFF2010),
                            Dr(GTE_RGB2, 0x5A504030), Flag(0x81A80000)}},
      {"NCCT", cmd(0x3F, 1, 1), normals + std::vector<Reg>{Dr(GTE_RGBC, 0x5A808080)},
       macIr(0x180, 0x200, 0x280) +
           std::vector<Reg>{Dr(GTE_RGB0, 0x5A0800FF), Dr(GTE_RGB1, 0x5AC01008),
                            Dr(GTE_RGB2, 0x5A282018), Flag(0x81A00000)}},
      {"NCDT", cmd(0x16, 1, 1),
       normals + std::vector<Reg>{Dr(GTE_RGBC, 0x5A808080), Dr(GTE_IR0, 0x800)},
       macIr(0xC0, 0x100, 0x140) +
           std::vector<Reg>{Dr(GTE_RGB0, 0x5A0400FF), Dr(GTE_RGB1, 0x5A600804),
                            Dr(GTE_RGB2, 0x5A14100C), Flag(0x81A00000)}},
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
    gteCommand(cmd(f));
    EXPECT_EQ(psxRegs->code, 0x1234u) << f;
    EXPECT_EQ(psxRegs->pc, 0x80010000u) << f;
  }
  for (u32 f : {0x0Cu, 0x12u, 0x28u, 0x3Du, 0x3Eu}) {
    psxRegs->code = 0;
    gteCommand(cmd(f, 1));
    EXPECT_EQ(psxRegs->code, cmd(f, 1)) << f;
  }
}

// ---- through the interpreter and the memory map ---------------------------------

// Runs one word as the interpreter's dispatch does.
void runInterpreted(u32 word) {
  // Stored before the call because the handler takes no argument and finds its word in the
  // register file. The table is indexed by the top six bits, which are 0x12 for a COP2 word.
  // Nothing is fetched, so pc plays no part here.
  psxRegs->code = word;
  psxBSC[word >> 26]();
}

TEST_F(GteCommandTest, ExamplesThroughTheInterpreter) {
  // The same tables as in the direct tests, so a case that passes there and fails here points to
  // the decoding and not to the arithmetic.
  for (const auto& list : {perspectiveCases(), lightingCases()}) {
    for (const auto& c : list) {
      SetUp();
      load(c.in);
      expectCase(c, runInterpreted);
    }
  }
}

// The console's results with the real instruction words, moves included.
void runInterpretedWord(u32 word) { runInterpreted(kCop2 | word); }

TEST_F(GteCommandTest, ConsoleResultsThroughTheInterpreter) {
  // Only the command word takes the path through psxBSC here; expectConsoleCase still loads and
  // reads the registers by calling the move handlers.
  for (const auto& c : consoleCases()) expectConsoleCase(c, runInterpretedWord);
}

TEST_F(GteCommandTest, InterpreterSelectsCommandsByFunctionField) {
  load(projection());
  D(GTE_VXY0) = 0xFF800100;
  D(GTE_VZ0) = 0x200;
  // A marker in the register that MFC2 would write. Its survival shows that the low six bits chose
  // RTPS before the word was looked at as a move.
  R(2) = 0x5555;
  runInterpreted(0x48020001);  // a move encoding (MFC2 r2) whose function is RTPS
  EXPECT_EQ(D(GTE_SXY2), 0x004D00F5u);
  EXPECT_EQ(R(2), 0x5555u);

  psxRegisterFile before = *psxRegs;
  // None of these words has a command in its function field. The third has selector 5 in bits
  // 21-25, which is none of the four moves either. Running them may change only the stored
  // instruction word, which is why before.code is updated for each.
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
    // Config is global and outlives the test, so it is saved before HLE is changed. HLE has to be
    // set before the memory is set up, so that psxMemInit and psxMemReset both run with it.
    saved_ = Config;
    Config.HLE = 1;
    ASSERT_EQ(psxMemInit(), 0);
    psxMemReset();
  }
  void TearDown() override {
    // Memory is released while Config still has the values it was set up with; the saved record
    // goes back only after that.
    psxMemShutdown();
    Config = saved_;
  }
  ConfigRecord saved_;
};

// Primary opcode 0x32 in the top six bits, then the base register, the GTE data register and the
// offset. The offset passes through u16 so that a negative one, such as -0x10 = 0xFFF0, does not
// overwrite the register fields.
u32 lwc2(u32 rt, u32 base, s16 off) { return 0xC8000000 | (base << 21) | (rt << 16) | (u16)off; }
// The same layout with primary opcode 0x3A; rt is the data register that is stored.
u32 swc2(u32 rt, u32 base, s16 off) { return 0xE8000000 | (base << 21) | (rt << 16) | (u16)off; }

TEST_F(GteMemTest, LoadsUseTheWriteRules) {
  const struct {
    u32 reg, word, stored;
  } cases[] = {{GTE_IR1, 0x12348000, 0xFFFF8000}, {GTE_SZ1, 0xFFFF1234, 0x1234},
               {GTE_VZ1, 0x0001FF9C, 0xFFFFFF9C}, {GTE_OTZ, 0x00012345, 0x2345},
               {GTE_VXY2, 0x80007FFF, 0x80007FFF}, {GTE_LZCS, 0xFFFF0000, 0xFFFF0000},
               {GTE_RGB1, 0xDEADBEEF, 0xDEADBEEF}};
  u32 addr = 0x80001000;
  for (const auto& c : cases) {
    psxMemWrite32(addr, c.word);
    // The base lies 0x10 above the word and the offset is -0x10, so the load finds it only if the
    // offset is sign-extended; as an unsigned 0xFFF0 it would point almost 64 KB further on.
    R(4) = addr + 0x10;
    u32 word = lwc2(c.reg, 4, -0x10);
    // The second argument is the value that must end up in pc, which the check below compares.
    gteLWC2(word, 0x80010004);
    EXPECT_EQ(D(c.reg), c.stored) << c.reg;
    EXPECT_EQ(psxRegs->code, word);
    EXPECT_EQ(psxRegs->pc, 0x80010004u);
    addr += 4;
  }
  // LZCS was loaded with 0xFFFF0000 in the loop, so a load feeds the count just as MTC2 does.
  EXPECT_EQ(mfc2(GTE_LZCR), 16u);

  psxMemWrite32(0x80002000, 0x7FFF);
  R(5) = 0x80002000;
  // A load into IRGB has to spread over IR1-IR3 like a move: 0x7FFF has 0x1F in each field, and
  // 0x1F * 0x80 is 0xF80.
  gteLWC2(lwc2(GTE_IRGB, 5, 0), 0);
  EXPECT_EQ(D(GTE_IR1), 0xF80u);
  EXPECT_EQ(D(GTE_IR3), 0xF80u);

  // Three loads into SXYP push three times, so the first value ends up in SXY0 and the last in
  // SXY2. A plain store into the register slot would leave the FIFO at 0.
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
  // The store must compute ORGB from IR1-IR3 as MFC2 does: 1 | 2 << 5 | 3 << 10 = 0x0C41. The raw
  // slot stays 0, so storing the slot itself would write 0.
  u32 word = swc2(GTE_ORGB, 6, 8);
  gteSWC2(word, 0x80010010);
  EXPECT_EQ(psxMemRead32(0x80003008), 0x0C41u);
  EXPECT_EQ(D(GTE_ORGB), 0u);  // read, not stored
  EXPECT_EQ(psxRegs->code, word);
  EXPECT_EQ(psxRegs->pc, 0x80010010u);

  D(GTE_MAC2) = 0xCAFEF00D;
  // A negative offset again, this time for a store: 0x80003000 - 4 is 0x80002FFC.
  gteSWC2(swc2(GTE_MAC2, 6, -4), 0);
  EXPECT_EQ(psxMemRead32(0x80002FFC), 0xCAFEF00Du);
  // The raw SXYP slot gets a value different from SXY2, so the word in memory shows which of the
  // two the store read.
  D(GTE_SXYP) = 0x1234;
  D(GTE_SXY2) = 0x5678;
  gteSWC2(swc2(GTE_SXYP, 6, 0), 0);
  EXPECT_EQ(psxMemRead32(0x80003000), 0x5678u);
  D(GTE_LZCS) = 0xFFFF0000;
  gteSWC2(swc2(GTE_LZCR, 6, 0), 0);
  EXPECT_EQ(psxMemRead32(0x80003000), 16u);
}

TEST_F(GteMemTest, AddressWrapsAt32Bits) {
  psxMemWrite32(0x00007000, 0x600DF00D);
  R(7) = 0xFFFFF000;
  gteLWC2(lwc2(GTE_MAC1, 7, 0x7FFF), 0);  // 0xFFFFF000 + 0x7FFF wraps to 0x6FFF
  // The address is not aligned, and the word there takes in bytes of the value written at 0x7000.
  // The expectation is therefore whatever the memory map itself returns for that address.
  EXPECT_EQ(D(GTE_MAC1), psxMemRead32(0x00006FFF));
  R(7) = 0x00000010;
  gteLWC2(lwc2(GTE_MAC3, 7, -0x20), 0);  // 0xFFFFFFF0: no memory there
  EXPECT_EQ(D(GTE_MAC3), 0u);
  // 0xFFFFFFF0 + 0x7010 is 0x100007000; with the carry lost this is 0x7000, where the first line
  // put its value. The store below wraps in the same way to 0x7004.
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
  // A word at 0x801FFFFD covers four bytes, the last of which is 0x80200000, one past the 2 MB of
  // main memory.
  R(8) = 0x801FFFFD;
  gteLWC2(lwc2(GTE_MAC1, 8, 0), 0);
  EXPECT_EQ(D(GTE_MAC1), psxMemRead32(0x801FFFFD));
  D(GTE_MAC2) = 0x01020304;
  gteSWC2(swc2(GTE_MAC2, 8, 0), 0);
  // The three bytes that fit, 0x04, 0x03 and 0x02 from the low end, lie at 0x801FFFFD-0x801FFFFF.
  // Reading the aligned word and dropping its lowest byte gives 0x020304; the fourth byte, 0x01,
  // has no place in the area.
  EXPECT_EQ(psxMemRead32(0x801FFFFC) >> 8, 0x020304u);
  // Two bytes before the end of the 64 KB at 0x1F000000, so half of the word lies outside. The
  // load only has to agree with psxMemRead32, whatever the missing half reads as.
  R(8) = 0x1F00FFFE;
  gteSWC2(swc2(GTE_MAC2, 8, 0), 0);
  gteLWC2(lwc2(GTE_MAC3, 8, 0), 0);
  EXPECT_EQ(D(GTE_MAC3), psxMemRead32(0x1F00FFFE));
}

// A guest program sets up and runs the projection example with real
// instruction words through the interpreter's fetch and dispatch.
TEST_F(GteMemTest, GuestProgramProjectsAVertex) {
  // Small encoders for the two instructions that build constants. imm must fit in 16 bits, as it
  // is not masked and would otherwise run into the register fields.
  auto lui = [](u32 rt, u32 imm) { return 0x3C000000 | (rt << 16) | imm; };
  auto ori = [](u32 rt, u32 rs, u32 imm) { return 0x34000000 | (rs << 21) | (rt << 16) | imm; };
  const u32 t0 = 8, a0 = 4, v0 = 2, v1 = 3;
  // Loads the set-up of projection() by register moves. DQA needs two steps: lui gives 0xFFFF0000
  // and ori adds 0xFF00, which makes 0xFFFFFF00 = -0x100. The move to r0 must have no effect, and
  // the two zero words at the end are no-operations.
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
  // The program goes to 0x80010000 and its data to 0x80020000, the address that lui puts into a0,
  // so the stored result cannot overwrite an instruction.
  for (size_t i = 0; i < sizeof(program) / 4; i++) psxMemWrite32(base + 4 * (u32)i, program[i]);
  psxMemWrite32(0x80020000, 0xFF800100);
  psxMemWrite32(0x80020004, 0x200);
  // The expected FLAG is 0, so v1 starts with another value; otherwise a CFC2 that did nothing
  // would pass.
  R(v1) = 0x77;
  psxRegs->pc = base;
  // One call for each word. There is no branch in the program, so pc must end exactly behind the
  // last word, which the next check confirms.
  for (size_t i = 0; i < sizeof(program) / 4; i++) intExecI();
  EXPECT_EQ(psxRegs->pc, base + (u32)sizeof(program));
  // The same numbers as the RTPS base case: the point (0xF5, 0x4D), MAC0 = 0xAAAB00, IR0 = 0xAAA
  // and depth 0x600, now reached by way of memory, the moves and the dispatch together.
  EXPECT_EQ(psxMemRead32(0x80020008), 0x004D00F5u);
  EXPECT_EQ(R(v0), 0xAAAB00u);
  EXPECT_EQ(R(v1), 0u);
  EXPECT_EQ(R(0), 0u);
  EXPECT_EQ(D(GTE_IR0), 0xAAAu);
  EXPECT_EQ(D(GTE_SZ3), 0x600u);
}

}  // namespace
