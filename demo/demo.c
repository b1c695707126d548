/* The bundled demo disc's program: a small animated scene drawn straight
 * through the GPU ports, without any BIOS service. Interrupts stay disabled;
 * the frame is paced by polling the vertical-blank request in I_STAT.
 *
 * Two 320 x 240 buffers, at rows 0 and 240 of video memory: one is shown
 * while the other is drawn, and the display start moves to the finished one
 * at the next vertical blank.
 *
 * Scene, back to front: a Gouraud-shaded sky and ground, a scrolling row of
 * 16 x 16 tiles, a semi-transparent band sliding sideways, four bouncing
 * tiles, three flat triangles circling the centre, a spinning Gouraud
 * triangle in the centre and a thin frame around everything.
 *
 * Everything drawn depends only on the frame number, and all of it lies
 * inside the frame, so the four-pixel margin outside it always shows the
 * background. The centre pixel (160, 110) always lies inside the spinning
 * triangle. */

typedef unsigned int u32;
typedef int s32;

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)
#define GPUSTAT (*(volatile u32*)0x1F801814)
#define I_STAT (*(volatile u32*)0x1F801070)

enum {
  kWidth = 320,
  kHeight = 240,
  kIrqVblank = 1,
  kGpuReadyForCommand = 1u << 26,
  kFrameInset = 4,       /* the frame's lines run this far inside the screen */
  kInnerLeft = 8,        /* moving shapes stay within these bounds */
  kInnerTop = 12,
  kInnerRight = 312,
  kInnerBottom = 204,
  kCentreX = 160,
  kCentreY = 110,
};

/* 127 sin(2 pi i / 64). */
static const signed char kSine[64] = {
    0,    12,   25,   37,   49,   60,   71,   81,   90,   98,   106,  112,  117,  122,  125,  126,
    127,  126,  125,  122,  117,  112,  106,  98,   90,   81,   71,   60,   49,   37,   25,   12,
    0,    -12,  -25,  -37,  -49,  -60,  -71,  -81,  -90,  -98,  -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98,  -90,  -81,  -71,  -60,  -49,  -37,  -25,  -12,
};

static s32 sine(u32 a) { return kSine[a & 63]; }
static s32 cosine(u32 a) { return kSine[(a + 16) & 63]; }

#define rgb(r, g, b) ((u32)(r) | ((u32)(g) << 8) | ((u32)(b) << 16))
static u32 xy(s32 x, s32 y) { return ((u32)y << 16) | ((u32)x & 0xFFFF); }

/* The command word goes in only when the GPU takes commands. */
static void command(u32 word) {
  while (!(GPUSTAT & kGpuReadyForCommand)) {
  }
  GP0 = word;
}

/* A value going back and forth between 0 and range as t counts up. */
static s32 bounce(u32 t, u32 range) {
  u32 p = t % (2 * range);
  return (s32)(p <= range ? p : 2 * range - p);
}

/* 0 to 255 and back over 512 steps. */
static u32 pulse(u32 t) { return (u32)bounce(t, 255); }

static void gpuSetUp(void) {
  GP1 = 0x00000000;                                      /* reset */
  GP1 = 0x01000000;                                      /* drop any command under way */
  GP1 = 0x08000001;                                      /* 320 x 240, NTSC, 15-bit colour */
  GP1 = 0x06000000 | ((0x260 + kWidth * 8) << 12) | 0x260; /* horizontal display range */
  GP1 = 0x07000000 | ((16 + kHeight) << 10) | 16;        /* vertical display range: 240 lines */
  GP1 = 0x05000000;                                      /* display starts at (0, 0) */
  command(0xE1000400); /* texture page 0, semi-transparency (back + front) / 2, drawing to the display allowed */
  command(0xE2000000); /* no texture window */
  command(0xE6000000); /* no mask bits */
  /* Both buffers black before the display comes on. */
  command(0x02000000);
  GP0 = xy(0, 0);
  GP0 = xy(kWidth, 2 * kHeight);
  GP1 = 0x03000000; /* display on */
}

/* Drawing goes to the buffer whose first row is top. */
static void drawInto(u32 top) {
  command(0xE3000000 | (top << 10));
  command(0xE4000000 | ((top + kHeight - 1) << 10) | (kWidth - 1));
  command(0xE5000000 | ((top & 0x7FF) << 11));
}

static void gouraudQuad(s32 x0, s32 y0, s32 x1, s32 y1, u32 topLeft, u32 topRight, u32 bottomLeft,
                        u32 bottomRight) {
  command(0x38000000 | topLeft);
  GP0 = xy(x0, y0);
  GP0 = topRight;
  GP0 = xy(x1, y0);
  GP0 = bottomLeft;
  GP0 = xy(x0, y1);
  GP0 = bottomRight;
  GP0 = xy(x1, y1);
}

static void tile(u32 cmd, u32 colour, s32 x, s32 y, s32 w, s32 h) {
  command(cmd | colour);
  GP0 = xy(x, y);
  GP0 = xy(w, h);
}

static void drawBackground(u32 frame) {
  u32 p = pulse(frame * 2);
  /* Sky: deep blue at the top, warming towards the horizon. */
  gouraudQuad(0, 0, kWidth, 150, rgb(10, 20, 90 + p / 4), rgb(20, 16, 110 + p / 4), rgb(200, 90 + p / 8, 60),
              rgb(220, 110, 50 + p / 8));
  /* Ground: green, darker towards the viewer. */
  gouraudQuad(0, 150, kWidth, kHeight, rgb(40, 150, 60), rgb(50, 160, 50), rgb(10, 60, 20), rgb(16, 56, 24));
}

/* A row of 16 x 16 tiles along the ground, scrolling one pixel a frame. */
static void drawTileRow(u32 frame) {
  s32 shift = (s32)(frame % 32);
  s32 i;
  for (i = 0; i < 19; i++) {
    s32 x = kInnerLeft + i * 16 + 16 - shift;
    u32 colour = ((i + (s32)(frame / 32)) & 1) ? rgb(240, 200, 40) : rgb(120, 60, 20);
    if (x < kInnerLeft || x + 16 > kInnerRight) continue;
    command(0x78000000 | colour);
    GP0 = xy(x, kInnerBottom - 16);
  }
}

/* A band that averages with what lies below it. */
static void drawBand(u32 frame) {
  s32 x = kInnerLeft + bounce(frame * 3, kInnerRight - kInnerLeft - 48);
  tile(0x62000000, rgb(255, 255, 255), x, kInnerTop, 48, kInnerBottom - kInnerTop - 20);
}

static void drawBouncers(u32 frame) {
  static const u32 kColours[4] = {rgb(64, 64, 255), rgb(64, 255, 64), rgb(255, 64, 64), rgb(255, 255, 64)};
  s32 i;
  for (i = 0; i < 4; i++) {
    s32 size = 14 + 4 * i;
    u32 t = frame * (u32)(2 + i);
    s32 x = kInnerLeft + bounce(t + 37u * (u32)i, (u32)(kInnerRight - kInnerLeft - size));
    s32 y = kInnerTop + bounce(t * 3 / 4 + 53u * (u32)i, (u32)(kInnerBottom - kInnerTop - size));
    tile(0x60000000, kColours[i], x, y, size, size);
  }
}

static void drawOrbiters(u32 frame) {
  static const u32 kColours[3] = {rgb(255, 255, 0), rgb(0, 255, 255), rgb(255, 0, 255)};
  s32 i;
  for (i = 0; i < 3; i++) {
    u32 a = frame + (u32)i * 21;
    s32 cx = kCentreX + cosine(a) * 110 / 127;
    s32 cy = kCentreY + sine(a) * 70 / 127;
    u32 spin = frame * 2 + (u32)i * 8;
    command(0x20000000 | kColours[i]);
    GP0 = xy(cx + cosine(spin) * 14 / 127, cy + sine(spin) * 14 / 127);
    GP0 = xy(cx + cosine(spin + 21) * 14 / 127, cy + sine(spin + 21) * 14 / 127);
    GP0 = xy(cx + cosine(spin + 43) * 14 / 127, cy + sine(spin + 43) * 14 / 127);
  }
}

static void drawSpinner(u32 frame) {
  u32 a = frame;
  command(0x30000000 | rgb(255, 0, 0));
  GP0 = xy(kCentreX + cosine(a) * 56 / 127, kCentreY + sine(a) * 56 / 127);
  GP0 = rgb(0, 255, 0);
  GP0 = xy(kCentreX + cosine(a + 21) * 56 / 127, kCentreY + sine(a + 21) * 56 / 127);
  GP0 = rgb(0, 0, 255);
  GP0 = xy(kCentreX + cosine(a + 43) * 56 / 127, kCentreY + sine(a + 43) * 56 / 127);
}

static void drawFrame(void) {
  const s32 l = kFrameInset, t = kFrameInset, r = kWidth - 1 - kFrameInset, b = kHeight - 1 - kFrameInset;
  command(0x48000000 | rgb(255, 255, 255));
  GP0 = xy(l, t);
  GP0 = xy(r, t);
  GP0 = xy(r, b);
  GP0 = xy(l, b);
  GP0 = xy(l, t);
  GP0 = 0x55555555; /* end of the polyline */
}

static void waitVblank(void) {
  while (!(I_STAT & kIrqVblank)) {
  }
  I_STAT = ~(u32)kIrqVblank;
}

int main(void) {
  u32 frame;
  gpuSetUp();
  for (frame = 0;; frame++) {
    u32 top = (frame & 1) ? kHeight : 0;
    drawInto(top);
    drawBackground(frame);
    drawTileRow(frame);
    drawBand(frame);
    drawBouncers(frame);
    drawOrbiters(frame);
    drawSpinner(frame);
    drawFrame();
    waitVblank();
    GP1 = 0x05000000 | (top << 10); /* show what was just drawn */
  }
}
