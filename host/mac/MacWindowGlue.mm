// The window glue (host/WindowGlue.h) over AppKit.
//
// How each operation maps onto AppKit:
// - The native view is Pugl's wrapper view (an NSView); the OpenGL view is its
//   NSOpenGLView subview. Both are reached through the MacViewGlue.h functions.
// - CreateWrapperView: an ODAUWrapperView of our own for a null parent, with its one
//   reference. DestroyWrapperView takes it out of whatever view the caller put it in and
//   drops that reference: the editor's Close does that after the Pugl view inside it is
//   gone, so closing the editor releases the wrapper, as on Linux.
// - ConformWindowToRatio: never moves or resizes a window of the host's. The host is asked
//   (the request callback becomes IPlugFrame::resizeView); a wrapper of our own is
//   resized directly.
// - Retain/Release: AppKit needs no process-wide resource of ours. WorldEventFd: AppKit
//   delivers input itself; there is no descriptor to watch. ErrorGuard: AppKit reports no
//   asynchronous errors that could end the host, so there is nothing to swallow.
#import "host/mac/MacViewGlue.h"

#include "host/WindowGlue.h"

namespace ondrel::glue {

namespace {
NSView* AsView(NativeView v) { return reinterpret_cast<NSView*>(v); }
NativeView AsNative(NSView* v) { return reinterpret_cast<NativeView>(v); }
}  // namespace

bool Retain() { return true; }
void Release() {}

// The wrapper is a view handed to the caller, not a window: the window it ends up in is the
// caller's, so there is no window manager to tell the limits to; the editor's own sizing
// keeps it within them.
NativeView CreateWrapperView(int width, int height, const WindowLimits* /*limits*/) {
  return AsNative(MacCreateWrapperNSView(width, height));
}

void DestroyWrapperView(NativeView wrapper) {
  NSView* view = AsView(wrapper);
  if (!view || ![view isKindOfClass:[ODAUWrapperView class]]) return;
  [view removeFromSuperview];
  [view release];
}

bool IsWrapperHosted(NativeView view) { return MacIsAUHosted(AsView(view)); }

void FillParent(NativeView view) { MacFillSuperviewWithAutoresize(AsView(view)); }

void MakeGLViewFillWrapper(NativeView view) { MacMakeGLViewFillWrapper(AsView(view)); }

bool GLViewVisible(NativeView view, int* inWindow, int* backingW, int* backingH) {
  return MacGLViewVisible(AsView(view), inWindow, backingW, backingH);
}

void RebindGL(NativeView view) { MacRebindGL(AsView(view)); }

bool VisibleBackingRect(NativeView view, int* x, int* y, int* w, int* h, int* topY) {
  return MacVisibleBackingRect(AsView(view), x, y, w, h, topY);
}

bool SurfaceBackingRect(NativeView view, int* w, int* h) {
  return MacSurfaceBackingRect(AsView(view), w, h);
}

void ConformWindowToRatio(NativeView view, int ratioW, int ratioH, ResizeRequest request,
                          void* ctx) {
  int w = 0;
  int h = 0;
  if (!MacRatioTarget(AsView(view), ratioW, ratioH, &w, &h)) return;
  if (MacIsAUHosted(AsView(view))) {
    MacResizeAUHostView(AsView(view), w, h);
    return;
  }
  if (request) request(ctx, w, h);
}

void ClampWrapperToWindowContent(NativeView view) { MacClampWrapperToWindowContent(AsView(view)); }

void ResizeWrapperView(NativeView view, int width, int height) {
  MacResizeAUHostView(AsView(view), width, height);
}

int WorldEventFd(void* /*nativeWorld*/) { return -1; }

ErrorGuard::ErrorGuard(void* connection)
    : mConnection(connection), mOuter(nullptr), mPrevious(nullptr) {}
ErrorGuard::~ErrorGuard() = default;
bool ErrorGuard::Failed() { return mFailed; }

}  // namespace ondrel::glue
