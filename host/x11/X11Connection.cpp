// The glue's X connection, reference-counted by the editors that use it, and the error
// trap. Everything here runs on the host's main thread.
#include "host/x11/X11Connection.h"
#include "host/WindowGlue.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace ondrel::glue::x11 {

namespace {
Display* sDisplay = nullptr;
int sRetainCount = 0;
}  // namespace

Display* SharedDisplay() {
  if (!sDisplay) sDisplay = XOpenDisplay(nullptr);
  return sDisplay;
}

Window ParentOf(Display* display, Window w) {
  if (!display || !w) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  ErrorTrap trap(display);
  const Status ok = XQueryTree(display, w, &root, &parent, &children, &n);
  if (children) XFree(children);
  if (!ok || trap.Failed()) return 0;
  return parent == root ? 0 : parent;
}

Window TopLevelOf(Display* display, Window w) {
  if (!display || !w) return 0;
  // The client's top-level carries WM_STATE under a window manager; without one, it is
  // the ancestor just below the root.
  const Atom wmState = XInternAtom(display, "WM_STATE", True);
  Window cur = w;
  for (int depth = 0; depth < 64; ++depth) {
    if (wmState != None) {
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      ErrorTrap trap(display);
      const int rc = XGetWindowProperty(display, cur, wmState, 0, 0, False, AnyPropertyType, &type,
                                        &format, &n, &after, &data);
      if (data) XFree(data);
      if (!trap.Failed() && rc == Success && type != None) return cur;
    }
    const Window parent = ParentOf(display, cur);
    if (!parent) return cur;
    cur = parent;
  }
  return cur;
}

bool Geometry(Display* display, Window w, int* x, int* y, int* width, int* height) {
  if (!display || !w) return false;
  Window root = 0;
  int gx = 0, gy = 0;
  unsigned gw = 0, gh = 0, border = 0, depth = 0;
  ErrorTrap trap(display);
  const Status ok = XGetGeometry(display, w, &root, &gx, &gy, &gw, &gh, &border, &depth);
  if (!ok || trap.Failed()) return false;
  if (x) *x = gx;
  if (y) *y = gy;
  if (width) *width = static_cast<int>(gw);
  if (height) *height = static_cast<int>(gh);
  return true;
}

}  // namespace ondrel::glue::x11

namespace ondrel::glue {

using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);

struct ErrorGuardAccess {
  static ErrorGuard* sInnermost;

  static int Handler(Display* display, XErrorEvent* error) {
    for (ErrorGuard* g = sInnermost; g; g = g->mOuter) {
      if (g->mConnection == display) {
        g->mFailed = true;
        return 0;
      }
    }
    // Not ours: hand it to whoever was installed before the outermost guard.
    ErrorGuard* outermost = sInnermost;
    while (outermost && outermost->mOuter) outermost = outermost->mOuter;
    auto previous = outermost ? reinterpret_cast<XErrorHandlerFn>(outermost->mPrevious) : nullptr;
    return previous ? previous(display, error) : 0;
  }
};

ErrorGuard* ErrorGuardAccess::sInnermost = nullptr;

ErrorGuard::ErrorGuard(void* connection)
    : mConnection(connection), mOuter(ErrorGuardAccess::sInnermost), mPrevious(nullptr) {
  if (!mConnection) return;
  // No sync here: every request we make is inside a guard whose end syncs, so no earlier
  // error of ours can still be on its way.
  mPrevious = reinterpret_cast<void*>(XSetErrorHandler(&ErrorGuardAccess::Handler));
  ErrorGuardAccess::sInnermost = this;
}

ErrorGuard::~ErrorGuard() {
  if (!mConnection) return;
  XSync(static_cast<Display*>(mConnection), False);
  ErrorGuardAccess::sInnermost = mOuter;
  XSetErrorHandler(reinterpret_cast<XErrorHandlerFn>(mPrevious));
}

bool ErrorGuard::Failed() {
  if (mConnection) XSync(static_cast<Display*>(mConnection), False);
  return mFailed;
}

int WorldEventFd(void* nativeWorld) {
  return nativeWorld ? ConnectionNumber(static_cast<Display*>(nativeWorld)) : -1;
}

bool Retain() {
  if (!x11::SharedDisplay()) return false;
  ++x11::sRetainCount;
  return true;
}

void Release() {
  if (x11::sRetainCount <= 0) return;
  if (--x11::sRetainCount == 0 && x11::sDisplay) {
    XCloseDisplay(x11::sDisplay);
    x11::sDisplay = nullptr;
  }
}

}  // namespace ondrel::glue
