// Console output through printf: conversions, flags, widths and arguments
// that lie on the stack.
#include "hle_guest.h"

int main(void) {
  bios_printf("[%5d|%-4x|%04X|%o|%c|%s|%%|%u|%i]\n", -42, 0xab, 0xbeef, 8, 'Z', "str", 0xFFFFFFFFu, 7);
  bios_printf("%s %d %d %d %d\n", "stack", 1, 2, 3, 4);
  return 0;
}
