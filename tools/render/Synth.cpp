#include "tools/render/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace render {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed-seed generator: the built-in material is the same on every run, so renders
// (and the plots in the documentation) are reproducible.
class Noise {
 public:
  explicit Noise(uint32_t seed) : mState(seed) {}
  float Next() {
    mState ^= mState << 13;
    mState ^= mState >> 17;
    mState ^= mState << 5;
    return static_cast<float>(static_cast<int32_t>(mState)) / 2147483648.0f;
  }

 private:
  uint32_t mState;
};

// One-bar pattern on a sixteenth grid.
enum Voice { kKick, kSnare, kHat, kOpenHat };
struct Hit {
  int step;
  Voice voice;
  float level;
};
constexpr Hit kPattern[] = {
    {0, kKick, 1.0f}, {0, kHat, 0.55f},  {2, kHat, 0.35f},     {4, kSnare, 0.8f},
    {4, kHat, 0.5f},  {6, kHat, 0.35f},  {7, kKick, 0.7f},     {8, kKick, 1.0f},
    {8, kHat, 0.55f}, {10, kKick, 0.8f}, {10, kOpenHat, 0.4f}, {12, kSnare, 0.85f},
    {12, kHat, 0.5f}, {14, kHat, 0.35f}, {15, kHat, 0.25f},
};

double StepSeconds() { return 60.0 / kLoopBpm / 4.0; }
double BarSeconds() { return StepSeconds() * 16.0; }

// Exponential decays are stepped by a constant factor per sample: long renders of the
// built-in material should cost little next to the render itself.
struct Decay {
  Decay(double tau, double fs) : step(std::exp(-1.0 / (tau * fs))) {}
  double Next() {
    const double v = value;
    value *= step;
    return v;
  }
  double step;
  double value = 1.0;
};

void AddKick(Audio& a, size_t start, float level) {
  const double fs = a.rate;
  const auto len = static_cast<size_t>(0.45 * fs);
  double phase = 0.0;
  Decay sweep(0.035, fs), body(0.16, fs), click(0.002, fs);
  for (size_t i = 0; i < len && start + i < a.Frames(); ++i) {
    // Pitch falls from 150 Hz to 48 Hz: the thump, with a short click on top.
    const double freq = 48.0 + 102.0 * sweep.Next();
    phase += 2.0 * kPi * freq / fs;
    const double v0 = std::sin(phase) * body.Next() + click.Next() * 0.4;
    const auto v = static_cast<float>(level * 0.85 * v0);
    a.left[start + i] += v;
    a.right[start + i] += v;
  }
}

void AddSnare(Audio& a, size_t start, float level, Noise& noise) {
  const double fs = a.rate;
  const auto len = static_cast<size_t>(0.3 * fs);
  // A two-pole band-pass around 1.8 kHz (clamped below Nyquist for low rates) colours the
  // noise; the 185 Hz tone is the drum's body.
  const double fc = std::min(1800.0, 0.35 * fs);
  const double w = 2.0 * kPi * fc / fs;
  const double r = 0.9;
  const double b1 = 2.0 * r * std::cos(w), b2 = -r * r;
  double y1 = 0, y2 = 0;
  Decay toneDecay(0.05, fs), rattleDecay(0.07, fs);
  // The 185 Hz body as a rotating phasor instead of a sine per sample.
  const double dw = 2.0 * kPi * 185.0 / fs;
  const double cr = std::cos(dw), sr = std::sin(dw);
  double re = 1.0, im = 0.0;
  for (size_t i = 0; i < len && start + i < a.Frames(); ++i) {
    const double x = noise.Next();
    const double y = (1.0 - r) * x + b1 * y1 + b2 * y2;
    y2 = y1;
    y1 = y;
    const double tone = im * toneDecay.Next();
    const double nre = re * cr - im * sr;
    im = re * sr + im * cr;
    re = nre;
    const double rattle = (y * 1.5 + x * 0.15) * rattleDecay.Next();
    const auto v = static_cast<float>(level * 0.5 * (tone * 0.8 + rattle));
    a.left[start + i] += v * 0.95f;
    a.right[start + i] += v;
  }
}

void AddHat(Audio& a, size_t start, float level, double decay, Noise& noise) {
  const double fs = a.rate;
  const auto len = static_cast<size_t>(decay * 6.0 * fs);
  // First difference of white noise: a cheap high-pass that keeps the hat bright.
  float prev = 0.0f;
  Decay env(decay, fs);
  for (size_t i = 0; i < len && start + i < a.Frames(); ++i) {
    const float x = noise.Next();
    const float hp = x - prev;
    prev = x;
    const auto v = static_cast<float>(level * 0.18 * hp * env.Next());
    a.left[start + i] += v * 0.8f;
    a.right[start + i] += v;
  }
}

}  // namespace

std::vector<double> DrumLoopKickTimes(double seconds) {
  std::vector<double> times;
  for (int bar = 0; bar * BarSeconds() < seconds; ++bar) {
    for (const Hit& h : kPattern) {
      const double t = bar * BarSeconds() + h.step * StepSeconds();
      if (h.voice == kKick && t < seconds) times.push_back(t);
    }
  }
  std::sort(times.begin(), times.end());
  return times;
}

Audio SynthDrumLoop(int rate, double seconds) {
  Audio a;
  a.rate = rate;
  a.Resize(static_cast<size_t>(std::llround(seconds * rate)));
  Noise noise(0x0dd5eedu);
  for (int bar = 0; bar * BarSeconds() < seconds; ++bar) {
    for (const Hit& h : kPattern) {
      const auto start =
          static_cast<size_t>(std::llround((bar * BarSeconds() + h.step * StepSeconds()) * rate));
      if (start >= a.Frames()) continue;
      switch (h.voice) {
        case kKick: AddKick(a, start, h.level); break;
        case kSnare: AddSnare(a, start, h.level, noise); break;
        case kHat: AddHat(a, start, h.level, 0.012, noise); break;
        case kOpenHat: AddHat(a, start, h.level, 0.06, noise); break;
      }
    }
  }
  // Overlapping hits add up; bring the loop to a peak of -1 dBFS like a mastered stem.
  float peak = 0.0f;
  for (size_t i = 0; i < a.Frames(); ++i)
    peak = std::max({peak, std::fabs(a.left[i]), std::fabs(a.right[i])});
  if (peak > 0.0f) {
    const float k = 0.891f / peak;
    for (size_t i = 0; i < a.Frames(); ++i) {
      a.left[i] *= k;
      a.right[i] *= k;
    }
  }
  return a;
}

Audio SynthPad(int rate, double seconds) {
  Audio a;
  a.rate = rate;
  const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
  a.Resize(frames);
  const double fs = rate;
  // A minor ninth on A: A2 E3 G3 C4 B4, each voice two slightly detuned saws, one per side.
  constexpr double kNotes[] = {45, 52, 55, 60, 71};
  constexpr double kDetuneCents = 7.0;
  const double nyquist = fs * 0.5;
  for (double note : kNotes) {
    const double base = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
    for (int side = 0; side < 2; ++side) {
      const double cents = side == 0 ? -kDetuneCents : kDetuneCents;
      const double f = base * std::pow(2.0, cents / 1200.0);
      if (f >= nyquist) continue;
      const double dt = f / fs;
      double phase = side == 0 ? 0.0 : 0.37;
      Samples& out = side == 0 ? a.left : a.right;
      for (size_t i = 0; i < frames; ++i) {
        // Band-limited saw (polyBLEP) so that low sample rates do not alias audibly.
        double v = 2.0 * phase - 1.0;
        if (phase < dt) {
          const double x = phase / dt;
          v -= x + x - x * x - 1.0;
        } else if (phase > 1.0 - dt) {
          const double x = (phase - 1.0) / dt;
          v -= x * x + x + x + 1.0;
        }
        out[i] += static_cast<float>(v);
        phase += dt;
        if (phase >= 1.0) phase -= 1.0;
      }
    }
  }
  // Two one-pole low-passes whose cutoff opens slowly from 500 Hz to 2.2 kHz, then a gentle
  // fade-in and fade-out; the level leaves headroom for five times the Mix gain.
  for (int side = 0; side < 2; ++side) {
    Samples& out = side == 0 ? a.left : a.right;
    double s1 = 0, s2 = 0, k = 0;
    for (size_t i = 0; i < frames; ++i) {
      const double t = i / fs;
      if (i % 64 == 0) {  // the sweep is slow; its coefficient need not change per sample
        const double sweep = 0.5 - 0.5 * std::cos(2.0 * kPi * t / std::max(seconds, 1e-3));
        const double fc = std::min(500.0 + 1700.0 * sweep, 0.4 * fs);
        k = 1.0 - std::exp(-2.0 * kPi * fc / fs);
      }
      s1 += k * (out[i] - s1);
      s2 += k * (s1 - s2);
      const double fadeIn = std::min(1.0, t / 0.25);
      const double fadeOut = std::min(1.0, (seconds - t) / 0.25);
      out[i] = static_cast<float>(s2 * 0.08 * std::max(0.0, std::min(fadeIn, fadeOut)));
    }
  }
  return a;
}

}  // namespace render
