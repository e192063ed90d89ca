// The editor as a host meets it: the built bundle loaded by the project's own VST3 host,
// its view attached to a real X window, ticked by the host's run loop, clicked with real
// X input, its parameters read back through the controller.
#include <gtest/gtest.h>

#include "EditorHarness.h"
#include "tools/vst3host/Vst3Host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace ondrel;

namespace {

using edtest::Frame;
using edtest::Near;

class BundleEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display";
    std::string err;
    module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
    ASSERT_TRUE(module) << err;
    plugin = vst3host::Plugin::Create(*module, &err);
    ASSERT_TRUE(plugin) << err;
    ASSERT_TRUE(plugin->Setup(48000.0, 512));

    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    parent = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 720, 320, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, parent);
    XSync(dpy, False);

    loop = vst3host::RunLoop::Make();
    frame = vst3host::PlugFrame::Make(loop.get());
    view = plugin->CreateView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(frame.get()), Steinberg::kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)),
                             Steinberg::kPlatformTypeX11EmbedWindowID),
              Steinberg::kResultOk);
  }

  void TearDown() override {
    if (view != nullptr) {
      view->removed();
      view->release();
    }
    frame = {};
    loop = {};
    plugin.reset();
    module.reset();
    if (dpy != nullptr) {
      if (parent != 0) XDestroyWindow(dpy, parent);
      XCloseDisplay(dpy);
    }
  }

  // The host's loop for a while: every timer fires (the editor's tick) and the X
  // connection is served, as a DAW's main loop does.
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      XSync(dpy, False);
      loop->FireAllTimers();
      loop->RunOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }

  // What the screen shows inside the host's window (its children included).
  Frame Screen() { return edtest::GrabWindow(dpy, parent); }

  bool WaitFor(const std::function<bool()>& cond) {
    for (int i = 0; i < 300; ++i) {
      Run(1);
      if (cond()) return true;
    }
    return false;
  }

  void Click(int x, int y) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    Run(2);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XSync(dpy, False);
    Run(2);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    Run(2);
  }

  // A top-level window with the given title, 0 when there is none.
  Window FindTopLevel(const char* title) {
    Window root = 0, parentOut = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parentOut, &children, &n) == 0) return 0;
    for (unsigned i = 0; i < n && found == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy, children[i], &name) != 0 && name != nullptr) {
        if (std::strcmp(name, title) == 0) found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* dpy = nullptr;
  Window parent = 0;
  std::unique_ptr<vst3host::Module> module;
  std::unique_ptr<vst3host::Plugin> plugin;
  vst3host::Ref<vst3host::RunLoop> loop;
  vst3host::Ref<vst3host::PlugFrame> frame;
  Steinberg::IPlugView* view = nullptr;
};

TEST_F(BundleEditorTest, PanelDrawsAndAnswersThePointer) {
  ASSERT_TRUE(WaitFor([&] { return Near(Screen().At(18, 11), edtest::kAccentRgb, 3); }))
      << "the panel never appeared in the host's window";
  Frame f = Screen();
  f.Save("bundle_panel");
  EXPECT_TRUE(Near(f.At(415, 158), edtest::kAccentRgb, 3)) << "role Both selected";
  EXPECT_TRUE(Near(f.At(436, 94), edtest::kPanelRgb, 3)) << "Release 80 ms: fill ends at 432.8";

  // A press in the middle of the Release track sets 100 ms, which the host reads back.
  Click(438, 105);
  EXPECT_NEAR(plugin->GetParamNormalized(kRelease), (100.0 - 5.0) / 1995.0, 1e-4);
  Run(3);
  EXPECT_TRUE(Near(Screen().At(436, 94), edtest::kAccentRgb, 3)) << "the fill followed";

  // The role selector as well.
  Click(264, 164);
  EXPECT_NEAR(plugin->GetParamNormalized(kRoleParam), 0.0, 1e-9);
}

TEST_F(BundleEditorTest, DoubleClickOnTheNameOpensTheRenamePrompt) {
  ASSERT_TRUE(WaitFor([&] { return Near(Screen().At(18, 11), edtest::kAccentRgb, 3); }));
  ASSERT_EQ(FindTopLevel("Rename instance"), 0u);
  // Both clicks reach the editor in one batch, however slow the frames are meanwhile.
  XTestFakeMotionEvent(dpy, -1, 360, 20, CurrentTime);
  XSync(dpy, False);
  Run(2);
  for (Bool down : {True, False, True, False}) XTestFakeButtonEvent(dpy, 1, down, CurrentTime);
  XSync(dpy, False);
  EXPECT_TRUE(WaitFor([&] { return FindTopLevel("Rename instance") != 0; }))
      << "no prompt after a double-click on the name";
  // Closing the view takes the prompt with it.
  view->removed();
  view->release();
  view = nullptr;
  XSync(dpy, False);
  EXPECT_EQ(FindTopLevel("Rename instance"), 0u);
}

}  // namespace
