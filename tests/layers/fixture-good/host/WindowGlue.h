#pragma once
#include "framework/iplug/Utf8.h"
