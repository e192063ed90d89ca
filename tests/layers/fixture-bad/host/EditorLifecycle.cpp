#include "host/SizeRule.h"
#include "plugin/Ondrel.h"
