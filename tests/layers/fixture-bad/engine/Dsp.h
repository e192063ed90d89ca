#pragma once
#include "registry/Client.h"
#include "editor/Panel.h"
