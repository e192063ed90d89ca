// The panel answering real X pointer input (XTest) in its window: the double-click on the
// name, cycling the followed peer, slider presses and drags, the role selector, and the
// buttons and places that must do nothing.
#include "EditorHarness.h"
#include "editor/SliderScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace ondrel;

namespace {

using edtest::EditorWindow;
using edtest::Frame;

constexpr int kLeft = 1, kMiddle = 2, kRight = 3;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

uint64_t OwnSlotFollowedId(Ondrel& p) {
  Registry* reg = p.mSHM.GetRegistry();
  RegistryLock lock(reg, RegistryLock::kLong);
  if (!lock) return ~0ull;
  return p.mSHM.OwnSlot()->followedId;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = edtest::MakePlugin();
    ASSERT_TRUE(win.Open(plugin.get(), 720, 320)) << win.Error();
    ui = win.ui();
  }
  void TearDown() override {
    win.Button(kLeft, false);
    win.Close();
    plugin.reset();
  }
  double Param(int i) { return plugin->GetParam(i)->Value(); }
  // Press (and hold) the left button at a panel position; the press is dispatched.
  void PressAt(int x, int y, int button = kLeft) {
    win.PointerTo(x, y);
    win.DeliverInput();
    win.Button(button, true);
    win.DeliverInput();
  }
  void ReleaseButton(int button = kLeft) {
    win.Button(button, false);
    win.DeliverInput();
  }
  void ClickAt(int x, int y, int button = kLeft) {
    PressAt(x, y, button);
    ReleaseButton(button);
  }
  // A click where the pointer already is, dispatched as one batch of input.
  void ClickHere() {
    win.Button(kLeft, true);
    win.Button(kLeft, false);
    win.DeliverInput();
  }

  std::unique_ptr<Ondrel> plugin;
  EditorWindow win;
  OndrelUI* ui = nullptr;
};

TEST_F(InputTest, DoubleClickOnTheNameRaisesTheRenameRequest) {
  struct Step {
    double pauseBefore;  // seconds since the previous press on the name
    bool raises;
  };
  const Step steps[] = {
      {0.0, false},               // the very first press never does
      {0.6, false},               // too slow
      {0.1, true},  {0.1, true},  // a third quick press raises it again
      {0.6, false},
  };
  win.PointerTo(200, 20);
  win.DeliverInput();
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("press " + std::to_string(++n));
    Sleep(s.pauseBefore);
    ClickHere();
    EXPECT_EQ(ui->mRenameRequested, s.raises ? 1 : 0);
    EXPECT_EQ(ui->mDragId, kRegionNone) << "the name captures nothing";
    ui->mRenameRequested = 0;  // as the tick does when it serves the request
  }

  // A quick second press elsewhere is no double-click on the name.
  Sleep(0.6);
  ClickHere();
  ASSERT_EQ(ui->mRenameRequested, 0);
  Sleep(0.1);
  ClickAt(100, 250);
  EXPECT_EQ(ui->mRenameRequested, 0);
}

TEST_F(InputTest, RenameRequestOpensThePromptAndPressesWaitForIt) {
  win.PointerTo(200, 20);
  win.DeliverInput();
  ClickHere();
  ClickHere();
  ASSERT_EQ(ui->mRenameRequested, 1);
  win.Tick();  // the tick serves the request
  EXPECT_EQ(ui->mRenameRequested, 0);
  ASSERT_NE(ui->mPrompt, nullptr) << "the tick opened no prompt";

  // While it is open, presses on the panel do nothing.
  const double mix = Param(kMix);
  PuglButtonEvent press{};
  press.type = PUGL_BUTTON_PRESS;
  press.button = 0;
  press.x = 650;
  press.y = 105;
  PuglEvent ev{};
  ev.button = press;
  OndrelUI::EventCallback(ui->mView, &ev);
  EXPECT_EQ(Param(kMix), mix);
  EXPECT_EQ(ui->mDragId, kRegionNone);
}

TEST_F(InputTest, PeerLineCyclesThroughTheLivePeersAndBackToNone) {
  auto kick = edtest::MakePlugin();
  auto snare = edtest::MakePlugin();
  auto hats = edtest::MakePlugin();
  kick->SetInstanceName("Kick");
  snare->SetInstanceName("Snare");
  hats->SetInstanceName("Hats");
  hats->GetParam(kRoleParam)->Set(kRoleReceiver);
  hats->OnParamChange(kRoleParam);
  win.Tick(2);
  ASSERT_EQ(ui->mPeers.size(), 3u);

  const auto warningInk = [](const Frame& f) {
    int n = 0;
    for (int y = 46; y < 68; ++y)
      for (int x = 172; x < 548; ++x) {
        const edtest::Rgb c = f.At(x, y);
        n += (c.r > 150 && c.g < 130 && c.b < 110) ? 1 : 0;
      }
    return n;
  };

  struct Step {
    Ondrel* peer;
    const char* name;
    bool warning;  // a receiver publishes no envelope of its own
  };
  const Step steps[] = {
      {kick.get(), "Kick", false},
      {snare.get(), "Snare", false},
      {hats.get(), "Hats", true},
      {nullptr, "", false},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("press " + std::to_string(++n));
    ClickAt(360, 57);
    win.Tick(2);
    const uint64_t id = s.peer != nullptr ? s.peer->mSHM.mId : 0;
    EXPECT_EQ(ui->mRemoteId, id);
    EXPECT_EQ(OwnSlotFollowedId(*plugin), id);
    EXPECT_STREQ(plugin->mPersistedPeerName, s.name);
    const Frame f = win.Grab();
    f.Save("input_peer_step" + std::to_string(n));
    if (s.warning) {
      EXPECT_GT(warningInk(f), 30) << "following a receiver is shown as a warning";
    } else {
      EXPECT_EQ(warningInk(f), 0);
    }
  }
}

TEST_F(InputTest, SliderPressesJumpAndDragsFollowThePointer) {
  struct Press {
    int param;
    int x;
    double value;
  };
  const Press presses[] = {
      {kRelease, 368, 5.0},     {kRelease, 508, 2000.0}, {kRelease, 438, 100.0},
      {kSensitivity, 126, 0.5}, {kMix, 594, 0.0},        {kAttack, 212, 0.1},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(std::string(kSliders[p.param].name) + " at x " + std::to_string(p.x));
    ClickAt(p.x, 105);
    EXPECT_NEAR(Param(p.param), p.value, p.value * 1e-4 + 1e-4);
    EXPECT_EQ(ui->mDragId, kRegionNone) << "released";
  }

  // Mix held at 0 dB: the value follows the pointer's x only and pins at the ends.
  PressAt(594, 105);
  EXPECT_EQ(ui->mDragId, kRegionMix);
  struct Move {
    int x, y;
    double value;
  };
  const Move moves[] = {{700, 105, 24.0}, {0, 105, -24.0}, {650, 300, 19.2}, {524, 10, -24.0}};
  for (const Move& m : moves) {
    win.PointerTo(m.x, m.y);
    win.DeliverInput();
    EXPECT_NEAR(Param(kMix), m.value, 1e-4) << "dragged to " << m.x << "," << m.y;
  }
  EXPECT_NEAR(Param(kRelease), 100.0, 1e-2) << "a drag moves only the held slider";
  ReleaseButton();
  win.PointerTo(650, 105);
  win.DeliverInput();
  EXPECT_NEAR(Param(kMix), -24.0, 1e-4) << "motion after the release moves nothing";

  // The panel draws what was set.
  win.Tick(2);
  win.Grab().Save("input_sliders");
}

// Forwards everything to the plug-in and writes down the parameter gestures of the editor.
class GestureLog final : public EditorDelegate {
 public:
  explicit GestureLog(Ondrel& plugin) : p(plugin) {}
  const char* InstanceName() const override { return p.InstanceName(); }
  void SetInstanceName(const char* name) override { p.SetInstanceName(name); }
  const char* PersistedPeerName() const override { return p.PersistedPeerName(); }
  void SetPersistedPeerName(const char* name) override { p.SetPersistedPeerName(name); }
  double ParamValue(int index) const override { return p.ParamValue(index); }
  void BeginParamGesture(int index) override {
    log.push_back("begin " + std::to_string(index));
    p.BeginParamGesture(index);
  }
  void SetParamFromUI(int index, double value) override {
    log.push_back("set " + std::to_string(index));
    p.SetParamFromUI(index, value);
  }
  void EndParamGesture(int index) override {
    log.push_back("end " + std::to_string(index));
    p.EndParamGesture(index);
  }
  void GetEditorSize(int& w, int& h) const override { p.GetEditorSize(w, h); }
  void StoreEditorSize(int w, int h) override { p.StoreEditorSize(w, h); }
  void ResizeEditorFromUI(int w, int h) override { p.ResizeEditorFromUI(w, h); }
  void EditorTicked() override { p.EditorTicked(); }
  iplug::IEditorHost* EditorHost() const override { return p.EditorHost(); }
  OndrelSHM& RegistryClient() override { return p.RegistryClient(); }

  Ondrel& p;
  std::vector<std::string> log;
};

TEST_F(InputTest, EveryParameterWriteIsInsideOneGesture) {
  GestureLog instance(*plugin);
  ASSERT_TRUE(win.Open(plugin.get(), 720, 320, &instance)) << win.Error();
  ui = win.ui();
  using Log = std::vector<std::string>;

  // A slider: begun and set at the press, set on every move, ended at the release.
  PressAt(594, 105);
  EXPECT_EQ(instance.log, (Log{"begin 3", "set 3"}));
  win.PointerTo(700, 105);
  win.DeliverInput();
  win.PointerTo(650, 105);
  win.DeliverInput();
  EXPECT_EQ(instance.log, (Log{"begin 3", "set 3", "set 3", "set 3"}));
  ReleaseButton();
  EXPECT_EQ(instance.log, (Log{"begin 3", "set 3", "set 3", "set 3", "end 3"}));
  EXPECT_NEAR(Param(kMix), 19.2, 1e-4) << "the values reached the plug-in";

  // A role click is a whole gesture, and holding it sets nothing more.
  instance.log.clear();
  PressAt(264, 164);
  win.PointerTo(450, 164);
  win.DeliverInput();
  ReleaseButton();
  EXPECT_EQ(instance.log, (Log{"begin 4", "set 4", "end 4"}));
  EXPECT_EQ(plugin->GetParam(kRoleParam)->Int(), kRoleSender);

  // Presses that write nothing open no gesture: peer line, scope, name, grip.
  instance.log.clear();
  for (const auto& [x, y] : {std::pair{360, 57}, {300, 250}, {360, 20}, {710, 310}}) {
    ClickAt(x, y);
  }
  EXPECT_TRUE(instance.log.empty()) << instance.log.front();

  // An editor that goes while a slider is held still ends its gesture.
  instance.log.clear();
  PressAt(126, 105);
  win.Close();
  EXPECT_EQ(instance.log, (Log{"begin 0", "set 0", "end 0"}));
}

TEST_F(InputTest, RoleSelectorSegmentsSplitAtTheirBoundaries) {
  struct Case {
    int x;
    int role;
  };
  const Case cases[] = {{216, kRoleSender},   {311, kRoleSender}, {312, kRoleReceiver},
                        {407, kRoleReceiver}, {408, kRoleBoth},   {504, kRoleBoth}};
  for (const Case& c : cases) {
    plugin->GetParam(kRoleParam)->Set((c.role + 1) % 3);
    ClickAt(c.x, 164);
    EXPECT_EQ(plugin->GetParam(kRoleParam)->Int(), c.role) << "x " << c.x;
  }
  // The choice reaches the plug-in's engine and its slot, not just the parameter.
  ClickAt(260, 164);
  EXPECT_EQ(plugin->mRole, kRoleSender);
}

TEST_F(InputTest, OtherButtonsAndEmptyPlacesDoNothing) {
  auto peer = edtest::MakePlugin();
  win.Tick(2);
  const double mix = Param(kMix);
  const int role = plugin->GetParam(kRoleParam)->Int();

  for (int button : {kMiddle, kRight}) {
    SCOPED_TRACE("button " + std::to_string(button));
    ClickAt(650, 105, button);  // Mix slider
    ClickAt(250, 164, button);  // role Sender
    ClickAt(360, 57, button);   // peer line
    ClickAt(710, 310, button);  // grip
    EXPECT_EQ(Param(kMix), mix);
    EXPECT_EQ(plugin->GetParam(kRoleParam)->Int(), role);
    EXPECT_EQ(ui->mRemoteId, 0u);
    EXPECT_EQ(ui->mDragId, kRegionNone);
  }

  // Any button's release ends a held slider.
  PressAt(650, 105);
  ASSERT_EQ(ui->mDragId, kRegionMix);
  const double held = Param(kMix);
  win.Button(kRight, true);
  win.DeliverInput();
  win.Button(kRight, false);
  win.DeliverInput();
  EXPECT_EQ(ui->mDragId, kRegionNone);
  win.PointerTo(530, 105);
  win.DeliverInput();
  EXPECT_EQ(Param(kMix), held);
  ReleaseButton();

  // A left press on the scope captures nothing: hover tracking goes on while it is held.
  PressAt(360, 250);
  EXPECT_EQ(ui->mDragId, kRegionNone);
  win.PointerTo(711, 311);
  win.DeliverInput();
  EXPECT_EQ(ui->mHoverId, kRegionGrip);
  ReleaseButton();
  EXPECT_EQ(Param(kMix), held);
}

}  // namespace
