/* Drives the motion decoder through its ports as a game's video player does:
   loads the tables, feeds the stream through DMA 0, reads the pixels through
   DMA 1 into RAM and waits for both stages of the completion. */
#include "mdec_guest.h"

#define REG(a) (*(volatile unsigned int *)(a))
#define MDEC0 0x1F801820u
#define MDEC1 0x1F801824u
#define MADR(n) (0x1F801080u + 16u * (n))
#define BCR(n) (0x1F801084u + 16u * (n))
#define CHCR(n) (0x1F801088u + 16u * (n))
#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u
#define ISTAT 0x1F801070u

#define BUSY 0x01000000u
#define MDEC_BUSY 0x20000000u
#define POLLS 2000000u

static int wait_clear(unsigned int addr, unsigned int bits) {
  unsigned int n;
  for (n = 0; n < POLLS; n++)
    if ((REG(addr) & bits) == 0) return 1;
  return 0;
}

static int dma_in(unsigned int addr, unsigned int words) {
  REG(MADR(0)) = addr;
  REG(BCR(0)) = (1u << 16) | words;
  REG(CHCR(0)) = 0x01000201u;
  return wait_clear(CHCR(0), BUSY);
}

unsigned int main(void) {
  volatile struct mdec_guest_params *p = (volatile struct mdec_guest_params *)MDEC_GUEST_PARAMS;

  REG(DPCR) |= 0x88u;          /* channels 0 and 1 on */
  REG(DICR) = 0x00030000u;     /* their completion interrupts enabled */
  REG(MDEC1) = 0x80000000u;    /* reset */

  REG(MDEC0) = 0x40000001u;
  if (!dma_in(MDEC_GUEST_TABLES, 32)) return MDEC_GUEST_TABLES_STUCK;
  REG(MDEC0) = 0x60000000u;
  if (!dma_in(MDEC_GUEST_IDCT, 32)) return MDEC_GUEST_IDCT_STUCK;
  REG(MDEC0) = p->command;
  if (!dma_in(MDEC_GUEST_STREAM, p->stream_words)) return MDEC_GUEST_STREAM_STUCK;

  REG(MADR(1)) = MDEC_GUEST_OUT;
  REG(BCR(1)) = p->out_bcr;
  REG(CHCR(1)) = 0x01000200u;
  if ((REG(MDEC1) & MDEC_BUSY) == 0) return MDEC_GUEST_NOT_BUSY;
  if (!wait_clear(CHCR(1), BUSY)) return MDEC_GUEST_OUT_STUCK;
  if ((REG(DICR) & 0x02000000u) == 0 || (REG(ISTAT) & 0x8u) == 0) return MDEC_GUEST_NO_DMA_IRQ;
  if (!wait_clear(MDEC1, MDEC_BUSY)) return MDEC_GUEST_STILL_BUSY;
  return MDEC_GUEST_OK;
}
