#pragma once
// Initialisation and termination of a plug-in object by its host.
#include "framework/vst3/Unknown.h"

namespace Steinberg {

class IPluginBase : public FUnknown {
 public:
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
  static constexpr InterfaceId iid = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

}  // namespace Steinberg
