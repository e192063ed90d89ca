// A process whose GL functions cannot be loaded: the first realize fails, every later
// one fails at once without loading again, nothing is drawn, and the panel still takes
// input. The loader runs once per process, so this is a process of its own.
#include "EditorHarness.h"
#include "editor/EditorTestSeams.h"

#include <gtest/gtest.h>

using namespace ondrel;

namespace {

using edtest::EditorWindow;
using edtest::Frame;

int AccentPixels(const Frame& f) {
  int n = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) n += edtest::Near(f.At(x, y), edtest::kAccentRgb, 40) ? 1 : 0;
  return n;
}

TEST(GlLoaderFailure, EveryRealizeFailsAndNothingIsDrawn) {
  test_seams::SetGlLoaderFails(true);
  auto first = edtest::MakePlugin();
  auto second = edtest::MakePlugin();
  EditorWindow winA, winB;
  ASSERT_TRUE(winA.Open(first.get(), 720, 320)) << winA.Error();
  OndrelUI* ui = winA.ui();
  EXPECT_EQ(ui->mVG, nullptr);
  EXPECT_EQ(ui->mLogoImage, -1);
  EXPECT_EQ(test_seams::GlLoaderRuns(), 1);

  // The realize event reports the failure, and a repeat fails without a new load.
  PuglEvent realize{};
  realize.type = PUGL_REALIZE;
  EXPECT_EQ(OndrelUI::EventCallback(ui->mView, &realize), PUGL_FAILURE);
  EXPECT_EQ(ui->CreateResources(), PUGL_FAILURE);
  EXPECT_EQ(ui->mVG, nullptr);

  ASSERT_TRUE(winB.Open(second.get(), 720, 320)) << winB.Error();
  EXPECT_EQ(winB.ui()->mVG, nullptr);
  EXPECT_EQ(test_seams::GlLoaderRuns(), 1);
  winB.Close();  // it lies over the first one

  winA.Tick(3);
  const Frame f = winA.Grab();
  ASSERT_TRUE(f.Valid());
  f.Save("gl_loader_failure");
  EXPECT_EQ(AccentPixels(f), 0) << "something of the panel was drawn";

  // Input still reaches the panel: a press on the Mix slider sets it.
  winA.Click(1, 650, 105);
  EXPECT_NEAR(first->GetParam(kMix)->Value(), 19.2, 1e-4);
}

}  // namespace
