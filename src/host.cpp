// The host services as the front end provides them, and the core's
// formatted messages on their way to the screen.
#include "host.h"

#include <cstdarg>
#include <cstdio>

#include "misc.h"
#include "sdl/minimal.h"

HostServices hostServices = {SelectGame, gp2x_timer_delay, SysShowMessage, SysShowStatus};

char __sysmsg[1024];

void SysPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(__sysmsg, sizeof(__sysmsg), fmt, ap);
  va_end(ap);
  hostServices.message(__sysmsg);
}
