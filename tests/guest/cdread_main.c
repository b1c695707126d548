/* Reads CD_SECTORS sectors from the disc as a game does, through the drive's
 * ports and its interrupt, with no BIOS: resets the drive, seeks, reads with
 * ReadN, and fetches every sector's first half by DMA 3 and its second half
 * through the data port. A checksum per sector goes to the mailbox. */
#include "cdread.h"

/* The registers in the segment the host asks for: the user segment, or the
 * uncached kernel segment as SDK programs use. */
static cd_u32 seg;
#define CD_REG(n) (*(volatile unsigned char*)(seg | (0x1F801800u + (n))))
#define IO32(a) (*(volatile cd_u32*)(seg | (a)))
#define I_STAT IO32(0x1F801070u)
#define I_MASK IO32(0x1F801074u)
#define DPCR IO32(0x1F8010F0u)
#define D3_MADR IO32(0x1F8010B0u)
#define D3_BCR IO32(0x1F8010B4u)
#define D3_CHCR IO32(0x1F8010B8u)

enum { CD_IRQ = 4, HALF = 1024, WAIT = 4000000 };
enum { CdlSetloc = 2, CdlReadN = 6, CdlPause = 9, CdlInit = 10, CdlSetmode = 14, CdlSeekL = 21 };

extern void cd_exception(void);
void cd_interrupt(void);

static volatile cd_u32* const mbox = (volatile cd_u32*)CD_MAILBOX;
static volatile unsigned answers;     /* answers to commands so far */
static volatile unsigned cmd_answers; /* answers to the current command */
/* The acknowledge byte: 7, or 0x1F and 0x5F as the SDK writes them (0x5F
 * also empties the parameter queue). */
static unsigned char ack;

static void fetch(unsigned k) {
  unsigned char* buf = (unsigned char*)(CD_BUFFER + k * 2048);
  unsigned i;
  CD_REG(0) = 0;
  CD_REG(3) = 0x80; /* request the sector's data */
  D3_MADR = (cd_u32)buf;
  D3_BCR = 0x00010000u | (HALF / 4);
  D3_CHCR = 0x11000000u;
  while (D3_CHCR & 0x01000000u) {
  }
  __asm__ volatile("" ::: "memory");
  for (i = HALF; i < 2048; i++) buf[i] = CD_REG(2);
  mbox[CD_MB_SUM + k] = cd_checksum(buf, 2048);
  mbox[CD_MB_FIRST + k] = buf[0] | (buf[1] << 8) | (buf[2] << 16) | ((cd_u32)buf[3] << 24);
}

void cd_interrupt(void) {
  unsigned cause, n = 0;
  if (I_STAT & CD_IRQ) {
    CD_REG(0) = 1;
    cause = CD_REG(3) & 7;
    while ((CD_REG(0) & 0x20) && n < 8) {
      (void)CD_REG(1);
      n++;
    }
    CD_REG(0) = 1;
    CD_REG(3) = ack;
    if (cause == 1) {
      unsigned k = mbox[CD_MB_COUNT];
      if (k < CD_SECTORS) {
        fetch(k);
        mbox[CD_MB_COUNT] = k + 1;
      }
    } else {
      /* A command's first answer acknowledges it, a second one completes it. */
      if (cause != (cmd_answers == 0 ? 3u : 2u)) mbox[CD_MB_ERRORS]++;
      cmd_answers++;
      answers++;
    }
  }
  I_STAT = ~(cd_u32)CD_IRQ;
}

/* Sends a command and waits for its answers (first cause 3, then 2). */
static void command(unsigned cmd, const unsigned char* params, unsigned nparams, unsigned stages) {
  unsigned target = answers + stages, i, wait = WAIT;
  CD_REG(0) = 0;
  for (i = 0; i < nparams; i++) CD_REG(2) = params[i];
  cmd_answers = 0;
  CD_REG(1) = cmd;
  while (answers < target && --wait) {
  }
}

cd_u32 main(void) {
  unsigned char p[3];
  cd_u32 start = mbox[CD_MB_START], status;
  unsigned i, wait = WAIT * 4;
  seg = mbox[CD_MB_SEGMENT];
  ack = mbox[CD_MB_ACK] ? (unsigned char)mbox[CD_MB_ACK] : 7;
  for (i = 0; i < CD_MB_WORDS; i++)
    if (i != CD_MB_START && i != CD_MB_ACK && i != CD_MB_SEGMENT) mbox[i] = 0;
  answers = 0;

  /* The interrupt vector jumps to the handler. */
  *(volatile cd_u32*)0x80000080u = 0x08000000u | (((cd_u32)cd_exception & 0x0FFFFFFFu) >> 2);
  *(volatile cd_u32*)0x80000084u = 0;
  I_STAT = 0;
  I_MASK = CD_IRQ;
  DPCR |= 0x8000u;
  __asm__ volatile("mfc0 %0, $12" : "=r"(status));
  status |= 0x401u;
  __asm__ volatile("mtc0 %0, $12" : : "r"(status));

  command(CdlInit, 0, 0, 2);
  p[0] = 0x80; /* double speed, 2048-byte data */
  command(CdlSetmode, p, 1, 1);
  p[0] = (unsigned char)start;
  p[1] = (unsigned char)(start >> 8);
  p[2] = (unsigned char)(start >> 16);
  command(CdlSetloc, p, 3, 1);
  command(CdlSeekL, 0, 0, 2);
  command(CdlReadN, 0, 0, 1);
  while (mbox[CD_MB_COUNT] < CD_SECTORS && --wait) {
  }
  command(CdlPause, 0, 0, 2);
  mbox[CD_MB_DONE] = CD_DONE;
  return CD_DONE;
}
