// Shared fixture of the GPU tests: a freshly installed software GPU with
// cleared video memory and state, and helpers that feed it words.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"

// The start-up of every boot leaves the GPU as at program start.
inline void gpuTestResetState() {
  GPU_SelectPluggin(0);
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
