/*
 * Plays the host for one LV2 UI: it finds and loads the UI's binary, instantiates it with a chosen
 * set of features, drives it and records what it sends back. Load has to succeed before Open or
 * the calls that drive the UI, as they go through the descriptor it finds. The static callbacks
 * recover their UiHost from the pointer handed over in Open. While most calls into the UI run,
 * mInHostCall holds their name, so a callback arriving then is noted as a violation.
 */
#include "Lv2UiHost.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>
#include <sstream>

namespace lv2uitest {

// With several UIs the fields describe the last one visited, so check that count is 1 before
// relying on them.
UiDescription DescribeUi(lv2host::World& world) {
  UiDescription d;
  auto path = [](const LilvNode* node) {
    std::string out;
    if (char* p = node ? lilv_file_uri_parse(lilv_node_as_uri(node), nullptr) : nullptr) {
      out = p;
      lilv_free(p);
    }
    return out;
  };
  d.pluginBinary = path(lilv_plugin_get_library_uri(world.Plugin()));
  LilvUIs* uis = lilv_plugin_get_uis(world.Plugin());
  LILV_FOREACH(uis, i, uis) {
    const LilvUI* ui = lilv_uis_get(uis, i);
    ++d.count;
    d.uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    d.isX11 = lilv_ui_is_a(ui, world.Uri(LV2_UI__X11UI));
    d.binary = path(lilv_ui_get_binary_uri(ui));
  }
  if (uis) lilv_uis_free(uis);
  return d;
}

// ---- The UI --------------------------------------------------------------------------------

void PrintTo(const HostCall& c, std::ostream* os) {
  *os << c.kind << "(" << c.port << ", " << c.value << ")";
}

std::string ToString(const std::vector<HostCall>& calls) {
  std::ostringstream o;
  for (const HostCall& c : calls) {
    PrintTo(c, &o);
    o << " ";
  }
  return o.str();
}

bool UiHost::Load(const std::string& binary, const std::string& uri, std::string* error) {
  // RTLD_NOW makes an unresolved symbol fail here, with a reason, and not later in the middle of a
  // test. On the failures below mLib stays set and the destructor closes it.
  mLib = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mLib) {
    *error = dlerror();
    return false;
  }
  using Entry = const LV2UI_Descriptor* (*)(uint32_t);
  auto entry = reinterpret_cast<Entry>(dlsym(mLib, "lv2ui_descriptor"));
  if (!entry) {
    *error = binary + " exports no lv2ui_descriptor";
    return false;
  }
  mDesc = entry(0);
  if (!mDesc || !mDesc->URI || uri != mDesc->URI) {
    *error = "the binary's UI is not " + uri;
    return false;
  }
  // LV2 hosts count descriptors up from 0 until they get null, so null at index 1 means there is
  // exactly one.
  if (entry(1) != nullptr) {
    *error = "more than one UI in the binary";
    return false;
  }
  return true;
}

UiHost::~UiHost() {
  // The UI's cleanup code lives in the library, so it must run before dlclose.
  if (mHandle) Cleanup();
  if (mLib) dlclose(mLib);
}

bool UiHost::Open(lv2host::Instance* instance, const Options& o) {
  mInstance = instance;
  mParent = o.parent;
  // Members and not locals, because the UI calls through them long after Open has returned.
  mResize = {this, &HostResize};
  mTouch = {this, &Touch};
  lv2host::UridMap& urids = instance->GetWorld().Urids();
  const float scale = o.scaleFactor;
  const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, urids.Map(LV2_UI__scaleFactor),
                                         sizeof(float), urids.Map(LV2_ATOM__Float), &scale},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  // The instance offered here comes from the options, apart from mInstance, which receives the
  // port writes; a test can therefore offer a bad handle. This list and the options array last
  // only until Open returns.
  const std::vector<LV2_Feature> all = {
      {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(o.parent))},
      {LV2_INSTANCE_ACCESS_URI, o.instance},
      {LV2_URID__map, urids.MapFeature()},
      {LV2_UI__resize, &mResize},
      {LV2_UI__touch, &mTouch},
      {LV2_UI__idleInterface, nullptr},
      {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)},
  };
  std::vector<const LV2_Feature*> features;
  for (const LV2_Feature& f : all) {
    if (o.leaveOut.count(f.URI)) continue;
    // The scale is the sole option, so without one the whole options feature is left out.
    if (std::strcmp(f.URI, LV2_OPTIONS__options) == 0 && o.scaleFactor <= 0) continue;
    features.push_back(&f);
  }
  features.push_back(nullptr);

  LV2UI_Widget widget = nullptr;
  mInHostCall = "instantiate";
  mHandle = mDesc->instantiate(mDesc, o.pluginUri, "", o.withWrite ? &Write : nullptr, this,
                               &widget, features.data());
  mInHostCall = nullptr;
  // For an X11 UI the widget pointer carries the window's id.
  mWidget = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(widget));
  return mHandle != nullptr;
}

void UiHost::Cleanup() {
  // Makes repeated calls harmless: a test, TearDown and the destructor may each clean up.
  if (!mHandle) return;
  mInHostCall = "cleanup";
  mDesc->cleanup(mHandle);
  mInHostCall = nullptr;
  mHandle = nullptr;
  mWidget = 0;
}

// Does not set mInHostCall, since idle is where the UI may call the host. A non-zero result means
// closed, which is also the answer once Cleanup has run.
int UiHost::Idle() {
  const auto* idle =
      static_cast<const LV2UI_Idle_Interface*>(mDesc->extension_data(LV2_UI__idleInterface));
  return idle && mHandle ? idle->idle(mHandle) : 1;
}

void UiHost::PortEvent(uint32_t port, float value) {
  if (!mHandle || !mDesc->port_event) return;
  mInHostCall = "port_event";
  // Protocol 0 means one plain float. This tells the UI alone; the caller sets the instance's port
  // itself.
  mDesc->port_event(mHandle, port, sizeof(float), 0, &value);
  mInHostCall = nullptr;
}

int UiHost::ResizeUi(int width, int height) {
  const auto* resize = static_cast<const LV2UI_Resize*>(mDesc->extension_data(LV2_UI__resize));
  if (!resize || !mHandle) return -1;
  mInHostCall = "the UI's ui_resize";
  // For the interface a UI exports, the handle argument is the UI's own handle.
  const int r = resize->ui_resize(mHandle, width, height);
  mInHostCall = nullptr;
  return r;
}

void UiHost::Inside(const char* what) {
  if (mInHostCall) mInsideViolations.push_back(std::string(what) + " inside " + mInHostCall);
}

void UiHost::Record(const HostCall& call) {
  mCalls.push_back(call);
  if (mOnCall && call.kind == mOnKind) {
    auto f = std::move(mOnCall);
    // Cleared before the hook runs: a hook that calls Cleanup can trigger a closing touch, which
    // comes back through Record and must not run it again.
    mOnCall = nullptr;
    f();
  }
}

void UiHost::Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol,
                   const void* buffer) {
  auto* self = static_cast<UiHost*>(c);
  self->Inside("a port write");
  if (protocol != 0 || size != sizeof(float) || !buffer) {
    self->mInsideViolations.push_back("a write that is not one float");
    return;
  }
  float v = 0;
  std::memcpy(&v, buffer, sizeof v);
  // A host hands the value to the instance's control port.
  if (self->mInstance) self->mInstance->SetControl(port, v);
  // Recorded after SetControl, so a hook run from here finds the port already changed.
  self->Record({'w', port, v});
}

void UiHost::Touch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
  auto* self = static_cast<UiHost*>(h);
  // The end of a held gesture is what a UI closed mid-drag owes the host.
  if (!(grabbed == false && self->mInHostCall && std::strcmp(self->mInHostCall, "cleanup") == 0))
    self->Inside("a touch");
  self->Record({'t', port, grabbed ? 1.0f : 0.0f});
}

int UiHost::HostResize(LV2UI_Feature_Handle h, int width, int height) {
  auto* self = static_cast<UiHost*>(h);
  self->Inside("a resize request");
  if (self->mAcceptResize && self->mDisplay && self->mParent && width > 0 && height > 0) {
    auto* d = static_cast<Display*>(self->mDisplay);
    XResizeWindow(d, self->mParent, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Waits until the server has handled the resize, before the UI gets its answer.
    XSync(d, False);
  }
  const bool accept = self->mAcceptResize;
  // A request for 720 x 320 is stored as {'r', 320, 720}.
  self->Record({'r', static_cast<uint32_t>(height), static_cast<float>(width)});
  return accept ? 0 : 1;
}

}  // namespace lv2uitest
