#pragma once
// The host's side of a test that embeds the editor: a top-level window of the test's own
// with a parent of the panel's design size inside it, the real X pointer and buttons through
// XTest, pixels read back from the server, and the steps every such test takes. Only the
// host's UI loop differs between formats (a VST3 run loop's timers, an LV2 host's idle
// calls), so a fixture says what one turn of it is and everything here runs over that.
#include <gtest/gtest.h>  // before Xlib: its Bool and None macros break gtest

#include "XInput.h"

#include <X11/Xlib.h>

#include <dirent.h>

#include <chrono>
#include <memory>
#include <thread>

namespace hosttest {

class EmbeddingHost : public ::testing::Test {
 protected:
  static constexpr int kTopX = 100, kTopY = 100, kTopW = 900, kTopH = 900;
  static constexpr int kParentX = 20, kParentY = 20;

  // `title` names the host's top-level window; `tickPause` is how long one tick leaves the
  // editor to itself (hosts turn their UI loop at their screen's rate or slower).
  EmbeddingHost(const char* title, std::chrono::milliseconds tickPause)
      : mTitle(title), mTickPause(tickPause) {}

  // One turn of the host's UI loop.
  virtual void HostLoopOnce() = 0;

  void SetUp() override {
    XSetErrorHandler(&HostErrorHandler);
    sPluginErrors = 0;
    mDpy = XOpenDisplay(nullptr);
    sHostDisplay = mDpy;
    ASSERT_NE(mDpy, nullptr) << "these tests need an X display (run under tools/with-xvfb.sh)";
    mTop = XCreateSimpleWindow(mDpy, DefaultRootWindow(mDpy), kTopX, kTopY, kTopW, kTopH, 0, 0,
                               0x202020);
    XStoreName(mDpy, mTop, mTitle);
    mParent = MakeParent(true);
    XMapWindow(mDpy, mTop);
    XSync(mDpy, False);
    mInput = std::make_unique<XInput>(mDpy);
    mInput->MoveTo(5, 5);  // away from the panel: no hover
  }

  // After the fixture has let go of the plug-in: nothing of it may have hit the host's X
  // error handler meanwhile.
  void TearDown() override {
    EXPECT_EQ(sPluginErrors, 0) << "X errors of the plug-in reached the host's handler";
    mInput.reset();
    if (mDpy) {
      XDestroyWindow(mDpy, mTop);
      XCloseDisplay(mDpy);
      mDpy = nullptr;
    }
  }

  Window MakeParent(bool mapped) {
    const Window w = XCreateSimpleWindow(mDpy, mTop, kParentX, kParentY, 720, 320, 0, 0, 0x404040);
    if (mapped) XMapWindow(mDpy, w);
    XSync(mDpy, False);
    return w;
  }

  // Turns of the host's loop, each with the test's share of the X traffic.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      XSync(mDpy, False);
      HostLoopOnce();
      std::this_thread::sleep_for(mTickPause);
    }
  }

  Window EditorWindow() {
    const auto kids = Children(mDpy, mParent);
    return kids.size() == 1 ? kids[0] : 0;
  }

  Image Panel() { return Grab(mDpy, EditorWindow()); }

  // Ticks until the panel shows more than one flat colour.
  bool WaitDrawn() {
    Image img;
    return PumpUntil([&] { Tick(); },
                     [&] {
                       img = Panel();
                       return img.Valid() && img.CountUnlike(0, 0) > 2000;
                     });
  }

  // Ticks until two grabs a while apart agree: whatever was drawn has arrived.
  Image Settled() {
    Image a, b;
    for (int i = 0; i < 50; ++i) {
      Tick(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      a = Panel();
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      b = Panel();
      if (a.Valid() && a.CountDiff(b, 0, 0, a.width, a.height) == 0) return b;
    }
    return b;
  }

  // Moves the pointer to (x, y) of the panel, a button held or not, and lets the editor see
  // it.
  void PointAt(int x, int y) {
    int px = 0, py = 0;
    ASSERT_TRUE(RootPosition(mDpy, mParent, &px, &py));
    mInput->MoveTo(px + x, py + y);
    Tick(2);
  }

  void ClickAt(int x, int y) {
    PointAt(x, y);
    mInput->Button(1, true);
    Tick(2);
    mInput->Button(1, false);
    Tick(2);
  }

  // What opening and closing editors could leave behind in this process.
  struct Footprint {
    int fds = 0;
    int threads = 0;
  };
  static Footprint TakeFootprint() {
    return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};
  }
  static void ExpectFootprint(const Footprint& before) {
    const Footprint now = TakeFootprint();
    EXPECT_EQ(now.fds, before.fds) << "file descriptors (display connections) leak";
    EXPECT_EQ(now.threads, before.threads) << "threads (GL contexts' rasterisers) leak";
  }

  Display* mDpy = nullptr;
  Window mTop = 0, mParent = 0;
  std::unique_ptr<XInput> mInput;

 private:
  // Errors on the host's own connection are expected (windows the plug-in destroyed may
  // still be asked about); any other error came from the plug-in's connections and would,
  // with Xlib's default handler, have ended the host.
  static int HostErrorHandler(Display* d, XErrorEvent*) {
    if (d != sHostDisplay) ++sPluginErrors;
    return 0;
  }
  static int CountEntries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }

  static inline Display* sHostDisplay = nullptr;
  static inline int sPluginErrors = 0;
  const char* mTitle;
  std::chrono::milliseconds mTickPause;
};

}  // namespace hosttest
