// The drawing resources over the editor's life: made at every realize and gone at every
// unrealize (the font and logo come back each time), the GL loader run once per process,
// and a panel without a font drawn as shapes alone.
#include "EditorHarness.h"
#include "editor/EditorTestSeams.h"

#include <gtest/gtest.h>

using namespace ondrel;

namespace {

using edtest::EditorWindow;
using edtest::Frame;
using edtest::kAccentRgb;
using edtest::kClearRgb;
using edtest::kPanelRgb;
using edtest::Near;

int NameInk(const Frame& f) { return f.CountUnlike(280, 6, 440, 24, kClearRgb, 40); }

// Dark strokes of the logo inside the solid part of the accent badge.
int LogoInk(const Frame& f) {
  int n = 0;
  for (int y = 13; y < 31; ++y)
    for (int x = 20; x < 38; ++x) n += f.At(x, y).r < 150 ? 1 : 0;
  return n;
}

TEST(EditorResources, EveryRealizeLoadsFontAndLogoAgain) {
  auto plugin = edtest::MakePlugin();
  EditorWindow win;
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(win.Open(plugin.get(), 720, 320)) << win.Error();
    OndrelUI* ui = win.ui();
    ASSERT_NE(ui->mVG, nullptr);
    EXPECT_GE(ui->mFont, 0);
    EXPECT_GE(ui->mLogoImage, 0);
    const Frame f = win.Grab();
    ASSERT_TRUE(f.Valid());
    f.Save("resources_cycle" + std::to_string(cycle));
    EXPECT_GT(NameInk(f), 40);
    EXPECT_GT(LogoInk(f), 10);
    EXPECT_TRUE(Near(f.At(18, 11), kAccentRgb, 3)) << "badge";
    win.Close();
  }
  EXPECT_EQ(test_seams::GlLoaderRuns(), 1);
}

TEST(EditorResources, TwoEditorsAtOnceShareTheLoaderRun) {
  auto a = edtest::MakePlugin();
  auto b = edtest::MakePlugin();
  EditorWindow winA, winB;
  ASSERT_TRUE(winA.Open(a.get(), 720, 320)) << winA.Error();
  ASSERT_TRUE(winB.Open(b.get(), 720, 320)) << winB.Error();
  EXPECT_NE(winA.ui()->mVG, nullptr);
  EXPECT_NE(winB.ui()->mVG, nullptr);
  EXPECT_EQ(test_seams::GlLoaderRuns(), 1);
  // Closing one leaves the other drawing.
  winA.Close();
  winB.Tick(2);
  EXPECT_GT(NameInk(winB.Grab()), 40);
}

TEST(EditorResources, WithoutAFontThePanelIsShapesOnly) {
  auto plugin = edtest::MakePlugin();
  EditorWindow win;
  test_seams::SetFontUnavailable(true);
  const bool opened = win.Open(plugin.get(), 720, 320);
  test_seams::SetFontUnavailable(false);
  ASSERT_TRUE(opened) << win.Error();
  OndrelUI* ui = win.ui();
  EXPECT_EQ(ui->mFont, -1);
  win.PointerTo(360, 250);  // a hovered region would show a hint, if there were text
  win.Tick(2);
  const Frame f = win.Grab();
  ASSERT_TRUE(f.Valid());
  f.Save("resources_no_font");

  EXPECT_EQ(NameInk(f), 0) << "no instance name";
  EXPECT_EQ(f.CountUnlike(16, 304, 690, 319, kClearRgb, 3), 0) << "no hint";
  // Inside the peer box and the Release track only their own fills remain.
  int foreign = 0;
  for (int y = 96; y < 118; ++y)
    for (int x = 372; x < 504; ++x)
      if (!Near(f.At(x, y), kAccentRgb, 3) && !Near(f.At(x, y), kPanelRgb, 3)) ++foreign;
  // The fill's right edge is one anti-aliased column.
  EXPECT_LE(foreign, 22) << "no slider value";
  EXPECT_EQ(f.CountUnlike(200, 50, 520, 66, kPanelRgb, 3), 0) << "no peer text";
  // The shapes are all there.
  EXPECT_TRUE(Near(f.At(18, 11), kAccentRgb, 3)) << "badge";
  EXPECT_GT(LogoInk(f), 10) << "logo";
  EXPECT_TRUE(Near(f.At(415, 158), kAccentRgb, 3)) << "role highlight";
  EXPECT_TRUE(Near(f.At(380, 94), kAccentRgb, 3)) << "Release fill";

  // The next realize has its font again.
  win.Close();
  ASSERT_TRUE(win.Open(plugin.get(), 720, 320)) << win.Error();
  EXPECT_GE(win.ui()->mFont, 0);
  EXPECT_GT(NameInk(win.Grab()), 40);
}

// Events of a view that carries no editor are answered and change nothing; in particular
// a realize event does not run the GL loader.
TEST(EditorResources, EventsOfAViewWithoutEditorAreIgnored) {
  const int runsBefore = test_seams::GlLoaderRuns();
  PuglWorld* world = puglNewWorld(PUGL_MODULE, 0);
  ASSERT_NE(world, nullptr);
  PuglView* view = puglNewView(world);
  ASSERT_NE(view, nullptr);
  for (PuglEventType type : {PUGL_REALIZE, PUGL_UNREALIZE, PUGL_EXPOSE, PUGL_BUTTON_PRESS,
                             PUGL_MOTION, PUGL_CONFIGURE}) {
    PuglEvent ev{};
    ev.type = type;
    EXPECT_EQ(OndrelUI::EventCallback(view, &ev), PUGL_SUCCESS) << "event type " << type;
  }
  EXPECT_EQ(test_seams::GlLoaderRuns(), runsBefore);
  puglFreeView(view);
  puglFreeWorld(world);
}

}  // namespace
