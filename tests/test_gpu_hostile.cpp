// Hostile guest data: seeded random GP0 and GP1 words, DMA blocks and lists
// (with cycles and full-length packets), reads and display output. Run under
// the sanitizers these must neither touch memory outside the GPU's nor hang;
// the zeroed tail behind video memory must stay zero.
#include <gtest/gtest.h>


#include "gpuAPI/newGPU/gpu_display.h"
#include "gpu_test_support.h"
#include "test_support.h"
#include "sdl/minimal.h"

namespace {

class GpuHostile : public GpuTest {
 protected:
  Rng rng{0xC0FFEE};
  std::vector<u16> screenBuffer = std::vector<u16>(320 * 240);
  void SetUp() override {
    GpuTest::SetUp();
    gp2x_sdlwrapper_screen_pixels = screenBuffer.data();
    enableFrameLimit = false;
    curDelay = 0;
    displayFrameInfo = false;
  }
  void TearDown() override { gp2x_sdlwrapper_screen_pixels = nullptr; }

  u32 pick(u32 n) { return rng() % n; }

  // A GP0 word: mostly a command byte with random fields, sometimes anything.
  u32 gp0Word() {
    static const u32 commands[] = {0x02, 0x20, 0x24, 0x2C, 0x34, 0x3E, 0x42, 0x4A, 0x52, 0x5E, 0x60, 0x66,
                                   0x6C, 0x74, 0x7E, 0x80, 0xA0, 0xC0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6};
    switch (pick(4)) {
      case 0: return (commands[pick(24)] << 24) | (rng() & 0xFFFFFF);
      case 1: return 0x50005000 | (rng() & 0x0FFF0FFF);  // polyline terminators
      case 2: return rng() & 0x03FF01FF;                   // plausible coordinates
      default: return rng();
    }
  }
  u32 gp1Word() {
    static const u32 commands[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x10, 0x11, 0xFF};
    return (commands[pick(12)] << 24) | (rng() & 0xFFFFFF);
  }
  void checkTail() {
    for (u32 i = 0; i < kVramGuardPixels; i++) ASSERT_EQ(GPU_FrameBuffer[kVramPixels + i], 0) << i;
  }
};

TEST_F(GpuHostile, RandomPortAndControlWords) {
  for (int round = 0; round < 400; round++) {
    for (int i = 0; i < 500; i++) {
      switch (pick(16)) {
        case 0: GPU_writeStatus(gp1Word()); break;
        case 1: GPU_readData(); break;
        case 2: GPU_vSinc(); break;
        default: GPU_writeData(gp0Word()); break;
      }
    }
    EXPECT_GE(PacketCount, 0);
    EXPECT_LE(PacketCount, 15);
    EXPECT_LE(TEXT_MODE, 0x60u);
  }
  checkTail();
}

TEST_F(GpuHostile, ExtremeTransfersAndDisplays) {
  // Windows at the far corner, as wide and tall as the fields allow.
  const u32 windows[][2] = {{0x01FF03FF, 0xFFFFFFFF}, {0x01FF03FC, 0x00400040}, {0, 0x02000400}, {0x01FF0000, 1}};
  for (auto [where, size] : windows) {
    for (u32 cmd : {0xA0000000u, 0xC0000000u}) {
      gpuTestResetState();
      gpuWrite({cmd, where, size});
      std::vector<u32> block(4096, 0x7FFF7FFF);
      GPU_writeDataMem(block.data(), s32(block.size()));
      GPU_readDataMem(block.data(), s32(block.size()));
      for (int i = 0; i < 100; i++) GPU_readData();
      GPU_writeStatus(0x01000000);
    }
  }
  // Moves and fills of every extreme.
  gpuWrite({0x80000000, 0x01FF03FF, 0x01FF03F0, 0xFFFFFFFF});
  gpuWrite({0x80000000, 0x00000000, 0x00010001, 0x01FFFFFF});
  gpuWrite({0x02FFFFFF, 0x80008000, 0xFFFFFFFF});
  gpuWrite({0x027FFFFF, 0x7FFF7FFF, 0x7FFF7FFF});
  // Drawing area reaching row 1023, mode 3 texture pages, then primitives.
  gpuWrite({0xE3000000, 0xE4FFFFFF, 0xE5000000, 0xE1000180, 0xE2FFFFFF});
  gpuWrite({0x7C808080, 0x01F003F0, 0x7FFFFFFF});
  gpuWrite({0x65808080, 0x01F003F0, 0xFFFFFFFF, 0x7FFF7FFF});
  gpuWrite({0x2E808080, 0x03FF03FF, 0xFFFFFFFF, 0xFC00FC00, 0x01FFFFFF, 0x03FFFC00, 0xFFFF, 0x03FF03FF, 0xFFFF});
  gpuWrite({0x3C808080, 0x01FF0000, 0xFFFF7FFF, 0x00FFFFFF, 0x03FF03FF, 0x01FFFFFF, 0x00808080, 0x000003FF,
            0xFFFF, 0x00FFFFFF, 0x03FF0000, 0xFFFF});
  gpuWrite({0x40FFFFFF, 0x03FF03FF, 0x00000000, 0x60FFFFFF, 0x01000000, 0x7FFF7FFF});
  // Display read-out at the far corner in every mode.
  for (u32 mode = 0; mode < 0x80; mode++) {
    GPU_writeStatus(0x03000000);
    GPU_writeStatus(0x05000000 | (511 << 10) | 1023);
    GPU_writeStatus(0x07000000 | (0x3FF << 10));
    GPU_writeStatus(0x08000000 | mode);
    gpuVideoOutput();
  }
  checkTail();
}

TEST_F(GpuHostile, RandomListsWithCyclesEnd) {
  std::vector<u32> ram(0x200000 / 4);
  for (int round = 0; round < 40; round++) {
    for (u32& w : ram) w = gp0Word();
    // Headers: full-length packets, self-links, links back, links to the end.
    u32 address = pick(0x80000) * 4;
    const u32 start = address;
    for (int h = 0; h < 2000; h++) {
      u32 next;
      switch (pick(6)) {
        case 0: next = start; break;
        case 1: next = address; break;
        case 2: next = 0xFFFFFF; break;
        default: next = pick(0x80000) * 4; break;
      }
      ram[(address & 0x1FFFFC) / 4] = (pick(2) ? 0xFF000000 : (rng() & 0xFF000000)) | next;
      if (next == 0xFFFFFF) break;
      address = next;
    }
    GPU_dmaChain(ram.data(), start);
    EXPECT_EQ(GPU_GP1 & 0x14000000, 0x14000000u);
  }
  checkTail();
}

}  // namespace
