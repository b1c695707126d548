// Once per vertical blank: the display rectangle of video memory scaled onto
// the handheld's 320 x 240 RGB565 screen, the frame-rate line, the flip, the
// frame-skip schedule, the rate measurement and the frame limiter.
#include "gpuAPI/newGPU/gpu_display.h"

#include <cstring>

#include "host.h"
#include "sdl/minimal.h"

s32 skCount = 0;
s32 skRate = 0;
s32 vsincRateCounter = 0;
s32 frameRateCounter = 0;
s32 frameRealCounter = 0;
s32 vsincRate = 60;
s32 frameRate = 60;
s32 realRate = 60;
u32 systime = 0;
s32 curDelay = 0;
s32 curDelay_inc = 1;

constexpr u32 kScreenWidth = 320;
constexpr u32 kScreenHeight = 240;

// ---------------------------------------------------------------------------
// Source pixels of one display row: RGB565 already, or 24-bit to convert.
struct Source565 {
  const u16* p;
  u16 operator[](u32 i) const { return p[i]; }
};
struct Source24 {
  const u8* p;
  u16 operator[](u32 i) const { return gpuRGB24ToRGB565(p[3 * i], p[3 * i + 1], p[3 * i + 2]); }
};

// Converts n (even) video-memory pixels to RGB565, two in each 32-bit word
// when both ends are word-aligned: one shift and mask per channel serve both.
// The words alias the rows of 16-bit pixels they are read from and written to.
typedef u32 __attribute__((may_alias)) PixelPair;
static void gpuConvert15(const u16* s, u16* d, u32 n) {
  if ((reinterpret_cast<uintptr_t>(s) | reinterpret_cast<uintptr_t>(d)) & 3) {
    for (u32 i = 0; i < n; i++) d[i] = gpuPixelToRGB565(s[i]);
    return;
  }
  const PixelPair* src = reinterpret_cast<const PixelPair*>(s);
  PixelPair* dst = reinterpret_cast<PixelPair*>(d);
  auto pair = [](u32 a) { return ((a << 11) & 0xF800F800) | ((a << 1) & 0x07C007C0) | ((a >> 10) & 0x001F001F); };
  // Sixteen words a round, in groups of four loaded before they are stored:
  // the loop's own count and branch spread thin.
  const PixelPair* const end16 = src + (n / 32) * 16;
  const PixelPair* const end = src + n / 2;
  for (; src != end16; src += 16, dst += 16) {
#pragma GCC unroll 4
    for (u32 g = 0; g < 16; g += 4) {
      const u32 a0 = src[g], a1 = src[g + 1], a2 = src[g + 2], a3 = src[g + 3];
      dst[g] = pair(a0);
      dst[g + 1] = pair(a1);
      dst[g + 2] = pair(a2);
      dst[g + 3] = pair(a3);
    }
  }
  for (; src != end; src++, dst++) *dst = pair(*src);
}

// The horizontal patterns, read left to right and repeated until the screen
// row's 320 pixels are written: W writes the next source pixel, D writes the
// last one again, S skips a source pixel.
template <typename Src>
inline void GPU_BlitWWDWW(Src s, u16* d) {  // 256: 4 to 5
  for (u32 i = 0; i < 64; i++, d += 5) {
    const u32 j = i * 4;
    const u16 a = s[j], b = s[j + 1], c = s[j + 2], e = s[j + 3];
    d[0] = a;
    d[1] = b;
    d[2] = b;
    d[3] = c;
    d[4] = e;
  }
}
template <typename Src>
inline void GPU_BlitWW(Src s, u16* d) {  // 320: 1 to 1
  for (u32 i = 0; i < 320; i++) d[i] = s[i];
}
template <typename Src>
inline void GPU_BlitWWWWWWWWS(Src s, u16* d) {  // 368: 9 to 8
  for (u32 i = 0; i < 40; i++, d += 8)
    for (u32 k = 0; k < 8; k++) d[k] = s[i * 9 + k];
}
template <typename Src>
inline void GPU_BlitWWWWWS(Src s, u16* d) {  // 384: 6 to 5
  for (u32 i = 0; i < 64; i++, d += 5)
    for (u32 k = 0; k < 5; k++) d[k] = s[i * 6 + k];
}
template <typename Src>
inline void GPU_BlitWWSWWSWS(Src s, u16* d) {  // 512: 8 to 5
  for (u32 i = 0; i < 64; i++, d += 5) {
    const u32 j = i * 8;
    d[0] = s[j];
    d[1] = s[j + 1];
    d[2] = s[j + 3];
    d[3] = s[j + 4];
    d[4] = s[j + 6];
  }
}
template <typename Src>
inline void GPU_BlitWS(Src s, u16* d) {  // 640: 2 to 1
  for (u32 i = 0; i < 320; i++) d[i] = s[i * 2];
}

template <typename Src>
static void gpuBlitRow(u32 width, Src s, u16* d) {
  switch (width) {
    case 256: GPU_BlitWWDWW(s, d); break;
    case 320: GPU_BlitWW(s, d); break;
    case 368: GPU_BlitWWWWWWWWS(s, d); break;
    case 384: GPU_BlitWWWWWS(s, d); break;
    case 512: GPU_BlitWWSWWSWS(s, d); break;
    default: GPU_BlitWS(s, d); break;
  }
}

// Source pixels a display row spans; the 368-wide mode starts 4 in. Any
// other width is output as 640 wide (see gpuBlitRow).
static u32 gpuRowSpan(u32 width) {
  switch (width) {
    case 256:
    case 320:
    case 384:
    case 512: return width;
    case 368: return 364;
    default: return 640;
  }
}

// Converts video-memory row `row` from column x onto one screen row. A row
// that runs past column 1023 wraps within its video-memory row.
static void gpuOutputRow(u32 width, bool rgb24, u32 row, u32 x, u16* d) {
  const u32 span = gpuRowSpan(width);
  const u16* line = &GPU_FrameBuffer[row << 10];
  if (!rgb24) {
    alignas(4) u16 wrapped[640];
    const u16* p = line + x;
    if (x + span > kVramWidth) {
      for (u32 i = 0; i < span; i++) wrapped[i] = line[(x + i) & (kVramWidth - 1)];
      p = wrapped;
    }
    if (width == 320) {
      gpuConvert15(p, d, 320);
      return;
    }
    alignas(4) u16 converted[640];
    gpuConvert15(p, converted, span);
    gpuBlitRow(width, Source565{width == 368 ? converted + 4 : converted}, d);
  } else {
    u8 wrapped[640 * 3];
    const u8* bytes = reinterpret_cast<const u8*>(line);
    const u32 start = x * 2, count = span * 3;
    const u8* p = bytes + start;
    if (start + count > kVramWidth * 2) {
      for (u32 i = 0; i < count; i++) wrapped[i] = bytes[(start + i) & (kVramWidth * 2 - 1)];
      p = wrapped;
    }
    if (width == 368) p += 4 * 3;
    gpuBlitRow(width, Source24{p}, d);
  }
}

// Pixels from one screen row to the next: the surface's pitch (the tests'
// headless screens have no surface and are rows of 320).
static u32 gpuScreenStride() {
  const SDL_Surface* s = gp2x_sdlwrapper_screen;
  return s && s->pitch >= s32(kScreenWidth * 2) ? u32(s->pitch) / 2 : kScreenWidth;
}

void gpuVideoOutput() {
  static s16 old_res_horz = 0, old_res_vert = 0, old_rgb24 = 0;
  u16* screen = gp2x_sdlwrapper_screen_pixels;
  if (!screen) return;

  const u32 w = DisplayArea[2], h = DisplayArea[3];
  const u32 x = DisplayArea[0] & (kVramWidth - 1);
  s32 y = s32(DisplayArea[1] & (kVramHeight - 1));
  s32 r = s16(DisplayArea[7] - DisplayArea[5]);
  if (h == 480) r = r * 2 < 480 ? r * 2 : 480;
  const bool rgb24 = gp1Rgb24(GPU_GP1);

  if (s16(w) != old_res_horz || s16(r) != old_res_vert || s16(rgb24) != old_rgb24) {
    old_res_horz = s16(w);
    old_res_vert = s16(r);
    old_rgb24 = s16(rgb24);
    gp2x_video_RGB_clearscreen16();
  }

  const s32 lines = h == 480 ? 480 : 240;
  const s32 k = h == 480 ? 2 : 1;
  const s32 step = h == 480 ? 2 : 1;
  u32 screenRow = 0;
  if (r > lines) {
    y += (r - lines) >> k;
    r = lines;
  } else if (r < lines) {
    screenRow = u32(lines - r) >> k;
  }
  // A 480-line display shows every second row, and the primitives draw only
  // the rows the row mask lets through; start on such a row.
  if (step == 2 && (y & linesInterlace & 1)) y++;

  const u32 stride = gpuScreenStride();
  // 320 wide 15-bit rows within video memory's width: converted straight
  // onto the screen, without the per-row dispatch.
  const bool direct = !rgb24 && w == kScreenWidth && x + kScreenWidth <= kVramWidth;
  for (s32 row = y; row < y + r && screenRow < kScreenHeight; row += step, screenRow++)
    if ((row & linesInterlace) == 0) {
      const u32 vramRow = u32(row) & (kVramHeight - 1);
      if (direct)
        gpuConvert15(&GPU_FrameBuffer[(vramRow << 10) + x], screen + screenRow * stride, kScreenWidth);
      else
        gpuOutputRow(w, rgb24, vramRow, x, screen + screenRow * stride);
    }
}

// ---------------------------------------------------------------------------
void gpuSkipUpdate() {
  static u32 s_LastFrame = 0;
  frameRateCounter++;
  const u32 t1 = gp2x_timer_raw();
  const bool shown = !(isSkipOutput && hardframeskip_blit);
  if (shown) {
    frameRealCounter++;
    gpuVideoOutput();
    if (DisplayArea[3] == 480) {
      linesInterlace = 1;
    } else if (linesInterlace != linesInterlace_user) {
      linesInterlace = linesInterlace_user;
      gp2x_video_RGB_clearscreen16();
    }
  }
  const u32 t2 = gp2x_timer_raw();
  if (shown && displayFrameInfo)
    gp2x_printf(nullptr, 0, 0, "VS:%4d fps:%4d real:%4d fs(%d/%d) (%3d,%2d,%2d)ms", vsincRate, frameRate, realRate,
                skipCount, skipRate, s32(t1 - s_LastFrame), s32(t2 - t1), curDelay);
  if (shown) gp2x_video_flip();
  s_LastFrame = gp2x_timer_raw();

  // The next frame: skips come while more skips than draws remain in the cycle.
  if (skCount == 0 && skRate == 0) {
    skCount = skipCount;
    skRate = skipRate - skipCount;
  }
  if (skRate < skCount) {
    isSkip = isSkipOutput = 1;
    skCount--;
  } else {
    isSkip = isSkipOutput = 0;
    skRate--;
  }
}

static s32 gpuRate(s32 counter, u32 elapsed) { return s32(u64(u32(counter)) * 100 * 1000 / elapsed); }

void NEWGPU_vSinc() {
  GPU_GP1 ^= kGP1Field;
  if (GPU_GP1 & kGP1NoOutput) return;
  vsincRateCounter++;
  gpuSkipUpdate();
  if (curDelay > 0) hostServices.delay(u32(curDelay));

  const u32 now = gp2x_timer_raw();
  const u32 elapsed = now - systime;
  if (elapsed < 1000) return;
  vsincRate = gpuRate(vsincRateCounter, elapsed);
  frameRate = gpuRate(frameRateCounter, elapsed);
  realRate = gpuRate(frameRealCounter, elapsed);

  // The limiter steps the sleep by a growing amount while the rate stays on
  // one side of the band and reverses the step when it crosses.
  if (enableFrameLimit && frameRate != 0) {
    const s32 low = isPAL ? 4750 : 5700, high = isPAL ? 5250 : 6300;
    if (vsincRate > high) {
      curDelay_inc = curDelay_inc > 0 ? curDelay_inc + 1 : -curDelay_inc;
      curDelay += curDelay_inc;
    } else if (vsincRate < low) {
      curDelay_inc = curDelay_inc < 0 ? curDelay_inc - 1 : -curDelay_inc;
      curDelay += curDelay_inc;
    }
  }
  vsincRateCounter = frameRateCounter = frameRealCounter = 0;
  systime = now;
}

// ---------------------------------------------------------------------------
// Debugging views; nothing calls them.
static u32 DirtyArea[4];
static u32 LastDirtyArea[4];

void clutInit() {}

void gpuDebugRect(u16 colour, u32 x1, u32 y1, u32 x2, u32 y2) {
  u16* screen = gp2x_sdlwrapper_screen_pixels;
  const u32 stride = gpuScreenStride();
  if (!screen || x2 < x1 || y2 < y1 || x2 > kVramWidth || y2 > kVramHeight) return;
  const u32 sx1 = x1 * kScreenWidth >> 10, sx2 = x2 * kScreenWidth >> 10;
  const u32 sy1 = y1 * kScreenHeight >> 9, sy2 = y2 * kScreenHeight >> 9;
  const u32 right = sx2 ? sx2 - 1 : 0;
  if (sy1 != sy2 && sy1 < kScreenHeight)
    for (u32 c = sx1; c < sx2; c++) screen[sy1 * stride + c] = colour;
  for (u32 r = sy1 + 1; r < sy2 && r < kScreenHeight; r++) {
    if (sx1 < kScreenWidth) screen[r * stride + sx1] = colour;
    screen[r * stride + right] = colour;
  }
  // A rectangle that reaches row 512 would put its bottom edge below the screen.
  if (sy2 < kScreenHeight)
    for (u32 c = sx1; c < sx2; c++) screen[sy2 * stride + c] = colour;
}

void gpuDisplayVideoMem() {
  u16* screen = gp2x_sdlwrapper_screen_pixels;
  if (!screen) return;
  // W S S W S S W S S W S S W S S S: 1024 columns to 320.
  static constexpr u8 kWritten[5] = {0, 3, 6, 9, 12};
  for (u32 i = 0; i < kScreenHeight; i++) {
    const u16* src = &GPU_FrameBuffer[(i * kVramHeight / kScreenHeight) << 10];
    u16* d = screen + i * gpuScreenStride();
    for (u32 g = 0; g < 64; g++, src += 16, d += 5)
      for (u32 k = 0; k < 5; k++) d[k] = gpuPixelToRGB565(src[kWritten[k]]);
  }
  gpuDebugRect(0x00FF, u32(DrawingArea[0]), u32(DrawingArea[1]), u32(DrawingArea[2]), u32(DrawingArea[3]));
  gpuDebugRect(0xFF00, DisplayArea[0], DisplayArea[1], DisplayArea[0] + DisplayArea[2],
               DisplayArea[1] + DisplayArea[3]);
  gpuDebugRect(0x0FF0, DirtyArea[0], DirtyArea[1], DirtyArea[2], DirtyArea[3]);
  gpuDebugRect(0xFFFF, LastDirtyArea[0], LastDirtyArea[1], LastDirtyArea[2], LastDirtyArea[3]);
  gp2x_video_flip();
}
