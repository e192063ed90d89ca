// One registry for both formats: a Sender in one host process and a Receiver in another,
// one of them LV2 (hosted through lilv) and the other VST3, link by name and pump; the
// Receiver's saved state, moved into a fresh process of the other format, links again by
// the same name.
#include "tests/lv2/Support.h"

#include <algorithm>
#include <sstream>

using namespace ondrel_test;

namespace {

constexpr int kBlock = 48;  // 1 ms at 48 kHz
constexpr size_t kChunkSize = 184;

enum class Format { kLv2, kVst3 };

const char* DriverOf(Format f) { return f == Format::kLv2 ? ONDREL_LV2_DRIVER : ONDREL_DRIVER; }
const char* NameOf(Format f) { return f == Format::kLv2 ? "LV2" : "VST3"; }

// A state as the given format's host keeps it: VST3 hosts keep the framework's bypass word
// after the chunk, LV2 hosts the chunk alone.
std::vector<uint8_t> StateFor(Format f, std::vector<uint8_t> chunk) {
  chunk.resize(kChunkSize);
  return f == Format::kVst3 ? WithBypass(chunk) : chunk;
}

std::vector<float> ParseValues(const std::string& reply) {
  std::istringstream in(reply);
  std::string ok;
  in >> ok;
  EXPECT_EQ(ok, "ok") << reply;
  std::vector<float> v;
  for (double x; in >> x;) v.push_back(static_cast<float>(x));
  return v;
}

// `blocks` milliseconds: the sender gets a 2 ms burst at each click, the receiver ones, so
// its output is its gain.
std::vector<float> Play(Child& sender, Child& receiver, int blocks,
                        const std::vector<int>& clicks) {
  std::vector<float> gains;
  for (int b = 0; b < blocks; ++b) {
    bool click = false;
    for (int c : clicks) click = click || b == c || b == c + 1;
    EXPECT_EQ(sender.Ask("proc 0 " + std::to_string(kBlock) + (click ? " ones 0" : " zero 0")),
              "ok");
    const auto v = ParseValues(receiver.Ask("proc 0 " + std::to_string(kBlock) + " ones 1"));
    EXPECT_EQ(v.size(), static_cast<size_t>(kBlock));
    gains.insert(gains.end(), v.begin(), v.end());
  }
  return gains;
}

// Every click lifts the gain well above the Mix gain within 5 ms, and it has settled back
// before the next one, falling with the 50 ms coefficient on the way.
void ExpectPumping(const std::vector<float>& gains, const std::vector<int>& clicks) {
  ASSERT_GE(gains.size(), static_cast<size_t>((clicks.back() + 120) * kBlock));
  for (int c : clicks) {
    SCOPED_TRACE("click at " + std::to_string(c) + " ms");
    const size_t at = static_cast<size_t>(c * kBlock);
    EXPECT_NEAR(gains[at - 1], 1.0f, 0.02f) << "settled before the click";
    float top = 0.0f;
    for (size_t i = at; i < at + 5 * kBlock; ++i) top = std::max(top, gains[i]);
    EXPECT_GT(top, 2.0f) << "rises within 5 ms";
    for (size_t ms : {60u, 80u, 100u}) {
      const size_t i = at + ms * kBlock;
      const double ratio = (gains[i + 10 * kBlock] - 1.0) / (gains[i] - 1.0);
      EXPECT_NEAR(ratio, std::exp(-0.2), 2e-3) << ms << " ms after the click";
    }
  }
}

void Start(Child& child, Format f, const ChunkFields& fields) {
  ASSERT_EQ(child.Ask("new 48000 512 0"), "ok 0") << NameOf(f);
  ASSERT_EQ(child.Ask("setstate 0 " + ToHex(StateFor(f, CurrentChunk(fields)))), "ok 1")
      << NameOf(f);
}

}  // namespace

TEST(Lv2CrossFormat, SenderAndReceiverInTwoProcessesOfTwoFormats) {
  struct Case {
    Format sender, receiver;
  };
  const Case cases[] = {{Format::kLv2, Format::kVst3}, {Format::kVst3, Format::kLv2}};
  const ChunkFields kick{"Kick", "", 720, 320, {0.5, 5.0, 80.0, 0.0, 0.0}};
  const ChunkFields pad{"Pad", "Kick", 720, 320, {1.0, 5.0, 80.0, 0.0, 1.0}};
  const std::vector<int> clicks = {50, 400, 750};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.sender)) + " Sender, " + NameOf(c.receiver) + " Receiver");
    RemoveSegment();
    std::string saved;
    {
      Child sender(DriverOf(c.sender)), receiver(DriverOf(c.receiver));
      Start(sender, c.sender, kick);
      Start(receiver, c.receiver, pad);
      ExpectPumping(Play(sender, receiver, 1100, clicks), clicks);
      const std::string reply = receiver.Ask("getstate 0");
      ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
      saved = reply.substr(3);
      EXPECT_EQ(sender.Finish(), 0);
      EXPECT_EQ(receiver.Finish(), 0);
    }
    const std::vector<uint8_t> bytes = FromHex(saved);
    ASSERT_GE(bytes.size(), kChunkSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 72)), "Kick");

    // The Receiver's state moves into a fresh host of the Sender's format: the same name,
    // the same link.
    Child sender(DriverOf(c.sender)), receiver(DriverOf(c.sender));
    Start(sender, c.sender, kick);
    ASSERT_EQ(receiver.Ask("new 48000 512 0"), "ok 0");
    ASSERT_EQ(receiver.Ask("setstate 0 " + ToHex(StateFor(c.sender, bytes))), "ok 1");
    Segment seg;
    ASSERT_TRUE(seg);
    EXPECT_GE(seg.FindActive("Pad"), 0);
    ExpectPumping(Play(sender, receiver, 1100, clicks), clicks);
    EXPECT_EQ(sender.Finish(), 0);
    EXPECT_EQ(receiver.Finish(), 0);
  }
  RemoveSegment();
}
