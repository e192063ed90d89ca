// A Sender and a Receiver as two LV2 instances in one process, told where they are by
// time:Position objects on their atom inputs: with a position (every run, or once and then
// extrapolated by the instance, or at a frame inside a run, or after a loop's jump) the
// Receiver's gain rises on the hit when the Sender ran first and never before it otherwise;
// without one, or with the transport stopped, it follows one target per run.
#include "engine/Parameters.h"
#include "tests/lv2/Support.h"

#include <algorithm>

using namespace ondrel_test;

namespace {

constexpr double kRate = 48000.0;
constexpr long kMs = 48;
constexpr double kMixDb = -6.0;
constexpr long kClickFrames = 2 * kMs;
constexpr long kLoopFrames = 48000;
constexpr long kTotal = 30 * 4096;

std::vector<long> Clicks() {
  std::vector<long> c;
  for (long k = 0; k < 5; ++k) c.push_back(12000 + k * 24000 + k * 37);
  return c;
}

enum class Send { kEveryRun, kOnceThenExtrapolate, kInsideFirstRun, kAtLoopWraps, kStopped, kNone };

struct Clock {
  const char* what;
  Send send;
  bool aligned;  // a common timeline: values are applied where they occurred
};

const Clock kClocks[] = {
    {"position every run", Send::kEveryRun, true},
    {"position once, then extrapolated", Send::kOnceThenExtrapolate, true},
    {"position at frame 10 of the first run", Send::kInsideFirstRun, true},
    {"loop: a new position at every wrap", Send::kAtLoopWraps, true},
    {"stopped transport (speed 0)", Send::kStopped, false},
    {"no position", Send::kNone, false},
};

enum class Order { kSenderFirst, kReceiverFirst };

// The position objects a host would write before the run at stream position `at`.
void Positions(lv2host::Instance& inst, const Clock& clock, long at) {
  const bool first = at == 0;
  switch (clock.send) {
    case Send::kEveryRun: inst.AddPosition(5000 + at, 1.0f); break;
    case Send::kOnceThenExtrapolate:
      if (first) inst.AddPosition(5000, 1.0f);
      break;
    case Send::kInsideFirstRun:
      if (first) inst.AddPosition(5010, 1.0f, 10);
      break;
    case Send::kAtLoopWraps:
      if (at % kLoopFrames == 0) inst.AddPosition(0, 1.0f);
      break;
    case Send::kStopped: inst.AddPosition(96000, 0.0f); break;
    case Send::kNone: break;
  }
}

struct Played {
  std::vector<float> gains;
  std::vector<long> callStarts;
};

class Lv2TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment();
    mWorld = LoadLv2World();
    ASSERT_TRUE(mWorld);
  }
  void TearDown() override {
    mWorld.reset();
    RemoveSegment();
  }

  std::unique_ptr<lv2host::Instance> Make(const char* name, const char* peer, int role) {
    auto inst = MakeLv2(*mWorld, {kRate, 4096, 0, true});
    if (!inst) return inst;
    ChunkFields f{name, peer, 720, 320, {0.5, 5.0, 80.0, kMixDb, static_cast<double>(role)}};
    EXPECT_EQ(inst->RestoreChunk(CurrentChunk(f)), LV2_STATE_SUCCESS);
    const Lv2Ports p(*inst);
    inst->SetControl(p.role, static_cast<float>(role));
    inst->SetControl(p.mix, static_cast<float>(kMixDb));
    return inst;
  }

  Played Play(int block, Order order, const Clock& clock) {
    auto sender = Make("Kick", "", ondrel::kRoleSender);
    auto receiver = Make("Pad", "Kick", ondrel::kRoleReceiver);
    Played run;
    if (!sender || !receiver) return run;
    std::vector<float> kick(kTotal, 0.0f), ones(kTotal, 1.0f), sink(kTotal), gains(kTotal),
        gainsR(kTotal);
    for (long c : Clicks()) std::fill(kick.begin() + c, kick.begin() + c + kClickFrames, 0.9f);
    for (long at = 0; at < kTotal;) {
      long n = std::min<long>(block, kTotal - at);
      // A host splits its cycle where the loop wraps.
      if (clock.send == Send::kAtLoopWraps) n = std::min(n, kLoopFrames - at % kLoopFrames);
      run.callStarts.push_back(at);
      Positions(*sender, clock, at);
      Positions(*receiver, clock, at);
      sender->ConnectAudio(kick.data() + at, kick.data() + at, sink.data() + at, sink.data() + at);
      receiver->ConnectAudio(ones.data() + at, ones.data() + at, gains.data() + at,
                             gainsR.data() + at);
      if (order == Order::kSenderFirst) {
        sender->Run(static_cast<uint32_t>(n));
        receiver->Run(static_cast<uint32_t>(n));
      } else {
        receiver->Run(static_cast<uint32_t>(n));
        sender->Run(static_cast<uint32_t>(n));
      }
      at += n;
    }
    run.gains = std::move(gains);
    return run;
  }

  std::unique_ptr<lv2host::World> mWorld;
};

const float kBase = static_cast<float>(std::pow(10.0, kMixDb / 20.0));
const float kPlus3dB = kBase * static_cast<float>(std::pow(10.0, 3.0 / 20.0));

long RiseAt(const std::vector<float>& gains, long click) {
  for (long i = click - 100 * kMs; i < click + 12000; ++i)
    if (gains[static_cast<size_t>(i)] >= kPlus3dB) return i - click;
  return 1L << 30;
}

long CallStart(const Played& run, long pos) {
  auto it = std::upper_bound(run.callStarts.begin(), run.callStarts.end(), pos);
  return *(it - 1);
}

}  // namespace

TEST_F(Lv2TimelineTest, GainRisesOnTheHit) {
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
            EXPECT_GE(click + rise, CallStart(run, click));
          }
        }
      }
    }
  }
}

// Without a common timeline the gain glides toward one target per run; with one, a run of
// 1024 frames that holds a click changes its target within the run.
TEST_F(Lv2TimelineTest, OneTargetPerRunWithoutACommonTimeline) {
  const float fs = static_cast<float>(kRate);
  const float up = 1.0f - std::exp(-1.0f / (2.0f * 0.001f * fs));
  const float down = 1.0f - std::exp(-1.0f / (50.0f * 0.001f * fs));
  auto spreadOfTargets = [&](const Played& run, long from, long to) {
    float lo = 1e9f, hi = -1e9f;
    for (long i = from + 1; i < to; ++i) {
      const float g0 = run.gains[static_cast<size_t>(i - 1)],
                  g1 = run.gains[static_cast<size_t>(i)];
      if (std::fabs(g1 - g0) < 1e-4f) continue;
      const float k = g1 > g0 ? up : down;
      const float t = (g1 - (1.0f - k) * g0) / k;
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
    const float spread = spreadOfTargets(run, start, start + 1024);
    if (clock.aligned) {
      EXPECT_GT(spread, 0.1f) << "the click's values arrive where they occurred";
    } else {
      EXPECT_LT(spread, 2e-2f) << "one target for the whole run";
    }
  }
}

// Position objects whose sizes do not add up (a property, an event or the sequence claiming
// more than there is, an object too short for its header) are not read: the pair follows
// one target per run, as without any position, and nothing is read outside the atom input.
TEST_F(Lv2TimelineTest, MalformedPositionsAreIgnored) {
  // Byte offsets in the atom input of the first event's fields, as AddPosition writes them:
  // the sequence header (16 bytes), then the event's time (8) and atom header.
  constexpr size_t kEventSize = 24, kObjectSize = 24, kFrameValueSize = 48, kSpeedValueSize = 72;
  struct Corruption {
    const char* what;
    size_t at;
    uint32_t value;
    bool firstRunOnly;  // one position, to be extrapolated at its speed, or one every run
  };
  const Corruption cases[] = {
      {"frame property larger than the object", kFrameValueSize, 1u << 30, false},
      // A frame alone is kept but, with no speed, never extrapolated.
      {"speed property larger than the object", kSpeedValueSize, 1u << 30, true},
      {"event larger than the sequence", kEventSize, 1u << 30, false},
      {"object shorter than its own header", kObjectSize, 4, false},
      {"sequence ending inside the event", 0, 16, false},
  };
  const float fs = static_cast<float>(kRate);
  const float up = 1.0f - std::exp(-1.0f / (2.0f * 0.001f * fs));
  const float down = 1.0f - std::exp(-1.0f / (50.0f * 0.001f * fs));
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    auto sender = Make("Kick", "", ondrel::kRoleSender);
    auto receiver = Make("Pad", "Kick", ondrel::kRoleReceiver);
    ASSERT_TRUE(sender && receiver);
    auto corrupt = [&](lv2host::Instance& inst, long at) {
      if (c.firstRunOnly && at > 0) return;
      inst.AddPosition(5000 + at, 1.0f);
      auto* bytes = reinterpret_cast<uint8_t*>(inst.Sequence());
      std::memcpy(bytes + c.at, &c.value, sizeof c.value);
    };
    constexpr long kRun = 1024, kRuns = 60;
    std::vector<float> kick(kRun * kRuns, 0.0f), ones(kRun * kRuns, 1.0f), sink(kRun * kRuns),
        gains(kRun * kRuns), gainsR(kRun * kRuns);
    const long click = 30 * kRun + 300;
    std::fill(kick.begin() + click, kick.begin() + click + kClickFrames, 0.9f);
    for (long at = 0; at < kRun * kRuns; at += kRun) {
      corrupt(*sender, at);
      corrupt(*receiver, at);
      sender->ConnectAudio(kick.data() + at, kick.data() + at, sink.data() + at, sink.data() + at);
      receiver->ConnectAudio(ones.data() + at, ones.data() + at, gains.data() + at,
                             gainsR.data() + at);
      sender->Run(kRun);
      receiver->Run(kRun);
    }
    float lo = 1e9f, hi = -1e9f;
    for (long i = 30 * kRun + 1; i < 31 * kRun; ++i) {
      const float g0 = gains[static_cast<size_t>(i - 1)], g1 = gains[static_cast<size_t>(i)];
      if (std::fabs(g1 - g0) < 1e-4f) continue;
      const float k = g1 > g0 ? up : down;
      const float t = (g1 - (1.0f - k) * g0) / k;
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    // The run's one target comes from the Sender's state at the end of its run, when a
    // 2 ms click has mostly faded: a lift, if not a large one.
    EXPECT_GT(*std::max_element(gains.begin() + 30 * kRun, gains.begin() + 33 * kRun),
              kBase * 1.03f)
        << "the Receiver still follows, once per run";
    EXPECT_LT(hi > lo ? hi - lo : 0.0f, 2e-2f) << "one target for the run holding the click";
  }
}
