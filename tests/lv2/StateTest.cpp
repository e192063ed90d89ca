// LV2 state: the instance's name, its followed peer and its parameters survive a save and a
// restore into a fresh instance the way lilv-based hosts do it (through the Turtle text of
// the state); the chunk is byte for byte the one the VST3 bundle keeps; after a restore the
// control ports win; and a state that is not the plug-in's is refused without harm.
#include "engine/Parameters.h"
#include "tests/lv2/Support.h"

#include <lv2/atom/atom.h>

using namespace ondrel_test;

namespace {

constexpr size_t kChunkSize = 184;
constexpr size_t kPeerAt = 72;
constexpr size_t kParamsAt = 144;

std::string NameAt(const std::vector<uint8_t>& chunk, size_t at) {
  if (chunk.size() < at + 64) return "<short>";
  return std::string(reinterpret_cast<const char*>(chunk.data() + at),
                     strnlen(reinterpret_cast<const char*>(chunk.data() + at), 64));
}

double ParamIn(const std::vector<uint8_t>& chunk, int index) {
  double v = std::nan("");
  const size_t at = kParamsAt + 8 * static_cast<size_t>(index);
  if (chunk.size() >= at + 8) std::memcpy(&v, chunk.data() + at, 8);
  return v;
}

void RunQuiet(lv2host::Instance& inst, uint32_t n = 256) {
  std::vector<float> in(n, 0.0f), out(n);
  inst.ConnectAudio(in.data(), in.data(), out.data(), out.data());
  inst.Run(n);
}

class Lv2StateTest : public Lv2WorldTest {};

}  // namespace

TEST_F(Lv2StateTest, SaveAndRestoreIntoAFreshInstance) {
  const ChunkFields named{"Drums", "Bass", 720, 320, {0.5, 5.0, 80.0, 0.0, 2.0}};
  std::string text;
  std::vector<uint8_t> savedChunk;
  std::vector<float> savedPorts;
  {
    auto a = MakeLv2(*mWorld);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->RestoreChunk(CurrentChunk(named)), LV2_STATE_SUCCESS);
    const Lv2Ports p(*a);
    a->SetControl(p.sensitivity, 0.8f);
    a->SetControl(p.attack, 20.0f);
    a->SetControl(p.release, 300.0f);
    a->SetControl(p.mix, -6.5f);
    a->SetControl(p.role, ondrel::kRoleReceiver);
    RunQuiet(*a);
    ASSERT_TRUE(a->SaveChunk(savedChunk));
    for (uint32_t port = 4; port < a->EventsPort(); ++port) savedPorts.push_back(a->Control(port));
    LilvState* state = a->SaveState();
    ASSERT_TRUE(state);
    char* str = lilv_state_to_string(mWorld->Get(), mWorld->Urids().MapFeature(),
                                     mWorld->Urids().UnmapFeature(), state, "urn:ondrel:test-state",
                                     nullptr);
    ASSERT_TRUE(str);
    text = str;
    lilv_free(str);
    lilv_state_free(state);
  }
  ASSERT_EQ(savedChunk.size(), kChunkSize);
  EXPECT_EQ(NameAt(savedChunk, 8), "Drums");
  EXPECT_EQ(NameAt(savedChunk, kPeerAt), "Bass");
  EXPECT_DOUBLE_EQ(ParamIn(savedChunk, ondrel::kSensitivity), 0.8f);
  EXPECT_DOUBLE_EQ(ParamIn(savedChunk, ondrel::kMix), -6.5);
  EXPECT_DOUBLE_EQ(ParamIn(savedChunk, ondrel::kRoleParam), 1.0);
  EXPECT_NE(text.find("https://darnholt.com/plugins/ondrel#chunk"), std::string::npos) << text;

  LilvState* loaded =
      lilv_state_new_from_string(mWorld->Get(), mWorld->Urids().MapFeature(), text.c_str());
  ASSERT_TRUE(loaded) << text;
  auto b = MakeLv2(*mWorld);
  ASSERT_TRUE(b);
  b->RestoreState(loaded, true);
  lilv_state_free(loaded);
  RunQuiet(*b);

  std::vector<uint8_t> restored;
  ASSERT_TRUE(b->SaveChunk(restored));
  EXPECT_EQ(restored, savedChunk);
  for (uint32_t port = 4; port < b->EventsPort(); ++port)
    EXPECT_EQ(b->Control(port), savedPorts[port - 4]) << "port " << port;
  Segment seg;
  ASSERT_TRUE(seg);
  EXPECT_GE(seg.FindActive("Drums"), 0) << "the restored name is published";
}

// One chunk, two formats: what the LV2 instance saves, the VST3 bundle loads (with its bypass
// word after it) and saves again unchanged, and the reverse.
TEST_F(Lv2StateTest, ChunkIsTheVst3Chunk) {
  auto module = LoadBundle();
  ASSERT_TRUE(module);
  const ChunkFields fromLv2{"Loop", "Kick", 720, 320, {0.25, 12.0, 400.0, -3.0, 0.0}};
  const ChunkFields fromVst3{"Pad", "Loop", 720, 320, {0.75, 2.5, 60.0, 6.0, 1.0}};

  auto lv2 = MakeLv2(*mWorld);
  ASSERT_TRUE(lv2);
  ASSERT_EQ(lv2->RestoreChunk(CurrentChunk(fromLv2)), LV2_STATE_SUCCESS);
  std::vector<uint8_t> lv2Chunk;
  ASSERT_TRUE(lv2->SaveChunk(lv2Chunk));
  EXPECT_EQ(lv2Chunk, CurrentChunk(fromLv2));

  auto vst3 = MakePlugin(*module);
  ASSERT_TRUE(vst3);
  ASSERT_TRUE(vst3->SetState(WithBypass(lv2Chunk)));
  EXPECT_EQ(vst3->GetState(), WithBypass(lv2Chunk));

  auto other = MakePlugin(*module);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->SetState(WithBypass(CurrentChunk(fromVst3))));
  std::vector<uint8_t> vst3State = other->GetState();
  ASSERT_EQ(vst3State.size(), kChunkSize + 4);
  vst3State.resize(kChunkSize);  // the VST3 adapter's bypass word stays behind
  ASSERT_EQ(lv2->RestoreChunk(vst3State), LV2_STATE_SUCCESS);
  std::vector<uint8_t> again;
  ASSERT_TRUE(lv2->SaveChunk(again));
  EXPECT_EQ(again, vst3State);
}

// After a restore the control ports win: a host that restores the ports with the state (as
// lilv does) sees the chunk's values; one that leaves its ports as they were gets the
// plug-in following those ports from the next run on, while the name and peer stay restored.
TEST_F(Lv2StateTest, AfterARestoreTheControlPortsWin) {
  auto inst = MakeLv2(*mWorld);
  ASSERT_TRUE(inst);
  const Lv2Ports p(*inst);
  inst->SetControl(p.mix, -3.0f);
  inst->SetControl(p.role, ondrel::kRoleSender);
  RunQuiet(*inst);

  const ChunkFields chunk{"Bus", "Lead", 720, 320, {0.5, 5.0, 80.0, -12.0, 1.0}};
  ASSERT_EQ(inst->RestoreChunk(CurrentChunk(chunk)), LV2_STATE_SUCCESS);
  RunQuiet(*inst);
  std::vector<uint8_t> now;
  ASSERT_TRUE(inst->SaveChunk(now));
  EXPECT_DOUBLE_EQ(ParamIn(now, ondrel::kMix), -3.0) << "the port, not the chunk";
  EXPECT_DOUBLE_EQ(ParamIn(now, ondrel::kRoleParam), 0.0);
  EXPECT_EQ(NameAt(now, 8), "Bus");
  EXPECT_EQ(NameAt(now, kPeerAt), "Lead");

  // The host restores ports and state together: both say -12 dB, Receiver.
  LilvState* state = nullptr;
  {
    auto source = MakeLv2(*mWorld);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->RestoreChunk(CurrentChunk(chunk)), LV2_STATE_SUCCESS);
    source->SetControl(p.mix, -12.0f);
    source->SetControl(p.role, ondrel::kRoleReceiver);
    RunQuiet(*source);
    state = source->SaveState();
  }
  ASSERT_TRUE(state);
  inst->RestoreState(state, true);
  lilv_state_free(state);
  RunQuiet(*inst);
  ASSERT_TRUE(inst->SaveChunk(now));
  EXPECT_DOUBLE_EQ(ParamIn(now, ondrel::kMix), -12.0);
  EXPECT_DOUBLE_EQ(ParamIn(now, ondrel::kRoleParam), 1.0);
  EXPECT_EQ(inst->Control(p.mix), -12.0f);
  EXPECT_EQ(inst->Control(p.role), 1.0f);
}

// What a host or a damaged session may offer under the state key: refused when it cannot be
// the plug-in's chunk, and the instance keeps its state and keeps processing.
TEST_F(Lv2StateTest, ForeignStateIsRefusedWithoutHarm) {
  auto inst = MakeLv2(*mWorld);
  ASSERT_TRUE(inst);
  const ChunkFields good{"Keep", "Peer", 720, 320, {0.5, 5.0, 80.0, -6.0, 2.0}};
  ASSERT_EQ(inst->RestoreChunk(CurrentChunk(good)), LV2_STATE_SUCCESS);
  inst->SetControl(Lv2Ports(*inst).mix, -6.0f);
  RunQuiet(*inst);
  std::vector<uint8_t> before;
  ASSERT_TRUE(inst->SaveChunk(before));

  const LV2_URID stringType = mWorld->Urids().Map(LV2_ATOM__String);
  const std::vector<uint8_t> full = CurrentChunk(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    LV2_URID type;
    LV2_State_Status expected;
  };
  const Case cases[] = {
      {"empty", {}, 0, LV2_STATE_ERR_UNKNOWN},
      {"not an atom:Chunk", CurrentChunk(good), stringType, LV2_STATE_ERR_BAD_TYPE},
      {"larger than any state", std::vector<uint8_t>((1 << 20) + 1, 0x41), 0,
       LV2_STATE_ERR_UNKNOWN},
      {"ten bytes of noise", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, LV2_STATE_ERR_UNKNOWN},
      {"header and names only", std::vector<uint8_t>(full.begin(), full.begin() + kParamsAt), 0,
       LV2_STATE_ERR_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(inst->RestoreChunk(c.bytes, c.type), c.expected);
    RunQuiet(*inst);
    std::vector<uint8_t> after;
    ASSERT_TRUE(inst->SaveChunk(after));
    EXPECT_DOUBLE_EQ(ParamIn(after, ondrel::kMix), -6.0);
    EXPECT_EQ(after.size(), kChunkSize);
  }
  // Nothing under the key at all (a state of another plug-in).
  EXPECT_EQ(inst->RestoreWithoutChunk(), LV2_STATE_ERR_NO_PROPERTY);
  RunQuiet(*inst);
  std::vector<uint8_t> after;
  ASSERT_TRUE(inst->SaveChunk(after));
  EXPECT_EQ(NameAt(after, 8), "Keep");
  EXPECT_EQ(NameAt(after, kPeerAt), "Peer");
}
