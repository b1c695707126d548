// The XA ADPCM decoder: one CD-ROM XA audio sector into 16-bit PCM.
#pragma once

#include "common.h"

// Predictor history of one channel: the last and the second-to-last decoded
// values, at 16 times the output scale.
struct ADPCM_Decode_t {
  s32 y0, y1;
};

// The decoder's stream settings, history and output. It lives inside the
// CD-ROM controller's record and is stored byte for byte in save states.
struct xa_decode_t {
  s32 freq;      // 37800 or 18900 Hz; 0 after an invalid rate
  s32 nbits;     // 4, 8, or 0 for the reserved sizes
  s32 stereo;    // 1 stereo, 0 mono
  s32 nsamples;  // samples per channel in one sector
  ADPCM_Decode_t left;
  ADPCM_Decode_t right;
  s16 pcm[16384];  // the last sector's samples; stereo interleaved left, right
};
static_assert(sizeof(xa_decode_t) == 32800, "xa_decode_t is stored in save states");

// The sector's sound groups follow its subheader and its copy.
constexpr u32 kXaSoundGroups = 18;
constexpr u32 kXaGroupSize = 128;
constexpr u32 kXaGroupsOffset = 8;
// Bytes of an XA sector the decoder reads from the subheader on.
constexpr u32 kXaSectorInput = kXaGroupsOffset + kXaSoundGroups * kXaGroupSize;

// Decodes the audio sector whose subheader is at sectorp (kXaSectorInput
// bytes are read) into xdp->pcm. The first sector of a stream sets the rate,
// sample size and channels from its coding byte and clears the history.
// Returns 0, or -1 when a first sector names an invalid rate (nothing decoded).
s32 xa_decode_sector(xa_decode_t* xdp, const u8* sectorp, s32 is_first_sector);
