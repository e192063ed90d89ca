#pragma once
// The receiver's gain glide. Each sample moves the gain toward its target by a fixed share
// of the distance: the rise coefficient while the gain is below the target, the fall one
// otherwise. Over a run of samples with one target that is, in closed form,
//   gain(n) = target + (gain - target) * (1 - k)^n,
// so a run carries no chain from sample to sample: the powers come from a table, and each
// sample costs one multiply and one add beside its own scaling. The gain never steps across
// a target it glides to, so the side, and with it the coefficient, only changes where the
// target does: it is chosen once per run.
#include <algorithm>
#include <cmath>

namespace ondrel {

class GainGlide {
 public:
  // Powers tabled per coefficient; a longer run goes on from the gain its table ends at.
  static constexpr int kSpan = 256;

  // Tables the powers of (1 - rise) and (1 - fall), coefficients in (0, 1]. Not while a
  // block runs (the engine calls it from its reset).
  void SetCoefficients(float rise, float fall) {
    Table(rise, mRise);
    Table(fall, mFall);
  }

  // Scales n frames by the gain gliding toward `target`, starting from `gain` and leaving
  // it at the gain of the last frame. A product that is not finite (a NaN or infinite
  // sample, or one that overflows) leaves as silence. Inputs and outputs may be the same
  // buffers.
  void Apply(const float* inL, const float* inR, float* outL, float* outR, int n, float target,
             float& gain) const {
    float g = gain;
    for (int at = 0; at < n; at += kSpan) {
      const int len = std::min(kSpan, n - at);
      const float* powers = target > g ? mRise : mFall;
      const float offset = g - target;
      ScaleGliding(inL + at, inR + at, outL + at, outR + at, len, target, offset, powers);
      g = target + offset * powers[len - 1];
    }
    gain = g;
  }

  // The gains themselves for n frames (the same glide as Apply, without the audio).
  void Fill(float* gains, int n, float target, float& gain) const {
    float g = gain;
    for (int at = 0; at < n; at += kSpan) {
      const int len = std::min(kSpan, n - at);
      const float* powers = target > g ? mRise : mFall;
      const float offset = g - target;
      Gains(gains + at, len, target, offset, powers);
      g = target + offset * powers[len - 1];
    }
    gain = g;
  }

  // Scales n frames by gains of their own, as Apply does.
  static void Scale(const float* inL, const float* inR, float* outL, float* outR, int n,
                    const float* gains) {
    for (int i = 0; i < n; ++i) {
      const float l = inL[i] * gains[i];
      const float r = inR[i] * gains[i];
      outL[i] = std::isfinite(l) ? l : 0.0f;
      outR[i] = std::isfinite(r) ? r : 0.0f;
    }
  }

 private:
  static void Gains(float* __restrict gains, int n, float target, float offset,
                    const float* __restrict powers) {
    for (int i = 0; i < n; ++i) gains[i] = target + offset * powers[i];
  }

  static void Table(float k, float* powers) {
    // In double, so each entry is the float nearest its power rather than the end of a
    // chain of float roundings. Powers too small to move any gain are 0, which keeps the
    // products out of the subnormal range at absurdly low sample rates.
    const double keep = 1.0 - static_cast<double>(k);
    double p = 1.0;
    for (int j = 0; j < kSpan; ++j) {
      p *= keep;
      powers[j] = p < 1e-30 ? 0.0f : static_cast<float>(p);
    }
  }

  static void ScaleGliding(const float* inL, const float* inR, float* outL, float* outR, int n,
                           float target, float offset, const float* powers) {
    for (int i = 0; i < n; ++i) {
      const float g = target + offset * powers[i];
      const float l = inL[i] * g;
      const float r = inR[i] * g;
      outL[i] = std::isfinite(l) ? l : 0.0f;
      outR[i] = std::isfinite(r) ? r : 0.0f;
    }
  }

  float mRise[kSpan] = {};  // (1 - rise)^(j + 1)
  float mFall[kSpan] = {};  // (1 - fall)^(j + 1)
};

}  // namespace ondrel
