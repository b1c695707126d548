// The program entry.
#include "common.h"

int main(int argc, char** argv) { return corvane_main(argc, argv); }
