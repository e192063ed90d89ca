#pragma once
// The plug-in's editor as an LV2 X11 UI. It reaches its instance through instance access,
// opens the same editor as the VST3 view inside the host's ui:parent window, and stands in
// for the host's services the editor expects: the run loop becomes the host's idle calls,
// resize requests become the host's ui:resize, and panel edits become port writes inside
// ui:touch gestures, so the host records them like any other control change.
//
// Every call comes on the host's UI thread, except ParamValuesChanged, which a state
// restore may bring from another thread.
#include "framework/iplug/IPlugVST3.h"
#include "framework/lv2/Lv2Plugin.h"

#include <lv2/ui/ui.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace iplug::lv2 {

class Lv2Ui final : public IEditorHost, public IParamEditHost, public Lv2UiLink {
 public:
  // A UI for the instance the host hands over, with the editor open in the host's parent
  // window and *widget set to the editor's own window; null (and nothing left open) when a
  // required feature is missing, the instance is not one of this module's, or the editor
  // cannot be made in that parent.
  static Lv2Ui* Create(const char* pluginUri, LV2UI_Write_Function write,
                       LV2UI_Controller controller, LV2UI_Widget* widget,
                       const LV2_Feature* const* features);
  Lv2Ui(const Lv2Ui&) = delete;
  Lv2Ui& operator=(const Lv2Ui&) = delete;

  // ---- The host's calls ----------------------------------------------------------------
  // The host is done with the UI: the editor closes the way the VST3 view's removed()
  // closes it, the instance gets its own edit handler back, and the UI is freed (at the
  // end of the idle call it came from, if a host cleans up from inside one).
  void Cleanup();
  // A value at a port. The instance takes control values from its ports in run(), and the
  // editor redraws whatever it shows that changed, so nothing is applied here.
  void PortEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
  // ui:idleInterface: one editor tick, the host's run loop for it. Non-zero once the UI has
  // nothing left to show (its instance went away).
  int Idle();
  // ui:resize as the UI's own extension: the host resized its window to width x height.
  // The editor's size follows the size rule; a size off the rule is asked back from the
  // host at the next idle. Non-zero when refused.
  int HostResize(int width, int height);

  // ---- From the plug-in adapter ------------------------------------------------------------
  // The UI no longer has its instance: it is being destroyed before its UI (hosts should
  // clean up the UI first) or another UI took it over. The editor closes without telling
  // the host anything, and the UI stays inert, its idle reporting it closed, until cleanup.
  void LoseInstance() override;

  // ---- IEditorHost ---------------------------------------------------------------------------
  bool RequestResize(int w, int h) override;
  void AttachRunLoop(IRunLoopClient* client, int timerIntervalMs, int fd) override;
  void DetachRunLoop(IRunLoopClient* client) override;
  bool RunLoopActive(const IRunLoopClient* client) const override;
  float ContentScale() const override { return mScale; }

  // ---- IParamEditHost ------------------------------------------------------------------------
  void BeginEdit(int paramIdx) override;
  void PerformEdit(int paramIdx, double normalized) override;
  void EndEdit(int paramIdx) override;
  void ParamValuesChanged() override;

 private:
  using Clock = std::chrono::steady_clock;

  Lv2Ui(Lv2Plugin* plugin, LV2UI_Write_Function write, LV2UI_Controller controller);
  ~Lv2Ui();

  // Closes the editor if it is still this UI's, and gives the instance its handler back.
  void Detach();
  void WritePort(uint32_t port, float value);
  void WriteAllParams();

  Lv2Plugin* mPlugin;
  IPlugVST3* mPlug;
  // Cleared when nothing may reach the host any more (the instance went away inside the
  // host's call).
  LV2UI_Write_Function mWrite;
  const LV2UI_Controller mController;
  const LV2UI_Resize* mHostResize = nullptr;
  const LV2UI_Touch* mTouch = nullptr;
  float mScale = 1.0f;

  IRunLoopClient* mClient = nullptr;
  std::chrono::milliseconds mInterval{16};
  Clock::time_point mLastTick{};
  // Sizes for the host wait for the next idle: nothing calls into the host from inside
  // instantiate or from inside the host's own resize call.
  bool mReportSize = true;
  int mAskWidth = 0;
  int mAskHeight = 0;
  std::atomic<bool> mWriteAll{false};
  int mIdleDepth = 0;
  bool mCleanupRequested = false;
};

}  // namespace iplug::lv2
