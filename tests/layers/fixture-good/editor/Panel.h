#pragma once
#include "framework/iplug/Plug.h"
#include "host/SizeRule.h"
#include "registry/Client.h"
