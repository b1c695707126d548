/* A guest program that talks to the serial port directly, as a game's own
 * pad and card code does, with its own interrupt handler and no BIOS: it
 * polls the pads of both ports, writes two card frames, reads them back and
 * logs every reply byte, and whether the port's interrupt came after the
 * byte, in a mailbox in RAM. main returns 0 when the frames read back as
 * written, else the number of the first check that failed. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define SIO_DATA (*(volatile u8*)0x1F801040)
#define SIO_CTRL (*(volatile u16*)0x1F80104A)
#define I_STAT (*(volatile u32*)0x1F801070)
#define I_MASK (*(volatile u32*)0x1F801074)

#define CTRL_PORT1 0x1003
#define CTRL_PORT2 0x3003
#define CTRL_RESET 0x0040
#define IRQ_SIO 0x80

/* Spins given to the interrupt after each byte: far beyond its delay. */
#define IRQ_WAIT 3000

/* The mailbox the host reads: the number of bytes exchanged, then per byte
 * the reply and 1 when the interrupt came. */
struct mailbox {
  u32 count;
  u32 irqs;
  u8 reply[1024];
  u8 irq[1024];
};
#define MAILBOX ((volatile struct mailbox*)0x80100000)

volatile u32 sio_irqs; /* counted by the handler */
extern u32 sio_vector[], sio_vector_end[];

static u8 frameA[128], frameB[128], got[128];

static void exchange(u8 byte) {
  u32 before = sio_irqs, spins = 0, came;
  SIO_DATA = byte;
  while (sio_irqs == before && spins < IRQ_WAIT) spins++;
  came = sio_irqs != before;
  u32 n = MAILBOX->count;
  MAILBOX->reply[n] = SIO_DATA;
  MAILBOX->irq[n] = (u8)came;
  MAILBOX->count = n + 1;
}

static void select(u16 ctrl) {
  SIO_CTRL = 0;
  SIO_CTRL = ctrl;
}

static void padPoll(u16 port) {
  select(port);
  exchange(0x01);
  exchange(0x42);
  exchange(0x00);
  exchange(0x00);
  exchange(0x00);
}

static void cardWrite(u16 frame, const u8* data) {
  u8 hi = (u8)(frame >> 8), lo = (u8)frame, x = hi ^ lo;
  int i;
  select(CTRL_PORT1);
  exchange(0x81);
  exchange(0x57);
  exchange(0x00);
  exchange(0x00);
  exchange(hi);
  exchange(lo);
  for (i = 0; i < 128; i++) {
    exchange(data[i]);
    x ^= data[i];
  }
  exchange(x);
  exchange(0x00);
  exchange(0x00);
  exchange(0x00);
}

/* Reads a frame into `got`; the frame's bytes are replies 11 to 138. */
static void cardRead(u16 frame) {
  u32 first;
  int i;
  select(CTRL_PORT1);
  exchange(0x81);
  exchange(0x52);
  exchange(0x00);
  exchange(0x00);
  exchange((u8)(frame >> 8));
  exchange((u8)frame);
  exchange(0x00);
  exchange(0x00);
  exchange(0x00);
  exchange(0x00);
  first = MAILBOX->count;
  for (i = 0; i < 128; i++) exchange(0x00);
  for (i = 0; i < 128; i++) got[i] = MAILBOX->reply[first + i];
  exchange(0x00);
  exchange(0x00);
}

static int same(const u8* a, const u8* b) {
  int i;
  for (i = 0; i < 128; i++)
    if (a[i] != b[i]) return 0;
  return 1;
}

static void setStatus(u32 set) {
  u32 s;
  __asm__ volatile("mfc0 %0, $12" : "=r"(s));
  s = set ? (s | 0x401) : (s & ~0x401u);
  __asm__ volatile("mtc0 %0, $12" : : "r"(s));
}

u32 main(void) {
  volatile u32* vector = (volatile u32*)0x80000080;
  u32* w;
  int i;

  sio_irqs = 0;
  MAILBOX->count = 0;
  for (i = 0; i < 128; i++) {
    frameA[i] = (u8)(i * 3 + 1);
    frameB[i] = (u8)(0xFF - i * 5);
  }
  for (w = sio_vector; w < sio_vector_end; w++) *vector++ = *w;
  SIO_CTRL = CTRL_RESET;
  I_STAT = 0;
  I_MASK = IRQ_SIO;
  setStatus(1);

  padPoll(CTRL_PORT1);
  cardWrite(0x0010, frameA);
  cardWrite(0x03FF, frameB);
  cardRead(0x0010);
  if (!same(got, frameA)) return 1;
  cardRead(0x03FF);
  if (!same(got, frameB)) return 2;
  select(CTRL_PORT2);
  exchange(0x01);
  exchange(0x42);
  exchange(0x00);

  SIO_CTRL = 0;
  setStatus(0);
  MAILBOX->irqs = sio_irqs;
  return 0;
}
