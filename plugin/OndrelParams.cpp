/*
 * Sets up the plug-in's parameters from the spec table, in table order, since state chunks store
 * values by index.
 */
#include "plugin/OndrelParams.h"

#include "engine/Parameters.h"

namespace ondrel {

void InitParams(iplug::IPlugVST3& plug) {
  for (int i = 0; i < kNumParams && i < plug.NParams(); ++i) {
    const ParamSpec& spec = kParamSpecs[static_cast<size_t>(i)];
    // Any enumerated spec gets the role names; a second enumeration would need its own list.
    if (spec.enumerated)
      plug.GetParam(i)->InitEnum(spec.name, static_cast<int>(spec.defaultValue),
                                 {kRoleNames.begin(), kRoleNames.end()});
    else
      plug.GetParam(i)->InitDouble(spec.name, spec.defaultValue, spec.min, spec.max, spec.step,
                                   spec.unit);
  }
}

}  // namespace ondrel
