// The editor as an LV2 host meets it: the plug-in instance loaded through lilv from the built
// Ondrel.lv2, its X11 UI loaded from the binary the bundle names, embedded in a real X window
// of this test (the host), driven by idle calls, clicked and dragged with real X input, its
// port writes, touches and resize requests recorded, pixels read back from the server.
#include <gtest/gtest.h>  // before Xlib: its Bool and None macros break gtest

// The editor's headers before Xlib's: its ResizeRequest macro breaks them.
#include "EditorHarness.h"
#include "Lv2UiHost.h"

#include "EmbeddingHost.h"
#include "tests/plugin/Support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace lv2uitest;

namespace {

using hosttest::Image;
using hosttest::PumpUntil;

constexpr const char* kUiUri = "https://darnholt.com/plugins/ondrel#ui";

HostCall Touch(uint32_t port, bool grabbed) { return {'t', port, grabbed ? 1.0f : 0.0f}; }
HostCall Write(uint32_t port, float value) { return {'w', port, value}; }
HostCall Resize(int w, int h) { return {'r', static_cast<uint32_t>(h), static_cast<float>(w)}; }

class Lv2UiTest : public hosttest::EmbeddingHost {
 protected:
  // Hosts call idle at their screen's rate or slower.
  Lv2UiTest() : EmbeddingHost("LV2 UI test host", std::chrono::milliseconds(12)) {}

  void SetUp() override {
    EmbeddingHost::SetUp();
    if (HasFatalFailure()) return;
    ondrel_test::RemoveSegment();
    std::string err;
    mWorld = lv2host::World::Load(ONDREL_LV2_BUNDLE_DIR, &err);
    ASSERT_TRUE(mWorld) << err;
    // The bundle describes one X11 UI, in the plug-in's own binary.
    mDescription = DescribeUi(*mWorld);
    ASSERT_EQ(mDescription.count, 1);
    ASSERT_EQ(mDescription.uri, kUiUri);
    ASSERT_TRUE(mDescription.isX11);
    ASSERT_EQ(mDescription.binary, mDescription.pluginBinary);
    mInstance = lv2host::Instance::Create(*mWorld, {}, &err);
    ASSERT_TRUE(mInstance) << err;
    mUi = std::make_unique<UiHost>();
    ASSERT_TRUE(mUi->Load(mDescription.binary, mDescription.uri, &err)) << err;
    mUi->SetResizeParent(mDpy, true);
  }

  void TearDown() override {
    if (mUi) {
      mUi->Cleanup();
      for (const std::string& v : mUi->CallsInsideHostCalls()) ADD_FAILURE() << v;
    }
    mUi.reset();
    mInstance.reset();
    mWorld.reset();
    EmbeddingHost::TearDown();
  }

  UiHost::Options Opts() {
    UiHost::Options o;
    o.parent = mParent;
    o.instance = lilv_instance_get_handle(mInstance->Get());
    return o;
  }

  void Open() {
    ASSERT_TRUE(mUi->Open(mInstance.get(), Opts())) << "the UI refused the usual features";
    XSync(mDpy, False);
  }

  // One idle call of the host's UI loop.
  void HostLoopOnce() override { mUi->Idle(); }

  edtest::Frame Screen() { return edtest::GrabWindow(mDpy, mParent); }

  // Press at `from`, move through `to` (one tick each), release.
  void Drag(int y, int from, const std::vector<int>& to) {
    PointAt(from, y);
    mInput->Button(1, true);
    Tick(2);
    for (int x : to) PointAt(x, y);
    mInput->Button(1, false);
    Tick(2);
    mInput->MoveTo(5, 5);
    Tick(2);
  }

  // Press in the grip's square of an editor w x h, move by (dx, 0), release.
  void DragGrip(int w, int h, int dx) {
    PointAt(w - 10, h - 10);
    mInput->Button(1, true);
    Tick(3);
    PointAt(w - 10 + dx, h - 10);
    Tick(2);
    mInput->Button(1, false);
    Tick(2);
    mInput->MoveTo(5, 5);
    Tick(2);
  }

  bool WindowSize(Window w, int width, int height) {
    XWindowAttributes a{};
    return XGetWindowAttributes(mDpy, w, &a) && a.width == width && a.height == height;
  }

  std::unique_ptr<lv2host::World> mWorld;
  UiDescription mDescription;
  std::unique_ptr<lv2host::Instance> mInstance;
  std::unique_ptr<UiHost> mUi;
};

// ---- Opening, drawing, ticking ----------------------------------------------------------------

// The UI opens in the host's window, reports its size to the host at the first idle (not
// inside instantiate), draws only when idle calls come, and shows what the host sets through
// the instance's ports without telling the host anything back.
TEST_F(Lv2UiTest, OpensInTheParentDrawsFromIdleAndFollowsTheHostsValues) {
  Open();
  const Window editor = EditorWindow();
  ASSERT_NE(editor, 0u) << "the editor's window is not a child of the host's window";
  EXPECT_EQ(mUi->Widget(), editor) << "the widget the host embeds is the editor's window";
  EXPECT_TRUE(mUi->Calls().empty()) << ToString(mUi->Calls());

  // Without idle calls nothing is drawn.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(edtest::Near(Screen().At(18, 11), edtest::kAccentRgb, 3)) << "drawn without idle";

  ASSERT_TRUE(WaitDrawn()) << "idle calls never drew the panel";
  EXPECT_EQ(mUi->Calls(), (std::vector<HostCall>{Resize(720, 320)}))
      << "the first idle tells the host the editor's size, once";
  ASSERT_TRUE(PumpUntil([&] { Tick(); },
                        [&] { return edtest::Near(Screen().At(18, 11), edtest::kAccentRgb, 3); }));
  edtest::Frame f = Screen();
  f.Save("lv2ui_panel");
  EXPECT_TRUE(edtest::Near(f.At(415, 158), edtest::kAccentRgb, 3)) << "role Both selected";
  EXPECT_TRUE(edtest::Near(f.At(436, 94), edtest::kPanelRgb, 3)) << "Release 80 ms";

  // The host moves Mix (automation, its generic controls): the port changes, a block runs,
  // the host tells the UI. The slider follows, and nothing is written back.
  const Image before = Settled();
  mUi->ClearCalls();
  mInstance->SetControl(kMixPort, 12.0f);
  mInstance->Run(256);
  mUi->PortEvent(kMixPort, 12.0f);
  Image after;
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          after = Panel();
                          return before.CountDiff(after, 524, 88, 665, 123) > 50;
                        }))
      << "the Mix slider did not follow the host's value";
  after.Save("lv2ui_host_set_mix");
  EXPECT_TRUE(mUi->Calls().empty()) << "told back: " << ToString(mUi->Calls());
}

// A parent the host has not mapped yet: idle calls before it is shown do no harm, and the
// panel appears once it is.
TEST_F(Lv2UiTest, IdleBeforeTheParentIsMappedIsHarmlessAndItDrawsOnceMapped) {
  XDestroyWindow(mDpy, mParent);
  mParent = MakeParent(false);
  Open();
  ASSERT_NE(EditorWindow(), 0u);
  Tick(20);
  XMapWindow(mDpy, mParent);
  XSync(mDpy, False);
  EXPECT_TRUE(WaitDrawn()) << "not drawn after the parent was mapped";
}

// ---- Panel edits ------------------------------------------------------------------------------

// A drag is one gesture for the host: touch(port, grabbed), the plain value at the pointer
// written to the port for every position, touch(port, released), in that order. The values
// reach the instance through its port as any host value does.
TEST_F(Lv2UiTest, ASliderDragIsATouchedRunOfPlainPortWrites) {
  struct Step {
    int x;        // pointer, panel units (the panel is at its design size)
    float plain;  // what the slider sets there
  };
  struct Case {
    const char* what;
    uint32_t port;
    std::vector<Step> steps;  // the press, then each move while held
    float tolerance;          // of the written value; 0 where the scale is exact
  };
  const std::vector<Case> cases = {
      {"Mix, off both ends and back",
       kMixPort,
       {{594, 0.0f}, {629, 12.0f}, {700, 24.0f}, {559, -12.0f}, {0, -24.0f}},
       0.0f},
      // The logarithmic scale works in single precision.
      {"Release, middle and ends",
       kReleasePort,
       {{438, 100.0f}, {368, 5.0f}, {508, 2000.0f}},
       2e-3f},
  };
  Open();
  ASSERT_TRUE(WaitDrawn());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mUi->ClearCalls();
    std::vector<int> moves;
    for (size_t i = 1; i < c.steps.size(); ++i) moves.push_back(c.steps[i].x);
    Drag(105, c.steps[0].x, moves);

    const std::vector<HostCall>& calls = mUi->Calls();
    ASSERT_EQ(calls.size(), c.steps.size() + 2) << ToString(calls);
    EXPECT_EQ(calls.front(), Touch(c.port, true));
    EXPECT_EQ(calls.back(), Touch(c.port, false));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const HostCall& w = calls[i + 1];
      EXPECT_EQ(w.kind, 'w') << "call " << i + 1;
      EXPECT_EQ(w.port, c.port) << "call " << i + 1;
      if (c.tolerance == 0.0f) EXPECT_EQ(w.value, c.steps[i].plain) << "step " << i;
      else EXPECT_NEAR(w.value, c.steps[i].plain, c.tolerance) << "step " << i;
    }
  }

  // The instance followed through its ports: the registry slot publishes the last values.
  mInstance->Run(256);
  ondrel_test::Segment seg;
  ASSERT_TRUE(seg);
  const auto names = seg.ActiveNames();
  ASSERT_EQ(names.size(), 1u);
  const auto slot = seg.Copy(seg.FindActive(names[0].c_str()));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->mixDb, -24.0f);
  EXPECT_NEAR(slot->releaseMs, 2000.0f, 1e-3f);
}

// A press on the role selector is a whole gesture, also on the current role; the port
// carries the role's index, its scale point.
TEST_F(Lv2UiTest, ARoleClickIsOneTouchedWriteOfTheIndex) {
  struct Case {
    int x;
    float index;
  };
  const Case cases[] = {{360, 1.0f}, {264, 0.0f}, {264, 0.0f}, {450, 2.0f}};
  Open();
  ASSERT_TRUE(WaitDrawn());
  for (const Case& c : cases) {
    SCOPED_TRACE("x = " + std::to_string(c.x));
    mUi->ClearCalls();
    ClickAt(c.x, 164);
    EXPECT_EQ(mUi->Calls(),
              (std::vector<HostCall>{Touch(kRolePort, true), Write(kRolePort, c.index),
                                     Touch(kRolePort, false)}))
        << ToString(mUi->Calls());
  }
}

// ui:touch is optional: without it the edits are still written, just not bracketed.
TEST_F(Lv2UiTest, WithoutTouchTheEditsAreStillWritten) {
  UiHost::Options o = Opts();
  o.leaveOut = {LV2_UI__touch};
  ASSERT_TRUE(mUi->Open(mInstance.get(), o));
  ASSERT_TRUE(WaitDrawn());
  mUi->ClearCalls();
  Drag(105, 594, {629});
  EXPECT_EQ(mUi->Calls(), (std::vector<HostCall>{Write(kMixPort, 0.0f), Write(kMixPort, 12.0f)}))
      << ToString(mUi->Calls());
}

// The host must never be left inside a gesture: cleanup while a slider is held ends it, and
// the release that follows reaches nobody.
TEST_F(Lv2UiTest, CleanupMidDragEndsTheGesture) {
  Open();
  ASSERT_TRUE(WaitDrawn());
  mUi->ClearCalls();
  PointAt(594, 105);
  mInput->Button(1, true);
  Tick(2);
  PointAt(629, 105);
  mUi->Cleanup();
  mInput->Button(1, false);
  mInput->MoveTo(5, 5);
  XSync(mDpy, False);
  EXPECT_EQ(mUi->Calls(), (std::vector<HostCall>{Touch(kMixPort, true), Write(kMixPort, 0.0f),
                                                 Write(kMixPort, 12.0f), Touch(kMixPort, false)}))
      << ToString(mUi->Calls());
  EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty());
}

// A host that cleans the UI up from inside one of the calls the UI makes from idle: the
// idle call still returns safely, reporting the UI closed, and nothing follows but the end
// of a gesture that had begun.
TEST_F(Lv2UiTest, CleanupFromInsideIdleIsSafe) {
  struct Case {
    const char* what;
    char kind;   // the call inside which the host cleans up
    bool press;  // a press on the Mix slider starts a gesture first
    std::vector<HostCall> calls;
  };
  const std::vector<Case> cases = {
      {"the first idle's size report", 'r', false, {Resize(720, 320)}},
      {"the touch that starts a gesture",
       't',
       true,
       {Touch(kMixPort, true), Touch(kMixPort, false)}},
      {"the first write of a gesture",
       'w',
       true,
       {Touch(kMixPort, true), Write(kMixPort, 0.0f), Touch(kMixPort, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    if (c.press) {
      ASSERT_TRUE(WaitDrawn());
      PointAt(594, 105);
    }
    mUi->ClearCalls();
    mUi->OnNextCall(c.kind, [this] { mUi->Cleanup(); });
    if (c.press) mInput->Button(1, true);
    XSync(mDpy, False);
    int last = 0;
    for (int i = 0; i < 100 && mUi->IsOpen(); ++i) {
      XSync(mDpy, False);
      last = mUi->Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    if (c.press) mInput->Button(1, false);
    mInput->MoveTo(5, 5);
    ASSERT_FALSE(mUi->IsOpen()) << "the call never came";
    EXPECT_NE(last, 0) << "idle did not report the UI closed";
    XSync(mDpy, False);
    EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty());
    EXPECT_EQ(mUi->Calls(), c.calls) << ToString(mUi->Calls());
  }
}

// ---- Sizes ------------------------------------------------------------------------------------

// The host resizes its window and tells the UI through the UI's ui:resize. The editor keeps
// the size rule: a size off the rule is asked back from the host at the next idle, never
// from inside the host's call; an empty size is refused.
TEST_F(Lv2UiTest, HostResizesKeepTheSizeRule) {
  struct Case {
    int w, h;
    int result;  // 0 accepted
    bool asksBack;
    int askW, askH;
  };
  const Case cases[] = {
      {720, 320, 0, false, 0, 0},    {3000, 500, 0, true, 2160, 960}, {1000, 1, 0, true, 1000, 444},
      {300, 700, 0, true, 432, 192}, {821, 365, 0, false, 0, 0},      {0, 300, 1, false, 0, 0},
      {-5, 300, 1, false, 0, 0},
  };
  mUi->SetResizeParent(mDpy, false);  // only the requests matter here
  Open();
  ASSERT_TRUE(WaitDrawn());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    mUi->ClearCalls();
    EXPECT_EQ(mUi->ResizeUi(c.w, c.h) != 0, c.result != 0);
    EXPECT_TRUE(mUi->Calls().empty()) << "asked from inside the host's call";
    Tick(2);
    if (c.asksBack) EXPECT_EQ(mUi->Calls(), (std::vector<HostCall>{Resize(c.askW, c.askH)}));
    else EXPECT_TRUE(mUi->Calls().empty()) << ToString(mUi->Calls());
  }
}

// The host's window changes size: the editor's window follows it.
TEST_F(Lv2UiTest, TheEditorFollowsTheHostsWindow) {
  Open();
  ASSERT_TRUE(WaitDrawn());
  XResizeWindow(mDpy, mParent, 820, 364);
  XSync(mDpy, False);
  EXPECT_EQ(mUi->ResizeUi(820, 364), 0);
  EXPECT_TRUE(PumpUntil([&] { Tick(); }, [&] { return WindowSize(EditorWindow(), 820, 364); }))
      << "the editor's window did not follow its parent";
  Settled().Save("lv2ui_820x364");
}

// The grip asks the host for the rule's sizes through the host's ui:resize; a host that
// resizes its window gets an editor that fills it.
TEST_F(Lv2UiTest, GripDragsAskTheHostThroughUiResize) {
  Open();
  ASSERT_TRUE(WaitDrawn());
  struct Case {
    int fromW, fromH, dx;
    int w, h;
  };
  for (const Case& c : {Case{720, 320, 100, 820, 364}, Case{820, 364, -1000, 432, 192}}) {
    SCOPED_TRACE("dx = " + std::to_string(c.dx));
    mUi->ClearCalls();
    DragGrip(c.fromW, c.fromH, c.dx);
    ASSERT_FALSE(mUi->Calls().empty()) << "the drag asked the host for nothing";
    EXPECT_EQ(mUi->Calls().back(), Resize(c.w, c.h)) << ToString(mUi->Calls());
    EXPECT_TRUE(PumpUntil([&] { Tick(); }, [&] { return WindowSize(EditorWindow(), c.w, c.h); }));
  }
}

// Before the editor is first placed, the host hears its size; a host that sizes its window
// from that finds nothing to conform, and one that refuses is asked for the rule's height
// at the width its window has, as a VST3 host would be.
TEST_F(Lv2UiTest, TheFirstSizeReportAndTheRatioOfTheHostsWindow) {
  struct Case {
    const char* what;
    bool accept;
    std::vector<HostCall> asked;
  };
  const std::vector<Case> cases = {
      {"a host that takes the size", true, {Resize(720, 320)}},
      {"a host that refuses it", false, {Resize(720, 320), Resize(900, 400)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XResizeWindow(mDpy, mParent, 900, 320);
    XSync(mDpy, False);
    mUi->SetResizeParent(mDpy, c.accept);
    Open();
    ASSERT_TRUE(WaitDrawn());
    Tick(5);
    EXPECT_EQ(mUi->Calls(), c.asked) << ToString(mUi->Calls());
    mUi->Cleanup();
    mUi->ClearCalls();
  }
}

// ---- Life cycle -------------------------------------------------------------------------------

TEST_F(Lv2UiTest, CyclesOfOpenAndCleanupLeaveNothingBehind) {
  const size_t topLevels = hosttest::Children(mDpy, DefaultRootWindow(mDpy)).size();
  Footprint before;
  for (int cycle = 0; cycle < 30; ++cycle) {
    Open();
    ASSERT_NE(EditorWindow(), 0u);
    Tick(3);
    mUi->Cleanup();
    XSync(mDpy, False);
    ASSERT_TRUE(hosttest::Children(mDpy, mParent).empty()) << "cycle " << cycle;
    if (cycle == 0) {
      // The first open loads what a process loads once (GL drivers, fonts).
      before = TakeFootprint();
    }
  }
  ExpectFootprint(before);
  EXPECT_EQ(hosttest::Children(mDpy, DefaultRootWindow(mDpy)).size(), topLevels)
      << "top-level windows leak";

  // The instance has its own edit handler back: it runs and is freed as if no UI had been.
  mInstance->SetControl(kMixPort, -6.0f);
  mInstance->Run(256);
}

// Hosts should clean the UI up before its instance; one that frees the instance first
// leaves the UI inert (its window gone, idle reporting it closed), and nothing of the
// instance's cleanup reaches the host.
TEST_F(Lv2UiTest, TheInstanceFreedFirstLeavesTheUiInert) {
  Open();
  ASSERT_TRUE(WaitDrawn());
  mUi->ClearCalls();
  PointAt(594, 105);
  mInput->Button(1, true);
  Tick(2);  // a gesture is held
  mInstance.reset();
  XSync(mDpy, False);
  EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty()) << "the editor outlived its instance";
  EXPECT_NE(mUi->Idle(), 0) << "idle does not report the UI closed";
  mInput->Button(1, false);
  Tick(3);
  EXPECT_EQ(mUi->Calls(), (std::vector<HostCall>{Touch(kMixPort, true), Write(kMixPort, 0.0f)}))
      << ToString(mUi->Calls());
  mUi->Cleanup();
}

// A second UI on the same instance takes it over: the first one's editor goes and it reports
// itself closed; its cleanup leaves the second one alone.
TEST_F(Lv2UiTest, ASecondUiTakesTheInstanceOver) {
  Open();
  ASSERT_TRUE(WaitDrawn());
  const Window otherParent = XCreateSimpleWindow(mDpy, mTop, 20, 400, 720, 320, 0, 0, 0x404040);
  XMapWindow(mDpy, otherParent);
  XSync(mDpy, False);
  UiHost second;
  std::string err;
  ASSERT_TRUE(second.Load(mDescription.binary, mDescription.uri, &err)) << err;
  UiHost::Options o = Opts();
  o.parent = otherParent;
  ASSERT_TRUE(second.Open(mInstance.get(), o));
  XSync(mDpy, False);
  EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty()) << "the first editor stayed";
  EXPECT_EQ(hosttest::Children(mDpy, otherParent).size(), 1u);
  EXPECT_NE(mUi->Idle(), 0);
  mUi->Cleanup();
  EXPECT_EQ(hosttest::Children(mDpy, otherParent).size(), 1u) << "the first UI closed the second";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(second.Idle(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
  }
  second.Cleanup();
  for (const std::string& v : second.CallsInsideHostCalls()) ADD_FAILURE() << v;
  XSync(mDpy, False);
  EXPECT_TRUE(hosttest::Children(mDpy, otherParent).empty());
  XDestroyWindow(mDpy, otherParent);
}

// Without what it requires, or given what it cannot trust, the UI refuses, and leaves
// nothing in the host's window.
TEST_F(Lv2UiTest, MissingOrUntrustworthyFeaturesAreRefused) {
  int notAnInstance = 7;
  const Window gone = XCreateSimpleWindow(mDpy, mTop, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(mDpy, gone);
  XSync(mDpy, False);
  struct Case {
    const char* what;
    std::function<void(UiHost::Options&)> change;
  };
  const std::vector<Case> cases = {
      {"no parent", [](UiHost::Options& o) { o.leaveOut = {LV2_UI__parent}; }},
      {"no instance access",
       [](UiHost::Options& o) { o.leaveOut = {"http://lv2plug.in/ns/ext/instance-access"}; }},
      {"no idle calls", [](UiHost::Options& o) { o.leaveOut = {LV2_UI__idleInterface}; }},
      {"an instance that is not one", [&](UiHost::Options& o) { o.instance = &notAnInstance; }},
      {"a parent that is no window", [&](UiHost::Options& o) { o.parent = gone; }},
      {"another plug-in's URI", [](UiHost::Options& o) { o.pluginUri = "urn:other"; }},
      {"no write function", [](UiHost::Options& o) { o.withWrite = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiHost::Options o = Opts();
    c.change(o);
    EXPECT_FALSE(mUi->Open(mInstance.get(), o));
    XSync(mDpy, False);
    EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty());
  }
  // And the usual features still work after all that.
  Open();
  EXPECT_TRUE(WaitDrawn());
}

}  // namespace
