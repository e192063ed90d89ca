#include "engine/Dsp.h"
#include "framework/iplug/Utf8.h"
#include "registry/Client.h"
