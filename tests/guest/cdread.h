/* The disc-reading guest program's mailbox in RAM, shared with the host test:
 * the host leaves the start position there, the program leaves a checksum
 * and the first word of every sector it read. Plain C, no library. */
#ifndef CORVANE_GUEST_CDREAD_H
#define CORVANE_GUEST_CDREAD_H

typedef unsigned int cd_u32;

enum {
  CD_SECTORS = 16,
  /* Words of the mailbox. */
  CD_MB_DONE = 0,     /* CD_DONE once the program has finished */
  CD_MB_COUNT = 1,    /* sectors delivered so far */
  CD_MB_ERRORS = 2,   /* answers with a cause other than expected */
  CD_MB_START = 3,    /* in: BCD minute | second << 8 | frame << 16 */
  CD_MB_SUM = 4,      /* CD_SECTORS checksums of the 2048 data bytes */
  CD_MB_FIRST = 4 + CD_SECTORS, /* CD_SECTORS first data words */
  CD_MB_ACK = 4 + 2 * CD_SECTORS, /* in: the acknowledge byte, 0 for 7 */
  CD_MB_SEGMENT = 5 + 2 * CD_SECTORS, /* in: the segment of every register, 0 or 0xA0000000 */
  CD_MB_WORDS = 6 + 2 * CD_SECTORS
};

#define CD_MAILBOX 0x80100000u
#define CD_BUFFER 0x80110000u
#define CD_DONE 0xCDDA7A00u

/* FNV-1a over the bytes. */
static cd_u32 cd_checksum(const unsigned char* p, unsigned n) {
  cd_u32 h = 2166136261u;
  for (unsigned i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

#endif
