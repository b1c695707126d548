// The handheld's clock control, over a fake register backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common.h"
#include "cpudingux.h"

namespace {

// One register write as the fake backend saw it. The width is part of the comparison, so a 16-bit
// write in place of a 32-bit one fails even with the right value.
struct Write {
  u32 block, offset, value, width;
  bool operator==(const Write& o) const {
    return block == o.block && offset == o.offset && value == o.value && width == o.width;
  }
};
std::vector<Write> writes;
int opens = 0, closes = 0;
int fakeOpenResult = 0;

int fakeOpen() {
  opens++;
  return fakeOpenResult;
}
void fakeWrite32(u32 block, u32 offset, u32 value) { writes.push_back({block, offset, value, 32}); }
void fakeWrite16(u32 block, u32 offset, u16 value) { writes.push_back({block, offset, value, 16}); }
void fakeClose() { closes++; }
const cpu_clock_backend fakeRegs = {fakeOpen, fakeWrite32, fakeWrite16, fakeClose};

// The writes expected for one clock change, in order: the divider goes in before the PLL value,
// and the refresh value goes last, to two registers, as 16 bits.
std::vector<Write> programmed(u32 pll, u32 divider, u32 refresh) {
  return {{CPU_CLOCK_CPM, 0x6C, divider, 32},
          {CPU_CLOCK_CPM, 0x00, 0x40022220, 32},
          {CPU_CLOCK_CPM, 0x10, pll, 32},
          {CPU_CLOCK_EMC, 0x8C, refresh, 16},
          {CPU_CLOCK_EMC, 0x88, refresh, 16}};
}

class CpuClock : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_clock_regs = &fakeRegs;
    writes.clear();
    opens = closes = 0;
    fakeOpenResult = 0;
    // Setting the current clock again writes nothing, so each test needs a known starting clock.
    loc_clock_in_mhz = 200;
  }
  void TearDown() override { cpu_clock_regs = &cpu_clock_devmem; }
};

TEST_F(CpuClock, EachClockProgramsThePllTheDividerAndTheRefresh) {
  struct Case {
    u32 mhz, pll, divider, refresh;
  };
  // The PLL field in bits 23 and up is the clock divided by 6, rounded down, minus 2: 336 / 6 - 2
  // = 54, and 54 << 23 is 0x1B000000.
  const Case cases[] = {
      {336, 0x1B000120, 2, 123},
      // 1e9 / 300e6 = 3 ns, 15625 / 3 = 5208, >> 6 = 81, + 1.
      {300, (48u << 23) | 0x120, 2, 82},
      // 1e9 / 430e6 = 2 ns, 15625 / 2 = 7812, >> 6 = 122, + 1.
      {430, (69u << 23) | 0x120, 3, 123},
  };
  ASSERT_EQ(cpu_init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    writes.clear();
    cpu_set_clock(c.mhz);
    EXPECT_EQ(writes, programmed(c.pll, c.divider, c.refresh));
    EXPECT_EQ(cpu_get_clock(), c.mhz);
  }
  // 200 MHz: (33 - 2) << 23, divider 1, 15625 / 5 >> 6 + 1 = 49.
  writes.clear();
  cpu_set_clock(200);
  EXPECT_EQ(writes, programmed(0x0F800120, 1, 49));
}

// 200 and 430 are the last clocks that get programmed; 199 and 431 fall just outside.
// cpu_get_clock then reports a clock that the registers do not run at.
TEST_F(CpuClock, ClocksOutsideTheRangeAreRecordedButNotProgrammed) {
  ASSERT_EQ(cpu_init(), 0);
  for (u32 mhz : {150u, 180u, 199u, 431u, 1000u}) {
    writes.clear();
    cpu_set_clock(mhz);
    EXPECT_TRUE(writes.empty()) << mhz;
    EXPECT_EQ(cpu_get_clock(), mhz);
  }
  cpu_set_clock(336);
  writes.clear();
  cpu_set_clock(336);
  EXPECT_TRUE(writes.empty()) << "the same clock again changes nothing";
}

// A failed open blocks the direct pll_init call as well as cpu_set_clock, while the requested
// clock is still recorded.
TEST_F(CpuClock, WithoutTheRegistersNothingIsWritten) {
  fakeOpenResult = -1;
  EXPECT_EQ(cpu_init(), -1);
  cpu_set_clock(336);
  pll_init(336000000);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(cpu_get_clock(), 336u);
}

TEST_F(CpuClock, ThisHostIsNotTheHandheld) {
  cpu_clock_regs = &cpu_clock_devmem;
  EXPECT_EQ(cpu_init(), -1);
  cpu_set_clock(336);  // nothing mapped: nothing may be written
  EXPECT_EQ(cpu_get_clock(), 336u);
}

TEST_F(CpuClock, ShuttingDownReturnsTo200MhzFirst) {
  // Runs in a child process, so its changes to the globals do not reach this one and the second
  // check starts at 200 MHz with an empty write list. The child reports its verdict through its
  // exit code.
  EXPECT_EXIT(
      {
        cpu_init();
        cpu_set_clock(400);
        writes.clear();
        cpu_deinit();
        bool ok = writes == programmed(0x0F800120, 1, 49) && closes == 1 &&
                  cpu_get_clock() == 200 && fdbg == nullptr;
        _Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Still at 200 MHz: nothing to program, the registers are only let go.
  EXPECT_EXIT(
      {
        cpu_init();
        cpu_deinit();
        _Exit(writes.empty() && closes == 1 && cpu_get_clock() == 200 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
