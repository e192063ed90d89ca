#include "Connection.h"
#include "host/TextField.h"
#include <X11/Xlib.h>
