// Fill rate of the rasteriser: pixels per second of polygons (flat, Gouraud,
// textured in each mode, semi-transparent), sprites and lines, drawn by their
// GP0 handlers from a ready packet (the cost of the set-up and the drivers,
// not of the packet assembly).
#include <benchmark/benchmark.h>

#include <cstring>

#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpu_bench_support.h"
#include "gpu_words.h"

namespace {

void setUp(u32 page, u32 maskSettings = 0) { gpuBenchSetUp(page, maskSettings); }

void run(benchmark::State& state, void (*handler)(), const u32* words, u32 count, u64 pixelsPerCall) {
  for (auto _ : state) {
    std::memcpy(PacketBuffer.U4, words, count * sizeof(u32));
    handler();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((s64)(state.iterations() * pixelsPerCall));
  state.counters["pixels/s"] = benchmark::Counter((double)(state.iterations() * pixelsPerCall), benchmark::Counter::kIsRate);
}

// A right triangle with legs of 256 pixels: 32,896 pixels.
constexpr u64 kTrianglePixels = 256 * 257 / 2;
// Texture page at x 512 (colour mode in bits 7-8), palette at row 480.
constexpr u32 kClut = 480 << 6;
u32 page(u32 colourMode, u32 semi = 0) { return 8 | (semi << 5) | (colourMode << 7); }

void BM_FlatTriangle(benchmark::State& state) {
  setUp(0);
  const u32 w[] = {0x20808080, pos(0, 0), pos(256, 0), pos(0, 256)};
  run(state, gpuSendPacketFunction<0x20>, w, 4, kTrianglePixels);
}
BENCHMARK(BM_FlatTriangle);

void BM_FlatTriangleSemiTransparent(benchmark::State& state) {
  setUp(page(0, (u32)state.range(0)));
  const u32 w[] = {0x22808080, pos(0, 0), pos(256, 0), pos(0, 256)};
  run(state, gpuSendPacketFunction<0x22>, w, 4, kTrianglePixels);
}
BENCHMARK(BM_FlatTriangleSemiTransparent)->DenseRange(0, 3)->ArgName("mode");

void BM_GouraudTriangle(benchmark::State& state) {
  setUp(0);
  const u32 w[] = {0x300000FF, pos(0, 0), 0x0000FF00, pos(256, 0), 0x00FF0000, pos(0, 256)};
  run(state, gpuSendPacketFunction<0x30>, w, 6, kTrianglePixels);
}
BENCHMARK(BM_GouraudTriangle);

// Textured, modulated: mode 0 4-bit, 1 8-bit, 2 15-bit.
void BM_TexturedTriangle(benchmark::State& state) {
  const u32 mode = (u32)state.range(0);
  setUp(0);
  const u32 w[] = {0x24808080, pos(0, 0), (kClut << 16) | 0, pos(256, 0), (page(mode) << 16) | 0xFF, pos(0, 256), 0xFF00};
  run(state, gpuSendPacketFunction<0x24>, w, 7, kTrianglePixels);
}
BENCHMARK(BM_TexturedTriangle)->DenseRange(0, 2)->ArgName("colour_mode");

void BM_GouraudTexturedTriangle(benchmark::State& state) {
  const u32 mode = (u32)state.range(0);
  setUp(0);
  const u32 w[] = {0x340000FF, pos(0, 0), (kClut << 16) | 0, 0x0000FF00, pos(256, 0), (page(mode) << 16) | 0xFF,
                   0x00FF0000, pos(0, 256), 0xFF00};
  run(state, gpuSendPacketFunction<0x34>, w, 9, kTrianglePixels);
}
BENCHMARK(BM_GouraudTexturedTriangle)->DenseRange(0, 2)->ArgName("colour_mode");

// Games draw mostly small polygons, where the set-up and the per-row work
// weigh as much as the pixels: right triangles with legs of 8 and 16 pixels
// (36 and 136 pixels).
void BM_SmallTriangle(benchmark::State& state) {
  const s32 n = (s32)state.range(0);
  setUp(0);
  const u32 w[] = {0x20808080, pos(0, 0), pos(n, 0), pos(0, n)};
  run(state, gpuSendPacketFunction<0x20>, w, 4, (u64)(n * (n + 1) / 2));
}
BENCHMARK(BM_SmallTriangle)->Arg(8)->Arg(16)->ArgName("legs");

void BM_SmallGouraudTexturedTriangle(benchmark::State& state) {
  const s32 n = (s32)state.range(0);
  setUp(0);
  const u32 w[] = {0x340000FF, pos(0, 0), (kClut << 16) | 0, 0x0000FF00, pos(n, 0), (page(0) << 16) | (u32)n,
                   0x00FF0000, pos(0, n), (u32)n << 8};
  run(state, gpuSendPacketFunction<0x34>, w, 9, (u64)(n * (n + 1) / 2));
}
BENCHMARK(BM_SmallGouraudTexturedTriangle)->Arg(8)->Arg(16)->ArgName("legs");

void BM_TexturedTriangleSemiTransparent(benchmark::State& state) {
  setUp(0);
  // Every texel with bit 15, so that every pixel blends.
  for (u32 i = 0; i < kVramPixels; ++i) GPU_FrameBuffer[i] |= 0x8000;
  const u32 w[] = {0x26808080, pos(0, 0), (kClut << 16) | 0, pos(256, 0), (page(2, 1) << 16) | 0xFF, pos(0, 256), 0xFF00};
  run(state, gpuSendPacketFunction<0x26>, w, 7, kTrianglePixels);
}
BENCHMARK(BM_TexturedTriangleSemiTransparent);

void BM_Tile(benchmark::State& state) {
  setUp(0);
  const u32 w[] = {0x60808080, pos(0, 0), pos(256, 256)};
  run(state, gpuSendPacketFunction<0x60>, w, 3, 256 * 256);
}
BENCHMARK(BM_Tile);

void BM_Sprite(benchmark::State& state) {
  const u32 mode = (u32)state.range(0);
  setUp(page(mode));
  const u32 w[] = {0x64808080, pos(0, 0), kClut << 16, pos(256, 256)};
  run(state, gpuSendPacketFunction<0x64>, w, 4, 256 * 256);
}
BENCHMARK(BM_Sprite)->DenseRange(0, 2)->ArgName("colour_mode");

void BM_FlatLine(benchmark::State& state) {
  setUp(0);
  const u32 w[] = {0x40808080, pos(0, 0), pos(1000, 300)};
  run(state, gpuSendPacketFunction<0x40>, w, 3, 1000);
}
BENCHMARK(BM_FlatLine);

void BM_GouraudLineSemiTransparent(benchmark::State& state) {
  setUp(page(0, 1));
  const u32 w[] = {0x520000FF, pos(0, 0), 0x00FF0000, pos(1000, 300)};
  run(state, gpuSendPacketFunction<0x52>, w, 4, 1000);
}
BENCHMARK(BM_GouraudLineSemiTransparent);

}  // namespace
