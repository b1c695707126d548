// The GPU back-end registry: selection fills the ten entry points, a failed
// selection leaves a back end that does nothing (never a null pointer).
#include <gtest/gtest.h>

#include "gpuAPI/newGPU/gpu_display.h"
#include "gpu_test_support.h"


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

// The globals are read without a reset, so this holds only while no test run earlier in the
// process has changed one.
TEST(GpuRegistry, FrameSettingsStartValues) {
  EXPECT_EQ(skipCount, 0);
  EXPECT_EQ(skipRate, 1);
  EXPECT_TRUE(displayFrameInfo);
  EXPECT_FALSE(enableFrameLimit);
  EXPECT_FALSE(enableAbbeyHack);
  EXPECT_FALSE(displayGpuStats);
  EXPECT_FALSE(displayVideoMemory);
  EXPECT_FALSE(activeNullGPU);
  EXPECT_EQ(linesInterlace_user, 0);
  EXPECT_EQ(linesInterlace, 0);
  // The rates the frame-rate line shows before the first measurement.
  EXPECT_EQ(vsincRate, 60);
  EXPECT_EQ(frameRate, 60);
  EXPECT_EQ(realRate, 60);
  EXPECT_TRUE(hardframeskip_line && hardframeskip_poly && hardframeskip_sprite && hardframeskip_image &&
              hardframeskip_blit);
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

TEST(GpuRegistry, NamesAndCount) {
  EXPECT_EQ(GPU_GetNumPluggin(), 5u);
  const char* names[] = {"newGpu", "glGpu", "pspGpu", "morvatGpu", "dummyGpu", "unknownGPU", "unknownGPU"};
  const u32 idx[] = {0, 1, 2, 3, 4, 5, 1000};
  for (int i = 0; i < 7; i++) EXPECT_STREQ(GPU_GetPluginName(idx[i]), names[i]);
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
