#pragma once
// The plug-in's view as the host sees it, and the editor's window onto the host: size
// negotiation, content scale and the host's Linux run loop. Main thread only.
#include "framework/iplug/IPlugVST3.h"
#include "framework/vst3/PlugView.h"
#include "framework/vst3/RunLoop.h"

#include <atomic>
#include <vector>

namespace iplug::vst3 {

class PluginComponent;
class RunLoopTimer;
class RunLoopFdWatch;

class EditorView final : public Steinberg::IPlugView,
                         public Steinberg::IPlugViewContentScaleSupport,
                         public IEditorHost {
 public:
  // Holds a reference to the owner, so the plug-in outlives its views.
  explicit EditorView(PluginComponent* owner);
  EditorView(const EditorView&) = delete;
  EditorView& operator=(const EditorView&) = delete;

  // FUnknown
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  // IPlugView
  Steinberg::tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
  Steinberg::tresult attached(void* parent, Steinberg::FIDString type) override;
  Steinberg::tresult removed() override;
  Steinberg::tresult onWheel(float distance) override;
  Steinberg::tresult onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                               Steinberg::int16 modifiers) override;
  Steinberg::tresult onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                             Steinberg::int16 modifiers) override;
  Steinberg::tresult getSize(Steinberg::ViewRect* size) override;
  Steinberg::tresult onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult onFocus(Steinberg::TBool state) override;
  Steinberg::tresult setFrame(Steinberg::IPlugFrame* frame) override;
  Steinberg::tresult canResize() override;
  Steinberg::tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;
  // IPlugViewContentScaleSupport
  Steinberg::tresult setContentScaleFactor(ScaleFactor factor) override;
  // IEditorHost
  bool RequestResize(int w, int h) override;
  void AttachRunLoop(IRunLoopClient* client, int timerIntervalMs, int fd) override;
  void DetachRunLoop(IRunLoopClient* client) override;
  bool RunLoopActive(const IRunLoopClient* client) const override;
  float ContentScale() const override { return mScale; }

  // The run-loop handlers bracket their calls into the editor with these, so that no
  // unregistration happens while the host is dispatching one of our callbacks.
  void EnterCallback() { ++mCallbackDepth; }
  void LeaveCallback() { --mCallbackDepth; }

 private:
  ~EditorView();

  struct Registration {
    IRunLoopClient* client = nullptr;
    int intervalMs = 16;
    int fd = -1;
    Steinberg::Linux::IRunLoop* loop = nullptr;  // where the handlers are registered (one ref)
    RunLoopTimer* timer = nullptr;               // one ref each
    RunLoopFdWatch* watch = nullptr;
  };
  struct Deferred {
    Steinberg::Linux::IRunLoop* loop;
    RunLoopTimer* timer;
    RunLoopFdWatch* watch;
  };

  void Register(Registration& r);
  void Unregister(Registration& r);
  void UnregisterAll();
  void FlushDeferred();
  void SetRunLoop(Steinberg::Linux::IRunLoop* loop);  // takes the reference
  void Detach();

  std::atomic<Steinberg::uint32> mRefs{1};
  PluginComponent* mOwner;
  IPlugVST3* mPlug;
  Steinberg::IPlugFrame* mFrame = nullptr;
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;  // one ref
  bool mAttached = false;
  float mScale = 1.0f;
  Steinberg::ViewRect mRect{};
  int mCallbackDepth = 0;
  std::vector<Registration> mRegistrations;
  std::vector<Deferred> mDeferred;
};

}  // namespace iplug::vst3
