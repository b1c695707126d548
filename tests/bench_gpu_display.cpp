// Cost of the display output per frame (NEWGPU_vSinc for a shown frame) and
// of GP0 words through a DMA block (packet assembly and image loads).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/gpu_display.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "sdl/minimal.h"

namespace {

std::vector<u16> g_screen(320 * 240);

void setUpDisplay(u32 mode, u32 first, u32 end) {
  GPU_SelectPluggin(0);
  GPU_init();
  gp2x_sdlwrapper_screen_pixels = g_screen.data();
  displayFrameInfo = false;
  enableFrameLimit = false;
  skipCount = 0;
  skipRate = 1;
  for (u32 i = 0; i < kVramPixels; i++) GPU_FrameBuffer[i] = u16(i * 2654435761u >> 17);
  GPU_writeStatus(0x03000000);
  GPU_writeStatus(0x05000000);
  GPU_writeStatus(0x08000000 | mode);
  GPU_writeStatus(0x07000000 | (end << 10) | first);
}

void BM_vSinc(benchmark::State& state) {
  setUpDisplay(u32(state.range(0)), 16, 256);
  for (auto _ : state) {
    NEWGPU_vSinc();
    benchmark::DoNotOptimize(g_screen.data());
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// 320 x 240 15-bit, 640 x 480 15-bit (interlaced after the first frame),
// 256 x 240 15-bit, 320 x 240 24-bit.
BENCHMARK(BM_vSinc)->Arg(0x01)->Arg(0x07)->Arg(0x00)->Arg(0x11)->ArgName("mode");

void BM_Gp0Words(benchmark::State& state) {
  setUpDisplay(0x01, 16, 256);
  // Flat triangles whose first vertex is out of range: assembled, dispatched
  // and dropped at once, so this is the cost of the decoder itself.
  std::vector<u32> words;
  while (words.size() < 4096) {
    words.push_back(0x20FFFFFF);
    words.push_back(0x00000400);
    words.push_back(0x00100010);
    words.push_back(0x00200010);
    words.push_back(0xE6000000);
  }
  for (auto _ : state) NEWGPU_writeDataMem(words.data(), s32(words.size()));
  state.counters["words/s"] =
      benchmark::Counter(double(state.iterations()) * double(words.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gp0Words);

void BM_ImageLoadWords(benchmark::State& state) {
  setUpDisplay(0x01, 16, 256);
  std::vector<u32> words(256 * 256 / 2, 0x7FFF1234);
  for (auto _ : state) {
    x_start = px = 0;
    x_end = 256;
    py = 0;
    y_end = 256;
    FrameToWrite = 256 * 256;
    NEWGPU_writeDataMem(words.data(), s32(words.size()));
  }
  state.counters["words/s"] =
      benchmark::Counter(double(state.iterations()) * double(words.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImageLoadWords);

}  // namespace
