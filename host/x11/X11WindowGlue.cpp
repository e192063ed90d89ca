// The window glue over Xlib.
//
// How each operation maps onto X11 (all requests go through the glue's own display
// connection, inside an error trap, so a window the host destroys under us is a quiet
// failure rather than a fatal X error):
//
// - The native view is Pugl's X window: a child of the parent window the host gave us.
//   Pugl draws into that window directly, so it is also "the GL view"; there is no
//   separate GL child as with AppKit.
// - CreateWrapperView: a top-level X window of our own (class "Ondrel", title "Ondrel",
//   size hints from the caller's limits, WM_DELETE_WINDOW so a window manager asks instead of
//   killing our connection), mapped at once. DestroyWrapperView destroys it; the editor's
//   Close does that after the Pugl view inside it is gone, so CloseWindow releases it.
// - IsWrapperHosted: the view or one of its ancestors is a wrapper made here.
// - FillParent / MakeGLViewFillWrapper: X has no autoresizing, so both size the view to
//   its parent's size at (0, 0). The host's window is never touched.
// - GLViewVisible: XGetWindowAttributes of the view. In-window: the view exists below a
//   parent. Visible: map state IsViewable (the view and all its ancestors mapped; an
//   iconified or withdrawn top-level unmaps them). Backing size: the view's size, since
//   X windows are measured in device pixels.
// - RebindGL: nothing to do. The GL context draws into the view's own X window, which
//   keeps its drawable through moves, resizes and re-mapping, and Pugl makes the context
//   current around every expose. (An Expose here would cost a whole frame on every
//   re-bind tick; the editor redraws after a change by itself.)
// - VisibleBackingRect: the view's rectangle intersected with every ancestor's area up to
//   the top-level window (translated with XTranslateCoordinates), in view pixels, y from
//   the bottom as a GL viewport wants it.
// - SurfaceBackingRect: the view's size when it sits in a window and is not empty.
// - ConformWindowToRatio: the parent's height is compared with ratioH / ratioW of its
//   width; more than 2 pixels off, the host is asked (through the request callback, which
//   becomes IPlugFrame::resizeView) for width x round(target). A wrapper of our own is
//   resized directly instead.
// - ClampWrapperToWindowContent: the view follows its parent's size (the AppKit
//   autoresizing mask's job), never larger than the parent, origin at (0, 0).
// - ResizeWrapperView: XResizeWindow on the wrapper that hosts the view; the next tick
//   makes the view follow.
//
// Sizes are X pixels throughout; the X server has no other unit.
#include "host/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef ResizeRequest

#include "host/WindowGlue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ondrel::glue {

using x11::ErrorTrap;
using x11::SharedDisplay;

namespace {

constexpr double kRatioTolerance = 2.0;

std::vector<Window> sWrappers;  // top-levels made by CreateWrapperView, main thread only

bool IsWrapper(Window w) {
  return std::find(sWrappers.begin(), sWrappers.end(), w) != sWrappers.end();
}

Window WrapperOf(Display* d, Window view) {
  for (Window cur = view; cur; cur = x11::ParentOf(d, cur)) {
    if (IsWrapper(cur)) return cur;
  }
  return 0;
}

// Nothing is selected on foreign windows, but a window manager still sends messages to a
// wrapper; drop them so the queue does not grow for the life of the editor.
void DrainEvents(Display* d) {
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
  }
}

void Zero(int* p) {
  if (p) *p = 0;
}

// Size the view to its parent's size at (0, 0), unless it is already there.
void FollowParent(Display* d, Window view) {
  const Window parent = x11::ParentOf(d, view);
  if (!parent) return;
  int pw = 0, ph = 0, vx = 0, vy = 0, vw = 0, vh = 0;
  if (!x11::Geometry(d, parent, nullptr, nullptr, &pw, &ph)) return;
  if (!x11::Geometry(d, view, &vx, &vy, &vw, &vh)) return;
  if (pw < 1 || ph < 1) return;
  if (vx == 0 && vy == 0 && vw == pw && vh == ph) return;
  ErrorTrap trap(d);
  XMoveResizeWindow(d, view, 0, 0, static_cast<unsigned>(pw), static_cast<unsigned>(ph));
}

}  // namespace

NativeView CreateWrapperView(int width, int height, const WindowLimits* limits) {
  Display* d = SharedDisplay();
  if (!d || width <= 0 || height <= 0) return 0;
  ErrorTrap trap(d);
  const int screen = DefaultScreen(d);
  const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, BlackPixel(d, screen),
                                       BlackPixel(d, screen));
  if (!w || trap.Failed()) return 0;

  XStoreName(d, w, "Ondrel");
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, netWmName, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("Ondrel"), 6);
  char name[] = "Ondrel";
  XClassHint cls = {name, name};
  XSetClassHint(d, w, &cls);

  if (limits) {
    XSizeHints hints = {};
    if (limits->minWidth > 0 && limits->minHeight > 0) {
      hints.flags |= PMinSize;
      hints.min_width = limits->minWidth;
      hints.min_height = limits->minHeight;
    }
    if (limits->maxWidth > 0 && limits->maxHeight > 0) {
      hints.flags |= PMaxSize;
      hints.max_width = limits->maxWidth;
      hints.max_height = limits->maxHeight;
    }
    if (limits->ratioW > 0 && limits->ratioH > 0) {
      hints.flags |= PAspect;
      hints.min_aspect.x = hints.max_aspect.x = limits->ratioW;
      hints.min_aspect.y = hints.max_aspect.y = limits->ratioH;
    }
    if (hints.flags != 0) XSetWMNormalHints(d, w, &hints);
  }

  // Without this a window manager's close button kills our whole connection.
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &del, 1);

  XMapWindow(d, w);
  if (trap.Failed()) {
    XDestroyWindow(d, w);
    return 0;
  }
  sWrappers.push_back(w);
  return static_cast<NativeView>(w);
}

void DestroyWrapperView(NativeView wrapper) {
  const Window w = static_cast<Window>(wrapper);
  if (!w || !IsWrapper(w)) return;
  sWrappers.erase(std::remove(sWrappers.begin(), sWrappers.end(), w), sWrappers.end());
  Display* d = SharedDisplay();
  if (!d) return;
  ErrorTrap trap(d);
  XDestroyWindow(d, w);
}

bool IsWrapperHosted(NativeView view) {
  Display* d = SharedDisplay();
  if (!view || !d || sWrappers.empty()) return false;
  return WrapperOf(d, static_cast<Window>(view)) != 0;
}

void FillParent(NativeView view) {
  Display* d = SharedDisplay();
  if (!view || !d) return;
  FollowParent(d, static_cast<Window>(view));
}

void MakeGLViewFillWrapper(NativeView view) {
  // Pugl's window is the GL surface itself, so filling the parent already fills the
  // wrapper; repeating it catches a wrapper whose size the window manager changed.
  FillParent(view);
}

bool GLViewVisible(NativeView view, int* inWindow, int* backingW, int* backingH) {
  Zero(inWindow);
  Zero(backingW);
  Zero(backingH);
  Display* d = SharedDisplay();
  if (!view || !d) return false;
  DrainEvents(d);
  XWindowAttributes attrs = {};
  {
    ErrorTrap trap(d);
    const Status ok = XGetWindowAttributes(d, static_cast<Window>(view), &attrs);
    if (!ok || trap.Failed()) return false;
  }
  if (backingW) *backingW = attrs.width;
  if (backingH) *backingH = attrs.height;
  if (!x11::ParentOf(d, static_cast<Window>(view))) return false;
  if (inWindow) *inWindow = 1;
  return attrs.map_state == IsViewable;
}

void RebindGL(NativeView /*view*/) {}

bool VisibleBackingRect(NativeView view, int* x, int* y, int* w, int* h, int* topY) {
  Zero(x);
  Zero(y);
  Zero(w);
  Zero(h);
  Zero(topY);
  Display* d = SharedDisplay();
  if (!view || !d) return false;
  const Window v = static_cast<Window>(view);
  int vw = 0, vh = 0;
  if (!x11::Geometry(d, v, nullptr, nullptr, &vw, &vh) || vw <= 0 || vh <= 0) return false;
  if (!x11::ParentOf(d, v)) return false;  // not in a window

  // The visible part in view coordinates, top-left origin.
  int left = 0, top = 0, right = vw, bottom = vh;
  const Window topLevel = x11::TopLevelOf(d, v);
  for (Window a = x11::ParentOf(d, v); a; a = x11::ParentOf(d, a)) {
    int aw = 0, ah = 0;
    if (!x11::Geometry(d, a, nullptr, nullptr, &aw, &ah)) return false;
    int ox = 0, oy = 0;  // the ancestor's origin in view coordinates
    Window child = 0;
    {
      ErrorTrap trap(d);
      const Bool ok = XTranslateCoordinates(d, a, v, 0, 0, &ox, &oy, &child);
      if (!ok || trap.Failed()) return false;
    }
    left = std::max(left, ox);
    top = std::max(top, oy);
    right = std::min(right, ox + aw);
    bottom = std::min(bottom, oy + ah);
    if (a == topLevel) break;
  }
  if (right - left <= 0 || bottom - top <= 0) return false;
  if (x) *x = left;
  if (y) *y = vh - bottom;
  if (w) *w = right - left;
  if (h) *h = bottom - top;
  if (topY) *topY = top;
  return true;
}

bool SurfaceBackingRect(NativeView view, int* w, int* h) {
  Zero(w);
  Zero(h);
  Display* d = SharedDisplay();
  if (!view || !d) return false;
  const Window v = static_cast<Window>(view);
  if (!x11::ParentOf(d, v)) return false;
  int vw = 0, vh = 0;
  if (!x11::Geometry(d, v, nullptr, nullptr, &vw, &vh) || vw <= 0 || vh <= 0) return false;
  if (w) *w = vw;
  if (h) *h = vh;
  return true;
}

void ConformWindowToRatio(NativeView view, int ratioW, int ratioH, ResizeRequest request,
                          void* ctx) {
  Display* d = SharedDisplay();
  if (!view || !d || ratioW <= 0 || ratioH <= 0) return;
  const Window v = static_cast<Window>(view);
  const Window parent = x11::ParentOf(d, v);
  if (!parent) return;
  int pw = 0, ph = 0;
  if (!x11::Geometry(d, parent, nullptr, nullptr, &pw, &ph) || pw <= 0 || ph <= 0) return;
  const double target = static_cast<double>(ratioH) * pw / ratioW;
  if (std::fabs(target - ph) <= kRatioTolerance) return;
  const int th = static_cast<int>(target + 0.5);
  if (IsWrapper(parent)) {
    ErrorTrap trap(d);
    XResizeWindow(d, parent, static_cast<unsigned>(pw), static_cast<unsigned>(th));
    return;
  }
  if (request) request(ctx, pw, th);
}

void ClampWrapperToWindowContent(NativeView view) {
  Display* d = SharedDisplay();
  if (!view || !d) return;
  FollowParent(d, static_cast<Window>(view));
}

void ResizeWrapperView(NativeView view, int width, int height) {
  Display* d = SharedDisplay();
  if (!view || !d || width <= 0 || height <= 0) return;
  const Window wrapper = WrapperOf(d, static_cast<Window>(view));
  if (!wrapper) return;
  int ww = 0, wh = 0;
  if (!x11::Geometry(d, wrapper, nullptr, nullptr, &ww, &wh)) return;
  if (ww == width && wh == height) return;
  ErrorTrap trap(d);
  XResizeWindow(d, wrapper, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

}  // namespace ondrel::glue
