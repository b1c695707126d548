/* Reaches the hardware as programs built with today's SDK do: every register
 * through the uncached kernel segment (0xBF80xxxx), the scratchpad through
 * the cached one (0x9F800000). Resets the GPU and waits for it, enables and
 * waits for a vertical blank, clears an ordering table by DMA 6 and checks
 * that each value is the one the user-segment address sees. Returns
 * IO_SEG_OK or the step that failed. */
#include "io_segments.h"

#define KSEG1(a) (*(volatile unsigned int *)(0xA0000000u | (a)))
#define KSEG1H(a) (*(volatile unsigned short *)(0xA0000000u | (a)))
#define KUSEG(a) (*(volatile unsigned int *)(a))
#define GPU_STAT 0x1F801814u
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define D6_MADR 0x1F8010E0u
#define D6_BCR 0x1F8010E4u
#define D6_CHCR 0x1F8010E8u
#define DPCR 0x1F8010F0u
#define SCRATCH 0x1F800000u
#define POLLS 2000000u

#define GPU_READY 0x04000000u /* ready for a command word */
#define VBLANK 1u
#define OT_LEN 8u

unsigned int main(void) {
  volatile unsigned int *ot = (volatile unsigned int *)IO_SEG_OT;
  unsigned int n, i;

  /* The scratchpad in the cached segment is the one the user segment sees. */
  *(volatile unsigned int *)(0x80000000u | (SCRATCH + 0x100)) = 0x5C5C1234u;
  if (KUSEG(SCRATCH + 0x100) != 0x5C5C1234u) return IO_SEG_SCRATCH;

  /* GPU reset, then its status through the same segment. */
  KSEG1(GPU_STAT) = 0x00000000u;
  for (n = 0; n < POLLS && (KSEG1(GPU_STAT) & GPU_READY) == 0; n++) {
  }
  if (n == POLLS) return IO_SEG_GPU;
  if (KUSEG(GPU_STAT) != KSEG1(GPU_STAT)) return IO_SEG_GPU;

  /* The mask takes the vertical blank; the request arrives and is acknowledged. */
  KSEG1(I_MASK) = 0;
  KSEG1(I_STAT) = 0;
  KSEG1H(I_MASK) = VBLANK;
  if ((KUSEG(I_MASK) & 0x7FFu) != VBLANK) return IO_SEG_MASK;
  for (n = 0; n < POLLS && (KSEG1(I_STAT) & VBLANK) == 0; n++) {
  }
  if (n == POLLS) return IO_SEG_VBLANK;
  KSEG1(I_STAT) = ~VBLANK;
  if (KUSEG(I_STAT) & VBLANK) return IO_SEG_VBLANK;

  /* An ordering table cleared by DMA 6, started and awaited in KSEG1. */
  for (i = 0; i < OT_LEN; i++) ot[i] = 0xA5A5A5A5u;
  KSEG1(DPCR) |= 0x08000000u;
  KSEG1(D6_MADR) = IO_SEG_OT + 4 * (OT_LEN - 1);
  KSEG1(D6_BCR) = OT_LEN;
  KSEG1(D6_CHCR) = 0x11000002u;
  for (n = 0; n < POLLS && (KSEG1(D6_CHCR) & 0x01000000u); n++) {
  }
  if (n == POLLS) return IO_SEG_OTC;
  if (ot[0] != 0x00FFFFFFu) return IO_SEG_OTC;
  for (i = 1; i < OT_LEN; i++)
    if (ot[i] != ((IO_SEG_OT + 4 * (i - 1)) & 0x00FFFFFFu)) return IO_SEG_OTC;
  return IO_SEG_OK;
}
