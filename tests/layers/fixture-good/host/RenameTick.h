#pragma once
#include "host/WindowGlue.h"
