// A sender and a receiver in two host processes, each driven block by block through its
// own bundle: the receiver's gain answers every click of the sender within milliseconds
// and falls back with the 50 ms coefficient; a receiver restored from its saved state in
// a fresh process re-makes the link by the peer's name, even when the peer comes later.
#include "tests/plugin/Support.h"
#include "tests/plugin/DriverPumping.h"

#include <algorithm>

using namespace ondrel;

using namespace ondrel_test;

namespace {

std::string SetStateCommand(const ChunkFields& f) {
  return "setstate 0 " + ToHex(WithBypass(CurrentChunk(f)));
}

}  // namespace

TEST(LinkTest, ReceiverInAnotherProcessPumpsWithTheSender) {
  RemoveSegment();
  const ChunkFields kick{"Kick", "", 720, 320, {0.5, 5.0, 80.0, 0.0, 0.0}};
  const ChunkFields pad{"Pad", "Kick", 720, 320, {1.0, 5.0, 80.0, 0.0, 1.0}};
  const std::vector<int> clicks = {50, 400, 750};

  std::string saved;
  {
    Child sender(ONDREL_DRIVER), receiver(ONDREL_DRIVER);
    ASSERT_EQ(sender.Ask("new 48000 512 0"), "ok 0");
    ASSERT_EQ(sender.Ask(SetStateCommand(kick)), "ok 1");
    ASSERT_EQ(receiver.Ask("new 48000 512 0"), "ok 0");
    ASSERT_EQ(receiver.Ask(SetStateCommand(pad)), "ok 1");

    const auto gains = PlayClicksAcross(&sender, receiver, 1100, clicks);
    ExpectPumping(gains, clicks);

    const std::string reply = receiver.Ask("getstate 0");
    ASSERT_EQ(reply.rfind("ok ", 0), 0u);
    saved = reply.substr(3);
    EXPECT_EQ(sender.Finish(), 0);
    EXPECT_EQ(receiver.Finish(), 0);
  }
  const auto bytes = FromHex(saved);
  ASSERT_GE(bytes.size(), 184u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 72)), "Kick");

  // A fresh process restores the saved receiver while no "Kick" runs: it keeps its name,
  // the gain stays at the Mix gain, and the link is made as soon as a "Kick" appears.
  Child receiver(ONDREL_DRIVER);
  ASSERT_EQ(receiver.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(receiver.Ask("setstate 0 " + saved), "ok 1");
  Segment seg;
  ASSERT_TRUE(seg);
  EXPECT_GE(seg.FindActive("Pad"), 0);
  const auto alone = PlayClicksAcross(nullptr, receiver, 100, {});
  EXPECT_TRUE(std::all_of(alone.begin(), alone.end(), [](float g) { return g == 1.0f; }));

  Child sender(ONDREL_DRIVER);
  ASSERT_EQ(sender.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(sender.Ask(SetStateCommand(kick)), "ok 1");
  const auto gains = PlayClicksAcross(&sender, receiver, 1100, clicks);
  ExpectPumping(gains, clicks);
  EXPECT_EQ(sender.Finish(), 0);
  EXPECT_EQ(receiver.Finish(), 0);
}

// Two processes share no timeline, even when both hosts pass one: the receiver lifts with
// every click of the sender, and within each of its blocks the gain glides toward a single
// target.
TEST(LinkTest, AcrossProcessesTheReceiverTakesOneTargetPerBlock) {
  RemoveSegment();
  constexpr int kLongBlock = 480;
  const ChunkFields kick{"Kick", "", 720, 320, {0.5, 5.0, 80.0, 0.0, 0.0}};
  const ChunkFields pad{"Pad", "Kick", 720, 320, {1.0, 5.0, 80.0, 0.0, 1.0}};
  Child sender(ONDREL_DRIVER), receiver(ONDREL_DRIVER);
  ASSERT_EQ(sender.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(sender.Ask(SetStateCommand(kick)), "ok 1");
  ASSERT_EQ(sender.Ask("timeline 0 0"), "ok");
  ASSERT_EQ(receiver.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(receiver.Ask(SetStateCommand(pad)), "ok 1");
  ASSERT_EQ(receiver.Ask("timeline 0 0"), "ok");

  const std::vector<int> clicks = {20, 70, 120};  // blocks whose first 2 ms are a burst
  std::vector<float> gains;
  for (int b = 0; b < 160; ++b) {
    const bool click = std::find(clicks.begin(), clicks.end(), b) != clicks.end();
    EXPECT_EQ(sender.Ask("proc 0 " + std::to_string(kLongBlock) + (click ? " burst 0" : " zero 0")),
              "ok");
    const auto v = ParseValues(receiver.Ask("proc 0 " + std::to_string(kLongBlock) + " ones 1"));
    ASSERT_EQ(v.size(), static_cast<size_t>(kLongBlock));
    gains.insert(gains.end(), v.begin(), v.end());
  }

  const float fs = 48000.0f;
  const float up = 1.0f - std::exp(-1.0f / (2.0f * 0.001f * fs));
  const float down = 1.0f - std::exp(-1.0f / (50.0f * 0.001f * fs));
  for (int c : clicks) {
    SCOPED_TRACE("click in block " + std::to_string(c));
    const size_t at = static_cast<size_t>(c * kLongBlock);
    EXPECT_NEAR(gains[at - 1], 1.0f, 0.02f) << "settled before the click";
    EXPECT_GT(
        *std::max_element(gains.begin() + long(at), gains.begin() + long(at + 2 * kLongBlock)),
        1.5f);
    for (size_t b = at; b < at + 4 * kLongBlock; b += kLongBlock) {
      float lo = 1e9f, hi = -1e9f;
      for (size_t i = b + 1; i < b + kLongBlock; ++i) {
        if (std::fabs(gains[i] - gains[i - 1]) < 1e-4f) continue;  // too small a step to tell
        const float k = gains[i] > gains[i - 1] ? up : down;
        const float target = (gains[i] - (1.0f - k) * gains[i - 1]) / k;
        lo = std::min(lo, target);
        hi = std::max(hi, target);
      }
      if (hi > lo) {
        EXPECT_LT(hi - lo, 2e-2f) << "block starting at " << b;
      }
    }
  }
  EXPECT_EQ(sender.Finish(), 0);
  EXPECT_EQ(receiver.Finish(), 0);
  RemoveSegment();
}

// A sender whose host dies in the middle of a transient publishes nothing more, and its
// last onset stays in its slot. The receiver stops believing it once the sender's ring has
// not moved for about 100 ms of the receiver's own samples, and glides back to the Mix
// gain with the normal 50 ms fall instead of staying at the boost.
TEST(LinkTest, ReceiverFallsBackToMixWhenTheSenderDiesMidTransient) {
  RemoveSegment();
  const ChunkFields kick{"Kick", "", 720, 320, {0.5, 5.0, 80.0, 0.0, 0.0}};
  const ChunkFields pad{"Pad", "Kick", 720, 320, {1.0, 5.0, 80.0, 0.0, 1.0}};
  Child sender(ONDREL_DRIVER), receiver(ONDREL_DRIVER);
  ASSERT_EQ(sender.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(sender.Ask(SetStateCommand(kick)), "ok 1");
  ASSERT_EQ(receiver.Ask("new 48000 512 0"), "ok 0");
  ASSERT_EQ(receiver.Ask(SetStateCommand(pad)), "ok 1");

  // Linked and settled; the sender keeps publishing through silence without lifting the gain.
  const auto settled = PlayClicksAcross(&sender, receiver, 300, {});
  EXPECT_NEAR(settled.back(), 1.0f, 0.01f);

  // The click's first block, then the sender's host is killed.
  ASSERT_EQ(sender.Ask("proc 0 " + std::to_string(kDriverBlock) + " ones 0"), "ok");
  ASSERT_EQ(kill(sender.pid(), SIGKILL), 0);
  const auto gains = PlayClicksAcross(nullptr, receiver, 600, {});
  const auto at = [&](int ms) { return gains[static_cast<size_t>(ms * kDriverBlock) - 1]; };

  EXPECT_GT(at(20), 2.0f) << "the onset published before the kill still counts at first";
  // From 100 ms (and one block) after the last publish, the gain falls with the 50 ms
  // coefficient: each 10 ms the distance to the Mix gain shrinks by e^-0.2.
  for (int ms : {110, 130, 150}) {
    const double ratio = (at(ms + 10) - 1.0) / (at(ms) - 1.0);
    EXPECT_NEAR(ratio, std::exp(-0.2), 2e-3) << ms << " ms after the kill";
  }
  EXPECT_NEAR(at(102 + 250), 1.0f, 0.03f) << "five fall constants after the stale point";
  EXPECT_NEAR(gains.back(), 1.0f, 1e-3f);
  EXPECT_EQ(receiver.Finish(), 0);
}
