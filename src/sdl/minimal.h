// The handheld's screen, text, clock, keys and debug log over SDL 1.2.
#pragma once

#include <SDL/SDL.h>

#include "common.h"

// Key polling folds these button bits into keystate, while text and flips work on the shared
// screen globals. gp2x_init must run first: before it and after gp2x_deinit, drawing and flips
// return at once.
enum gp2x_buttons : u32 {
  GP2X_UP = 0x1,
  GP2X_LEFT = 0x4,
  GP2X_DOWN = 0x10,
  GP2X_RIGHT = 0x40,
  GP2X_START = 0x100,
  GP2X_SELECT = 0x200,
  GP2X_L = 0x400,
  GP2X_R = 0x800,
  GP2X_A = 0x1000,
  GP2X_B = 0x2000,
  GP2X_X = 0x4000,
  GP2X_Y = 0x8000,
  GP2X_VOL_DOWN = 0x400000,
  GP2X_VOL_UP = 0x800000,
  GP2X_PUSH = 0x8000000,
};

struct gp2x_font {
  int x, y;
  int w;
  // The highest set bit is the leftmost glyph column: width 6 gives 1 << 5 = 32. Widths outside 1
  // to 31 give 0, which draws nothing.
  int wmask;
  int h;
  int fg, bg;
  int solid;
  unsigned char* data;
};

extern SDL_Surface* gp2x_sdlwrapper_screen;
extern u16* gp2x_sdlwrapper_screen_pixels;
extern u8* frontscreen;
extern u8* backscreen;
extern u32 keystate;
extern gp2x_font gp2x_default_font;
extern unsigned char gp2x_fontf[256 * 10];
extern void (*gp2x_printfchar)(gp2x_font* f, unsigned char c);

void gp2x_init(int ticks_per_second, int bpp, int rate, int bits, int stereo, int hz, int solid_font);
void gp2x_deinit();
void gp2x_video_flip();
void gp2x_video_RGB_clearscreen16();
// A negative x or y continues from the font's stored position; a null f selects gp2x_default_font.
void gp2x_printf(gp2x_font* f, int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
void gp2x_printfchar15(gp2x_font* f, unsigned char c);
void gp2x_printf_init(gp2x_font* f, int w, int h, void* data, int fg, int bg, int solid);
// May end the process: SELECT + X warns, blocks for a second, then exits if the next poll still
// sees both.
u32 gp2x_joystick_read();
u32 gp2x_timer_raw();
u32 gp2x_timer_read();
void gp2x_timer_delay(u32 ticks);
void gp2x_timer_delay_raw(u32 raws);
void gp2x_change_res(int w, int h);
void gp2x_sound_frame(void* blah, void* buff, int samples);
