// The X11 window glue on plain X windows of the test's own: a top-level standing for the
// host's window, a parent inside it, and a child standing for the editor's view.
#include <gtest/gtest.h>  // before Xlib: its Bool and None macros break gtest

#include "host/WindowGlue.h"

#include "XInput.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

// Builds small X window trees and checks how the glue functions measure, resize and destroy them.
// A test makes its windows with Child, passes a window id to the glue, and compares the out
// parameters, or what the server reports through Geometry or Children, with fixed numbers. The
// glue is given ids and not mDpy, so a change made here needs an XSync first: the server must have
// handled it before the glue asks. The glue calls of a test run between Retain and Release.
class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDpy = XOpenDisplay(nullptr);
    ASSERT_NE(mDpy, nullptr) << "these tests need an X display (run under tools/with-xvfb.sh)";
    ASSERT_TRUE(glue::Retain());
    // Expected numbers below rely on this 800 x 600 size: a parent at x 500 has 300 columns left,
    // one at y 400 has 200 rows left.
    mTop = XCreateSimpleWindow(mDpy, DefaultRootWindow(mDpy), 50, 50, 800, 600, 0, 0, 0);
    XMapWindow(mDpy, mTop);
    XSync(mDpy, False);
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed assertion in SetUp, so the display may be null here.
    // Destroying mTop also removes the windows still inside it.
    if (mDpy) {
      XDestroyWindow(mDpy, mTop);
      XCloseDisplay(mDpy);
    }
    glue::Release();
  }

  // Maps the child and waits for the server, so the returned id can go straight to the glue. The
  // child is destroyed along with its parent.
  Window Child(Window parent, int x, int y, int w, int h) {
    const Window c = XCreateSimpleWindow(mDpy, parent, x, y, static_cast<unsigned>(w),
                                         static_cast<unsigned>(h), 0, 0, 0);
    XMapWindow(mDpy, c);
    XSync(mDpy, False);
    return c;
  }

  // x and y are relative to the window's parent, not to the screen. A failed assertion leaves this
  // helper but not the calling test.
  void Geometry(Window w, int* x, int* y, int* width, int* height) {
    XWindowAttributes a = {};
    ASSERT_TRUE(XGetWindowAttributes(mDpy, w, &a));
    *x = a.x, *y = a.y, *width = a.width, *height = a.height;
  }

  Display* mDpy = nullptr;
  Window mTop = 0;
};

TEST_F(GlueTest, VisibleRectIsThePartInsideEveryAncestor) {
  struct Case {
    const char* what;
    int px, py, pw, ph;  // the parent in the top-level
    int vx, vy;          // the 720 x 320 view in the parent
    bool visible;
    int x, y, w, h, topY;  // y from the bottom, topY from the top
  };
  // In the scrolled case the view's rows 60 to 259 show: 60 are cut off above, so topY is 60, and
  // 320 - 260 = 60 below, so y is 60. At the bottom edge 200 rows fit, so topY is 0 and y is 320 -
  // 200 = 120.
  const Case cases[] = {
      {"wholly inside", 10, 10, 720, 320, 0, 0, true, 0, 0, 720, 320, 0},
      {"scrolled up inside a shorter parent", 10, 10, 720, 200, 0, -60, true, 0, 60, 720, 200, 60},
      {"running off the window's right edge", 500, 10, 720, 320, 0, 0, true, 0, 0, 300, 320, 0},
      {"running off the window's bottom edge", 10, 400, 720, 320, 0, 0, true, 0, 120, 720, 200, 0},
      {"outside the window", 900, 10, 720, 320, 0, 0, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window parent = Child(mTop, c.px, c.py, c.pw, c.ph);
    const Window view = Child(parent, c.vx, c.vy, 720, 320);
    // Starting from -1 shows that the glue writes zeros for a view out of sight too, instead of
    // leaving the caller's values alone.
    int x = -1, y = -1, w = -1, h = -1, topY = -1;
    EXPECT_EQ(glue::VisibleBackingRect(view, &x, &y, &w, &h, &topY), c.visible);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(topY, c.topY);
    XDestroyWindow(mDpy, parent);
  }
}

TEST_F(GlueTest, VisibilityFollowsTheMapStateOfTheWholeChain) {
  const Window parent = Child(mTop, 0, 0, 720, 320);
  const Window view = Child(parent, 0, 0, 640, 280);
  int inWindow = -1, w = -1, h = -1;
  EXPECT_TRUE(glue::GLViewVisible(view, &inWindow, &w, &h));
  EXPECT_EQ(inWindow, 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 280);

  // A hidden (or iconified) host window: still in a window, size still known, not visible.
  XUnmapWindow(mDpy, mTop);
  XSync(mDpy, False);
  EXPECT_FALSE(glue::GLViewVisible(view, &inWindow, &w, &h));
  EXPECT_EQ(inWindow, 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 280);
  int sw = 0, sh = 0;
  EXPECT_TRUE(glue::SurfaceBackingRect(view, &sw, &sh));
  EXPECT_EQ(sw, 640);
  EXPECT_EQ(sh, 280);
}

TEST_F(GlueTest, TheViewFollowsItsParentsSize) {
  const Window parent = Child(mTop, 30, 30, 640, 280);
  const Window view = Child(parent, 5, 5, 100, 100);
  int x = 0, y = 0, w = 0, h = 0;
  glue::FillParent(view);
  XSync(mDpy, False);
  Geometry(view, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 280);

  XResizeWindow(mDpy, parent, 900, 400);
  XSync(mDpy, False);
  // An X child keeps its own size when its parent grows, so this call has to bring the view from
  // 640 x 280 to 900 x 400.
  glue::ClampWrapperToWindowContent(view);
  XSync(mDpy, False);
  Geometry(view, &x, &y, &w, &h);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 400);
  // The host's windows are never touched.
  Geometry(parent, &x, &y, &w, &h);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(w, 900);
}

struct Asked {
  int calls = 0, w = 0, h = 0;
};
// ctx must point to an Asked that outlives the glue call. It counts the requests and keeps the
// size of the last one.
bool Record(void* ctx, int w, int h) {
  auto* a = static_cast<Asked*>(ctx);
  ++a->calls, a->w = w, a->h = h;
  return true;
}

TEST_F(GlueTest, ConformingAsksTheHostAndResizesOnlyOurOwnWrapper) {
  struct Case {
    int w, h;
    bool asks;
    int askH;
  };
  // The height wanted is w * 320 / 720. Width 900 gives 400, so the host is asked. Width 720 gives
  // 320: 322 is 2 off and passes, 323 is 3 off and the host is asked for 320.
  for (const Case& c :
       {Case{900, 320, true, 400}, Case{720, 322, false, 0}, Case{720, 323, true, 320}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Window parent = Child(mTop, 0, 0, c.w, c.h);
    const Window view = Child(parent, 0, 0, c.w, c.h);
    Asked asked;
    glue::ConformWindowToRatio(view, 720, 320, &Record, &asked);
    EXPECT_EQ(asked.calls, c.asks ? 1 : 0);
    if (c.asks) {
      EXPECT_EQ(asked.w, c.w);
      EXPECT_EQ(asked.h, c.askH);
    }
    int x = 0, y = 0, w = 0, h = 0;
    Geometry(parent, &x, &y, &w, &h);
    EXPECT_EQ(h, c.h) << "the host's window was resized";
    XDestroyWindow(mDpy, parent);
  }

  // In a wrapper of our own there is no host to ask: the wrapper itself is resized.
  const glue::NativeView wrapper = glue::CreateWrapperView(900, 320);
  ASSERT_NE(wrapper, 0u);
  const Window view = Child(static_cast<Window>(wrapper), 0, 0, 900, 320);
  Asked asked;
  glue::ConformWindowToRatio(view, 720, 320, &Record, &asked);
  XSync(mDpy, False);
  EXPECT_EQ(asked.calls, 0);
  int x = 0, y = 0, w = 0, h = 0;
  Geometry(static_cast<Window>(wrapper), &x, &y, &w, &h);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 400);
  glue::DestroyWrapperView(wrapper);
}

TEST_F(GlueTest, WrapperIsATopLevelOfOurOwnThatOnlyTheGlueResizes) {
  const glue::NativeView wrapper = glue::CreateWrapperView(720, 320);
  ASSERT_NE(wrapper, 0u);
  XSync(mDpy, False);
  const Window w = static_cast<Window>(wrapper);
  const auto tops = hosttest::Children(mDpy, DefaultRootWindow(mDpy));
  EXPECT_NE(std::find(tops.begin(), tops.end(), w), tops.end()) << "not a top-level window";
  XClassHint cls = {};
  ASSERT_TRUE(XGetClassHint(mDpy, w, &cls));
  EXPECT_STREQ(cls.res_class, "Ondrel");
  XFree(cls.res_name);
  XFree(cls.res_class);

  const Window view = Child(w, 0, 0, 720, 320);
  const Window foreign = Child(mTop, 0, 0, 720, 320);
  EXPECT_TRUE(glue::IsWrapperHosted(view));
  EXPECT_TRUE(glue::IsWrapperHosted(wrapper));
  EXPECT_FALSE(glue::IsWrapperHosted(foreign));

  // Given the view and not the wrapper, the call has to find the wrapper above it; the size
  // checked below is the wrapper's.
  glue::ResizeWrapperView(view, 820, 364);
  XSync(mDpy, False);
  int x = 0, y = 0, width = 0, height = 0;
  Geometry(w, &x, &y, &width, &height);
  EXPECT_EQ(width, 820);
  EXPECT_EQ(height, 364);
  glue::ResizeWrapperView(foreign, 500, 500);  // not ours: nothing happens
  XSync(mDpy, False);
  Geometry(mTop, &x, &y, &width, &height);
  EXPECT_EQ(width, 800);

  glue::DestroyWrapperView(wrapper);
  XSync(mDpy, False);
  const auto after = hosttest::Children(mDpy, DefaultRootWindow(mDpy));
  EXPECT_EQ(std::find(after.begin(), after.end(), w), after.end())
      << "the wrapper outlived DestroyWrapperView";
}

// A host may destroy its window before it takes the editor away. The glue's requests on
// it then fail quietly instead of ending the process through Xlib's default handler.
TEST_F(GlueTest, AWindowDestroyedUnderTheGlueIsAQuietFailure) {
  const Window parent = Child(mTop, 0, 0, 720, 320);
  const Window view = Child(parent, 0, 0, 720, 320);
  XDestroyWindow(mDpy, parent);
  XSync(mDpy, False);

  // The failing queries must still overwrite these. c is checked after the second query, where it
  // receives the width.
  int a = -1, b = -1, c = -1, d = -1, e = -1;
  EXPECT_FALSE(glue::GLViewVisible(view, &a, &b, &c));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(glue::VisibleBackingRect(view, &a, &b, &c, &d, &e));
  EXPECT_EQ(c, 0);
  EXPECT_FALSE(glue::SurfaceBackingRect(view, &a, &b));
  EXPECT_FALSE(glue::IsWrapperHosted(view));
  Asked asked;
  // These calls give no result to check. What counts is that the process survives them, since
  // Xlib's default handler exits on an error such as BadWindow, and that Record was not called.
  glue::FillParent(view);
  glue::MakeGLViewFillWrapper(view);
  glue::ClampWrapperToWindowContent(view);
  glue::RebindGL(view);
  glue::ConformWindowToRatio(view, 720, 320, &Record, &asked);
  glue::ResizeWrapperView(view, 820, 364);
  EXPECT_EQ(asked.calls, 0);
  // Still alive and still talking to the server.
  const Window fresh = Child(mTop, 0, 0, 100, 50);
  EXPECT_TRUE(glue::GLViewVisible(fresh, &a, &b, &c));
  EXPECT_EQ(b, 100);
}

}  // namespace
