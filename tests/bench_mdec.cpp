// Motion-decoder macroblocks per second: a full-motion video frame of
// 320 x 240 pixels (300 macroblocks) decoded by one output transfer, in
// 15-bit and 24-bit output, at a fine and at a coarse quantiser scale, for a
// smooth frame (about 5 to 7 halfwords a block) and one with grain (about 22
// to 50).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dma.h"
#include "hw.h"
#include "mdec.h"
#include "mdec_encoder.h"
#include "mem.h"
#include "r3000a_new.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr u32 kMacroblocks = (kWidth / 16) * (kHeight / 16);
constexpr u32 kStream = 0x10000;
constexpr u32 kOut = 0x100000;

// A frame with gradients and edges, like a video still, with film grain
// (noise of +-24) when asked.
std::vector<u8> frame(bool grain) {
  std::vector<u8> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      u8* p = &rgb[3 * (y * kWidth + x)];
      double t = std::sin(x * 0.07) * std::cos(y * 0.05);
      p[0] = (u8)(128 + 100 * t);
      p[1] = (u8)((x * 255) / kWidth);
      p[2] = (u8)(((x / 24 + y / 24) & 1) ? 200 : 40);
    }
  u32 seed = 1;
  for (u8& b : rgb) {
    if (!grain) break;
    seed = seed * 1664525u + 1013904223u;
    int v = b + (int)((seed >> 24) % 49) - 24;
    b = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return rgb;
}

void setUp(int q, bool grain) {
  static bool mapped = false;
  psxRegs = &recRegs;
  memset(psxRegs, 0, sizeof(*psxRegs));
  if (!mapped) {
    psxMemInit();
    mapped = true;
  }
  psxCpu = nullptr;
  mdecInit();
  mdecenc::QuantTables t = mdecenc::fineTables();
  memcpy(psxM + 0x1000, t.bytes, sizeof(t.bytes));
  mdecWrite0(0x40000001);
  psxDma0(0x80001000, 0, 0x01000201);
  std::vector<u8> rgb = frame(grain);
  std::vector<u16> s = mdecenc::encode(rgb.data(), kWidth, kHeight, t, q);
  memcpy(psxM + kStream, s.data(), s.size() * 2);
}

void BM_MdecFrame(benchmark::State& state) {
  bool rgb15 = state.range(0) != 0;
  setUp((int)state.range(1), state.range(2) != 0);
  u32 mbWords = rgb15 ? 128 : 192;
  for (auto _ : state) {
    mdecWrite0(rgb15 ? 0x38000000 : 0x30000000);
    psxDma0(0x80000000 | kStream, 0, 0x01000201);
    psxDma1(0x80000000 | kOut, (kMacroblocks << 16) | mbWords, 0x01000200);
    benchmark::DoNotOptimize(psxM[kOut]);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * kMacroblocks);
  state.SetLabel(rgb15 ? "15-bit" : "24-bit");
}
// Arguments: 15-bit output, quantiser scale, grain.
BENCHMARK(BM_MdecFrame)->ArgsProduct({{1, 0}, {2, 8}, {0, 1}});

}  // namespace
