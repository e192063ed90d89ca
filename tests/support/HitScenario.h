#pragma once
// The scenario both formats' timeline tests play: a Sender on a track of short clicks and a
// Receiver on a track of ones that follows it, call after call, and what the Receiver's gain
// must do around each click. The formats differ only in how a host tells them the time, so
// that part stays with each test; the clicks, the run and the judgement live here once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ondrel_test::hits {

constexpr double kRate = 48000.0;
constexpr long kMs = 48;
constexpr double kMixDb = -6.0;
constexpr long kClickFrames = 2 * kMs;
constexpr long kLoopFrames = 48000;  // a one-second cycle, for the looping timelines
constexpr long kTotal = 30 * 4096;

// The Receiver's gain at rest (its Mix) and the level that counts as its rise on a hit.
inline const float kBase = static_cast<float>(std::pow(10.0, kMixDb / 20.0));
inline const float kPlus3dB = kBase * static_cast<float>(std::pow(10.0, 3.0 / 20.0));

// Clicks half a second apart, off any block grid, each a quarter second or more from a
// cycle's wrap.
inline std::vector<long> Clicks() {
  std::vector<long> c;
  for (long k = 0; k < 5; ++k) c.push_back(12000 + k * 24000 + k * 37);
  return c;
}

enum class Order { kSenderFirst, kReceiverFirst };

struct Played {
  std::vector<float> gains;      // the Receiver's gain per sample (its input is ones)
  std::vector<long> callStarts;  // stream position of every call
};

// Plays kTotal frames in calls of `block` frames (ended early at a cycle's wrap when
// `splitAtWraps`, as hosts split there). Per call: `tellTime(at)` gives both instances the
// host's time for stream position `at`, then `runSender(in, out, n)` and
// `runReceiver(in, outL, outR, n)` run in the given order (the Sender's input is mono: the
// same buffer on both channels).
template <class TellTime, class RunSender, class RunReceiver>
Played PlayClicks(int block, Order order, bool splitAtWraps, TellTime tellTime,
                  RunSender runSender, RunReceiver runReceiver) {
  std::vector<float> kick(kTotal, 0.0f), ones(kTotal, 1.0f), sink(kTotal), gains(kTotal),
      gainsR(kTotal);
  for (long c : Clicks()) std::fill(kick.begin() + c, kick.begin() + c + kClickFrames, 0.9f);
  Played run;
  for (long at = 0; at < kTotal;) {
    long n = std::min<long>(block, kTotal - at);
    if (splitAtWraps) n = std::min(n, kLoopFrames - at % kLoopFrames);
    run.callStarts.push_back(at);
    tellTime(at);
    auto send = [&] { runSender(kick.data() + at, sink.data() + at, n); };
    auto receive = [&] { runReceiver(ones.data() + at, gains.data() + at, gainsR.data() + at, n); };
    if (order == Order::kSenderFirst) {
      send();
      receive();
    } else {
      receive();
      send();
    }
    at += n;
  }
  run.gains = std::move(gains);
  return run;
}

// First sample from 100 ms before `click` to a quarter second after it where the gain is at
// +3 dB, as an offset from the click; none found gives a value far out of any bound.
inline long RiseAt(const std::vector<float>& gains, long click) {
  for (long i = click - 100 * kMs; i < click + 12000; ++i)
    if (gains[static_cast<size_t>(i)] >= kPlus3dB) return i - click;
  return 1L << 30;
}

// Start of the call that holds `pos`.
inline long CallStart(const Played& run, long pos) {
  auto it = std::upper_bound(run.callStarts.begin(), run.callStarts.end(), pos);
  return *(it - 1);
}

// How far apart the targets lie that the gain's steps within [from, to) imply, each step
// read as the one-pole (2 ms up, 50 ms down) toward some target: 0 when the gain glides
// toward a single one.
inline float TargetSpread(const std::vector<float>& gains, long from, long to) {
  const float fs = static_cast<float>(kRate);
  const float up = 1.0f - std::exp(-1.0f / (2.0f * 0.001f * fs));
  const float down = 1.0f - std::exp(-1.0f / (50.0f * 0.001f * fs));
  float lo = 1e9f, hi = -1e9f;
  for (long i = from + 1; i < to; ++i) {
    const float g0 = gains[static_cast<size_t>(i - 1)], g1 = gains[static_cast<size_t>(i)];
    if (std::fabs(g1 - g0) < 1e-4f) continue;  // too small a step to tell its target
    const float k = g1 > g0 ? up : down;
    const float t = (g1 - (1.0f - k) * g0) / k;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  return hi > lo ? hi - lo : 0.0f;
}

// What the gain must do at every click of a run played in calls of `block` frames, on a
// timeline common to both instances (`aligned`) or not.
inline void ExpectRiseOnTheHit(const Played& run, int block, Order order, bool aligned) {
  ASSERT_EQ(run.gains.size(), static_cast<size_t>(kTotal));
  for (long click : Clicks()) {
    SCOPED_TRACE("click at " + std::to_string(click));
    const long rise = RiseAt(run.gains, click);
    if (order == Order::kReceiverFirst) {
      // Only what the Sender has published so far: never early. On a common timeline every
      // value arrives, late by at most the block; without one the block's single target may
      // miss a click that has faded by the Sender's block end.
      EXPECT_LT(run.gains[static_cast<size_t>(click - 1)], kPlus3dB)
          << "settled before the click";
      EXPECT_GE(rise, 0);
      if (aligned) {
        EXPECT_LE(rise, block + 3 * kMs);
      }
    } else if (aligned) {
      EXPECT_GE(rise, -1 * kMs);
      EXPECT_LE(rise, 3 * kMs);
    } else if (rise < (1L << 30)) {
      // One target per block, taken from the end of the block that holds the click (a short
      // click may have faded by then): a rise starts no earlier than that block.
      EXPECT_GE(click + rise, CallStart(run, click));
    }
  }
}

// A call of 1024 frames that holds a click: on a common timeline the click's values arrive
// where they occurred, so its target changes within the call; without one the gain glides
// toward the call's one target.
inline void ExpectTargetsWithinTheClicksCall(const Played& run, bool aligned) {
  const long start = CallStart(run, Clicks()[1]);
  const float spread = TargetSpread(run.gains, start, start + 1024);
  if (aligned) {
    EXPECT_GT(spread, 0.1f) << "the click's values arrive where they occurred";
  } else {
    EXPECT_LT(spread, 2e-2f) << "one target for the whole call";
  }
}

}  // namespace ondrel_test::hits
