#include "editor/SliderScale.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {
// The floor keeps ln() finite should a logarithmic row ever start at 0.
float LogLo(const SliderSpec& spec) { return std::log(std::max(0.001f, spec.min)); }
float LogHi(const SliderSpec& spec) { return std::log(spec.max); }

float Clamp01(float n) {
  // A NaN position is treated as the left end rather than leaking into a parameter.
  if (!(n > 0.0f)) return 0.0f;
  return n > 1.0f ? 1.0f : n;
}
}  // namespace

float paramToNorm(float value, const SliderSpec& spec) {
  float n;
  if (spec.logarithmic) {
    const float lo = LogLo(spec);
    const float hi = LogHi(spec);
    n = (std::log(std::max(spec.min, value)) - lo) / (hi - lo);
  } else {
    n = (value - spec.min) / (spec.max - spec.min);
  }
  return Clamp01(n);
}

float normToParam(float norm, const SliderSpec& spec) {
  const float n = Clamp01(norm);
  if (spec.logarithmic) {
    const float lo = LogLo(spec);
    const float hi = LogHi(spec);
    return std::exp(lo + n * (hi - lo));
  }
  return spec.min + n * (spec.max - spec.min);
}

}  // namespace ondrel
