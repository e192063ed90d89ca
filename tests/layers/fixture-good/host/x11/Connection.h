#pragma once
#include "../WindowGlue.h"
