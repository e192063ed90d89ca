#include "host/RenameTick.h"
#include "host/WindowGlue.h"
