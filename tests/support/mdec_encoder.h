// A small encoder for the motion decoder's input, for tests and benchmarks:
// an RGB picture in, run-length coded macroblocks out, computed in double
// precision as an ordinary JPEG-style encoder would.
#pragma once

#include <vector>

#include "common.h"

namespace mdecenc {

// The two quantisation tables as the table load carries them: 64 luma bytes
// then 64 chroma bytes, in zigzag order.
struct QuantTables {
  u8 bytes[128];
};
// Fine tables: DC step 2, AC step 16 (a quality for round trips).
QuantTables fineTables();

// Encodes a picture of w x h pixels (multiples of 16; rgb holds R, G, B per
// pixel, rows top to bottom) into macroblocks in row order (left to right,
// then top to bottom), each Cb, Cr, Y0, Y1, Y2, Y3, with quantiser scale q
// (1 to 63). The stream is padded with end-of-block halfwords to whole words.
std::vector<u16> encode(const u8* rgb, int w, int h, const QuantTables& t, int q);

// One macroblock's six blocks of signed samples (Cb, Cr, Y0..Y3, 64 each in
// row order; luma with 128 taken off) as run-length halfwords.
void encodeMacroblock(const double samples[6][64], const QuantTables& t, int q, std::vector<u16>* out);

// The forward DCT of one block as the decoder's inverse undoes it:
// F(u, v) = 1/4 C(u) C(v) sum f(y, x) cos((2y+1)u pi/16) cos((2x+1)v pi/16),
// C(0) = 1/sqrt 2, at index u * 8 + v.
void forwardDct(const double in[64], double out[64]);
// Its inverse, the reference the integer transform is measured against.
void inverseDct(const double in[64], double out[64]);

// Peak signal-to-noise ratio in dB of two byte arrays (255 peak).
double psnr(const u8* a, const u8* b, size_t n);

}  // namespace mdecenc
