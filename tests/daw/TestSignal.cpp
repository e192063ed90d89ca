#include "TestSignal.h"

#include <cmath>
#include <cstdio>

namespace ondrel_daw {

namespace {

// The same integer hash as the Lua processor's: white noise in [-1, 1) at sample p. Lua's
// integers wrap like uint64_t, and the division is exact, so both sides agree to the bit.
double Noise(int64_t p) {
  uint64_t x = (static_cast<uint64_t>(p) * 2654435761u) & 0xffffffffu;
  x ^= x >> 15;
  x = (x * 2246822519u) & 0xffffffffu;
  x ^= x >> 13;
  return static_cast<double>(x) / 2147483648.0 - 1.0;
}

}  // namespace

TestSignal TestSignal::Standard() {
  TestSignal s;
  s.hits = {24317, 49000, 72017, 120555, 144255, 197501, 220928, 252999, 288063, 312511};
  s.length = 7 * kRate;
  s.burst = kRate / 5;
  s.decay = kRate / 40;
  s.level = 0.8;
  s.halfPeriod = 200;
  s.toneLevel = 0.25;
  return s;
}

float TestSignal::Drum(int64_t p) const {
  // Written as the Lua processor computes it, operation for operation.
  const double k = 1.0 / static_cast<double>(decay);
  for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
    const int64_t d = p - *h;
    if (d < 0) continue;
    if (d >= burst) return 0.0f;
    return static_cast<float>(level * std::exp(-static_cast<double>(d) * k) * Noise(p));
  }
  return 0.0f;
}

float TestSignal::Tone(int64_t p) const {
  return static_cast<float>((p / halfPeriod) % 2 == 0 ? toneLevel : -toneLevel);
}

std::string TestSignal::LuaTable() const {
  // %.17g reads back as the same double, in Lua as in C++.
  auto exact = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  std::string t = "{ hits = { ";
  for (int64_t h : hits) t += std::to_string(h) + ", ";
  t += "}, burst = " + std::to_string(burst) + ", decay = " + std::to_string(decay) +
       ", level = " + exact(level) + ", half_period = " + std::to_string(halfPeriod) +
       ", tone_level = " + exact(toneLevel) + " }";
  return t;
}

}  // namespace ondrel_daw
