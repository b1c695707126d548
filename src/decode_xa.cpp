// The XA ADPCM decoder. Sectors carry 18 sound groups of 128 bytes; each
// group holds 16 parameter bytes (filter and range of a sound unit) and 28
// rows of four data bytes whose nibbles are the units' samples. The values
// wrap like the 32-bit integers of the console's decoder; nothing saturates.
#include "decode_xa.h"

namespace {

constexpr u32 kSamplesPerUnit = 28;
constexpr u32 kGroupDataOffset = 16;

// The prediction filters' coefficients in units of 1/1024.
constexpr s32 K0[4] = {0, 960, 1840, 1568};
constexpr s32 K1[4] = {0, 0, -832, -880};
// Parameter bytes of unit pair i begin at headtable[i].
constexpr u32 headtable[4] = {0, 2, 8, 10};

// The nibbles of the unit being decoded, packed four to a word from the low
// nibble up.
u16 data[4096];

// Coding byte fields.
inline bool codingStereo(u8 c) { return (c & 0x03) == 1; }
inline u32 codingRate(u8 c) { return (c >> 2) & 0x03; }
inline u32 codingSize(u8 c) { return (c >> 4) & 0x03; }

// Filter numbers above 3 would index past the tables; they take the filter
// their low two bits name.
inline u32 paramFilter(u8 p) { return (p >> 4) & 3; }
inline u32 paramRange(u8 p) { return p & 0x0F; }

// One prediction step. The product sum and the difference wrap in 32 bits
// (done unsigned: signed overflow would be undefined here).
inline s32 predict(s32 x, s32 k0, s32 k1, ADPCM_Decode_t* h) {
  u32 sum = (u32)(-k0) * (u32)h->y0 - (u32)k1 * (u32)h->y1;
  s32 y = (s32)((u32)x - (u32)((s32)sum >> 10));
  h->y1 = h->y0;
  h->y0 = y;
  return y;
}

// Decodes one unit's 28 samples from the packed nibbles in data, writing
// every `stride`-th output value.
void ADPCM_DecodeBlock16(ADPCM_Decode_t* decp, u8 filter_range, s16* dst, u32 stride) {
  const s32 k0 = K0[paramFilter(filter_range)];
  const s32 k1 = K1[paramFilter(filter_range)];
  const u32 range = paramRange(filter_range);
  ADPCM_Decode_t h = *decp;
  for (u32 j = 0; j < kSamplesPerUnit / 4; j++) {
    u32 word = data[j];
#pragma GCC unroll 4
    for (u32 q = 0; q < 4; q++) {
      // The nibble is the top of a signed 16-bit value, shifted by the range.
      s32 x = (s32)(s16)(u16)(((word >> (4 * q)) & 0xF) << 12) >> range;
      s32 y = predict(x * 16, k0, k1, &h);
      *dst = (s16)(u16)(u32)(y >> 4);
      dst += stride;
    }
  }
  *decp = h;
}

// Packs the nibbles of one unit: sample k sits in group byte 16 + pair + 4k,
// the pair's first unit in the low nibble, its second in the high nibble.
template <u32 shift>
void packUnit(const u8* group, u32 pair) {
  const u8* src = group + kGroupDataOffset + pair;
  for (u32 j = 0; j < kSamplesPerUnit / 4; j++) {
    u32 word = 0;
#pragma GCC unroll 4
    for (u32 q = 0; q < 4; q++) {
      word |= (u32)((src[4 * (4 * j + q)] >> shift) & 0xF) << (4 * q);
    }
    data[j] = (u16)word;
  }
}

void xa_decode_data(xa_decode_t* xdp, const u8* srcp) {
  // 8-bit (and reserved) sizes use the same nibble layout over two pairs.
  const u32 pairs = xdp->nbits == 4 ? 4 : 2;
  s16* out = xdp->pcm;
  for (u32 g = 0; g < kXaSoundGroups; g++) {
    const u8* group = srcp + g * kXaGroupSize;
    for (u32 i = 0; i < pairs; i++) {
      u8 a = group[headtable[i]];
      u8 b = group[headtable[i] + 1];
      if (xdp->stereo) {
        packUnit<0>(group, i);
        ADPCM_DecodeBlock16(&xdp->left, a, out, 2);
        packUnit<4>(group, i);
        ADPCM_DecodeBlock16(&xdp->right, b, out + 1, 2);
      } else {
        packUnit<0>(group, i);
        ADPCM_DecodeBlock16(&xdp->left, a, out, 1);
        packUnit<4>(group, i);
        ADPCM_DecodeBlock16(&xdp->left, b, out + kSamplesPerUnit, 1);
      }
      out += 2 * kSamplesPerUnit;
    }
  }
}

}  // namespace

s32 xa_decode_sector(xa_decode_t* xdp, const u8* sectorp, s32 is_first_sector) {
  if (is_first_sector) {
    const u8 coding = sectorp[3];
    const u32 size = codingSize(coding);
    xdp->nbits = size == 0 ? 4 : size == 1 ? 8 : 0;
    xdp->stereo = codingStereo(coding) ? 1 : 0;
    xdp->nsamples = xdp->stereo ? 2016 : 4032;
    switch (codingRate(coding)) {
      case 0: xdp->freq = 37800; break;
      case 1: xdp->freq = 18900; break;
      default: xdp->freq = 0; return -1;
    }
    xdp->left.y0 = xdp->left.y1 = xdp->right.y0 = xdp->right.y1 = 0;
  }
  xa_decode_data(xdp, sectorp + kXaGroupsOffset);
  return 0;
}
