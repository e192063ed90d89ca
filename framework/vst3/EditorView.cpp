#include "framework/vst3/EditorView.h"

#include "framework/vst3/PluginComponent.h"
#include "framework/vst3/RunLoopObject.h"

#include <cmath>
#include <cstring>

using namespace Steinberg;

namespace iplug::vst3 {

// What the timer and the fd watch share: they forward to the view's client inside its
// callback bracket, and do nothing once cut loose (client and view cleared).
template <class Interface>
class RunLoopHandler : public RunLoopObject<Interface> {
 public:
  RunLoopHandler(IRunLoopClient* client, EditorView* view) : mClient(client), mView(view) {}
  void CutLoose() {
    mClient = nullptr;
    mView = nullptr;
  }

 protected:
  ~RunLoopHandler() override = default;
  // Runs `call` on the client inside the view's callback bracket, unless cut loose.
  template <class Call>
  void Forward(Call call) {
    EditorView* view = mView;
    IRunLoopClient* client = mClient;
    if (!view || !client) return;
    view->EnterCallback();
    call(client);
    view->LeaveCallback();
  }

 private:
  IRunLoopClient* mClient;
  EditorView* mView;
};

class RunLoopTimer final : public RunLoopHandler<Linux::ITimerHandler> {
 public:
  using RunLoopHandler::RunLoopHandler;
  void onTimer() override {
    Forward([](IRunLoopClient* client) { client->OnRunLoopTimer(); });
  }
};

class RunLoopFdWatch final : public RunLoopHandler<Linux::IEventHandler> {
 public:
  using RunLoopHandler::RunLoopHandler;
  void onFDIsSet(Linux::FileDescriptor fd) override {
    Forward([fd](IRunLoopClient* client) { client->OnRunLoopFd(fd); });
  }
};

EditorView::EditorView(PluginComponent* owner) : mOwner(owner), mPlug(owner->Plug()) {
  mOwner->addRef();
  mRect.right = mPlug->GetEditorWidth();
  mRect.bottom = mPlug->GetEditorHeight();
}

EditorView::~EditorView() {
  if (mAttached) Detach();
  UnregisterAll();
  SetRunLoop(nullptr);
  if (mCallbackDepth == 0) {
    FlushDeferred();
  } else {
    // Released from inside one of our own callbacks (a host should not do that): the
    // handlers are already cut loose; they stay registered rather than be unregistered
    // in the middle of the host's dispatch, and keep our references so they stay valid.
    for (auto& d : mDeferred) {
      if (d.loop) d.loop->release();
    }
    mDeferred.clear();
  }
  mOwner->release();
}

tresult EditorView::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (UidEqual(iid, FUnknown::iid) || UidEqual(iid, IPlugView::iid)) {
    *obj = static_cast<IPlugView*>(this);
  } else if (UidEqual(iid, IPlugViewContentScaleSupport::iid)) {
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
  } else {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

uint32 EditorView::addRef() { return ++mRefs; }

uint32 EditorView::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

tresult EditorView::isPlatformTypeSupported(FIDString type) {
  if (!type) return kInvalidArgument;
#if defined(__APPLE__)
  if (std::strcmp(type, kPlatformTypeNSView) == 0) return kResultTrue;
#else
  if (std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0) return kResultTrue;
#endif
  return kResultFalse;
}

tresult EditorView::attached(void* parent, FIDString type) {
  FlushDeferred();
  if (!mPlug->HasUI() || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
  // A second attach without a remove: close the first editor properly before opening.
  if (mAttached) Detach();
  mAttached = true;
  mPlug->SetEditorHost(this);
  mPlug->OpenWindow(parent);
  return kResultOk;
}

void EditorView::Detach() {
  // Another view may have taken the editor over meanwhile; its editor is not ours to close.
  if (mPlug->GetEditorHost() == this) {
    mPlug->CloseWindow();
    mPlug->SetEditorHost(nullptr);
  }
  // Whatever the editor left registered belongs to a client that is gone now.
  UnregisterAll();
  mAttached = false;
}

tresult EditorView::removed() {
  FlushDeferred();
  if (mAttached) Detach();
  FlushDeferred();
  return kResultOk;
}

tresult EditorView::onWheel(float) { return kResultFalse; }
tresult EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }
tresult EditorView::onFocus(TBool) { return kResultOk; }

tresult EditorView::getSize(ViewRect* size) {
  FlushDeferred();
  if (!size) return kInvalidArgument;
  if (!mPlug->HasUI()) return kResultFalse;
  *size = ViewRect{0, 0, mPlug->GetEditorWidth(), mPlug->GetEditorHeight()};
  return kResultOk;
}

tresult EditorView::onSize(ViewRect* newSize) {
  FlushDeferred();
  if (!newSize) return kInvalidArgument;
  if (mPlug->GetHostResizeEnabled()) {
    mRect = *newSize;
    mPlug->OnParentWindowResize(newSize->getWidth(), newSize->getHeight());
  }
  return kResultOk;
}

tresult EditorView::setFrame(IPlugFrame* frame) {
  FlushDeferred();
  mFrame = frame;
  void* loop = nullptr;
  if (frame && frame->queryInterface(Linux::IRunLoop::iid, &loop) != kResultOk) loop = nullptr;
  SetRunLoop(static_cast<Linux::IRunLoop*>(loop));
  return kResultOk;
}

tresult EditorView::canResize() {
  FlushDeferred();
  return mPlug->HasUI() && mPlug->GetHostResizeEnabled() ? kResultTrue : kResultFalse;
}

tresult EditorView::checkSizeConstraint(ViewRect* rect) {
  FlushDeferred();
  if (!rect) return kInvalidArgument;
  int w = rect->getWidth();
  int h = rect->getHeight();
  if (!mPlug->ConstrainEditorResize(w, h)) {
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
  }
  return kResultOk;
}

tresult EditorView::setContentScaleFactor(ScaleFactor factor) {
  if (!std::isfinite(factor) || factor <= 0) return kInvalidArgument;
  mScale = factor;
  return kResultOk;
}

bool EditorView::RequestResize(int w, int h) {
  if (!mFrame || w <= 0 || h <= 0) return false;
  ViewRect r{0, 0, w, h};
  return mFrame->resizeView(this, &r) == kResultOk;
}

void EditorView::AttachRunLoop(IRunLoopClient* client, int timerIntervalMs, int fd) {
  if (!client) return;
  if (mCallbackDepth == 0) FlushDeferred();
  DetachRunLoop(client);
  Registration r;
  r.client = client;
  r.intervalMs = timerIntervalMs > 0 ? timerIntervalMs : 1;
  r.fd = fd;
  mRegistrations.push_back(r);
  // Hosts may hand over the frame (and with it the run loop) only after attached:
  // then setFrame registers what is waiting here.
  if (mRunLoop) Register(mRegistrations.back());
}

void EditorView::DetachRunLoop(IRunLoopClient* client) {
  for (size_t i = 0; i < mRegistrations.size(); ++i) {
    if (mRegistrations[i].client != client) continue;
    Unregister(mRegistrations[i]);
    mRegistrations.erase(mRegistrations.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (mCallbackDepth == 0) FlushDeferred();
}

bool EditorView::RunLoopActive(const IRunLoopClient* client) const {
  for (const auto& r : mRegistrations)
    if (r.client == client) return r.timer != nullptr;
  return false;
}

void EditorView::Register(Registration& r) {
  if (!mRunLoop || r.loop) return;
  r.loop = mRunLoop;
  r.loop->addRef();
  r.timer = new RunLoopTimer(r.client, this);
  if (r.loop->registerTimer(r.timer, static_cast<Linux::TimerInterval>(r.intervalMs)) !=
      kResultOk) {
    r.timer->CutLoose();
    r.timer->release();
    r.timer = nullptr;
  }
  if (r.fd >= 0) {
    r.watch = new RunLoopFdWatch(r.client, this);
    if (r.loop->registerEventHandler(r.watch, r.fd) != kResultOk) {
      r.watch->CutLoose();
      r.watch->release();
      r.watch = nullptr;
    }
  }
}

void EditorView::Unregister(Registration& r) {
  if (!r.loop) return;
  if (r.timer) r.timer->CutLoose();
  if (r.watch) r.watch->CutLoose();
  mDeferred.push_back({r.loop, r.timer, r.watch});
  r.loop = nullptr;
  r.timer = nullptr;
  r.watch = nullptr;
  // Unregistering from inside the host's dispatch of our own callback upsets some
  // hosts; the cut-loose handlers wait in mDeferred until the host calls us again.
  if (mCallbackDepth == 0) FlushDeferred();
}

void EditorView::UnregisterAll() {
  for (auto& r : mRegistrations) Unregister(r);
  mRegistrations.clear();
}

void EditorView::FlushDeferred() {
  if (mCallbackDepth != 0 || mDeferred.empty()) return;
  std::vector<Deferred> pending;
  pending.swap(mDeferred);
  for (auto& d : pending) {
    if (d.timer) {
      d.loop->unregisterTimer(d.timer);
      d.timer->release();
    }
    if (d.watch) {
      d.loop->unregisterEventHandler(d.watch);
      d.watch->release();
    }
    d.loop->release();
  }
}

void EditorView::SetRunLoop(Linux::IRunLoop* loop) {
  if (loop == mRunLoop) {
    if (loop) loop->release();  // the caller's extra reference
    return;
  }
  for (auto& r : mRegistrations) Unregister(r);
  if (mRunLoop) mRunLoop->release();
  mRunLoop = loop;
  if (mRunLoop)
    for (auto& r : mRegistrations) Register(r);
}

}  // namespace iplug::vst3
