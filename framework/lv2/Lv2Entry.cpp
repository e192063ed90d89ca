// The LV2 entry point of a plug-in built with this framework: one descriptor, whose URI is
// the plug-in's Config::lv2URI, forwarding every call to the instance's Lv2Plugin.
#include "framework/lv2/Lv2Plugin.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>

namespace iplug::lv2 {
namespace {

// The handle is the pointer that Instantiate returned, so this cast holds only while that is an
// Lv2Plugin.
Lv2Plugin* Self(LV2_Handle h) { return static_cast<Lv2Plugin*>(h); }

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
  return Lv2Plugin::Create(rate, features);
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data) { Self(h)->ConnectPort(port, data); }
void Activate(LV2_Handle h) { Self(h)->Activate(); }
void Run(LV2_Handle h, uint32_t frames) { Self(h)->Run(frames); }
void Deactivate(LV2_Handle h) { Self(h)->Deactivate(); }
// Ends the life of the object made by Instantiate; the handle is invalid afterwards.
void Cleanup(LV2_Handle h) { delete Self(h); }

// The host's flags and features are dropped here, so the instance cannot take them into account.
LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature* const*) {
  return Self(h)->Save(store, handle);
}

LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
  return Self(h)->Restore(retrieve, handle);
}

const void* ExtensionData(const char* uri) {
  // Static because the host keeps using the returned pointer after this call. The order is fixed
  // by the LV2 struct: save, then restore.
  static const LV2_State_Interface kState = {Save, Restore};
  if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kState;
  return nullptr;
}

}  // namespace
}  // namespace iplug::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  using namespace iplug::lv2;
  // Built on the first call and kept for later ones. It stores the lv2URI pointer, not a copy, so
  // that string has to live as long as the descriptor.
  static const LV2_Descriptor kDescriptor = {iplug::GetPlugConfig().lv2URI,
                                             Instantiate,
                                             ConnectPort,
                                             Activate,
                                             Run,
                                             Deactivate,
                                             Cleanup,
                                             ExtensionData};
  // LV2 hosts count the index up until they get null, so index 1 ends the listing.
  return index == 0 ? &kDescriptor : nullptr;
}
