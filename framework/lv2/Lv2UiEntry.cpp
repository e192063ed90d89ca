// The UI's exported entry point, lv2ui_descriptor, and the C callbacks behind it. The
// binary that exports lv2_descriptor exports this too, so the UI reaches its instance
// inside the same module.
#include "framework/lv2/Lv2Ui.h"
#include "framework/lv2/Lv2Uris.h"

#include <cstring>
#include <string>

namespace iplug::lv2 {
namespace {

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* /*bundle*/,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  return Lv2Ui::Create(pluginUri, write, controller, widget, features);
}

void Cleanup(LV2UI_Handle ui) {
  if (ui) static_cast<Lv2Ui*>(ui)->Cleanup();
}

void PortEvent(LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  if (ui) static_cast<Lv2Ui*>(ui)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle ui) { return ui ? static_cast<Lv2Ui*>(ui)->Idle() : 1; }

int Resize(LV2UI_Feature_Handle ui, int width, int height) {
  return ui ? static_cast<Lv2Ui*>(ui)->HostResize(width, height) : 1;
}

const void* ExtensionData(const char* uri) {
  static const LV2UI_Idle_Interface idle = {&Idle};
  // The host passes the UI's handle as the first argument, not this struct's field.
  static const LV2UI_Resize resize = {nullptr, &Resize};
  if (!uri) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &resize;
  return nullptr;
}

const LV2UI_Descriptor& Descriptor() {
  static const std::string uri = UiUri(GetPlugConfig().lv2URI);
  static const LV2UI_Descriptor descriptor = {uri.c_str(), &Instantiate, &Cleanup, &PortEvent,
                                              &ExtensionData};
  return descriptor;
}

}  // namespace
}  // namespace iplug::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &iplug::lv2::Descriptor() : nullptr;
}
