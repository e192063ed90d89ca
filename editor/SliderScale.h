#pragma once
// What the drawing and the mouse handling share about the four continuous controls:
// their rows and the mapping between a value and a slider position. The role labels come
// with the parameter table.
#include "engine/Parameters.h"

#include <array>

namespace ondrel {

struct SliderSpec {
  const char* name;
  float min;
  float max;
  bool logarithmic;  // position proportional to ln(value)
};

// The range comes from the parameter table; only the scale is the editor's own.
constexpr SliderSpec SliderOf(EOndrelParam p, bool logarithmic) {
  return {kParamSpecs[p].name, static_cast<float>(kParamSpecs[p].min),
          static_cast<float>(kParamSpecs[p].max), logarithmic};
}

// Slider index == parameter index == region id.
inline constexpr std::array<SliderSpec, 4> kSliders = {{
    SliderOf(kSensitivity, false),
    SliderOf(kAttack, true),
    SliderOf(kRelease, true),
    SliderOf(kMix, false),
}};

// Slider position in 0..1 of a parameter value; values outside the range pin to the ends.
float paramToNorm(float value, const SliderSpec& spec);
// Parameter value at a slider position; the position is limited to 0..1 first.
float normToParam(float norm, const SliderSpec& spec);

}  // namespace ondrel
