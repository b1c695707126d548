// The XA ADPCM decoder on sectors built here: the coding byte, the unit
// layout within a sound group, the filters and ranges, the 32-bit wrap and
// the history that carries from one sector to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "decode_xa.h"

namespace {

// A sector from its subheader on: the coding byte, then 18 sound groups.
struct XaSector {
  std::vector<u8> b = std::vector<u8>(kXaSectorInput, 0);

  explicit XaSector(u8 coding) { b[3] = b[7] = coding; }
  u8* group(u32 g) { return &b[kXaGroupsOffset + g * kXaGroupSize]; }
  // The parameter byte (filter << 4 | range) of every unit in every group.
  void params(u8 p) {
    for (u32 g = 0; g < kXaSoundGroups; g++) memset(group(g), p, 16);
  }
  // Nibble k of the given unit (0 the pair's first, 1 its second) of pair i.
  void sample(u32 g, u32 pair, u32 unit, u32 k, u8 nibble) {
    u8& byte = group(g)[16 + pair + 4 * k];
    byte = unit ? (u8)((byte & 0x0F) | (nibble << 4)) : (u8)((byte & 0xF0) | (nibble & 0xF));
  }
  void allSamples(u8 nibble) {
    for (u32 g = 0; g < kXaSoundGroups; g++)
      for (u32 i = 0; i < 4; i++)
        for (u32 k = 0; k < 28; k++) {
          sample(g, i, 0, k, nibble);
          sample(g, i, 1, k, nibble);
        }
  }
};

std::unique_ptr<xa_decode_t> freshDecoder() {
  auto x = std::make_unique<xa_decode_t>();
  memset(x.get(), 0, sizeof(*x));
  return x;
}

// The filter arithmetic worked in 64 bits, folded to 32 the way the
// console's decoder wraps: one channel's values for a run of nibbles.
struct ReferenceChannel {
  s64 y0 = 0, y1 = 0;
  s16 step(u8 nibble, u32 filter, u32 range) {
    static const s64 k0[4] = {0, 960, 1840, 1568};
    static const s64 k1[4] = {0, 0, -832, -880};
    s64 v = (nibble & 8) ? (s64)nibble - 16 : nibble;
    s64 x = ((v * 4096) >> range) * 16;
    s64 sum = -k0[filter] * y0 - k1[filter] * y1;
    s32 sum32 = (s32)(u32)(u64)sum;
    s64 y = x - (sum32 >> 10);
    s32 y32 = (s32)(u32)(u64)y;
    y1 = y0;
    y0 = y32;
    return (s16)(u16)(u32)(y32 >> 4);
  }
};

u32 written(const xa_decode_t& x, s16 sentinel) {
  u32 n = 0;
  for (s16 v : x.pcm) n += v != sentinel;
  return n;
}

TEST(XaDecode, CodingByteSetsTheStream) {
  struct Row {
    u8 coding;
    s32 result, freq, nbits, stereo, nsamples;
    u32 values;  // written into pcm
  };
  const Row rows[] = {
      {0x00, 0, 37800, 4, 0, 4032, 4032}, {0x05, 0, 18900, 4, 1, 2016, 4032},
      {0x11, 0, 37800, 8, 1, 2016, 2016}, {0x03, 0, 37800, 4, 0, 4032, 4032},
      {0x02, 0, 37800, 4, 0, 4032, 4032}, {0x21, 0, 37800, 0, 1, 2016, 2016},
      {0x34, 0, 18900, 0, 0, 4032, 2016}, {0x08, -1, 0, 4, 0, 4032, 0},
      {0x0D, -1, 0, 4, 1, 2016, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.coding);
    XaSector s(row.coding);
    s.allSamples(1);  // filter 0, range 0: every value 4096
    auto x = freshDecoder();
    x->left.y0 = 123;
    for (s16& v : x->pcm) v = 0x5555;
    EXPECT_EQ(xa_decode_sector(x.get(), s.b.data(), 1), row.result);
    EXPECT_EQ(x->freq, row.freq);
    EXPECT_EQ(x->nbits, row.nbits);
    EXPECT_EQ(x->stereo, row.stereo);
    EXPECT_EQ(x->nsamples, row.nsamples);
    EXPECT_EQ(written(*x, 0x5555), row.values);
    if (row.result == 0) {
      EXPECT_EQ(x->pcm[0], 4096);
      EXPECT_EQ(x->pcm[row.values - 1], 4096);
    } else {
      EXPECT_EQ(x->left.y0, 123) << "history untouched";
    }
  }
}

TEST(XaDecode, FilterZeroRangeTwelveGivesTheSignedNibble) {
  XaSector s(0x00);
  s.params(0x0C);
  for (u32 k = 0; k < 28; k++) {
    s.sample(0, 0, 0, k, (u8)(k & 15));
    s.sample(0, 0, 1, k, (u8)(15 - (k & 15)));
  }
  auto x = freshDecoder();
  ASSERT_EQ(xa_decode_sector(x.get(), s.b.data(), 1), 0);
  for (u32 k = 0; k < 28; k++) {
    s32 lo = (k & 15) < 8 ? (s32)(k & 15) : (s32)(k & 15) - 16;
    s32 hi = 15 - (k & 15) < 8 ? 15 - (s32)(k & 15) : -1 - (s32)(k & 15);
    EXPECT_EQ(x->pcm[k], lo) << k;        // mono: the first unit, then
    EXPECT_EQ(x->pcm[28 + k], hi) << k;   // the second
  }
}

TEST(XaDecode, UnitPairsTakeTheirParametersFromTheHeadTable) {
  // Only pair 2's parameter bytes (8 and 9) have range 12; the other pairs
  // give their nibbles 4096 times larger.
  XaSector s(0x01);
  for (u32 g = 0; g < kXaSoundGroups; g++) {
    s.group(g)[8] = 0x0C;
    s.group(g)[9] = 0x0C;
  }
  for (u32 i = 0; i < 4; i++)
    for (u32 k = 0; k < 28; k++) {
      s.sample(0, i, 0, k, (u8)(1 + i));  // left
      s.sample(0, i, 1, k, (u8)(5 + i) & 7);  // right
    }
  auto x = freshDecoder();
  ASSERT_EQ(xa_decode_sector(x.get(), s.b.data(), 1), 0);
  for (u32 i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    s32 scale = i == 2 ? 1 : 4096;
    s16 left = (s16)(u16)(u32)((1 + i) * scale);
    s16 right = (s16)(u16)(u32)(((5 + i) & 7) * scale);
    for (u32 k = 0; k < 28; k++) {
      EXPECT_EQ(x->pcm[56 * i + 2 * k], left) << "even positions: the low nibbles";
      EXPECT_EQ(x->pcm[56 * i + 2 * k + 1], right) << "odd positions: the high nibbles";
    }
  }
}

TEST(XaDecode, ValuesWrapPastSixteenBitsWithoutSaturating) {
  XaSector s(0x00);
  s.params(0x20);  // filter 2, range 0
  s.allSamples(7);
  auto x = freshDecoder();
  ASSERT_EQ(xa_decode_sector(x.get(), s.b.data(), 1), 0);
  ReferenceChannel ref;
  bool wrapped = false;
  for (u32 k = 0; k < 56; k++) {
    s16 expect = ref.step(7, 2, 0);
    if ((ref.y0 >> 4) > 32767) wrapped = true;
    ASSERT_EQ(x->pcm[k], expect) << k;
  }
  EXPECT_TRUE(wrapped) << "the case reaches past 16 bits";
  EXPECT_NE(x->pcm[1], 32767) << "not clamped";
}

TEST(XaDecode, FilterNumbersAboveThreeUseTheirLowTwoBits) {
  for (u8 f : {4, 6, 11, 15}) {
    SCOPED_TRACE(f);
    XaSector a(0x00), b(0x00);
    a.params((u8)(f << 4 | 3));
    b.params((u8)((f & 3) << 4 | 3));
    a.allSamples(5);
    b.allSamples(5);
    auto xa = freshDecoder();
    auto xb = freshDecoder();
    ASSERT_EQ(xa_decode_sector(xa.get(), a.b.data(), 1), 0);
    ASSERT_EQ(xa_decode_sector(xb.get(), b.b.data(), 1), 0);
    EXPECT_EQ(memcmp(xa->pcm, xb->pcm, 4032 * sizeof(s16)), 0);
  }
}

TEST(XaDecode, HistoryCarriesIntoTheNextSectorWhoseCodingIsIgnored) {
  // Stereo, filter 3: each channel's history runs on through both sectors.
  XaSector first(0x01), second(0x08);  // the second names an invalid rate
  first.params(0x35);
  second.params(0x35);
  for (u32 g = 0; g < kXaSoundGroups; g++)
    for (u32 i = 0; i < 4; i++)
      for (u32 k = 0; k < 28; k++) {
        first.sample(g, i, 0, k, (u8)((g + k) & 15));
        first.sample(g, i, 1, k, (u8)((g * 3 + i) & 15));
        second.sample(g, i, 0, k, (u8)((k * 5 + i) & 15));
        second.sample(g, i, 1, k, (u8)(9 + (k & 3)));
      }
  auto x = freshDecoder();
  ASSERT_EQ(xa_decode_sector(x.get(), first.b.data(), 1), 0);
  ASSERT_EQ(xa_decode_sector(x.get(), second.b.data(), 0), 0) << "its coding byte is not read";
  EXPECT_EQ(x->freq, 37800);
  EXPECT_EQ(x->stereo, 1);

  ReferenceChannel left, right;
  for (XaSector* s : {&first, &second}) {
    for (u32 g = 0; g < kXaSoundGroups; g++)
      for (u32 i = 0; i < 4; i++)
        for (u32 k = 0; k < 28; k++) {
          u8 byte = s->group(g)[16 + i + 4 * k];
          s16 l = left.step(byte & 15, 3, 5);
          s16 r = right.step(byte >> 4, 3, 5);
          if (s == &second) {
            u32 at = g * 224 + i * 56 + 2 * k;
            ASSERT_EQ(x->pcm[at], l) << at;
            ASSERT_EQ(x->pcm[at + 1], r) << at;
          }
        }
  }
  EXPECT_EQ(x->left.y0, (s32)left.y0);
  EXPECT_EQ(x->left.y1, (s32)left.y1);
  EXPECT_EQ(x->right.y0, (s32)right.y0);

  // Taken as a first sector the same bytes decode from a clear history.
  auto fresh = freshDecoder();
  second.b[3] = 0x01;
  ASSERT_EQ(xa_decode_sector(fresh.get(), second.b.data(), 1), 0);
  EXPECT_NE(memcmp(fresh->pcm, x->pcm, 16 * sizeof(s16)), 0);
}

}  // namespace
