// Whole guest programs on the interpreter, checked against the same
// computation on the host: a CRC32 written with the test assembler, and a
// sorting workload compiled for the R3000 by the cross compiler, loaded both
// raw and as a PS-X EXE.
#include <cstdio>
#include <cstring>
#include <vector>

#include "guest_crc32.h"
#include "guest_machine.h"
#include "misc.h"
#include "test_support.h"
#include "workload.h"

using namespace gasm;

namespace {

constexpr u32 kHalt = 0x80010008;  // crt0's spin loop after main returns
constexpr u32 kBuffer = 0x80080000;

class InterpreterPrograms : public GuestMachineTest {};

TEST_F(InterpreterPrograms, Crc32MatchesTheHost) {
  std::vector<u8> data(1500);
  u32 s = 12345;
  for (u8& b : data) {
    s = s * 1664525u + 1013904223u;
    b = (u8)(s >> 24);
  }
  ASSERT_EQ(guestWrite(kBuffer, data.data(), data.size()), 0);

  Program p(kGuestBase);
  u32 halt = buildGuestCrc32(p);
  start(p);
  gpr(a0) = kBuffer;
  gpr(a1) = (u32)data.size();

  ASSERT_EQ(intExecuteUntil(halt, 1000000), 0);
  EXPECT_EQ(gpr(v0), hostCrc32(data.data(), data.size()));
}

std::vector<u8> readWorkload() { return readFile(CORVANE_GUEST_WORKLOAD_BIN); }

u32 hostWorkload() {
  static int scratch[WL_COUNT];
  return wl_run(scratch, 20240601u, 977);
}

TEST_F(InterpreterPrograms, CompiledWorkloadMatchesTheHost) {
  std::vector<u8> image = readWorkload();
  ASSERT_FALSE(image.empty()) << CORVANE_GUEST_WORKLOAD_BIN;
  ASSERT_EQ(guestWrite(kGuestBase, image.data(), image.size()), 0);
  regs().pc = kGuestBase;
  gpr(sp) = kExeDefaultStack;
  ASSERT_EQ(intExecuteUntil(kHalt, 20000000), 0) << "the program returned from main";
  u32 expect = hostWorkload();
  EXPECT_NE(expect & 0xFFF00000, 0xBAD00000u) << "the host sorted";
  EXPECT_EQ(gpr(v0), expect);
}

TEST_F(InterpreterPrograms, CompiledWorkloadRunsFromAPsxExe) {
  std::vector<u8> body = readWorkload();
  ASSERT_FALSE(body.empty());
  std::vector<u8> exe(2048, 0);
  EXE_HEADER h;
  memset(&h, 0, sizeof(h));
  memcpy(h.id, "PS-X EXE", 8);
  h.pc0 = kGuestBase;
  h.t_addr = kGuestBase;
  h.t_size = (u32)((body.size() + 2047) / 2048 * 2048);
  h.s_addr = 0x801FF000;
  memcpy(exe.data(), &h, sizeof(h));
  exe.insert(exe.end(), body.begin(), body.end());
  exe.resize(2048 + h.t_size, 0);

  ASSERT_EQ(LoadExeImage(exe.data(), exe.size()), 0);
  EXPECT_EQ(regs().pc, kGuestBase);
  EXPECT_EQ(gpr(sp), 0x801FF000u);
  ASSERT_EQ(intExecuteUntil(kHalt, 20000000), 0);
  EXPECT_EQ(gpr(v0), hostWorkload());
}

}  // namespace
