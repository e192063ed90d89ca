// The plug-in view and the editor's services, through the probe bundle: platform types,
// attach and remove, size negotiation with the host, content scale, and registration
// on the host's run loop (whichever order the host hands over the frame, never
// unregistering inside our own callback).
#include "Support.h"

#include <unistd.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace fwtest;
using vst3host::PlugFrame;
using vst3host::Query;
using vst3host::Ref;
using vst3host::RunLoop;

namespace {

// An arbitrary value that is never dereferenced: the probe only records it and returns it as its
// window.
void* const kParent = reinterpret_cast<void*>(0x5A5A01);

// Gives each test its own module, plug-in, view, run loop and frame. The frame is not handed to
// the view here, so each test decides whether and when setFrame happens.
struct ViewFixture : ::testing::Test {
  void SetUp() override {
    mod = LoadProbe();
    ASSERT_TRUE(mod);
    plug = MakeProbe(*mod);
    ASSERT_TRUE(plug);
    view = Ref<IPlugView>(plug->CreateView());
    ASSERT_TRUE(view);
    loop = RunLoop::Make();
    frame = PlugFrame::Make(loop.get());
  }
  void TearDown() override {
    // The view goes before the plug-in, because releasing a view that is still attached closes the
    // editor, and that calls into the plug-in.
    view = Ref<IPlugView>();
    plug.reset();
  }
  // Returns a snapshot taken from a fresh state chunk, so it has to be read again after each step
  // whose effect is tested.
  probe::Diag Diag() { return DiagOf(*plug); }
  // Besides returning the size, this is a call from the host into the view, which some tests use
  // to let a deferred unregistration finish.
  ViewRect Size() {
    ViewRect r{};
    EXPECT_EQ(view->getSize(&r), kResultOk);
    return r;
  }
  // Converts the action to the normalized value of its step: with six actions, kActResizeInTick is
  // 2 / 5 = 0.4. The probe acts on it at its next timer tick, not here.
  void SetAction(probe::Action a) {
    ASSERT_TRUE(plug->SetParamNormalized(probe::kAction,
                                         static_cast<double>(a) / (probe::kNumActions - 1)));
  }

  // Members are destroyed in reverse order, so the module that holds the plug-in's code goes last.
  std::unique_ptr<vst3host::Module> mod;
  std::unique_ptr<vst3host::Plugin> plug;
  Ref<IPlugView> view;
  Ref<RunLoop> loop;
  Ref<PlugFrame> frame;
};

TEST_F(ViewFixture, PlatformTypesAndInterfaces) {
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kInvalidArgument);
  EXPECT_TRUE(Query<IPlugViewContentScaleSupport>(view.get()));
  // Asking for the base interface must give the view's own pointer, since hosts compare these
  // pointers to recognise an object.
  EXPECT_EQ(Query<FUnknown>(view.get()).get(), static_cast<FUnknown*>(view.get()));
  // An unknown or null view name yields no view at all.
  EXPECT_EQ(plug->Controller()->createView("other"), nullptr);
  EXPECT_EQ(plug->Controller()->createView(nullptr), nullptr);
  EXPECT_EQ(view->canResize(), kResultTrue);
}

TEST_F(ViewFixture, AttachOpensTheEditorOnlyForASupportedTypeAndRemoveClosesIt) {
  EXPECT_EQ(view->attached(kParent, kPlatformTypeNSView), kResultFalse);
  EXPECT_EQ(view->attached(kParent, nullptr), kResultFalse);
  // Neither refused attach got as far as OpenWindow.
  EXPECT_EQ(Diag().opens, 0);

  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  probe::Diag d = Diag();
  EXPECT_EQ(d.opens, 1);
  EXPECT_EQ(d.lastParent, reinterpret_cast<uint64_t>(kParent));
  // The editor host has to be in place before OpenWindow runs, because the probe registers on the
  // run loop from inside that call.
  EXPECT_EQ(d.editorHostAtOpen, 1);
  EXPECT_EQ(d.closes, 0);
  ASSERT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(Diag().closes, 1);
  // Removing again, or releasing the removed view, closes nothing more.
  ASSERT_EQ(view->removed(), kResultOk);
  view = Ref<IPlugView>();
  EXPECT_EQ(Diag().closes, 1);
}

// There is no removed() call here: dropping the last reference alone must close the editor and
// take its timer and descriptor off the host's loop.
TEST_F(ViewFixture, ReleasingAnAttachedViewClosesTheEditorAndLeavesTheRunLoop) {
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  ASSERT_EQ(loop->TimerCount(), 1u);
  view = Ref<IPlugView>();
  EXPECT_EQ(Diag().closes, 1);
  EXPECT_EQ(loop->TimerCount(), 0u);
  EXPECT_EQ(loop->HandlerCount(), 0u);
}

TEST_F(ViewFixture, NoEditorWithoutUserInterface) {
  // The knob is read while an instance is being made, so it must be set before MakeProbe. The
  // fixture's own plug-in already exists and keeps its editor.
  ScopedEnv env("FWPROBE_NO_UI");
  auto noUi = MakeProbe(*mod);
  EXPECT_EQ(noUi->CreateView(), nullptr);
}

TEST_F(ViewFixture, SizeFollowsTheHostWithinThePlugInsRule) {
  ViewRect r = Size();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 200);

  // checkSizeConstraint asks the plug-in's rule (200..1000 wide, height = width / 2) and
  // moves only the right and bottom edges.
  struct Row {
    ViewRect in, out;
  };
  // In the last row the width is 600, so the height becomes 300 and the bottom edge 20 + 300 =
  // 320; the origin stays at 10, 20.
  const Row rows[] = {{{0, 0, 100, 100}, {0, 0, 200, 100}},
                      {{0, 0, 500, 250}, {0, 0, 500, 250}},
                      {{0, 0, 500, 300}, {0, 0, 500, 250}},
                      {{0, 0, 2000, 50}, {0, 0, 1000, 500}},
                      {{10, 20, 610, 420}, {10, 20, 610, 320}}};
  for (const auto& row : rows) {
    // Works on a copy, because the call adjusts the rectangle in place.
    ViewRect v = row.in;
    ASSERT_EQ(view->checkSizeConstraint(&v), kResultOk);
    EXPECT_EQ(v.left, row.out.left);
    EXPECT_EQ(v.top, row.out.top);
    EXPECT_EQ(v.right, row.out.right) << row.in.right;
    EXPECT_EQ(v.bottom, row.out.bottom) << row.in.bottom;
  }
  EXPECT_EQ(Diag().parentResizes, 0);  // a check changes nothing

  // 600 by 300 already meets the rule, so it reaches the editor unchanged and becomes the stored
  // size.
  ViewRect big{0, 0, 600, 300};
  ASSERT_EQ(view->onSize(&big), kResultOk);
  probe::Diag d = Diag();
  EXPECT_EQ(d.parentResizes, 1);
  EXPECT_EQ(d.lastResizeW, 600);
  EXPECT_EQ(d.lastResizeH, 300);
  r = Size();
  EXPECT_EQ(r.right, 600);
  EXPECT_EQ(r.bottom, 300);
  EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
  EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
}

TEST_F(ViewFixture, FixedSizeEditorIgnoresHostResizes) {
  ScopedEnv env("FWPROBE_FIXED_SIZE");
  auto fixed = MakeProbe(*mod);
  Ref<IPlugView> v(fixed->CreateView());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->canResize(), kResultFalse);
  ViewRect big{0, 0, 600, 300};
  // The host gets kResultOk although nothing changes: the editor hears of no resize and the width
  // stays 400.
  EXPECT_EQ(v->onSize(&big), kResultOk);
  EXPECT_EQ(DiagOf(*fixed).parentResizes, 0);
  ViewRect r{};
  ASSERT_EQ(v->getSize(&r), kResultOk);
  EXPECT_EQ(r.right, 400);
}

// Runs both orders on the same view, so the second pass also shows that a removed view can be
// attached again.
TEST_F(ViewFixture, RunLoopRegistrationWhicheverOrderTheFrameArrives) {
  for (bool frameFirst : {true, false}) {
    SCOPED_TRACE(frameFirst ? "frame before attach" : "frame after attach");
    if (frameFirst) {
      ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    }
    ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(Diag().runLoopActiveAtOpen, frameFirst ? 1 : 0);
    if (!frameFirst) {
      // The editor asked for the run loop while no frame was set. Nothing is registered yet, but
      // the request is kept and takes effect in setFrame.
      EXPECT_EQ(loop->TimerCount(), 0u);
      ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    }
    ASSERT_EQ(loop->TimerCount(), 1u);
    EXPECT_EQ(loop->TimerIntervals(), std::vector<uint64_t>{16});
    ASSERT_EQ(loop->HandlerCount(), 1u);
    // Each OpenWindow makes a new descriptor, so it is read again in every pass.
    const int fd = Diag().eventFd;
    EXPECT_EQ(loop->HandlerFds(), std::vector<int>{fd});

    // A tick reaches the editor, which sees its timer as active.
    const int ticks = Diag().ticks;
    loop->FireAllTimers();
    probe::Diag d = Diag();
    EXPECT_EQ(d.ticks, ticks + 1);
    EXPECT_EQ(d.runLoopActiveAtTick, 1);
    // Readiness of the registered descriptor reaches the editor too.
    const uint64_t one = 1;
    // An eventfd takes writes of eight bytes. The number is valid here because the probe runs in
    // the test's own process.
    ASSERT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    loop->RunOnce();
    EXPECT_EQ(Diag().fdEvents, d.fdEvents + 1);

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(loop->TimerCount(), 0u);
    EXPECT_EQ(loop->HandlerCount(), 0u);
    // Without taking the frame back, the second pass would start with one set and would not test
    // the late arrival.
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
  }
  EXPECT_EQ(loop->UnregisterInCallbackCount(), 0);
}

// A frame that offers no run loop must not stop the editor from opening or closing; the probe just
// finds its registration inactive.
TEST_F(ViewFixture, HostWithoutRunLoopGivesNoTicksAndNoTrouble) {
  auto bare = PlugFrame::Make(nullptr);
  ASSERT_EQ(view->setFrame(bare.get()), kResultOk);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(Diag().runLoopActiveAtOpen, 0);
  ASSERT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(Diag().closes, 1);
}

// Taking the frame away ends the registration but not the editor, which stays open and needs no
// new attach when the frame returns.
TEST_F(ViewFixture, FrameWithdrawnWhileAttachedLeavesTheRunLoop) {
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  ASSERT_EQ(loop->TimerCount(), 1u);
  ASSERT_EQ(view->setFrame(nullptr), kResultOk);
  EXPECT_EQ(loop->TimerCount(), 0u);
  EXPECT_EQ(loop->HandlerCount(), 0u);
  // Handed back, the same editor registers again.
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  EXPECT_EQ(loop->TimerCount(), 1u);
  loop->FireAllTimers();
  // Only the tick after the frame came back is counted.
  EXPECT_EQ(Diag().ticks, 1);
}

// The editor detaches from within the host's timer callback, where unregistering is not allowed.
// Its ticks stop at once, while the timer and descriptor stay on the host's loop until a later
// host call.
TEST_F(ViewFixture, DetachInsideATickIsDeferredUntilTheHostCallsAgain) {
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  SetAction(probe::kActDetachInTick);
  loop->FireAllTimers();
  EXPECT_EQ(Diag().ticks, 1);
  EXPECT_EQ(loop->UnregisterInCallbackCount(), 0);
  // Still registered with the host, but cut loose: further ticks reach nobody.
  EXPECT_EQ(loop->TimerCount(), 1u);
  loop->FireAllTimers();
  EXPECT_EQ(Diag().ticks, 1);
  // The next call from the host (outside our callbacks) completes the unregistration.
  Size();
  EXPECT_EQ(loop->TimerCount(), 0u);
  EXPECT_EQ(loop->HandlerCount(), 0u);
  EXPECT_EQ(loop->UnregisterInCallbackCount(), 0);
}

// Attaching again from inside a tick must not leave the old timer running beside the new one,
// which would show as two ticks in a round.
TEST_F(ViewFixture, ReattachInsideATickReplacesTheRegistration) {
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  SetAction(probe::kActReattachInTick);
  loop->FireAllTimers();
  EXPECT_EQ(loop->UnregisterInCallbackCount(), 0);
  // Without this the last round would attach again from inside its tick instead of testing the
  // settled registration.
  SetAction(probe::kActNone);
  Size();
  EXPECT_EQ(loop->TimerCount(), 1u);
  EXPECT_EQ(loop->HandlerCount(), 1u);
  loop->FireAllTimers();
  EXPECT_EQ(Diag().ticks, 2);  // exactly one live timer: one tick per round
}

TEST_F(ViewFixture, EditorResizeGoesThroughTheHostFrame) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "host accepts" : "host refuses");
    frame->SetAcceptResize(accept);
    // Requests from the earlier pass would otherwise be counted in the check for exactly one.
    frame->ClearResizeRequests();
    ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    SetAction(probe::kActResizeInTick);
    // Read in each pass because the size has grown: the first pass goes from 400 to 420 and asks
    // for 420 by 210.
    const int before = Size().right;
    const int resizes = Diag().parentResizes;
    loop->FireAllTimers();
    ASSERT_EQ(frame->ResizeRequests().size(), 1u);
    const ViewRect req = frame->ResizeRequests()[0];
    EXPECT_EQ(req.left, 0);
    EXPECT_EQ(req.top, 0);
    EXPECT_EQ(req.right, before + 20);
    EXPECT_EQ(req.bottom, (before + 20) / 2);
    probe::Diag d = Diag();
    EXPECT_EQ(d.resizeAccepted, accept ? 1 : 0);
    // An accepting host applies the size back through onSize.
    EXPECT_EQ(d.parentResizes, resizes + (accept ? 1 : 0));
    // The stored size follows the editor's request either way.
    EXPECT_EQ(Size().right, before + 20);
    SetAction(probe::kActNone);
    ASSERT_EQ(view->removed(), kResultOk);
  }
  EXPECT_EQ(loop->UnregisterInCallbackCount(), 0);
}

TEST_F(ViewFixture, ContentScaleReachesTheEditor) {
  auto scale = Query<IPlugViewContentScaleSupport>(view.get());
  ASSERT_TRUE(scale);
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  // The probe samples the scale only in its tick, so a timer round has to come before each look at
  // the record.
  loop->FireAllTimers();
  EXPECT_EQ(Diag().contentScale, 1.0f);
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
  // Zero and negative factors are refused, and the 2.0 set before them stays in force.
  EXPECT_EQ(scale->setContentScaleFactor(0.0f), kInvalidArgument);
  EXPECT_EQ(scale->setContentScaleFactor(-1.0f), kInvalidArgument);
  loop->FireAllTimers();
  EXPECT_EQ(Diag().contentScale, 2.0f);
}

// The plug-in has one editor and two views claim it. The later attach opens it again without a
// close, and from then on only the second view's removal closes it.
TEST_F(ViewFixture, ASecondViewTakesTheEditorOverAndTheFirstDoesNotCloseIt) {
  Ref<IPlugView> second(plug->CreateView());
  ASSERT_TRUE(second);
  ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  ASSERT_EQ(second->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(Diag().opens, 2);
  ASSERT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(Diag().closes, 0);
  ASSERT_EQ(second->removed(), kResultOk);
  EXPECT_EQ(Diag().closes, 1);
}

}  // namespace
