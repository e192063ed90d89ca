// The editor draws a frame only when what it shows has changed, and none while its window
// cannot be seen. Frames are counted by the editor itself; what they show is read back.
#include "EditorHarness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ondrel;

namespace {

using edtest::EditorWindow;
using edtest::Frame;
using edtest::kAccentRgb;
using edtest::kPanelRgb;
using edtest::Near;
using edtest::ToString;

// The fixture owns a plug-in and the window its editor lives in. ui is borrowed from the plug-in,
// so it may be used only from a successful Open until TearDown closes the window.
class DrawOnDemandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = edtest::MakePlugin();
    ASSERT_TRUE(win.Open(plugin.get(), 720, 320)) << win.Error();
    ui = win.ui();
  }
  // The window goes first because its Close calls CloseWindow through a raw pointer to the
  // plug-in.
  void TearDown() override {
    win.Close();
    plugin.reset();
  }
  // Frames drawn by n ticks.
  uint64_t FramesOver(int n) {
    const uint64_t before = ui->mFramesDrawn;
    win.Tick(n);
    return ui->mFramesDrawn - before;
  }
  // Writes straight into the ring of the plug-in's own registry slot, holding the registry lock,
  // so no audio has to run. A failed ASSERT here only returns from this helper: the calling test
  // is marked failed but carries on.
  void AppendEnvelope(float value, int points = 40) {
    std::vector<float> env(static_cast<size_t>(points), value);
    Registry* reg = plugin->mSHM.GetRegistry();
    ASSERT_NE(reg, nullptr);
    RegistryLock lock(reg, RegistryLock::kLong);
    ASSERT_TRUE(lock.Held());
    RingAppend(*plugin->mSHM.OwnSlot(), env.data(), static_cast<uint32_t>(env.size()));
  }

  std::unique_ptr<Ondrel> plugin;
  EditorWindow win;
  OndrelUI* ui = nullptr;
};

TEST_F(DrawOnDemandTest, EachChangeDrawsOneFrameAndIdleTicksNone) {
  ASSERT_GT(ui->mFramesDrawn, 0u) << "the opened editor has drawn";
  EXPECT_EQ(FramesOver(30), 0u) << "idle";

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // Declared ahead of the table because the lambdas capture it by reference. The rows depend on
  // their order: the followed peer and its new name need the peer that an earlier row creates, and
  // the last row destroys it.
  auto peer = std::unique_ptr<Ondrel>();
  const Change changes[] = {
      {"a parameter set by the host", [&] { plugin->GetParam(kSensitivity)->Set(0.9); }},
      {"the role", [&] { plugin->GetParam(kRoleParam)->Set(kRoleSender); }},
      {"the instance's name", [&] { plugin->SetInstanceName("Kick bus"); }},
      {"a peer appearing", [&] { peer = edtest::MakePlugin(); }},
      {"the followed peer", [&] { plugin->mSHM.SetRemoteId(peer->mSHM.mId); }},
      {"the peer's name", [&] { peer->SetInstanceName("Snare"); }},
      {"new scope values", [&] { AppendEnvelope(0.3f); }},
      {"the pointer hovering a slider",
       [&] {
         win.PointerTo(100, 100);
         win.DeliverInput();
       }},
      {"the pointer leaving it",
       [&] {
         win.PointerTo(100, 20);
         win.DeliverInput();
       }},
      {"a peer going", [&] { peer.reset(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Counted from before the change, so a frame drawn during the change itself, as input dispatch
    // may do, is included as well as one drawn by the tick. Two frames for one change would fail.
    const uint64_t before = ui->mFramesDrawn;
    c.make();
    win.Tick();
    EXPECT_EQ(ui->mFramesDrawn - before, 1u);
    EXPECT_EQ(FramesOver(5), 0u) << "nothing more once it is shown";
  }

  // A press and a drag on a slider: one frame for each step that changes the panel.
  win.PointerTo(300, 105);
  win.DeliverInput();
  // Lets the hover over the slider be drawn before counting starts, so the next count holds the
  // press alone.
  win.Tick();
  uint64_t before = ui->mFramesDrawn;
  win.Button(1, true);
  // No tick follows here: the frame has to come from dispatching the input itself.
  win.DeliverInput();
  EXPECT_EQ(ui->mFramesDrawn - before, 1u) << "the press";
  before = ui->mFramesDrawn;
  win.PointerTo(320, 105);
  win.DeliverInput();
  EXPECT_EQ(ui->mFramesDrawn - before, 1u) << "the drag";
  before = ui->mFramesDrawn;
  win.Button(1, false);
  win.DeliverInput();
  EXPECT_EQ(ui->mFramesDrawn - before, 1u) << "the release";
  EXPECT_EQ(FramesOver(5), 0u);
}

TEST_F(DrawOnDemandTest, ArrivingScopeValuesDrawOneFramePerTick) {
  for (int i = 0; i < 20; ++i) {
    // Each round appends 40 points of a new level, from 0.1 at i = 0 to 0.48 at i = 19. The single
    // frame expected shows that drawing goes by tick, not by number of points.
    AppendEnvelope(0.1f + 0.02f * static_cast<float>(i));
    EXPECT_EQ(FramesOver(1), 1u) << "tick " << i;
  }
  EXPECT_EQ(FramesOver(10), 0u) << "the sender stopped";
}

TEST_F(DrawOnDemandTest, AHiddenWindowDrawsNothingAndCatchesUpWhenShown) {
  const Frame shown = win.Grab();
  ASSERT_TRUE(shown.Valid());
  // This pixel lies just right of where the fill ends at 0.5, so it has the panel's colour now and
  // turns to the accent colour once the value reaches 0.79.
  EXPECT_TRUE(Near(shown.At(150, 94), kPanelRgb, 3))
      << "Sensitivity 0.5: " << ToString(shown.At(150, 94));

  // The host hides its window; the editor's own window stays mapped inside it.
  XUnmapWindow(win.display(), win.parentWindow());
  XSync(win.display(), False);
  // The ticks right after the unmapping count too, so not even one late frame is allowed.
  uint64_t drawn = FramesOver(3);
  for (int i = 0; i < 30; ++i) {
    // Ends at 0.5 + 0.01 * 29 = 0.79, the value the pixel check expects after the window is shown
    // again.
    plugin->GetParam(kSensitivity)->Set(0.5 + 0.01 * i);
    AppendEnvelope(0.2f + 0.01f * static_cast<float>(i));
    drawn += FramesOver(1);
  }
  EXPECT_EQ(drawn, 0u) << "frames drawn while hidden";

  XMapRaised(win.display(), win.parentWindow());
  XSync(win.display(), False);
  win.Tick(3);
  EXPECT_GE(ui->mFramesDrawn, 1u);
  const Frame again = win.Grab();
  ASSERT_TRUE(again.Valid());
  again.Save("draw_on_demand_shown_again");
  EXPECT_TRUE(Near(again.At(150, 94), kAccentRgb, 3))
      << "Sensitivity 0.79 after showing again: " << ToString(again.At(150, 94));
  EXPECT_EQ(FramesOver(10), 0u) << "idle again";
}

}  // namespace
