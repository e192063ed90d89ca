// What the panel shows, read back from the real editor's X window: the palette and the
// elements at their design positions, slider fills from the parameter values, the role
// highlight, the scope trace, the grip highlight and hint line on hover, and how the
// design space is scaled and centred in views of other sizes.
#include "EditorHarness.h"
#include "editor/EditorTestSeams.h"
#include "editor/SliderScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

using edtest::EditorWindow;
using edtest::Frame;
using edtest::kAccentRgb;
using edtest::kClearRgb;
using edtest::kPanelRgb;
using edtest::kScopeRgb;
using edtest::Near;
using edtest::Rgb;
using edtest::ToString;

// Pixel of a design position under the mapping the last drawing pass recorded.
Rgb AtDesign(const Frame& f, const OndrelUI& ui, float dx, float dy) {
  return f.At(static_cast<int>(std::floor((dx + ui.mOffsetX) * ui.mScale + ui.mOriginX)),
              static_cast<int>(std::floor((dy + ui.mOffsetY) * ui.mScale + ui.mOriginY)));
}

// Width of an accent fill over a panel-coloured track, from the red channel's coverage
// along one row (anti-aliased edges count by their coverage).
float FillWidth(const Frame& f, int x0, int y) {
  float w = 0.0f;
  for (int x = x0; x < x0 + 140; ++x) {
    const float c = static_cast<float>(f.At(x, y).r - kPanelRgb.r) /
                    static_cast<float>(kAccentRgb.r - kPanelRgb.r);
    w += std::clamp(c, 0.0f, 1.0f);
  }
  return w;
}

// Topmost row of the scope trace in column x (the trace blends over the scope box).
int TraceTop(const Frame& f, int x) {
  for (int y = 209; y < 304; ++y) {
    if (f.At(x, y).r > 80) return y;
  }
  return 304;
}

// Puts `env` into the instance's own ring, as its audio would have published it.
void AppendToOwnRing(Ondrel& plugin, const std::vector<float>& env) {
  Registry* reg = plugin.mSHM.GetRegistry();
  ASSERT_NE(reg, nullptr);
  RegistryLock lock(reg, RegistryLock::kLong);
  ASSERT_TRUE(lock.Held());
  RingAppend(*plugin.mSHM.OwnSlot(), env.data(), static_cast<uint32_t>(env.size()));
}

bool IsOrange(Rgb c) { return c.r - c.b > 80; }

class PanelDrawTest : public ::testing::Test {
 protected:
  void OpenAt(int w, int h) {
    // An editor still open on the previous instance is closed before that instance goes.
    win.Close();
    plugin = edtest::MakePlugin();
    ASSERT_TRUE(win.Open(plugin.get(), w, h)) << win.Error();
    ui = win.ui();
  }
  void TearDown() override {
    win.Close();
    plugin.reset();
  }

  std::unique_ptr<Ondrel> plugin;
  EditorWindow win;
  OndrelUI* ui = nullptr;
};

TEST_F(PanelDrawTest, DefaultPanelAtDesignSize) {
  OpenAt(720, 320);
  const Frame f = win.Grab();
  ASSERT_TRUE(f.Valid());
  f.Save("panel_720x320");
  EXPECT_FLOAT_EQ(ui->mScale, 1.0f);
  EXPECT_FLOAT_EQ(ui->mOffsetX, 0.0f);
  EXPECT_FLOAT_EQ(ui->mOffsetY, 0.0f);

  struct Probe {
    const char* what;
    int x, y;
    Rgb colour;
  };
  const Probe probes[] = {
      {"clear, top-left corner", 4, 4, kClearRgb},
      {"clear, right of the peer box", 600, 57, kClearRgb},
      {"clear, left of the scope", 8, 250, kClearRgb},
      {"logo badge corner", 18, 11, kAccentRgb},
      {"peer box", 180, 50, kPanelRgb},
      {"Sensitivity track beyond the fill", 190, 94, kPanelRgb},
      {"Sensitivity fill", 60, 94, kAccentRgb},
      {"role box edge", 217, 164, kPanelRgb},
      {"role Sender, not selected", 225, 158, kPanelRgb},
      {"role Receiver, not selected", 321, 158, kPanelRgb},
      {"role Both, selected", 415, 158, kAccentRgb},
      {"scope box", 30, 230, kScopeRgb},
  };
  for (const Probe& p : probes) {
    EXPECT_TRUE(Near(f.At(p.x, p.y), p.colour, 3))
        << p.what << " at " << p.x << "," << p.y << " is " << ToString(f.At(p.x, p.y));
  }

  // Fill widths from the default values: Sensitivity 0.5, Attack 5 ms, Release 80 ms, Mix 0 dB.
  const float expected[4] = {70.0f, 79.3f, 64.8f, 70.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(FillWidth(f, 56 + 156 * i, 94), expected[i], 0.6f) << kSliders[i].name;
  }

  // Texts are there (name, peer line, slider values), and no hint while nothing is hovered.
  EXPECT_GT(f.CountUnlike(280, 6, 440, 24, kClearRgb, 40), 40) << "instance name";
  EXPECT_GT(f.CountUnlike(200, 50, 520, 66, kPanelRgb, 40), 40) << "peer text";
  EXPECT_GT(f.CountUnlike(400, 100, 476, 114, kAccentRgb, 60), 10) << "Release value";
  EXPECT_EQ(f.CountUnlike(16, 306, 690, 319, kClearRgb, 3), 0) << "hint line";
}

TEST_F(PanelDrawTest, SliderFillFollowsTheParameterValue) {
  OpenAt(720, 320);
  struct Case {
    int param;
    double value;
    float width;
  };
  const Case cases[] = {
      {kRelease, 5.0, 0.0f},  // zero-width fill at the minimum
      {kRelease, 2000.0, 140.0f}, {kAttack, 100.0, 140.0f},
      {kMix, -12.0, 35.0f},       {kSensitivity, 0.25, 35.0f},
  };
  for (const Case& c : cases) {
    plugin->GetParam(c.param)->Set(c.value);
    win.Tick(2);
    const Frame f = win.Grab();
    ASSERT_TRUE(f.Valid());
    EXPECT_NEAR(FillWidth(f, 56 + 156 * c.param, 94), c.width, 0.6f)
        << kSliders[c.param].name << " = " << c.value;
  }
}

TEST_F(PanelDrawTest, ScopeTraceIsScaledToTheBuffersPeak) {
  OpenAt(720, 320);
  // The own envelope (role Both): zeros, a plateau at 0.5 and one at 0.25.
  std::vector<float> env(kScopeLen, 0.0f);
  std::fill(env.begin() + 1000, env.begin() + 1200, 0.5f);
  std::fill(env.begin() + 3000, env.begin() + 3200, 0.25f);
  // A corrupt ring's values are passed over; they neither set the scale nor draw.
  env[4000] = std::numeric_limits<float>::quiet_NaN();
  env[4500] = std::numeric_limits<float>::infinity();
  env[5000] = -1.0f;
  ASSERT_NO_FATAL_FAILURE(AppendToOwnRing(*plugin, env));
  win.Tick(2);
  const Frame f = win.Grab();
  ASSERT_TRUE(f.Valid());
  f.Save("panel_scope_trace");

  // Column 124 holds the 0.5 plateau (values 1001..1009), column 349 the 0.25 one.
  const int peakX = static_cast<int>(22.0f + 676.0f * 124.0f / 675.0f);
  const int halfX = static_cast<int>(22.0f + 676.0f * 349.0f / 675.0f);
  EXPECT_NEAR(TraceTop(f, peakX), 298 - 84, 1) << "the peak rises 84 units";
  EXPECT_NEAR(TraceTop(f, halfX), 298 - 42, 1) << "half the peak rises 42 units";
  EXPECT_GE(TraceTop(f, 600), 297) << "a silent column stays on the baseline";
  for (int i : {4000, 4500, 5000}) {
    const int x =
        static_cast<int>(22.0f + 676.0f * static_cast<float>(i * 676 / kScopeLen) / 675.0f);
    EXPECT_GE(TraceTop(f, x), 297) << "value " << i;
  }
  // The trace colour over the scope box.
  EXPECT_TRUE(Near(f.At(peakX, 260), Rgb{165, 143, 66}, 8)) << ToString(f.At(peakX, 260));

  // A quiet buffer is not blown up to full height: the peak counts as at least 0.05.
  std::fill(env.begin(), env.end(), 0.0f);
  std::fill(env.begin() + 1000, env.begin() + 1200, 0.025f);
  ASSERT_NO_FATAL_FAILURE(AppendToOwnRing(*plugin, env));
  win.Tick(2);
  const Frame quiet = win.Grab();
  EXPECT_NEAR(TraceTop(quiet, peakX), 298 - 42, 1);
}

// Pixels whose channels differ between two frames of one size by more than one step.
int CountDiffering(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    for (size_t ch = 0; ch < 3; ++ch) {
      if (std::abs(static_cast<int>(a.rgb[i + ch]) - static_cast<int>(b.rgb[i + ch])) > 1) {
        ++n;
        break;
      }
    }
  }
  return n;
}

// The still layer (the panel without the scope, redrawn only when something else
// changes) gives the frame a direct pass gives: at the design size and at a scale with
// fractional pixel positions, and after a change that arrives together with new scope
// values.
TEST_F(PanelDrawTest, StillLayerFrameEqualsADirectPass) {
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{720, 320}, Case{1000, 450}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    OpenAt(c.w, c.h);
    const auto append = [&](float level) {
      std::vector<float> env(kScopeLen);
      for (size_t i = 0; i < env.size(); ++i) {
        env[i] = level * static_cast<float>((i * 37) % 1000) / 1000.0f;
      }
      AppendToOwnRing(*plugin, env);
    };
    const auto direct = [&] {
      test_seams::SetPanelLayer(false);
      ui->mDirty = true;
      win.Tick();
      const Frame f = win.Grab();
      test_seams::SetPanelLayer(true);
      ui->mDirty = true;
      win.Tick();
      return f;
    };

    append(0.4f);
    win.PointerTo(static_cast<int>((360.0f + ui->mOffsetX) * ui->mScale),
                  static_cast<int>((250.0f + ui->mOffsetY) * ui->mScale));
    win.DeliverInput();
    win.Tick(2);
    const Frame layered = win.Grab();
    ASSERT_TRUE(layered.Valid());
    layered.Save("still_layer_" + std::to_string(c.w));
    EXPECT_EQ(CountDiffering(layered, direct()), 0) << "scope, hint line";

    // A parameter moves while the scope moves: the layer is redrawn, not reused.
    plugin->GetParam(kSensitivity)->Set(0.95);
    append(0.7f);
    win.Tick();
    const Frame changed = win.Grab();
    ASSERT_TRUE(changed.Valid());
    EXPECT_GT(CountDiffering(layered, changed), 0) << "the change shows";
    EXPECT_TRUE(Near(AtDesign(changed, *ui, 180, 94), kAccentRgb, 3))
        << "Sensitivity 0.95: " << ToString(AtDesign(changed, *ui, 180, 94));
    EXPECT_EQ(CountDiffering(changed, direct()), 0) << "after the change";
  }
}

// The former drawing order, kept for the benchmarks' side-by-side figures (each element's
// shapes and texts in turn, every line its own stroke), draws the same panel as the two
// passes, with a hint line and the grip highlighted.
TEST_F(PanelDrawTest, FormerDrawOrderDrawsTheSamePanel) {
  OpenAt(720, 320);
  win.PointerTo(710, 312);  // over the grip: its hint and highlight show
  win.DeliverInput();
  win.Tick(2);
  const Frame twoPasses = win.Grab();
  test_seams::SetFormerDrawOrder(true);
  ui->mDirty = true;
  win.Tick();
  const Frame former = win.Grab();
  test_seams::SetFormerDrawOrder(false);
  ASSERT_TRUE(twoPasses.Valid());
  ASSERT_TRUE(former.Valid());
  EXPECT_EQ(CountDiffering(twoPasses, former), 0);
  EXPECT_GT(former.CountUnlike(16, 306, 690, 319, kClearRgb, 3), 20) << "the hint is drawn";
}

// The scope box and trace are computed as pixels; drawn as the renderer's own shapes (a
// rounded rectangle, the envelope as a filled outline) they give the same picture: equal
// to within two steps everywhere but on the outline's anti-aliased edge and in the box's
// rounded corners, at the design size and at a scale with fractional pixel positions.
TEST_F(PanelDrawTest, ScopePixelsMatchTheRenderersShapes) {
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{720, 320}, Case{1000, 450}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    OpenAt(c.w, c.h);
    // A gently sloped envelope, so that its edge crosses a row or two per column.
    std::vector<float> env(kScopeLen);
    for (size_t i = 0; i < env.size(); ++i) {
      env[i] = 0.5f + 0.4f * std::sin(6.2832f * static_cast<float>(i) / 3000.0f);
    }
    ASSERT_NO_FATAL_FAILURE(AppendToOwnRing(*plugin, env));
    win.Tick(2);
    const Frame pixels = win.Grab();
    test_seams::SetPanelLayer(false);
    test_seams::SetPolygonScope(true);
    ui->mDirty = true;
    win.Tick();
    const Frame shapes = win.Grab();
    test_seams::SetPolygonScope(false);
    test_seams::SetPanelLayer(true);
    ASSERT_TRUE(pixels.Valid());
    ASSERT_TRUE(shapes.Valid());
    ASSERT_EQ(pixels.width, shapes.width);
    pixels.Save("scope_pixels_" + std::to_string(c.w));
    shapes.Save("scope_shapes_" + std::to_string(c.w));

    const auto px = [&](float design, float offset) { return (design + offset) * ui->mScale; };
    const float boxX0 = px(16, ui->mOffsetX), boxX1 = px(704, ui->mOffsetX);
    const float boxY0 = px(208, ui->mOffsetY), boxY1 = px(304, ui->mOffsetY);
    const float traceX0 = px(22, ui->mOffsetX), traceX1 = px(698, ui->mOffsetX);
    const float corner = 6.0f * ui->mScale + 1.0f;
    // The first row the trace colours in a column, or -100 where it colours none.
    const auto traceTop = [&](const Frame& f, int x) {
      for (int y = static_cast<int>(boxY0); y < static_cast<int>(boxY1); ++y) {
        if (f.At(x, y).r > 30) return y;
      }
      return -100;
    };
    int traced = 0, differing = 0;
    for (int y = 0; y < pixels.height; ++y) {
      for (int x = 0; x < pixels.width; ++x) {
        const Rgb a = pixels.At(x, y), b = shapes.At(x, y);
        if (std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2) {
          continue;
        }
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const bool inCorner = (cx < boxX0 + corner || cx > boxX1 - corner) &&
                              (cy < boxY0 + corner || cy > boxY1 - corner);
        const bool atTraceEnd = std::abs(cx - traceX0) < 1.5f || std::abs(cx - traceX1) < 1.5f;
        const bool onOutline =
            std::abs(y - traceTop(pixels, x)) <= 2 || std::abs(y - traceTop(shapes, x)) <= 2;
        if (inCorner || atTraceEnd || onOutline) continue;
        if (++differing <= 5) {
          ADD_FAILURE() << "at " << x << "," << y << ": " << ToString(a) << " against "
                        << ToString(b);
        }
      }
    }
    for (int x = static_cast<int>(traceX0) + 2; x < static_cast<int>(traceX1) - 2; ++x) {
      if (traceTop(pixels, x) > 0) ++traced;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(traced, static_cast<int>((traceX1 - traceX0) * 0.9f)) << "the trace is drawn";
  }
}

// The whole road: a sender's audio with one click becomes its envelope in the registry,
// which the next tick copies and the panel draws.
TEST_F(PanelDrawTest, SendersClickShowsInTheScope) {
  OpenAt(720, 320);
  plugin->GetParam(kRoleParam)->Set(kRoleSender);
  plugin->OnParamChange(kRoleParam);
  plugin->SetSampleRate(48000.0);
  plugin->OnReset();
  // One second of audio with a click 0.25 s in: 4000 envelope points. The scope's 1.5 s
  // then hold 0.5 s of nothing before them, so the click sits at (0.5 + 0.25) / 1.5, the
  // middle of the trace.
  constexpr int kBlock = 480;
  std::vector<double> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  for (int b = 0; b < 100; ++b) {
    std::fill(left.begin(), left.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    if (b == 25) {
      for (int i = 0; i < 48; ++i) left[i] = right[i] = (i % 2 == 0 ? 0.9 : -0.9);
    }
    plugin->ProcessBlock(in, out, kBlock);
  }
  win.Tick(2);
  const Frame f = win.Grab();
  ASSERT_TRUE(f.Valid());
  f.Save("panel_scope_click");

  int topX = -1, top = 304;
  for (int x = 22; x < 698; ++x) {
    const int t = TraceTop(f, x);
    if (t < top) {
      top = t;
      topX = x;
    }
  }
  EXPECT_NEAR(top, 298 - 84, 1) << "the loudest column rises the full 84 units";
  const int clickX = 22 + 676 / 2;  // (0.5 s + 0.25 s) of 1.5 s
  EXPECT_GE(topX, clickX - 4);
  EXPECT_LE(topX, clickX + 40) << "the onset peaks just after the click";
  EXPECT_GE(TraceTop(f, clickX - 40), 297) << "nothing before the click";
  EXPECT_GE(TraceTop(f, 690), 290) << "the onset has died away by the end";
}

TEST_F(PanelDrawTest, GripAndHintFollowTheHoveredRegion) {
  OpenAt(720, 320);
  const auto gripOrange = [](const Frame& f) {
    int n = 0;
    for (int y = 304; y < 320; ++y)
      for (int x = 704; x < 720; ++x) n += IsOrange(f.At(x, y)) ? 1 : 0;
    return n;
  };
  const auto hintInk = [](const Frame& f) {
    return f.CountUnlike(16, 304, 690, 319, kClearRgb, 20);
  };

  const Frame rest = win.Grab();
  EXPECT_EQ(gripOrange(rest), 0);
  EXPECT_GT(rest.CountUnlike(704, 304, 720, 320, kClearRgb, 20), 5) << "the grip is drawn at rest";

  win.PointerTo(711, 311);
  win.Tick(2);
  EXPECT_EQ(ui->mHoverId, kRegionGrip);
  const Frame grip = win.Grab();
  grip.Save("panel_grip_hover");
  EXPECT_GT(gripOrange(grip), 8) << "the grip turns accent while hovered";
  EXPECT_GT(hintInk(grip), 50) << "its hint shows";

  win.PointerTo(360, 250);  // the scope: its hint, a grip at rest
  win.Tick(2);
  EXPECT_EQ(ui->mHoverId, kRegionScope);
  const Frame scope = win.Grab();
  EXPECT_EQ(gripOrange(scope), 0);
  EXPECT_GT(hintInk(scope), hintInk(grip)) << "the scope's hint is the longer text";

  win.PointerTo(900, 600);  // out of the view
  win.Tick(2);
  EXPECT_EQ(ui->mHoverId, kRegionNone);
  EXPECT_EQ(hintInk(win.Grab()), 0);

  // The held grip keeps its look and its hint wherever the pointer goes meanwhile.
  win.PointerTo(711, 311);
  win.Tick();
  win.Button(1, true);
  win.Tick();
  ASSERT_EQ(ui->mDragId, kRegionGrip);
  win.PointerTo(706, 290);  // over the scope, within the resize's tolerance
  win.Tick(2);
  EXPECT_EQ(ui->mHoverId, kRegionGrip) << "hover is frozen while a region is held";
  const Frame held = win.Grab();
  held.Save("panel_grip_held");
  win.Button(1, false);
  win.Tick();
  EXPECT_EQ(ui->mDragId, kRegionNone);
  EXPECT_GT(gripOrange(held), 8);
  EXPECT_EQ(hintInk(held), hintInk(grip)) << "the grip's hint, not the scope's";
}

// A host that resizes its window: the view follows, and the next frame is fitted to it.
TEST_F(PanelDrawTest, FollowsItsWindowWhenTheHostResizesIt) {
  OpenAt(720, 320);
  win.ResizeParent(1440, 640);
  for (int i = 0; i < 100 && ui->mViewW != 1440; ++i) win.Tick();
  win.Tick(2);
  EXPECT_EQ(ui->mViewW, 1440);
  EXPECT_EQ(ui->mViewH, 640);
  EXPECT_FLOAT_EQ(ui->mScale, 2.0f);
  const Frame f = win.Grab();
  ASSERT_EQ(f.width, 1440);
  f.Save("panel_resized_1440x640");
  EXPECT_TRUE(Near(AtDesign(f, *ui, 420, 162), kAccentRgb, 3));
  EXPECT_TRUE(Near(AtDesign(f, *ui, 700, 250), kScopeRgb, 3));
}

// The design space is scaled uniformly by the limiting axis (0.4 to 4) and centred; the
// pointer maps back through the same transform.
TEST_F(PanelDrawTest, ScaleAndCentringByViewSize) {
  struct Case {
    int w, h;
    float scale, offX, offY;
  };
  const Case cases[] = {
      {720, 320, 1.0f, 0.0f, 0.0f},
      {1440, 320, 1.0f, 360.0f, 0.0f},  // 360-unit margins left and right
      {1440, 640, 2.0f, 0.0f, 0.0f},
      {720, 640, 1.0f, 0.0f, 160.0f},     // margins above and below
      {200, 100, 0.4f, -110.0f, -35.0f},  // too small: the centre stays, the edges are cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    OpenAt(c.w, c.h);
    const Frame f = win.Grab();
    ASSERT_TRUE(f.Valid());
    ASSERT_EQ(f.width, c.w);
    f.Save("panel_" + std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_NEAR(ui->mScale, c.scale, 1e-5f);
    EXPECT_NEAR(ui->mOffsetX, c.offX, 1e-3f);
    EXPECT_NEAR(ui->mOffsetY, c.offY, 1e-3f);

    EXPECT_TRUE(Near(AtDesign(f, *ui, 420, 162), kAccentRgb, 3)) << "selected role";
    EXPECT_TRUE(Near(AtDesign(f, *ui, 226, 158), kPanelRgb, 3)) << "unselected role";
    EXPECT_TRUE(Near(AtDesign(f, *ui, 360, 250), kScopeRgb, 3)) << "scope";
    if (c.offX > 0) {
      EXPECT_EQ(f.CountUnlike(0, 0, static_cast<int>(c.offX * c.scale) - 1, c.h, kClearRgb, 3), 0);
      EXPECT_EQ(
          f.CountUnlike(c.w - static_cast<int>(c.offX * c.scale) + 1, 0, c.w, c.h, kClearRgb, 3),
          0);
    }
    if (c.offY > 0) {
      EXPECT_EQ(f.CountUnlike(0, 0, c.w, static_cast<int>(c.offY * c.scale) - 1, kClearRgb, 3), 0);
    }

    // A real press on the Sender segment lands there at this size.
    win.Click(1, static_cast<int>((250.0f + ui->mOffsetX) * ui->mScale),
              static_cast<int>((164.0f + ui->mOffsetY) * ui->mScale));
    EXPECT_EQ(plugin->GetParam(kRoleParam)->Int(), kRoleSender);
    win.Tick(2);
    EXPECT_TRUE(Near(AtDesign(win.Grab(), *ui, 226, 158), kAccentRgb, 3)) << "Sender now selected";
    win.Close();
    plugin.reset();
  }
}

}  // namespace
