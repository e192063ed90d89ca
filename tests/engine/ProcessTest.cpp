// The audio callback through the built bundle: what each role does to the audio, the
// receiver's gain law against a peer whose onset the test writes into the registry, long
// blocks, in-place buffers, the ignored side-chain, and values that must never reach the
// output as NaN or infinity.
#include "tests/plugin/Support.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <random>

using namespace ondrel;

using namespace ondrel_test;

namespace {

constexpr double kRate = 48000.0;
enum Role { kSender = 0, kReceiver = 1, kBoth = 2 };

// A registry client of the test process standing in for a sending peer: its slot carries
// the name and the onset value that the test chooses.
class FakePeer {
 public:
  FakePeer(const char* name, float onset) {
    mOk = mShm.Open(SlotInit{});
    if (!mOk) return;
    Registry* reg = mShm.GetRegistry();
    if (LockRegistry(reg, 100, 1)) {
      CopyName(mShm.OwnSlot()->name, name);
      mShm.OwnSlot()->envDiff = onset;
      UnlockRegistry(reg);
    }
  }
  bool ok() const { return mOk; }
  void Leave() { mShm.ReleaseSlot(); }
  Registry* registry() { return mShm.GetRegistry(); }

 private:
  OndrelSHM mShm;
  bool mOk = false;
};

// The gain the receiver should apply, sample by sample, from a fresh reset, computed from
// the gain law: target B(1 + min(4, 7 S d)), rising with a 2 ms and falling with a 50 ms
// one-pole coefficient.
std::vector<float> ExpectedGains(double mixDb, double sens, double onset, size_t n,
                                 float g = 1.0f) {
  const float fs = static_cast<float>(kRate);
  auto coef = [fs](float ms) { return 1.0f - std::exp(-1.0f / (ms * 0.001f * fs)); };
  const float up = coef(2.0f), down = coef(50.0f);
  const float base = std::pow(10.0f, static_cast<float>(mixDb) / 20.0f);
  const float target =
      base * (1.0f + std::min(4.0f, static_cast<float>(sens) * 7.0f * static_cast<float>(onset)));
  std::vector<float> out;
  for (size_t i = 0; i < n; ++i) {
    g += (target > g ? up : down) * (target - g);
    out.push_back(g);
  }
  return out;
}

std::unique_ptr<vst3host::Plugin> MakeInstance(vst3host::Module& m, int role, double sens,
                                               double mixDb, const char* peer, bool use64 = false,
                                               const char* name = "") {
  auto p = MakePlugin(m, kRate, 4096, use64);
  if (!p) return p;
  ChunkFields f{name, peer, 720, 320, {sens, 5.0, 80.0, mixDb, static_cast<double>(role)}};
  EXPECT_TRUE(p->SetState(WithBypass(CurrentChunk(f))));
  return p;
}

// Runs `in` (both channels) through a 32-bit instance in blocks; returns the left output.
std::vector<float> Run32(vst3host::Plugin& p, const std::vector<float>& in, int block) {
  std::vector<float> out(in.size()), outR(in.size());
  std::vector<float> inCopy = in;
  for (size_t at = 0; at < in.size(); at += static_cast<size_t>(block)) {
    const int n = static_cast<int>(std::min(in.size() - at, static_cast<size_t>(block)));
    float* i2[2] = {inCopy.data() + at, inCopy.data() + at};
    float* o2[2] = {out.data() + at, outR.data() + at};
    EXPECT_TRUE(p.Process(i2, o2, n));
  }
  EXPECT_EQ(out, outR);
  return out;
}

struct Stereo64 {
  std::vector<double> l, r;
};

// Runs a stereo signal through a 64-bit instance in blocks; in place when asked.
Stereo64 Run64(vst3host::Plugin& p, const Stereo64& in, int block, bool inPlace = false) {
  Stereo64 work = in;
  Stereo64 out{std::vector<double>(in.l.size()), std::vector<double>(in.r.size())};
  for (size_t at = 0; at < in.l.size(); at += static_cast<size_t>(block)) {
    const int n = static_cast<int>(std::min(in.l.size() - at, static_cast<size_t>(block)));
    double* i2[2] = {work.l.data() + at, work.r.data() + at};
    double* o2[2] = {out.l.data() + at, out.r.data() + at};
    EXPECT_TRUE(p.Process64(i2, inPlace ? i2 : o2, n));
  }
  return inPlace ? work : out;
}

// The same through a 32-bit instance: the signal rounded to floats, the output widened back.
Stereo64 Run32Stereo(vst3host::Plugin& p, const Stereo64& in, int block, bool inPlace = false) {
  std::vector<float> l(in.l.begin(), in.l.end()), r(in.r.begin(), in.r.end());
  std::vector<float> ol(l.size()), orr(r.size());
  for (size_t at = 0; at < l.size(); at += static_cast<size_t>(block)) {
    const int n = static_cast<int>(std::min(l.size() - at, static_cast<size_t>(block)));
    float* i2[2] = {l.data() + at, r.data() + at};
    float* o2[2] = {ol.data() + at, orr.data() + at};
    EXPECT_TRUE(p.Process(i2, inPlace ? i2 : o2, n));
  }
  if (inPlace)
    return {std::vector<double>(l.begin(), l.end()), std::vector<double>(r.begin(), r.end())};
  return {std::vector<double>(ol.begin(), ol.end()), std::vector<double>(orr.begin(), orr.end())};
}

Stereo64 Noise(size_t n, uint32_t seed, double amp = 0.8) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-amp, amp);
  Stereo64 s{std::vector<double>(n), std::vector<double>(n)};
  for (size_t i = 0; i < n; ++i) {
    s.l[i] = d(rng);
    s.r[i] = d(rng);
  }
  return s;
}

bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

class ProcessTest : public BundleTest {};

}  // namespace

// The sender's output is its input, to the last bit, in both sample formats.
TEST_F(ProcessTest, SenderPassesAudioThroughUntouched) {
  for (bool use64 : {false, true}) {
    SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
    auto p = MakeInstance(*mModule, kSender, 0.5, 0.0, "", use64);
    ASSERT_TRUE(p);
    Stereo64 in = Noise(9000, 7);
    in.l[10] = 1e-300;  // values a float cannot hold must survive too
    in.r[11] = 3.0e200;
    in.l[12] = -0.0;
    if (use64) {
      const Stereo64 out = Run64(*p, in, 1000);
      EXPECT_EQ(std::memcmp(out.l.data(), in.l.data(), in.l.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(out.r.data(), in.r.data(), in.r.size() * sizeof(double)), 0);
    } else {
      const std::vector<float> in32(in.l.begin(), in.l.end());
      const auto out = Run32(*p, in32, 1000);
      EXPECT_EQ(std::memcmp(out.data(), in32.data(), in32.size() * sizeof(float)), 0);
    }
  }
}

// Receiver and Both: a run over ones reads the gain itself, which must follow the gain
// law; a 64-bit run over noise in long (heap-buffered) blocks must then be exactly the
// input rounded to float times that gain.
TEST_F(ProcessTest, ReceiverAppliesTheSmoothedGainToFloatInput) {
  struct Row {
    const char* what;
    int role;
    double mixDb, sens;
    bool peer;
    double onset;
    double settles;
  };
  const Row rows[] = {
      {"no peer, unity", kReceiver, 0.0, 0.5, false, 0.0, 1.0},
      {"no peer, Mix -24 dB", kReceiver, -24.0, 0.5, false, 0.0, 0.0631},
      {"onset 0.6 at full sensitivity caps at 5x", kReceiver, 0.0, 1.0, true, 0.6, 5.0},
      {"role Both, Mix -6 dB, capped", kBoth, -6.0, 1.0, true, 0.6, 5.0 * 0.5011872},
      {"sensitivity 0 ignores the peer", kReceiver, 0.0, 0.0, true, 0.6, 1.0},
      {"below the cap", kReceiver, 6.0, 0.5, true, 0.1, 1.9952623 * 1.35},
  };
  const size_t n = 24000;  // 0.5 s
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RemoveSegment();
    std::unique_ptr<FakePeer> peer;
    if (row.peer) {
      peer = std::make_unique<FakePeer>("Peer", static_cast<float>(row.onset));
      ASSERT_TRUE(peer->ok());
    }
    auto ones = MakeInstance(*mModule, row.role, row.sens, row.mixDb, row.peer ? "Peer" : "");
    auto noisy =
        MakeInstance(*mModule, row.role, row.sens, row.mixDb, row.peer ? "Peer" : "", true);
    ASSERT_TRUE(ones && noisy);

    const auto gains = Run32(*ones, std::vector<float>(n, 1.0f), 256);
    const auto expected = ExpectedGains(row.mixDb, row.peer ? row.sens : 0.0, row.onset, n);
    for (size_t i = 0; i < n; ++i)
      ASSERT_NEAR(gains[i], expected[i], 1e-5 * expected[i]) << "sample " << i;
    EXPECT_NEAR(gains.back(), row.settles, 1e-4);  // half a second: settled to 1e-4

    const Stereo64 in = Noise(n, 11);
    const Stereo64 out = Run64(*noisy, in, 4096);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(out.l[i], static_cast<double>(static_cast<float>(in.l[i]) * gains[i]))
          << "sample " << i;
      ASSERT_EQ(out.r[i], static_cast<double>(static_cast<float>(in.r[i]) * gains[i]))
          << "sample " << i;
    }
  }
}

// A receiver restored before its peer runs keeps trying by name every block; the link is
// made once the peer appears, and when the peer leaves the gain falls back to the Mix gain
// with the 50 ms coefficient.
TEST_F(ProcessTest, LinkByNameWaitsForThePeerAndLetsGoWhenItLeaves) {
  auto p = MakeInstance(*mModule, kReceiver, 1.0, 0.0, "Late");
  ASSERT_TRUE(p);
  const auto before = Run32(*p, std::vector<float>(4800, 1.0f), 480);
  EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float g) { return g == 1.0f; }));

  FakePeer peer("Late", 0.6f);
  ASSERT_TRUE(peer.ok());
  const auto linked = Run32(*p, std::vector<float>(9600, 1.0f), 480);
  EXPECT_NEAR(linked.back(), 5.0f, 1e-4);

  peer.Leave();
  const auto after = Run32(*p, std::vector<float>(24000, 1.0f), 480);
  // Ten milliseconds of a 50 ms one-pole fall: the distance to the target shrinks by e^-0.2.
  for (size_t at : {480u, 2400u, 4800u}) {
    const double ratio = (after[at + 480] - 1.0) / (after[at] - 1.0);
    EXPECT_NEAR(ratio, std::exp(-0.2), 1e-3) << "at " << at;
  }
  EXPECT_NEAR(after.back(), 1.0f, 1e-3);
}

// A new set-up resets the smoothed gain to 1: the first sample afterwards is one rise step
// from 1 toward the target, not a continuation of the old gain.
TEST_F(ProcessTest, ResetStartsTheGainAgainFromUnity) {
  FakePeer peer("Peer", 0.6f);
  ASSERT_TRUE(peer.ok());
  auto p = MakeInstance(*mModule, kReceiver, 1.0, 0.0, "Peer");
  ASSERT_TRUE(p);
  EXPECT_NEAR(Run32(*p, std::vector<float>(9600, 1.0f), 512).back(), 5.0f, 1e-4);
  ASSERT_TRUE(p->Setup(kRate, 4096, false));
  const auto first = Run32(*p, std::vector<float>(4, 1.0f), 4);
  EXPECT_NEAR(first[0], ExpectedGains(0.0, 1.0, 0.6, 1)[0], 1e-6);
}

// The receiver makes one attempt at the registry's lock per block and never waits. While
// something else holds the lock (here the test, for a few dozen blocks), the peer's last
// values stand: the boost holds instead of dropping to the Mix gain for those blocks.
TEST_F(ProcessTest, ABusyRegistryKeepsThePeersLastValues) {
  FakePeer peer("Peer", 0.6f);
  ASSERT_TRUE(peer.ok());
  auto p = MakeInstance(*mModule, kReceiver, 1.0, 0.0, "Peer");
  ASSERT_TRUE(p);
  ASSERT_NEAR(Run32(*p, std::vector<float>(9600, 1.0f), 512).back(), 5.0f, 1e-4);
  ASSERT_TRUE(TryLockRegistry(peer.registry()));
  const std::vector<float> held = Run32(*p, std::vector<float>(4800, 1.0f), 128);
  UnlockRegistry(peer.registry());
  EXPECT_NEAR(*std::min_element(held.begin(), held.end()), 5.0f, 1e-4);

  // Not following anyone is another matter: the gain falls back to the Mix gain.
  peer.Leave();
  EXPECT_NEAR(Run32(*p, std::vector<float>(48000, 1.0f), 512).back(), 1.0f, 1e-3);
}

// In-place buffers give the same output as separate ones in every role and both formats,
// since the whole input is read before any output is written. A 32-bit host's buffers are
// worked on as they are, so there the engine itself meets the shared buffer.
TEST_F(ProcessTest, InPlaceBuffersGiveTheSameResult) {
  FakePeer peer("Peer", 0.3f);
  ASSERT_TRUE(peer.ok());
  const Stereo64 in = Noise(10000, 3);
  for (bool use64 : {false, true}) {
    for (int role : {kSender, kReceiver, kBoth}) {
      for (int block : {64, 3000}) {
        SCOPED_TRACE("role " + std::to_string(role) + ", block " + std::to_string(block) +
                     (use64 ? ", 64-bit" : ", 32-bit"));
        auto separate = MakeInstance(*mModule, role, 0.7, -3.0, "Peer", use64);
        auto inPlace = MakeInstance(*mModule, role, 0.7, -3.0, "Peer", use64);
        ASSERT_TRUE(separate && inPlace);
        const Stereo64 a = use64 ? Run64(*separate, in, block) : Run32Stereo(*separate, in, block);
        const Stereo64 b =
            use64 ? Run64(*inPlace, in, block, true) : Run32Stereo(*inPlace, in, block, true);
        EXPECT_EQ(a.l, b.l);
        EXPECT_EQ(a.r, b.r);
      }
    }
  }
}

// Whatever a peer's slot holds, the target stays between the Mix gain and five times it:
// NaN, infinities and negative onsets count as none, a huge one hits the cap.
TEST_F(ProcessTest, PeerValuesCannotMakeTheOutputNonFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    float onset;
    double settles;
  };
  const Row rows[] = {
      {std::numeric_limits<float>::quiet_NaN(), 1.0},
      {inf, 1.0},
      {-inf, 1.0},
      {-5.0f, 1.0},
      {FLT_MAX, 5.0},
      {1e-42f, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.onset);
    RemoveSegment();
    FakePeer peer("Wild", row.onset);
    ASSERT_TRUE(peer.ok());
    auto p = MakeInstance(*mModule, kBoth, 1.0, 0.0, "Wild", true);
    ASSERT_TRUE(p);
    Stereo64 in = Noise(24000, 5);
    const Stereo64 out = Run64(*p, in, 512);
    EXPECT_TRUE(AllFinite(out.l));
    EXPECT_TRUE(AllFinite(out.r));
    auto gainRun = MakeInstance(*mModule, kReceiver, 1.0, 0.0, "Wild");
    const auto gains = Run32(*gainRun, std::vector<float>(24000, 1.0f), 512);
    for (float g : gains) ASSERT_TRUE(g >= 1.0f - 1e-6f && g <= 5.0f + 1e-5f) << g;
    EXPECT_NEAR(gains.back(), row.settles, 1e-4);
  }
}

// NaN and infinite input samples leave as silence in every role and format; every other
// sample comes out exactly as it would without them, and what the instance publishes
// stays finite.
TEST_F(ProcessTest, NonFiniteInputNeverReachesTheOutput) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Stereo64 dirty = Noise(6000, 9);
  Stereo64 clean = dirty;
  for (size_t i = 100; i < dirty.l.size(); i += 211) {
    dirty.l[i] = (i % 2) ? nan : inf;
    dirty.r[i] = (i % 3) ? -inf : 1e300;  // beyond float range: infinite once converted
    clean.l[i] = 0.0;
    clean.r[i] = (i % 3) ? 0.0 : 1e300;
  }
  for (int role : {kSender, kReceiver, kBoth}) {
    for (bool use64 : {false, true}) {
      SCOPED_TRACE("role " + std::to_string(role) + (use64 ? ", 64-bit" : ", 32-bit"));
      RemoveSegment();
      FakePeer peer("Peer", 0.4f);
      ASSERT_TRUE(peer.ok());
      auto a = MakeInstance(*mModule, role, 0.8, 0.0, "Peer", use64, "Dirty");
      auto b = MakeInstance(*mModule, role, 0.8, 0.0, "Peer", use64, "Clean");
      ASSERT_TRUE(a && b);
      if (use64) {
        const Stereo64 outDirty = Run64(*a, dirty, 512);
        const Stereo64 outClean = Run64(*b, clean, 512);
        ASSERT_TRUE(AllFinite(outDirty.l));
        ASSERT_TRUE(AllFinite(outDirty.r));
        EXPECT_EQ(outDirty.l, outClean.l);
        EXPECT_EQ(outDirty.r, outClean.r);
      } else {
        const auto outDirty = Run32(*a, std::vector<float>(dirty.l.begin(), dirty.l.end()), 512);
        const auto outClean = Run32(*b, std::vector<float>(clean.l.begin(), clean.l.end()), 512);
        ASSERT_TRUE(std::all_of(outDirty.begin(), outDirty.end(),
                                [](float x) { return std::isfinite(x); }));
        EXPECT_EQ(outDirty, outClean);
      }

      Segment seg;
      const int k = seg.FindActive("Dirty");
      ASSERT_GE(k, 0);
      auto slot = seg.Copy(k);
      EXPECT_TRUE(std::isfinite(slot->envFast) && std::isfinite(slot->envSlow) &&
                  std::isfinite(slot->envDiff));
      for (uint32_t i = 0; i < std::min(slot->writeCount, kRingSize); ++i)
        ASSERT_TRUE(std::isfinite(slot->ring[i]));
    }
  }
}

// The second input bus (the side-chain of the "2.2-2" configuration) is never read: noise
// on it changes neither the audio nor what the instance publishes.
TEST_F(ProcessTest, SidechainIsIgnored) {
  FakePeer peer("Peer", 0.5f);
  ASSERT_TRUE(peer.ok());
  auto quiet = MakeInstance(*mModule, kBoth, 0.9, 2.0, "Peer", true, "Quiet");
  auto loud = MakeInstance(*mModule, kBoth, 0.9, 2.0, "Peer", true, "Loud");
  ASSERT_TRUE(quiet && loud);
  Stereo64 sc = Noise(4096, 13, 1.0);
  double* sc64[2] = {sc.l.data(), sc.r.data()};
  loud->SetSidechain(nullptr, sc64);
  const Stereo64 in = Noise(4096, 17);
  const Stereo64 a = Run64(*quiet, in, 4096);
  const Stereo64 b = Run64(*loud, in, 4096);
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);

  Segment seg;
  auto qs = seg.Copy(seg.FindActive("Quiet"));
  auto ls = seg.Copy(seg.FindActive("Loud"));
  EXPECT_EQ(qs->writeCount, ls->writeCount);
  EXPECT_EQ(qs->envDiff, ls->envDiff);
  EXPECT_EQ(std::memcmp(qs->ring, ls->ring, sizeof qs->ring), 0);
}
