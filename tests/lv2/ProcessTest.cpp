// The LV2 instance's audio path through lilv: a Sender passes its audio bit for bit at any
// run length and with any block-length options, in place too; a Receiver pumps with a Sender
// in the same process; the lv2:enabled port bypasses; control ports reach the parameters in
// plain units, only when they change and only when finite.
#include "engine/Parameters.h"
#include "tests/lv2/Support.h"

#include <algorithm>
#include <random>

using namespace ondrel_test;

namespace {

constexpr size_t kParamsAt = 144;  // the five doubles of the 184-byte chunk

std::vector<float> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  // Values a conversion through another width could disturb: tiny, huge, negative zero.
  v[0] = 1e-30f;
  v[1] = -0.0f;
  v[2] = 3.4e38f;
  v[3] = 1.0f + 1.0f / 8388608.0f;
  return v;
}

// Runs the whole buffers through the instance in runs of `runs` frames, cycling.
void Play(lv2host::Instance& inst, const std::vector<float>& inL, const std::vector<float>& inR,
          std::vector<float>& outL, std::vector<float>& outR, const std::vector<uint32_t>& runs) {
  outL.assign(inL.size(), 0.0f);
  outR.assign(inR.size(), 0.0f);
  size_t at = 0;
  for (size_t k = 0; at < inL.size(); ++k) {
    const uint32_t n =
        static_cast<uint32_t>(std::min<size_t>(runs[k % runs.size()], inL.size() - at));
    inst.ConnectAudio(inL.data() + at, inR.data() + at, outL.data() + at, outR.data() + at);
    inst.Run(n);
    at += n;
  }
}

// The gain of the output over the input near the end of the buffers (where the input is
// not too small to tell).
float GainNearEnd(const std::vector<float>& out, const std::vector<float>& in) {
  for (size_t i = in.size(); i-- > 0;)
    if (std::fabs(in[i]) > 0.1f) return out[i] / in[i];
  return std::nanf("");
}

std::vector<double> ChunkParams(lv2host::Instance& inst) {
  std::vector<uint8_t> chunk;
  EXPECT_TRUE(inst.SaveChunk(chunk));
  std::vector<double> v(ondrel::kNumParams, std::nan(""));
  if (chunk.size() >= kParamsAt + 8 * v.size())
    std::memcpy(v.data(), chunk.data() + kParamsAt, 8 * v.size());
  return v;
}

class Lv2ProcessTest : public Lv2WorldTest {
 protected:

  // An instance with a name, a followed peer, a role and a Mix, set as a host would: the
  // chunk through the state extension, the ports to the same values.
  std::unique_ptr<lv2host::Instance> Make(const char* name, const char* peer, int role,
                                          double mixDb, const lv2host::Setup& setup = {}) {
    auto inst = MakeLv2(*mWorld, setup);
    if (!inst) return inst;
    ChunkFields f{name, peer, 720, 320, {0.5, 5.0, 80.0, mixDb, static_cast<double>(role)}};
    EXPECT_EQ(inst->RestoreChunk(CurrentChunk(f)), LV2_STATE_SUCCESS);
    const Lv2Ports ports(*inst);
    inst->SetControl(ports.role, static_cast<float>(role));
    inst->SetControl(ports.mix, static_cast<float>(mixDb));
    return inst;
  }

};

}  // namespace

// Whatever the host promised about block lengths (or did not), and however it cuts its
// runs (longer than the promise, one frame, none), a Sender's output is its input.
TEST_F(Lv2ProcessTest, SenderPassesAudioBitForBit) {
  struct Case {
    const char* what;
    lv2host::Setup setup;
    std::vector<uint32_t> runs;
  };
  const Case cases[] = {
      {"max 4096, runs of 4096", {48000, 4096, 0, true}, {4096}},
      {"max 512, runs of 4096 (pieces)", {48000, 512, 0, true}, {4096, 513, 512}},
      {"nominal 256 only, runs of 1000", {48000, 0, 256, true}, {1000, 256, 0, 1}},
      {"no options, runs of 5000", {44100, 0, 0, true}, {5000, 17}},
      {"absurd max, runs of 3000", {48000, 1 << 30, 0, true}, {3000}},
      {"negative max, runs of 700", {48000, -5, 0, true}, {700}},
      {"no features at all (lv2apply)", {48000, 0, 0, false}, {4096, 100}},
  };
  const auto inL = Noise(20000, 1), inR = Noise(20000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = MakeLv2(*mWorld, c.setup);
    ASSERT_TRUE(inst);
    inst->SetControl(Lv2Ports(*inst).role, ondrel::kRoleSender);
    std::vector<float> outL, outR;
    Play(*inst, inL, inR, outL, outR, c.runs);
    EXPECT_TRUE(std::equal(inL.begin(), inL.end(), outL.begin()));
    EXPECT_TRUE(std::equal(inR.begin(), inR.end(), outR.begin()));
  }
}

// The host may hand one buffer as both input and output; the instance reads a piece before
// it writes it. A Receiver without a peer scales by its Mix gain, so a wrong order would show.
TEST_F(Lv2ProcessTest, InPlaceBuffers) {
  for (int role : {ondrel::kRoleSender, ondrel::kRoleReceiver}) {
    SCOPED_TRACE(role);
    auto inst = Make("", "", role, -6.0, {48000, 256, 0, true});
    ASSERT_TRUE(inst);
    const auto ref = Noise(8192, 3);
    std::vector<float> l = ref, r = ref, outL, outR;
    // The same instance state, out of place, for the expected values.
    auto twin = Make("", "", role, -6.0, {48000, 256, 0, true});
    ASSERT_TRUE(twin);
    Play(*twin, ref, ref, outL, outR, {1000});
    for (size_t at = 0; at < l.size(); at += 1000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, l.size() - at));
      inst->ConnectAudio(l.data() + at, r.data() + at, l.data() + at, r.data() + at);
      inst->Run(n);
    }
    EXPECT_EQ(l, outL);
    EXPECT_EQ(r, outR);
    if (role == ondrel::kRoleReceiver) {
      EXPECT_NE(l, ref) << "the Receiver's gain must change the audio";
    }
  }
}

// lv2:enabled = 0 bypasses: the input leaves unchanged even where the plug-in would scale it;
// back at 1 the plug-in processes again. Non-finite values leave the switch as it is.
TEST_F(Lv2ProcessTest, EnabledPortBypasses) {
  auto inst = Make("", "", ondrel::kRoleReceiver, -12.0);
  ASSERT_TRUE(inst);
  const uint32_t enabled = Lv2Ports(*inst).enabled;
  const auto in = Noise(24000, 4);  // half a second: the 50 ms fall to the Mix gain settles
  std::vector<float> outL, outR;
  Play(*inst, in, in, outL, outR, {480});
  EXPECT_NE(outL, in);
  const float gain = GainNearEnd(outL, in);
  EXPECT_NEAR(gain, std::pow(10.0f, -12.0f / 20.0f), 1e-3f);

  for (float off : {0.0f, 0.2f}) {
    inst->SetControl(enabled, off);
    Play(*inst, in, in, outL, outR, {480, 4096});
    EXPECT_EQ(outL, in) << off;
    EXPECT_EQ(outR, in) << off;
  }
  inst->SetControl(enabled, std::nanf(""));
  Play(*inst, in, in, outL, outR, {480});
  EXPECT_EQ(outL, in) << "NaN keeps the bypass";

  inst->SetControl(enabled, 1.0f);
  Play(*inst, in, in, outL, outR, {480});
  EXPECT_NEAR(GainNearEnd(outL, in), gain, 1e-3f) << "processing again";
  inst->SetControl(enabled, std::numeric_limits<float>::infinity());
  Play(*inst, in, in, outL, outR, {480});
  EXPECT_NEAR(GainNearEnd(outL, in), gain, 1e-3f) << "infinity keeps processing";
}

// Control ports carry plain values (ms, dB, the role's index), constrained by the
// parameter; a non-finite value is ignored. The parameters show in the state chunk.
TEST_F(Lv2ProcessTest, ControlPortsReachTheParameters) {
  auto inst = MakeLv2(*mWorld);
  ASSERT_TRUE(inst);
  const Lv2Ports p(*inst);
  const std::vector<float> in(512, 0.25f);
  std::vector<float> outL, outR;
  struct Step {
    const char* what;
    uint32_t port;
    float value;
    int index;
    double expected;
  };
  const Step steps[] = {
      {"attack in ms", p.attack, 12.5f, ondrel::kAttack, 12.5},
      {"release in ms", p.release, 1500.0f, ondrel::kRelease, 1500.0},
      {"mix in dB", p.mix, -6.0f, ondrel::kMix, -6.0},
      {"sensitivity", p.sensitivity, 0.25f, ondrel::kSensitivity, 0.25},
      {"role rounds to the nearest", p.role, 0.6f, ondrel::kRoleParam, 1.0},
      {"above the range clamps", p.mix, 100.0f, ondrel::kMix, 24.0},
      {"below the range clamps", p.attack, -3.0f, ondrel::kAttack, 0.1},
      {"NaN is ignored", p.mix, std::nanf(""), ondrel::kMix, 24.0},
      {"infinity is ignored", p.release, std::numeric_limits<float>::infinity(), ondrel::kRelease,
       1500.0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    inst->SetControl(s.port, s.value);
    Play(*inst, in, in, outL, outR, {512});
    EXPECT_NEAR(ChunkParams(*inst)[static_cast<size_t>(s.index)], s.expected, 1e-9);
  }
  // The Receiver (role 1 from above) without a peer holds its Mix gain: +24 dB.
  EXPECT_NEAR(outL[511] / in[511], std::pow(10.0f, 24.0f / 20.0f), 0.05f);
}

// A port is applied when its value changes, not every run: unchanged ports publish nothing
// into the registry slot (whose parameter sequence counts every publication).
TEST_F(Lv2ProcessTest, UnchangedPortsAreNotReapplied) {
  auto inst = Make("Quiet", "", ondrel::kRoleBoth, 0.0);
  ASSERT_TRUE(inst);
  const std::vector<float> in(256, 0.0f);
  std::vector<float> outL, outR;
  Play(*inst, in, in, outL, outR, {256});
  Segment seg;
  ASSERT_TRUE(seg);
  const int slot = seg.FindActive("Quiet");
  ASSERT_GE(slot, 0);
  const uint64_t before = seg.Copy(slot)->paramSeq;
  for (int k = 0; k < 50; ++k) Play(*inst, in, in, outL, outR, {256});
  EXPECT_EQ(seg.Copy(slot)->paramSeq, before);

  inst->SetControl(Lv2Ports(*inst).mix, -3.0f);
  Play(*inst, in, in, outL, outR, {256});
  auto after = seg.Copy(slot);
  // One attempt at the lock per publication: the heartbeat may hold it at that instant.
  if (after->paramSeq != before) {
    EXPECT_EQ(after->paramSeq, before + 1);
    EXPECT_FLOAT_EQ(after->mixDb, -3.0f);
  }
  EXPECT_NEAR(ChunkParams(*inst)[ondrel::kMix], -3.0, 1e-9);
}

// Two LV2 instances in one process, linked through the registry by name: the Receiver's gain
// (its input is ones) jumps with every click of the Sender and settles back to its Mix gain.
TEST_F(Lv2ProcessTest, ReceiverPumpsWithASenderInTheSameProcess) {
  auto sender = Make("Kick", "", ondrel::kRoleSender, 0.0);
  auto receiver = Make("Pad", "Kick", ondrel::kRoleReceiver, 0.0);
  ASSERT_TRUE(sender && receiver);
  constexpr uint32_t kBlock = 48;
  const std::vector<int> clicks = {50, 400, 750};
  const std::vector<float> click(kBlock, 0.9f), quiet(kBlock, 0.0f), ones(kBlock, 1.0f);
  std::vector<float> sink(kBlock), gainL(kBlock), gainR(kBlock), gains;
  for (int b = 0; b < 1100; ++b) {
    const bool hit = std::find(clicks.begin(), clicks.end(), b) != clicks.end() ||
                     std::find(clicks.begin(), clicks.end(), b - 1) != clicks.end();
    const float* s = hit ? click.data() : quiet.data();
    sender->ConnectAudio(s, s, sink.data(), sink.data());
    sender->Run(kBlock);
    receiver->ConnectAudio(ones.data(), ones.data(), gainL.data(), gainR.data());
    receiver->Run(kBlock);
    gains.insert(gains.end(), gainL.begin(), gainL.end());
  }
  for (int c : clicks) {
    SCOPED_TRACE(c);
    const size_t at = static_cast<size_t>(c) * kBlock;
    EXPECT_NEAR(gains[at - 1], 1.0f, 0.02f) << "settled before the click";
    const float top =
        *std::max_element(gains.begin() + long(at), gains.begin() + long(at + 5 * kBlock));
    EXPECT_GT(top, 2.0f) << "rises within 5 ms";
    EXPECT_NEAR(gains[at + 300 * kBlock], 1.0f, 0.02f) << "back at the Mix gain";
  }
}
