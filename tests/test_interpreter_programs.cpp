// Whole guest programs on the interpreter, checked against the same
// computation on the host: a CRC32 written with the test assembler, and a
// sorting workload compiled for the R3000 by the cross compiler, loaded both
// raw and as a PS-X EXE.
#include <cstdio>
#include <cstring>
#include <vector>

#include "guest_machine.h"
#include "misc.h"

#include "workload.h"

using namespace gasm;

namespace {

constexpr u32 kHalt = 0x80010008;  // crt0's spin loop after main returns
constexpr u32 kBuffer = 0x80080000;

u32 hostCrc32(const u8* p, size_t n) {
  u32 crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

class InterpreterPrograms : public GuestMachineTest {};

TEST_F(InterpreterPrograms, Crc32MatchesTheHost) {
  std::vector<u8> data(1500);
  u32 s = 12345;
  for (u8& b : data) {
    s = s * 1664525u + 1013904223u;
    b = (u8)(s >> 24);
  }
  ASSERT_EQ(guestWrite(kBuffer, data.data(), data.size()), 0);

  // a0 = buffer, a1 = length; v0 = CRC32 (bitwise, reflected polynomial).
  Program p(kGuestBase);
  li(p, t3, 0xEDB88320);
  p << addiu(v0, zero, -1);
  u32 loop = p.here();
  size_t toDone = p.reserve();  // beq a1, zero, done
  p << nop() << lbu(t0, 0, a0) << addiu(a0, a0, 1) << xor_(v0, v0, t0) << addiu(t1, zero, 8);
  u32 bit = p.here();
  p << andi(t2, v0, 1) << srl(v0, v0, 1);
  size_t toSkip = p.reserve();                 // beq t2, zero, skip
  p << addiu(t1, t1, -1);                      // delay slot: count the bit either way
  p << xor_(v0, v0, t3);
  u32 skip = p.here();
  p << bne(t1, zero, p.offsetTo(bit)) << nop();
  p << j(loop) << addiu(a1, a1, -1);           // delay slot: count the byte
  u32 done = p.here();
  p.patch(toDone, beq(a1, zero, p.offsetFrom(toDone, done)));
  p.patch(toSkip, beq(t2, zero, p.offsetFrom(toSkip, skip)));
  p << nor(v0, v0, zero);
  u32 halt = p.here();
  p << b(-1) << nop();
  start(p);
  gpr(a0) = kBuffer;
  gpr(a1) = (u32)data.size();

  ASSERT_EQ(intExecuteUntil(halt, 1000000), 0);
  EXPECT_EQ(gpr(v0), hostCrc32(data.data(), data.size()));
}

std::vector<u8> readWorkload() {
  std::vector<u8> bytes;
  FILE* f = fopen(CORVANE_GUEST_WORKLOAD_BIN, "rb");
  if (!f) return bytes;
  u8 buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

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
