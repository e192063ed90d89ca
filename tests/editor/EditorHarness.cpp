/*
 * Opens a plug-in's editor inside a window of the test's own, feeds it XTest input and ticks, and
 * copies its pixels back for comparison. The test and the editor each have their own X connection,
 * so the methods sync both around a step: what one side sent must have reached the other before it
 * is acted on or checked. Open has to succeed before input or grabs do anything, and Close takes
 * the editor down before the window around it. X errors go to a process-wide counter, which a grab
 * compares before and after its requests.
 */
#include "EditorHarness.h"

#include "PngWriter.h"
#include "editor/EditorHandle.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace ondrel;

namespace edtest {
namespace {
// X errors of the test's own requests (a grab of a window that went away) must fail the
// check that made them, not end the process.
int sXErrors = 0;
// Xlib ignores the return value. The handler applies to the whole process, so errors on the
// editor's connection are counted too.
int RecordXError(Display*, XErrorEvent*) {
  ++sXErrors;
  return 0;
}

// Counts the zero bits below a colour mask: 0xFF0000 gives 16. The test for zero keeps an empty
// mask from looping forever.
int Shift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}
}  // namespace

// Compares channel by channel, limit included: with tolerance 3, a red of 29 is near 26 and 30 is
// not.
bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

Rgb Frame::At(int x, int y) const {
  // Far outside 0 to 255, so a place off the frame matches no real colour at the tolerances used.
  // CountUnlike therefore counts such places as different, and an invalid frame never reads its
  // empty buffer.
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1000, -1000, -1000};
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool Frame::Save(const std::string& name) const {
  return Valid() &&
         WritePngRgb(std::string(ONDREL_TEST_ARTIFACTS) + "/" + name + ".png", width, height, rgb);
}

int Frame::CountUnlike(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!Near(At(x, y), c, tolerance)) ++n;
  return n;
}

std::unique_ptr<Ondrel> MakePlugin() {
  // The factory returns a raw pointer, which gets its owner here; the downcast relies on the
  // factory building an Ondrel.
  return std::unique_ptr<Ondrel>(static_cast<Ondrel*>(iplug::MakePlug(iplug::InstanceInfo{})));
}

EditorWindow::EditorWindow() {
  XSetErrorHandler(RecordXError);
  mDpy = XOpenDisplay(nullptr);
}

// Close still calls into the plug-in, so the plug-in must outlive this object unless Close or
// ForgetPlugin came first.
EditorWindow::~EditorWindow() {
  Close();
  if (mDpy != nullptr) XCloseDisplay(mDpy);
}

// Read from the plug-in on each call instead of being cached, since the editor can be replaced or
// closed in between.
OndrelUI* EditorWindow::ui() const { return mPlugin != nullptr ? mPlugin->mUI.load() : nullptr; }

XWindow EditorWindow::viewWindow() const {
  OndrelUI* u = ui();
  return (u != nullptr && u->mView != nullptr) ? static_cast<Window>(puglGetNativeView(u->mView))
                                               : 0;
}

bool EditorWindow::Open(Ondrel* plugin, int width, int height, EditorDelegate* instance) {
  if (mDpy == nullptr) {
    mError = "no X display";
    return false;
  }
  // Lets a test call Open again, for example to reopen the editor with another delegate.
  Close();
  const int screen = DefaultScreen(mDpy);
  XSetWindowAttributes attrs{};
  // Keeps a window manager from moving or framing the window.
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(mDpy, screen);
  // Without this mask no MapNotify would arrive and the wait below would not end.
  attrs.event_mask = StructureNotifyMask;
  mParent = XCreateWindow(mDpy, RootWindow(mDpy, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapRaised(mDpy, mParent);
  XSync(mDpy, False);
  for (XEvent ev; XCheckTypedWindowEvent(mDpy, mParent, MapNotify, &ev) == False;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    XSync(mDpy, False);
  }

  mPlugin = plugin;
  // The editor opens at the plug-in's editor size.
  plugin->mEditorWidth = width;
  plugin->mEditorHeight = height;
  void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(mParent));
  if (instance == nullptr) {
    plugin->OpenWindow(parent);
  } else {
    // mUI is emptied before the old editor is destroyed, so ui() cannot return a dead one. The new
    // editor is stored in the same place, where CloseWindow finds it.
    editorhandle::DestroyEditor(plugin->mUI.exchange(nullptr));
    void* used = nullptr;
    plugin->mUI.store(editorhandle::OpenEditor(*instance, parent, width, height, &used));
  }
  OndrelUI* u = ui();
  // A failed Open leaves mPlugin and mParent set; the next Close or the destructor cleans them up.
  if (u == nullptr || u->mView == nullptr || !u->mOpen.load()) {
    mError = "the editor did not open";
    return false;
  }
  // The sleeps alone allow about 2 s (400 * 5 ms) for the view to become visible.
  for (int i = 0; i < 400 && !puglGetVisible(u->mView); ++i) {
    Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!puglGetVisible(u->mView)) {
    mError = "the editor's view was never shown";
    return false;
  }
  // Visible does not yet mean drawn; these ticks let the first frames through.
  Tick(3);
  return true;
}

// The editor's window is a child of mParent, so destroying the parent first would pull it from
// under a live editor. Both members are cleared, which makes a second call harmless.
void EditorWindow::Close() {
  if (mPlugin != nullptr) {
    mPlugin->CloseWindow();
    mPlugin = nullptr;
  }
  if (mParent != 0 && mDpy != nullptr) {
    XDestroyWindow(mDpy, mParent);
    XSync(mDpy, False);
    mParent = 0;
  }
}

void EditorWindow::ResizeParent(int width, int height) {
  if (mDpy == nullptr || mParent == 0) return;
  XResizeWindow(mDpy, mParent, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(mDpy, False);
}

// A round trip on the editor's connection: its requests are processed, and events already sent to
// it are waiting in its queue, not discarded.
void EditorWindow::SyncEditor() {
  OndrelUI* u = ui();
  if (u != nullptr && u->mWorld != nullptr) {
    if (auto* d = static_cast<Display*>(puglGetNativeWorld(u->mWorld))) XSync(d, False);
  }
}

void EditorWindow::Tick(int n) {
  for (int i = 0; i < n; ++i) {
    if (mDpy != nullptr) XSync(mDpy, False);
    SyncEditor();
    if (OndrelUI* u = ui()) u->TickOnMainThread();
    SyncEditor();
  }
}

void EditorWindow::DeliverInput() {
  if (mDpy != nullptr) XSync(mDpy, False);
  SyncEditor();
  OndrelUI* u = ui();
  if (u == nullptr || u->mWorld == nullptr) return;
  auto* d = static_cast<Display*>(puglGetNativeWorld(u->mWorld));
  // Called directly instead of polling the socket: the sync may already have moved the events into
  // Xlib's queue, leaving nothing to read on the descriptor.
  u->mTickClient.OnRunLoopFd(d != nullptr ? ConnectionNumber(d) : -1);
  SyncEditor();
}

Frame EditorWindow::Grab() { return GrabWindow(mDpy, viewWindow()); }

Frame GrabWindow(Display* dpy, XWindow w) {
  Frame f;
  if (dpy == nullptr || w == 0) return f;
  // Installed here as well because a grab can be made without any EditorWindow.
  XSetErrorHandler(RecordXError);
  XWindowAttributes wa{};
  const int errorsBefore = sXErrors;
  if (!XGetWindowAttributes(dpy, w, &wa) || wa.width <= 0 || wa.height <= 0) return f;
  XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(wa.width),
                          static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
  XSync(dpy, False);
  // A window that is not viewable makes XGetImage raise an error, which ends here as an invalid
  // frame.
  if (img == nullptr || sXErrors != errorsBefore) {
    if (img != nullptr) XDestroyImage(img);
    return f;
  }
  f.width = wa.width;
  f.height = wa.height;
  f.rgb.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 3);
  const int rs = Shift(img->red_mask), gs = Shift(img->green_mask), bs = Shift(img->blue_mask);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const size_t i =
          (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 3;
      // Channels are copied unscaled, so they match the palette on a visual with 8 bits each:
      // 0x1A1A1E gives 26, 26, 30.
      f.rgb[i] = static_cast<uint8_t>((p & img->red_mask) >> rs);
      f.rgb[i + 1] = static_cast<uint8_t>((p & img->green_mask) >> gs);
      f.rgb[i + 2] = static_cast<uint8_t>((p & img->blue_mask) >> bs);
    }
  }
  XDestroyImage(img);
  return f;
}

void EditorWindow::PointerTo(int x, int y) {
  const Window w = viewWindow();
  if (mDpy == nullptr || w == 0) return;
  int rx = 0, ry = 0;
  Window child = 0;
  // XTest takes root coordinates, while callers give positions within the view.
  XTranslateCoordinates(mDpy, w, DefaultRootWindow(mDpy), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(mDpy, -1, rx, ry, CurrentTime);
  XSync(mDpy, False);
}

// Acts wherever the pointer is, so PointerTo comes first. The editor handles the event at the next
// Tick or DeliverInput.
void EditorWindow::Button(int button, bool down) {
  if (mDpy == nullptr) return;
  XTestFakeButtonEvent(mDpy, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XSync(mDpy, False);
}

// The tick after each step makes the editor handle the move, press and release separately, not as
// one batch.
void EditorWindow::Click(int button, int x, int y) {
  PointerTo(x, y);
  Tick();
  Button(button, true);
  Tick();
  Button(button, false);
  Tick();
}

}  // namespace edtest
