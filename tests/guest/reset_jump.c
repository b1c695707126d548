/* Jumps to the BIOS reset vector, as a program that restarts the console
 * does. Without a disc whose program the bootstrap can load, that leaves
 * nothing to run but the front end's menu. */
int main(void) {
  ((void (*)(void))0xBFC00000u)();
  return 0;
}
