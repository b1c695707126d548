/* Shared by the sound-processor guest program and its test: where the
 * program keeps its block and what it returns in v0. */
#ifndef SPU_STATUS_H
#define SPU_STATUS_H

#define SPU_GUEST_BLOCK 0x80100000u

#define SPU_GUEST_OK 0u
#define SPU_GUEST_OFF_STUCK 0xBAD20001u    /* the status never showed mode 0 */
#define SPU_GUEST_ON_STUCK 0xBAD20002u     /* ... nor the enabled mode */
#define SPU_GUEST_DMA_MODE_STUCK 0xBAD20003u
#define SPU_GUEST_DMA_STUCK 0xBAD20004u    /* DMA 4 never completed */
#define SPU_GUEST_BUSY 0xBAD20005u         /* the transfer stayed busy */
#define SPU_GUEST_MANUAL_STUCK 0xBAD20006u
#define SPU_GUEST_MISMATCH 0xBAD20007u     /* sound RAM gave back other data */

#endif
