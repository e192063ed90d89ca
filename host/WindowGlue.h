#pragma once
// The window glue: the few operations through which the editor fits its OpenGL view into
// the host's window hierarchy, learns whether and where it is shown, keeps the host window
// at the editor's aspect ratio, re-binds its GL context, and asks the user for a name.
// One interface, one implementation per platform (host/x11/ here, host/mac/ on macOS).
//
// `view` is always the editor's native view (puglGetNativeView of its Pugl view: an X11
// Window on Linux, an NSView* on macOS), passed as an opaque integer. Every function does
// nothing and returns false, with all outputs 0, when the view is 0; every output pointer
// may be null; every output is set to 0 before the function starts.
#include <cstdint>

namespace ondrel::glue {

using NativeView = uintptr_t;

// The glue's process-wide resources (X11: its own display connection) live while at
// least one editor holds them. Retain returns true when they could be had; balance each
// successful Retain with one Release.
bool Retain();
void Release();

// What the window manager is told about the sizes a wrapper may take (points): the
// content's limits and its fixed aspect ratioW:ratioH. A zero field sets no limit.
struct WindowLimits {
  int minWidth = 0, minHeight = 0;
  int maxWidth = 0, maxHeight = 0;
  int ratioW = 0, ratioH = 0;
};

// A top-level window of the plug-in's own, used as parent when the host gives none.
// Width and height in points; limits may be null. Returns 0 on failure. Destroy with
// DestroyWrapperView.
NativeView CreateWrapperView(int width, int height, const WindowLimits* limits = nullptr);
void DestroyWrapperView(NativeView wrapper);
// True when `view` is, or lies inside, a wrapper made by CreateWrapperView.
bool IsWrapperHosted(NativeView view);

// Setup: make the view (and its GL child) follow the parent's size.
void FillParent(NativeView view);
void MakeGLViewFillWrapper(NativeView view);

// Is the GL view mapped in a viewable window? Also its size in backing pixels and whether
// it sits in a window at all.
bool GLViewVisible(NativeView view, int* inWindow, int* backingW, int* backingH);
// Re-bind the GL context to the view after a move or resize, where the platform needs it.
// The editor redraws after such a change by itself.
void RebindGL(NativeView view);
// The part of the GL view that is visible inside its top-level window, in backing pixels,
// origin bottom-left as a GL viewport wants it; topY = distance from the view's top edge to
// the top of the visible part.
bool VisibleBackingRect(NativeView view, int* x, int* y, int* w, int* h, int* topY);
// The whole GL view in backing pixels, when it is in a window and not empty.
bool SurfaceBackingRect(NativeView view, int* w, int* h);

// Bring the window's content to ratioW:ratioH. Never moves or resizes a host's window
// itself: `requestResize(w, h)` (points) asks the host; for a wrapper of our own the
// wrapper is resized directly.
using ResizeRequest = bool (*)(void* ctx, int w, int h);
void ConformWindowToRatio(NativeView view, int ratioW, int ratioH, ResizeRequest request,
                          void* ctx);
// Keep the view inside its parent's visible area (never larger than the parent).
void ClampWrapperToWindowContent(NativeView view);
// Resize the wrapper made by CreateWrapperView that hosts `view` (points).
void ResizeWrapperView(NativeView view, int width, int height);

// The descriptor that becomes readable when the Pugl world has input waiting (its X
// connection here), given puglGetNativeWorld; -1 when there is none to watch.
int WorldEventFd(void* nativeWorld);

// While a guard lives, errors the window system reports for `connection` (the Pugl
// world's native world: an X Display* here) are swallowed instead of reaching the host's
// error handler, whose default ends the process: the host may destroy its window before
// it takes the editor away. Guards nest; errors of other connections pass on untouched.
// Main thread only. Failed() waits for the server's answers so far.
class ErrorGuard {
 public:
  explicit ErrorGuard(void* connection);
  ~ErrorGuard();
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;
  bool Failed();

 private:
  friend struct ErrorGuardAccess;
  void* mConnection;
  ErrorGuard* mOuter;
  void* mPrevious;  // the handler installed before this guard
  bool mFailed = false;
};

// The rename prompt: a small window of the plug-in's own, transient for the host's window.
// It never blocks: Begin opens it, later calls of Poll collect the answer.
struct Prompt;
enum class PromptState { kPending, kConfirmed, kCancelled };
// title null gives "Ondrel"; message null gives none; initial null or invalid UTF-8 starts empty.
Prompt* PromptBegin(NativeView transientFor, const char* title, const char* message,
                    const char* initial);
// Handles the prompt's events. On kConfirmed the trimmed answer (whitespace and newlines
// removed at both ends, at most size - 1 bytes, zero-terminated) is in `answer`; an empty
// trimmed answer is reported as kCancelled.
PromptState PromptPoll(Prompt* prompt, char* answer, int size);
void PromptEnd(Prompt* prompt);

#ifdef ONDREL_TEST_SEAMS
// Test builds: hook(ctx) runs at the start of every PromptPoll, standing for the callbacks
// a platform's modal prompt lets run inside the poll (AppKit's alert runs the host's run
// loop). Null removes it. Affects this process only.
void SetPromptPollHook(void (*hook)(void* ctx), void* ctx);
#endif

}  // namespace ondrel::glue
