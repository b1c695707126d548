/* Shared by the motion-decoder guest program and its test: where the test
   places the tables, the stream and the parameters, and what the program
   returns in v0. */
#ifndef MDEC_GUEST_H
#define MDEC_GUEST_H

#define MDEC_GUEST_PARAMS 0x800F0000u  /* struct mdec_guest_params */
#define MDEC_GUEST_TABLES 0x800F0100u  /* 128 quantiser bytes */
#define MDEC_GUEST_IDCT 0x800F0200u    /* 128 bytes, ignored by the decoder */
#define MDEC_GUEST_STREAM 0x800F1000u  /* run-length halfwords */
#define MDEC_GUEST_OUT 0x80140000u     /* decoded pixels */

struct mdec_guest_params {
  unsigned int command;     /* decode command word, size in its low 16 bits */
  unsigned int stream_words;
  unsigned int out_bcr;     /* DMA 1 block word */
};

/* Results: 0 is success; the others name the step that failed. */
#define MDEC_GUEST_OK 0u
#define MDEC_GUEST_TABLES_STUCK 0xBAD00001u
#define MDEC_GUEST_IDCT_STUCK 0xBAD00002u
#define MDEC_GUEST_STREAM_STUCK 0xBAD00003u
#define MDEC_GUEST_NOT_BUSY 0xBAD00004u
#define MDEC_GUEST_OUT_STUCK 0xBAD00005u
#define MDEC_GUEST_NO_DMA_IRQ 0xBAD00006u
#define MDEC_GUEST_STILL_BUSY 0xBAD00007u

#endif
