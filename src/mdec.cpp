// The motion decoder: run-length coded, quantised DCT blocks in through DMA
// channel 0, 16 x 16-pixel macroblocks out through DMA channel 1.
//
// The whole output transfer is decoded inside the channel-1 call; only its
// completion (the channel's release, then the end of the busy bit) follows as
// two firings of one timed event.
//
// Guest data never steers a host access outside the RAM: run-length reads
// wrap at the RAM's end, the output stops at whole macroblocks that fit
// before it, and the arithmetic on coefficients wraps through unsigned
// 32-bit values, so hostile streams decode to garbage but nothing undefined.
#include "mdec.h"

#include <cstring>

#include "counters_new.h"
#include "dma.h"
#include "events.h"
#include "freeze.h"
#include "hw.h"
#include "mem.h"
#include "r3000a_new.h"

mdecState mdec;
s32 iq_y[64];
s32 iq_uv[64];
u8 roundtbl[768];

constexpr s32 zscan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const s32 aanscales[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  //
    22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,  //
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  //
    19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,  //
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  //
    12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  //
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446,  //
    4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247,
};

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "run-length halfwords and pixels are stored natively");

constexpr u32 kCmdLoadQuant = 0x40000001;
constexpr u32 kCmdDecodeMask = 0xF5FF0000;
constexpr u32 kCmdDecode = 0x30000000;
constexpr u32 kCmdRgb15 = 0x08000000;
constexpr u32 kCmdReset = 0x80000000;

constexpr u16 kEndOfBlock = 0xFE00;
// Every halfword after the DC moves on by one coefficient at least, so a
// block ends within 1 + 64 halfwords.
constexpr u32 kBlockMaxBytes = 2 * 65;
// Its run alone takes any block past the 64th coefficient.
static_assert((kEndOfBlock >> 10) + 1 >= 64, "the end-of-block code ends a block by its run");
constexpr u32 kRlStart = 0x100000;
constexpr u32 kStateRamBase = 0x10000000;  // RAM's host address in stored states
// The section's reserved tail, after the registers and the two tables.
constexpr u32 kStateReserved = kMdecFreezeSize - 16 - sizeof(iq_y) - sizeof(iq_uv);

// Emulated time charged for an output transfer.
constexpr u32 kOutCycles = 235;

inline bool isDecode(u32 w) { return (w & kCmdDecodeMask) == kCmdDecode; }
// The last decode command's stream, in halfwords.
inline u32 streamHalfwords() { return 2 * (u32)(mdec.rlsize & 0xFFFF); }

// The run-length halfword at RAM offset rl (even), wrapping at the RAM's end.
inline u32 rlRead(const u8* ram, u32 rl) { return *(const u16*)(ram + (rl & (kPsxRamSize - 2))); }
// Bits 0-9 of a halfword as a signed level.
inline s32 level10(u32 h) { return (s32)(h << 22) >> 22; }

// Per zigzag index: the byte offset of its coefficient in the block (bits
// 0-7), and its column (bit 16-23) and row (bit 24-31): OR-ed over a block's
// coefficients, the upper half gives the columns and rows the transform must
// take in; the rest are zero.
struct ZigzagCode {
  u32 code[64];
  constexpr ZigzagCode() : code() {
    for (int k = 0; k < 64; k++)
      code[k] = (u32)zscan[k] * 4 | (1u << (16 + zscan[k] % 8)) | (1u << (24 + zscan[k] / 8));
  }
};
constexpr ZigzagCode kZigzag;

// Decodes one block's coefficients from *rl into coef (zero where nothing is
// written); returns the last zigzag index written (0: the DC alone) and,
// through places, the columns (bits 0-7) and rows (bits 8-15) written.
// Without Wrap the caller knows the block's halfwords lie before the RAM's
// end (a block takes at most kBlockMaxBytes).
template <bool Wrap = true>
inline s32 decodeCoefficients(const u8* ram, s32* coef, const s32* iq, u32* rlp, u32* places) {
  u32 rl = *rlp;
  const u16* p = Wrap ? nullptr : (const u16*)(ram + rl);
  auto next = [&]() -> u32 {
    if (!Wrap) return *p++;
    u32 v = rlRead(ram, rl);
    rl += 2;
    return v;
  };
  u32 h = next();
  // The DC gets neither q nor the division.
  u32 q = h >> 10;
  coef[0] = (s32)((u32)iq[0] * (u32)level10(h));
  s32 k = 0, last = 0;
  u32 used = kZigzag.code[0];
  for (;;) {
    h = next();
    // The end-of-block code (run 63) ends the block here as well.
    k += (s32)(h >> 10) + 1;
    if (k >= 64) break;
    // Truncates toward zero: -7 / 8 is 0.
    u32 code = kZigzag.code[k];
    *(s32*)((u8*)coef + (code & 0xFF)) = (s32)((u32)level10(h) * q * (u32)iq[k]) / 8;
    used |= code;
    last = k;
  }
  *rlp = Wrap ? rl : rl + (u32)((const u8*)p - (ram + rl));
  *places = used >> 16;
  return last;
}

// The fast IDCT's fixed-point product (x * c) >> 8, wrapping instead of
// overflowing.
inline u32 M(u32 x, s32 c) { return (u32)((s32)(x * (u32)c) >> 8); }
inline s32 sar(u32 v, int s) { return (s32)v >> s; }

// One 8-point pass from in[0], in[istride], ... to out[0], out[ostride], ...;
// inputs from N on are known to be zero (the compiler folds them away, the
// arithmetic stays that of the full transform). Shift descales the row pass.
// With in1..in7 zero the transform gives in0 (>> Shift) everywhere, which is
// what the shortcut for such columns and rows gives: only N = 1 takes it.
template <int N, int Shift>
__attribute__((always_inline)) inline void idct1d(const s32* in, int istride, s32* out, int ostride) {
  auto at = [&](int i) -> u32 { return i < N ? (u32)in[i * istride] : 0u; };
  u32 in0 = at(0), in1 = at(1), in2 = at(2), in3 = at(3), in4 = at(4), in5 = at(5), in6 = at(6), in7 = at(7);
  if (N == 1) {
    s32 v = sar(in0, Shift);
    for (int i = 0; i < 8; i++) out[i * ostride] = v;
    return;
  }
  u32 t10 = in0 + in4, t11 = in0 - in4;
  u32 t13 = in2 + in6, t12 = M(in2 - in6, 362) - t13;
  u32 e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;

  u32 z13 = in5 + in3, z10 = in5 - in3, z11 = in1 + in7, z12 = in1 - in7;
  u32 o7 = z11 + z13;
  u32 u11 = M(z11 - z13, 362);
  u32 z5 = M(z10 + z12, 473);
  u32 u10 = M(z12, 277) - z5;
  u32 u12 = M(z10, -669) + z5;
  u32 o6 = u12 - o7, o5 = u11 - o6, o4 = u10 + o5;

  out[0] = sar(e0 + o7, Shift);
  out[7 * ostride] = sar(e0 - o7, Shift);
  out[ostride] = sar(e1 + o6, Shift);
  out[6 * ostride] = sar(e1 - o6, Shift);
  out[2 * ostride] = sar(e2 + o5, Shift);
  out[5 * ostride] = sar(e2 - o5, Shift);
  out[4 * ostride] = sar(e3 + o4, Shift);
  out[3 * ostride] = sar(e3 - o4, Shift);
}

// The column pass over columns 0..cols-1 of coef into tmp, leaving those
// coefficients zero, and the row pass of tmp into out; N is the number of
// leading inputs that may be non-zero (rows for the columns, columns for the
// rows).
template <int N>
void columnPass(s32* coef, s32* tmp, u32 cols) {
  for (u32 c = 0; c < cols; c++) {
    idct1d<N, 0>(coef + c, 8, tmp + c, 8);
#pragma GCC unroll 8
    for (int r = 0; r < N; r++) coef[r * 8 + c] = 0;
  }
}
template <int N>
void rowPass(const s32* tmp, s32* out) {
  for (int r = 0; r < 8; r++) idct1d<N, 5>(tmp + 8 * r, 1, out + 8 * r, 1);
}
// Indexed by the number of leading inputs that may be non-zero (1 to 8).
constexpr void (*kColumnPass[9])(s32*, s32*, u32) = {columnPass<1>, columnPass<1>, columnPass<2>,
                                                     columnPass<3>, columnPass<4>, columnPass<5>,
                                                     columnPass<6>, columnPass<7>, columnPass<8>};
constexpr void (*kRowPass[9])(const s32*, s32*) = {rowPass<1>, rowPass<1>, rowPass<2>, rowPass<3>, rowPass<4>,
                                                   rowPass<5>, rowPass<6>, rowPass<7>, rowPass<8>};

// The transform of a block whose non-zero coefficients lie in columns
// 0..cols-1 and rows 0..rows-1 (1 to 8 each), from coef into out (which may
// be coef). The coefficients it read are left zero, ready for the next block.
void idctExtent(s32* coef, s32* out, u32 cols, u32 rows) {
  s32 tmp[64];
  kColumnPass[rows](coef, tmp, cols);
  kRowPass[cols](tmp, out);
}

// The row pass of the single row in[0..7] into all eight rows of out, and
// in[0..7] cleared.
template <int N>
void onlyRow(s32* in, s32* out) {
  s32 row[8];
  idct1d<N, 5>(in, 1, row, 1);
  // Written out: as loops these become library calls.
  in[0] = in[1] = in[2] = in[3] = in[4] = in[5] = in[6] = in[7] = 0;
  for (s32* o = out; o < out + 64; o += 8) {
    o[0] = row[0], o[1] = row[1], o[2] = row[2], o[3] = row[3];
    o[4] = row[4], o[5] = row[5], o[6] = row[6], o[7] = row[7];
  }
}
constexpr void (*kOnlyRow[9])(s32*, s32*) = {onlyRow<1>, onlyRow<1>, onlyRow<2>, onlyRow<3>, onlyRow<4>,
                                             onlyRow<5>, onlyRow<6>, onlyRow<7>, onlyRow<8>};

// The transform of a block whose coefficients lie in the columns and rows
// marked in places (as decodeCoefficients gives them), from coef into out
// (not coef), leaving coef zero. With row 0 alone the column pass gives eight
// copies of it and the row pass eight equal rows: one row is transformed and
// copied.
void idctPlaces(s32* coef, s32* out, u32 places) {
  u32 cols = 32 - (u32)__builtin_clz(places & 0xFF);
  u32 rows = 24 - (u32)__builtin_clz(places);
  if (rows > 1) {
    idctExtent(coef, out, cols, rows);
    return;
  }
  kOnlyRow[cols](coef, out);
}

// Clamp tables over v = -1024..1023 (index v + 1024): clamp(v) = v + 128
// limited to 0..255, and that value >> 3 for 15-bit pixels. Built from
// roundtbl, which covers -384..383; sums beyond these clamp by comparison.
constexpr s32 kWideBias = 1024;
constexpr u32 kWideSize = 2048;
u8 clampWide[kWideSize];
u8 clampWide5[kWideSize];
// Luma values and chroma samples in -256..255 (x + 256 below 512, tested for
// many at once by OR) give chroma terms within -455..455 and sums of luma
// and term within the wide tables.
constexpr u32 kTermBias = 256;
constexpr u32 kTermLimit = 512;

inline u32 clampColour(s32 v) {
  u32 i = (u32)v + 384u;
  if (i < 768) return roundtbl[i];
  return v < 0 ? 0 : 255;
}
// (v * c) >> 10 with the product wrapping.
inline s32 chroma(s32 v, s32 c) { return (s32)((u32)v * (u32)c) >> 10; }
inline s32 addw(s32 a, s32 b) { return (s32)((u32)a + (u32)b); }

template <bool Rgb15>
inline void storePixel(u8* image, u32 at, u32 r, u32 g, u32 b) {
  if (Rgb15) {
    ((u16*)image)[at] = (u16)((r << 10) | (g << 5) | b);
  } else {
    u8* q = image + 3 * at;
    q[0] = (u8)b;
    q[1] = (u8)g;
    q[2] = (u8)r;
  }
}

// The pixel of luma y with chroma terms rd, gd, bd: through the wide table
// rows rp, gp, bp (the table shifted by each term) when all are in range,
template <bool Rgb15>
inline void pixelFast(u8* image, u32 at, const u8* rp, const u8* gp, const u8* bp, s32 y) {
  storePixel<Rgb15>(image, at, rp[y], gp[y], bp[y]);
}
// and by comparison otherwise.
template <bool Rgb15>
inline void pixelSlow(u8* image, u32 at, s32 rd, s32 gd, s32 bd, s32 y) {
  u32 r = clampColour(addw(y, rd)), g = clampColour(addw(y, gd)), b = clampColour(addw(y, bd));
  if (Rgb15)
    storePixel<true>(image, at, r >> 3, g >> 3, b >> 3);
  else
    storePixel<false>(image, at, r, g, b);
}

// Colour conversion of one macroblock, a quadrant (one luma block) at a time,
// each chroma sample's three terms shared by its 2 x 2 pixels. One test per
// 2 x 2 pixels finds the four lumas and the two chroma samples small enough
// for the wide table; otherwise the pixels clamp by comparison.
template <bool Rgb15, bool Gray>
void convertMacroblock(const s32* blk, u8* image) {
  const u8* table = (Rgb15 ? clampWide5 : clampWide) + kWideBias;
  const s32* cb = blk;
  const s32* cr = blk + 64;
  for (int by = 0; by < 2; by++) {
    for (int bx = 0; bx < 2; bx++) {
      const s32* yb = blk + 128 + 64 * (by * 2 + bx);
      for (int cy = 0; cy < 4; cy++) {
        for (int cx = 0; cx < 4; cx++) {
          s32 rd = 0, gd = 0, bd = 0;
          if (!Gray) {
            s32 u = cb[(by * 4 + cy) * 8 + bx * 4 + cx];
            s32 v = cr[(by * 4 + cy) * 8 + bx * 4 + cx];
            rd = chroma(v, 1435);
            gd = addw(chroma(u, -351), chroma(v, -731));
            bd = chroma(u, 1814);
          }
          const s32* yp = yb + cy * 16 + cx * 2;
          s32 y0 = yp[0], y1 = yp[1], y2 = yp[8], y3 = yp[9];
          u32 at = (u32)(by * 8 + cy * 2) * 16 + bx * 8 + cx * 2;
          u32 inRange = ((u32)y0 + kTermBias) | ((u32)y1 + kTermBias) | ((u32)y2 + kTermBias) |
                        ((u32)y3 + kTermBias);
          if (!Gray) inRange |= ((u32)cb[(by * 4 + cy) * 8 + bx * 4 + cx] + kTermBias) |
                                ((u32)cr[(by * 4 + cy) * 8 + bx * 4 + cx] + kTermBias);
          if (inRange < kTermLimit) {
            const u8 *rp = table + rd, *gp = table + gd, *bp = table + bd;
            pixelFast<Rgb15>(image, at, rp, gp, bp, y0);
            pixelFast<Rgb15>(image, at + 1, rp, gp, bp, y1);
            pixelFast<Rgb15>(image, at + 16, rp, gp, bp, y2);
            pixelFast<Rgb15>(image, at + 17, rp, gp, bp, y3);
          } else {
            pixelSlow<Rgb15>(image, at, rd, gd, bd, y0);
            pixelSlow<Rgb15>(image, at + 1, rd, gd, bd, y1);
            pixelSlow<Rgb15>(image, at + 16, rd, gd, bd, y2);
            pixelSlow<Rgb15>(image, at + 17, rd, gd, bd, y3);
          }
        }
      }
    }
  }
}

using ConvertFn = void (*)(const s32*, u8*);
// Indexed by [15-bit output][black and white].
constexpr ConvertFn kConvert[2][2] = {
    {convertMacroblock<false, false>, convertMacroblock<false, true>},
    {convertMacroblock<true, false>, convertMacroblock<true, true>},
};

void roundInit() {
  for (int i = 0; i < 256; i++) {
    roundtbl[i] = 0;
    roundtbl[256 + i] = (u8)i;
    roundtbl[512 + i] = 255;
  }
  for (u32 i = 0; i < kWideSize; i++) {
    clampWide[i] = (u8)clampColour((s32)i - kWideBias);
    clampWide5[i] = (u8)(clampWide[i] >> 3);
  }
}

void completeIn() {
  psxDmaRelease(PSXDMA_MDECIN);
  psxDmaInterrupt(PSXDMA_MDECIN);
}

// False when `blocks` longest blocks from rl stay before the RAM's end: their
// halfwords can be read without the wrap. Odd positions read the halfword
// below, as the wrapping reads do.
inline bool needsWrap(u32 rl, u32 blocks) { return (rl & 1) || rl > kPsxRamSize - blocks * kBlockMaxBytes; }

// An encoder may put end-of-block codes where a block's DC is expected, to
// keep the stream 32-bit aligned: they are passed over there, but never at or
// past end (an unsigned offset, as rl runs on unwrapped). Returns whether the
// blocks left need the wrapping reads from the new position. Off the decode
// loop, which finds padding rarely.
__attribute__((noinline)) bool skipPadding(const u8* ram, u32* rl, u32 end, u32 blocks) {
  while (*rl < end && rlRead(ram, *rl) == kEndOfBlock) *rl += 2;
  return needsWrap(*rl, blocks);
}

// Decodes and transforms the six blocks of a macroblock from *rl into blk,
// passing over padding before each block up to *end; coef (64 values) must be
// zero and is left zero.
inline void decodeMacroblock(const u8* ram, s32* coef, s32* blk, u32* rl, const u32* end) {
  bool wrap = needsWrap(*rl, 6);
  for (int b = 0; b < 6; b++) {
    u32 places;
    if (__builtin_expect(rlRead(ram, *rl) == kEndOfBlock, 0)) wrap = skipPadding(ram, rl, *end, 6 - b);
    if (wrap)
      decodeCoefficients<true>(ram, coef, b < 2 ? iq_uv : iq_y, rl, &places);
    else
      decodeCoefficients<false>(ram, coef, b < 2 ? iq_uv : iq_y, rl, &places);
    idctPlaces(coef, blk + 64 * b, places);
  }
}

}  // namespace

u32 mdecRlBlock(s32 block[64], const s32 iq[64], u32 rl, s32* count) {
  u32 places;
  *count = decodeCoefficients((const u8*)psxM, block, iq, &rl, &places) + 1;
  return rl;
}

u32 rl2blk(s32 blk[384], u32 rl) {
  s32 coef[64] = {};
  const u32 end = rl;
  decodeMacroblock((const u8*)psxM, coef, blk, &rl, &end);
  return rl;
}

void idct(s32 block[64], s32 k) {
  if (k == 0) {
    s32 v = block[0] >> 5;
    for (int i = 0; i < 64; i++) block[i] = v;
    return;
  }
  idctExtent(block, block, 8, 8);
}

void yuv2rgb15(const s32 blk[384], u8* image) { kConvert[1][Config.Mdec != 0](blk, image); }
void yuv2rgb24(const s32 blk[384], u8* image) { kConvert[0][Config.Mdec != 0](blk, image); }

void mdecInit() {
  mdec.rl = kRlStart;
  mdec.rlLeft = 0;
  mdec.command = 0;
  mdec.status = 0;
  roundInit();
}

void mdecWrite0(u32 data) {
  mdec.command = data;
  if (isDecode(data)) mdec.rlsize = (s32)(data & 0xFFFF);
}

void mdecWrite1(u32 data) {
  if (data & kCmdReset) {
    mdec.status = 0;
    mdec.command = 0;
  }
}

u32 mdecRead0() { return mdec.command; }
u32 mdecRead1() { return mdec.status; }

void psxDma0(u32 adr, u32 /*bcr*/, u32 chcr) {
  if (chcr != kChcrToDevice) return;  // any other leaves the channel busy
  if (mdec.command == kCmdLoadQuant) {
    // Bytes past the RAM's end read as zero.
    u32 n = 0;
    const u8* p = psxDmaRamBlock(adr, 128, 1, &n);
    for (u32 k = 0; k < 64; k++) {
      u32 y = k < n ? p[k] : 0;
      u32 uv = 64 + k < n ? p[64 + k] : 0;
      iq_y[k] = (s32)(y * (u32)aanscales[zscan[k]]) >> 12;
      iq_uv[k] = (s32)(uv * (u32)aanscales[zscan[k]]) >> 12;
    }
  } else if (isDecode(mdec.command)) {
    mdec.rl = psxDmaRamOffset(adr) & ~1u;
    mdec.rlLeft = streamHalfwords();
  }
  // The IDCT matrix load and anything else: nothing to do but complete.
  completeIn();
}

void psxDma1(u32 adr, u32 bcr, u32 chcr) {
  if (chcr != kChcrFromDevice) return;
  s32 size = (s32)((bcr >> 16) * (bcr & 0xFFFF));
  psxEventSchedule(PSXINT_MDECOUTDMA, (u32)(size / 4));

  bool rgb15 = (mdec.command & kCmdRgb15) != 0;
  s32 macroblocks = size / (rgb15 ? 128 : 192);
  if (macroblocks > 0 && psxM) {
    u32 mbBytes = rgb15 ? 512 : 768;
    u32 halfwords = 0;
    u8* image = psxDmaRamBlock(adr, (u64)macroblocks * (mbBytes / 2), 2, &halfwords);
    // Only whole macroblocks that fit before the RAM's end are decoded.
    u32 fit = halfwords / (mbBytes / 2);
    ConvertFn convert = kConvert[rgb15][Config.Mdec != 0];
    s32 blk[384];
    s32 coef[64] = {};
    u32 rl = mdec.rl, end = mdec.rl + 2 * mdec.rlLeft;
    for (u32 i = 0; i < fit; i++) {
      decodeMacroblock((const u8*)psxM, coef, blk, &rl, &end);
      convert(blk, image + i * mbBytes);
    }
    u32 used = (rl - mdec.rl) / 2;
    mdec.rlLeft = used < mdec.rlLeft ? mdec.rlLeft - used : 0;
    mdec.rl = rl & (kPsxRamSize - 1);
    if (fit && psxCpu) psxCpu->Clear(psxDmaClearAddress(adr, 4), ((adr & 2) + fit * mbBytes + 3) / 4);
  }

  psxRegs->cycle += kOutCycles;
  mdec.status |= kMdecBusy;
}

void mdec1DMAInterrupt() {
  u32 chcr = psxHu32(kHwDmaChcr(PSXDMA_MDECOUT));
  if (dmaChcrBusy(chcr)) {
    psxEventSchedule(PSXINT_MDECOUTDMA, PsxClock / 75);
    psxDmaRelease(PSXDMA_MDECOUT);
    psxDmaInterrupt(PSXDMA_MDECOUT);
  } else {
    mdec.status &= ~kMdecBusy;
  }
}

int mdecFreeze(gzFile f, s32 Mode) {
  // The file keeps the run-length position as RAM's host address.
  u32 rlAddress = kStateRamBase + mdec.rl;
  auto fields = [&](auto& io) {
    io.word(mdec.command);
    io.word(mdec.status);
    io.word(rlAddress);
    io.word(mdec.rlsize);
    io.words(iq_y);
    io.words(iq_uv);
    io.zeros(kStateReserved);
  };
  auto loaded = [&] {
    // A position outside the RAM (or odd) cannot be followed: start over.
    const u32 off = rlAddress - kStateRamBase;
    mdec.rl = (rlAddress >= kStateRamBase && off < kPsxRamSize && !(off & 1)) ? off : kRlStart;
    mdec.rlLeft = streamHalfwords();
  };
  return freezeSection(f, Mode, fields, [](const StateLoad&) { return true; }, loaded);
}
