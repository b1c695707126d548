// Set-up shared by the GPU benchmarks (Google Benchmark's and the target
// instruction counts of corvane-bench-target).
#pragma once

#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/newGPU.h"

// The software GPU with the whole of video memory as drawing area, video
// memory full of varied texels (none transparent) and the given environment
// (texture page, mask settings).
inline void gpuBenchSetUp(u32 page, u32 maskSettings = 0) {
  GPU_SelectPluggin(0);
  GPU_init();
  for (u32 i = 0; i < kVramPixels; ++i) GPU_FrameBuffer[i] = (u16)((i * 2654435761u) >> 17) | 1;
  GPU_writeData(0xE3000000);
  GPU_writeData(0xE4000000 | (511u << 10) | 1023u);
  GPU_writeData(0xE5000000);
  GPU_writeData(0xE1000000 | page);
  GPU_writeData(0xE6000000 | maskSettings);
  isSkip = isSkipOutput = 0;
}
