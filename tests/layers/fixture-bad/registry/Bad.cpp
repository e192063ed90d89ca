#include "registry/Client.h"
#include "plugin/Ondrel.h"
