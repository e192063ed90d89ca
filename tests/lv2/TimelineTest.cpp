// A Sender and a Receiver as two LV2 instances in one process, told where they are by
// time:Position objects on their atom inputs: with a position (every run, or once and then
// extrapolated by the instance, or at a frame inside a run, or after a loop's jump) the
// Receiver's gain rises on the hit when the Sender ran first and never before it otherwise;
// without one, or with the transport stopped, it follows one target per run.
#include "engine/Parameters.h"
#include "tests/lv2/Support.h"
#include "tests/support/HitScenario.h"

#include <algorithm>

using namespace ondrel_test;

namespace {

using namespace ondrel_test::hits;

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

class Lv2TimelineTest : public Lv2WorldTest {
 protected:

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
    if (!sender || !receiver) return {};
    auto tellTime = [&](long at) {
      Positions(*sender, clock, at);
      Positions(*receiver, clock, at);
    };
    auto runSender = [&](float* in, float* out, long n) {
      sender->ConnectAudio(in, in, out, out);
      sender->Run(static_cast<uint32_t>(n));
    };
    auto runReceiver = [&](float* in, float* outL, float* outR, long n) {
      receiver->ConnectAudio(in, in, outL, outR);
      receiver->Run(static_cast<uint32_t>(n));
    };
    return PlayClicks(block, order, clock.send == Send::kAtLoopWraps, tellTime, runSender,
                      runReceiver);
  }

};

}  // namespace

TEST_F(Lv2TimelineTest, GainRisesOnTheHit) {
  for (const Clock& clock : kClocks) {
    for (int block : {32, 256, 1024, 4096}) {
      for (Order order : {Order::kSenderFirst, Order::kReceiverFirst}) {
        const bool senderFirst = order == Order::kSenderFirst;
        SCOPED_TRACE(std::string(clock.what) + ", block " + std::to_string(block) +
                     (senderFirst ? ", Sender first" : ", Receiver first"));
        RemoveSegment();
        ExpectRiseOnTheHit(Play(block, order, clock), block, order, clock.aligned);
      }
    }
  }
}

// Without a common timeline the gain glides toward one target per run; with one, a run of
// 1024 frames that holds a click changes its target within the run.
TEST_F(Lv2TimelineTest, OneTargetPerRunWithoutACommonTimeline) {
  for (const Clock& clock : kClocks) {
    SCOPED_TRACE(clock.what);
    RemoveSegment();
    ExpectTargetsWithinTheClicksCall(Play(1024, Order::kSenderFirst, clock), clock.aligned);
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
    // The run's one target comes from the Sender's state at the end of its run, when a
    // 2 ms click has mostly faded: a lift, if not a large one.
    EXPECT_GT(*std::max_element(gains.begin() + 30 * kRun, gains.begin() + 33 * kRun),
              kBase * 1.03f)
        << "the Receiver still follows, once per run";
    EXPECT_LT(TargetSpread(gains, 30 * kRun, 31 * kRun), 2e-2f)
        << "one target for the run holding the click";
  }
}
