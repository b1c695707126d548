// Console output through printf: conversions, flags, widths and arguments
// that lie on the stack.
#include "hle_guest.h"

int main(void) {
  bios_printf("[%5d|%-4x|%04X|%o|%c|%s|%%|%u|%i]\n", -42, 0xab, 0xbeef, 8, 'Z', "str", 0xFFFFFFFFu, 7);
  bios_printf("%s %d %d %d %d\n", "stack", 1, 2, 3, 4);
  // Every flag, widths and precisions given and taken from the arguments,
  // the size letters (a 64-bit argument at its aligned slot), %c, %s and %p.
  bios_printf(
      "[%+d|% d|%-+5d|%05d|%.3d|%8.3d|%-8.3x|%#x|%#o|%#08X|%*d|%-*d|%*d|%.*d|%hd|%hhu|%lld|%c|%3c|%-3c|%.2s|%6.2s|"
      "%-6s|%p|%5.1s]\n",
      7, 7, 42, -42, 5, -5, 0xab, 0xab, 8, 0xbeef, 6, 9, 6, 9, -6, 9, 2, 3, 0x12345, 0x1ff, 0x123456789AULL, 'a', 'b',
      'c', "hello", "hello", "hi", (void*)0x80012345, "xyz");
  return 0;
}
