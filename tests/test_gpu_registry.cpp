// The GPU back-end registry: selection fills the ten entry points, a failed
// selection leaves a back end that does nothing (never a null pointer).
#include <gtest/gtest.h>

#include "gpuAPI/newGPU/gpu_display.h"
#include "gpu_test_support.h"
#include "misc.h"

#include <set>
#include <string>

namespace {

// The ten pointers are kept as untyped addresses because their function types differ. A plain
// array of pointers has no padding, so one memcmp compares a whole back end; a slot has meaning
// only by its position.
struct EntryPoints {
  void* p[10];
  bool operator==(const EntryPoints& o) const { return memcmp(p, o.p, sizeof p) == 0; }
};

// Reads the global entry points afresh at each call, so a selection made between two calls shows.
// The order must be that of kNewGpu, slot for slot.
EntryPoints current() {
  return {{reinterpret_cast<void*>(GPU_init), reinterpret_cast<void*>(GPU_done),
           reinterpret_cast<void*>(GPU_freeze), reinterpret_cast<void*>(GPU_vSinc),
           reinterpret_cast<void*>(GPU_dmaChain), reinterpret_cast<void*>(GPU_writeDataMem),
           reinterpret_cast<void*>(GPU_readDataMem), reinterpret_cast<void*>(GPU_writeData),
           reinterpret_cast<void*>(GPU_writeStatus), reinterpret_cast<void*>(GPU_readData)}};
}

const EntryPoints kNewGpu = {{reinterpret_cast<void*>(NEWGPU_init), reinterpret_cast<void*>(NEWGPU_done),
                              reinterpret_cast<void*>(NEWGPU_freeze), reinterpret_cast<void*>(NEWGPU_vSinc),
                              reinterpret_cast<void*>(NEWGPU_dmaChain),
                              reinterpret_cast<void*>(NEWGPU_writeDataMem),
                              reinterpret_cast<void*>(NEWGPU_readDataMem),
                              reinterpret_cast<void*>(NEWGPU_writeData),
                              reinterpret_cast<void*>(NEWGPU_writeStatus),
                              reinterpret_cast<void*>(NEWGPU_readData)}};

// Before any choice, the frame skip in force is the one the menus' skip row
// shows (their tables, indexed by skipValue), and it skips no frame.
TEST(GpuRegistry, FrameSkipStartsAsTheMenusShowIt) {
  ASSERT_GE(skipValue, 0);
  ASSERT_LT(skipValue, 9);
  EXPECT_EQ(skipCount, skipCountTable[skipValue]);
  EXPECT_EQ(skipRate, skipRateTable[skipValue]);
  EXPECT_EQ(skipCount, 0);
}

TEST(GpuRegistry, EntryPointsAreNeverNull) {
  // Before any selection, after a failed one and after register_NOGPU.
  for (int step = 0; step < 3; step++) {
    // Step 0 checks whatever an earlier test left installed, which may be the software back end; 7
    // lies past the five rows and so fails.
    if (step == 1) {
      EXPECT_FALSE(GPU_SelectPluggin(7));
    }
    if (step == 2) {
      EXPECT_TRUE(register_NOGPU());
    }
    for (void* p : current().p) EXPECT_NE(p, nullptr) << "step " << step;
    // Calls through the do-nothing back end are harmless.
    if (current() == kNewGpu) continue;
    // Reached only while the software functions are not installed. The values show that the
    // four-word read leaves the first word of block as it was.
    u32 block[4] = {1, 2, 3, 4};
    GPU_writeData(0x02000000);
    GPU_writeStatus(0x00000000);
    GPU_writeDataMem(block, 4);
    GPU_readDataMem(block, 4);
    GPU_dmaChain(block, 0);
    GPU_vSinc();
    GPU_done();
    EXPECT_EQ(GPU_readData(), 0u);
    EXPECT_FALSE(GPU_init());
    GPUFreeze* none = nullptr;
    EXPECT_FALSE(GPU_freeze(true, none));
    EXPECT_EQ(block[0], 1u);
  }
}

TEST(GpuRegistry, SelectingTheSoftwareGpuInstallsItsTenFunctionsInOrder) {
  EXPECT_TRUE(GPU_SelectPluggin(0));
  EXPECT_TRUE(current() == kNewGpu);
}

TEST(GpuRegistry, OutOfRangeSelectionFailsAndUninstalls) {
  // Installing first gives the last check its force: the failed selections must remove this back
  // end, not keep it. Index 5 is the first past the table.
  ASSERT_TRUE(GPU_SelectPluggin(0));
  EXPECT_FALSE(GPU_SelectPluggin(5));
  EXPECT_FALSE(GPU_SelectPluggin(0xFFFFFFFF));
  for (void* p : current().p) EXPECT_NE(p, nullptr);
  EXPECT_FALSE(current() == kNewGpu);
}

TEST(GpuRegistry, StubRowsSucceedAndKeepTheInstalledBackEnd) {
  // Row 0 goes in first so that a stub row that replaced even one pointer, or cleared them, fails
  // the comparison.
  ASSERT_TRUE(GPU_SelectPluggin(0));
  for (u32 row = 1; row <= 4; row++) {
    EXPECT_TRUE(GPU_SelectPluggin(row));
    EXPECT_TRUE(current() == kNewGpu) << "row " << row;
  }
}

// Every row the count names can be selected and has a name of its own; past
// the count nothing can be selected and the name says so.
TEST(GpuRegistry, EveryCountedRowIsSelectableAndNamed) {
  const u32 count = GPU_GetNumPluggin();
  ASSERT_GT(count, 0u);
  std::set<std::string> names;
  for (u32 row = 0; row < count; row++) {
    EXPECT_TRUE(GPU_SelectPluggin(row)) << row;
    EXPECT_STRNE(GPU_GetPluginName(row), "unknownGPU") << row;
    EXPECT_TRUE(names.insert(GPU_GetPluginName(row)).second) << "row " << row << " repeats a name";
  }
  for (u32 row : {count, count + 1, 1000u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(GPU_SelectPluggin(row)) << row;
    EXPECT_STREQ(GPU_GetPluginName(row), "unknownGPU") << row;
  }
  EXPECT_STREQ(GPU_GetPluginName(0), "newGpu");
}

TEST(GpuRegistry, SoftwareGpuInitReportsSuccessAndNullFreezeIsRefused) {
  ASSERT_TRUE(GPU_SelectPluggin(0));
  EXPECT_TRUE(GPU_init());
  // A marker in the GPU state: a freeze refused for a null block, in either direction, must leave
  // it untouched.
  GPU_GP1 = 0x12345678;
  EXPECT_FALSE(GPU_freeze(true, nullptr));
  EXPECT_FALSE(GPU_freeze(false, nullptr));
  EXPECT_EQ(GPU_GP1, 0x12345678u);
}

}  // namespace
