// A picture through the motion decoder end to end: the encoder turns a known
// 32 x 32 picture into run-length macroblocks, a guest program compiled for
// the R3000 drives the decoder through its ports and DMA channels on the
// interpreter, and the pixels it leaves in RAM must match the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "discimage.h"
#include "interpreter/interpreter.h"
#include "mdec.h"
#include "misc.h"
#include "mdec_encoder.h"
#include "mdec_guest.h"
#include "r3000a_new.h"
#include "run_guest.h"

namespace {

constexpr u32 kGuestBase = 0x80010000;
constexpr u32 kHalt = 0x80010008;  // crt0's spin loop after main returns
constexpr int kSize = 32;

// Smooth gradients, rings in blue and a hard-edged square: flat areas,
// curves and edges for the transform to carry. Decoded, the picture measures
// about 33.9 dB in 15-bit and 35.8 dB in 24-bit output; most of the loss is
// the blue rings' detail within the 2 x 2 pixels that share one chroma sample.
std::vector<u8> picture() {
  std::vector<u8> rgb(kSize * kSize * 3);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      u8* p = &rgb[3 * (y * kSize + x)];
      double d = std::hypot(x - 15.5, y - 15.5);
      p[0] = (u8)(40 + 6 * x);
      p[1] = (u8)(200 - 5 * y);
      p[2] = (u8)(128 + 70 * std::cos(d / 4));
      if (x >= 20 && x < 28 && y >= 4 && y < 12) {
        p[0] = 230;
        p[1] = 30;
        p[2] = 20;
      }
    }
  return rgb;
}

u8 expand5(u32 v) { return (u8)((v << 3) | (v >> 2)); }

struct Format {
  const char* name;
  bool rgb15;
  double minPsnr;
  bool padded;  // end-of-block codes where DCs are expected, as encoders align streams
};

// The stream with padding where a DC is expected: two halfwords before the
// first block, one after every macroblock, and one more if the stream would
// end in half a word.
std::vector<u16> padded(const std::vector<u16>& stream) {
  constexpr u16 kPad = 0xFE00;
  std::vector<u16> out = {kPad, kPad};
  u32 ends = 0;
  for (u16 h : stream) {
    out.push_back(h);
    if (h == kPad && ++ends % 6 == 0) out.push_back(kPad);
  }
  if (out.size() % 2) out.push_back(kPad);
  return out;
}

class MdecGuest : public ::testing::TestWithParam<Format> {};

TEST_P(MdecGuest, PictureRoundTripsThroughThePorts) {
  const Format& fmt = GetParam();
  std::vector<u8> image;
  ASSERT_TRUE(discReadFile(CORVANE_GUEST_MDEC_BIN, &image)) << CORVANE_GUEST_MDEC_BIN;
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(guestMachineStart(), 0);
  Config.Mdec = 0;

  std::vector<u8> rgb = picture();
  mdecenc::QuantTables tables = mdecenc::fineTables();
  std::vector<u16> stream = mdecenc::encode(rgb.data(), kSize, kSize, tables, 2);
  if (fmt.padded) stream = padded(stream);
  u32 words = (u32)stream.size() / 2;
  ASSERT_LT(words * 4, MDEC_GUEST_OUT - MDEC_GUEST_STREAM);

  const u32 macroblocks = (kSize / 16) * (kSize / 16);
  const u32 mbWords = fmt.rgb15 ? 128 : 192;
  mdec_guest_params params = {(fmt.rgb15 ? 0x38000000u : 0x30000000u) | words, words,
                              (macroblocks << 16) | mbWords};
  std::vector<u8> idctTable(128, 0xA5);
  ASSERT_EQ(guestWrite(MDEC_GUEST_PARAMS, &params, sizeof(params)), 0);
  ASSERT_EQ(guestWrite(MDEC_GUEST_TABLES, tables.bytes, sizeof(tables.bytes)), 0);
  ASSERT_EQ(guestWrite(MDEC_GUEST_IDCT, idctTable.data(), idctTable.size()), 0);
  ASSERT_EQ(guestWrite(MDEC_GUEST_STREAM, stream.data(), stream.size() * 2), 0);
  const u32 outBytes = macroblocks * mbWords * 4;
  std::vector<u8> sentinel(outBytes + 64, 0xEE);
  ASSERT_EQ(guestWrite(MDEC_GUEST_OUT, sentinel.data(), sentinel.size()), 0);

  ASSERT_EQ(guestWrite(kGuestBase, image.data(), image.size()), 0);
  psxRegs->pc = kGuestBase;
  psxRegs->GPR.n.sp = kExeDefaultStack;
  ASSERT_EQ(intExecuteUntil(kHalt, 40000000), 0) << "the program returned from main";
  ASSERT_EQ(psxRegs->GPR.n.v0, MDEC_GUEST_OK) << std::hex << psxRegs->GPR.n.v0;

  std::vector<u8> out(outBytes + 64);
  ASSERT_EQ(guestRead(MDEC_GUEST_OUT, out.data(), out.size()), 0);
  for (u32 i = outBytes; i < out.size(); i++) ASSERT_EQ(out[i], 0xEE) << "past the output at " << i;

  // Macroblocks come out one after another, in the encoder's row order.
  std::vector<u8> decoded(rgb.size());
  for (u32 m = 0; m < macroblocks; m++)
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        int px = (int)(m % (kSize / 16)) * 16 + x, py = (int)(m / (kSize / 16)) * 16 + y;
        u8* d = &decoded[3 * (py * kSize + px)];
        u32 i = y * 16 + x;
        if (fmt.rgb15) {
          u32 v = le16(&out[m * 512 + 2 * i]);
          ASSERT_EQ(v & 0x8000, 0u);
          d[0] = expand5((v >> 10) & 31);
          d[1] = expand5((v >> 5) & 31);
          d[2] = expand5(v & 31);
        } else {
          const u8* s = &out[m * 768 + 3 * i];
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
        }
      }
  double psnr = mdecenc::psnr(rgb.data(), decoded.data(), rgb.size());
  EXPECT_GE(psnr, fmt.minPsnr);
  // The square's red survives inside it.
  const u8* red = &decoded[3 * (7 * kSize + 23)];
  EXPECT_GT(red[0], 190);
  EXPECT_LT(red[1], 70);
  EXPECT_LT(red[2], 70);
  RecordProperty("psnr", std::to_string(psnr));
}

INSTANTIATE_TEST_SUITE_P(Formats, MdecGuest,
                         ::testing::Values(Format{"rgb15", true, 32.0, false}, Format{"rgb24", false, 34.0, false},
                                           Format{"rgb15padded", true, 32.0, true},
                                           Format{"rgb24padded", false, 34.0, true}),
                         [](const ::testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

}  // namespace
