// Shared fixture of the GPU tests: a freshly installed software GPU with
// cleared video memory and state, and helpers that feed it words.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"

inline void gpuTestResetState() {
  GPU_SelectPluggin(0);
  memset(GPU_FrameBuffer, 0, sizeof GPU_FrameBuffer);
  memset(&PacketBuffer, 0, sizeof PacketBuffer);
  PacketCount = 0;
  PacketIndex = 0;
  FrameToWrite = 0;
  FrameToRead = 0;
  px = py = x_start = x_end = y_end = 0;
  pvram = GPU_FrameBuffer;
  memset(DrawingArea, 0, sizeof DrawingArea);
  memset(DrawingOffset, 0, sizeof DrawingOffset);
  memset(DisplayArea, 0, sizeof DisplayArea);
  MaskU = MaskV = 0;
  TBA = CBA = nullptr;
  BLEND_MODE = TEXT_MODE = 0;
  Masking = 0;
  PixelMSB = 0;
  GP0 = 0;
  isPAL = 0;
  isSkip = isSkipOutput = 0;
  linesInterlace = 0;
  GPU_init();
}

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override { gpuTestResetState(); }
};

inline void gpuWrite(std::initializer_list<u32> words) {
  for (u32 w : words) GPU_writeData(w);
}

inline void gpuWriteBlock(std::vector<u32> words) { GPU_writeDataMem(words.data(), s32(words.size())); }

inline u16 vram(u32 x, u32 y) { return GPU_FrameBuffer[y * 1024 + x]; }
inline void setVram(u32 x, u32 y, u16 v) { GPU_FrameBuffer[y * 1024 + x] = v; }

// Opens a transfer window the way the load and store commands do.
inline void gpuOpenWindow(bool load, s32 x, s32 y, s32 w, s32 h) {
  x_start = px = x;
  x_end = x + w;
  py = y;
  y_end = y + h;
  pvram = &GPU_FrameBuffer[y * 1024];
  (load ? FrameToWrite : FrameToRead) = w * h;
  GPU_GP1 |= kGP1TransferOpen;
}
