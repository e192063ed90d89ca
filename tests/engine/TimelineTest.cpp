// A Sender and a Receiver in one host process, driven through the bundle with a process
// context: clicks at known positions, every block size from 32 to 4096, both processing
// orders, and a timeline that runs, stands still, loops or is absent, or whose running clock
// stands while the song position plays (a DAW's export). The Receiver's gain
// must reach +3 dB over its Mix gain on the hit when the Sender ran first, never before the
// hit when the Receiver ran first, and follow one target per block wherever the timeline
// gives no common ground.
#include "tests/plugin/Support.h"

#include <algorithm>

using namespace ondrel;

using namespace ondrel_test;

namespace {

constexpr double kRate = 48000.0;
constexpr long kMs = 48;
constexpr double kMixDb = -6.0;
constexpr long kClickFrames = 2 * kMs;
constexpr long kLoopFrames = 48000;  // a one-second cycle, for the looping timeline
constexpr long kTotal = 30 * 4096;

// Clicks half a second apart, off any block grid, each a quarter second or more from a
// cycle's wrap.
std::vector<long> Clicks() {
  std::vector<long> c;
  for (long k = 0; k < 5; ++k) c.push_back(12000 + k * 24000 + k * 37);
  return c;
}

enum class Order { kSenderFirst, kReceiverFirst };

// What the host tells about time, as a function of the stream position of a call.
struct Clock {
  const char* what;
  bool present;
  bool continuousValid;
  bool playing;
  bool loops;
  bool aligned;  // a common timeline: values are applied where they occurred
  // The running clock is valid but stands at one value in every block, as Ardour passes it
  // while it exports; the song position plays.
  bool continuousStands = false;
};

const Clock kClocks[] = {
    {"running transport", true, true, true, false, true},
    {"stopped transport, running clock", true, true, false, false, true},
    {"cycle on, song position only", true, false, true, true, true},
    {"stopped transport, song position only", true, false, false, false, false},
    {"no process context", false, false, false, false, false},
    {"export: the running clock stands, the song position plays", true, true, true, false, true,
     true},
};

vst3host::Timeline TimelineAt(const Clock& clock, long streamPos) {
  vst3host::Timeline t;
  t.present = clock.present;
  t.continuousValid = clock.continuousValid;
  t.playing = clock.playing;
  t.advance = false;  // the test sets every call's position itself
  t.continuousSamples = clock.continuousStands ? 7777 : 7777 + streamPos;
  if (clock.loops) t.projectSamples = streamPos % kLoopFrames;
  else t.projectSamples = clock.playing ? streamPos : 96000;
  return t;
}

struct Played {
  std::vector<float> gains;      // the Receiver's gain per sample (its input is ones)
  std::vector<long> callStarts;  // stream position of every call
};

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment();
    mModule = LoadBundle();
    ASSERT_TRUE(mModule);
  }
  void TearDown() override { RemoveSegment(); }

  std::unique_ptr<vst3host::Plugin> Make(const char* name, const char* peer, int role) {
    auto p = MakePlugin(*mModule, kRate, 4096, false);
    if (!p) return p;
    ChunkFields f{name, peer, 720, 320, {0.5, 5.0, 80.0, kMixDb, static_cast<double>(role)}};
    EXPECT_TRUE(p->SetState(WithBypass(CurrentChunk(f))));
    return p;
  }

  // Plays the clicks through a Sender and ones through a Receiver following it, block by
  // block in the given order; a cycle's wrap ends a call early, as hosts split there.
  Played Play(int block, Order order, const Clock& clock) {
    auto sender = Make("Kick", "", 0);
    auto receiver = Make("Pad", "Kick", 1);
    Played run;
    if (!sender || !receiver) return run;
    std::vector<float> kick(kTotal, 0.0f), ones(kTotal, 1.0f), sink(kTotal), gains(kTotal),
        gainsR(kTotal);
    for (long c : Clicks()) std::fill(kick.begin() + c, kick.begin() + c + kClickFrames, 0.9f);
    for (long at = 0; at < kTotal;) {
      long n = std::min<long>(block, kTotal - at);
      if (clock.loops) n = std::min(n, kLoopFrames - at % kLoopFrames);
      run.callStarts.push_back(at);
      const vst3host::Timeline t = TimelineAt(clock, at);
      sender->SetTimeline(t);
      receiver->SetTimeline(t);
      float* si[2] = {kick.data() + at, kick.data() + at};
      float* so[2] = {sink.data() + at, sink.data() + at};
      float* ri[2] = {ones.data() + at, ones.data() + at};
      float* ro[2] = {gains.data() + at, gainsR.data() + at};
      auto send = [&] { EXPECT_TRUE(sender->Process(si, so, static_cast<int>(n))); };
      auto receive = [&] { EXPECT_TRUE(receiver->Process(ri, ro, static_cast<int>(n))); };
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

  std::unique_ptr<vst3host::Module> mModule;
};

const float kBase = static_cast<float>(std::pow(10.0, kMixDb / 20.0));
const float kPlus3dB = kBase * static_cast<float>(std::pow(10.0, 3.0 / 20.0));

// First sample from 100 ms before `click` to a quarter second after it where the gain is at
// +3 dB, as an offset from the click; none found gives a value far out of any bound.
long RiseAt(const std::vector<float>& gains, long click) {
  for (long i = click - 100 * kMs; i < click + 12000; ++i)
    if (gains[static_cast<size_t>(i)] >= kPlus3dB) return i - click;
  return 1L << 30;
}

// Start of the call that holds `pos`.
long CallStart(const Played& run, long pos) {
  auto it = std::upper_bound(run.callStarts.begin(), run.callStarts.end(), pos);
  return *(it - 1);
}

}  // namespace

TEST_F(TimelineTest, GainRisesOnTheHit) {
  for (const Clock& clock : kClocks) {
    for (int block : {32, 256, 1024, 4096}) {
      for (Order order : {Order::kSenderFirst, Order::kReceiverFirst}) {
        const bool senderFirst = order == Order::kSenderFirst;
        SCOPED_TRACE(std::string(clock.what) + ", block " + std::to_string(block) +
                     (senderFirst ? ", Sender first" : ", Receiver first"));
        RemoveSegment();
        const Played run = Play(block, order, clock);
        ASSERT_EQ(run.gains.size(), static_cast<size_t>(kTotal));
        for (long click : Clicks()) {
          SCOPED_TRACE("click at " + std::to_string(click));
          const long rise = RiseAt(run.gains, click);
          if (!senderFirst) {
            // Only what the Sender has published so far: never early. On a common timeline
            // every value arrives, late by at most the block; without one the block's single
            // target may miss a click that has faded by the Sender's block end.
            EXPECT_LT(run.gains[static_cast<size_t>(click - 1)], kPlus3dB)
                << "settled before the click";
            EXPECT_GE(rise, 0);
            if (clock.aligned) {
              EXPECT_LE(rise, block + 3 * kMs);
            }
          } else if (clock.aligned) {
            EXPECT_GE(rise, -1 * kMs);
            EXPECT_LE(rise, 3 * kMs);
          } else if (rise < (1L << 30)) {
            // One target per block, taken from the end of the block that holds the click
            // (a short click may have faded by then): a rise starts no earlier than that block.
            EXPECT_GE(click + rise, CallStart(run, click));
          }
        }
      }
    }
  }
}

// Without a common timeline the gain glides toward one target per block: within every call
// the gain is exactly the one-pole toward a single target. With one, a 1024-frame block that
// holds a click changes its target within the block.
TEST_F(TimelineTest, OneTargetPerBlockWithoutACommonTimeline) {
  const float fs = static_cast<float>(kRate);
  const float up = 1.0f - std::exp(-1.0f / (2.0f * 0.001f * fs));
  const float down = 1.0f - std::exp(-1.0f / (50.0f * 0.001f * fs));
  // The target a step from g0 to g1 implies, for the coefficient of its direction.
  auto impliedTarget = [&](float g0, float g1) {
    const float k = g1 > g0 ? up : down;
    return (g1 - (1.0f - k) * g0) / k;
  };
  auto maxTargetSpread = [&](const Played& run, long from, long to) {
    float lo = 1e9f, hi = -1e9f;
    for (long i = from + 1; i < to; ++i) {
      const float g0 = run.gains[static_cast<size_t>(i - 1)],
                  g1 = run.gains[static_cast<size_t>(i)];
      if (std::fabs(g1 - g0) < 1e-4f) continue;  // too small a step to tell its target
      const float t = impliedTarget(g0, g1);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    return hi > lo ? hi - lo : 0.0f;
  };
  const long click = Clicks()[1];
  for (const Clock& clock : kClocks) {
    SCOPED_TRACE(clock.what);
    RemoveSegment();
    const Played run = Play(1024, Order::kSenderFirst, clock);
    const long start = CallStart(run, click);
    const float spread = maxTargetSpread(run, start, start + 1024);
    if (clock.aligned) {
      EXPECT_GT(spread, 0.1f) << "the click's values arrive where they occurred";
    } else {
      EXPECT_LT(spread, 2e-2f) << "one target for the whole block";
    }
  }
}
