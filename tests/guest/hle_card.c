// A memory-card file through the HLE BIOS: created on bu00:, written in two
// parts, read back, listed.
#include "hle_guest.h"

static unsigned char out[256], in[256];
static unsigned char entry[40];

int main(void) {
  volatile u32* m = MAILBOX;
  for (u32 i = 0; i < sizeof(out); i++) out[i] = (unsigned char)(i * 7 + 3);
  int fd = bios_open("bu00:CORVANE01", 0x00010200);
  m[1] = fd;
  m[2] = bios_write(fd, out, 128);
  m[3] = bios_write(fd, out + 128, 128);
  bios_close(fd);
  fd = bios_open("bu00:CORVANE01", 1);
  m[4] = fd;
  m[5] = bios_read(fd, in, 256);
  m[6] = bios_memcmp(in, out, 256) == 0;
  m[7] = bios_firstfile("bu00:CORV*", entry) == entry && bios_strcmp((char*)entry, "CORVANE01") == 0;
  m[8] = bios_open("bu00:MISSING", 1);
  m[0] = MAILBOX_DONE;
  return 0;
}
