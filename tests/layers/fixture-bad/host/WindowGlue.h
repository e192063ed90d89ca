#pragma once
#include "host/SizeRule.h"
