#include "host/WindowGlue.h"
#include "registry/Client.h"
#include "../SizeRule.h"
