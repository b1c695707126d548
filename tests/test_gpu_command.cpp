// The GP0 decoder: packet sizes and assembly across the port and DMA, the
// environment commands E1-E6 and the texture page and palette they set.
#include <gtest/gtest.h>

#include "gpu_test_support.h"

namespace {

using GpuCommand = GpuTest;

struct SizeRange {
  // Both ends are inclusive, and words leaves out the command word itself.
  u32 first, last, words;
};
// The command map: every byte, with the parameter words it takes.
const SizeRange kCommandMap[] = {
    {0x00, 0x01, 0}, {0x02, 0x02, 2},  {0x03, 0x1F, 0}, {0x20, 0x23, 3}, {0x24, 0x27, 6}, {0x28, 0x2B, 4},
    {0x2C, 0x2F, 8}, {0x30, 0x33, 5},  {0x34, 0x37, 8}, {0x38, 0x3B, 7}, {0x3C, 0x3F, 11}, {0x40, 0x43, 2},
    {0x44, 0x47, 0}, {0x48, 0x4F, 3},  {0x50, 0x53, 3}, {0x54, 0x57, 0}, {0x58, 0x5F, 4}, {0x60, 0x63, 2},
    {0x64, 0x67, 3}, {0x68, 0x6B, 1},  {0x6C, 0x6F, 2}, {0x70, 0x73, 1}, {0x74, 0x77, 2}, {0x78, 0x7B, 1},
    {0x7C, 0x7F, 2}, {0x80, 0x80, 3},  {0x81, 0x9F, 0}, {0xA0, 0xA0, 2}, {0xA1, 0xBF, 0}, {0xC0, 0xC0, 2},
    {0xC1, 0xFF, 0},
};

TEST_F(GpuCommand, PacketSizesFollowTheCommandMap) {
  u32 covered = 0;
  for (const SizeRange& r : kCommandMap)
    for (u32 n = r.first; n <= r.last; n++, covered++) EXPECT_EQ(PacketSize[n], r.words) << std::hex << n;
  // A byte missing from the map would never be compared; the count reveals such a gap.
  EXPECT_EQ(covered, 256u);
}

TEST_F(GpuCommand, EveryCommandCompletesAfterExactlyItsParameterWords) {
  for (u32 n = 0; n < 256; n++) {
    if (n == 0xA0 || n == 0xC0) continue;  // these open a transfer window
    // A polyline takes points until a terminator word, so its count does not end at 0 after the
    // listed words.
    if ((n >= 0x48 && n <= 0x4F) || (n >= 0x58 && n <= 0x5F)) continue;  // polylines stay open
    gpuTestResetState();
    GPU_writeData(n << 24);
    for (u32 i = 0; i < PacketSize[n]; i++) {
      // PacketCount is the number of words still awaited: 6 before the first parameter of 0x24, 1
      // before its last.
      EXPECT_EQ(PacketCount, s32(PacketSize[n] - i)) << std::hex << n;
      GPU_writeData(0x00100010);
    }
    EXPECT_EQ(PacketCount, 0) << std::hex << n;
  }
}

TEST_F(GpuCommand, CommandsWithoutAHandlerChangeNothingAndTakeNoWords) {
  for (const SizeRange& r : kCommandMap) {
    if (r.words != 0) continue;
    for (u32 n = r.first; n <= r.last; n++) {
      // E1 to E6 also take no parameter words, but they do have handlers that change state.
      if (n >= 0xE1 && n <= 0xE6) continue;
      gpuTestResetState();
      const u32 gp1 = GPU_GP1;
      // Every parameter bit is set, so a byte wrongly treated as an environment command would show
      // in the state checked below.
      GPU_writeData((n << 24) | 0xFFFFFF);
      EXPECT_EQ(PacketCount, 0);
      EXPECT_EQ(GPU_GP1, gp1) << std::hex << n;
      // 256 is the right edge that the reset state gives the drawing area.
      EXPECT_EQ(DrawingArea[2], 256);
      EXPECT_EQ(Masking, 0);
      // The next word is a command of its own.
      GPU_writeData(0xE6000002);
      // Had the decoder still been waiting for a parameter, it would have taken the mask command
      // as data and Masking would be 0.
      EXPECT_EQ(Masking, 4) << std::hex << n;
    }
  }
}

// Runs one way of delivering the words of a command, then the mask command,
// and returns what the GPU holds afterwards.
struct Outcome {
  std::vector<u32> packet;
  u32 gp1;
  // The words still awaited once all pieces are delivered, read before the mask command goes in.
  s32 count;
  u8 masking;
  std::vector<u16> vram;
  bool operator==(const Outcome& o) const {
    return packet == o.packet && gp1 == o.gp1 && count == o.count && masking == o.masking && vram == o.vram;
  }
};

// Port sends single words through GPU_writeData, Dma a block through GPU_writeDataMem, List one
// linked-list node through GPU_dmaChain.
enum class Feed { Port, Dma, List };

// Plays the pieces in order, each taking the next n words. The lengths must not add up to more
// than words.size(), or the iterators run past its end.
Outcome deliver(const std::vector<u32>& words, const std::vector<std::pair<Feed, size_t>>& pieces) {
  // Every delivery starts from the same state, which is what makes two outcomes comparable.
  gpuTestResetState();
  std::vector<u32> ram(0x200000 / 4, 0);
  size_t at = 0;
  for (auto [how, n] : pieces) {
    std::vector<u32> part(words.begin() + at, words.begin() + at + n);
    at += n;
    if (how == Feed::Port) {
      for (u32 w : part) GPU_writeData(w);
    } else if (how == Feed::Dma) {
      GPU_writeDataMem(part.data(), s32(part.size()));
    } else {
      // The node header has the word count in its top byte and the next address below it; 0xFFFFFF
      // ends the list. Four words give 0x04FFFFFF. The count must fit in 8 bits.
      ram[0x100 / 4] = (u32(n) << 24) | 0xFFFFFF;
      for (size_t i = 0; i < n; i++) ram[0x100 / 4 + 1 + i] = part[i];
      GPU_dmaChain(ram.data(), 0x100);
    }
  }
  // Copied before the mask command, so packet, status and count are what the delivered words alone
  // left behind.
  Outcome o{std::vector<u32>(PacketBuffer.U4, PacketBuffer.U4 + 16), GPU_GP1, PacketCount, 0, {}};
  // Acts as a probe: it sets Masking only if the packet before it was complete, otherwise it is
  // swallowed as a parameter.
  GPU_writeData(0xE6000002);
  o.masking = Masking;
  // The first 64 rows are enough, since the quadrilateral reaches from y 16 to y 64.
  o.vram.assign(GPU_FrameBuffer, GPU_FrameBuffer + 1024 * 64);
  return o;
}

TEST_F(GpuCommand, ACommandSplitBetweenPortAndDmaAssemblesTheSame) {
  // A textured quadrilateral (0x2C) with texture page 0x008A and palette 0x7C40.
  const std::vector<u32> quad = {0x2C808080, 0x00100010, 0x7C400000, 0x00100040, 0x008A1F00,
                                 0x00400010, 0x00001F1F, 0x00400040, 0x00001F00};
  // The reference for the splits: the command word and its 8 parameters, all through the port.
  const Outcome ports = deliver(quad, {{Feed::Port, 9}});
  EXPECT_EQ(ports.count, 0);
  EXPECT_EQ(ports.masking, 4);  // the word after the packet starts a new command
  const std::vector<std::vector<std::pair<Feed, size_t>>> splits = {
      {{Feed::Port, 4}, {Feed::Dma, 5}},
      {{Feed::Dma, 1}, {Feed::Port, 8}},
      {{Feed::Port, 1}, {Feed::List, 4}, {Feed::Dma, 4}},
      {{Feed::List, 9}},
      {{Feed::Dma, 9}},
  };
  for (size_t i = 0; i < splits.size(); i++) EXPECT_TRUE(deliver(quad, splits[i]) == ports) << "split " << i;
}

TEST_F(GpuCommand, AssemblerCollectsParameterWordsInOrder) {
  gpuWrite({0x2C808080, 0x11111111, 0x22222222, 0x33333333});
  // 0x2C takes 8 parameter words and 3 have come, so 5 are awaited and the next one goes to slot
  // 4.
  EXPECT_EQ(PacketCount, 5);
  EXPECT_EQ(PacketIndex, 4);
  EXPECT_EQ(PacketBuffer.U4[0], 0x2C808080u);
  EXPECT_EQ(PacketBuffer.U4[3], 0x33333333u);
  // The command is the top byte of word 0, byte 3 in little-endian order.
  EXPECT_EQ(PacketBuffer.U1[3], 0x2C);
  EXPECT_EQ(PacketBuffer.U2[2], 0x1111);  // half-word 2k is the low half of word k
}

TEST_F(GpuCommand, DrawingAreaOffsetAndMaskCommands) {
  struct Case {
    u32 word;
    // Left, top, right, bottom. E4 stores its corner plus one, so 0 gives 1 and 1023 gives 1024.
    // E3 keeps a left edge beyond the right one as written.
    s32 area[4];
    // Each offset is an 11-bit signed field: 0x400 is -1024, 0x7FF is -1 and 0x3FF is 1023.
    s32 offset[2];
    u8 masking;
    // Comes from bit 0 of E6, while masking comes from bit 1, so either can be set without the
    // other.
    u16 msb;
  };
  const Case cases[] = {
      {0xE3000000 | (1023 << 10) | 1023, {1023, 1023, 256, 240}, {0, 0}, 0, 0},
      {0xE3000000 | (5 << 10) | 7, {7, 5, 256, 240}, {0, 0}, 0, 0},
      {0xE4000000, {0, 0, 1, 1}, {0, 0}, 0, 0},
      {0xE4000000 | (1023 << 10) | 1023, {0, 0, 1024, 1024}, {0, 0}, 0, 0},
      {0xE4FFFFFF, {0, 0, 1024, 1024}, {0, 0}, 0, 0},  // bits 20-23 are not part of the fields
      {0xE5000000 | (0x7FF << 11) | 0x400, {0, 0, 256, 240}, {-1024, -1}, 0, 0},
      {0xE5000000 | (0x3FF << 11) | 0x3FF, {0, 0, 256, 240}, {1023, 1023}, 0, 0},
      {0xE6000003, {0, 0, 256, 240}, {0, 0}, 4, 0x8000},
      {0xE6000002, {0, 0, 256, 240}, {0, 0}, 4, 0},
      {0xE6000001, {0, 0, 256, 240}, {0, 0}, 0, 0x8000},
      {0xE6FFFFFC, {0, 0, 256, 240}, {0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    gpuTestResetState();
    GPU_writeData(c.word);
    for (int i = 0; i < 4; i++) EXPECT_EQ(DrawingArea[i], c.area[i]) << std::hex << c.word << " area " << i;
    EXPECT_EQ(DrawingOffset[0], c.offset[0]) << std::hex << c.word;
    EXPECT_EQ(DrawingOffset[1], c.offset[1]) << std::hex << c.word;
    EXPECT_EQ(Masking, c.masking) << std::hex << c.word;
    EXPECT_EQ(PixelMSB, c.msb) << std::hex << c.word;
  }
}

TEST_F(GpuCommand, TextureWindowMasksComeFromTheLowestSetBit) {
  // Field 0 is the whole page; odd fields 7; 2, 6, 10, ... 15; 4, 12, 20, 28
  // 31; 8 and 24 63; 16 127.
  const u32 kMask[32] = {255, 7, 15, 7, 31, 7, 15, 7, 63, 7, 15, 7, 31, 7, 15, 7,
                         127, 7, 15, 7, 31, 7, 15, 7, 63, 7, 15, 7, 31, 7, 15, 7};
  for (u32 field = 0; field < 32; field++) {
    gpuTestResetState();
    // The v field gets the complement of the u field, so a mix-up of the two shows up. For u field
    // 6 the v field is 25, with masks 15 and 7.
    GPU_writeData(0xE2000000 | field | ((31 - field) << 5));
    // For a non-zero field the mask is 8 times its lowest set bit, less 1: field 6 has lowest bit
    // 2, giving 15.
    EXPECT_EQ(TextureWindow[2], kMask[field]) << field;
    EXPECT_EQ(TextureWindow[3], kMask[31 - field]) << field;
    // No E1 follows, so the sampling masks must already be updated by E2 itself.
    EXPECT_EQ(MaskU, kMask[field]) << "E2 applies the page again";
    EXPECT_EQ(MaskV, kMask[31 - field]) << field;
  }
  // A few fixed values as well.
  gpuTestResetState();
  GPU_writeData(0xE2000000 | 6 | (16 << 5));
  EXPECT_EQ(TextureWindow[2], 15u);
  EXPECT_EQ(TextureWindow[3], 127u);
}

TEST_F(GpuCommand, TextureWindowOffsetsLoseTheirMaskBits) {
  // Mask fields 0: whole page, so every offset bit is masked away.
  GPU_writeData(0xE2000000 | (31 << 10) | (31 << 15));
  EXPECT_EQ(TextureWindow[0], 0u);
  EXPECT_EQ(TextureWindow[1], 0u);
  // u mask 7 (field 1), v mask 31 (field 4); offsets 31 * 8 and 9 * 8.
  GPU_writeData(0xE2000000 | 1 | (4 << 5) | (31 << 10) | (9 << 15));
  EXPECT_EQ(TextureWindow[0], 248u);
  // 72 is not a multiple of 32, so clearing the mask bits leaves 64.
  EXPECT_EQ(TextureWindow[1], 72u & ~31u);
  EXPECT_EQ(MaskU, 7u);
  EXPECT_EQ(MaskV, 31u);
}

TEST_F(GpuCommand, DrawModeSetsThePage) {
  // Window offsets 16 (x) and 8 (y) with masks 7.
  GPU_writeData(0xE2000000 | 1 | (1 << 5) | (2 << 10) | (1 << 15));
  GPU_writeData(0xE100009F);
  EXPECT_EQ(TEXT_MODE, 0x40u);
  EXPECT_EQ(BLEND_MODE, 0u);
  EXPECT_EQ(GPU_GP1 & 0x7FF, 0x09Fu);
  // Page 0x9F starts at x 15 * 64 = 960, y 256. Eight-bit texels lie two to a pixel, so the
  // window's x offset of 16 adds 8 pixels, while its y offset adds 8 whole rows.
  EXPECT_EQ(TBA - GPU_FrameBuffer, (256 + 8) * 1024 + 960 + (16 >> 1));
}

TEST_F(GpuCommand, DrawModeFieldsByValue) {
  struct Case {
    u32 tpage;
    u32 text, blend;
    // The x offset is in texels and shrinks with the colour depth: 64 texels are 16 pixels at 4
    // bits, 32 at 8 bits and 64 at 15 bits.
    s32 tba;  // x offset 64 y offset 32 in effect
  };
  const Case cases[] = {
      {0x0000, 0x20, 0x00, 32 * 1024 + 64 / 4},
      {0x0020, 0x20, 0x08, 32 * 1024 + 64 / 4},
      {0x0040, 0x20, 0x10, 32 * 1024 + 64 / 4},
      {0x0061, 0x20, 0x18, 32 * 1024 + 64 + 64 / 4},
      {0x0085, 0x40, 0x00, 32 * 1024 + 5 * 64 + 64 / 2},
      {0x0113, 0x60, 0x00, (256 + 32) * 1024 + 3 * 64 + 64},
      // Colour mode 3 is drawn as 15-bit direct.
      {0x019F, 0x60, 0x00, (256 + 32) * 1024 + 15 * 64 + 64},
      {0x01FF, 0x60, 0x18, (256 + 32) * 1024 + 15 * 64 + 64},
  };
  for (const Case& c : cases) {
    gpuTestResetState();
    // Fields 8 and 4 count in steps of 8, giving offsets 64 and 32. Both masks are 7, which leaves
    // these offsets whole.
    GPU_writeData(0xE2000000 | 1 | (1 << 5) | (8 << 10) | (4 << 15));
    // Read before the draw mode command, to show that it replaces only the low 11 bits of the
    // status.
    const u32 high = GPU_GP1 & ~0x7FFu;
    GPU_writeData(0xE1FFF800 | c.tpage);  // bits 11-23 are ignored
    EXPECT_EQ(TEXT_MODE, c.text) << std::hex << c.tpage;
    EXPECT_EQ(BLEND_MODE, c.blend) << std::hex << c.tpage;
    EXPECT_EQ(TBA - GPU_FrameBuffer, c.tba) << std::hex << c.tpage;
    EXPECT_EQ(GPU_GP1 & 0x7FF, c.tpage & 0x7FF) << "the page is kept as written";
    EXPECT_EQ(GPU_GP1 & ~0x7FFu, high);
  }
}

TEST_F(GpuCommand, TexturePageNearTheEndStaysInsideVideoMemory) {
  GPU_writeData(0xE2000000 | 1 | (1 << 5) | (31 << 10) | (31 << 15));  // offsets 248, 248
  for (u32 mode = 0; mode < 4; mode++) {
    // The last page, x 960 and y 256, in each colour mode. At 15 bits the start is (256 + 248) *
    // 1024 + 960 + 248 = 517304, past the end of its row but still below 1024 * 512.
    gpuSetTexture(u16(0x1F | (mode << 7)));
    EXPECT_LT(TBA - GPU_FrameBuffer, s32(kVramPixels));
    EXPECT_LE(TEXT_MODE, 0x60u);
  }
}

TEST_F(GpuCommand, PaletteAddress) {
  // Bits 0-5 give x in steps of 16 and bits 6-14 the row, so all ones mean x 63 * 16 = 1008 in row
  // 511.
  gpuSetCLUT(0x7FFF);
  EXPECT_EQ(CBA - GPU_FrameBuffer, 511 * 1024 + 1008);
  // Bit 15 belongs to neither field, so this is the palette at the origin.
  gpuSetCLUT(0x8000);
  EXPECT_EQ(CBA, GPU_FrameBuffer);
  // 0x41 already has bit 6 set, which 3 << 6 covers as well, so the fields are column 1 and row 3.
  gpuSetCLUT(u16(0x41 | (3 << 6)));
  EXPECT_EQ(CBA - GPU_FrameBuffer, 3 * 1024 + 16);
  // The farthest palette entry lands in the zeroed tail, never past it.
  EXPECT_LE(511 * 1024 + 1008 + 255, s32(kVramPixels + kVramGuardPixels) - 1);
}

TEST_F(GpuCommand, EnvironmentCommandsClearIsSkipExceptDrawModeAndMask) {
  const struct {
    u32 word;
    bool clears;
  } cases[] = {{0xE1000000, false}, {0xE2000000, true}, {0xE3000000, true},
               {0xE4000000, true},  {0xE5000000, true}, {0xE6000000, false}};
  for (auto c : cases) {
    // Set again for each case, because the case before may have cleared it.
    isSkip = 1;
    isSkipOutput = 1;
    GPU_writeData(c.word);
    EXPECT_EQ(isSkip, c.clears ? 0u : 1u) << std::hex << c.word;
    // The output flag stays set after every one of these commands, even those that clear isSkip.
    EXPECT_EQ(isSkipOutput, 1u);
  }
}

}  // namespace
