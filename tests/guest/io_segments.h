/* Shared by the I/O-segment guest program and its tests: where the program
 * builds its ordering table and what it returns in v0. */
#ifndef IO_SEGMENTS_H
#define IO_SEGMENTS_H

#define IO_SEG_OT 0x80100000u

#define IO_SEG_OK 0u
#define IO_SEG_SCRATCH 0xBAD10001u /* the cached scratchpad is another memory */
#define IO_SEG_GPU 0xBAD10002u     /* the GPU status never says ready */
#define IO_SEG_MASK 0xBAD10003u    /* the interrupt-mask write was lost */
#define IO_SEG_VBLANK 0xBAD10004u  /* no vertical blank, or no acknowledge */
#define IO_SEG_OTC 0xBAD10005u     /* the ordering table was not cleared */

#endif
