// GTE commands per second on the per-polygon path of a 3D game: project a
// triangle (RTPT), test its winding (NCLIP), average its depth (AVSZ3) and
// light its three normals with depth cue (NCDT), plus the one-vertex forms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "gte.h"
#include "gte_regs.h"
#include "r3000a_new.h"

namespace {

// Must stay a power of two, because loadVertices wraps its index with a mask: pass 256 uses set 0
// again.
constexpr int kSets = 256;
// Three vertices a set, two words each: x in the low half and y in the high half of the even word,
// z in the odd one.
u32 g_vertices[kSets][6];

void setUpScene() {
  psxRegs = &recRegs;
  memset(psxRegs, 0, sizeof(*psxRegs));
  psxCp2Word* c = psxRegs->CP2C;
  // A slightly rotated view, a light from the upper left, a warm colour matrix.
  c[GTE_R11R12].d = 0x01000FF0;
  // Two signed 16-bit entries share a word, the first named in the low half, with 4096 as 1.0:
  // here R13 is 0x0080 (0.03125) and R21 is 0xFF00 (-0.0625).
  c[GTE_R13R21].d = 0xFF000080;
  c[GTE_R22R23].d = 0x00800FE0;
  c[GTE_R31R32].d = 0xFF80FF00;
  c[GTE_R33].d = 0x0FD0;
  c[GTE_TRX].d = 0x40;
  c[GTE_TRY].d = (u32)-0x80;
  // Rotation moves z by at most about 1662, so depths stay above 2900, well clear of the divide
  // overflow at half of H (160).
  c[GTE_TRZ].d = 0x1200;
  c[GTE_L11L12].d = 0xF8000800;
  c[GTE_L13L21].d = 0x00000C00;
  c[GTE_L22L23].d = 0x04000000;
  c[GTE_L31L32].d = 0x02000000;
  c[GTE_L33].d = 0x0800;
  c[GTE_RBK].d = 0x200;
  c[GTE_GBK].d = 0x180;
  c[GTE_BBK].d = 0x100;
  c[GTE_LR1LR2].d = 0x00000E00;
  c[GTE_LR3LG1].d = 0x00000000;
  c[GTE_LG2LG3].d = 0x00000C00;
  c[GTE_LB1LB2].d = 0x00000000;
  c[GTE_LB3].d = 0x0A00;
  c[GTE_RFC].d = 0x40;
  c[GTE_GFC].d = 0x40;
  c[GTE_BFC].d = 0x80;
  c[GTE_OFX].d = 160 << 16;
  c[GTE_OFY].d = 120 << 16;
  c[GTE_H].d = 0x140;
  c[GTE_DQA].d = (u32)-0x40;
  c[GTE_DQB].d = 0x1400000;
  // Scales the sum of three depths to a quarter of their average: three depths of 4608 give 341 *
  // 13824 / 4096 = 1150.
  c[GTE_ZSF3].d = 0x155;
  c[GTE_ZSF4].d = 0x100;
  psxRegs->CP2D[GTE_RGBC].d = 0x30808080;
  psxRegs->CP2D[GTE_IR0].d = 0x400;
  // The fixed seed gives every benchmark the same vertices.
  u32 s = 1;
  auto next = [&s](s32 lim) {
    s = s * 1664525u + 1013904223u;
    // A limit of 0x600 gives -1536 to 1536. The 16-bit casts keep a negative value out of the
    // upper half, which holds y.
    return (u32)(u16)(s16)((s32)((s >> 8) % (u32)(2 * lim + 1)) - lim);
  };
  for (auto& v : g_vertices) {
    for (int k = 0; k < 3; k++) {
      v[2 * k] = next(0x600) | (next(0x600) << 16);
      v[2 * k + 1] = next(0x600);
    }
  }
}

// What each command reads of a vertex set: the three vertices, or only
// their screen positions or depths.
void loadVertices(const u32* v) {
  for (int n = 0; n < 6; n++) psxRegs->CP2D[n].d = v[n];
}
void loadScreenXY(const u32* v) {
  psxRegs->CP2D[GTE_SXY0].d = v[0];
  psxRegs->CP2D[GTE_SXY1].d = v[2];
  psxRegs->CP2D[GTE_SXY2].d = v[4];
}
void loadDepths(const u32* v) {
  psxRegs->CP2D[GTE_SZ1].d = v[1];
  psxRegs->CP2D[GTE_SZ2].d = v[3];
  psxRegs->CP2D[GTE_SZ3].d = v[5];
}

// Times step on one vertex set after another, each put in place by load; the
// register step leaves its result in is kept alive.
template <void (*load)(const u32*), void (*step)(), u32 kResult>
void timeVertexSets(benchmark::State& state) {
  setUpScene();
  int i = 0;
  for (auto _ : state) {
    load(g_vertices[i++ & (kSets - 1)]);
    step();
    benchmark::DoNotOptimize(psxRegs->CP2D[kResult].d);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RTPS(benchmark::State& state) { timeVertexSets<loadVertices, gteRTPS, GTE_SXY2>(state); }
void BM_RTPT(benchmark::State& state) { timeVertexSets<loadVertices, gteRTPT, GTE_SXY2>(state); }
void BM_NCLIP(benchmark::State& state) { timeVertexSets<loadScreenXY, gteNCLIP, GTE_MAC0>(state); }
void BM_AVSZ3(benchmark::State& state) { timeVertexSets<loadDepths, gteAVSZ3, GTE_OTZ>(state); }
void BM_NCDS(benchmark::State& state) { timeVertexSets<loadVertices, gteNCDS, GTE_RGB2>(state); }
void BM_NCDT(benchmark::State& state) { timeVertexSets<loadVertices, gteNCDT, GTE_RGB2>(state); }

// One lit, depth-sorted triangle: items are polygons.
void polygon() {
  gteRTPT();
  gteNCLIP();
  gteAVSZ3();
  gteNCDT();
}
void BM_Polygon(benchmark::State& state) { timeVertexSets<loadVertices, polygon, GTE_OTZ>(state); }

// The same triangle through the alternate implementation.
void polygonAlternate() {
  gteDoCOP2(0x4A280030);
  gteDoCOP2(0x4B400006);
  gteDoCOP2(0x4B58002D);
  gteDoCOP2(0x4AF80416);
}
void BM_PolygonAlternate(benchmark::State& state) { timeVertexSets<loadVertices, polygonAlternate, GTE_OTZ>(state); }

BENCHMARK(BM_RTPS);
BENCHMARK(BM_RTPT);
BENCHMARK(BM_NCLIP);
BENCHMARK(BM_AVSZ3);
BENCHMARK(BM_NCDS);
BENCHMARK(BM_NCDT);
BENCHMARK(BM_Polygon);
BENCHMARK(BM_PolygonAlternate);

}  // namespace
