// The handheld's screen, text, clock and keys over SDL 1.2, and the debug log.
#include "sdl/minimal.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

SDL_Surface* gp2x_sdlwrapper_screen;
u16* gp2x_sdlwrapper_screen_pixels;
u8* frontscreen;
u8* backscreen;
u32 keystate;
gp2x_font gp2x_default_font;
void (*gp2x_printfchar)(gp2x_font* f, unsigned char c) = gp2x_printfchar15;
FILE* fdbg;

// Set once the quit warning has been shown; the next poll that still sees
// SELECT + X ends the program.
static bool quit;

// True from a successful gp2x_init until gp2x_deinit. While false, SDL is not
// running: flips, clears and text do nothing, and the screen globals point at
// the parked stand-in below, so callers that carry on after a shut-down (the
// disc reader does) never touch a freed surface.
static bool video_active;
static SDL_Surface parked_screen;
static size_t backscreen_size;
static bool exit_handler_registered;

void SysLogLine(const char* file, int line, const char* fmt, ...) {
  if (!fdbg) return;  // the log was never opened or is already closed
  fprintf(fdbg, "%s, line %4d: ", file, line);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(fdbg, fmt, ap);
  va_end(ap);
  fflush(fdbg);
}

static void gp2x_close_log() {
  if (fdbg) {
    fclose(fdbg);
    fdbg = nullptr;
  }
}

static size_t gp2x_screen_bytes(const SDL_Surface* s) { return (size_t)s->pitch * (size_t)s->h; }

// Ends SDL once and leaves the screen globals on the parked surface, whose
// pixels are the back buffer (never released), so stray writes stay harmless.
static void gp2x_shutdown_video() {
  if (!video_active) return;
  video_active = false;
  SDL_Surface* s = gp2x_sdlwrapper_screen;
  memset(&parked_screen, 0, sizeof(parked_screen));
  parked_screen.w = s->w;
  parked_screen.h = s->h;
  parked_screen.pitch = s->pitch;
  parked_screen.pixels = backscreen;
  s->pixels = frontscreen;  // hand SDL back the memory it gave us
  SDL_Quit();
  gp2x_sdlwrapper_screen = &parked_screen;
  gp2x_sdlwrapper_screen_pixels = (u16*)backscreen;
  frontscreen = backscreen;
}

void gp2x_printf_init(gp2x_font* f, int w, int h, void* data, int fg, int bg, int solid) {
  f->x = 0;
  f->y = 0;
  f->w = w;
  f->wmask = (w > 0 && w <= 31) ? 1 << (w - 1) : 0;
  f->h = h;
  f->fg = fg;
  f->bg = bg;
  f->solid = solid;
  f->data = (unsigned char*)data;
}

void gp2x_init(int, int, int, int, int, int, int solid_font) {
  if (setpriority(PRIO_PROCESS, 0, -20) != 0) {
    // Running at normal priority is fine.
  }
  gp2x_close_log();  // a second start-up opens the log anew
  fdbg = fopen("debug.txt", "w");
  if (!fdbg) fprintf(stderr, "corvane: debug.txt cannot be written (%s): no log\n", strerror(errno));

  // Failures before the screen opens go to standard error as well: there is
  // no screen to tell the user, and the log may be missing.
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    CORVANE_LOG("SDL_Init failed: %s\n\n", SDL_GetError());
    fprintf(stderr, "corvane: SDL_Init failed: %s\n", SDL_GetError());
    exit(-1);
  }
  SDL_Surface* s = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE);
  if (!s) {
    CORVANE_LOG("SDL_SetVideoMode failed: %s\n\n", SDL_GetError());
    fprintf(stderr, "corvane: SDL_SetVideoMode failed: %s\n", SDL_GetError());
    SDL_Quit();
    exit(-1);
  }
  gp2x_sdlwrapper_screen = s;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);  // stays locked but during flips
  SDL_WM_SetCaption("corvane - SDL Version", "corvane");

  gp2x_printf_init(&gp2x_default_font, 6, 10, gp2x_fontf, 0xFFFF, 0, solid_font);
  gp2x_printfchar = gp2x_printfchar15;
  gp2x_sdlwrapper_screen_pixels = (u16*)s->pixels;

  size_t bytes = gp2x_screen_bytes(s);
  if (bytes > backscreen_size) {
    u8* b = (u8*)calloc(1, bytes);
    if (!b) {
      CORVANE_LOG("no memory for the back buffer (%u bytes)\n\n", (unsigned)bytes);
      fprintf(stderr, "corvane: no memory for the back buffer (%u bytes)\n", (unsigned)bytes);
      SDL_Quit();
      exit(-1);
    }
    free(backscreen);
    backscreen = b;
    backscreen_size = bytes;
  }
  frontscreen = (u8*)s->pixels;
  video_active = true;

  if (!exit_handler_registered) {
    atexit(gp2x_deinit);
    exit_handler_registered = true;
  }

  if (!fdbg) {
    // Diagnostics are lost from here on; tell the user once.
    gp2x_printf(nullptr, 0, 0, "debug.txt cannot be written: no log");
    gp2x_video_flip();
    gp2x_timer_delay(1000);
    gp2x_default_font.x = 0;
    gp2x_default_font.y = 0;
  }
}

void gp2x_deinit() {
  gp2x_shutdown_video();
  gp2x_close_log();
}

void gp2x_video_flip() {
  if (!video_active) return;
  SDL_Surface* s = gp2x_sdlwrapper_screen;
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  SDL_Flip(s);
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
}

void gp2x_video_RGB_clearscreen16() {
  if (!video_active) return;
  memset(gp2x_sdlwrapper_screen->pixels, 0, gp2x_screen_bytes(gp2x_sdlwrapper_screen));
}

void gp2x_printf(gp2x_font* f, int x, int y, const char* format, ...) {
  if (!video_active) return;
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);

  if (!f) f = &gp2x_default_font;
  if (x >= 0)
    f->x = x;
  else
    x = f->x;
  if (y >= 0)
    f->y = y;
  else
    y = f->y;

  // Unsigned, so that codes 128 to 255 index the upper half of the font.
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    switch (*p) {
      case '\n':
        f->y += f->h;
        f->x = x;
        break;
      case '\r':
        f->x = x;
        break;
      case '\b':
        f->x = x;
        f->y = y;
        break;
      default:
        gp2x_printfchar(f, *p);
        f->x += f->w;
        break;
    }
  }
}

// Pixels outside the screen are skipped one by one: text that runs off the
// right or bottom edge (long lines, names full of newlines) is cut there and
// never reaches past the buffer the surface points at.
void gp2x_printfchar15(gp2x_font* f, unsigned char c) {
  if (!video_active) return;
  const SDL_Surface* s = gp2x_sdlwrapper_screen;
  u16* pixels = (u16*)s->pixels;
  const int stride = s->pitch / 2;
  const int width = s->w < stride ? s->w : stride;
  const int height = s->h;
  const unsigned char* glyph = f->data + c * 10;
  const int rows = f->h < 10 ? f->h : 10;  // the glyph stride is ten rows
  // The highest bit of the width mask is the leftmost column.
  const int top = f->wmask ? 31 - __builtin_clz((unsigned)f->wmask) : -1;
  const u16 fg = (u16)f->fg;
  const u16 bg = (u16)f->bg;

  // A solid cell of even width at an even column, wholly on the screen (the
  // frame-rate line, every vertical blank): two pixels per 32-bit store, the
  // pair of glyph bits picking one of four fg/bg words.
  const int cell = top + 1;
  if (f->solid && !(cell & 1) && !(f->x & 1) && !(stride & 1) && !(reinterpret_cast<uintptr_t>(pixels) & 3) &&
      f->x >= 0 && f->x + cell <= width && f->y >= 0 && f->y + rows <= height) {
    typedef u32 __attribute__((may_alias)) PixelPair;
    // Indexed by two glyph bits, the higher one the left (lower-addressed) pixel.
    const u32 pairs[4] = {bg | u32(bg) << 16, bg | u32(fg) << 16, fg | u32(bg) << 16, fg | u32(fg) << 16};
    PixelPair* line = reinterpret_cast<PixelPair*>(pixels + (size_t)f->y * stride + f->x);
    const int words = cell / 2;
    if (cell == 6) {
      // The six-pixel cell of the built-in font: the three words of every
      // row pattern, made again only when the colours change.
      static u32 cells[64][4];
      static u32 cellsFg = 0, cellsBg = 0;
      static bool cellsMade = false;
      if (!cellsMade || cellsFg != fg || cellsBg != bg) {
        for (u32 i = 0; i < 64; ++i)
          for (u32 k = 0; k < 3; ++k) cells[i][k] = pairs[(i >> (4 - 2 * k)) & 3];
        cellsFg = fg;
        cellsBg = bg;
        cellsMade = true;
      }
      for (int r = 0; r < rows; ++r, line += stride / 2) {
        const u32* const c = cells[glyph[r] & 0x3F];
        line[0] = c[0];
        line[1] = c[1];
        line[2] = c[2];
      }
      return;
    }
    for (int r = 0; r < rows; ++r, line += stride / 2) {
      const unsigned bits = glyph[r];
      for (int k = 0, b = top - 1; k < words; ++k, b -= 2) {
        line[k] = pairs[(bits >> b) & 3];
      }
    }
    return;
  }

  for (int r = 0; r < rows; ++r) {
    const int py = f->y + r;
    if (py < 0 || py >= height) continue;
    u16* line = pixels + (size_t)py * stride;
    const unsigned bits = glyph[r];
    int px = f->x;
    for (int b = top; b >= 0; --b, ++px) {
      if (px < 0 || px >= width) continue;
      if (bits & (1u << b))
        line[px] = fg;
      else if (f->solid)
        line[px] = bg;
    }
  }
}

struct gp2x_key_map {
  int key;
  u32 bits;
};

static constexpr gp2x_key_map gp2x_keys[] = {
    {SDLK_UP, GP2X_UP},
    {SDLK_DOWN, GP2X_DOWN},
    {SDLK_RIGHT, GP2X_RIGHT},
    {SDLK_LEFT, GP2X_LEFT},
    {SDLK_RETURN, GP2X_START},
    {SDLK_ESCAPE, GP2X_SELECT},
    {SDLK_TAB, GP2X_L},
    {SDLK_BACKSPACE, GP2X_R},
    {SDLK_LCTRL, GP2X_A},
    {SDLK_LALT, GP2X_B},
    {SDLK_SPACE, GP2X_X},
    {SDLK_LSHIFT, GP2X_Y},
    {SDLK_m, GP2X_SELECT | GP2X_Y},  // the in-game menu chord on one key
    {SDLK_q, GP2X_VOL_DOWN},
    {SDLK_r, GP2X_VOL_UP},
};

static u32 gp2x_key_bits(int key) {
  for (const gp2x_key_map& k : gp2x_keys)
    if (k.key == key) return k.bits;
  return 0;
}

// The warning drawn before a SELECT + X quit. The surface is pointed back at
// whatever it showed before, so a menu drawing into the back buffer goes on
// drawing there.
static void gp2x_show_quit_warning() {
  if (!video_active) return;
  SDL_Surface* s = gp2x_sdlwrapper_screen;
  void* previous = s->pixels;
  s->pixels = backscreen;
  gp2x_video_RGB_clearscreen16();
  gp2x_printf(nullptr, 80, 80, "Hold SELECT + X to quit");
  memcpy(frontscreen, backscreen, gp2x_screen_bytes(s));
  s->pixels = previous;
  gp2x_video_flip();
}

u32 gp2x_joystick_read() {
  u32 mask = keystate;
  SDL_Event event;
  while (video_active && SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_MENU) exit(0);
        mask |= gp2x_key_bits(event.key.keysym.sym);
        break;
      case SDL_KEYUP:
        mask &= ~gp2x_key_bits(event.key.keysym.sym);
        break;
      case SDL_QUIT:
        gp2x_deinit();  // the exit handler then finds nothing left to close
        exit(0);
      default:
        break;
    }
  }
  keystate = mask;

  const u32 chord = GP2X_SELECT | GP2X_X;
  if ((mask & chord) == chord) {
    if (quit) exit(0);
    gp2x_show_quit_warning();
    gp2x_timer_delay(1000);
    quit = true;
    return mask;
  }
  quit = false;
  return mask;
}

u32 gp2x_timer_raw() { return SDL_GetTicks(); }

u32 gp2x_timer_read() { return SDL_GetTicks(); }

void gp2x_timer_delay(u32 ticks) { SDL_Delay(ticks); }

void gp2x_timer_delay_raw(u32) {}

void gp2x_change_res(int, int) {}

void gp2x_sound_frame(void*, void*, int) {}
