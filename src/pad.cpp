// The pad in port 1 and the in-game hot keys, polled once per frame.
#include "pad.h"

void UpdateKelKeys() {}
