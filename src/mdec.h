// The motion decoder and its DMA channels 0 and 1.
#pragma once

#include <zlib.h>

#include "common.h"

// The decoder's registers. `rl` is the RAM offset of the next run-length
// halfword (the save state stores it as 0x10000000 + offset).
struct mdecState {
  u32 command;  // last word written to 0x1F801820
  u32 status;   // read from 0x1F801824; kMdecBusy while an output is pending
  u32 rl;
  s32 rlsize;   // low 16 bits of the last decode command
  // Halfwords of the stream from rl on (not in the save state: a loaded
  // state takes the whole command's size from there).
  u32 rlLeft;
};
extern mdecState mdec;

constexpr u32 kMdecBusy = 0x20000000;
constexpr u32 kMdecFreezeSize = 4624;  // save-state section

// Dequantisation tables in zigzag order, pre-multiplied by the AAN factors.
extern s32 iq_y[64];
extern s32 iq_uv[64];
// Zigzag position k -> natural (row * 8 + column) position.
extern const s32 zscan[64];
// round(16384 * s(row) * s(column)), s(0) = 1, s(n) = sqrt(2) cos(n pi / 16).
extern const s32 aanscales[64];
// Clamp table: v + 128 limited to 0..255 at index v + 384.
extern u8 roundtbl[768];

void mdecInit();
void mdecWrite0(u32 data);
void mdecWrite1(u32 data);
u32 mdecRead0();
u32 mdecRead1();
void psxDma0(u32 adr, u32 bcr, u32 chcr);
void psxDma1(u32 adr, u32 bcr, u32 chcr);
void mdec1DMAInterrupt();
int mdecFreeze(gzFile f, s32 Mode);

// The decoder's steps. Run-length positions are RAM offsets; reads wrap at
// the RAM's end as the guest's mirrors do.
//
// Decodes one block's coefficients at rl into block (natural order, cleared
// by the caller) with table iq; returns the position after the last halfword
// consumed and, through count, the index of the last coefficient plus one.
u32 mdecRlBlock(s32 block[64], const s32 iq[64], u32 rl, s32* count);
// Decodes and transforms the six blocks of a macroblock (Cb, Cr, Y0..Y3) into
// blk; returns the position after them. The macroblock stands alone, with no
// stream around it: no padding is skipped.
u32 rl2blk(s32 blk[384], u32 rl);
// Inverse DCT of one block in place; k = 0 takes the DC value alone.
void idct(s32 block[64], s32 k);
// One macroblock of 16 x 16 pixels from blk into image, in the output format
// (512 bytes of 15-bit pixels, 768 bytes of B, G, R), colour or black and
// white by Config.Mdec.
void yuv2rgb15(const s32 blk[384], u8* image);
void yuv2rgb24(const s32 blk[384], u8* image);
