// Portrait display output: the displayed part of video memory turned 90
// degrees clockwise into a 480 x 640 RGB565 buffer, for a screen mounted
// sideways. The top source row becomes the rightmost column; the left end of
// each row the top of the picture.
#include "gpuAPI/newGPU/gpu_display.h"

constexpr u32 kRotWidth = 480;   // destination pixels a row
constexpr u32 kRotHeight = 640;  // destination rows

// Destination rows per source pixel, repeated along the source row; every
// pattern fills all 640 rows.
static constexpr u8 kRows256[] = {2, 2, 4, 2, 2, 4, 2, 2};
static constexpr u8 kRows320[] = {2};
static constexpr u8 kRows368[] = {2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2};
static constexpr u8 kRows384[] = {2, 2, 1};
static constexpr u8 kRows512[] = {1, 1, 2, 1};
static constexpr u8 kRows640[] = {1};

template <u32 Width, u32 Len>
static constexpr bool fillsScreen(const u8 (&rows)[Len]) {
  u32 sum = 0;
  for (u32 i = 0; i < Len; i++) sum += rows[i];
  return Width % Len == 0 && sum * (Width / Len) == kRotHeight;
}
static_assert(fillsScreen<256>(kRows256) && fillsScreen<320>(kRows320) && fillsScreen<368>(kRows368) &&
                  fillsScreen<384>(kRows384) && fillsScreen<512>(kRows512) && fillsScreen<640>(kRows640),
              "every pattern fills the 640 rows");

// Columns is 1 (a column per source row) or 2 (source rows doubled).
template <u32 Width, u32 Columns, u32 Len, typename Src>
static void gpuRotateRows(const u8 (&pattern)[Len], Src src, u16* dst, u32 rows) {
  const u32 maxRows = kRotWidth / Columns;
  if (rows > maxRows) rows = maxRows;
  for (u32 i = 0; i < rows; i++) {
    u16* column = dst + (kRotWidth - Columns * (i + 1));
    u32 row = 0;
    for (u32 x = 0; x < Width; x += Len) {
      for (u32 k = 0; k < Len; k++) {
        const u16 c = src(i, x + k);
        for (u32 n = 0; n < pattern[k]; n++, row++) {
          column[row * kRotWidth] = c;
          if constexpr (Columns == 2) column[row * kRotWidth + 1] = c;
        }
      }
    }
  }
}

template <u32 Width, u32 Columns, u32 Len>
static void gpuRotate(const u8 (&pattern)[Len], void* source, u16* destination, unsigned long rows) {
  const u32 n = rows > kRotWidth ? kRotWidth : u32(rows);
  if (gp1Rgb24(GPU_GP1)) {
    const u8* base = static_cast<const u8*>(source);
    auto src = [base](u32 i, u32 x) {
      const u8* p = base + i * kVramWidth * 2 + x * 3;
      return gpuRGB24ToRGB565(p[0], p[1], p[2]);
    };
    gpuRotateRows<Width, Columns>(pattern, src, destination, n);
  } else {
    const u16* base = static_cast<const u16*>(source);
    auto src = [base](u32 i, u32 x) { return gpuPixelToRGB565(base[i * kVramWidth + x]); };
    gpuRotateRows<Width, Columns>(pattern, src, destination, n);
  }
}

void GPU_Blit_256_240_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<256, 2>(kRows256, s, d, rows); }
void GPU_Blit_256_480_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<256, 1>(kRows256, s, d, rows); }
void GPU_Blit_320_240_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<320, 2>(kRows320, s, d, rows); }
void GPU_Blit_320_480_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<320, 1>(kRows320, s, d, rows); }
void GPU_Blit_368_240_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<368, 2>(kRows368, s, d, rows); }
void GPU_Blit_368_480_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<368, 1>(kRows368, s, d, rows); }
void GPU_Blit_384_240_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<384, 2>(kRows384, s, d, rows); }
void GPU_Blit_384_480_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<384, 1>(kRows384, s, d, rows); }
void GPU_Blit_512_240_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<512, 2>(kRows512, s, d, rows); }
void GPU_Blit_512_480_ROT90CW_2X(void* s, u16* d, unsigned long rows) { gpuRotate<512, 1>(kRows512, s, d, rows); }
void GPU_Blit_640_480_ROT90CW(void* s, u16* d, unsigned long rows) { gpuRotate<640, 1>(kRows640, s, d, rows); }
