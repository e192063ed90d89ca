// The state chunk through the host's getState/setState: the exact bytes of a fresh
// instance, restoring both layouts, clamping, and what a short or garbled chunk may and
// may not change.
#include "tests/plugin/Support.h"

#include <random>

using namespace ondrel;

using namespace ondrel_test;

namespace {

constexpr size_t kChunkSize = 184;

std::string Cut(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

template <typename T>
T At(const std::vector<uint8_t>& b, size_t off) {
  T v{};
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

// What a saved state says about an instance, read back through getState.
struct Saved {
  std::string name;
  std::string peer;
  int32_t width = 0, height = 0;
  double params[5] = {};
};

Saved Decode(const std::vector<uint8_t>& b) {
  Saved s;
  EXPECT_GE(b.size(), kChunkSize);
  if (b.size() < kChunkSize) return s;
  s.name = Cut(reinterpret_cast<const char*>(b.data() + 8), 64);
  s.peer = Cut(reinterpret_cast<const char*>(b.data() + 72), 64);
  s.width = At<int32_t>(b, 136);
  s.height = At<int32_t>(b, 140);
  for (int i = 0; i < 5; ++i) s.params[i] = At<double>(b, 144 + 8 * static_cast<size_t>(i));
  return s;
}

class StateTest : public BundleTest {
 protected:
  // The instance's own slot: the only active one, as every test here runs one instance.
  std::string SlotName() {
    Segment seg;
    for (int k = 0; k < kRegistrySlots; ++k) {
      auto s = seg.Copy(k);
      if (s && s->active) return Cut(s->name, kNameSize);
    }
    return "<no slot>";
  }

};

}  // namespace

TEST_F(StateTest, FreshInstanceSavesTheDefaultChunk) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  const auto bytes = p->GetState();
  // The plug-in's 184 bytes, then the framework's 32-bit bypass word.
  ASSERT_EQ(bytes.size(), kChunkSize + 4);

  std::vector<uint8_t> expected = {0x47, 0x50, 0x44, 0x4F, 1, 0, 0, 0};
  expected.resize(8 + 64 + 64, 0);  // no custom name, no peer
  const int32_t w = 720, h = 320;
  PutRaw(expected, &w, 4);
  PutRaw(expected, &h, 4);
  for (double v : {0.5, 5.0, 80.0, 0.0, 2.0}) PutRaw(expected, &v, 8);
  ASSERT_EQ(expected.size(), kChunkSize);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kChunkSize), expected);
}

// One restore per row into a fresh instance; then what the instance shows: its slot name,
// its parameters, and what it saves again (peer name and editor size).
TEST_F(StateTest, RestoreBothLayouts) {
  const ChunkFields custom{"Kick", "Snare", 1000, 500, {0.8, 12.0, 300.0, -6.0, 1.0}};
  ChunkFields oddSize = custom;
  oddSize.width = 1440;
  oddSize.height = 50;
  ChunkFields clamped{"", "", 720, 320, {2.0, 0.01, 9000.0, 30.0, 1.6}};
  ChunkFields halfRole{"", "", 720, 320, {0.5, 5.0, 80.0, 0.0, 0.5}};

  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
    const char* name;  // null: the default name stays
    const char* peer;
    int width, height;
    std::vector<double> params;
  };
  const std::vector<double> defaults = {0.5, 5.0, 80.0, 0.0, 2.0};
  const std::vector<Row> rows = {
      {"fresh chunk", WithBypass(CurrentChunk({})), true, nullptr, "", 720, 320, defaults},
      {"current layout", WithBypass(CurrentChunk(custom)), true, "Kick", "Snare", 1000, 444,
       custom.params},
      {"height out of range keeps the size", WithBypass(CurrentChunk(oddSize)), true, "Kick",
       "Snare", 720, 320, custom.params},
      {"older layout", WithBypass(OlderChunk(custom, false)), true, "Kick", "Snare", 720, 320,
       custom.params},
      {"older layout with size", WithBypass(OlderChunk(custom, true)), true, "Kick", "Snare", 1000,
       444, custom.params},
      {"out-of-range values clamp, role rounds",
       WithBypass(CurrentChunk(clamped)),
       true,
       nullptr,
       "",
       720,
       320,
       {1.0, 0.1, 2000.0, 24.0, 2.0}},
      {"role 0.5 rounds away from zero",
       WithBypass(CurrentChunk(halfRole)),
       true,
       nullptr,
       "",
       720,
       320,
       {0.5, 5.0, 80.0, 0.0, 1.0}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto p = MakePlugin(*mModule);
    ASSERT_TRUE(p);
    const std::string defaultName = SlotName();
    EXPECT_EQ(p->SetState(row.bytes), row.accepted);
    EXPECT_EQ(SlotName(), row.name ? row.name : defaultName);
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_NEAR(ReadParamPlain(*p, i), row.params[i], 1e-9) << "param " << i;

    const Saved s = Decode(p->GetState());
    EXPECT_EQ(s.name, row.name ? row.name : "");  // default names are never saved
    EXPECT_EQ(s.peer, row.peer);
    EXPECT_EQ(s.width, row.width);
    EXPECT_EQ(s.height, row.height);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.params[i], row.params[static_cast<size_t>(i)], 1e-9);
  }
}

// The role read back from a restore is what the instance publishes and processes with.
TEST_F(StateTest, RestoredRoleReachesTheSlot) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  ChunkFields f{"Roley", "", 720, 320, {0.5, 5.0, 80.0, 0.0, 0.0}};
  ASSERT_TRUE(p->SetState(WithBypass(CurrentChunk(f))));
  Segment seg;
  const int k = seg.FindActive("Roley");
  ASSERT_GE(k, 0);
  EXPECT_EQ(seg.Copy(k)->role, 0);
}

// Cut a valid chunk after every byte. Each field is adopted exactly when it was read
// whole, and nothing beyond the cut: the name from 72 bytes on, the peer from 136, the
// editor size from 144, parameter k from 152 + 8k. Without a single parameter the restore
// is refused, but names read before stay adopted.
TEST_F(StateTest, TruncatedChunksAdoptOnlyWhatWasRead) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  const ChunkFields base{"Base", "BasePeer", 800, 356, {0.1, 1.0, 10.0, -3.0, 0.0}};
  const ChunkFields next{"Trunc", "TruncPeer", 1000, 444, {0.9, 50.0, 1000.0, 6.0, 1.0}};
  const auto baseBytes = WithBypass(CurrentChunk(base));
  const auto full = CurrentChunk(next);

  for (size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE("length " + std::to_string(len));
    ASSERT_TRUE(p->SetState(baseBytes));
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
    const bool accepted = p->SetState(cut);

    const int paramsRead = len < 144 ? 0 : static_cast<int>((len - 144) / 8);
    EXPECT_EQ(accepted, paramsRead > 0);
    EXPECT_EQ(SlotName(), len >= 72 ? "Trunc" : "Base");
    const Saved s = Decode(p->GetState());
    EXPECT_EQ(s.name, len >= 72 ? "Trunc" : "Base");
    EXPECT_EQ(s.peer, len >= 136 ? "TruncPeer" : "BasePeer");
    EXPECT_EQ(s.width, len >= 144 ? 1000 : 800);
    for (int i = 0; i < 5; ++i) {
      const double want = i < paramsRead ? next.params[static_cast<size_t>(i)]
                                         : base.params[static_cast<size_t>(i)];
      EXPECT_NEAR(ReadParamPlain(*p, static_cast<uint32_t>(i)), want, 1e-9) << "param " << i;
    }
  }
}

// Garbage never crashes the instance and never leaves a parameter outside its range or
// not a number; whatever was adopted saves and restores again.
TEST_F(StateTest, RandomChunksNeverBreakTheInstance) {
  auto p = MakePlugin(*mModule);
  ASSERT_TRUE(p);
  std::mt19937 rng(20240611);
  const double lo[5] = {0, 0.1, 5, -24, 0};
  const double hi[5] = {1, 100, 2000, 24, 2};
  const auto valid = CurrentChunk({"Valid", "Peer", 900, 400, {0.3, 3.0, 30.0, 3.0, 1.0}});

  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> bytes;
    switch (round % 4) {
      case 0:  // pure noise
        bytes.resize(rng() % 400);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        break;
      case 1:  // a valid chunk with a few bytes flipped anywhere
      case 2:
        bytes = valid;
        for (int j = 0; j < 6; ++j) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        break;
      default:  // the magic followed by noise of any length
        bytes = {0x47, 0x50, 0x44, 0x4F};
        bytes.resize(4 + rng() % 250);
        for (size_t j = 4; j < bytes.size(); ++j) bytes[j] = static_cast<uint8_t>(rng());
        break;
    }
    p->SetState(bytes);
    for (uint32_t i = 0; i < 5; ++i) {
      const double v = ReadParamPlain(*p, i);
      ASSERT_TRUE(std::isfinite(v)) << "param " << i;
      ASSERT_GE(v, lo[i] - 1e-9) << "param " << i;
      ASSERT_LE(v, hi[i] + 1e-9) << "param " << i;
    }
    const auto saved = p->GetState();
    ASSERT_EQ(saved.size(), kChunkSize + 4);
    const Saved s = Decode(saved);
    EXPECT_LE(s.name.size(), 63u);
    EXPECT_LE(s.peer.size(), 63u);
    EXPECT_TRUE((s.width == 720 && s.height == 320) || (s.width >= 100 && s.width <= 8000))
        << s.width << "x" << s.height;
    EXPECT_LE(SlotName().size(), 63u);
    ASSERT_TRUE(p->SetState(saved));
    EXPECT_EQ(Decode(p->GetState()).peer, s.peer);
  }
}
