#pragma once
// The root interface: identity by 16-byte id and reference counting.
#include "framework/vst3/Types.h"

namespace Steinberg {

class FUnknown {
 public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
  static constexpr InterfaceId iid = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

}  // namespace Steinberg
