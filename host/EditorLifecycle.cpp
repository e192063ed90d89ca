// The editor's life on the host's main thread: opening it inside the host's window,
// the 60 Hz tick driven by the host's run loop, and tearing it down again.
//
// There is no editor thread. The host's run loop calls us back through the framework's
// IEditorHost: a 16 ms timer for the tick and the Pugl world's event descriptor (its X
// connection on Linux) for input that arrives between ticks. Where the host offers no run
// loop (macOS) the glue's own main-thread timer drives the same tick. All callbacks run on
// the host's main thread. Everything platform-specific goes through the window glue.
//
// A callback may call out of the editor (the host hears a parameter edit, is asked for a
// size; on macOS the rename prompt runs a modal loop inside the tick), and the host may
// close the view or release the instance from there. The editor's frames are still on the
// stack then, so such a destruction is deferred to the end of the outermost callback.
#include "editor/EditorHandle.h"
#include "editor/OndrelUI.h"
#include "host/SizeRule.h"

#include <cstring>

namespace ondrel {

namespace {

constexpr int kTickIntervalMs = 16;
constexpr double kTickIntervalSeconds = 1.0 / 60.0;
constexpr int kRebindTickCount = 120;
constexpr int kAnswerSize = 160;

// Conforming the window to the editor's ratio goes through the host: the plug-in never
// resizes a window that belongs to the host.
bool RequestHostResize(void* ctx, int w, int h) {
  auto* ui = static_cast<OndrelUI*>(ctx);
  if (!ui || !ui->mPlugin) return false;
  iplug::IEditorHost* host = ui->mPlugin->EditorHost();
  return host && host->RequestResize(w, h);
}

// The rename prompt never blocks the host: one tick opens it, later ticks collect the
// answer. The request flag is cleared before the prompt opens, so one request opens one
// prompt, and requests raised while it is open are dropped.
void ServeRename(OndrelUI& ui, glue::NativeView native) {
  if (ui.mPrompt) {
    ui.mRenameRequested = 0;
    char answer[kAnswerSize] = {};
    const glue::PromptState st = glue::PromptPoll(ui.mPrompt, answer, kAnswerSize);
    if (st == glue::PromptState::kPending) return;
    glue::PromptEnd(ui.mPrompt);
    ui.mPrompt = nullptr;
    if (st == glue::PromptState::kConfirmed && ui.mPlugin && answer[0] != 0) {
      ui.mPlugin->SetInstanceName(answer);
    }
    return;
  }
  if (ui.mRenameRequested == 0) return;
  ui.mRenameRequested = 0;

  char initial[64] = {};
  if (ui.mPlugin) std::strncpy(initial, ui.mPlugin->InstanceName(), sizeof(initial) - 1);
  ui.mPrompt = glue::PromptBegin(native, "Rename instance", "Instance name:", initial);
}

// The glue's own timer, where the platform has one for us, ticks as the host's would.
void TickTimerFired(void* ctx) { static_cast<OndrelUI::TickClient*>(ctx)->OnRunLoopTimer(); }

// Stops every source of callbacks: the glue's timer and the host's timer and descriptor.
// Inside a host callback the framework unregisters later; the glue's timer may be stopped
// from its own callback.
void StopTicks(OndrelUI& ui) {
  glue::StopTickTimer(ui.mTickTimer);
  ui.mTickTimer = nullptr;
  if (ui.mTimerAttached) {
    iplug::IEditorHost* host = ui.mPlugin ? ui.mPlugin->EditorHost() : nullptr;
    if (host) host->DetachRunLoop(&ui.mTickClient);
    ui.mTimerAttached = false;
  }
}

// Runs one callback of the editor. A destruction asked for inside it (DeferDestroy) is
// done when the outermost callback returns; nothing of the editor is touched after that.
template <class Body>
void InCallback(OndrelUI* ui, Body body) {
  ++ui->mCallbackDepth;
  body();
  if (--ui->mCallbackDepth == 0 && ui->mDestroyRequested) {
    ui->Close();
    delete ui;
  }
}

}  // namespace

// ---- Made and ended by the plug-in ------------------------------------------------------------

namespace editorhandle {

OndrelUI* OpenEditor(EditorDelegate& instance, void* parent, int width, int height,
                     void** parentUsed) {
  auto* ui = new OndrelUI();
  ui->mGlueRetained = glue::Retain();

  // Without a parent the editor lives in a top-level window of our own. The editor owns
  // it from here on: its Close destroys it after the Pugl view inside it, so whoever
  // destroys the editor (CloseWindow, a later OpenWindow, the plug-in's destructor) also
  // releases the wrapper. The caller must not use the returned window after that.
  if (!parent) {
    const glue::WindowLimits limits = {sizerule::kMinWidth, sizerule::kMinHeight,
                                       sizerule::kMaxWidth, sizerule::kMaxHeight,
                                       sizerule::kRatioW,   sizerule::kRatioH};
    const glue::NativeView wrapper = glue::CreateWrapperView(width, height, &limits);
    ui->mOwnedWrapper = wrapper;
    parent = reinterpret_cast<void*>(wrapper);
  }
  if (parentUsed) *parentUsed = parent;

  ui->Open(parent, width, height, &instance);
  return ui;
}

void DestroyEditor(OndrelUI* ui) {
  if (!ui) return;
  if (ui->mCallbackDepth > 0) {
    ui->DeferDestroy();
    return;
  }
  ui->Close();
  delete ui;  // the destructor closes again, which is harmless
}

}  // namespace editorhandle

// ---- Editor side ----------------------------------------------------------------------------

OndrelUI::~OndrelUI() {
  Close();
  mPeers.clear();
  mPeers.shrink_to_fit();
  mScope.clear();
  mScope.shrink_to_fit();
  mScopeNext.clear();
  mScopeNext.shrink_to_fit();
}

void OndrelUI::Open(void* parent, int width, int height, EditorDelegate* instance) {
  mPlugin = instance;
  mViewW = width;
  mViewH = height;
  mTickClient.ui = this;
  if (!mGlueRetained) mGlueRetained = glue::Retain();

  if (!SetupOnMainThread(parent, width, height)) return;
  mOpen.exchange(true);

  // A host without a run loop leaves the editor open without ticks: it is shown once,
  // but nothing refreshes it. The framework registers later if the host's frame (and
  // with it the run loop) only becomes known after this call.
  iplug::IEditorHost* host = mPlugin ? mPlugin->EditorHost() : nullptr;
  if (host) {
    host->AttachRunLoop(&mTickClient, kTickIntervalMs,
                        glue::WorldEventFd(puglGetNativeWorld(mWorld)));
    mTimerAttached = true;
  }
  mTickTimer = glue::StartTickTimer(kTickIntervalSeconds, &TickTimerFired, &mTickClient);
}

bool OndrelUI::SetupOnMainThread(void* parent, int width, int height) {
  mWorld = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
  if (!mWorld) return false;
  puglSetWorldClassName(mWorld, "Ondrel");

  mView = puglNewView(mWorld);
  if (!mView) {
    puglFreeWorld(mWorld);
    mWorld = nullptr;
    return false;
  }
  puglSetHandle(mView, this);
  puglSetEventFunc(mView, &OndrelUI::EventCallback);
  puglSetBackend(mView, puglGlBackend());

  puglSetViewHint(mView, PUGL_CONTEXT_VERSION_MAJOR, 2);
  puglSetViewHint(mView, PUGL_CONTEXT_VERSION_MINOR, 1);
  puglSetViewHint(mView, PUGL_USE_COMPAT_PROFILE, PUGL_TRUE);
  puglSetViewHint(mView, PUGL_DOUBLE_BUFFER, PUGL_TRUE);
  puglSetViewHint(mView, PUGL_STENCIL_BITS, 8);
  puglSetViewHint(mView, PUGL_RESIZABLE, PUGL_TRUE);
  // A swap that waits for vertical blank would stall the host's main thread.
  puglSetViewHint(mView, PUGL_SWAP_INTERVAL, 0);

  puglSetParent(mView, reinterpret_cast<PuglNativeView>(parent));
  void* const connection = puglGetNativeWorld(mWorld);

  const double s = puglGetScaleFactor(mView);
  puglSetSizeHint(mView, PUGL_DEFAULT_SIZE, static_cast<PuglSpan>(static_cast<int>(width * s)),
                  static_cast<PuglSpan>(static_cast<int>(height * s)));
  mViewW = width;
  mViewH = height;

  bool realized = false;
  {
    // A parent that is gone (or never was a window) makes the X server refuse the view's
    // window; that must fail this setup, not end the host.
    glue::ErrorGuard guard(connection);
    realized = puglRealize(mView) == PUGL_SUCCESS && !guard.Failed();
    if (realized) {
      puglShow(mView);
      realized = !guard.Failed();
    }
    if (!realized) puglFreeView(mView);
  }
  if (!realized) {
    mView = nullptr;
    puglFreeWorld(mWorld);
    mWorld = nullptr;
    return false;
  }

  const glue::NativeView native = puglGetNativeView(mView);
  glue::FillParent(native);
  glue::MakeGLViewFillWrapper(native);
  return true;
}

void OndrelUI::TickOnMainThread() {
  if (!mView || !mWorld) return;

  // The host may answer what it hears here by closing the view.
  if (mPlugin) mPlugin->EditorTicked();
  if (mDestroyRequested) return;

  RefreshPeerList();

  const glue::NativeView native = puglGetNativeView(mView);
  int inWindow = 0;
  int backingW = 0;
  int backingH = 0;
  const bool visible = glue::GLViewVisible(native, &inWindow, &backingW, &backingH);

  const bool newlyPlaced = inWindow && !mHadWindow;
  const bool changed =
      newlyPlaced ||
      (visible && (!mWasVisible || backingW != mLastBackingW || backingH != mLastBackingH));
  if (changed) {
    // Placed, shown again or resized: whatever the window holds now is not our frame.
    mDirty = true;
    mRebindTicks = kRebindTickCount;
    if (inWindow && (newlyPlaced || (visible && !mWasVisible))) {
      glue::ConformWindowToRatio(native, sizerule::kRatioW, sizerule::kRatioH, &RequestHostResize,
                                 this);
    }
  }
  if (inWindow) glue::ClampWrapperToWindowContent(native);

  mHadWindow = inWindow != 0;
  mWasVisible = visible;
  // A view that cannot be seen (its window hidden or minimised) is not drawn at all.
  mViewable = visible;
  mLastBackingW = backingW;
  mLastBackingH = backingH;

  if (visible && mRebindTicks > 0) {
    glue::RebindGL(native);
    --mRebindTicks;
  }

  // The host may have closed the editor from a call made above (a resize request) or from
  // inside the prompt; what is left of the tick then waits for the destruction.
  if (mDestroyRequested) return;
  ServeRename(*this, native);
  if (mDestroyRequested) return;

  // The editor posts its redisplay (when it has something new to show) from the update
  // event that this sends before drawing, and this update also pumps whatever X events are pending,
  // for hosts that never signal the connection's fd.
  glue::ErrorGuard guard(puglGetNativeWorld(mWorld));
  puglUpdate(mWorld, 0.0);
}

void OndrelUI::Close() {
  mOpen.exchange(false);
  StopTicks(*this);

  if (mPrompt) {
    glue::PromptEnd(mPrompt);
    mPrompt = nullptr;
  }
  // A slider held while the editor goes still owes the host the end of its gesture.
  EndSliderGesture();
  if (mView) {
    // The snapshot has no unrealize: freeing the view sends the destroy event (on which
    // the drawing resources go) and destroys its window, which the host may have
    // destroyed already with its own. The guard ends before the world closes its display.
    glue::ErrorGuard guard(mWorld ? puglGetNativeWorld(mWorld) : nullptr);
    puglFreeView(mView);
    mView = nullptr;
  }
  if (mWorld) {
    puglFreeWorld(mWorld);
    mWorld = nullptr;
  }
  if (mOwnedWrapper) {
    glue::DestroyWrapperView(mOwnedWrapper);
    mOwnedWrapper = 0;
  }
  if (mGlueRetained) {
    glue::Release();
    mGlueRetained = false;
  }
  mDragId = -1;
}

void OndrelUI::DeferDestroy() {
  mOpen.exchange(false);
  StopTicks(*this);
  // The host must not be left inside a gesture, and the instance may be gone before the
  // callback returns: nothing reaches it from here on.
  EndSliderGesture();
  mDragId = -1;
  mPlugin = nullptr;
  mDestroyRequested = true;
}

void OndrelUI::TickClient::OnRunLoopTimer() {
  OndrelUI* const editor = ui;
  if (!editor || !editor->mOpen.load()) return;
  InCallback(editor, [editor] { editor->TickOnMainThread(); });
}

void OndrelUI::TickClient::OnRunLoopFd(int /*fd*/) {
  // Input between ticks. Window fitting and the rename prompt wait for the tick.
  OndrelUI* const editor = ui;
  if (!editor || !editor->mOpen.load() || !editor->mWorld) return;
  InCallback(editor, [editor] {
    glue::ErrorGuard guard(puglGetNativeWorld(editor->mWorld));
    puglUpdate(editor->mWorld, 0.0);
  });
}

}  // namespace ondrel
