// Triangle set-up: turns one triangle of a GP0 polygon packet into calls of
// the current polygon row driver, one per visible row.
//
// Edges and attributes are walked in 16.16 fixed point. The arithmetic on
// them is done in u32 so that huge or degenerate triangles wrap (as on the
// console) instead of overflowing; only the extraction of an integer part
// uses a signed shift.
#include <utility>

#include "common.h"
#include "gpuAPI/gpuAPI.h"
#include "gpuAPI/newGPU/fixed.h"
#include "gpuAPI/newGPU/inner.h"
#include "gpuAPI/newGPU/inner_Poly.h"
#include "gpuAPI/newGPU/newGPU.h"
#include "gpuAPI/newGPU/raster.h"

namespace {

// Attributes carried by a vertex: texture u, v and Gouraud r, g, b.
enum : u32 { kAttrU, kAttrV, kAttrR, kAttrG, kAttrB, kAttrCount };

struct PolyVertex {
  s32 x, y;
  s32 a[kAttrCount];
};

inline s32 gpuVertexX(u32 w) { return (s32)(w << 20) >> 20; }
inline s32 gpuVertexY(u32 w) { return (s32)(w << 4) >> 20; }

// Vertices order by y, then by x; a full tie keeps packet order.
inline bool gpuVertexAfter(const PolyVertex& a, const PolyVertex& b) { return a.y > b.y || (a.y == b.y && a.x > b.x); }

// One edge pair of a pass: left x, right x and the attributes along the left
// edge, with their per-row steps.
struct PolyEdges {
  u32 lx, rx, dlx, drx;
  u32 a[kAttrCount], da[kAttrCount];
};

// The reciprocal of a divisor shared by several numerators.
struct Recip {
  s32 m, s;
  explicit Recip(s32 d) { xInv(d, m, s); }
  s32 div(s32 n) const { return xInvMulx(n, m, s); }
};

// Draws the rows of one pass; row(first, end, a) draws one row whose first
// pixel has the attributes a[A0..A1). The attribute loops (at most five
// attributes) are unrolled whole: they run for every row.
template <u32 A0, u32 A1, typename Row>
inline void gpuPolyPass(PolyEdges e, s32 yS, s32 yE, const GpuClip& clip, const s32 (&grad)[kAttrCount], Row row) {
  if (clip.y1 > yS) {
    const u32 n = (u32)(clip.y1 - yS);
    e.lx += e.dlx * n;
    e.rx += e.drx * n;
#pragma GCC unroll 5
    for (u32 i = A0; i < A1; ++i) e.a[i] += e.da[i] * n;
    yS = clip.y1;
  }
  if (yE > clip.y2) yE = clip.y2;
  if (yS >= yE) return;
  // One half, so that taking the integer part rounds to nearest.
  e.lx += 0x8000;
  e.rx += 0x8000;
#pragma GCC unroll 5
  for (u32 i = A0; i < A1; ++i) e.a[i] += 0x8000;

  const s32 interlace = linesInterlace;
  for (s32 y = yS; y < yE; ++y) {
    s32 xl = x2i((s32)e.lx);
    s32 xr = x2i((s32)e.rx);
    if (xl <= clip.x2 && xr >= clip.x1 && (y & interlace) == 0) {
      u32 a[kAttrCount];
#pragma GCC unroll 5
      for (u32 i = A0; i < A1; ++i) a[i] = e.a[i];
      if (xl < clip.x1) {
        // Attributes of the first visible pixel, as if the row were whole.
        const u32 n = (u32)(clip.x1 - xl);
#pragma GCC unroll 5
        for (u32 i = A0; i < A1; ++i) a[i] += (u32)grad[i] * n;
        xl = clip.x1;
      }
      if (xr > clip.x2) xr = clip.x2;
      u16* const line = gpuRow(y);
      row(line + xl, line + xr, a);
    }
    e.lx += e.dlx;
    e.rx += e.drx;
#pragma GCC unroll 5
    for (u32 i = A0; i < A1; ++i) e.a[i] += e.da[i];
  }
}

// Rows through the current driver and the span-driver registers.
template <u32 A0, u32 A1>
struct DriverRow {
  PF driver;
  void operator()(u16* first, u16* end, const u32 (&a)[kAttrCount]) const {
    if constexpr (A0 <= kAttrU && A1 > kAttrV) {
      u4 = (s32)a[kAttrU];
      v4 = (s32)a[kAttrV];
    }
    if constexpr (A1 > kAttrB) {
      r4 = (s32)a[kAttrR];
      g4 = (s32)a[kAttrG];
      b4 = (s32)a[kAttrB];
    }
    Pixel = first;
    PixelEnd = end;
    driver();
  }
};

// The attributes driver N reads: texture u, v and the Gouraud colour.
constexpr u32 gpuPassFirst(u32 n) { return spanTextureMode(n) ? kAttrU : kAttrR; }
constexpr u32 gpuPassEnd(u32 n) {
  return spanGouraud(n) && spanLight(n) ? kAttrCount : spanTextureMode(n) ? kAttrR : kAttrU;
}

// A pass with the rows of driver N drawn inline: no call and no registers in
// memory per row.
typedef void (*PolyPassFn)(const PolyEdges& e, s32 yS, s32 yE, const GpuClip& clip, const s32 (&grad)[kAttrCount]);
template <u32 N>
void gpuPolyPassOf(const PolyEdges& e, s32 yS, s32 yE, const GpuClip& clip, const s32 (&grad)[kAttrCount]) {
  constexpr u32 A0 = gpuPassFirst(N), A1 = gpuPassEnd(N);
  // Gouraud 4-bit rows light split palette texels, unless a row of this pass
  // may draw over the palette (which lies within one row).
  PolyRowEnv env = gpuPolyRowEnv();
  if constexpr (spanTextureMode(N) == 1 && A1 == kAttrCount) {
    const s32 paletteRow = (s32)((u32)(env.cba - GPU_FrameBuffer) >> 10);
    const s32 top = yS > clip.y1 ? yS : clip.y1, bottom = yE < clip.y2 ? yE : clip.y2;
    if (paletteRow < top || paletteRow >= bottom) env.split = gpuSplitPaletteOf(env.cba);
  }
  // Flat colours are the same for every row.
  const s32 r = r4, g = g4, b = b4;
  gpuPolyPass<A0, A1>(e, yS, yE, clip, grad, [&env, r, g, b](u16* first, u16* end, const u32 (&a)[kAttrCount]) {
    constexpr bool kTex = A0 == kAttrU, kColour = A1 == kAttrCount;
    gpuPolyRow<N>(first, end, kTex ? (s32)a[kAttrU] : 0, kTex ? (s32)a[kAttrV] : 0, kColour ? (s32)a[kAttrR] : r,
                  kColour ? (s32)a[kAttrG] : g, kColour ? (s32)a[kAttrB] : b, env);
  });
}

#define GPU_PASS1(n) &gpuPolyPassOf<gpuPolyCanon(n)>
#define GPU_PASS4(n) GPU_PASS1(n), GPU_PASS1(n + 1), GPU_PASS1(n + 2), GPU_PASS1(n + 3)
#define GPU_PASS16(n) GPU_PASS4(n), GPU_PASS4(n + 4), GPU_PASS4(n + 8), GPU_PASS4(n + 12)
#define GPU_PASS64(n) GPU_PASS16(n), GPU_PASS16(n + 16), GPU_PASS16(n + 32), GPU_PASS16(n + 48)
constexpr PolyPassFn gpuPolyPasses[256] = {GPU_PASS64(0), GPU_PASS64(64), GPU_PASS64(128), GPU_PASS64(192)};
#undef GPU_PASS64
#undef GPU_PASS16
#undef GPU_PASS4
#undef GPU_PASS1

// The inline pass for the driver in force, when it is a table driver whose
// attributes a triangle of this kind carries; null for any other driver
// (the tests' recording drivers), whose rows go through the registers.
template <bool TEX, bool GOURAUD>
PolyPassFn gpuPolyPassFor(PF driver) {
  if (!gpuDriverIndex(gpuPolySpanDrivers, 256, driver, gpuPolySpanIndex)) return nullptr;
  const u32 n = gpuPolySpanIndex;
  if ((spanTextureMode(n) && !TEX) || (gpuPassEnd(n) == kAttrCount && !GOURAUD)) return nullptr;
  return gpuPolyPasses[n];
}

// The common triangle set-up. Word layout per vertex: a colour word (Gouraud
// kinds; the flat kinds have one colour in word 0), the vertex word and a
// texture word (textured kinds).
template <bool TEX, bool GOURAUD>
void gpuDrawTriangle() {
  constexpr u32 kStride = 1 + (TEX ? 1 : 0) + (GOURAUD ? 1 : 0);
  constexpr u32 A0 = TEX ? kAttrU : kAttrR;
  constexpr u32 A1 = GOURAUD ? kAttrCount : (TEX ? kAttrR : kAttrU);
  const u32* const w = PacketBuffer.U4;

  PolyVertex v[3];
  for (u32 i = 0; i < 3; ++i) {
    const u32 pos = w[i * kStride + 1];
    v[i].x = gpuVertexX(pos);
    v[i].y = gpuVertexY(pos);
    if (v[i].x < -1024 || v[i].x > 1023 || v[i].y < -1024 || v[i].y > 1023) return;
  }

  const GpuClip clip = gpuDrawingClip();
  for (u32 i = 0; i < 3; ++i) {
    v[i].x += DrawingOffset[0];
    v[i].y += DrawingOffset[1];
  }
  s32 xmin = v[0].x, xmax = v[0].x, ymin = v[0].y, ymax = v[0].y;
  for (u32 i = 1; i < 3; ++i) {
    if (v[i].x < xmin) xmin = v[i].x;
    if (v[i].x > xmax) xmax = v[i].x;
    if (v[i].y < ymin) ymin = v[i].y;
    if (v[i].y > ymax) ymax = v[i].y;
  }
  if (xmin < clip.x1) xmin = clip.x1;
  if (xmax > clip.x2) xmax = clip.x2;
  if (!(xmin < xmax)) return;
  if (ymin < clip.y1) ymin = clip.y1;
  if (ymax > clip.y2) ymax = clip.y2;
  if (!(ymin < ymax)) return;

  if (isSkip || (isSkipOutput && hardframeskip_poly)) return;

  if constexpr (!TEX && !GOURAUD) PixelData = gpuColour15(w[0]);
  if constexpr (TEX && !GOURAUD) {
    r4 = (s32)(w[0] & 0xFF);
    g4 = (s32)((w[0] >> 8) & 0xFF);
    b4 = (s32)((w[0] >> 16) & 0xFF);
    dr4 = dg4 = db4 = 0;
  }
  for (u32 i = 0; i < 3; ++i) {
    if constexpr (GOURAUD) {
      const u32 c = w[i * kStride];
      v[i].a[kAttrR] = (s32)(c & 0xFF);
      v[i].a[kAttrG] = (s32)((c >> 8) & 0xFF);
      v[i].a[kAttrB] = (s32)((c >> 16) & 0xFF);
    }
    if constexpr (TEX) {
      const u32 t = w[i * kStride + 2];
      v[i].a[kAttrU] = (s32)(t & 0xFF);
      v[i].a[kAttrV] = (s32)((t >> 8) & 0xFF);
    }
  }

  // Three compare-and-swap steps: top T, middle M, bottom B. Only the
  // attributes of this kind are set and moved.
  auto order = [](PolyVertex& p, PolyVertex& q) {
    if (!gpuVertexAfter(p, q)) return;
    std::swap(p.x, q.x);
    std::swap(p.y, q.y);
    for (u32 i = A0; i < A1; ++i) std::swap(p.a[i], q.a[i]);
  };
  order(v[0], v[1]);
  order(v[1], v[2]);
  order(v[0], v[1]);
  const PolyVertex& T = v[0];
  const PolyVertex& M = v[1];
  const PolyVertex& B = v[2];

  // Negative: M lies right of the long edge T-B, which then bounds the left.
  const s32 cross = (B.x - M.x) * (B.y - T.y) + (T.x - B.x) * (B.y - M.y);

  s32 grad[kAttrCount] = {};
  if constexpr (A0 < A1) {
    const Recip r(cross);
    for (u32 i = A0; i < A1; ++i)
      grad[i] = r.div((T.a[i] - B.a[i]) * (B.y - M.y) + (B.a[i] - M.a[i]) * (B.y - T.y));
  }
  if constexpr (TEX) {
    du4 = grad[kAttrU];
    dv4 = grad[kAttrV];
    tInc = (((u32)du4 & 0xFFFE00) << 7) | (((u32)dv4 >> 9) & 0x7FFF);
    tMsk = (MaskU << 23) | (MaskV << 7) | 0xFF00FF;
  }
  if constexpr (GOURAUD) {
    dr4 = grad[kAttrR];
    dg4 = grad[kAttrG];
    db4 = grad[kAttrB];
    // Each channel step in its field of the packed colour; a negative step
    // gets one unit more so that the truncated field still counts down.
    lInc = ((u32)((dr4 >> 13) + (dr4 < 0)) << 21) + ((u32)((dg4 >> 13) + (dg4 < 0)) << 10) +
           (u32)((db4 >> 14) + (db4 < 0));
  }

  const PF driver = gpuPolySpanDriver;
  const PolyPassFn inlinePass = gpuPolyPassFor<TEX, GOURAUD>(driver);
  // A pass without rows (a flat top or bottom) draws nothing: not entered.
  auto pass = [&](const PolyEdges& e, s32 yS, s32 yE) {
    if (yS >= yE) return;
    if (inlinePass) inlinePass(e, yS, yE, clip, grad);
    else gpuPolyPass<A0, A1>(e, yS, yE, clip, grad, DriverRow<A0, A1>{driver});
  };

  const Recip rTB(B.y - T.y), rTM(M.y - T.y), rMB(B.y - M.y);
  const u32 upperRows = (u32)(M.y - T.y);
  PolyEdges e;
  if (cross < 0) {
    // Pass 1: left T-B, right T-M.
    e.lx = e.rx = (u32)i2x(T.x);
    e.dlx = (u32)rTB.div(B.x - T.x);
    e.drx = (u32)rTM.div(M.x - T.x);
    for (u32 i = A0; i < A1; ++i) {
      e.a[i] = (u32)i2x(T.a[i]);
      e.da[i] = (u32)rTB.div(B.a[i] - T.a[i]);
    }
    pass(e, T.y, M.y);
    // Pass 2: the left edge goes on, right M-B.
    e.lx = (u32)i2x(T.x) + e.dlx * upperRows;
    for (u32 i = A0; i < A1; ++i) e.a[i] = (u32)i2x(T.a[i]) + e.da[i] * upperRows;
    e.rx = (u32)i2x(M.x);
    e.drx = (u32)rMB.div(B.x - M.x);
    pass(e, M.y, B.y);
  } else {
    // Pass 1: left T-M, right T-B.
    e.lx = e.rx = (u32)i2x(T.x);
    e.dlx = (u32)rTM.div(M.x - T.x);
    e.drx = (u32)rTB.div(B.x - T.x);
    for (u32 i = A0; i < A1; ++i) {
      e.a[i] = (u32)i2x(T.a[i]);
      e.da[i] = (u32)rTM.div(M.a[i] - T.a[i]);
    }
    pass(e, T.y, M.y);
    // Pass 2: left M-B, the right edge goes on.
    e.lx = (u32)i2x(M.x);
    e.dlx = (u32)rMB.div(B.x - M.x);
    for (u32 i = A0; i < A1; ++i) {
      e.a[i] = (u32)i2x(M.a[i]);
      e.da[i] = (u32)rMB.div(B.a[i] - M.a[i]);
    }
    e.rx = (u32)i2x(T.x) + e.drx * upperRows;
    pass(e, M.y, B.y);
  }
}

}  // namespace

void gpuDrawF3() { gpuDrawTriangle<false, false>(); }
void gpuDrawFT3() { gpuDrawTriangle<true, false>(); }
void gpuDrawG3() { gpuDrawTriangle<false, true>(); }
void gpuDrawGT3() { gpuDrawTriangle<true, true>(); }
