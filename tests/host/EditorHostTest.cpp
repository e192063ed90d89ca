// The editor inside a host: the built bundle loaded with dlopen, its IPlugView attached to
// a real X window of this test (the host), a plug frame and a run loop that the test
// steps, real pointer and key events through XTest, and pixels read back from the server.
#include "EmbeddingHost.h"  // first: gtest before Xlib
#include "tests/plugin/Support.h"
#include "tools/vst3host/Vst3Host.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel;

namespace {

using hosttest::Image;
using hosttest::PumpUntil;
using Steinberg::ViewRect;

constexpr uint32_t kSensitivityId = 0;
constexpr uint32_t kReleaseId = 2;
constexpr uint32_t kMixId = 3;
constexpr uint32_t kRoleId = 4;
using Call = vst3host::ComponentHandler::Call;

std::string ChunkName(const std::vector<uint8_t>& chunk) {
  if (chunk.size() < 8 + 64) return "<short chunk>";
  const char* name = reinterpret_cast<const char*>(chunk.data() + 8);
  return std::string(name, strnlen(name, 64));
}

class EditorHostTest : public hosttest::EmbeddingHost {
 protected:
  EditorHostTest() : EmbeddingHost("Editor test host", std::chrono::milliseconds(4)) {}

  void SetUp() override {
    EmbeddingHost::SetUp();
    if (HasFatalFailure()) return;
    const Window root = DefaultRootWindow(mDpy);
    mClipboard = XInternAtom(mDpy, "CLIPBOARD", False);
    mUtf8 = XInternAtom(mDpy, "UTF8_STRING", False);
    mClipOwner = XCreateSimpleWindow(mDpy, root, 0, 0, 1, 1, 0, 0, 0);

    ondrel_test::RemoveSegment();
    mModule = ondrel_test::LoadBundle();
    ASSERT_TRUE(mModule);
    mPlugin = ondrel_test::MakePlugin(*mModule);
    ASSERT_TRUE(mPlugin);
    mLoop = vst3host::RunLoop::Make();
    mFrame = vst3host::PlugFrame::Make(mLoop.get());
    mFrame->SetAcceptResize(false);
  }

  void TearDown() override {
    if (mView) Remove();
    if (mPlugin) mPlugin->Controller()->setComponentHandler(nullptr);
    mPlugin.reset();
    mModule.reset();
    if (mDpy) XDestroyWindow(mDpy, mClipOwner);
    EmbeddingHost::TearDown();
  }

  // The host shows the plug-in's view in its parent window.
  void Attach(bool withFrame = true) {
    mView = mPlugin->CreateView();
    ASSERT_NE(mView, nullptr);
    if (withFrame) {
      ASSERT_EQ(mView->setFrame(mFrame.get()), Steinberg::kResultOk);
    }
    ASSERT_EQ(
        mView->attached(reinterpret_cast<void*>(mParent), Steinberg::kPlatformTypeX11EmbedWindowID),
        Steinberg::kResultOk);
    XSync(mDpy, False);
  }

  // The host takes the view away again, as a DAW does when the editor window closes.
  void Remove() {
    mView->removed();
    mView->setFrame(nullptr);
    mView->release();
    mView = nullptr;
    XSync(mDpy, False);
  }

  // One 60 Hz turn of the host's run loop: the timer only, no descriptor is polled, as
  // with hosts that never watch the fd.
  void HostLoopOnce() override {
    mLoop->FireAllTimers();
    ServeClipboard();
  }

  ViewRect Size() {
    ViewRect r{};
    EXPECT_EQ(mView->getSize(&r), Steinberg::kResultOk);
    return r;
  }

  // The host listens for the plug-in's edits from here on; what came before is forgotten.
  void Listen() {
    ASSERT_EQ(mPlugin->Controller()->setComponentHandler(mHandler.get()), Steinberg::kResultOk);
    mHandler->ClearCalls();
  }

  // Press in the grip's square, move by (dx, dy), release.
  void DragGrip(int dx, int dy) {
    PointAt(710, 310);
    mInput->Button(1, true);
    Tick(3);
    PointAt(710 + dx, 310 + dy);
    Tick(2);
    mInput->Button(1, false);
    Tick(2);
    mInput->MoveTo(5, 5);
    Tick(2);
  }

  Window PromptWindow() { return hosttest::FindPromptWindow(mDpy); }
  bool PromptHasFocus() { return hosttest::PromptHasFocus(mDpy); }

  // A double click on the instance name asks for the prompt; a later tick opens it.
  void OpenRenamePrompt() {
    PointAt(360, 17);
    for (int i = 0; i < 2; ++i) {
      mInput->Button(1, true);
      Tick();
      mInput->Button(1, false);
      Tick();
    }
    ASSERT_TRUE(PumpUntil([&] { Tick(); }, [&] { return PromptHasFocus(); }))
        << "no rename prompt came up";
    mInput->MoveTo(5, 5);  // no hover left on the name
    Tick(2);
  }

  void ServeClipboard() {
    while (XPending(mDpy) > 0) {
      XEvent ev;
      XNextEvent(mDpy, &ev);
      if (ev.type != SelectionRequest) continue;
      const XSelectionRequestEvent& req = ev.xselectionrequest;
      XSelectionEvent reply = {};
      reply.type = SelectionNotify;
      reply.requestor = req.requestor;
      reply.selection = req.selection;
      reply.target = req.target;
      reply.time = req.time;
      reply.property = None;
      if (req.target == mUtf8) {
        XChangeProperty(mDpy, req.requestor, req.property, mUtf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(mOffer.data()),
                        static_cast<int>(mOffer.size()));
        reply.property = req.property;
      }
      XSendEvent(mDpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(mDpy);
    }
  }

  Window mClipOwner = 0;
  Atom mClipboard = None, mUtf8 = None;
  std::string mOffer;
  std::unique_ptr<vst3host::Module> mModule;
  std::unique_ptr<vst3host::Plugin> mPlugin;
  vst3host::Ref<vst3host::RunLoop> mLoop;
  vst3host::Ref<vst3host::PlugFrame> mFrame;
  vst3host::Ref<vst3host::ComponentHandler> mHandler = vst3host::ComponentHandler::Make();
  Steinberg::IPlugView* mView = nullptr;
};

// ---- Life cycle -----------------------------------------------------------------------------

TEST_F(EditorHostTest, OpensInTheParentTicksFromTheRunLoopAndRedrawsWhatChanged) {
  Attach();
  const Window editor = EditorWindow();
  ASSERT_NE(editor, 0u) << "the editor's window is not a child of the host's window";
  EXPECT_EQ(mLoop->TimerCount(), 1u);
  EXPECT_EQ(mLoop->TimerIntervals(), std::vector<uint64_t>{16});
  ASSERT_EQ(mLoop->HandlerCount(), 1u) << "the X connection is watched for input between ticks";
  EXPECT_GE(mLoop->HandlerFds()[0], 0);

  ASSERT_TRUE(WaitDrawn()) << "the panel was never drawn";
  const Image before = Settled();
  before.Save("host_editor_open");

  // A parameter changes; without a tick nothing is redrawn, the next tick shows it.
  ASSERT_TRUE(mPlugin->SetParamNormalized(kSensitivityId, 0.95));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(before.CountDiff(Panel(), 0, 0, before.width, before.height), 0)
      << "drawn without a tick";
  Image after;
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          after = Panel();
                          return before.CountDiff(after, 0, 0, before.width, before.height) > 50;
                        }))
      << "the tick did not redraw the changed parameter";
  after.Save("host_editor_param_changed");

  Remove();
  EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty()) << "the editor's window outlived the view";
  EXPECT_EQ(mLoop->TimerCount(), 0u);
  EXPECT_EQ(mLoop->HandlerCount(), 0u);
  EXPECT_EQ(mLoop->UnregisterInCallbackCount(), 0);
}

TEST_F(EditorHostTest, AttachingAgainReplacesTheOpenEditor) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  // Window ids are reused by the server, so the first editor's window is marked instead.
  const Atom mark = XInternAtom(mDpy, "HOST_TEST_MARK", False);
  const long one = 1;
  XChangeProperty(mDpy, EditorWindow(), mark, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
  XSync(mDpy, False);
  ASSERT_EQ(
      mView->attached(reinterpret_cast<void*>(mParent), Steinberg::kPlatformTypeX11EmbedWindowID),
      Steinberg::kResultOk);
  XSync(mDpy, False);
  const auto kids = hosttest::Children(mDpy, mParent);
  ASSERT_EQ(kids.size(), 1u) << "the old editor's window is still there";
  int nprops = 0;
  Atom* props = XListProperties(mDpy, kids[0], &nprops);
  const bool marked = props && std::find(props, props + nprops, mark) != props + nprops;
  if (props) XFree(props);
  EXPECT_FALSE(marked) << "the first editor's window was kept";
  EXPECT_EQ(mLoop->TimerCount(), 1u);
  EXPECT_EQ(mLoop->HandlerCount(), 1u);
  EXPECT_TRUE(WaitDrawn()) << "the new editor does not draw";
}

TEST_F(EditorHostTest, ReleasingViewAndPluginWithTheEditorOpenClosesIt) {
  for (bool pluginFirst : {true, false}) {
    SCOPED_TRACE(pluginFirst ? "plug-in released first" : "view released first");
    if (!mPlugin) mPlugin = ondrel_test::MakePlugin(*mModule);
    Attach();
    ASSERT_TRUE(WaitDrawn());
    if (pluginFirst) mPlugin.reset();  // the view still holds the plug-in
    mView->release();                  // no removed(): a host that just lets go
    mView = nullptr;
    mPlugin.reset();
    XSync(mDpy, False);
    EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty());
    EXPECT_EQ(mLoop->TimerCount(), 0u);
    EXPECT_EQ(mLoop->HandlerCount(), 0u);
  }
}

TEST_F(EditorHostTest, WithoutARunLoopTheEditorOpensWithoutTicks) {
  struct Case {
    const char* what;
    bool frame;
  };
  for (const Case& c :
       {Case{"a frame that offers no run loop", true}, Case{"no frame at all", false}}) {
    SCOPED_TRACE(c.what);
    auto bare = vst3host::PlugFrame::Make(nullptr);
    mView = mPlugin->CreateView();
    ASSERT_NE(mView, nullptr);
    if (c.frame) mView->setFrame(bare.get());
    ASSERT_EQ(
        mView->attached(reinterpret_cast<void*>(mParent), Steinberg::kPlatformTypeX11EmbedWindowID),
        Steinberg::kResultOk);
    XSync(mDpy, False);
    EXPECT_NE(EditorWindow(), 0u) << "the editor still opens in the parent";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Remove();
    EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty());
  }
}

TEST_F(EditorHostTest, AFrameGivenAfterAttachStillGetsTheTimerAndDescriptor) {
  Attach(/*withFrame=*/false);
  EXPECT_EQ(mLoop->TimerCount(), 0u);
  ASSERT_EQ(mView->setFrame(mFrame.get()), Steinberg::kResultOk);
  EXPECT_EQ(mLoop->TimerCount(), 1u);
  EXPECT_EQ(mLoop->HandlerCount(), 1u);
  EXPECT_TRUE(WaitDrawn()) << "the late run loop does not tick the editor";
}

TEST_F(EditorHostTest, WithoutAParentTheEditorLivesInAWindowOfItsOwn) {
  const auto topsBefore = hosttest::FindTopLevels(mDpy, "Ondrel");
  mView = mPlugin->CreateView();
  ASSERT_EQ(mView->setFrame(mFrame.get()), Steinberg::kResultOk);
  ASSERT_EQ(mView->attached(nullptr, Steinberg::kPlatformTypeX11EmbedWindowID),
            Steinberg::kResultOk);
  XSync(mDpy, False);
  const auto tops = hosttest::FindTopLevels(mDpy, "Ondrel");
  ASSERT_EQ(tops.size(), topsBefore.size() + 1) << "no wrapper window of the plug-in's own";
  const Window wrapper = tops.back();
  XWindowAttributes attrs = {};
  ASSERT_TRUE(XGetWindowAttributes(mDpy, wrapper, &attrs));
  EXPECT_EQ(attrs.width, 720);
  EXPECT_EQ(attrs.height, 320);
  const auto kids = hosttest::Children(mDpy, wrapper);
  ASSERT_EQ(kids.size(), 1u);
  Image drawn;
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          drawn = hosttest::Grab(mDpy, kids[0]);
                          return drawn.Valid() && drawn.CountUnlike(0, 0) > 2000;
                        }))
      << "the editor does not draw in its own window";

  // The grip resizes the wrapper itself: there is no host window to ask for.
  int wx = 0, wy = 0;
  ASSERT_TRUE(hosttest::RootPosition(mDpy, wrapper, &wx, &wy));
  mInput->MoveTo(wx + 710, wy + 310);
  Tick(2);
  mInput->Button(1, true);
  Tick(3);
  mInput->MoveTo(wx + 810, wy + 310);
  Tick(4);
  mInput->Button(1, false);
  mInput->MoveTo(5, 5);
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          return XGetWindowAttributes(mDpy, wrapper, &attrs) &&
                                 attrs.width == 820 && attrs.height == 364;
                        }))
      << "wrapper is " << attrs.width << "x" << attrs.height;
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          return XGetWindowAttributes(mDpy, kids[0], &attrs) &&
                                 attrs.width == 820 && attrs.height == 364;
                        }))
      << "the editor's window did not follow its wrapper";

  Remove();
  EXPECT_EQ(hosttest::FindTopLevels(mDpy, "Ondrel").size(), topsBefore.size())
      << "the wrapper outlived the editor";
}

TEST_F(EditorHostTest, AHostWindowDestroyedUnderTheOpenEditorIsSurvived) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  XDestroyWindow(mDpy, mParent);
  XSync(mDpy, False);
  Tick(10);  // draws into a window that is gone
  Remove();
  EXPECT_EQ(mLoop->TimerCount(), 0u);
  EXPECT_EQ(mLoop->HandlerCount(), 0u);

  // And the next editor, in a new window, works as before.
  mParent = MakeParent(true);
  Attach();
  EXPECT_TRUE(WaitDrawn());
}

TEST_F(EditorHostTest, AParentThatIsNoWindowLeavesTheEditorInert) {
  const Window gone = XCreateSimpleWindow(mDpy, mTop, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(mDpy, gone);
  XSync(mDpy, False);
  mView = mPlugin->CreateView();
  ASSERT_EQ(mView->setFrame(mFrame.get()), Steinberg::kResultOk);
  EXPECT_EQ(
      mView->attached(reinterpret_cast<void*>(gone), Steinberg::kPlatformTypeX11EmbedWindowID),
      Steinberg::kResultOk);
  EXPECT_EQ(mLoop->TimerCount(), 0u) << "an editor without a view does not tick";
  Tick(3);
  Remove();
  EXPECT_TRUE(hosttest::Children(mDpy, mParent).empty());
}

TEST_F(EditorHostTest, FiftyOpenCloseCyclesLeakNothing) {
  const size_t topLevels = hosttest::Children(mDpy, DefaultRootWindow(mDpy)).size();
  Footprint before;
  for (int cycle = 0; cycle < 50; ++cycle) {
    Attach();
    ASSERT_NE(EditorWindow(), 0u);
    Tick(3);
    Remove();
    ASSERT_TRUE(hosttest::Children(mDpy, mParent).empty()) << "cycle " << cycle;
    ASSERT_EQ(mLoop->TimerCount(), 0u) << "cycle " << cycle;
    ASSERT_EQ(mLoop->HandlerCount(), 0u) << "cycle " << cycle;
    if (cycle == 0) {
      // The first open loads what a process loads once (GL drivers, fonts).
      before = TakeFootprint();
    }
  }
  ExpectFootprint(before);
  EXPECT_EQ(hosttest::Children(mDpy, DefaultRootWindow(mDpy)).size(), topLevels)
      << "top-level windows leak";
  EXPECT_EQ(mLoop->UnregisterInCallbackCount(), 0);
}

// ---- Sizes ------------------------------------------------------------------------------------

TEST_F(EditorHostTest, HostSizeChecksFollowTheSizeRule) {
  Attach();
  struct Case {
    int w, h, expectW, expectH;
  };
  const Case cases[] = {
      {300, 300, 432, 192}, {720, 320, 720, 320},  {721, 320, 721, 320},
      {721, 321, 721, 320}, {3000, 10, 2160, 960}, {1000, 1, 1000, 444},
  };
  for (const Case& c : cases) {
    ViewRect r{10, 20, 10 + c.w, 20 + c.h};
    ASSERT_EQ(mView->checkSizeConstraint(&r), Steinberg::kResultOk);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.getWidth(), c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(r.getHeight(), c.expectH) << c.w << "x" << c.h;
  }
  EXPECT_EQ(mView->canResize(), Steinberg::kResultTrue);
}

TEST_F(EditorHostTest, HostResizeKeepsTheRuleAndIgnoresEmptySizes) {
  Attach();
  struct Case {
    int w, h, expectW, expectH;
  };
  const Case cases[] = {
      {3000, 500, 2160, 960}, {900, 0, 2160, 960},  {-5, 300, 2160, 960},
      {300, 700, 432, 192},   {1000, 1, 1000, 444},
  };
  for (const Case& c : cases) {
    ViewRect r{0, 0, c.w, c.h};
    ASSERT_EQ(mView->onSize(&r), Steinberg::kResultOk);
    const ViewRect got = Size();
    EXPECT_EQ(got.getWidth(), c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(got.getHeight(), c.expectH) << c.w << "x" << c.h;
  }
}

TEST_F(EditorHostTest, GripDragsAskTheHostForTheRuleSizes) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  struct Case {
    const char* what;
    int dx, dy;
    bool asks;
    int w, h;
  };
  const Case cases[] = {
      {"100 right", 100, 0, true, 820, 364},
      {"100 down", 0, 100, true, 945, 420},
      {"far left stops at the smallest size", -1000, 0, true, 432, 192},
      {"within 3 pixels asks nothing", 2, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mFrame->ClearResizeRequests();
    DragGrip(c.dx, c.dy);
    const auto& asked = mFrame->ResizeRequests();
    if (!c.asks) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    ASSERT_FALSE(asked.empty()) << "the drag asked the host for nothing";
    EXPECT_EQ(asked.back().getWidth(), c.w);
    EXPECT_EQ(asked.back().getHeight(), c.h);
    EXPECT_EQ(asked.back().left, 0);
    EXPECT_EQ(asked.back().top, 0);
  }
}

TEST_F(EditorHostTest, TheDraggedSizeFollowsTheHostAndSurvivesReopenAndState) {
  mFrame->SetAcceptResize(true);
  Attach();
  ASSERT_TRUE(WaitDrawn());
  DragGrip(100, 0);
  ASSERT_FALSE(mFrame->ResizeRequests().empty());
  EXPECT_EQ(Size().getWidth(), 820);
  EXPECT_EQ(Size().getHeight(), 364);

  // The host resizes its window; the editor's window follows it.
  XResizeWindow(mDpy, mParent, 820, 364);
  XSync(mDpy, False);
  XWindowAttributes attrs = {};
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          return XGetWindowAttributes(mDpy, EditorWindow(), &attrs) &&
                                 attrs.width == 820 && attrs.height == 364;
                        }))
      << "the editor's window did not follow its parent: " << attrs.width << "x" << attrs.height;
  Settled().Save("host_editor_820x364");

  Remove();
  mView = mPlugin->CreateView();
  EXPECT_EQ(Size().getWidth(), 820) << "the host's size query after close";
  EXPECT_EQ(Size().getHeight(), 364);
  mView->release();
  mView = nullptr;

  Attach();
  ASSERT_TRUE(XGetWindowAttributes(mDpy, EditorWindow(), &attrs));
  EXPECT_EQ(attrs.width, 820) << "reopened at the last size";
  EXPECT_EQ(attrs.height, 364);
  Remove();

  const std::vector<uint8_t> state = mPlugin->GetState();
  auto other = ondrel_test::MakePlugin(*mModule);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->SetState(state));
  Steinberg::IPlugView* view = other->CreateView();
  ViewRect r{};
  ASSERT_EQ(view->getSize(&r), Steinberg::kResultOk);
  EXPECT_EQ(r.getWidth(), 820) << "the saved chunk carries the size";
  EXPECT_EQ(r.getHeight(), 364);
  view->release();
}

TEST_F(EditorHostTest, AParentOffTheRatioIsConformedThroughTheHost) {
  struct Case {
    int w, h;
    bool asks;
    int askW, askH;
  };
  const Case cases[] = {
      {900, 320, true, 900, 400}, {720, 322, false, 0, 0}, {720, 324, true, 720, 320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    XResizeWindow(mDpy, mParent, static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
    XSync(mDpy, False);
    mFrame->ClearResizeRequests();
    Attach();
    ASSERT_TRUE(WaitDrawn());
    const auto& asked = mFrame->ResizeRequests();
    if (c.asks) {
      ASSERT_EQ(asked.size(), 1u) << "asked once, when first placed";
      EXPECT_EQ(asked[0].getWidth(), c.askW);
      EXPECT_EQ(asked[0].getHeight(), c.askH);
    } else {
      EXPECT_TRUE(asked.empty());
    }
    // The host's window itself is left alone.
    XWindowAttributes attrs = {};
    ASSERT_TRUE(XGetWindowAttributes(mDpy, mParent, &attrs));
    EXPECT_EQ(attrs.width, c.w);
    EXPECT_EQ(attrs.height, c.h);
    Remove();
  }
}

TEST_F(EditorHostTest, AHiddenWindowIsConformedAgainWhenItComesBack) {
  XResizeWindow(mDpy, mParent, 900, 320);
  XSync(mDpy, False);
  Attach();
  ASSERT_TRUE(WaitDrawn());
  ASSERT_EQ(mFrame->ResizeRequests().size(), 1u) << "asked when first placed";

  XUnmapWindow(mDpy, mTop);  // the host hides (or iconifies) its window
  XSync(mDpy, False);
  Tick(20);
  EXPECT_EQ(mFrame->ResizeRequests().size(), 1u) << "asked while hidden";

  XMapWindow(mDpy, mTop);
  XSync(mDpy, False);
  EXPECT_TRUE(PumpUntil([&] { Tick(); }, [&] { return mFrame->ResizeRequests().size() == 2u; }))
      << "not conformed again when shown";
  Tick(20);
  EXPECT_EQ(mFrame->ResizeRequests().size(), 2u) << "asked again without a change";
  EXPECT_EQ(mFrame->ResizeRequests().back().getHeight(), 400);
}

// ---- Edits told to the host ---------------------------------------------------------------

// A drag is one gesture: one begin, one perform for every value the panel set, one end.
// The performs are the plain values at the pointer normalised by the parameter's range, and
// the instance (engine, registry slot) follows them as it follows any change.
TEST_F(EditorHostTest, ASliderDragIsOneGestureWhosePerformsAreTheValuesThePanelSet) {
  struct Step {
    int x;         // pointer, panel units (the panel is at its design size)
    double plain;  // what the slider sets there
  };
  struct Case {
    const char* what;
    uint32_t id;
    double min, max;
    std::vector<Step> steps;  // the press, then each move while held
    double tolerance;         // of the performed value; 0 where the scale is exact
  };
  const std::vector<Case> cases = {
      {"Mix, off both ends and back",
       kMixId,
       -24.0,
       24.0,
       {{594, 0.0}, {629, 12.0}, {700, 24.0}, {559, -12.0}, {0, -24.0}},
       0.0},
      // The logarithmic scale works in single precision.
      {"Release, middle and ends",
       kReleaseId,
       5.0,
       2000.0,
       {{438, 100.0}, {368, 5.0}, {508, 2000.0}},
       1e-6},
  };
  Attach();
  ASSERT_TRUE(WaitDrawn());
  Listen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mHandler->ClearCalls();
    PointAt(c.steps[0].x, 105);
    mInput->Button(1, true);
    Tick(2);
    for (size_t i = 1; i < c.steps.size(); ++i) PointAt(c.steps[i].x, 105);
    mInput->Button(1, false);
    Tick(2);
    mInput->MoveTo(5, 5);
    Tick(2);

    const std::vector<Call>& calls = mHandler->Calls();
    ASSERT_EQ(calls.size(), c.steps.size() + 2);
    EXPECT_EQ(calls.front(), (Call{'b', c.id, 0}));
    EXPECT_EQ(calls.back(), (Call{'e', c.id, 0}));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Call& p = calls[i + 1];
      EXPECT_EQ(p.kind, 'p') << "call " << i + 1;
      EXPECT_EQ(p.id, c.id) << "call " << i + 1;
      const double want = (c.steps[i].plain - c.min) / (c.max - c.min);
      if (c.tolerance == 0.0) {
        EXPECT_EQ(p.value, want) << "step " << i;
      } else {
        EXPECT_NEAR(p.value, want, c.tolerance) << "step " << i;
      }
    }
    // The instance holds what the host was last told.
    EXPECT_DOUBLE_EQ(mPlugin->GetParamNormalized(c.id), calls[calls.size() - 2].value);
  }

  // The engine's side followed: the registry slot publishes the last values.
  ondrel_test::Segment seg;
  ASSERT_TRUE(seg);
  const auto names = seg.ActiveNames();
  ASSERT_EQ(names.size(), 1u);
  const auto slot = seg.Copy(seg.FindActive(names[0].c_str()));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->mixDb, -24.0f);
  EXPECT_NEAR(slot->releaseMs, 2000.0f, 1e-3f);
}

// A press on the role selector is a whole gesture of its own, also on the current role;
// the host hears the list value, index / (count - 1).
TEST_F(EditorHostTest, ARoleClickIsOneGestureWithTheListValue) {
  struct Case {
    int x;
    double normalized;
  };
  const Case cases[] = {{360, 0.5}, {264, 0.0}, {264, 0.0}, {450, 1.0}, {312, 0.5}};
  Attach();
  ASSERT_TRUE(WaitDrawn());
  Listen();
  for (const Case& c : cases) {
    SCOPED_TRACE("x = " + std::to_string(c.x));
    mHandler->ClearCalls();
    ClickAt(c.x, 164);
    EXPECT_EQ(
        mHandler->Calls(),
        (std::vector<Call>{{'b', kRoleId, 0}, {'p', kRoleId, c.normalized}, {'e', kRoleId, 0}}));
    EXPECT_EQ(mPlugin->GetParamNormalized(kRoleId), c.normalized);
  }
}

TEST_F(EditorHostTest, OtherButtonsEditNothing) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  Listen();
  const double mix = mPlugin->GetParamNormalized(kMixId);
  const double role = mPlugin->GetParamNormalized(kRoleId);
  for (int button : {2, 3}) {
    SCOPED_TRACE("button " + std::to_string(button));
    PointAt(594, 105);  // a slider: press, drag, release
    mInput->Button(button, true);
    Tick(2);
    PointAt(700, 105);
    mInput->Button(button, false);
    Tick(2);
    PointAt(264, 164);  // the role selector
    mInput->Button(button, true);
    Tick(2);
    mInput->Button(button, false);
    Tick(2);
    mInput->MoveTo(5, 5);
    Tick(2);
    EXPECT_TRUE(mHandler->Calls().empty()) << mHandler->Calls().size() << " calls";
    EXPECT_EQ(mPlugin->GetParamNormalized(kMixId), mix);
    EXPECT_EQ(mPlugin->GetParamNormalized(kRoleId), role);
  }
}

// The host must never be left inside a gesture: an editor that goes while a slider is
// held ends it, and the release that follows reaches nobody.
TEST_F(EditorHostTest, AnEditorClosedMidDragEndsItsGesture) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  Listen();
  PointAt(594, 105);
  mInput->Button(1, true);
  Tick(2);
  PointAt(629, 105);
  Remove();
  mInput->Button(1, false);
  mInput->MoveTo(5, 5);
  XSync(mDpy, False);
  const std::vector<Call> want = {
      {'b', kMixId, 0}, {'p', kMixId, 0.5}, {'p', kMixId, 0.75}, {'e', kMixId, 0}};
  EXPECT_EQ(mHandler->Calls(), want);
}

// Values the host sets (playback of automation, a state load) move the panel, and the
// host is never told its own changes back as edits; a load is one restart, which the host
// hears from the editor's next tick, after its own call has returned (the test host ends the
// process if the plug-in calls its handler from inside the load).
TEST_F(EditorHostTest, HostChangesMoveThePanelWithoutEchoAndALoadIsOneRestart) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  ASSERT_TRUE(mPlugin->SetParamNormalized(kMixId, 0.5));
  const std::vector<uint8_t> saved = mPlugin->GetState();
  Listen();

  // Automation played back: a parameter point in a processed block.
  const Image before = Settled();
  std::vector<float> l(256, 0.0f), r(256, 0.0f);
  float* io[2] = {l.data(), r.data()};
  ASSERT_TRUE(mPlugin->Process(io, io, 256, {{kMixId, 0.9}}));
  Image after;
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] {
                          after = Panel();
                          return before.CountDiff(after, 524, 88, 665, 123) > 50;
                        }))
      << "the Mix slider did not follow the automation";
  EXPECT_TRUE(mHandler->Calls().empty()) << "automation was told back to the host";

  // A state load, as hosts do it for a single-object plug-in: the component, then the
  // controller with the same bytes.
  const Image automated = Settled();
  ASSERT_TRUE(mPlugin->SetState(saved));
  ASSERT_TRUE(mPlugin->SetControllerComponentState(saved));
  EXPECT_TRUE(mHandler->Calls().empty());
  Tick();
  EXPECT_EQ(mHandler->Calls(),
            (std::vector<Call>{{'r', 0, double(Steinberg::Vst::kParamValuesChanged)}}));
  Tick();
  EXPECT_EQ(mHandler->Calls().size(), 1u) << "one load, one notice";
  EXPECT_EQ(mPlugin->GetParamNormalized(kMixId), 0.5);
  EXPECT_TRUE(PumpUntil([&] { Tick(); },
                        [&] { return automated.CountDiff(Panel(), 524, 88, 665, 123) > 50; }))
      << "the Mix slider did not follow the loaded state";
}

// ---- Rename -----------------------------------------------------------------------------------

TEST_F(EditorHostTest, RenameThroughThePromptReachesPanelRegistryAndState) {
  struct Case {
    const char* what;
    std::function<void()> keys;
    std::string expect;  // empty: the name stays
  };
  const std::vector<Case> cases = {
      {"typed name, trimmed",
       [this] {
         mInput->Type("  Bass Drum  ");
         mInput->Key(XK_Return);
       },
       "Bass Drum"},
      {"Escape changes nothing",
       [this] {
         mInput->Type("Nope");
         mInput->Key(XK_Escape);
       },
       ""},
      {"an all-space answer changes nothing",
       [this] {
         mInput->Type("    ");
         mInput->Key(XK_Return);
       },
       ""},
      {"pasted from the clipboard",
       [this] {
         mInput->Key(XK_v, true);
         // The text comes from the clipboard's owner over a few ticks.
         for (int i = 0; i < 20; ++i) Tick();
         mInput->Key(XK_Return);
       },
       "Pasted Name"},
      {"a long name keeps whole characters within the 63 bytes a slot holds",
       [this] {
         mOffer = std::string(62, 'x') + "\xC3\xA9 and more";  // the e-acute would straddle byte 63
         XSetSelectionOwner(mDpy, mClipboard, mClipOwner, CurrentTime);
         mInput->Key(XK_v, true);
         for (int i = 0; i < 20; ++i) Tick();
         mInput->Key(XK_Return);
       },
       std::string(62, 'x')},
  };
  Attach();
  ASSERT_TRUE(WaitDrawn());
  mOffer = "Pasted Name";
  XSetSelectionOwner(mDpy, mClipboard, mClipOwner, CurrentTime);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string chunkBefore = ChunkName(mPlugin->GetState());
    const Image before = Settled();
    OpenRenamePrompt();
    c.keys();
    ASSERT_TRUE(PumpUntil([&] { Tick(); }, [&] { return PromptWindow() == 0; }))
        << "the prompt stayed open";
    const Image after = Settled();
    const int nameChanged = before.CountDiff(after, 180, 2, 540, 32);
    const std::string chunk = ChunkName(mPlugin->GetState());
    ondrel_test::Segment seg;
    ASSERT_TRUE(seg);
    if (c.expect.empty()) {
      EXPECT_EQ(chunk, chunkBefore);
      EXPECT_EQ(nameChanged, 0);
    } else {
      EXPECT_EQ(chunk, c.expect) << "the next saved chunk";
      EXPECT_GE(seg.FindActive(c.expect.c_str()), 0) << "the registry slot";
      EXPECT_GT(nameChanged, 20) << "the panel's name line";
      after.Save(std::string("host_editor_renamed_") +
                 (c.expect == "Bass Drum" ? "typed" : "pasted"));
    }
  }
}

TEST_F(EditorHostTest, WhileThePromptIsOpenThePanelRedrawsAndIgnoresPresses) {
  Attach();
  ASSERT_TRUE(WaitDrawn());
  const double role = mPlugin->GetParamNormalized(kRoleId);
  OpenRenamePrompt();

  const Image before = Settled();
  ASSERT_TRUE(mPlugin->SetParamNormalized(kSensitivityId, 0.05));
  EXPECT_TRUE(
      PumpUntil([&] { Tick(); },
                [&] { return before.CountDiff(Panel(), 0, 0, before.width, before.height) > 50; }))
      << "the panel stopped redrawing behind the prompt";

  ClickAt(360, 164);  // the role selector
  EXPECT_EQ(mPlugin->GetParamNormalized(kRoleId), role)
      << "a press reached the panel while the prompt was open";

  mInput->Key(XK_Escape);
  ASSERT_TRUE(PumpUntil([&] { Tick(); }, [&] { return PromptWindow() == 0; }));
  ClickAt(360, 164);
  EXPECT_NE(mPlugin->GetParamNormalized(kRoleId), role)
      << "the same press works once the prompt is gone";
}

}  // namespace
