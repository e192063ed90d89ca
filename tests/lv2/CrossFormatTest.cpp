// One registry for both formats: a Sender in one host process and a Receiver in another,
// one of them LV2 (hosted through lilv) and the other VST3, link by name and pump; the
// Receiver's saved state, moved into a fresh process of the other format, links again by
// the same name.
#include "tests/lv2/Support.h"
#include "tests/plugin/DriverPumping.h"

#include <algorithm>

using namespace ondrel_test;

namespace {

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
      ExpectPumping(PlayClicksAcross(&sender, receiver, 1100, clicks), clicks);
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
    ExpectPumping(PlayClicksAcross(&sender, receiver, 1100, clicks), clicks);
    EXPECT_EQ(sender.Finish(), 0);
    EXPECT_EQ(receiver.Finish(), 0);
  }
  RemoveSegment();
}
