#include "PumpAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ondrel_daw {

namespace {

constexpr int64_t Ms(double ms) { return static_cast<int64_t>(ms * TestSignal::kRate / 1000.0); }

// The rest is read from 150 ms to 30 ms before each hit: clear of the previous hit's lift
// (hits are at least 470 ms apart) and of a lift that comes a whole 1024-frame block early.
constexpr int64_t kRestFrom = Ms(150);
constexpr int64_t kRestTo = Ms(30);
// After the Mix moves, the gain glides to it with a 50 ms time constant: a window counts as
// resting at a Mix only when that Mix has held since this long before the window.
constexpr int64_t kSettle = Ms(400);
// Where the +3 dB point is looked for around each hit.
constexpr int64_t kSearch = Ms(100);

double Gain(const std::vector<float>& left, const TestSignal& signal, int64_t p) {
  return std::fabs(static_cast<double>(left[static_cast<size_t>(p)])) / signal.toneLevel;
}

RestFinding Rest(const std::vector<float>& left, const TestSignal& signal, const MixCurve& mix,
                 int64_t from, int64_t to) {
  RestFinding r;
  r.from = std::max<int64_t>(from, 0);
  r.to = std::min<int64_t>(to, static_cast<int64_t>(left.size()));
  double sum = 0.0;
  for (int64_t p = r.from; p < r.to; ++p) sum += Gain(left, signal, p);
  r.gain = r.to > r.from ? sum / static_cast<double>(r.to - r.from) : 0.0;
  r.mixDb = mix.SteadyOver(r.from - kSettle, r.to);
  if (r.mixDb) {
    const double expected = std::pow(10.0, *r.mixDb / 20.0);
    for (int64_t p = r.from; p < r.to; ++p)
      r.worstDeviation =
          std::max(r.worstDeviation, std::fabs(Gain(left, signal, p) / expected - 1.0));
  }
  return r;
}

}  // namespace

ReceiverFindings AnalyseReceiver(const std::vector<float>& left, const TestSignal& signal,
                                 const MixCurve& mix) {
  ReceiverFindings f;
  const int64_t n = static_cast<int64_t>(left.size());
  for (int64_t hit : signal.hits) {
    HitFinding h;
    h.hit = hit;
    h.rest = Rest(left, signal, mix, hit - kRestFrom, hit - kRestTo);
    const double threshold = h.rest.gain * std::pow(10.0, 3.0 / 20.0);
    for (int64_t p = std::max<int64_t>(hit - kSearch, 0); p < std::min(hit + kSearch, n); ++p) {
      if (Gain(left, signal, p) >= threshold) {
        h.plus3dbMs = static_cast<double>(p - hit) * 1000.0 / TestSignal::kRate;
        break;
      }
    }
    f.hits.push_back(h);
  }
  if (!signal.hits.empty()) f.tail = Rest(left, signal, mix, signal.hits.back() + kSettle, n);
  return f;
}

std::string ReceiverFindings::HitTable() const {
  std::string table;
  for (const HitFinding& h : hits) {
    char lift[64], rest[96];
    if (h.plus3dbMs) std::snprintf(lift, sizeof lift, "+3 dB point at %+.2f ms", *h.plus3dbMs);
    else std::snprintf(lift, sizeof lift, "no +3 dB lift within 100 ms");
    if (h.rest.mixDb)
      std::snprintf(rest, sizeof rest, "resting at %.2f dB before it (Mix %.1f dB, off by %.3f %%)",
                    20.0 * std::log10(h.rest.gain), *h.rest.mixDb, 100.0 * h.rest.worstDeviation);
    else
      std::snprintf(rest, sizeof rest, "resting at %.2f dB before it (Mix moving)",
                    20.0 * std::log10(h.rest.gain));
    char line[256];
    std::snprintf(line, sizeof line, "  hit at %.4f s: %s, %s\n",
                  static_cast<double>(h.hit) / TestSignal::kRate, lift, rest);
    table += line;
  }
  return table;
}

}  // namespace ondrel_daw
