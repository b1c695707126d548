// A test fixture around a headless machine: reset before every test, guest
// programs loaded from the assembler, single steps and bounded runs of the
// interpreter, and the probe cleared.
#pragma once

#include <gtest/gtest.h>

#include "counters_new.h"
#include "guest_asm.h"
#include "interp_probe.h"
#include "interpreter/interpreter.h"
#include "r3000a_new.h"
#include "run_guest.h"

// Where test programs start, as a PS-X EXE would.
constexpr u32 kGuestBase = 0x80010000;

class GuestMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(guestMachineStart(), 0);
    savedCycleMult_ = PsxCycleMult;
    probeClear();
  }
  void TearDown() override {
    PsxCycleMult = savedCycleMult_;
    probeClear();
  }

  static psxRegisterFile& regs() { return *psxRegs; }
  static u32& gpr(u32 n) { return psxRegs->GPR.r[n]; }

  // Places the program in guest memory (pc unchanged).
  static void load(const gasm::Program& p) {
    ASSERT_EQ(guestWrite(p.base(), p.words().data(), p.bytes()), 0);
  }
  // Places the program and points pc at its first word.
  static void start(const gasm::Program& p) {
    load(p);
    psxRegs->pc = p.base();
  }
  static u32 read32(u32 addr) {
    u32 v = 0;
    EXPECT_EQ(guestRead(addr, &v, 4), 0);
    return v;
  }
  static void write32(u32 addr, u32 v) { ASSERT_EQ(guestWrite(addr, &v, 4), 0); }

  // One dispatch step of the main run (a taken branch includes its delay slot).
  static void step() { intExecuteFor(1); }

  // True when the probe saw a 32-bit read of addr.
  static bool probeRead(u32 addr) {
    for (u32 a : probe.memRead32)
      if (a == addr) return true;
    return false;
  }

 private:
  s32 savedCycleMult_ = 2;
};


