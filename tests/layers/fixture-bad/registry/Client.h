#pragma once
#include "../engine/Dsp.h"
