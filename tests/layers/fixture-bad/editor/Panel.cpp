#include "engine/Dsp.h"
#include "plugin/Ondrel.h"
