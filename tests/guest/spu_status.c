/* The sound processor's start-up and a sound-RAM upload as SDK programs do
 * them, through the uncached segment: every control write is followed by a
 * wait until the status shows its mode, every transfer by a wait until the
 * status is no longer busy. A block goes to sound RAM by DMA 4 and comes
 * back through the data port. Returns SPU_GUEST_OK or the step that failed. */
#include "spu_status.h"

#define H(a) (*(volatile unsigned short *)(0xA0000000u | (a)))
#define W(a) (*(volatile unsigned int *)(0xA0000000u | (a)))
#define SPU_ADDR 0x1F801DA6u
#define SPU_DATA 0x1F801DA8u
#define SPU_CTRL 0x1F801DAAu
#define SPU_XFER 0x1F801DACu
#define SPU_STAT 0x1F801DAEu
#define D4_MADR 0x1F8010C0u
#define D4_BCR 0x1F8010C4u
#define D4_CHCR 0x1F8010C8u
#define DPCR 0x1F8010F0u

#define POLLS 100000u
#define MODE_MASK 0x3Fu
#define BUSY 0x400u
#define XFER_MANUAL 0x10u
#define XFER_DMA_WRITE 0x20u
#define BLOCK_WORDS 16u
#define TARGET 0x1000u /* sound-RAM byte address */

/* Writes the control register and waits until the status follows it. */
static int control(unsigned short value) {
  unsigned int n;
  H(SPU_CTRL) = value;
  for (n = 0; n < POLLS; n++)
    if ((H(SPU_STAT) & MODE_MASK) == (value & MODE_MASK)) return 1;
  return 0;
}

static int idle(void) {
  unsigned int n;
  for (n = 0; n < POLLS; n++)
    if ((H(SPU_STAT) & BUSY) == 0) return 1;
  return 0;
}

unsigned int main(void) {
  volatile unsigned int *block = (volatile unsigned int *)SPU_GUEST_BLOCK;
  unsigned int i, n;

  if (!control(0)) return SPU_GUEST_OFF_STUCK;
  if (!control(0xC000)) return SPU_GUEST_ON_STUCK;  /* on, unmuted */
  H(SPU_XFER) = 0x0004;                              /* the usual transfer type */

  /* Upload by DMA 4. */
  for (i = 0; i < BLOCK_WORDS; i++) block[i] = 0x01010101u * (i + 1) ^ 0x5A00A500u;
  H(SPU_ADDR) = TARGET / 8;
  if (!control(0xC000 | XFER_DMA_WRITE)) return SPU_GUEST_DMA_MODE_STUCK;
  W(DPCR) |= 0x00080000u;
  W(D4_MADR) = SPU_GUEST_BLOCK;
  W(D4_BCR) = (1u << 16) | BLOCK_WORDS;
  W(D4_CHCR) = 0x01000201u;
  for (n = 0; n < POLLS && (W(D4_CHCR) & 0x01000000u); n++) {
  }
  if (n == POLLS) return SPU_GUEST_DMA_STUCK;
  if (!idle()) return SPU_GUEST_BUSY;

  /* Back through the data port, in manual mode. */
  if (!control(0xC000)) return SPU_GUEST_ON_STUCK;
  H(SPU_ADDR) = TARGET / 8;
  if (!control(0xC000 | XFER_MANUAL)) return SPU_GUEST_MANUAL_STUCK;
  for (i = 0; i < BLOCK_WORDS; i++) {
    unsigned int lo = H(SPU_DATA), hi = H(SPU_DATA);
    if ((lo | hi << 16) != block[i]) return SPU_GUEST_MISMATCH;
  }
  if (!idle()) return SPU_GUEST_BUSY;
  if (!control(0xC000)) return SPU_GUEST_ON_STUCK;
  return SPU_GUEST_OK;
}
