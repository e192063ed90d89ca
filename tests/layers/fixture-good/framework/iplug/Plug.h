#pragma once
#include "framework/iplug/Utf8.h"
#include "framework/vst3/Unknown.h"
