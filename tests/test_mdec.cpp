// The motion decoder: its tables, the run-length decoding, the integer IDCT
// against a double-precision reference, the colour conversion, the two DMA
// channels with the two-stage completion, the save-state section, and
// hostile streams and transfers that must stay inside guest memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "counters_new.h"
#include "dma.h"
#include "hw.h"
#include "mdec.h"
#include "mdec_encoder.h"
#include "mem.h"
#include "r3000a_new.h"
#include "test_support.h"

namespace {

constexpr u32 kChcrIn = 0x01000201;
constexpr u32 kChcrOut = 0x01000200;
constexpr u32 kEob = 0xFE00;

// The ranges the decoder hands the core to discard translated code: how
// many, and the last one.
struct ClearCalls {
  u32 count, addr, words;
} g_clear;
void recordClear(u32 addr, u32 words) { g_clear = {g_clear.count + 1, addr, words}; }

class Mdec : public ::testing::Test {
 protected:
  void SetUp() override {
    Config.Mdec = 0;
    g_clear = {};
    savedCpu_ = psxCpu;
    core_ = psxCpuTable{};  // the decoder calls Clear alone
    core_.Clear = recordClear;
    psxCpu = &core_;
    psxRegs = &recRegs;
    memset(psxRegs, 0, sizeof(*psxRegs));
    ASSERT_EQ(psxMemInit(), 0);
    memset(psxH, 0, kPsxPageSize);
    memset(psxM, 0, kPsxRamSize + kPsxGuardTail);
    memset(iq_y, 0, sizeof(iq_y));
    memset(iq_uv, 0, sizeof(iq_uv));
    mdecInit();
  }
  void TearDown() override {
    Config.Mdec = 0;
    psxCpu = savedCpu_;
    psxMemShutdown();
  }

  static void putHalfwords(u32 off, const std::vector<u16>& h) {
    for (size_t i = 0; i < h.size(); i++) le16w((u8*)psxM + off + 2 * i, h[i]);
  }
  // Points the decoder at RAM offset off, as a decode command's input does.
  static void decodeFrom(u32 off, u32 command = 0x38000000) {
    mdecWrite0(command);
    psxHu32w(kHwDmaChcr(0), kChcrIn);
    psxDma0(0x80000000 | off, 0, kChcrIn);
  }
  // Starts an output transfer as the core does: the control word is stored
  // busy, then the channel runs.
  static void output(u32 adr, u32 bcr) {
    psxHu32w(kHwDmaChcr(1), kChcrOut);
    psxDma1(adr, bcr, kChcrOut);
  }
  // One firing of event 25, as the time update makes it.
  static void fire() {
    psxEventCancel(PSXINT_MDECOUTDMA);
    mdec1DMAInterrupt();
  }

 private:
  psxCpuTable* savedCpu_ = nullptr;
  psxCpuTable core_{};
};

// s(n) of the AAN factors.
double aanS(int n) { return n == 0 ? 1.0 : std::sqrt(2.0) * std::cos(n * M_PI / 16); }

TEST_F(Mdec, AanScalesAreTheRoundedFactors) {
  EXPECT_EQ(aanscales[0], 16384);
  EXPECT_EQ(aanscales[1], 22725);
  EXPECT_EQ(aanscales[63], 1247);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      EXPECT_EQ(aanscales[r * 8 + c], (s32)std::lround(16384 * aanS(r) * aanS(c))) << r << "," << c;
}

TEST_F(Mdec, ZscanIsTheZigzagOrder) {
  const s32 head[] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
  for (int k = 0; k < 10; k++) EXPECT_EQ(zscan[k], head[k]) << k;
  EXPECT_EQ(zscan[61], 55);
  EXPECT_EQ(zscan[62], 62);
  EXPECT_EQ(zscan[63], 63);
  // A permutation that walks the anti-diagonals in order, alternating
  // direction: odd diagonals go down-left, even ones up-right.
  bool seen[64] = {};
  for (int k = 0; k < 64; k++) {
    ASSERT_GE(zscan[k], 0);
    ASSERT_LT(zscan[k], 64);
    EXPECT_FALSE(seen[zscan[k]]);
    seen[zscan[k]] = true;
    if (k == 0) continue;
    int r0 = zscan[k - 1] / 8, c0 = zscan[k - 1] % 8, r = zscan[k] / 8, c = zscan[k] % 8;
    EXPECT_GE(r + c, r0 + c0) << k;
    if (r + c == r0 + c0) {
      EXPECT_EQ(((r + c) & 1) ? r - r0 : c - c0, 1) << k;
    }
  }
}

TEST_F(Mdec, ResetBuildsTheClampTableAndKeepsTheTables) {
  iq_y[5] = 77;
  mdecInit();
  EXPECT_EQ(iq_y[5], 77);
  for (int i = 0; i < 768; i++) EXPECT_EQ(roundtbl[i], i < 256 ? 0 : i < 512 ? i - 256 : 255) << i;
  EXPECT_EQ(mdecRead0(), 0u);
  EXPECT_EQ(mdecRead1(), 0u);
  EXPECT_EQ(mdec.rl, 0x100000u);
}

TEST_F(Mdec, Registers) {
  mdecWrite0(0x3800ABCD);
  EXPECT_EQ(mdecRead0(), 0x3800ABCDu);
  EXPECT_EQ(mdec.rlsize, 0xABCD);
  mdecWrite0(0x40000001);  // not a decode: the size stays
  EXPECT_EQ(mdec.rlsize, 0xABCD);
  mdecWrite0(0x32001234);  // bit 0x02000000 is ignored by the decode test
  EXPECT_EQ(mdec.rlsize, 0x1234);
  mdec.status = kMdecBusy;
  mdecWrite1(0x7FFFFFFF);  // no reset bit: nothing
  EXPECT_EQ(mdecRead1(), kMdecBusy);
  EXPECT_EQ(mdecRead0(), 0x32001234u);
  mdecWrite1(0x80000000);
  EXPECT_EQ(mdecRead1(), 0u);
  EXPECT_EQ(mdecRead0(), 0u);
}

TEST_F(Mdec, TableLoadScalesByTheAanFactors) {
  for (int i = 0; i < 128; i++) psxM[0x1000 + i] = (s8)(i + 1);
  mdecWrite0(0x40000001);
  psxHu32w(kHwDicr, 0x00010000);
  psxHu32w(kHwDmaChcr(0), kChcrIn);
  psxDma0(0x80001000, 0x00010020, kChcrIn);
  EXPECT_EQ(iq_y[0], 4);  // 1 * 16384 >> 12
  EXPECT_EQ(iq_uv[0], 4 * 65);
  for (int k = 0; k < 64; k++) {
    EXPECT_EQ(iq_y[k], (k + 1) * aanscales[zscan[k]] >> 12) << k;
    EXPECT_EQ(iq_uv[k], (k + 65) * aanscales[zscan[k]] >> 12) << k;
  }
  EXPECT_EQ(psxHu32(kHwDmaChcr(0)), kChcrIn & ~kDmaBusy);
  EXPECT_EQ(psxHu32(kHwDicr), 0x01010000u);
  EXPECT_EQ(psxHu32(kHwIStat) & PSXIRQ_DMA, PSXIRQ_DMA);
}

TEST_F(Mdec, TableLoadAtTheRamEndReadsOnlyRam) {
  for (int i = 0; i < 64; i++) psxM[kPsxRamSize - 64 + i] = (s8)200;
  memset(psxM + kPsxRamSize, 0x55, kPsxGuardTail);  // never guest memory
  mdecWrite0(0x40000001);
  psxDma0(0x801FFFC0, 0x00010020, kChcrIn);
  for (int k = 0; k < 64; k++) {
    EXPECT_EQ(iq_y[k], 200 * aanscales[zscan[k]] >> 12);
    EXPECT_EQ(iq_uv[k], 0) << k;
  }
}

// Each command's input transfer, and the control words that are not carried out.
TEST_F(Mdec, InputTransfers) {
  struct Case {
    u32 command, chcr;
    bool completes, setsRl;
  } cases[] = {
      {0x40000001, kChcrIn, true, false},  {0x60000000, kChcrIn, true, false},
      {0x38000010, kChcrIn, true, true},   {0x30000010, kChcrIn, true, true},
      {0x32000010, kChcrIn, true, true},   {0x31000010, kChcrIn, true, false},
      {0x12345678, kChcrIn, true, false},  {0x38000010, 0x01000200, false, false},
      {0x40000001, 0x11000201, false, false}, {0x38000010, 0x01000401, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.command << " " << c.chcr);
    mdecInit();
    psxHu32w(kHwDicr, 0x00010000);
    psxHu32w(kHwIStat, 0);
    psxHu32w(kHwDmaChcr(0), c.chcr);
    mdecWrite0(c.command);
    psxDma0(0x80123457, 0, c.chcr);
    EXPECT_EQ(mdec.rl, c.setsRl ? 0x123456u : 0x100000u);
    EXPECT_EQ(dmaChcrBusy(psxHu32(kHwDmaChcr(0))), !c.completes);
    EXPECT_EQ(psxHu32(kHwDicr), c.completes ? 0x01010000u : 0x00010000u);
    EXPECT_EQ(psxHu32(kHwIStat), c.completes ? PSXIRQ_DMA : 0u);
  }
}

// One block's coefficients: DC, signed levels, runs, truncation, and the
// three ways a block ends.
TEST_F(Mdec, RunLengthBlocks) {
  struct Case {
    const char* name;
    std::vector<u16> halfwords;
    u32 consumed;
    s32 count;  // the last zigzag index stored, plus one
    std::vector<std::pair<int, s32>> values;  // natural position, value; the rest 0
  } cases[] = {
      {"DC only", {(3 << 10) | 5, kEob, 0x1234}, 2, 1, {{0, 5 * 11}}},
      {"negative DC", {(3 << 10) | 0x3FF, kEob}, 2, 1, {{0, -11}}},
      {"DC takes no q", {(63 << 10) | 0x200, kEob}, 2, 1, {{0, -512 * 11}}},
      {"level -1 truncates to 0", {(1 << 10), 0x3FF, kEob}, 3, 2, {{0, 0}}},
      {"level -9 truncates toward zero", {(1 << 10), 0x3F7, kEob}, 3, 2, {{1, -7}}},
      {"run 2 skips to zigzag 3", {(2 << 10), (2 << 10) | 5, kEob}, 3, 4, {{16, 5 * 2 * 9 / 8}}},
      {"run 63 ends the block unstored", {(1 << 10) | 1, (63 << 10) | 7, kEob}, 2, 1, {{0, 11}}},
      {"run past the end", {(1 << 10), (30 << 10) | 4, (40 << 10) | 4, kEob}, 3, 32, {{zscan[31], 4 * 9 / 8}}},
  };
  for (int k = 0; k < 64; k++) iq_uv[k] = 9;
  iq_uv[0] = 11;
  iq_uv[1] = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memset(psxM, 0, 256);
    putHalfwords(0x40, c.halfwords);
    s32 block[64] = {};
    s32 count = -1;
    EXPECT_EQ(mdecRlBlock(block, iq_uv, 0x40, &count), 0x40 + 2 * c.consumed);
    EXPECT_EQ(count, c.count);
    s32 expect[64] = {};
    for (auto& v : c.values) expect[v.first] = v.second;
    for (int i = 0; i < 64; i++) EXPECT_EQ(block[i], expect[i]) << i;
  }

  // Without any terminator a block ends once 64 positions are used.
  std::vector<u16> noEnd(80, 1);
  putHalfwords(0x100, noEnd);
  s32 block[64] = {};
  s32 count;
  EXPECT_EQ(mdecRlBlock(block, iq_uv, 0x100, &count), 0x100u + 2 * 65);
  EXPECT_EQ(count, 64);
}

// The output transfer skips the parts of each transform that only see zero
// coefficients; it must give exactly what the block steps give one by one.
TEST_F(Mdec, TransferMatchesTheBlockSteps) {
  Rng rng(21);
  for (int k = 0; k < 64; k++) {
    iq_y[k] = (s32)(rng.range(1, 40) * aanscales[zscan[k]]) >> 12;
    iq_uv[k] = (s32)(rng.range(1, 40) * aanscales[zscan[k]]) >> 12;
  }
  // Blocks of every extent: a few to all 64 coefficients.
  std::vector<u16> h;
  const int kMacroblocks = 24;
  for (int b = 0; b < 6 * kMacroblocks; b++) {
    h.push_back((u16)((rng.range(1, 12) << 10) | (rng.range(-80, 80) & 0x3FF)));
    int k = 0, maxRun = (int)rng.below(12);
    while (true) {
      int run = (int)rng.below(maxRun + 1);
      if (k + run + 1 >= 64 || rng.chance(20)) break;
      k += run + 1;
      h.push_back((u16)((run << 10) | (rng.range(-60, 60) & 0x3FF)));
    }
    h.push_back(kEob);
  }
  putHalfwords(0x8000, h);
  for (u32 command : {0x38000000u, 0x30000000u}) {
    SCOPED_TRACE(command);
    decodeFrom(0x8000, command);
    u32 mbBytes = command == 0x38000000 ? 512 : 768;
    output(0x80100000, (kMacroblocks << 16) | (mbBytes / 4));
    EXPECT_EQ(mdec.rl, 0x8000u + 2 * h.size());

    u32 rl = 0x8000;
    for (int m = 0; m < kMacroblocks; m++) {
      s32 blk[384] = {};
      for (int b = 0; b < 6; b++) {
        s32 count;
        rl = mdecRlBlock(blk + 64 * b, b < 2 ? iq_uv : iq_y, rl, &count);
        idct(blk + 64 * b, count);
      }
      u8 expect[768];
      if (mbBytes == 512)
        yuv2rgb15(blk, expect);
      else
        yuv2rgb24(blk, expect);
      ASSERT_EQ(memcmp(expect, psxM + 0x100000 + m * mbBytes, mbBytes), 0) << "macroblock " << m;
    }
  }
}

// Blocks whose coefficients fill a few rows or columns (row 0 alone, column 0
// alone, single far corners, scattered): the macroblock decode equals the
// block steps with the full transform, and leaves nothing behind for the next
// macroblock.
TEST_F(Mdec, SparseBlocksMatchTheFullTransform) {
  for (int k = 0; k < 64; k++) {
    iq_y[k] = (s32)((3 + k % 7) * aanscales[zscan[k]]) >> 12;
    iq_uv[k] = (s32)((2 + k % 5) * aanscales[zscan[k]]) >> 12;
  }
  s32 zigzagOf[64];
  for (int k = 0; k < 64; k++) zigzagOf[zscan[k]] = k;
  // Natural positions (row * 8 + column) besides the DC.
  const std::vector<std::vector<int>> shapes = {
      {},           {1},        {7},         {1, 2, 3, 4, 5, 6, 7}, {8},     {56},       {8, 16, 24, 32, 40, 48, 56},
      {1, 8},       {63},       {7, 56},     {6, 7},                {9},     {2, 15, 40}, {1, 2, 3, 4, 5, 6, 7, 63},
  };
  for (size_t si = 0; si < shapes.size(); si++) {
    SCOPED_TRACE(si);
    std::vector<int> ks;
    for (int pos : shapes[si]) ks.push_back(zigzagOf[pos]);
    std::sort(ks.begin(), ks.end());
    std::vector<u16> one;
    one.push_back((u16)((5 << 10) | (37 & 0x3FF)));
    int prev = 0;
    for (size_t i = 0; i < ks.size(); i++) {
      s32 level = (i % 2 ? -1 : 1) * (20 + 13 * (s32)i);
      one.push_back((u16)(((ks[i] - prev - 1) << 10) | (level & 0x3FF)));
      prev = ks[i];
    }
    one.push_back(kEob);
    // The shape's macroblock, then a DC-only one that must come out flat.
    std::vector<u16> h;
    for (int b = 0; b < 6; b++) h.insert(h.end(), one.begin(), one.end());
    for (int b = 0; b < 6; b++) h.insert(h.end(), {(u16)((5 << 10) | 9), (u16)kEob});
    putHalfwords(0x3000, h);
    s32 blk[384];
    u32 rl = rl2blk(blk, 0x3000);
    EXPECT_EQ(rl, 0x3000u + 12 * one.size());
    u32 at = 0x3000;
    for (int b = 0; b < 6; b++) {
      s32 expect[64] = {}, count;
      at = mdecRlBlock(expect, b < 2 ? iq_uv : iq_y, at, &count);
      idct(expect, count);
      for (int i = 0; i < 64; i++) ASSERT_EQ(blk[64 * b + i], expect[i]) << b << "," << i;
    }
    EXPECT_EQ(rl2blk(blk, rl), rl + 24);
    for (int b = 0; b < 6; b++)
      for (int i = 0; i < 64; i++) ASSERT_EQ(blk[64 * b + i], ((b < 2 ? iq_uv : iq_y)[0] * 9) >> 5) << b << "," << i;
  }
}

// A macroblock of six longest blocks (DC, 63 coefficients, end code: 780
// bytes) decodes alike wherever it lies: well inside the RAM, ending exactly
// at its end, short of it, wrapping round it by a few halfwords or most of
// it, and at an odd position (read from the halfword below).
TEST_F(Mdec, LongestMacroblockAnywhereInRam) {
  for (int k = 0; k < 64; k++) iq_y[k] = iq_uv[k] = (s32)((4 + k % 3) * aanscales[zscan[k]]) >> 12;
  std::vector<u16> h;
  for (int b = 0; b < 6; b++) {
    h.push_back((u16)((3 << 10) | ((50 - 20 * b) & 0x3FF)));
    for (int k = 1; k < 64; k++) h.push_back((u16)(((k * 7 + b) % 61 - 30) & 0x3FF));
    h.push_back(kEob);
  }
  ASSERT_EQ(h.size() * 2, 780u);
  putHalfwords(0x1000, h);
  s32 expect[384];
  ASSERT_EQ(rl2blk(expect, 0x1000), 0x1000u + 780);
  const u32 offsets[] = {kPsxRamSize - 782, kPsxRamSize - 780, kPsxRamSize - 778, kPsxRamSize - 776,
                         kPsxRamSize - 770, kPsxRamSize - 400, kPsxRamSize - 2,   0x1001};
  for (u32 off : offsets) {
    SCOPED_TRACE(off);
    for (size_t i = 0; i < h.size(); i++) le16w((u8*)psxM + (((off & ~1u) + 2 * i) & (kPsxRamSize - 1)), h[i]);
    s32 blk[384];
    EXPECT_EQ(rl2blk(blk, off), off + 780);
    ASSERT_EQ(memcmp(blk, expect, sizeof(blk)), 0);
  }
}

// Six DC-only blocks in Cb, Cr, Y0..Y3 order: 64 equal values each,
// (iq[0] * DC) >> 5, chroma with the chroma table.
TEST_F(Mdec, DcOnlyMacroblock) {
  iq_uv[0] = 8;
  iq_y[0] = 12;
  std::vector<u16> h;
  const s32 dcs[6] = {40, -40, 100, -1, 511, -512};
  for (s32 dc : dcs) {
    h.push_back((u16)((7 << 10) | (dc & 0x3FF)));
    h.push_back(kEob);
  }
  putHalfwords(0x2000, h);
  s32 blk[384];
  EXPECT_EQ(rl2blk(blk, 0x2000), 0x2000u + 24);
  for (int b = 0; b < 6; b++)
    for (int i = 0; i < 64; i++) EXPECT_EQ(blk[64 * b + i], ((b < 2 ? 8 : 12) * dcs[b]) >> 5) << b << "," << i;

  s32 block[64] = {};
  block[0] = -100;
  block[9] = 1000;  // ignored by the DC-only step
  idct(block, 0);
  for (s32 v : block) EXPECT_EQ(v, -100 >> 5);
}

// End-of-block codes where a block's DC is expected are padding: the decoder
// passes over them, but only within the decode command's stream.
TEST_F(Mdec, PaddingWhereADcIsExpectedIsSkippedWithinTheStream) {
  iq_uv[0] = 8;
  iq_y[0] = 12;
  const s32 dcs[6] = {40, -40, 100, -1, 511, -512};
  const u32 pads[6] = {2, 0, 0, 1, 0, 3};  // before each block
  std::vector<u16> h;
  for (int b = 0; b < 6; b++) {
    for (u32 i = 0; i < pads[b]; i++) h.push_back(kEob);
    h.push_back((u16)((7 << 10) | (dcs[b] & 0x3FF)));
    h.push_back(kEob);
  }
  ASSERT_EQ(h.size() % 2, 0u) << "the stream ends in whole words";
  putHalfwords(0x2000, h);
  decodeFrom(0x2000, 0x30000000 | (u32)(h.size() / 2));
  output(0x80100000, 0x00010000 | 192);
  u8 expect[768], got[768];
  s32 blk[384];
  std::vector<u16> plain;
  for (int b = 0; b < 6; b++) {
    plain.push_back((u16)((7 << 10) | (dcs[b] & 0x3FF)));
    plain.push_back(kEob);
  }
  putHalfwords(0x3000, plain);
  rl2blk(blk, 0x3000);
  yuv2rgb24(blk, expect);
  memcpy(got, psxM + 0x100000, sizeof(got));
  EXPECT_EQ(memcmp(got, expect, sizeof(got)), 0);
  EXPECT_EQ(mdec.rl, 0x2000u + 2 * h.size());

  // A stream that ends inside the padding: what lies beyond is a DC again.
  putHalfwords(0x4000, std::vector<u16>(14, kEob));
  decodeFrom(0x4000, 0x30000001);
  output(0x80100000, 0x00010000 | 192);
  EXPECT_EQ(mdec.rl, 0x4000u + 4 + 2 * 2 + 5 * 4) << "two pads, then an end-of-block code taken as a DC";

  // A RAM full of end-of-block codes: the skip stops at the stream's end.
  for (u32 i = 0; i < kPsxRamSize; i += 2) le16w((u8*)psxM + i, kEob);
  decodeFrom(0x1000, 0x30000000 | 0xFFFF);
  output(0x80100000, 0x00100000 | 192);
  EXPECT_EQ(mdec.rl, (0x1000u + 4 * 0xFFFF + 16 * 6 * 4) & (kPsxRamSize - 1));
}

// The integer transform against the double-precision one: the decoder's
// input is the coefficient times 4 s(u) s(v) (the tables carry the AAN
// factors), its output the plain inverse DCT, within 2.
void expectNearReference(const s32 in[64], const char* what) {
  double f[64], ref[64];
  for (int i = 0; i < 64; i++) f[i] = in[i] / (4 * aanS(i / 8) * aanS(i % 8));
  mdecenc::inverseDct(f, ref);
  s32 out[64];
  memcpy(out, in, sizeof(out));
  idct(out, 64);
  for (int i = 0; i < 64; i++) ASSERT_NEAR(out[i], ref[i], 2.0) << what << " at " << i;
}

TEST_F(Mdec, IdctMatchesTheReference) {
  for (int pos = 0; pos < 64; pos++) {
    for (double amp : {50.0, -300.0, 1000.0}) {
      s32 in[64] = {};
      in[pos] = (s32)std::lround(amp * 4 * aanS(pos / 8) * aanS(pos % 8));
      expectNearReference(in, "single coefficient");
    }
  }
  Rng rng(13);
  for (int n = 0; n < 300; n++) {
    s32 in[64] = {};
    int every = 1 + (int)rng.below(4);  // dense to sparse
    for (int i = 0; i < 64; i++)
      if (rng.below(every) == 0) in[i] = (s32)std::lround(rng.range(-120, 120) * 4 * aanS(i / 8) * aanS(i % 8));
    in[0] = rng.range(-4096, 4096);
    expectNearReference(in, "random block");
  }
}

// A single AC coefficient varies along one direction only.
TEST_F(Mdec, IdctSingleAcIsConstantAcrossTheOtherDirection) {
  s32 horizontal[64] = {}, vertical[64] = {};
  horizontal[3] = 4000;  // row 0, column 3: varies with x
  vertical[24] = 4000;   // row 3, column 0: varies with y
  idct(horizontal, 64);
  idct(vertical, 64);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      EXPECT_EQ(horizontal[y * 8 + x], horizontal[x]);
      EXPECT_EQ(vertical[y * 8 + x], vertical[y * 8]);
    }
  EXPECT_NE(horizontal[0], horizontal[1]);
  EXPECT_NE(vertical[0], vertical[8]);
}

// Colour conversion of uniform blocks: one pixel in both formats.
TEST_F(Mdec, ColourConversionValues) {
  struct Case {
    s32 bw, y, cb, cr;
    u16 rgb15;
    u8 bgr[3];
  } cases[] = {
      {0, 0, 0, 0, 0x4210, {0x80, 0x80, 0x80}},
      {0, 0, 100, 0, (16 << 10) | (11 << 5) | 31, {0xFF, 0x5D, 0x80}},
      {0, 0, 0, 100, (31 << 10) | (7 << 5) | 16, {0x80, 0x38, 0xFF}},  // (100 * -731) >> 10 is -72
      {0, 0, -100, -100, 29 << 5, {0x00, 0xE9, 0x00}},
      {0, 127, 0, 0, 0x7FFF, {0xFF, 0xFF, 0xFF}},
      {0, -128, 0, 0, 0, {0, 0, 0}},
      {0, 1000, 0, 0, 0x7FFF, {0xFF, 0xFF, 0xFF}},   // beyond the table: clamped
      {0, -1000, 0, 0, 0, {0, 0, 0}},
      {0, INT_MAX, 0, 0, 0x7FFF, {0xFF, 0xFF, 0xFF}},
      {0, INT_MIN, 0, 0, 0, {0, 0, 0}},
      {1, 50, 0, 0, 0x5AD6, {0xB2, 0xB2, 0xB2}},
      {1, 50, 100, -100, 0x5AD6, {0xB2, 0xB2, 0xB2}},  // chroma ignored
      {1, -1000, 0, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bw << " " << c.y << " " << c.cb << " " << c.cr);
    Config.Mdec = c.bw;
    s32 blk[384];
    for (int i = 0; i < 64; i++) {
      blk[i] = c.cb;
      blk[64 + i] = c.cr;
    }
    for (int i = 128; i < 384; i++) blk[i] = c.y;
    u8 img15[512], img24[768];
    yuv2rgb15(blk, img15);
    yuv2rgb24(blk, img24);
    for (int p = 0; p < 256; p++) {
      ASSERT_EQ(le16(img15 + 2 * p), c.rgb15) << p;
      ASSERT_EQ(img24[3 * p], c.bgr[0]) << p;
      ASSERT_EQ(img24[3 * p + 1], c.bgr[1]) << p;
      ASSERT_EQ(img24[3 * p + 2], c.bgr[2]) << p;
    }
  }
}

// Sums near and beyond the clamp table's range, across every path of the
// conversion: each pixel must equal the formula with plain comparisons.
TEST_F(Mdec, ColourConversionClampsEverySum) {
  auto clamp = [](s64 v) { return v + 128 < 0 ? 0 : v + 128 > 255 ? 255 : (int)(v + 128); };
  // Terms and lumas on both sides of -512 and 512, where the fast path ends
  // (Cb 289 and 290 give blue terms 511 and 513, Cr 365 and 366 red ones
  // 511 and 512).
  const s32 chromas[] = {-600, -366, -290, -289, -100, 0, 1, 100, 289, 290, 365, 366, 600};
  const s32 lumas[] = {-1100, -1024, -1023, -700, -513, -512, -511, -385, -384, -129, -128, -1,
                       0,     1,     127,   128,  383,  384,  511,  512,  513,  700,  1023, 1100};
  for (s32 bw : {0, 1}) {
    Config.Mdec = bw;
    for (s32 u : chromas)
      for (s32 v : chromas) {
        for (s32 y : lumas) {
          s32 blk[384];
          for (int i = 0; i < 64; i++) {
            blk[i] = u;
            blk[64 + i] = v;
          }
          // Three lumas per 2 x 2 pixels at y, one far off.
          for (int i = 128; i < 384; i++) blk[i] = (i % 9 == 0) ? -y : y;
          u8 img15[512], img24[768];
          yuv2rgb15(blk, img15);
          yuv2rgb24(blk, img24);
          for (int p = 0; p < 256; p++) {
            s32 l = blk[128 + 64 * ((p / 128) * 2 + (p % 16) / 8) + (p / 16 % 8) * 8 + p % 8];
            int r = bw ? clamp(l) : clamp((s64)l + ((v * 1435) >> 10));
            int g = bw ? clamp(l) : clamp((s64)l + ((u * -351) >> 10) + ((v * -731) >> 10));
            int b = bw ? clamp(l) : clamp((s64)l + ((u * 1814) >> 10));
            ASSERT_EQ(le16(img15 + 2 * p), ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
                << bw << " " << u << " " << v << " " << y << " " << p;
            ASSERT_EQ(img24[3 * p], b);
            ASSERT_EQ(img24[3 * p + 1], g);
            ASSERT_EQ(img24[3 * p + 2], r);
          }
        }
      }
  }
}

// Lumas and chroma samples on both sides of -256 and 256, one sample or luma
// at a time per 2 x 2 pixels, the rest small: every pixel equals the formula.
TEST_F(Mdec, ColourConversionMixedRanges) {
  auto clamp = [](s64 v) { return v + 128 < 0 ? 0 : v + 128 > 255 ? 255 : (int)(v + 128); };
  const s32 edges[] = {-258, -257, -256, -255, -254, 253, 254, 255, 256, 257};
  for (s32 bw : {0, 1}) {
    Config.Mdec = bw;
    for (s32 e : edges)
      for (int which = 0; which < 3; which++) {
        // which: 0 the lumas, 1 Cb, 2 Cr take e at places that vary per
        // sample; everything else is 40.
        s32 blk[384];
        for (int i = 0; i < 384; i++) blk[i] = 40;
        for (int i = 0; i < 64; i++)
          if (which && i % 3 == 0) blk[(which - 1) * 64 + i] = e;
        for (int i = 128; i < 384; i++)
          if (!which && i % 5 == 0) blk[i] = e;
        u8 img15[512], img24[768];
        yuv2rgb15(blk, img15);
        yuv2rgb24(blk, img24);
        for (int p = 0; p < 256; p++) {
          int x = p % 16, y = p / 16;
          s32 l = blk[128 + 64 * ((y / 8) * 2 + x / 8) + (y % 8) * 8 + x % 8];
          s32 u = blk[(y / 2) * 8 + x / 2], v = blk[64 + (y / 2) * 8 + x / 2];
          int r = bw ? clamp(l) : clamp((s64)l + ((v * 1435) >> 10));
          int g = bw ? clamp(l) : clamp((s64)l + ((u * -351) >> 10) + ((v * -731) >> 10));
          int b = bw ? clamp(l) : clamp((s64)l + ((u * 1814) >> 10));
          ASSERT_EQ(le16(img15 + 2 * p), ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
              << bw << " " << e << " " << which << " " << p;
          ASSERT_EQ(img24[3 * p], b);
          ASSERT_EQ(img24[3 * p + 1], g);
          ASSERT_EQ(img24[3 * p + 2], r);
        }
      }
  }
}

// Where each pixel's luma and chroma come from: luma block (y div 8) * 2 +
// (x div 8), chroma sample (y div 2) * 8 + (x div 2).
TEST_F(Mdec, ColourConversionLayout) {
  s32 blk[384] = {};
  for (int b = 0; b < 4; b++)
    for (int i = 0; i < 64; i++) blk[128 + 64 * b + i] = b * 64 + i - 128;  // distinct lumas
  Config.Mdec = 1;
  u8 img[768];
  yuv2rgb24(blk, img);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      int expect = ((y / 8) * 2 + x / 8) * 64 + (y % 8) * 8 + x % 8;
      ASSERT_EQ(img[3 * (y * 16 + x)], expect) << y << "," << x;
    }

  // Blue from Cb alone (Y = 0, Cr = 0): B = 128 + (Cb * 1814 >> 10).
  Config.Mdec = 0;
  memset(blk, 0, sizeof(blk));
  for (int i = 0; i < 64; i++) blk[i] = i - 32;
  yuv2rgb24(blk, img);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      int cb = (y / 2) * 8 + x / 2 - 32;
      int b = 128 + ((cb * 1814) >> 10);
      ASSERT_EQ(img[3 * (y * 16 + x)], b < 0 ? 0 : b > 255 ? 255 : b) << y << "," << x;
      ASSERT_EQ(img[3 * (y * 16 + x) + 2], 128);  // R from Cr only
    }
}

// Output transfers: macroblocks decoded, bytes written, the event's delay,
// the time charged and the busy bit.
TEST_F(Mdec, OutputTransferCounts) {
  struct Case {
    u32 command, bcr;
    u32 macroblocks, delay;
  } cases[] = {
      {0x30000000, 0x000100C0, 1, 48},  {0x30000000, 0x00010040, 0, 16}, {0x30000000, 0x00020060, 1, 48},
      {0x30000000, 0x00030100, 4, 192}, {0x38000000, 0x00010080, 1, 32}, {0x38000000, 0x00040080, 4, 128},
      {0x38000000, 0x0001007F, 0, 31},  {0x38000000, 0x00000080, 0, 0},  {0x3A000000, 0x00100020, 4, 128},
  };
  std::vector<u16> dcOnly;
  for (int i = 0; i < 6 * 8; i++) {
    dcOnly.push_back(0);
    dcOnly.push_back(kEob);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.command << " " << c.bcr);
    mdecInit();
    putHalfwords(0x1000, dcOnly);
    decodeFrom(0x1000, c.command);
    memset(psxM + 0x100000, 0xCC, 0x2000);
    psxRegs->cycle = 1000;
    psxRegs->interrupt = 0;
    g_clear = {};
    output(0x80100000, c.bcr);

    u32 mbBytes = (c.command & 0x08000000) ? 512 : 768;
    u32 written = 0;
    while (written < 0x2000 && (u8)psxM[0x100000 + written] != 0xCC) written++;
    EXPECT_EQ(written, c.macroblocks * mbBytes);
    // Tables never loaded: grey.
    if (c.macroblocks) {
      EXPECT_EQ((u8)psxM[0x100000 + 1], mbBytes == 512 ? 0x42 : 0x80);
    }
    EXPECT_EQ(mdec.rl, 0x1000u + 24 * c.macroblocks);
    EXPECT_TRUE(psxEventPending(PSXINT_MDECOUTDMA));
    EXPECT_EQ(psxRegs->intCycle[29], 1000u);
    EXPECT_EQ(psxRegs->intCycle[30], c.delay);
    EXPECT_EQ(psxRegs->cycle, 1000u + 235);
    EXPECT_EQ(mdecRead1(), kMdecBusy);
    EXPECT_EQ(g_clear.count, c.macroblocks ? 1u : 0u);
    if (c.macroblocks) {
      EXPECT_EQ(g_clear.addr, 0x80100000u);
      EXPECT_EQ(g_clear.words, c.macroblocks * mbBytes / 4);
    }
  }
}

TEST_F(Mdec, OutputWithOtherControlWordsDoesNothing) {
  for (u32 chcr : {0x01000201u, 0x01000000u, 0x11000200u, 0x00000200u}) {
    psxHu32w(kHwDmaChcr(1), chcr);
    psxRegs->cycle = 50;
    psxDma1(0x80100000, 0x00010080, chcr);
    EXPECT_FALSE(psxEventPending(PSXINT_MDECOUTDMA));
    EXPECT_EQ(psxRegs->cycle, 50u);
    EXPECT_EQ(mdecRead1(), 0u);
    EXPECT_EQ(psxHu32(kHwDmaChcr(1)), chcr);
    EXPECT_EQ(psxM[0x100000], 0);
  }
}

TEST_F(Mdec, CompletionFiresTwice) {
  psxHu32w(kHwDicr, 0x00020000);
  mdecWrite0(0x38000000);
  output(0x80100000, 0x00010080);
  fire();  // the transfer is done: the channel is released and signals
  EXPECT_EQ(psxHu32(kHwDmaChcr(1)), kChcrOut & ~kDmaBusy);
  EXPECT_EQ(psxHu32(kHwDicr), 0x02020000u);
  EXPECT_EQ(psxHu32(kHwIStat) & PSXIRQ_DMA, PSXIRQ_DMA);
  EXPECT_TRUE(psxEventPending(PSXINT_TESTIRQ));
  EXPECT_TRUE(psxEventPending(PSXINT_MDECOUTDMA));
  EXPECT_EQ(psxRegs->intCycle[30], PsxClock / 75);
  EXPECT_EQ(PsxClock / 75, 451584u);
  EXPECT_EQ(mdecRead1(), kMdecBusy);
  fire();  // the decoder is done
  EXPECT_EQ(mdecRead1(), 0u);
  EXPECT_FALSE(psxEventPending(PSXINT_MDECOUTDMA));
  EXPECT_EQ(psxHu32(kHwDicr), 0x02020000u);  // no second signal

  // With the channel's interrupt disabled the release happens without a flag.
  psxHu32w(kHwDicr, 0);
  psxHu32w(kHwIStat, 0);
  output(0x80100000, 0x00010080);
  fire();
  EXPECT_FALSE(dmaChcrBusy(psxHu32(kHwDmaChcr(1))));
  EXPECT_EQ(psxHu32(kHwDicr), 0u);
  EXPECT_EQ(psxHu32(kHwIStat), 0u);
}

TEST_F(Mdec, TransferBetweenTheFiringsReplacesTheEvent) {
  mdecWrite0(0x38000000);
  output(0x80100000, 0x00010080);
  fire();
  psxRegs->cycle = 5000;
  output(0x80100000, 0x00020080);  // before the second firing
  EXPECT_EQ(psxRegs->intCycle[29], 5000u);
  EXPECT_EQ(psxRegs->intCycle[30], 64u);
  fire();  // its first firing
  EXPECT_FALSE(dmaChcrBusy(psxHu32(kHwDmaChcr(1))));
  EXPECT_EQ(mdecRead1(), kMdecBusy);
  EXPECT_EQ(psxRegs->intCycle[30], PsxClock / 75);
  fire();
  EXPECT_EQ(mdecRead1(), 0u);
}

TEST_F(Mdec, ResetWhileBusyLeavesTheEvent) {
  mdecWrite0(0x38000000);
  output(0x80100000, 0x00010080);
  mdecWrite1(0x80000000);
  EXPECT_EQ(mdecRead1(), 0u);
  EXPECT_EQ(mdecRead0(), 0u);
  EXPECT_TRUE(psxEventPending(PSXINT_MDECOUTDMA));
  fire();
  EXPECT_FALSE(dmaChcrBusy(psxHu32(kHwDmaChcr(1))));
  EXPECT_EQ(mdecRead1(), 0u);
  fire();
  EXPECT_EQ(mdecRead1(), 0u);
}

// ---------------------------------------------------------------------------
// Save-state section

class MdecFreeze : public Mdec {
 protected:
  void SetUp() override {
    Mdec::SetUp();
    snprintf(path_, sizeof(path_), "mdec_state_%d.gz", counter_++);
  }
  void TearDown() override {
    remove(path_);
    Mdec::TearDown();
  }
  int save() {
    gzFile f = gzopen(path_, "wb");
    if (!f) return -2;
    int rc = mdecFreeze(f, 1);
    long size = (long)gztell(f);
    gzclose(f);
    return rc == 0 && size == (long)kMdecFreezeSize ? 0 : -1;
  }
  int load() {
    gzFile f = gzopen(path_, "rb");
    if (!f) return -2;
    int rc = mdecFreeze(f, 0);
    gzclose(f);
    return rc;
  }
  std::vector<u8> bytes() {
    std::vector<u8> b(kMdecFreezeSize + 16);
    gzFile f = gzopen(path_, "rb");
    int n = gzread(f, b.data(), (unsigned)b.size());
    gzclose(f);
    b.resize(n < 0 ? 0 : n);
    return b;
  }
  void writeBytes(const std::vector<u8>& b) {
    gzFile f = gzopen(path_, "wb");
    gzwrite(f, b.data(), (unsigned)b.size());
    gzclose(f);
  }
  char path_[64];
  static int counter_;
};
int MdecFreeze::counter_ = 0;

TEST_F(MdecFreeze, RoundTripsWithTheStoredLayout) {
  mdec = {0x38000040, kMdecBusy, 0x1234, 0x40, 0x22};
  for (int k = 0; k < 64; k++) {
    iq_y[k] = k * 3 - 7;
    iq_uv[k] = -k;
  }
  ASSERT_EQ(save(), 0);
  std::vector<u8> b = bytes();
  ASSERT_EQ(b.size(), kMdecFreezeSize);
  EXPECT_EQ(le32(&b[0]), 0x38000040u);
  EXPECT_EQ(le32(&b[4]), kMdecBusy);
  EXPECT_EQ(le32(&b[8]), 0x10001234u);
  EXPECT_EQ(le32(&b[12]), 0x40u);
  EXPECT_EQ((s32)le32(&b[16 + 4 * 63]), 63 * 3 - 7);
  EXPECT_EQ((s32)le32(&b[272 + 4 * 5]), -5);
  for (u32 i = 528; i < kMdecFreezeSize; i++) ASSERT_EQ(b[i], 0) << i;

  mdec = {};
  memset(iq_y, 0, sizeof(iq_y));
  memset(iq_uv, 0, sizeof(iq_uv));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(mdec.command, 0x38000040u);
  EXPECT_EQ(mdec.status, kMdecBusy);
  EXPECT_EQ(mdec.rl, 0x1234u);
  EXPECT_EQ(mdec.rlsize, 0x40);
  EXPECT_EQ(mdec.rlLeft, 0x80u) << "the whole stream from the stored position";
  EXPECT_EQ(iq_y[63], 63 * 3 - 7);
  EXPECT_EQ(iq_uv[5], -5);
}

TEST_F(MdecFreeze, StoredRunLengthPositions) {
  struct Case {
    u32 stored, rl;
  } cases[] = {
      {0x10000000, 0},        {0x101FFFFE, 0x1FFFFE}, {0x10100000, 0x100000}, {0x10200000, 0x100000},
      {0x0FFFFFFE, 0x100000}, {0x10000001, 0x100000}, {0x00000000, 0x100000}, {0xFFFFFFFE, 0x100000},
  };
  ASSERT_EQ(save(), 0);
  std::vector<u8> b = bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stored);
    le32w(&b[8], c.stored);
    for (u32 i = 528; i < kMdecFreezeSize; i++) b[i] = (u8)i;  // reserved: any content
    writeBytes(b);
    mdec.rl = 0x777;
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(mdec.rl, c.rl);
  }
}

TEST_F(MdecFreeze, ShortSectionFailsAndChangesNothing) {
  mdec = {0x38000040, 0, 0x2000, 0x40, 0x80};
  iq_y[3] = 99;
  ASSERT_EQ(save(), 0);
  std::vector<u8> full = bytes();
  for (size_t cut : {size_t(0), size_t(10), size_t(300), size_t(kMdecFreezeSize - 1)}) {
    SCOPED_TRACE(cut);
    std::vector<u8> b(full.begin(), full.begin() + cut);
    if (cut > 4) le32w(&b[0], 0xDEAD);
    writeBytes(b);
    mdec.command = 0x11;
    EXPECT_EQ(load(), -1);
    EXPECT_EQ(mdec.command, 0x11u);
    EXPECT_EQ(mdec.rl, 0x2000u);
    EXPECT_EQ(iq_y[3], 99);
  }
  gzFile f = gzopen(path_, "rb");
  EXPECT_EQ(mdecFreeze(f, 2), 0);  // other modes do nothing
  EXPECT_EQ(gztell(f), 0);
  gzclose(f);
}

// ---------------------------------------------------------------------------
// Hostile streams and transfers: nothing outside guest RAM is read or
// written (AddressSanitizer and UndefinedBehaviorSanitizer watch the rest).

TEST_F(Mdec, StreamWithoutTerminatorWrapsAtTheRamEnd) {
  Rng rng(7);
  for (u32 i = 0; i < kPsxRamSize; i += 2) le16w((u8*)psxM + i, (u16)(rng.next() | 0x0001));  // never 0xFE00
  memset(psxM + kPsxRamSize, 0x5A, kPsxGuardTail);
  for (int k = 0; k < 64; k++) iq_y[k] = iq_uv[k] = 255 * aanscales[zscan[k]] >> 12;
  decodeFrom(0x1FFF00);
  output(0x80100000, 0x00100080);  // 16 macroblocks of full blocks
  // Each block is at most 65 halfwords: the position wrapped to the start.
  EXPECT_LT(mdec.rl, 16u * 6 * 65 * 2);
  EXPECT_GT(mdec.rl, 0u);
  for (u32 i = 0; i < kPsxGuardTail; i++) EXPECT_EQ((u8)psxM[kPsxRamSize + i], 0x5A);
}

TEST_F(Mdec, HugeCountsStopAtTheRamEnd) {
  std::vector<u16> dcOnly(12, 0);
  for (int i = 1; i < 12; i += 2) dcOnly[i] = kEob;
  memset(psxM + kPsxRamSize, 0x5A, kPsxGuardTail);
  struct Case {
    u32 adr, bcr, command;
    u32 macroblocks;
  } cases[] = {
      {0x80100000, 0x7FFFFFFF, 0x38000000, 0x100000 / 512},  // about 2^31 words
      {0x801FFF00, 0x00010080, 0x38000000, 0},               // half a macroblock left
      {0x801FFE00, 0x00020080, 0x38000000, 1},
      {0x001FFD00, 0x000100C0, 0x30000000, 1},               // 768 bytes left exactly
      {0x1F800000, 0x00010080, 0x38000000, 1},               // a RAM address: offset 0
      {0x80100000, 0xFFFFFFFF, 0x38000000, 0},               // negative size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.adr << " " << c.bcr);
    // The same DC-only macroblock everywhere the decoder may read.
    for (u32 off = 0x4000; off < 0x4000 + 24 * 2048; off += 24) putHalfwords(off, dcOnly);
    memset(psxM, 0xCC, 0x1000);
    memset(psxM + 0x100000, 0xCC, 0x100000);
    decodeFrom(0x4000, c.command);
    output(c.adr, c.bcr);
    EXPECT_EQ(mdec.rl, 0x4000u + 24 * c.macroblocks);
    u32 start = psxDmaRamOffset(c.adr);
    u32 mbBytes = (c.command & 0x08000000) ? 512 : 768;
    if (c.macroblocks) {
      EXPECT_NE((u8)psxM[start + c.macroblocks * mbBytes - 1], 0xCC);
      if (start + c.macroblocks * mbBytes < kPsxRamSize) {
        EXPECT_EQ((u8)psxM[start + c.macroblocks * mbBytes], 0xCC);
      }
    }
    // The last RAM byte: a grey pixel's high byte when the output reached it.
    bool reachesEnd = c.macroblocks && start + c.macroblocks * mbBytes == kPsxRamSize;
    EXPECT_EQ((u8)psxM[kPsxRamSize - 1], reachesEnd ? (mbBytes == 512 ? 0x42 : 0x80) : 0xCC);
    for (u32 i = 0; i < kPsxGuardTail; i++) ASSERT_EQ((u8)psxM[kPsxRamSize + i], 0x5A);
  }
}

// Random halfwords with the largest levels and tables (also ones a save
// state could hold): the arithmetic wraps, the colours clamp.
TEST_F(Mdec, ExtremeCoefficientsStayDefined) {
  Rng rng(99);
  for (u32 i = 0; i < 0x10000; i += 2) le16w((u8*)psxM + 0x10000 + i, (u16)rng.next());
  const s32 tables[][2] = {{255 * 31521 >> 12, 255 * 16384 >> 12}, {INT_MAX, INT_MIN}, {-1, INT_MAX}};
  for (const auto& t : tables) {
    for (int k = 0; k < 64; k++) {
      iq_y[k] = t[k & 1];
      iq_uv[k] = t[(k + 1) & 1];
    }
    for (u32 cmd : {0x38000000u, 0x30000000u}) {
      for (s32 bw : {0, 1}) {
        Config.Mdec = bw;
        decodeFrom(0x10000, cmd);
        output(0x80100000, 0x00080080);
        EXPECT_LT(mdec.rl, 0x20000u);
        // Every value clamped: 15-bit pixels keep bit 15 clear, grey ones
        // have three equal bytes.
        u32 pixels = (cmd == 0x38000000 ? 8 : 5) * 256;  // 1024 words of output
        for (u32 p = 0; p < pixels; p++) {
          const u8* px = (const u8*)psxM + 0x100000 + (cmd == 0x38000000 ? 2 : 3) * p;
          if (cmd == 0x38000000) {
            ASSERT_EQ(le16(px) & 0x8000, 0) << p;
          } else if (bw) {
            ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]) << p;
          }
        }
      }
    }
  }
  s32 block[64];
  for (int i = 0; i < 64; i++) block[i] = (i & 1) ? INT_MAX : INT_MIN;
  idct(block, 64);
  s32 blk[384];
  for (int i = 0; i < 384; i++) blk[i] = (i % 3 == 0) ? INT_MAX : (i % 3 == 1) ? INT_MIN : -1;
  u8 img[768];
  Config.Mdec = 0;
  yuv2rgb15(blk, img);
  for (int p = 0; p < 256; p++) ASSERT_EQ(le16(img + 2 * p) & 0x8000, 0);
  yuv2rgb24(blk, img);
}

}  // namespace
