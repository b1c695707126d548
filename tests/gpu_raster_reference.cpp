// The reference rasteriser of the GPU tests (see gpu_raster_reference.h).
#include "gpu_raster_reference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "gpuAPI/newGPU/fixed.h"
#include "gpuAPI/newGPU/inner.h"

namespace ref {

namespace {

// A null pointer becomes offset 0, so restoring it later gives the start of video memory and not
// null.
u32 offsetOf(const u16* p) { return p ? (u32)(p - GPU_FrameBuffer) : 0; }

// Drops the bits above the field first, then flips and subtracts the sign bit: with 11 bits, 0x7FF
// becomes 0x3FF - 0x400 = -1.
s32 sext(u32 v, int bits) {
  const u32 m = 1u << (bits - 1);
  v &= (1u << bits) - 1;
  return (s32)(v ^ m) - (s32)m;
}

u32 channel(u32 pixel, u32 c) { return (pixel >> (5 * c)) & 31; }

// Depth 3 reads the pixel itself, 1 a 4-bit index and 2 an 8-bit index into the table at cba. The
// two statements agree on a little-endian host: for u = 5 at 4 bits, the high half of byte 2 is
// bits 4-7 of pixel 1. Nothing wraps here, so the caller must keep the offsets inside the copy.
u32 texelAt(const Vram& vram, u32 tex, u32 tba, u32 cba, u32 u, u32 v, Statement st) {
  if (tex == 3) return vram[tba + v * 1024 + u];
  u32 index;
  if (st == Statement::kBytes) {
    const u8* bytes = reinterpret_cast<const u8*>(vram.data());
    const u32 base = 2 * tba + v * 2048;
    if (tex == 1) {
      const u8 b = bytes[base + (u >> 1)];
      index = (u & 1) ? (b >> 4) : (b & 15);
    } else {
      index = bytes[base + u];
    }
  } else {
    if (tex == 1) index = (vram[tba + v * 1024 + u / 4] >> (4 * (u % 4))) & 15;
    else index = (vram[tba + v * 1024 + u / 2] >> (8 * (u % 2))) & 0xFF;
  }
  return vram[cba + index];
}

// The colour of an untextured row lit by one plain colour (bytes 0-255).
u32 plainColour(s32 r, s32 g, s32 b, Statement st) {
  // Both forms keep the top five bits of each byte. For (255, 128, 8) either one gives 31 | 16 <<
  // 5 | 1 << 10 = 0x61F.
  if (st == Statement::kBytes) return ((u32)(r >> 3) & 31) | (((u32)(g >> 3) & 31) << 5) | (((u32)(b >> 3) & 31) << 10);
  const u32 l = ((u32)r << 24) | (((u32)g << 13) & 0x1FFC00) | (((u32)b << 2) & 0x3FF);
  return ((l << 5) & 0x7C00) | ((l >> 11) & 0x3E0) | (l >> 27);
}

}  // namespace

// A running total over polyRow, spriteRow and linePixel. Skipped pixels do not count, but a write
// that leaves the value unchanged does.
u64 pixelsWritten = 0;

Vram snapshot() { return Vram(GPU_FrameBuffer, GPU_FrameBuffer + kVramTotal); }

::testing::AssertionResult sameVram(const Vram& want) {
  if (std::memcmp(GPU_FrameBuffer, want.data(), kVramTotal * sizeof(u16)) == 0) return ::testing::AssertionSuccess();
  for (u32 i = 0; i < kVramTotal; ++i) {
    if (GPU_FrameBuffer[i] != want[i])
      return ::testing::AssertionFailure() << "pixel " << i << " (x " << i % 1024 << ", y " << i / 1024 << "): got 0x"
                                           << std::hex << GPU_FrameBuffer[i] << ", want 0x" << want[i];
  }
  return ::testing::AssertionSuccess();
}

// Pointers are stored as offsets from the frame buffer, so the same state can drive the GPU's own
// code through applySpanState and the reference on a copy.
SpanState captureSpanState() {
  SpanState s;
  s.pixel = offsetOf(Pixel);
  s.pixelEnd = offsetOf(PixelEnd);
  s.pixelData = PixelData;
  s.pixelMSB = PixelMSB;
  s.u4 = u4;
  s.v4 = v4;
  s.r4 = r4;
  s.g4 = g4;
  s.b4 = b4;
  s.tInc = tInc;
  s.tMsk = tMsk;
  s.lInc = lInc;
  s.tba = offsetOf(TBA);
  s.cba = offsetOf(CBA);
  s.maskU = MaskU;
  s.abbey = enableAbbeyHack;
  return s;
}

void applySpanState(const SpanState& s) {
  Pixel = GPU_FrameBuffer + s.pixel;
  PixelEnd = GPU_FrameBuffer + s.pixelEnd;
  PixelData = s.pixelData;
  PixelMSB = s.pixelMSB;
  u4 = s.u4;
  v4 = s.v4;
  r4 = s.r4;
  g4 = s.g4;
  b4 = s.b4;
  tInc = s.tInc;
  tMsk = s.tMsk;
  lInc = s.lInc;
  TBA = GPU_FrameBuffer + s.tba;
  CBA = GPU_FrameBuffer + s.cba;
  MaskU = s.maskU;
  enableAbbeyHack = s.abbey;
}

// Works on five-bit channels and loses bit 15. Mode 0 halves each side before adding, so 31 with
// 31 gives 30 and 1 with 1 gives 0.
u32 blend(u32 mode, u32 dst, u32 src) {
  u32 out = 0;
  for (u32 c = 0; c < 3; ++c) {
    const s32 d = (s32)channel(dst, c), s = (s32)channel(src, c);
    s32 r;
    switch (mode) {
      case 0: r = (d >> 1) + (s >> 1); break;
      case 1: r = std::min(31, d + s); break;
      case 2: r = std::max(0, d - s); break;
      default: r = std::min(31, d + (s >> 2)); break;
    }
    out |= (u32)r << (5 * c);
  }
  return out;
}

// A light of 16 leaves the texel as it is: 20 * 16 >> 4 = 20, while 20 * 31 >> 4 = 38 is capped at
// 31. Bit 15 is lost, so callers test it on the original texel.
u32 light(u32 texel, u32 lr, u32 lg, u32 lb) {
  const u32 l[3] = {lr, lg, lb};
  u32 out = 0;
  for (u32 c = 0; c < 3; ++c) out |= std::min(31u, (channel(texel, c) * l[c]) >> 4) << (5 * c);
  return out;
}

// Bits of n: 0 lit, 1 semi-transparent, 2 mask test, 3-4 blend mode, 5-6 texture depth, 7 Gouraud,
// which counts only together with lit. pixelEnd is exclusive, and an empty or reversed range draws
// nothing.
void polyRow(Vram& vram, u32 n, const SpanState& s, Statement st) {
  if (!(s.pixel < s.pixelEnd)) return;
  const u32 tex = (n >> 5) & 3, mode = (n >> 3) & 3;
  const bool lit = n & 1, semi = n & 2, mask = n & 4, gouraud = (n & 0x80) && lit;

  // Texture coordinate: u and v as separate 15-bit 8.7 fields.
  const u32 um = (s.tMsk >> 16) & 0x7FFF, vm = s.tMsk & 0x7FFF;
  const u32 du = (s.tInc >> 16) & 0x7FFF, dv = s.tInc & 0x7FFF;
  // u4 is 16.16 here, so the shift by 9 leaves seven fraction bits: 5 << 16 becomes 640, and 640
  // >> 7 is texel 5 again.
  u32 uf = ((u32)s.u4 >> 9) & 0x7FFF & um;
  u32 vf = ((u32)s.v4 >> 9) & 0x7FFF & vm;
  // Gouraud colour: the three fields side by side, pixel k at start + k * step.
  const u32 col0 = ((((u32)s.r4 >> 13) & 0x7FF) << 21) | ((((u32)s.g4 >> 13) & 0x7FF) << 10) | (((u32)s.b4 >> 14) & 0x3FF);

  u32 k = 0;
  // Coordinates and k advance in the loop header, so pixels skipped by continue still move the
  // texture and the colour along.
  for (u32 p = s.pixel; p < s.pixelEnd; ++p, ++k, uf = (uf + du) & um, vf = (vf + dv) & vm) {
    const u32 d = vram[p];
    if (mask && (d & 0x8000)) continue;
    // Without Gouraud r4, g4 and b4 are plain bytes, not 16.16 values; the top five bits are the
    // light.
    u32 lr = ((u32)s.r4 >> 3) & 31, lg = ((u32)s.g4 >> 3) & 31, lb = ((u32)s.b4 >> 3) & 31;
    if (gouraud) {
      // The fields share one 32-bit sum, so a carry or borrow in blue reaches green, and one in
      // green reaches red. Separate sums per channel would give other results.
      const u32 col = col0 + k * s.lInc;
      lr = col >> 27;
      lg = (col >> 16) & 31;
      lb = (col >> 5) & 31;
    }
    u32 src;
    bool doBlend = semi;
    if (tex) {
      const u32 texel = texelAt(vram, tex, s.tba, s.cba, uf >> 7, vf >> 7, st);
      // The whole 16 bits must be zero to be transparent; 0x8000 is drawn as black.
      if (texel == 0) continue;
      src = lit ? light(texel, lr, lg, lb) : (texel & 0x7FFF);
      // In a textured row only texels with bit 15 set are blended; the others are drawn opaque.
      doBlend = semi && (texel & 0x8000);
    } else if (gouraud) {
      src = lr | (lg << 5) | (lb << 10);
    } else if (lit) {
      src = plainColour(s.r4, s.g4, s.b4, st);
    } else {
      src = s.pixelData & 0xFFFF;
    }
    if (doBlend) src = blend(mode, d, src);
    vram[p] = (u16)(src | s.pixelMSB);
    ++pixelsWritten;
  }
}

// u4 holds whole texels here, unlike in polyRow. Returns the u after the last pixel, or u4
// unchanged when the row is empty or untextured.
s32 spriteRow(Vram& vram, u32 n, const SpanState& s, Statement st) {
  if (!(s.pixel < s.pixelEnd)) return s.u4;
  const u32 tex = (n >> 5) & 3, mode = (n >> 3) & 3;
  const bool lit = n & 1, semi = n & 2, mask = n & 4;
  const u32 lr = ((u32)s.r4 >> 3) & 31, lg = ((u32)s.g4 >> 3) & 31, lb = ((u32)s.b4 >> 3) & 31;
  u32 uu = (u32)s.u4;
  for (u32 p = s.pixel; p < s.pixelEnd; ++p) {
    const u32 d = vram[p];
    u32 texel = 0;
    if (tex) {
      const u32 u = uu & s.maskU;
      // Steps before the transparency and mask tests, so skipped pixels use up a texel too. The
      // result is masked only at the next read: with maskU 255, u runs 255, 256, then reads texel
      // 0.
      uu = u + 1;
      texel = texelAt(vram, tex, s.tba + ((u32)s.v4 << 10), s.cba, u, 0, st);
      // With abbey set, zero texels are drawn instead of being transparent.
      if (texel == 0 && !s.abbey) continue;
    }
    if (mask && (d & 0x8000)) continue;
    u32 out;
    if (!tex) {
      const u32 colour = lit ? plainColour(s.r4, s.g4, s.b4, st) : (s.pixelData & 0xFFFF);
      out = semi ? blend(mode, d, colour) : colour;
    } else {
      const u32 src = lit ? light(texel, lr, lg, lb) : (texel & 0x7FFF);
      out = (semi && (texel & 0x8000)) ? blend(mode, d, src) : src;
    }
    vram[p] = (u16)(out | s.pixelMSB);
    ++pixelsWritten;
  }
  return (s32)uu;
}

// Does no clipping of its own: s.pixel must already be a valid offset, which plot in line ensures.
void linePixel(Vram& vram, u32 n, const SpanState& s) {
  const u32 d = vram[s.pixel];
  if ((n & 4) && (d & 0x8000)) return;
  u32 src = s.pixelData & 0xFFFF;
  if (n & 2) src = blend((n >> 3) & 3, d, src);
  vram[s.pixel] = (u16)(src | s.pixelMSB);
  ++pixelsWritten;
}

// Loads the GPU's globals from the same state that areaOf and baseState read. Some of them, such
// as PixelMSB and TBA, are also set by applySpanState, so the later call wins.
void applyDrawState(const DrawState& d) {
  DrawingArea[0] = d.x1;
  DrawingArea[1] = d.y1;
  DrawingArea[2] = d.x2;
  DrawingArea[3] = d.y2;
  DrawingOffset[0] = d.offx;
  DrawingOffset[1] = d.offy;
  MaskU = d.maskU;
  MaskV = d.maskV;
  TBA = GPU_FrameBuffer + d.tba;
  CBA = GPU_FrameBuffer + d.cba;
  PixelMSB = d.msb;
  linesInterlace = d.interlace;
  enableAbbeyHack = d.abbey;
}

namespace {

// Rows and columns that may be drawn: the drawing area inside video memory.
struct Area {
  // x2 and y2 are exclusive.
  s32 x1, y1, x2, y2;
};
Area areaOf(const DrawState& d) {
  // The clamp is what keeps every row and column computed later inside the 1024 by 512 pixels.
  auto c = [](s32 v, s32 hi) { return std::clamp(v, 0, hi); };
  return {c(d.x1, 1024), c(d.y1, 512), c(d.x2, 1024), c(d.y2, 512)};
}

SpanState baseState(const DrawState& d) {
  SpanState s;
  s.pixelMSB = d.msb;
  s.tba = d.tba;
  s.cba = d.cba;
  s.maskU = d.maskU;
  s.abbey = d.abbey;
  return s;
}

u32 colour15(u32 c) { return ((c & 0xF800) >> 6) | ((c >> 9) & 0x7C00) | ((c & 0xF8) >> 3); }

struct TriVertex {
  s32 x, y;
  s32 a[5];  // u, v, r, g, b
};

}  // namespace

// Each vertex takes stride words: its colour if Gouraud, its position, its texture coordinate if
// textured. A flat colour stands once in w[0], so positions start at w[1] in all four forms.
void triangle(Vram& vram, const u32* w, bool textured, bool gouraud, u32 n, const DrawState& d) {
  const u32 stride = 1 + textured + gouraud;
  TriVertex v[3] = {};
  for (u32 i = 0; i < 3; ++i) {
    const u32 pos = w[i * stride + 1];
    v[i].x = sext(pos, 12);
    v[i].y = sext(pos >> 16, 12);
    // One vertex out of range drops the whole triangle. The test comes before the drawing offset
    // is added.
    if (v[i].x < -1024 || v[i].x > 1023 || v[i].y < -1024 || v[i].y > 1023) return;
    v[i].x += d.offx;
    v[i].y += d.offy;
    const u32 c = gouraud ? w[i * stride] : w[0];
    v[i].a[2] = c & 0xFF;
    v[i].a[3] = (c >> 8) & 0xFF;
    v[i].a[4] = (c >> 16) & 0xFF;
    if (textured) {
      v[i].a[0] = w[i * stride + 2] & 0xFF;
      v[i].a[1] = (w[i * stride + 2] >> 8) & 0xFF;
    }
  }
  const Area A = areaOf(d);
  const s32 xmin = std::max(A.x1, std::min({v[0].x, v[1].x, v[2].x}));
  const s32 xmax = std::min(A.x2, std::max({v[0].x, v[1].x, v[2].x}));
  const s32 ymin = std::max(A.y1, std::min({v[0].y, v[1].y, v[2].y}));
  const s32 ymax = std::min(A.y2, std::max({v[0].y, v[1].y, v[2].y}));
  if (xmin >= xmax || ymin >= ymax) return;

  // Top, middle, bottom by y then x; a stable sort keeps packet order on ties.
  std::stable_sort(v, v + 3, [](const TriVertex& a, const TriVertex& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
  const TriVertex &T = v[0], &M = v[1], &B = v[2];
  const s32 cross = (B.x - M.x) * (B.y - T.y) + (T.x - B.x) * (B.y - M.y);

  // Selects the attributes to interpolate: 0-1 for texture only, 2-4 for Gouraud only, 0-4 for
  // both, and an empty range for a flat triangle.
  const u32 a0 = textured ? 0 : 2, a1 = gouraud ? 5 : (textured ? 2 : 0);
  s32 grad[5] = {};
  // The change per pixel to the right, constant over the triangle. With T (0,0), M (10,5), B
  // (0,10) and u = 0, 10, 0, it is -100 / -100, one texel per pixel.
  for (u32 i = a0; i < a1; ++i) grad[i] = xLoDivx((T.a[i] - B.a[i]) * (B.y - M.y) + (B.a[i] - M.a[i]) * (B.y - T.y), cross);

  SpanState s = baseState(d);
  if (!textured && !gouraud) s.pixelData = colour15(w[0]);
  if (textured && !gouraud) {
    s.r4 = w[0] & 0xFF;
    s.g4 = (w[0] >> 8) & 0xFF;
    s.b4 = (w[0] >> 16) & 0xFF;
  }
  if (textured) {
    s.tInc = (((u32)grad[0] << 7) & 0x7FFF0000) | (((u32)grad[1] >> 9) & 0x7FFF);
    // The constant keeps the fraction bits set. A maskU of 31 gives a u field of 0xFFF, so u wraps
    // after texel 31.
    s.tMsk = (d.maskU << 23) | (d.maskV << 7) | 0x00FF00FF;
  }
  if (gouraud) {
    // Cutting off low bits rounds down, so negative steps get one unit back: a gradient of -1
    // masks to 0xFFE00000 and the added 0x200000 wraps it to 0.
    const u32 R = (((u32)grad[2] << 8) & 0xFFE00000) + (grad[2] < 0 ? 0x200000 : 0);
    const u32 G = ((u32)(grad[3] >> 3) & 0xFFFFFC00) + (grad[3] < 0 ? 0x400 : 0);
    const u32 Bc = (u32)(grad[4] >> 14) + (grad[4] < 0 ? 1 : 0);
    s.lInc = R + G + Bc;
  }

  // An edge from vertex P to Q, evaluated at row y in closed form.
  auto edgeX = [](const TriVertex& P, const TriVertex& Q, s32 y) {
    // The added 0x8000 is one half, so the later shift by 16 rounds to the nearest column.
    // Unsigned arithmetic lets the products wrap without signed overflow.
    return (u32)i2x(P.x) + (u32)xLoDivx(Q.x - P.x, Q.y - P.y) * (u32)(y - P.y) + 0x8000;
  };
  auto edgeA = [](const TriVertex& P, const TriVertex& Q, u32 i, s32 y) {
    return (u32)i2x(P.a[i]) + (u32)xLoDivx(Q.a[i] - P.a[i], Q.y - P.y) * (u32)(y - P.y) + 0x8000;
  };

  for (u32 pass = 0; pass < 2; ++pass) {
    // Pass 0 covers T to M and pass 1 M to B, with row M.y only in the second. A level edge has no
    // rows, so its zero height is never divided by.
    const s32 yS = std::max(pass == 0 ? T.y : M.y, A.y1);
    const s32 yE = std::min(pass == 0 ? M.y : B.y, A.y2);
    for (s32 y = yS; y < yE; ++y) {
      // The long edge T-B is on the left when M lies to its right.
      u32 lx, rx, la[5] = {};
      const TriVertex *lp, *lq;
      if (cross < 0) {
        lp = &T;
        lq = &B;
        rx = pass == 0 ? edgeX(T, M, y) : edgeX(M, B, y);
      } else {
        lp = pass == 0 ? &T : &M;
        lq = pass == 0 ? &M : &B;
        rx = edgeX(T, B, y);
      }
      lx = edgeX(*lp, *lq, y);
      for (u32 i = a0; i < a1; ++i) la[i] = edgeA(*lp, *lq, i, y);
      s32 xl = (s32)lx >> 16, xr = (s32)rx >> 16;
      if (xl > A.x2 || xr < A.x1 || (y & d.interlace)) continue;
      if (xl < A.x1) {
        // Moves the attributes over the columns cut off at the left, so the first visible pixel
        // has the value it would have had unclipped.
        for (u32 i = a0; i < a1; ++i) la[i] += (u32)grad[i] * (u32)(A.x1 - xl);
        xl = A.x1;
      }
      xr = std::min(xr, A.x2);
      s.pixel = (u32)y * 1024 + (u32)xl;
      s.pixelEnd = (u32)y * 1024 + (u32)xr;
      if (textured) {
        s.u4 = (s32)la[0];
        s.v4 = (s32)la[1];
      }
      if (gouraud) {
        s.r4 = (s32)la[2];
        s.g4 = (s32)la[3];
        s.b4 = (s32)la[4];
      }
      polyRow(vram, n, s, Statement::kPixelFields);
    }
  }
}

// The size is in w[3] for a sprite and w[2] otherwise, as signed 16-bit values. A negative width
// or height can pass the two area tests, but draws nothing.
void rectangle(Vram& vram, const u32* w, bool sprite, u32 n, const DrawState& d) {
  const s32 x = sext(w[1], 11) + d.offx, y = sext(w[1] >> 16, 11) + d.offy;
  const u32 size = w[sprite ? 3 : 2];
  const s32 xe = x + (s16)(size & 0xFFFF), ye = y + (s16)(size >> 16);
  const Area A = areaOf(d);
  if (std::max(std::min(x, xe), A.x1) >= std::min(std::max(x, xe), A.x2)) return;
  if (std::max(std::min(y, ye), A.y1) >= std::min(std::max(y, ye), A.y2)) return;
  SpanState s = baseState(d);
  s.pixelData = colour15(w[0]);
  s.r4 = w[0] & 0xFF;
  s.g4 = (w[0] >> 8) & 0xFF;
  s.b4 = (w[0] >> 16) & 0xFF;
  const s32 u0 = w[2] & 0xFF, v0 = (w[2] >> 8) & 0xFF;
  const s32 left = std::max(x, A.x1), right = std::min(xe, A.x2);
  for (s32 row = std::max(y, A.y1); row < std::min(ye, A.y2); ++row) {
    if (row & d.interlace) continue;
    s.pixel = (u32)row * 1024 + (u32)left;
    s.pixelEnd = right > left ? (u32)row * 1024 + (u32)right : s.pixel;
    // Clipped columns advance u, which spriteRow masks; v must be wrapped here because spriteRow
    // uses it unmasked.
    s.u4 = u0 + (left - x);
    s.v4 = (v0 + (row - y)) & (s32)d.maskV;
    spriteRow(vram, n, s);
  }
}

void line(Vram& vram, const u32* w, bool gouraud, u32 n, const DrawState& d) {
  s32 x0 = (s16)(w[1] & 0xFFFF) + d.offx, y0 = (s16)(w[1] >> 16) + d.offy;
  const u32 p1 = w[gouraud ? 3 : 2];
  s32 x1 = (s16)(p1 & 0xFFFF) + d.offx, y1 = (s16)(p1 >> 16) + d.offy;
  // Unlike in triangle, the range is tested after the offset, and one bad coordinate drops the
  // whole line.
  for (s32 c : {x0, y0, x1, y1})
    if (c < -1024 || c > 1023) return;
  u32 c0 = w[0], c1 = gouraud ? w[2] : w[0];
  const Area A = areaOf(d);
  SpanState s = baseState(d);
  auto plot = [&](s32 x, s32 y, u32 colour) {
    if ((y & d.interlace) || x < A.x1 || x >= A.x2 || y < A.y1 || y >= A.y2) return;
    s.pixel = (u32)y * 1024 + (u32)x;
    s.pixelData = colour;
    linePixel(vram, n, s);
  };
  const s32 dx = x1 - x0, dy = y1 - y0;
  // A line of no length is a single pixel; leaving here also keeps len from being zero in the
  // divisions below.
  if (dx == 0 && dy == 0) {
    plot(x0, y0, colour15(c0));
    return;
  }
  // Exact diagonals count as y-major.
  const bool xMajor = std::abs(dy) < std::abs(dx);
  // Major coordinate runs upward; the colours go with their points.
  if ((xMajor && x1 < x0) || (!xMajor && y1 < y0)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    std::swap(c0, c1);
  }
  const s32 len = xMajor ? x1 - x0 : y1 - y0;
  // A 16.16 step. From (0,0) to (4,2) it is 32768, which gives rows 0, 0, 1, 1 for columns 0 to 3.
  // The end with the larger major coordinate is not drawn.
  const s32 minorStep = ((xMajor ? y1 - y0 : x1 - x0) * 65536) / len;
  s32 chanStep[3], chan0[3];
  for (u32 c = 0; c < 3; ++c) {
    chan0[c] = (c0 >> (8 * c)) & 0xFF;
    chanStep[c] = ((s32)((c1 >> (8 * c)) & 0xFF) - chan0[c]) * 65536 / len;
  }
  const s32 from = xMajor ? x0 : y0;
  for (s32 i = 0; i < len; ++i) {
    const s32 major = from + i;
    if (major < (xMajor ? A.x1 : A.y1) || major >= (xMajor ? A.x2 : A.y2)) continue;
    // The shift acts on the signed value and rounds down: half a step below 0 is already row -1.
    const s32 minor = (s32)(((u32)(xMajor ? y0 : x0) << 16) + (u32)minorStep * (u32)i) >> 16;
    u32 colour = colour15(c0);
    if (gouraud) {
      colour = 0;
      for (u32 c = 0; c < 3; ++c) {
        const s32 value = (s32)((u32)chan0[c] * 65536 + (u32)chanStep[c] * (u32)i);
        // Shifting by 19 drops the 16 fraction bits and the low three of the channel: 200 becomes
        // 25.
        colour |= (u32)((value >> 19) & 0x1F) << (5 * c);
      }
    }
    if (xMajor) plot(major, minor, colour);
    else plot(minor, major, colour);
  }
}

}  // namespace ref
