// The C library and heap of the HLE BIOS, called as a game calls them; each
// result goes to its own mailbox word.
#include "hle_guest.h"

static char text[64];
static char copy[64];
static u32 jump[12];
static volatile int jumped;

int main(void) {
  volatile u32* m = MAILBOX;
  bios_InitHeap((void*)0x80100000, 0x1000);
  char* a = bios_malloc(0x100);
  char* b = bios_malloc(0x100);
  m[1] = (u32)a;
  m[2] = (u32)b;

  bios_strcpy(a, "corvane");
  bios_strcat(a, " boots");
  m[3] = bios_strlen(a);
  m[4] = (u32)bios_strchr(a, 'b') - (u32)a;
  m[5] = bios_strcmp(a, "corvane boots") == 0;
  m[6] = bios_atoi("-1234");
  m[7] = bios_toupper('q');

  bios_memset(b, 0x5A, 16);
  bios_memcpy(b + 16, b, 16);
  m[8] = bios_memcmp(b, b + 16, 16) == 0 && (unsigned char)b[31] == 0x5A;
  // bcopy takes the source first and may overlap.
  bios_strcpy(text, "abcdef");
  bios_bcopy(text, text + 1, 6);
  m[9] = bios_strcmp(text, "aabcdef") == 0;

  bios_strcpy(copy, "one,two;;three");
  char* t1 = bios_strtok(copy, ",;");
  char* t2 = bios_strtok(0, ",;");
  char* t3 = bios_strtok(0, ",;");
  char* t4 = bios_strtok(0, ",;");
  m[10] = bios_strcmp(t1, "one") == 0 && bios_strcmp(t2, "two") == 0 && bios_strcmp(t3, "three") == 0 && t4 == 0;

  u32* z = bios_calloc(4, 4);
  m[11] = (u32)z;
  m[12] = z[0] | z[1] | z[2] | z[3];

  int r = bios_rand();
  m[13] = r >= 1 && r <= 32767;

  jumped = 0;
  int v = bios_setjmp(jump);
  if (!jumped) {
    jumped = 1;
    bios_longjmp(jump, 7);
  }
  m[14] = v;

  bios_printf("%d %s\n", 42, "printed");
  bios_puts("put");
  bios_putchar('!');
  bios_96_remove();
  m[0] = MAILBOX_DONE;
  return 0;
}
