#pragma once
// Gives a plug-in object the five parameters of engine/Parameters.h. The instance uses it,
// and so does the build's LV2 description writer, which needs the parameters without an
// instance (and so without a registry slot or a heartbeat).
#include "framework/iplug/IPlugVST3.h"

namespace ondrel {

void InitParams(iplug::IPlugVST3& plug);

}  // namespace ondrel
