// The slider scale: the values the panel shows and the values a press sets.
#include "editor/SliderScale.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ondrel;

namespace {

struct Case {
  int row;
  float value;
  float norm;
};

TEST(SliderScale, ParamToNormAtKnownPoints) {
  const float releaseAt80 =
      (std::log(80.0f) - std::log(5.0f)) / (std::log(2000.0f) - std::log(5.0f));
  const Case cases[] = {
      {0, 0.5f, 0.5f},          // linear midpoint
      {3, 0.0f, 0.5f},          // Mix 0 dB sits in the middle
      {2, 80.0f, releaseAt80},  // ~0.463, the default Release
      {1, 5.0f, 0.566f},        // default Attack
      {1, 0.05f, 0.0f},         // below the minimum is raised to it first
      {2, 5000.0f, 1.0f},       // above the range pins to the end
      {3, -30.0f, 0.0f},       {3, 30.0f, 1.0f}, {2, 100.0f, 0.5f},  // geometric mean of 5 and 2000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kSliders[c.row].name) + " " + std::to_string(c.value));
    EXPECT_NEAR(paramToNorm(c.value, kSliders[c.row]), c.norm, 1e-3f);
  }
  EXPECT_NEAR(releaseAt80, 0.463f, 1e-3f);
}

TEST(SliderScale, NormToParamLimitsThePosition) {
  const Case cases[] = {
      {0, 0.5f, 0.5f},    {3, 0.0f, 0.5f},  {2, 100.0f, 0.5f}, {2, 5.0f, -0.2f},  // taken as 0
      {2, 2000.0f, 1.7f},                                                         // taken as 1
      {3, -24.0f, -0.2f}, {3, 24.0f, 1.7f}, {1, 0.1f, 0.0f},   {1, 100.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kSliders[c.row].name) + " at " + std::to_string(c.norm));
    EXPECT_NEAR(normToParam(c.norm, kSliders[c.row]), c.value, std::fabs(c.value) * 1e-4f + 1e-5f);
  }
}

// Dragging a slider and then drawing it must put the fill back where the pointer was.
TEST(SliderScale, MappingsAreInverseOnEveryRow) {
  for (const SliderSpec& spec : kSliders) {
    SCOPED_TRACE(spec.name);
    for (int i = 0; i <= 100; ++i) {
      const float n = static_cast<float>(i) / 100.0f;
      const float v = normToParam(n, spec);
      const float slack = 1e-5f * (spec.max - spec.min);
      EXPECT_GE(v, spec.min - slack);
      EXPECT_LE(v, spec.max + slack);
      EXPECT_NEAR(paramToNorm(v, spec), n, 1e-5f);
    }
  }
}

}  // namespace
