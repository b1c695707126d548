// The headless runner's helpers: bounded copies into guest memory, PS-X EXE
// images loaded by the one loader with its refusals, and the register dump.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpuAPI/gpuAPI.h"
#include "misc.h"
#include "r3000a_new.h"
#include "run_guest.h"
#include <gtest/gtest.h>

namespace {

class RunGuest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(guestMachineStart(), 0); }

  static std::vector<u8> exe(u32 tAddr, u32 tSize, size_t bodyBytes, u32 sAddr = 0) {
    std::vector<u8> image(2048 + bodyBytes, 0);
    EXE_HEADER h;
    memset(&h, 0, sizeof(h));
    memcpy(h.id, "PS-X EXE", 8);
    h.pc0 = 0x80010000;
    h.gp0 = 0x80090000;
    h.t_addr = tAddr;
    h.t_size = tSize;
    h.s_addr = sAddr;
    memcpy(image.data(), &h, sizeof(h));
    for (size_t i = 0; i < bodyBytes; i++) image[2048 + i] = (u8)(i * 7 + 1);
    return image;
  }
};

TEST_F(RunGuest, WritesAndReadsEveryAreaAProgramMayUse) {
  const u32 value = 0xA5C3F00F;
  for (u32 addr : {0x00001000u, 0x80100000u, 0xA01FFFFCu, 0x1F800000u, 0x1F800FFCu, 0xBFC7FFFCu}) {
    ASSERT_EQ(guestWrite(addr, &value, 4), 0) << std::hex << addr;
    u32 back = 0;
    ASSERT_EQ(guestRead(addr, &back, 4), 0);
    EXPECT_EQ(back, value) << std::hex << addr;
  }
  // RAM mirrors share the bytes.
  u32 back = 0;
  ASSERT_EQ(guestRead(0x80001000, &back, 4), 0);
  EXPECT_EQ(back, value);
}

TEST_F(RunGuest, RefusesSpansOutsideMemoryAndWritesNothing) {
  const struct {
    u32 addr;
    size_t size;
  } bad[] = {
      {0x1FC00000, 4},            // unmapped page
      {0x807FFFF0, 0x20},         // runs past the last RAM mirror
      {0x1F800FF0, 0x20},         // from the scratchpad into the I/O registers
      {0x1F801070, 4},            // an I/O register
      {0xBFC7FFF0, 0x20},         // past the end of the ROM image
      {0xFFFFFFF0, 0x20},         // wraps around the address space
      {0x80000000, 0x900000},     // beyond the RAM mirrors
  };
  for (auto& b : bad) {
    std::vector<u8> data(b.size, 0xEE);
    EXPECT_EQ(guestWrite(b.addr, data.data(), data.size()), -1) << std::hex << b.addr;
    EXPECT_EQ(guestRead(b.addr, data.data(), data.size()), -1) << std::hex << b.addr;
  }
  // The part of a refused span that lies in RAM was left alone.
  u32 tail = 0;
  ASSERT_EQ(guestRead(0x807FFFF0, &tail, 4), 0);
  EXPECT_EQ(tail, 0u);
}

TEST_F(RunGuest, LoadsAPsxExeAndSetsItsRegisters) {
  std::vector<u8> image = exe(0x80010000, 0x800, 0x800, 0x801F0000);
  ASSERT_EQ(LoadExeImage(image.data(), image.size()), 0);
  EXPECT_EQ(psxRegs->pc, 0x80010000u);
  EXPECT_EQ(psxRegs->GPR.n.gp, 0x80090000u);
  EXPECT_EQ(psxRegs->GPR.n.sp, 0x801F0000u);
  std::vector<u8> back(0x800);
  ASSERT_EQ(guestRead(0x80010000, back.data(), back.size()), 0);
  EXPECT_EQ(memcmp(back.data(), image.data() + 2048, back.size()), 0);
}

TEST_F(RunGuest, ExeWithoutAStackGetsTheDefault) {
  std::vector<u8> image = exe(0x80010000, 0, 0);
  ASSERT_EQ(LoadExeImage(image.data(), image.size()), 0);
  EXPECT_EQ(psxRegs->GPR.n.sp, kExeDefaultStack);
}

TEST_F(RunGuest, RefusesBrokenExeImages) {
  std::vector<u8> good = exe(0x80010000, 0x800, 0x800);
  std::vector<u8> wrongId = good;
  wrongId[3] = 'Y';
  std::vector<u8> shortHeader(good.begin(), good.begin() + 1000);
  std::vector<u8> shortBody(good.begin(), good.end() - 1);
  std::vector<u8> outside = exe(0x1FC00000, 0x800, 0x800);
  std::vector<u8> pastRam = exe(0x807FFC00, 0x800, 0x800);
  std::vector<u8> hugeSize = exe(0x80010000, 0xFFFFFFFF, 0x800);
  // Programs load into RAM only, as from the disc.
  std::vector<u8> scratchpad = exe(0x1F800000, 0x400, 0x400);
  std::vector<u8> rom = exe(0xBFC00000, 0x800, 0x800);
  for (auto* img : {&wrongId, &shortHeader, &shortBody, &outside, &pastRam, &hugeSize, &scratchpad, &rom}) {
    const char* why = nullptr;
    psxRegs->pc = 0x12345678;
    EXPECT_EQ(LoadExeImage(img->data(), img->size(), &why), -1);
    EXPECT_NE(why, nullptr);
    EXPECT_EQ(psxRegs->pc, 0x12345678u) << "nothing was set up";
  }
  EXPECT_EQ(LoadExeImage(nullptr, 0), -1);
}

TEST_F(RunGuest, PrintsEveryRegisterByName) {
  psxRegs->pc = 0x80012344;
  psxRegs->GPR.n.v0 = 0x2A;
  psxRegs->GPR.n.ra = 0x80010008;
  psxRegs->GPR.n.sp = 0x801FFF00;
  psxRegs->GPR.n.hi = 0xFEED;
  psxRegs->CP0.n.EPC = 0x80000080;
  char text[2048] = {};
  FILE* f = fmemopen(text, sizeof(text) - 1, "w");
  ASSERT_NE(f, nullptr);
  guestPrintRegisters(f);
  fclose(f);
  std::string s(text);
  for (const char* want : {"pc=80012344 ", "v0=0000002a", "ra=80010008", "hi=0000feed", "epc=80000080", "r0=00000000",
                           "sp=801fff00", "status=10900000"})
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
}

// A run asked for frames ends shortly after that many vertical blanks, on
// either core, and a budget spent first says so.
u32 g_blanks = 0, g_lastBlankCycle = 0;
void (*g_innerVSinc)() = nullptr;
void countingVSinc() {
  g_blanks++;
  g_lastBlankCycle = psxRegs->cycle;
  g_innerVSinc();
}

TEST_F(RunGuest, RunsForFramesEndAfterThatManyVerticalBlanks) {
  const u32 spin[2] = {0x1000FFFF, 0};  // b . ; nop
  for (bool rec : {false, true}) {
    SCOPED_TRACE(rec ? "recompiler" : "interpreter");
    ASSERT_EQ(guestMachineStart(), 0);
    guestGpuStart();
    g_innerVSinc = GPU_vSinc;
    GPU_vSinc = countingVSinc;
    g_blanks = 0;
    ASSERT_EQ(guestWrite(0x80010000, spin, sizeof(spin)), 0);
    psxRegs->pc = 0x80010000;
    ASSERT_EQ(guestRun(rec, false, 0, ~0u, 3), 0);
    EXPECT_EQ(g_blanks, 3u);
    EXPECT_LT(psxRegs->cycle - g_lastBlankCycle, 4096u) << "the run ended soon after the third";
    EXPECT_EQ(guestRun(rec, false, 0, 1000, 3), 2) << "the budget ran out first";
    // The stop address still ends a run asked for frames.
    EXPECT_EQ(guestRun(rec, true, 0x80010000, ~0u, 3), 0);
    EXPECT_EQ(g_blanks, 3u);
    GPU_vSinc = g_innerVSinc;
  }
}

// The guest's printf where C's rules meet the bounds: a width past the cap,
// strings cut at their area's end, a conversion that would write memory, a
// format that ends inside a conversion, a 64-bit argument at its aligned
// slot, arguments on the stack.
TEST_F(RunGuest, PrintfFormatsAsCWithinItsBounds) {
  constexpr u32 kFormat = 0x80100000, kStack = 0x801FFF00;
  const u8 unterminated[2] = {'a', 'b'};
  ASSERT_EQ(guestWrite(0x1F800FFE, unterminated, 2), 0);  // the scratchpad's last bytes
  const char hello[] = "hello";
  ASSERT_EQ(guestWrite(0x80100100, hello, sizeof(hello)), 0);
  struct Case {
    const char* format;
    u32 a1, a2, a3;
    const char* want;
  } cases[] = {
      {"[%40d]", 5, 0, 0, "[                               5]"},
      {"[%-*d]", (u32)-40, 5, 0, "[5                               ]"},
      {"[%.40d]", 5, 0, 0, "[00000000000000000000000000000005]"},
      {"[%s]", 0x1F800FFE, 0, 0, "[(null)]"},
      {"[%.2s|%.1s]", 0x1F800FFE, 0x1F800FFE, 0, "[ab|a]"},
      {"[%.3s|%s]", 0x1F800FFE, 0x00900000, 0, "[(null)|(null)]"},
      {"[%-7s|%.*s]", 0x80100100, 3, 0x80100100, "[hello  |hel]"},
      {"[%n]", 0x80100200, 0, 0, "[%n]"},
      {"abc%-08", 1, 0, 0, "abc"},
      {"[%lld]", 7, 0x89ABCDEF, 0x01234567, "[81985529216486895]"},
      {"[%d %d %d %d %d]", 1, 2, 3, "[1 2 3 4 5]"},
      {"[%+.0d|% .0d|%#.0o]", 0, 0, 0, "[+| |0]"},
      {"[%#x|%#X|%#o]", 0, 0xAB, 0, "[0|0XAB|0]"},
  };
  const u32 stackWords[2] = {4, 5};
  ASSERT_EQ(guestWrite(kStack + 16, stackWords, sizeof(stackWords)), 0);
  const u32 marker = 0x5A5A5A5A;
  ASSERT_EQ(guestWrite(0x80100200, &marker, 4), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(guestWrite(kFormat, c.format, strlen(c.format) + 1), 0);
    psxRegs->GPR.n.a0 = kFormat;
    psxRegs->GPR.n.a1 = c.a1;
    psxRegs->GPR.n.a2 = c.a2;
    psxRegs->GPR.n.a3 = c.a3;
    psxRegs->GPR.n.sp = kStack;
    std::string out;
    guestPrintf(&out);
    EXPECT_EQ(out, c.want);
  }
  u32 back = 0;
  ASSERT_EQ(guestRead(0x80100200, &back, 4), 0);
  EXPECT_EQ(back, marker) << "%n wrote nothing";
}

}  // namespace
