// A Sender and a Receiver in one host process, driven through the bundle with a process
// context: clicks at known positions, every block size from 32 to 4096, both processing
// orders, and a timeline that runs, stands still, loops or is absent, or whose running clock
// stands while the song position plays (a DAW's export). The Receiver's gain
// must reach +3 dB over its Mix gain on the hit when the Sender ran first, never before the
// hit when the Receiver ran first, and follow one target per block wherever the timeline
// gives no common ground.
#include "tests/plugin/Support.h"
#include "tests/support/HitScenario.h"

using namespace ondrel;

using namespace ondrel_test;

namespace {

using namespace ondrel_test::hits;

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

class TimelineTest : public BundleTest {
 protected:
  std::unique_ptr<vst3host::Plugin> Make(const char* name, const char* peer, int role) {
    auto p = MakePlugin(*mModule, kRate, 4096, false);
    if (!p) return p;
    ChunkFields f{name, peer, 720, 320, {0.5, 5.0, 80.0, kMixDb, static_cast<double>(role)}};
    EXPECT_TRUE(p->SetState(WithBypass(CurrentChunk(f))));
    return p;
  }

  // Plays the clicks through a Sender and ones through a Receiver following it.
  Played Play(int block, Order order, const Clock& clock) {
    auto sender = Make("Kick", "", 0);
    auto receiver = Make("Pad", "Kick", 1);
    if (!sender || !receiver) return {};
    auto tellTime = [&](long at) {
      const vst3host::Timeline t = TimelineAt(clock, at);
      sender->SetTimeline(t);
      receiver->SetTimeline(t);
    };
    auto runSender = [&](float* in, float* out, long n) {
      float* i[2] = {in, in};
      float* o[2] = {out, out};
      EXPECT_TRUE(sender->Process(i, o, static_cast<int>(n)));
    };
    auto runReceiver = [&](float* in, float* outL, float* outR, long n) {
      float* i[2] = {in, in};
      float* o[2] = {outL, outR};
      EXPECT_TRUE(receiver->Process(i, o, static_cast<int>(n)));
    };
    return PlayClicks(block, order, clock.loops, tellTime, runSender, runReceiver);
  }

};

}  // namespace

TEST_F(TimelineTest, GainRisesOnTheHit) {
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

// Without a common timeline the gain glides toward one target per block: within every call
// the gain is exactly the one-pole toward a single target. With one, a 1024-frame block that
// holds a click changes its target within the block.
TEST_F(TimelineTest, OneTargetPerBlockWithoutACommonTimeline) {
  for (const Clock& clock : kClocks) {
    SCOPED_TRACE(clock.what);
    RemoveSegment();
    ExpectTargetsWithinTheClicksCall(Play(1024, Order::kSenderFirst, clock), clock.aligned);
  }
}
