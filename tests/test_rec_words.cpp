// The recompiler's translators at translation time: the exact host words
// each guest instruction becomes, the register cache's choices and the
// constant tracking. Runs on every host; nothing here executes host code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "counters_new.h"
#include "generator/mips/gen_alu.h"
#include "gte.h"
#include "guest_asm.h"
#include "hle.h"
#include "hw.h"
#include "interpreter/interpreter.h"
#include "mem.h"
#include "recompiler3/mips/externs.h"
#include "recompiler3/mips/mips_disasm.h"
#include "recompiler3/mips/recompiler.h"
#include "run_guest.h"
#include "test_support.h"

using namespace gasm;
using rec::branch;
using rec::end_block;
using rec::oldpc;
using rec::pc;

namespace {

// Host jal word for a call to f. Expectations built with it carry the function's real address, so
// they hold wherever the host build places f.
template <typename F>
u32 jalTo(F* f) {
  return mipsJ(MIPS_OP_JAL, mipsFuncAddr(f));
}
// Host lw from register 30 (s8), which holds the base of the guest state. Guest register n lies at
// byte offset 4n, so lwFp(16, 20) is 0x8FD00014 and loads guest register 5 into s0. The offset is
// ORed in unmasked and has to stay between 0 and 0xFFFF.
u32 lwFp(u32 h, u32 off) { return 0x8FC00000 | h << 16 | off; }
u32 swFp(u32 h, u32 off) { return 0xAFC00000 | h << 16 | off; }
// The first three host registers the cache gives out after SetUp, in this order.
constexpr u32 kS0 = 16, kS1 = 17, kS2 = 18;

std::vector<u32> operator+(std::vector<u32> a, const std::vector<u32>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A call whose return goes to the dispatch stub (lui ra; j; ori ra).
template <typename F>
std::vector<u32> callThenDispatch(F* f) {
  u32 stub = recDispatchStub();
  return {0x3C1F0000 | stub >> 16, mipsJ(MIPS_OP_J, mipsFuncAddr(f)), 0x37FF0000 | (stub & 0xFFFF)};
}
u32 hiFor(u32 a) { return (a + 0x8000) >> 16; }
// The exit to a constant target: with a slot, the cycles charged in line, the
// deadline test, the jump through the target's slot and the dispatcher's way;
// without one (no recompiler on this host), the dispatcher's way alone.
std::vector<u32> exitTo(u32 target, u32 cycles) {
  if (!recSlot(target))
    return std::vector<u32>{0x3C050000 | target >> 16, 0x34A50000 | (target & 0xFFFF), 0x3C040000, 0x34840000 | cycles} +
           callThenDispatch(psxBranchTest_rec);
  u32 due = (u32)(uintptr_t)&psxTimeDue, slot = (u32)(uintptr_t)recSlot(target);
  return std::vector<u32>{lwFp(8, 0x290), 0x3C090000 | hiFor(due), 0x8D290000 | (due & 0xFFFF),
                          0x25080000 | cycles, 0x01094823, 0x05210007, swFp(8, 0x290),
                          0x3C090000 | hiFor(slot), 0x8D290000 | (slot & 0xFFFF), 0x11200003, 0, 0x01200008, 0,
                          0x3C050000 | target >> 16, 0x34A50000 | (target & 0xFFFF), 0x34040000} +
         callThenDispatch(psxBranchTest_rec);
}

// MIPS I forms only: the host is a release-1 processor.
bool mips1(u32 w) {
  u32 op = w >> 26;
  if (op == 0) {
    static constexpr u8 kFunct[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x10, 0x12,
                                    0x18, 0x19, 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
    for (u8 f : kFunct)
      if ((w & 0x3F) == f) return true;
    return false;
  }
  if (op == 1) return ((w >> 16) & 0x1F) <= 1;
  static constexpr u8 kOps[] = {2,    3,    4,    5,    6,    7,    9,    10,   11,   12,   13,   14,  15,
                                0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2B, 0x2E};
  for (u8 o : kOps)
    if (op == o) return true;
  return false;
}

std::string listing(const std::vector<u32>& words) {
  std::string s;
  char line[96];
  for (u32 w : words) {
    // Address 0 and no labels are passed, so branch targets in a failure listing are relative to
    // the single word and not to its place in the buffer.
    disasm_mips_instruction(w, line, sizeof line, 0, nullptr, 0);
    char hex[16];
    snprintf(hex, sizeof hex, "%08x  ", w);
    s += std::string(hex) + line + "\n";
  }
  return s;
}

class RecWords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(guestMachineStart(), 0);
    // The slots that exits to constant targets jump through.
    ASSERT_EQ(psxRec.Init(), 0);
    psxCpu = &psxInt;
    savedMult_ = PsxCycleMult;
    PsxCycleMult = 2;
    regReset();
    regcache.reglist_cnt = 0;
    for (u32& c : psxRegs->iRegs) c = kNoConst;
    recMem = buf_;
    branch = end_block = 0;
    oldpc = pc = kGuest;
    recDirectRam = 1;
  }
  void TearDown() override {
    PsxCycleMult = savedMult_;
    for (u32* p = buf_; p < recMem; p++) EXPECT_TRUE(mips1(*p)) << listing({*p});
  }

  static constexpr u32 kGuest = 0x80010000;

  // Places the words at the guest address the block starts at.
  void place(std::initializer_list<u32> words, u32 at = kGuest) {
    // Translators that end a block read the delay slot, and in some cases the branch target, from
    // guest memory. The word handed to translate is not enough for them, so such tests place the
    // whole sequence first.
    std::vector<u32> v(words);
    ASSERT_EQ(guestWrite(at, v.data(), v.size() * 4), 0);
  }

  // Translates the instruction at pc as the translation loop does and
  // returns the words it emitted.
  std::vector<u32> translate(u32 word) {
    // The order matters: the translator takes its operands from psxRegs->code and expects pc to be
    // already past its own instruction, and temporaries are released only once it has finished.
    // The opcode, the top six bits, selects the translator.
    u32* from = recMem;
    psxRegs->code = word;
    pc += 4;
    recBSC[word >> 26]();
    regReleaseAfterInstruction();
    // Cleared so that a branch does not affect the next word. end_block is left as it is, because
    // tests read it afterwards.
    branch = 0;
    return std::vector<u32>(from, recMem);
  }
  // Translates the words in order, returning those the last one emitted.
  std::vector<u32> translateAll(std::initializer_list<u32> words) {
    std::vector<u32> last;
    for (u32 w : words) last = translate(w);
    return last;
  }

  u32 buf_[1024];
  s32 savedMult_ = 2;
};

// Variadic because the commas inside a braced word list would otherwise split it into several
// macro arguments. On a mismatch both lists are printed disassembled.
#define EXPECT_WORDS(got, ...)                                  \
  do {                                                          \
    std::vector<u32> want_ = __VA_ARGS__;                       \
    EXPECT_EQ(got, want_) << "got\n" << listing(got) << "want\n" << listing(want_); \
  } while (0)

// ---- Emitters and register cache ------------------------------------------------

TEST_F(RecWords, EmittersEncodeMips32Words) {
  // The first word, checked by fields: rs 17 << 21, rt 18 << 16, rd 16 << 11 and function 0x21
  // give 0x02328021, addu s0, s1, s2. Clearing a register is an ori from zero, and the RT0 and RS0
  // forms encode the zero register in that operand.
  arm_gen_ADD(16, 17, 18);
  arm_gen_CLR(16);
  arm_gen_SLLV_RT0(16, 0, 17);
  arm_gen_SRA(8, 9, 31);
  arm_gen_ORI_RS0(4, 0, 0x1234);
  EXPECT_WORDS(std::vector<u32>(buf_, recMem), {0x02328021, 0x34100000, 0x02208004, 0x000947C3, 0x34041234});
}

TEST_F(RecWords, RegisterCacheLoadsOnceAndNeverWritesBackR0) {
  EXPECT_EQ(regMipsToArm(5, REGACT_LOAD, HOSTREG_MAPPED), kS0);
  // The second request for guest register 5 finds it in s0 and emits nothing, which is why the
  // list below has one load.
  EXPECT_EQ(regMipsToArm(5, REGACT_LOAD, HOSTREG_MAPPED), kS0);
  EXPECT_EQ(regMipsToArm(0, REGACT_LOAD, HOSTREG_MAPPED), kS1);
  // r0 is materialised as a zero in s1, and marking it changed is ignored. Only register 5 is
  // stored, at offset 20.
  regMipsChanged(0);
  regMipsChanged(5);
  regClearJump();
  EXPECT_WORDS(std::vector<u32>(buf_, recMem), {0x8FD00014, 0x34110000, swFp(kS0, 20)});
}

TEST_F(RecWords, TempOfADirtyRegisterWritesItBackAndLoadsItAfresh) {
  // regMap assigns a host register without loading it, so the first word emitted is the store
  // caused by the temporary request.
  u32 h = regMap(5);
  regMipsChanged(5);
  // The caller may overwrite a temporary, so the changed value has to reach guest state first.
  // Host register s0 then no longer stands for guest register 5, and the next use loads it into
  // s1.
  EXPECT_EQ(regMipsToArm(5, REGACT_TEMP, HOSTREG_TEMP), h);
  EXPECT_EQ(regLoad(5), kS1);
  EXPECT_WORDS(std::vector<u32>(buf_, recMem), {swFp(kS0, 20), lwFp(kS1, 20)});
}

TEST_F(RecWords, NinthRegisterSpillsAllInListOrderAndTheNextBlockGoesOn) {
  std::vector<u32> all;
  for (u32 r = 1; r <= 9; r++) {
    auto w = translate(addiu(r, r, 1));
    all.insert(all.end(), w.begin(), w.end());
  }
  std::vector<u32> want;
  // Guest registers 1 to 8 fill s0 to s7 (host 16 to 23), each with a load and an add. The ninth
  // finds none free: all eight are stored, and it starts again at s0.
  for (u32 r = 1; r <= 8; r++) want.insert(want.end(), {lwFp(15 + r, 4 * r), mipsI(9, 15 + r, 15 + r, 1)});
  for (u32 r = 1; r <= 8; r++) want.push_back(swFp(15 + r, 4 * r));
  want.insert(want.end(), {lwFp(kS0, 36), mipsI(9, kS0, kS0, 1)});
  EXPECT_WORDS(all, want);
  regReset();
  // The ninth register took s0, so allocation resumes at s1 although the mappings were reset.
  EXPECT_EQ(regLoad(3), kS1);
}

TEST_F(RecWords, ClearBranchStoresDirtyRegistersAndKeepsTheMappings) {
  translateAll({addiu(4, 4, 1), addu(5, 4, 0)});
  u32* from = recMem;
  regClearBranch();
  EXPECT_WORDS(std::vector<u32>(from, recMem), {swFp(kS0, 16), swFp(kS1, 20)});
  from = recMem;
  // The registers still count as dirty after the first call, so this one and regClearJump both
  // store them again. A conditional exit needs that: the stores made on the taken path are not
  // executed when the block falls through.
  regClearBranch();
  regClearJump();
  EXPECT_WORDS(std::vector<u32>(from, recMem), {swFp(kS0, 16), swFp(kS1, 20), swFp(kS0, 16), swFp(kS1, 20)});
}

// ---- Translators -------------------------------------------------------------------

struct Case {
  const char* name;
  std::vector<u32> before;  // translated first, in the same block
  u32 word;
  std::vector<u32> want;
};

// The words after a Status or Cause write's request of the interrupt test:
// the update is due at once (psxTimeDue = cycle).
std::vector<u32> dueNow(std::vector<u32> w) {
  u32 due = (u32)(uintptr_t)&psxTimeDue;
  w.insert(w.end(), {0x8FC80290, 0x3C090000 | ((due + 0x8000) >> 16), 0xAD280000 | (due & 0xFFFF)});
  return w;
}

// The page-table look-up of the address in a0 (the words up to the entry in t0).
std::vector<u32> lookUp(const u32* table) {
  u32 a = mipsFuncAddr(table);
  return {0x00044302, 0x00084080, 0x3C090000 | ((a + 0x8000) >> 16), 0x01094021, 0x8D080000 | (a & 0xFFFF)};
}

// The halves of the address of the direct stores' key of a segment.
u32 keyHigh(u32 seg) { return (mipsFuncAddr(&psxMemRamKey[seg]) + 0x8000) >> 16; }
u32 keyLow(u32 seg) { return mipsFuncAddr(&psxMemRamKey[seg]) & 0xFFFF; }

std::vector<Case> translatorCases() {
  return {
      {"addu", {}, addu(2, 4, 5), {0x8FD10010, 0x8FD20014, 0x02328021}},
      {"addu rs 0", {}, addu(2, 0, 5), {0x8FD10014, 0x02208021}},
      {"and rt 0 still loads", {}, and_(2, 4, 0), {0x8FD10010, 0x34100000}},
      {"nor both 0", {}, nor(2, 0, 0), {0x00008027}},
      {"sub rs 0", {}, sub(2, 0, 5), {0x8FD10014, 0x00118023}},
      {"slt rt 0", {}, slt(2, 4, 0), {0x8FD10010, 0x0220802A}},
      {"rd 0", {}, addu(0, 4, 5), {}},
      {"addiu from r0", {}, addiu(2, 0, -1), {0x2410FFFF}},
      {"andi from r0", {}, andi(2, 0, 5), {0x34100000}},
      {"lui rt 0", {}, lui(0, 5), {}},
      {"sll nop", {}, sll(0, 0, 0), {}},
      {"sll rd = rt by 0", {}, sll(2, 2, 0), {}},
      {"sllv rd = rt by r0", {}, sllv(2, 2, 0), {}},
      {"sll", {}, sll(2, 5, 3), {0x8FD10014, 0x001180C0}},
      {"sll by 0 moves", {}, sll(2, 5, 0), {0x8FD10014, 0x00118000}},
      {"sra of r0", {}, sra(2, 0, 7), {0x34100000}},
      {"sllv", {}, sllv(2, 5, 4), {0x8FD10014, 0x8FD20010, 0x02518004}},
      {"sllv value r0", {}, sllv(2, 0, 4), {0x8FD10010, 0x02208004}},
      {"sllv rd = rs", {}, sllv(2, 0, 2), {0x8FD00008, 0x02008004}},
      {"mfhi", {}, mfhi(2), {0x8FD00084}},
      {"mfhi r0", {}, mfhi(0), {}},
      {"mtlo", {}, mtlo(4), {0x8FD00010, 0xAFD00080}},
      {"mtlo r0", {}, mtlo(0), {0x34100000, 0xAFD00080}},
      {"mult", {}, mult(4, 5),
       {0x8FD00010, 0x8FD10014, 0x02110018, 0x00004012, 0x00004810, 0xAFC80080, 0xAFC90084}},
      {"multu same", {}, multu(4, 4), {0x8FD00010, 0x02100019, 0x00004012, 0x00004810, 0xAFC80080, 0xAFC90084}},
      {"mult by r0", {}, mult(0, 5), {0x34100000, 0xAFD00080, 0xAFD00084}},
      {"div after changes",
       {addiu(4, 4, 1), addiu(5, 5, 1), addiu(2, 2, 1)},
       gasm::div(4, 5),
       {0xAFD20008, 0xAFD00010, 0xAFD10014, 0x3C088001, 0x35080010, 0xAFC80288, 0x3C080085, 0x3508001A,
        0xAFC8028C, jalTo(psxDIV), 0}},
      // Through the page table: bne to the access in place (a word in two
      // halves), else the routine's call, then past the access.
      {"lw call", {}, lw(2, 0x10, 4),
       std::vector<u32>{0x8FD00010, 0x26040010} + lookUp(psxMemFastRead) +
           std::vector<u32>{0x15000005, 0x01044821, jalTo(psxMemRead32), 0, 0x10000003, 0x00408821, 0x99310000,
                            0x89310003}},
      {"lw direct", {lui(4, 0x8001)}, lw(2, 0x10, 4), {0x3C089000, 0x01104826, 0x8D310010}},
      // The key comes from the memory map; 0 (the cache isolated) takes the routine.
      {"sw direct", {lui(4, 0x8001), lw(2, 0x10, 4)}, sw(4, 0, 4),
       {0x3C080000 | keyHigh(8), 0x8D080000 | keyLow(8), 0x15000006, 0x01104826, 0x26040000,
        jalTo(psxMemWrite32), 0x02002821, 0x10000002, 0, 0xAD300000}},
      {"sb direct in the first segment", {lui(4, 0x0001)}, sb(5, 3, 4),
       {0x8FD10014, 0x3C080000 | keyHigh(0), 0x8D080000 | keyLow(0), 0x15000006, 0x01104826,
        0x26040003, jalTo(psxMemWrite8), 0x02202821, 0x10000002, 0, 0xA1310003}},
      {"lb calls the signed read", {}, lb(2, 0, 4),
       std::vector<u32>{0x8FD00010, 0x02002021} + lookUp(psxMemFastRead) +
           std::vector<u32>{0x15000005, 0x01044821, jalTo(psxMemReadS8), 0, 0x10000002, 0x00408821, 0x81310000}},
      // An odd half-word address takes the call too.
      {"lhu", {}, lhu(2, 2, 4),
       std::vector<u32>{0x8FD00010, 0x26040002} + lookUp(psxMemFastRead) +
           std::vector<u32>{0x11000003, 0x30820001, 0x10400005, 0x01044821, jalTo(psxMemRead16), 0, 0x10000002,
                            0x00408821, 0x95310000}},
      {"lw r0 call", {}, lw(0, 0x10, 4),
       std::vector<u32>{0x8FD00010, 0x26040010} + lookUp(psxMemFastRead) +
           std::vector<u32>{0x15000003, 0x01044821, jalTo(psxMemRead32), 0}},
      {"lw I/O register", {lui(4, 0x1F80)}, lw(2, 0x1070, 4),
       {0x26041070, jalTo(psxHwRead32), 0, 0x00408821}},
      {"sw I/O register", {lui(4, 0x1F80)}, sw(5, 0x1074, 4),
       {0x26041074, 0x8FD10014, jalTo(psxHwWrite32), 0x02202821}},
      {"lw I/O register uncached", {lui(4, 0xBF80)}, lw(2, 0x1814, 4),
       {0x26041814, jalTo(psxHwRead32), 0, 0x00408821}},
      {"sw I/O register cached", {lui(4, 0x9F80)}, sw(0, 0x1070, 4),
       {0x26041070, jalTo(psxHwWrite32), 0x00002821}},
      {"lb I/O register", {lui(4, 0x1F80)}, lb(2, 0x1800, 4),
       {0x26041800, jalTo(psxMemReadS8), 0, 0x00408821}},
      {"lw r0 direct", {lui(4, 0x8001)}, lw(0, 0x10, 4), {}},
      {"lw from r0", {}, lw(2, 0, 0),
       std::vector<u32>{0x24040000} + lookUp(psxMemFastRead) +
           std::vector<u32>{0x15000005, 0x01044821, jalTo(psxMemRead32), 0, 0x10000003, 0x00408021, 0x99300000,
                            0x89300003}},
      // The value goes to a1 in the call's delay slot.
      {"sw r0", {}, sw(0, 0x10, 4),
       std::vector<u32>{0x8FD00010, 0x26040010} + lookUp(psxMemFastWrite) +
           std::vector<u32>{0x15000005, 0x01044821, jalTo(psxMemWrite32), 0x00002821, 0x10000003, 0, 0xB9200000,
                            0xA9200003}},
      {"sb r0", {}, sb(0, 0x10, 4),
       std::vector<u32>{0x8FD00010, 0x26040010} + lookUp(psxMemFastWrite) +
           std::vector<u32>{0x15000005, 0x01044821, jalTo(psxMemWrite8), 0x00002821, 0x10000002, 0, 0xA1200000}},
      {"sw base as value", {}, sw(4, 0, 4),
       std::vector<u32>{0x8FD00010, 0x02002021} + lookUp(psxMemFastWrite) +
           std::vector<u32>{0x15000005, 0x01044821, jalTo(psxMemWrite32), 0x02002821, 0x10000003, 0, 0xB9300000,
                            0xA9300003}},
      {"lwl flushes", {nop(), addiu(2, 2, 1)}, lwl(3, 3, 4),
       {0xAFD00008, 0x3C088001, 0x3508000C, 0xAFC80288, 0x3C088883, 0x35080003, 0xAFC8028C, jalTo(psxLWL), 0}},
      {"mfc0 status", {}, mfc0(2, 12), {0x8FD000B8}},
      {"mfc0 epc", {}, mfc0(2, 14), {0x8FD000C0}},
      {"mfc0 r0", {}, mfc0(0, 12), {}},
      {"mtc0 other", {}, mtc0(2, 4), {0x8FD00008, 0xAFD00098}},
      // Status and Cause writes ask for the interrupt test (event bit 31) at
      // the block's exit.
      {"mtc0 status", {}, mtc0(2, 12), dueNow({0x8FD00008, 0xAFD000B8, 0x8FC80294, 0x3C098000, 0x01094025, 0xAFC80294})},
      {"mtc0 r0 cause", {}, mtc0(0, 13), dueNow({0x34100000, 0x3C09FFFF, 0x352903FF, 0x02094024, 0xAFC800BC,
                                                 0x8FC80294, 0x3C098000, 0x01094025, 0xAFC80294})},
      {"rfe", {}, 0x42000010, {0x3C09FFFF, 0x3529FFF0, 0x8FC800B8, 0x01094824, 0x3108003C, 0x00084082, 0x01284025, 0xAFC800B8}},
      {"rfe any function", {}, 0x42000001, {0x3C09FFFF, 0x3529FFF0, 0x8FC800B8, 0x01094824, 0x3108003C, 0x00084082, 0x01284025, 0xAFC800B8}},
      {"cfc2", {}, cfc2(2, 5), {0x8FD0021C}},
      {"cfc2 31", {}, cfc2(2, 31), {0x8FD00284}},
      {"ctc2 r0", {}, ctc2(0, 5), {0x34100000, 0xAFD0021C}},
      // A register with a write rule (DQA, 16 bits sign-extended) goes through the GTE.
      {"ctc2 with a rule", {addiu(2, 2, 1)}, ctc2(2, 27), {0xAFD00008, 0x3C0448C2, 0x3484D800, jalTo(gteCTC2), 0}},
      // The GTE calls store (MTC2, CTC2, the base of LWC2 and SWC2) or drop
      // (MFC2) only the register they name; the commands keep the cache.
      {"mfc2 drops its register", {addiu(2, 2, 1), addiu(3, 3, 1)}, 0x48022800,
       {0x3C044802, 0x34842800, jalTo(gteMFC2), 0}},
      {"mtc2 stores its register", {addiu(2, 2, 1), addiu(3, 3, 1)}, mtc2(2, 5),
       {0xAFD00008, 0x3C044882, 0x34842800, jalTo(gteMTC2), 0}},
      {"swc2 stores its base", {addiu(4, 4, 1), addiu(3, 3, 1)}, 0xE8850010,
       {0xAFD00010, 0x3C04E885, 0x34840010, 0x3C058001, 0x34A5000C, jalTo(gteSWC2), 0}},
      {"rtps keeps the cache", {addiu(2, 2, 1)}, 0x4A000001, {jalTo(gteRTPS), 0}},
      {"lwc2", {}, 0xC8850010, {0x3C04C885, 0x34840010, 0x3C058001, 0x34A50004, jalTo(gteLWC2), 0}},
      {"lwc2 known base", {lui(4, 0x8001)}, 0xC8850010,
       {0xAFD00010, 0x3C04C885, 0x34840010, 0x3C058001, 0x34A50008, jalTo(gteLWC2), 0}},
      {"rtps", {}, 0x4A000001, {jalTo(gteRTPS), 0}},
      {"mvmva", {}, 0x4A000012, {0x3C044A00, 0x34840012, jalTo(gteMVMVA), 0}},
      {"cop2 function 2", {}, 0x4A000002, {}},
      {"move encoding with function 1", {}, 0x48020001, {jalTo(gteRTPS), 0}},
      {"cop2 no move", {}, 0x4A000000, {}},
      {"undefined opcode", {}, 0x4C000000, {}},
      {"break", {}, 0x0000000D, {}},
      {"trap 6", {}, hleTrap(6), {}},
      {"trap ff", {}, hleTrap(0xFF), {}},
      {"trap ffff", {}, hleTrap(0xFFFF), {}},
  };
}

TEST_F(RecWords, TranslatorsEmitTheirWords) {
  for (const Case& c : translatorCases()) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty cache and no known constants, or its register choices would depend
    // on the one before.
    SetUp();
    place({nop(), nop(), nop(), nop()});
    for (u32 w : c.before) translate(w);
    std::vector<u32> got = translate(c.word);
    EXPECT_WORDS(got, c.want);
    // None of these instructions may end the block, including the undefined ones and the traps
    // that emit nothing.
    EXPECT_EQ(end_block, 0u);
  }
}

TEST_F(RecWords, GteCallsKeepTheOtherCachedRegisters) {
  translateAll({addiu(2, 2, 1), addiu(3, 3, 1), 0x4A000001 /* rtps */, mfc2(3, 7)});
  // r2 is still in s0 and unstored; r3 comes from the register file, where
  // the MFC2 wrote it.
  std::vector<u32> got = translate(addu(4, 2, 3));
  EXPECT_WORDS(got, {0x8FD3000C, 0x02139021});
  regClearJump();
  EXPECT_TRUE(std::find(buf_, recMem, 0xAFD00008u) != recMem) << "r2 stored once, at the end";
  EXPECT_TRUE(std::find(buf_, recMem, 0xAFD1000Cu) == recMem) << "the dropped r3 is never stored";
}

// Which path a load takes for a base of known value.
struct Window {
  u32 base;
  s32 off;
  u32 size;
  // Otherwise the upper half of the xor constant that maps the base to host RAM.
  u32 key;  // 0: the call
};
// The sum decides, but base and sum must share a segment. 0x80200000 - 4 works: the base becomes
// 0x10200000, and the offset leads to 0x101FFFFC. 0x7FFFFFFC + 4 is a RAM address too, yet the xor
// with 0x90000000 would give 0xEFFFFFFC + 4 = 0xF0000000, so it takes the call. The same holds for
// a sum that wraps past 0xFFFFFFFF.
constexpr Window kWindows[] = {
    {0x001FFFFC, 0, 4, 0x1000}, {0x001FFFFC, 4, 4, 0},      {0x80200000, -4, 4, 0x9000},
    {0xA01FFFFC, 0, 4, 0xB000}, {0x1F801000, 0, 4, 0},      {0x00200000, 0, 4, 0},
    {0x7FFFFFFC, 4, 4, 0},      {0x9FFFFFFC, 4, 4, 0},      {0xFFFFFFFC, 4, 1, 0},
    {0x80000000, 2, 4, 0},      {0x80000000, 1, 2, 0},      {0x801FFFFF, 0, 1, 0x9000},
    {0x801FFFFE, 0, 2, 0x9000}, {0x801FFFFD, 0, 4, 0},
};

TEST_F(RecWords, DirectPathOnlyForAlignedAddressesInsideOneWindow) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE(testing::Message() << std::hex << w.base << " + " << w.off);
    SetUp();
    // Setting the known value directly keeps register 4 out of the cache, so word 0 is always its
    // load and word 1 shows the path taken.
    psxRegs->iRegs[4] = w.base;
    u32 word = w.size == 4 ? lw(2, w.off, 4) : w.size == 2 ? lh(2, w.off, 4) : lb(2, w.off, 4);
    std::vector<u32> got = translate(word);
    ASSERT_GE(got.size(), 2u);
    if (w.key) EXPECT_EQ(got[1], 0x3C080000 | w.key);
    else EXPECT_EQ(got[1] >> 26, w.off ? 9u : 0u) << "address into a0 for the call";
  }
}

TEST_F(RecWords, ConstantsComeFromLuiAddiOriOnly) {
  translateAll({lui(2, 0x1F80), ori(2, 2, 0x1070)});
  EXPECT_EQ(psxRegs->iRegs[2], 0x1F801070u);
  // addiu sign-extends its immediate: 0x80010000 - 0x8000 = 0x80008000. Treating 0x8000 as
  // positive would give 0x80018000.
  translateAll({lui(3, 0x8001), addiu(3, 3, 0x8000)});
  EXPECT_EQ(psxRegs->iRegs[3], 0x80008000u);
  translate(addiu(5, 0, 4));
  EXPECT_EQ(psxRegs->iRegs[5], kNoConst) << "r0 is no constant";
  // Each of these writes register 2 by a route that is not tracked. A constant that survived would
  // send a later load to the wrong address.
  for (u32 w : {addu(2, 2, 0), sll(2, 2, 2), mflo(2), lw(2, 0, 3), lwl(2, 0, 3), 0x48022000u}) {
    // Makes the register known again, since the previous round has just cleared it.
    translate(lui(2, 0x8001));
    ASSERT_NE(psxRegs->iRegs[2], kNoConst);
    translate(w);
    EXPECT_EQ(psxRegs->iRegs[2], kNoConst) << std::hex << w;
  }
}

// ---- Block-ending translators --------------------------------------------------

TEST_F(RecWords, JumpChargesEveryInstructionThroughItsDelaySlot) {
  place({addiu(8, 8, 1), addiu(9, 9, 1), addiu(10, 10, 1), j(0x80020000), nop()});
  translateAll({addiu(8, 8, 1), addiu(9, 9, 1), addiu(10, 10, 1)});
  std::vector<u32> got = translate(j(0x80020000));
  EXPECT_EQ(end_block, 1u);
  EXPECT_WORDS(got, std::vector<u32>{swFp(kS0, 32), swFp(kS1, 36), swFp(kS2, 40)} + exitTo(0x80020000, 10));
}

TEST_F(RecWords, JumpOutOfTranslatableMemoryTakesTheDispatcher) {
  place({j(0x80800000), nop()});
  std::vector<u32> got = translate(j(0x80800000));
  EXPECT_EQ(end_block, 1u);
  EXPECT_WORDS(got, std::vector<u32>{0x3C058080, 0x34A50000, 0x3C040000, 0x34840004} +
                        callThenDispatch(psxBranchTest_rec));
}

TEST_F(RecWords, JumpRegisterUsesTheValueFromBeforeTheDelaySlot) {
  place({jr(4), addiu(4, 0, 9)});
  std::vector<u32> got = translate(jr(4));
  EXPECT_WORDS(got, std::vector<u32>{0x8FD00010, 0x24110009, 0x02002821, swFp(kS1, 16), 0x3C040000, 0x34840004} +
                        callThenDispatch(psxBranchTest_rec));
}

// The processor and the interpreter link before the delay slot runs: so does
// translated code (through the register cache, so the delay slot sees it).
TEST_F(RecWords, JumpAndLinkWritesTheLinkBeforeTheDelaySlot) {
  place({jal(0x80020000), addu(2, 31, 0)});
  std::vector<u32> got = translate(jal(0x80020000));
  EXPECT_WORDS(got, std::vector<u32>{0x3C108001, 0x36100008, 0x02008821, swFp(kS1, 8), swFp(kS0, 124)} +
                        exitTo(0x80020000, 4));
  SetUp();
  place({jalr(6, 4), nop()});
  got = translate(jalr(6, 4));
  EXPECT_WORDS(got, std::vector<u32>{0x8FD00010, 0x3C118001, 0x36310008, 0x02002821, swFp(kS1, 24), 0x3C040000,
                                     0x34840004} +
                        callThenDispatch(psxBranchTest_rec));
}

TEST_F(RecWords, SyscallStoresItsAddressAndEntersTheException) {
  pc = oldpc = 0x80020000;
  std::vector<u32> got = translate(syscall());
  EXPECT_EQ(end_block, 1u);
  EXPECT_WORDS(got, std::vector<u32>{0x3C088002, 0x35080000, 0xAFC80288, 0x34050000, 0x34040020,
                                     jalTo(psxException), 0, 0x00402821, 0x3C040000, 0x34840002} +
                        callThenDispatch(psxBranchTest_rec));
}

// Only its address matters, as the target of the emitted jal.
u32 fakeTrap(u32) { return 0; }

TEST_F(RecWords, TrapStoresTheNextAddressAndCallsItsHandler) {
  auto saved = psxHLEt[1];
  psxHLEt[1] = fakeTrap;
  pc = oldpc = 0x800000A0;
  std::vector<u32> got = translate(hleTrap(1));
  psxHLEt[1] = saved;
  EXPECT_EQ(end_block, 1u);
  EXPECT_WORDS(got, std::vector<u32>{0x3C088000, 0x350800A4, 0xAFC80288, 0x3C040000, 0x34840002} +
                        callThenDispatch(fakeTrap));
}

TEST_F(RecWords, BranchInADelaySlotRunsThePairInTheInterpreter) {
  place({addiu(2, 2, 1), j(0x80020000), beq(0, 0, 4)});
  translate(addiu(2, 2, 1));
  std::vector<u32> got = translate(j(0x80020000));
  EXPECT_EQ(end_block, 1u);
  EXPECT_WORDS(got, std::vector<u32>{swFp(kS0, 8), 0x3C088001, 0x35080004, 0xAFC80288, 0x3C040000, 0x34840002} +
                        callThenDispatch(recInterpretBranch));
}

// ---- Conditional branches -------------------------------------------------------

TEST_F(RecWords, AlwaysAndNeverTakenBranches) {
  place({beq(0, 0, 5), nop()});
  translate(beq(0, 0, 5));
  EXPECT_EQ(end_block, 1u);
  SetUp();
  place({bne(0, 0, 5), addiu(2, 0, 1)});
  // The never-taken branch leaves only its delay slot, li s0, 1, and translation goes on after it.
  EXPECT_WORDS(translate(bne(0, 0, 5)), {0x24100001});
  EXPECT_EQ(end_block, 0u);
}

TEST_F(RecWords, BranchToTheNextInstructionIsDroppedWhenTheTargetIgnoresRs) {
  place({beq(4, 5, 1), nop(), j(0x80020000)});
  EXPECT_WORDS(translate(beq(4, 5, 1)), {});
  SetUp();
  place({beq(4, 5, 1), nop(), addiu(4, 4, 1)});
  std::vector<u32> got = translate(beq(4, 5, 1));
  std::vector<u32> exit = exitTo(0x80010008, 4);
  EXPECT_WORDS(got, std::vector<u32>{0x8FD00010, 0x8FD10014, 0x16110000 | (1 + (u32)exit.size()), 0} + exit);
}

TEST_F(RecWords, TakenExitSkipOffsetCountsTheStores) {
  place({addiu(2, 2, 1), addiu(3, 3, 1), bne(5, 5, 8), nop()});
  translateAll({addiu(2, 2, 1), addiu(3, 3, 1)});
  std::vector<u32> got = translate(bne(5, 5, 8));
  u32 exit = (u32)exitTo(kGuest + 0x2C, 6).size();
  ASSERT_EQ(got.size(), 6 + exit) << listing(got);
  EXPECT_EQ(got[2], 0x10000000u | kS2 << 21 | 19u << 16 | (3 + exit));  // rs and rt: two temporaries
  EXPECT_EQ(end_block, 0u);
}

TEST_F(RecWords, InvertedHostBranchPerMember) {
  struct M {
    u32 word, inverted;
  };
  const M members[] = {{beq(4, 5, 8), 0x14000000 | kS0 << 21 | kS1 << 16},
                       {bne(4, 5, 8), 0x10000000 | kS0 << 21 | kS1 << 16},
                       {blez(4, 8), 0x1C000000 | kS0 << 21},
                       {bgtz(4, 8), 0x18000000 | kS0 << 21},
                       {bltz(4, 8), 0x04010000 | kS0 << 21},
                       {bgez(4, 8), 0x04000000 | kS0 << 21},
                       {bltzal(4, 8), 0x04010000 | kS0 << 21},
                       {bgezal(4, 8), 0x04000000 | kS0 << 21}};
  for (const M& m : members) {
    SetUp();
    place({m.word, nop()});
    std::vector<u32> got = translate(m.word);
    bool two = (m.word >> 26) == 4 || (m.word >> 26) == 5;
    bool link = (m.word >> 26) == 1 && ((m.word >> 16) & 0x10);
    ASSERT_GT(got.size(), 8u);
    u32 at = two ? 2 : 1;
    if (link) {
      // Taken, the link goes to the register file before the delay slot.
      EXPECT_EQ(got[at], m.inverted | 4u) << listing(got);
      EXPECT_EQ(got[at + 4], swFp(8, 124)) << listing(got);
      at += 5;
    }
    EXPECT_EQ(got[at] & 0xFFFF0000, m.inverted) << listing(got);
    EXPECT_EQ(got[at] & 0xFFFF, 1 + exitTo(kGuest + 36, 4).size()) << listing(got);
  }
}

TEST_F(RecWords, ComparisonsWithR0UseTheHostsZeroRegister) {
  struct M {
    u32 word, load, inverted;
  };
  const M members[] = {{bne(4, 0, 8), lwFp(kS0, 16), 0x10000000 | kS0 << 21},
                       {beq(0, 5, 8), lwFp(kS0, 20), 0x14000000 | kS0 << 21}};
  for (const M& m : members) {
    SetUp();
    place({m.word, nop()});
    std::vector<u32> got = translate(m.word);
    ASSERT_GT(got.size(), 2u);
    EXPECT_EQ(got[0], m.load) << listing(got);
    EXPECT_EQ(got[1], m.inverted | (1 + (u32)exitTo(kGuest + 36, 4).size())) << listing(got);
  }
}

TEST_F(RecWords, BranchAndLinkOnR0LinksAndEndsTheBlock) {
  place({bgezal(0, 1), nop()});
  std::vector<u32> got = translate(bgezal(0, 1));
  EXPECT_EQ(end_block, 1u);
  EXPECT_WORDS(got, std::vector<u32>{0x3C108001, 0x36100008, swFp(kS0, 124)} + exitTo(0x80010008, 4));
}

// ---- Idle loops -------------------------------------------------------------------

struct IdleCase {
  const char* name;
  std::vector<u32> words;  // from kGuest; the loop's branch is the last but one
  bool idle;
};

const IdleCase kIdleCases[] = {
    {"a RAM flag", {lw(11, 0, 16), nop(), beq(11, 0, -3), nop()}, true},
    {"I_STAT, the slot writing the loaded register",
     {lw(4, 0x1070, 2), nop(), andi(4, 4, 1), beq(4, 0, -4), lui(4, 0x500)}, true},
    {"a base set in the loop", {lui(8, 0x8008), lw(9, 4, 8), bne(9, 0, -3), nop()}, true},
    {"a jump back", {lw(11, 0, 16), sltiu(12, 11, 5), j(0x80010000), nop()}, true},
    {"a store", {sw(0, 4, 16), lw(11, 0, 16), beq(11, 0, -3), nop()}, false},
    {"a count", {lw(11, 0, 16), addiu(10, 10, 1), beq(11, 0, -3), nop()}, false},
    {"a value carried from the pass before", {addu(12, 11, 0), lw(11, 0, 16), beq(12, 0, -3), nop()}, false},
    {"a base changed after its load", {lui(8, 0x8008), lw(9, 4, 8), lui(8, 0x8009), bne(9, 0, -4), nop()}, false},
    {"a link", {lw(11, 0, 16), bltzal(11, -2), nop()}, false},
    {"a product", {lw(11, 0, 16), mult(11, 11), beq(11, 0, -3), nop()}, false},
    {"a coprocessor move", {mfc0(11, 12), beq(11, 0, -2), nop()}, false},
};

TEST_F(RecWords, IdleLoopsOnlyLoadComputeAndBranchTheSameInEveryPass) {
  for (const IdleCase& c : kIdleCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(guestWrite(kGuest, c.words.data(), c.words.size() * 4), 0);
    EXPECT_EQ(recIsIdleLoop(kGuest, kGuest + 4 * ((u32)c.words.size() - 2)), c.idle);
  }
}

// ---- Random words ---------------------------------------------------------------

// Every word the translators emit for arbitrary guest words is a MIPS I
// instruction (checked in TearDown), and no translation runs past its worst case.
TEST_F(RecWords, RandomGuestWordsEmitOnlyMips1Words) {
  Rng rng(11, 0x3c);
  for (int i = 0; i < 4000; i++) {
    u32 w = rng.next() << 16 ^ rng.next();
    // Branches would go on to translate a delay slot from guest memory, which this test does not
    // fill.
    if (recIsBranchWord(w)) continue;
    // Rewinding would hide earlier words from TearDown, so they are checked here first. The margin
    // of 124 words holds one translation of at most 64 and the stores of eight registers.
    if (recMem > buf_ + 900) {
      for (u32* p = buf_; p < recMem; p++) ASSERT_TRUE(mips1(*p)) << listing({*p}) << " from " << std::hex << w;
      recMem = buf_;
    }
    u32* from = recMem;
    translate(w);
    ASSERT_LE((u8*)recMem - (u8*)from, 256) << std::hex << w;
    // Stores and forgets the mappings now and then, so that words are translated with empty,
    // partly filled and full caches.
    if (i % 8 == 0) {
      regClearJump();
      regReset();
    }
  }
}

// ---- Disassembler ----------------------------------------------------------------

TEST(RecDisasm, TextsOfHostWords) {
  // The branch rows resolve to this address: 0x00800000 + 4 + 3 * 4 = 0x00800010. Their text shows
  // the name only when the label is passed.
  disasm_label l1{0x00800010, "L1"};
  struct T {
    u32 word, pc;
    bool label;
    const char* text;
  };
  // Rows cover the forms that differ from the plain encoding: li for addiu from zero, jalr without
  // its link register when that is ra, and sllv with the value (rt) ahead of the shift amount
  // (rs).
  const T table[] = {
      {0x00000000, 0, false, "nop"},
      {0x0000000C, 0, false, "syscall"},
      {0x0000000D, 0, false, "break"},
      {0x24040005, 0, false, "li a0, 5"},
      {0x24A4FFFF, 0, false, "addiu a0, a1, -1"},
      {0x8FC50014, 0, false, "lw a1, [s8 + 20]"},
      {0x8FC5FFFC, 0, false, "lw a1, [s8 - 4]"},
      {0x00400008, 0, false, "jr v0"},
      {0x0040F809, 0, false, "jalr v0"},
      {0x00402809, 0, false, "jalr a1, v0"},
      {0x00A42021, 0, false, "addu a0, a1, a0"},
      {0x10A00003, 0x00800000, false, "beq a1, zero, 00800010"},
      {0x10A00003, 0x00800000, true, "beq a1, zero, L1"},
      {0x04A10003, 0x00800000, true, "bgez a1, L1"},
      {0x00A42027, 0, false, "nor a0, a1, a0"},
      {0x00A42004, 0, false, "sllv a0, a0, a1"},
      {0x00852004, 0, false, "sllv a0, a1, a0"},
      {0x02000011, 0, false, "mthi s0"},
      {0x00008012, 0, false, "mflo s0"},
      {0x0C100000, 0x00400000, false, "jal 00400000"},
      {0x3C041F80, 0, false, "lui a0, 0x1f80"},
      {0x34840012, 0, false, "ori a0, a0, 0x12"},
      {0x70000000, 0, false, "unknown"},
  };
  for (const T& t : table) {
    char buf[64];
    disasm_mips_instruction(t.word, buf, sizeof buf, t.pc, t.label ? &l1 : nullptr, t.label ? 1 : 0);
    EXPECT_STREQ(buf, t.text) << std::hex << t.word;
  }
}

TEST(RecDisasm, TextIsCutToTheBuffer) {
  disasm_label longLabel{0x00800010, "a_label_name_much_longer_than_the_buffer"};
  char buf[12];
  memset(buf, 'x', sizeof buf);
  // The size passed is 10 although the array has 12 bytes, so a write past the limit would
  // overwrite the filler. Nine characters and the terminator fit, which leaves buf[10] as it was.
  disasm_mips_instruction(0x10A00003, buf, 10, 0x00800000, &longLabel, 1);
  EXPECT_EQ(strlen(buf), 9u);
  EXPECT_EQ(buf[10], 'x');
}

}  // namespace
