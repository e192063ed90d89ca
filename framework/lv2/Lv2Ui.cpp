#include "framework/lv2/Lv2Ui.h"

#include "framework/lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace iplug::lv2 {

namespace {

const void* FeatureData(const LV2_Feature* const* features, const char* uri, bool* present) {
  if (present) *present = false;
  if (!features) return nullptr;
  for (const LV2_Feature* const* f = features; *f; ++f) {
    if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) {
      if (present) *present = true;
      return (*f)->data;
    }
  }
  return nullptr;
}

// ui:scaleFactor from the host's options, when it is given as a float that makes sense.
float ScaleFromOptions(const LV2_Feature* const* features) {
  const auto* map = static_cast<const LV2_URID_Map*>(FeatureData(features, LV2_URID__map, nullptr));
  const auto* options =
      static_cast<const LV2_Options_Option*>(FeatureData(features, LV2_OPTIONS__options, nullptr));
  if (!map || !map->map || !options) return 1.0f;
  const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
  const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
  if (scaleKey == 0 || floatType == 0) return 1.0f;
  // The array ends with a zeroed option; a host that forgets it would run us off the end,
  // so the scan stops after a generous number of entries.
  constexpr int kMaxOptions = 256;
  for (int i = 0; i < kMaxOptions && options[i].key != 0; ++i) {
    const LV2_Options_Option& o = options[i];
    if (o.key != scaleKey || o.context != LV2_OPTIONS_INSTANCE) continue;
    if (o.type != floatType || o.size != sizeof(float) || !o.value) return 1.0f;
    float s = 0;
    std::memcpy(&s, o.value, sizeof s);
    return std::isfinite(s) && s > 0.0f && s <= 16.0f ? s : 1.0f;
  }
  return 1.0f;
}

// The host's parent window, looked at through a connection of our own: a window id that
// names no window must fail the UI, not end the host through Xlib's default error handler.
class ParentWindow {
 public:
  explicit ParentWindow(Window w) : mWindow(w), mDpy(XOpenDisplay(nullptr)) {}
  ~ParentWindow() {
    if (mDpy) XCloseDisplay(mDpy);
  }
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;

  bool Exists() {
    if (!mDpy || mWindow == 0) return false;
    XWindowAttributes attrs{};
    Trap trap(mDpy);
    return XGetWindowAttributes(mDpy, mWindow, &attrs) != 0 && !trap.Failed();
  }
  std::vector<Window> Children() {
    std::vector<Window> out;
    if (!mDpy) return out;
    Trap trap(mDpy);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(mDpy, mWindow, &root, &parent, &kids, &n) != 0 && kids) {
      out.assign(kids, kids + n);
      XFree(kids);
    }
    if (trap.Failed()) out.clear();
    return out;
  }

 private:
  // Errors on this connection are counted instead of ending the process. Main thread only,
  // like every X call of the editor.
  class Trap {
   public:
    explicit Trap(Display* d) : mDpy(d) {
      XSync(mDpy, False);
      sErrors = 0;
      mOld = XSetErrorHandler(&Count);
    }
    ~Trap() {
      XSync(mDpy, False);
      XSetErrorHandler(mOld);
    }
    bool Failed() {
      XSync(mDpy, False);
      return sErrors != 0;
    }

   private:
    static int Count(Display*, XErrorEvent*) {
      ++sErrors;
      return 0;
    }
    static inline int sErrors = 0;
    Display* mDpy;
    int (*mOld)(Display*, XErrorEvent*) = nullptr;
  };

  Window mWindow;
  Display* mDpy;
};

}  // namespace

Lv2Ui* Lv2Ui::Create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                     LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (widget) *widget = nullptr;
  const char* const ownUri = GetPlugConfig().lv2URI;
  if (!pluginUri || !ownUri || std::strcmp(pluginUri, ownUri) != 0 || !write || !widget)
    return nullptr;

  // The required features: the instance, the parent window, and idle calls to tick on.
  bool hasIdle = false;
  FeatureData(features, LV2_UI__idleInterface, &hasIdle);
  Lv2Plugin* const plugin = Lv2Plugin::FromHandle(
      const_cast<void*>(FeatureData(features, LV2_INSTANCE_ACCESS_URI, nullptr)));
  const auto parent = static_cast<Window>(
      reinterpret_cast<uintptr_t>(FeatureData(features, LV2_UI__parent, nullptr)));
  if (!hasIdle || !plugin || !plugin->Plug() || !plugin->Plug()->HasUI() || parent == 0)
    return nullptr;

  ParentWindow host(parent);
  if (!host.Exists()) return nullptr;

  auto* ui = new Lv2Ui(plugin, write, controller);
  ui->mHostResize =
      static_cast<const LV2UI_Resize*>(FeatureData(features, LV2_UI__resize, nullptr));
  if (ui->mHostResize && !ui->mHostResize->ui_resize) ui->mHostResize = nullptr;
  ui->mTouch = static_cast<const LV2UI_Touch*>(FeatureData(features, LV2_UI__touch, nullptr));
  if (ui->mTouch && !ui->mTouch->touch) ui->mTouch = nullptr;
  ui->mScale = ScaleFromOptions(features);

  // Another UI still open on this instance gives it up: one editor per instance.
  plugin->SetUi(ui);
  plugin->SetParamEditHost(ui);
  IPlugVST3* const plug = ui->mPlug;
  const std::vector<Window> before = host.Children();
  plug->SetEditorHost(ui);
  plug->OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));

  // The host embeds and sizes the widget it is given: the editor's own window, the one
  // child of the parent that the editor made.
  Window made = 0;
  for (Window w : host.Children())
    if (std::find(before.begin(), before.end(), w) == before.end()) made = w;
  if (made == 0) {
    ui->Cleanup();
    return nullptr;
  }
  *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(made));
  return ui;
}

Lv2Ui::Lv2Ui(Lv2Plugin* plugin, LV2UI_Write_Function write, LV2UI_Controller controller)
    : mPlugin(plugin), mPlug(plugin->Plug()), mWrite(write), mController(controller) {}

Lv2Ui::~Lv2Ui() = default;

void Lv2Ui::Detach() {
  if (!mPlug) return;
  // Another UI may have taken the editor over meanwhile; its editor is not ours to close.
  if (mPlug->GetEditorHost() == this) {
    // A slider held now ends its gesture here, still through this UI's touch.
    mPlug->CloseWindow();
    mPlug->SetEditorHost(nullptr);
  }
  mClient = nullptr;
  Lv2Plugin* const plugin = mPlugin;
  mPlugin = nullptr;
  mPlug = nullptr;
  if (plugin && plugin->Ui() == this) {
    plugin->SetParamEditHost(nullptr);
    plugin->SetUi(nullptr);
  }
}

void Lv2Ui::Cleanup() {
  Detach();
  if (mIdleDepth > 0) {
    mCleanupRequested = true;  // freed when the idle call returns
    return;
  }
  delete this;
}

void Lv2Ui::LoseInstance() {
  // Inside one of the host's calls (the instance's cleanup, another UI's instantiate):
  // nothing may reach the host now, so the editor's goodbye (the end of a held gesture)
  // goes nowhere.
  mWrite = nullptr;
  mTouch = nullptr;
  mHostResize = nullptr;
  Detach();
}

// Kept rather than a null port_event: not every host checks before calling it.
void Lv2Ui::PortEvent(uint32_t, uint32_t, uint32_t, const void*) {}

int Lv2Ui::Idle() {
  if (!mPlug) return 1;
  if (mIdleDepth > 0) return 0;  // a host that pumps its loop from inside our call
  ++mIdleDepth;

  bool tick = true;
  if (mReportSize) {
    mReportSize = false;
    // What a VST3 host reads from getSize before it opens the view: the host sizes its
    // window from this, and the editor's first placement finds it done at the next idle.
    tick = !RequestResize(mPlug->GetEditorWidth(), mPlug->GetEditorHeight());
  }
  if (mPlug && mAskWidth > 0 && mAskHeight > 0) {
    const int w = mAskWidth, h = mAskHeight;
    mAskWidth = mAskHeight = 0;
    RequestResize(w, h);
  }
  if (mPlug && mWriteAll.exchange(false)) WriteAllParams();

  // Hosts call idle at their own rate; ticks closer together than half the editor's
  // interval would only cost the host's thread.
  const Clock::time_point now = Clock::now();
  if (tick && mClient && mPlug && now - mLastTick >= mInterval / 2) {
    mLastTick = now;
    mClient->OnRunLoopTimer();
  }

  // The host may have cleaned up (or freed the instance) from inside any call made above.
  const bool closed = mPlug == nullptr;
  if (--mIdleDepth == 0 && mCleanupRequested) {
    delete this;
    return 1;
  }
  return closed ? 1 : 0;
}

int Lv2Ui::HostResize(int width, int height) {
  if (!mPlug || width <= 0 || height <= 0) return 1;
  if (!mPlug->GetHostResizeEnabled()) return 1;
  int w = width, h = height;
  const bool onRule = mPlug->ConstrainEditorResize(w, h);
  mPlug->OnParentWindowResize(width, height);
  // The window keeps the editor's proportions as the VST3 host's size checks keep them;
  // here the host is asked back for the nearest size the rule allows.
  if (!onRule) {
    mAskWidth = w;
    mAskHeight = h;
  }
  return 0;
}

bool Lv2Ui::RequestResize(int w, int h) {
  if (!mHostResize || w <= 0 || h <= 0) return false;
  return mHostResize->ui_resize(mHostResize->handle, w, h) == 0;
}

void Lv2Ui::AttachRunLoop(IRunLoopClient* client, int timerIntervalMs, int /*fd*/) {
  // LV2 has no descriptor watch: each tick pumps whatever X events are pending itself.
  if (!client) return;
  mClient = client;
  mInterval = std::chrono::milliseconds(std::max(1, timerIntervalMs));
  mLastTick = Clock::time_point{};
}

void Lv2Ui::DetachRunLoop(IRunLoopClient* client) {
  if (client == mClient) mClient = nullptr;
}

bool Lv2Ui::RunLoopActive(const IRunLoopClient* client) const {
  return client && client == mClient;
}

void Lv2Ui::BeginEdit(int paramIdx) {
  if (!mPlug || !mPlug->GetParam(paramIdx) || !mTouch || !mWrite) return;
  mTouch->touch(mTouch->handle, ParamPort(paramIdx), true);
}

void Lv2Ui::PerformEdit(int paramIdx, double normalized) {
  const IParam* p = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
  if (!p || !std::isfinite(normalized)) return;
  // Control ports carry plain values.
  WritePort(ParamPort(paramIdx), static_cast<float>(p->FromNormalized(normalized)));
}

void Lv2Ui::EndEdit(int paramIdx) {
  if (!mPlug || !mPlug->GetParam(paramIdx) || !mTouch || !mWrite) return;
  mTouch->touch(mTouch->handle, ParamPort(paramIdx), false);
}

void Lv2Ui::ParamValuesChanged() {
  // A restore runs inside a host call, maybe on another thread: the ports are written at
  // the next idle.
  mWriteAll.store(true);
}

void Lv2Ui::WritePort(uint32_t port, float value) {
  if (!mWrite) return;
  mWrite(mController, port, sizeof(float), 0, &value);
}

void Lv2Ui::WriteAllParams() {
  // A host may clean up from inside a write.
  for (int i = 0; mPlug && i < mPlug->NParams(); ++i)
    WritePort(ParamPort(i), static_cast<float>(mPlug->GetParam(i)->Value()));
}

}  // namespace iplug::lv2
