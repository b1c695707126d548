// The host services as the front end provides them.
#include "host.h"

#include "misc.h"

HostServices hostServices = {SelectGame};
