/*
 * Turns an RGB picture into the run-length halfwords the motion decoder reads. encode cuts it into
 * 16 x 16 macroblocks and converts each to two half-resolution colour blocks and four luma blocks;
 * encodeMacroblock transforms, quantises and packs them in zigzag order. inverseDct and psnr lie
 * outside that path and serve to judge decoded output.
 */
#include "mdec_encoder.h"

#include <cmath>

namespace mdecenc {

namespace {

constexpr u16 kEndOfBlock = 0xFE00;

// The zigzag order: walks the anti-diagonals, alternating direction.
struct Zigzag {
  int pos[64];
  Zigzag() {
    int k = 0;
    for (int s = 0; s < 15; s++) {
      for (int i = 0; i <= s; i++) {
        // Even diagonals run upwards and odd ones downwards, so the order begins 0, 1, 8, 16, 9,
        // 2.
        int row = (s & 1) ? i : s - i;
        int col = s - row;
        if (row < 8 && col < 8) pos[k++] = row * 8 + col;
      }
    }
  }
};
const Zigzag kZigzag;

double c(int u) { return u == 0 ? std::sqrt(0.5) : 1.0; }

// Levels are stored in a ten-bit two's complement field, which holds -512 to 511.
int clampLevel(long v) { return v < -512 ? -512 : v > 511 ? 511 : (int)v; }

}  // namespace

QuantTables fineTables() {
  QuantTables t;
  for (int i = 0; i < 128; i++) t.bytes[i] = 16;
  t.bytes[0] = 2;
  t.bytes[64] = 2;
  return t;
}

void forwardDct(const double in[64], double out[64]) {
  for (int u = 0; u < 8; u++)
    for (int v = 0; v < 8; v++) {
      double s = 0;
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
          s += in[y * 8 + x] * std::cos((2 * y + 1) * u * M_PI / 16) * std::cos((2 * x + 1) * v * M_PI / 16);
      out[u * 8 + v] = 0.25 * c(u) * c(v) * s;
    }
}

void inverseDct(const double in[64], double out[64]) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      double s = 0;
      for (int u = 0; u < 8; u++)
        for (int v = 0; v < 8; v++)
          s += c(u) * c(v) * in[u * 8 + v] * std::cos((2 * y + 1) * u * M_PI / 16) *
               std::cos((2 * x + 1) * v * M_PI / 16);
      out[y * 8 + x] = 0.25 * s;
    }
}

void encodeMacroblock(const double samples[6][64], const QuantTables& t, int q, std::vector<u16>* out) {
  for (int b = 0; b < 6; b++) {
    // The first two blocks are colour and use the second half of the table.
    const u8* quant = t.bytes + (b < 2 ? 64 : 0);
    double f[64];
    forwardDct(samples[b], f);
    // The decoder scales the DC by its table byte alone, the rest by
    // level * q * byte / 8.
    int dc = clampLevel(std::lround(f[0] / quant[0]));
    // With q = 1 and dc = -3 the halfword is 0x400 | 0x3FD = 0x7FD.
    out->push_back((u16)((q << 10) | (dc & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; k++) {
      int level = clampLevel(std::lround(f[kZigzag.pos[k]] * 8.0 / (q * quant[k])));
      if (level == 0) {
        run++;
        continue;
      }
      // At most 62 zeros can precede a level, so this halfword cannot equal the end mark, whose
      // run field is 63. Trailing zeros are not written.
      out->push_back((u16)((run << 10) | (level & 0x3FF)));
      run = 0;
    }
    out->push_back(kEndOfBlock);
  }
}

std::vector<u16> encode(const u8* rgb, int w, int h, const QuantTables& t, int q) {
  std::vector<u16> out;
  for (int my = 0; my < h / 16; my++)
    for (int mx = 0; mx < w / 16; mx++) {
      double s[6][64] = {};
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
          const u8* p = rgb + 3 * ((my * 16 + y) * w + mx * 16 + x);
          double r = p[0], g = p[1], bl = p[2];
          double luma = 0.299 * r + 0.587 * g + 0.114 * bl;
          s[2 + (y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8] = luma - 128;
          // Each chroma sample averages its 2 x 2 pixels.
          int ci = (y / 2) * 8 + x / 2;
          s[0][ci] += (bl - luma) / 1.772 / 4;
          s[1][ci] += (r - luma) / 1.402 / 4;
        }
      encodeMacroblock(s, t, q, &out);
    }
  if (out.size() & 1) out.push_back(kEndOfBlock);
  return out;
}

double psnr(const u8* a, const u8* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; i++) se += (double)(a[i] - b[i]) * (a[i] - b[i]);
  // Identical arrays would divide by zero, so they get a fixed high score.
  if (se == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * n / se);
}

}  // namespace mdecenc
