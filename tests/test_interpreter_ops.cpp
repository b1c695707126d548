// The interpreter's instruction handlers: ALU, shifts, multiply and divide,
// HI/LO, loads and stores with the unaligned merges, coprocessor 0 reads, RFE
// and the coprocessor-2 decoder. Each case runs one instruction word.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "guest_machine.h"

using namespace gasm;

namespace {

// LO and HI get the numbers after general register 31, so a table row can name them like any other
// register and pass them through the same gpr() call. A row such as {kHi, 9} only works while
// gpr() takes 32 as LO and 33 as HI.
constexpr u32 kLo = 32;
constexpr u32 kHi = 33;

// Serves in both directions: in an input list the value is written to the register, in an output
// list it is compared with it.
struct RegValue {
  u32 reg;  // 0-31, kLo, kHi
  u32 value;
};

// One table row. Only the registers listed in `out` are compared, so a row that must show a
// register unchanged has to list it, as the "break" row does with t0.
struct OpCase {
  const char* name;
  // The complete encoded instruction, from an assembler helper or built by hand where the encoding
  // has no helper, as in the "cop1 word" row.
  u32 word;
  std::vector<RegValue> in;
  std::vector<RegValue> out;
};

// Base of the single-instruction tests. A test sets registers and memory first, calls runOne, then
// inspects the register file, guest memory or the probe records.
class InterpreterOps : public GuestMachineTest {
 protected:
  // Runs `word` as the only instruction at kGuestBase.
  void runOne(u32 word) {
    gasm::Program p(kGuestBase);
    p << word;
    // Callers fill registers before runOne, so start() must leave the general registers, HI/LO and
    // CP0 values as they are. It must also put the pc back at kGuestBase, because several tests
    // call runOne repeatedly and expect the same pc each time.
    start(p);
    step();
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpCase. Without it, a failing case would print the struct as raw bytes instead of its name.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// ---- Register-to-register instructions, one table ----------------------------

const OpCase kAluCases[] = {
    // ADDI/ADDIU and ADD/ADDU wrap without an exception.
    {"addi wraps", addi(t1, t0, 1), {{t0, 0x7FFFFFFF}}, {{t1, 0x80000000}}},
    {"addiu negative imm", addiu(t1, t0, -7), {{t0, 5}}, {{t1, 0xFFFFFFFE}}},
    {"add wraps", add(t2, t0, t1), {{t0, 0x7FFFFFFF}, {t1, 1}}, {{t2, 0x80000000}}},
    {"addu wraps", addu(t2, t0, t1), {{t0, 0xFFFFFFFF}, {t1, 2}}, {{t2, 1}}},
    {"sub wraps", sub(t2, t0, t1), {{t0, 0x80000000}, {t1, 1}}, {{t2, 0x7FFFFFFF}}},
    {"subu below zero", subu(t2, t0, t1), {{t0, 0}, {t1, 1}}, {{t2, 0xFFFFFFFF}}},
    // Comparisons.
    {"slti signed true", slti(t1, t0, 0), {{t0, 0xFFFFFFFF}}, {{t1, 1}}},
    {"slti signed false", slti(t1, t0, -3), {{t0, 5}}, {{t1, 0}}},
    {"sltiu imm ffff below", sltiu(t1, t0, 0xFFFF), {{t0, 0xFFFFFFFE}}, {{t1, 1}}},
    {"sltiu imm ffff equal", sltiu(t1, t0, 0xFFFF), {{t0, 0xFFFFFFFF}}, {{t1, 0}}},
    {"sltiu imm ffff zero", sltiu(t1, t0, 0xFFFF), {{t0, 0}}, {{t1, 1}}},
    {"slt signed", slt(t2, t0, t1), {{t0, 0xFFFFFFFF}, {t1, 1}}, {{t2, 1}}},
    {"sltu unsigned", sltu(t2, t0, t1), {{t0, 0xFFFFFFFF}, {t1, 1}}, {{t2, 0}}},
    // Logic immediates are zero-extended.
    {"andi zero-extends", andi(t1, t0, 0x8000), {{t0, 0xFFFFFFFF}}, {{t1, 0x00008000}}},
    {"ori zero-extends", ori(t1, t0, 0xFFFF), {{t0, 0x12340000}}, {{t1, 0x1234FFFF}}},
    {"xori zero-extends", xori(t1, t0, 0xFFFF), {{t0, 0xFFFFFFFF}}, {{t1, 0xFFFF0000}}},
    {"lui", lui(t1, 0x8001), {{t1, 0x1234}}, {{t1, 0x80010000}}},
    {"and", and_(t2, t0, t1), {{t0, 0xF0F0FFFF}, {t1, 0xFF00FF00}}, {{t2, 0xF000FF00}}},
    {"or", or_(t2, t0, t1), {{t0, 0xF0F00000}, {t1, 0x0000FF00}}, {{t2, 0xF0F0FF00}}},
    {"xor", xor_(t2, t0, t1), {{t0, 0xFFFF0000}, {t1, 0xFF00FF00}}, {{t2, 0x00FFFF00}}},
    {"nor", nor(t2, t0, t1), {{t0, 0xF0000000}, {t1, 0x0000000F}}, {{t2, 0x0FFFFFF0}}},
    // Shifts.
    {"sll", sll(t1, t0, 4), {{t0, 0x80000001}}, {{t1, 0x00000010}}},
    {"srl", srl(t1, t0, 4), {{t0, 0x80000001}}, {{t1, 0x08000000}}},
    {"sra", sra(t1, t0, 4), {{t0, 0x80000001}}, {{t1, 0xF8000000}}},
    {"sllv by 33 shifts 1", sllv(t2, t0, t1), {{t0, 0x40000001}, {t1, 33}}, {{t2, 0x80000002}}},
    {"srlv by 33 shifts 1", srlv(t2, t0, t1), {{t0, 0x80000000}, {t1, 33}}, {{t2, 0x40000000}}},
    {"srav by 33 shifts 1", srav(t2, t0, t1), {{t0, 0x80000000}, {t1, 33}}, {{t2, 0xC0000000}}},
    {"srav by 31", srav(t2, t0, t1), {{t0, 0x80000000}, {t1, 31}}, {{t2, 0xFFFFFFFF}}},
    // Multiply.
    {"mult -1 by 1", mult(t0, t1), {{t0, 0xFFFFFFFF}, {t1, 1}}, {{kHi, 0xFFFFFFFF}, {kLo, 0xFFFFFFFF}}},
    {"multu -1 by 1", multu(t0, t1), {{t0, 0xFFFFFFFF}, {t1, 1}}, {{kHi, 0}, {kLo, 0xFFFFFFFF}}},
    {"mult max squared", mult(t0, t1), {{t0, 0x7FFFFFFF}, {t1, 0x7FFFFFFF}},
     {{kHi, 0x3FFFFFFF}, {kLo, 0x00000001}}},
    {"mult min by min", mult(t0, t1), {{t0, 0x80000000}, {t1, 0x80000000}},
     {{kHi, 0x40000000}, {kLo, 0}}},
    {"multu max squared", multu(t0, t1), {{t0, 0xFFFFFFFF}, {t1, 0xFFFFFFFF}},
     {{kHi, 0xFFFFFFFE}, {kLo, 0x00000001}}},
    // Divide, with the processor's results for a zero divisor.
    {"div -7 by 2", div(t0, t1), {{t0, 0xFFFFFFF9}, {t1, 2}}, {{kLo, 0xFFFFFFFD}, {kHi, 0xFFFFFFFF}}},
    {"div 7 by -2", div(t0, t1), {{t0, 7}, {t1, 0xFFFFFFFE}}, {{kLo, 0xFFFFFFFD}, {kHi, 1}}},
    {"div min by -1", div(t0, t1), {{t0, 0x80000000}, {t1, 0xFFFFFFFF}}, {{kLo, 0x80000000}, {kHi, 0}}},
    {"div positive by 0", div(t0, t1), {{t0, 5}, {t1, 0}, {kLo, 0x1111}, {kHi, 0x2222}},
     {{kLo, 0xFFFFFFFF}, {kHi, 5}}},
    {"div zero by 0", div(t0, t1), {{t0, 0}, {t1, 0}}, {{kLo, 0xFFFFFFFF}, {kHi, 0}}},
    {"div negative by 0", div(t0, t1), {{t0, 0xFFFFFFFB}, {t1, 0}}, {{kLo, 1}, {kHi, 0xFFFFFFFB}}},
    {"divu by 0", divu(t0, t1), {{t0, 0x80000007}, {t1, 0}}, {{kLo, 0xFFFFFFFF}, {kHi, 0x80000007}}},
    {"divu large", divu(t0, t1), {{t0, 0xFFFFFFFF}, {t1, 2}}, {{kLo, 0x7FFFFFFF}, {kHi, 1}}},
    {"divu min by -1 is unsigned", divu(t0, t1), {{t0, 0x80000000}, {t1, 0xFFFFFFFF}},
     {{kLo, 0}, {kHi, 0x80000000}}},
    // HI/LO moves.
    {"mfhi", mfhi(t0), {{kHi, 0xCAFE}}, {{t0, 0xCAFE}}},
    {"mflo", mflo(t0), {{kLo, 0xBEEF}}, {{t0, 0xBEEF}}},
    {"mthi", mthi(t0), {{t0, 0x1234}}, {{kHi, 0x1234}}},
    {"mtlo", mtlo(t0), {{t0, 0x5678}}, {{kLo, 0x5678}}},
    // General register 0 is never written.
    {"addiu into r0", addiu(zero, t0, 5), {{t0, 1}}, {{zero, 0}}},
    {"lui into r0", lui(zero, 0xFFFF), {}, {{zero, 0}}},
    {"addu into r0", addu(zero, t0, t0), {{t0, 3}}, {{zero, 0}}},
    {"sll into r0", sll(zero, t0, 1), {{t0, 3}}, {{zero, 0}}},
    {"mfhi into r0", mfhi(zero), {{kHi, 9}}, {{zero, 0}}},
    {"mthi from r0 writes", mthi(zero), {{kHi, 9}}, {{kHi, 0}}},
    // Nothing happens for BREAK and undefined encodings.
    {"break", brk(), {{t0, 1}}, {{t0, 1}}},
    {"undefined special", rtype(t0, t0, t1, 0, 0x01), {{t0, 1}, {t1, 2}}, {{t1, 2}}},
    {"cop1 word", 0x44000000 | (t1 << 16), {{t1, 2}}, {{t1, 2}}},
};

// InterpreterOps already brings the GoogleTest base class, so only the parameter interface is
// mixed in here; TestWithParam would bring in a second Test base.
class InterpreterAlu : public InterpreterOps, public ::testing::WithParamInterface<OpCase> {};

TEST_P(InterpreterAlu, GivesTheProcessorsResult) {
  const OpCase& c = GetParam();
  for (const RegValue& r : c.in) gpr(r.reg) = r.value;
  runOne(c.word);
  // Two groups of rows are easy to misread. The SLTIU immediate is sign-extended and then compared
  // unsigned, so 0xFFFF stands for 0xFFFFFFFF and 0xFFFFFFFE is below it. DIV truncates toward
  // zero and the remainder takes the dividend's sign: -7 by 2 gives LO -3 (0xFFFFFFFD) and HI -1.
  for (const RegValue& r : c.out) EXPECT_EQ(gpr(r.reg), r.value) << "register " << r.reg;
  // Holds for the BREAK and undefined rows too: they are stepped over like any other instruction
  // and cost the same single cycle.
  EXPECT_EQ(regs().pc, kGuestBase + 4);
  EXPECT_EQ(regs().cycle, 1u);
  EXPECT_TRUE(probe.exceptions.empty()) << "no overflow or break exception";
}

// GoogleTest accepts only letters, digits and underscores in parameter names and requires them to
// be unique. Row names must therefore still differ after the replacement: "div -7 by 2" becomes
// div__7_by_2 and "div 7 by -2" becomes div_7_by__2.
INSTANTIATE_TEST_SUITE_P(Table, InterpreterAlu, ::testing::ValuesIn(kAluCases),
                         [](const ::testing::TestParamInfo<OpCase>& info) {
                           std::string n = info.param.name;
                           // The cast on the next line matters because isalnum is undefined for
                           // negative values, which a plain char can hold.
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

// ---- Loads and stores ----------------------------------------------------------

constexpr u32 kData = 0x80020000;

// Guest memory is little-endian, so offset 1 of 0x80FF8001 is the byte 0x80: LB gives 0xFFFFFF80
// and LBU 0x00000080. The halfword at offset 2 is 0x80FF, which LH extends to 0xFFFF80FF.
TEST_F(InterpreterOps, LoadsExtendAsTheirWidthSays) {
  write32(kData, 0x80FF8001);  // bytes 01 80 FF 80
  struct {
    u32 word;
    u32 expect;
  } cases[] = {
      {lb(t1, 1, t0), 0xFFFFFF80}, {lbu(t1, 1, t0), 0x00000080}, {lb(t1, 0, t0), 0x00000001},
      {lh(t1, 0, t0), 0xFFFF8001}, {lhu(t1, 0, t0), 0x00008001}, {lh(t1, 2, t0), 0xFFFF80FF},
      {lw(t1, 0, t0), 0x80FF8001},
  };
  for (auto& c : cases) {
    // The machine is started anew for each load, so the data word and the base register have to be
    // set again after this call, not before the loop.
    ASSERT_EQ(guestMachineStart(), 0);
    write32(kData, 0x80FF8001);
    gpr(t0) = kData;
    runOne(c.word);
    EXPECT_EQ(gpr(t1), c.expect) << std::hex << c.word;
  }
}

// The offset -4 is encoded as 0xFFFC and sign-extended: 0x80020000 + 0xFFFFFFFC wraps to
// 0x8001FFFC. Zero extension would read 0x8002FFFC instead.
TEST_F(InterpreterOps, LoadOffsetIsSignedAndWraps) {
  write32(kData - 4, 0x11112222);
  gpr(t0) = kData;
  runOne(lw(t1, -4, t0));
  EXPECT_EQ(gpr(t1), 0x11112222u);
}

TEST_F(InterpreterOps, StoresWriteTheLowBitsOnly) {
  gpr(t0) = kData;
  gpr(t1) = 0xAABBCCDD;
  // Cleared words make the neighbouring bytes visible: after SB at offset 1 only bits 8-15 may be
  // set. The word at kData + 8 needs no clearing because SW replaces all of it.
  write32(kData, 0);
  write32(kData + 4, 0);
  runOne(sb(t1, 1, t0));
  EXPECT_EQ(read32(kData), 0x0000DD00u);
  runOne(sh(t1, 6, t0));
  EXPECT_EQ(read32(kData + 4), 0xCCDD0000u);
  runOne(sw(t1, 8, t0));
  EXPECT_EQ(read32(kData + 8), 0xAABBCCDDu);
}

// Reading a hardware register can have side effects, so a load into register 0 must still perform
// the access and drop only the result.
TEST_F(InterpreterOps, LoadIntoR0StillReadsAHardwareRegister) {
  gpr(t0) = 0x1F801070;  // the interrupt status word
  runOne(lw(zero, 0, t0));
  EXPECT_TRUE(probeRead(0x1F801070));
  EXPECT_EQ(gpr(zero), 0u);
}

struct MergeCase {
  u32 k;
  // Expected results for the byte offset k. LWL shifts the memory word left by 24 - 8k and keeps
  // the register's low bits; LWR shifts it right by 8k and keeps the high bits. SWL and SWR shift
  // the register the opposite way and keep the memory bits they do not cover. For k = 1, LWL
  // shifts by 16: 0xCCDD0000 | 0x3344 = 0xCCDD3344.
  u32 lwl, lwr, swl, swr;
};

// GPR[rt] 0x11223344 over the memory word 0xAABBCCDD, by address & 3.
const MergeCase kMerges[] = {
    {0, 0xDD223344, 0xAABBCCDD, 0xAABBCC11, 0x11223344},
    {1, 0xCCDD3344, 0x11AABBCC, 0xAABB1122, 0x223344DD},
    {2, 0xBBCCDD44, 0x1122AABB, 0xAA112233, 0x3344CCDD},
    {3, 0xAABBCCDD, 0x112233AA, 0x11223344, 0x44BBCCDD},
};

TEST_F(InterpreterOps, UnalignedFormsMergeByTheirTables) {
  for (const MergeCase& m : kMerges) {
    SCOPED_TRACE(m.k);
    struct {
      u32 word;
      u32 expect;
      bool store;
    } forms[] = {{lwl(t1, (s32)m.k, t0), m.lwl, false},
                 {lwr(t1, (s32)m.k, t0), m.lwr, false},
                 {swl(t1, (s32)m.k, t0), m.swl, true},
                 {swr(t1, (s32)m.k, t0), m.swr, true}};
    // Loads change t1 and stores change the memory word, so both are restored before each form.
    for (auto& f : forms) {
      write32(kData, 0xAABBCCDD);
      gpr(t0) = kData;
      gpr(t1) = 0x11223344;
      // Cleared after the setup, so that the first recorded read below belongs to the instruction
      // under test.
      probeClear();
      runOne(f.word);
      if (f.store) {
        EXPECT_EQ(read32(kData), f.expect) << std::hex << f.word;
        // A store must leave its source register alone.
        EXPECT_EQ(gpr(t1), 0x11223344u);
      } else {
        EXPECT_EQ(gpr(t1), f.expect) << std::hex << f.word;
      }
      // Always one 32-bit read of the aligned word (stores read it first).
      ASSERT_FALSE(probe.memRead32.empty());
      // The address is masked to the word: with k = 3 the access still goes to kData, not kData +
      // 3.
      EXPECT_EQ(probe.memRead32.front(), kData);
    }
  }
}

// LWR directly follows LWL and must merge into the t1 that LWL has just produced, without a load
// delay. The store pair then writes t1 to kData + 4, where offsets 3 (SWL) and 0 (SWR) each cover
// the whole word.
TEST_F(InterpreterOps, UnalignedPairReadsAndWritesAnUnalignedWord) {
  // lwl/lwr and swl/swr as a compiler emits them for a word at kData + 1.
  u8 bytes[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  ASSERT_EQ(guestWrite(kData, bytes, 8), 0);
  gasm::Program p(kGuestBase);
  p << lwl(t1, 4, t0) << lwr(t1, 1, t0) << swl(t1, 7, t0) << swr(t1, 4, t0);
  start(p);
  gpr(t0) = kData;
  intExecuteFor(4);
  // LWL at offset 4 puts byte 0x54 on top, and LWR at offset 1 fills the low three bytes with
  // 0x21, 0x32 and 0x43.
  EXPECT_EQ(gpr(t1), 0x54433221u);
  u8 after[8];
  ASSERT_EQ(guestRead(kData, after, 8), 0);
  const u8 expect[8] = {0x10, 0x21, 0x32, 0x43, 0x21, 0x32, 0x43, 0x54};
  EXPECT_EQ(memcmp(after, expect, 8), 0);
}

// With register 0 as target the aligned word is still read, so address kData + 2 appears in the
// probe as kData; only the merged value is dropped.
TEST_F(InterpreterOps, UnalignedLoadIntoR0ReadsAndWritesNothing) {
  write32(kData, 0xAABBCCDD);
  gpr(t0) = kData + 2;
  runOne(lwl(zero, 0, t0));
  EXPECT_EQ(gpr(zero), 0u);
  EXPECT_TRUE(probeRead(kData));
}

// ---- Coprocessor 0 -----------------------------------------------------------------

TEST_F(InterpreterOps, Cop0ReadsGiveTheRegister) {
  regs().CP0.n.Status = 0x10900401;
  regs().CP0.n.EPC = 0x80012344;
  // Index 12 is Status and 14 is EPC. CFC0 is expected to read the same register set as MFC0.
  runOne(mfc0(t0, 12));
  EXPECT_EQ(gpr(t0), 0x10900401u);
  runOne(cfc0(t1, 14));
  EXPECT_EQ(gpr(t1), 0x80012344u);
  runOne(mfc0(zero, 12));
  EXPECT_EQ(gpr(zero), 0u);
}

// RFE replaces bits 0-3 with bits 2-5 and leaves bits 4 and up alone. For 0x3C, (0x3C >> 2) & 0xF
// is 0xF and the untouched 0x30 stays, which gives 0x3F.
TEST_F(InterpreterOps, RfePopsTheModeStack) {
  struct {
    u32 before, after;
  } cases[] = {{0x0000003C, 0x0000003F}, {0x0000000F, 0x00000003}, {0x10900004, 0x10900001}};
  for (auto& c : cases) {
    regs().CP0.n.Status = c.before;
    runOne(rfe());
    EXPECT_EQ(regs().CP0.n.Status, c.after) << std::hex << c.before;
  }
}

// ---- Coprocessor 2 ----------------------------------------------------------------

TEST_F(InterpreterOps, Cop2DecodesTheFunctionFieldFirst) {
  // The low six bits alone pick the command. With the other fields zero the rs field reads as
  // MFC2, yet a nonzero function must still win, which is why the loop tries both words.
  const struct {
    u32 funct;
    const char* name;
  } commands[] = {
      {0x01, "gteRTPS"},  {0x06, "gteNCLIP"}, {0x0C, "gteOP"},    {0x10, "gteDPCS"},  {0x11, "gteINTPL"},
      {0x12, "gteMVMVA"}, {0x13, "gteNCDS"},  {0x14, "gteCDP"},   {0x16, "gteNCDT"},  {0x1B, "gteNCCS"},
      {0x1C, "gteCC"},    {0x1E, "gteNCS"},   {0x20, "gteNCT"},   {0x28, "gteSQR"},   {0x29, "gteDCPL"},
      {0x2A, "gteDPCT"},  {0x2D, "gteAVSZ3"}, {0x2E, "gteAVSZ4"}, {0x30, "gteRTPT"},  {0x3D, "gteGPF"},
      {0x3E, "gteGPL"},   {0x3F, "gteNCCT"},
  };
  for (auto& c : commands) {
    // With bit 25 set as games write it, and clear: the same command.
    for (u32 fields : {0x02000000u | 0x00080000u, 0x00000000u}) {
      probeClear();
      u32 word = cop2(c.funct, fields);
      runOne(word);
      ASSERT_EQ(probe.gte.size(), 1u) << std::hex << word;
      EXPECT_EQ(probe.gte[0].name, c.name);
      // The handler gets the unmodified word, including the bits above the function field that
      // took no part in the choice.
      EXPECT_EQ(probe.gte[0].code, word);
    }
  }
  // Every other function field does nothing.
  for (u32 funct = 0x02; funct < 0x40; funct++) {
    bool known = false;
    for (auto& c : commands) known |= c.funct == funct;
    if (known) continue;
    probeClear();
    runOne(cop2(funct));
    EXPECT_TRUE(probe.gte.empty()) << std::hex << funct;
  }
}

// With function 0 all five rs bits must match. The values 8 and 16 would look like MFC2 to a
// decoder that checked only the low three bits.
TEST_F(InterpreterOps, Cop2MovesSelectByTheWholeRsField) {
  const struct {
    u32 word;
    const char* name;
  } moves[] = {{mfc2(t0, 7), "gteMFC2"}, {cfc2(t0, 31), "gteCFC2"}, {mtc2(t0, 9), "gteMTC2"},
               {ctc2(t0, 3), "gteCTC2"}};
  for (auto& m : moves) {
    probeClear();
    runOne(m.word);
    ASSERT_EQ(probe.gte.size(), 1u);
    EXPECT_EQ(probe.gte[0].name, m.name);
    EXPECT_EQ(probe.gte[0].code, m.word);
  }
  // funct 0 with rs 16 or more (bit 25 set) or an odd rs: nothing.
  for (u32 rs : {1u, 3u, 5u, 7u, 8u, 16u, 31u}) {
    probeClear();
    runOne((0x12u << 26) | (rs << 21) | (t0 << 16));
    EXPECT_TRUE(probe.gte.empty()) << rs;
  }
}

// The pc has already moved past the instruction when the handler runs, so the recorded value is
// kGuestBase + 4 rather than the address of the word.
TEST_F(InterpreterOps, GteLoadsAndStoresGetTheWordAndThePcAfterIt) {
  runOne(lwc2(5, 8, t0));
  ASSERT_EQ(probe.gte.size(), 1u);
  EXPECT_EQ(probe.gte[0].name, "gteLWC2");
  EXPECT_EQ(probe.gte[0].code, lwc2(5, 8, t0));
  EXPECT_EQ(probe.gte[0].pc, kGuestBase + 4);
  probeClear();
  runOne(swc2(6, -4, t1));
  ASSERT_EQ(probe.gte.size(), 1u);
  EXPECT_EQ(probe.gte[0].name, "gteSWC2");
  EXPECT_EQ(probe.gte[0].pc, kGuestBase + 4);
}

// ---- Handlers called from translated code ------------------------------------------

TEST_F(InterpreterOps, SharedHandlersWorkFromTheRegisterFileAlone) {
  // As translated code calls them: the word in code, the registers in place.
  regs().code = div(t0, t1);
  // Nothing is fetched here: the handler takes its register numbers from the code field and its
  // operands from the register file, so both must be in place before the call.
  gpr(t0) = 100;
  gpr(t1) = 7;
  psxDIV();
  EXPECT_EQ(regs().GPR.n.lo, 14u);
  EXPECT_EQ(regs().GPR.n.hi, 2u);
  regs().code = divu(t0, t1);
  // t0 still holds 100, because division writes only LO and HI. Dividing by zero then gives LO all
  // ones and HI the dividend.
  gpr(t1) = 0;
  psxDIVU();
  EXPECT_EQ(regs().GPR.n.lo, 0xFFFFFFFFu);
  EXPECT_EQ(regs().GPR.n.hi, 100u);

  write32(kData, 0xAABBCCDD);
  // Offset 1 within the word, so the four results below are those of the k = 1 row of kMerges.
  gpr(t2) = kData + 1;
  gpr(t3) = 0x11223344;
  regs().code = lwl(t3, 0, t2);
  psxLWL();
  EXPECT_EQ(gpr(t3), 0xCCDD3344u);
  // LWL has overwritten t3, and LWR needs the original value to merge into.
  gpr(t3) = 0x11223344;
  regs().code = lwr(t3, 0, t2);
  psxLWR();
  EXPECT_EQ(gpr(t3), 0x11AABBCCu);
  regs().code = swl(t3, 0, t2);
  gpr(t3) = 0x11223344;
  psxSWL();
  EXPECT_EQ(read32(kData), 0xAABB1122u);
  // SWL changed the word, so it is restored for SWR; t3 needs no reset because stores do not alter
  // it.
  write32(kData, 0xAABBCCDD);
  regs().code = swr(t3, 0, t2);
  psxSWR();
  EXPECT_EQ(read32(kData), 0x223344DDu);
  // The cycle belongs to the interpreter's step, which the table test sees as 1. A handler that
  // counted as well would charge the instruction twice there.
  EXPECT_EQ(regs().cycle, 0u) << "the shared handlers do not count";
}

}  // namespace
