// The Receiver's gain glide through the built bundle, against the law it computes and
// against the block work it replaced (kept in test builds, asked for per instance through
// ONDREL_TEST_FORMER_AUDIO_PATH). Mix automation sets a new target with every block, so
// every block starts a run of its own and the targets cross the gain from above and below
// while it is still moving; every block length from 1 to 64 and the lengths around the
// powers' table and the buffers; 32-bit hosts (the float path) and 64-bit ones. A Receiver
// that takes a same-process Sender's values cell by cell is held against the former one.
#include "engine/Parameters.h"
#include "tests/plugin/Support.h"

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace ondrel;

using namespace ondrel_test;

namespace {

constexpr double kRate = 48000.0;
constexpr int kSpan = 256;  // the powers the glide tables; a longer run starts again there

float Coef(float ms) {
  const float fs = static_cast<float>(kRate);
  return 1.0f - std::exp(-1.0f / (ms * 0.001f * fs));
}
const float kRise = Coef(2.0f);
const float kFall = Coef(50.0f);

float Ulp(double g) {
  const float f = static_cast<float>(std::fabs(g));
  return std::nextafter(f, 2.0f * f + 1.0f) - f;
}

// Against the law, computed in double. A run of one target starts from the float gain the
// last run ended at and rounds a power, an offset, a product and a sum: each gain is within
// 2 ulp of the law from that start. An earlier run's error shrinks by (1 - k)^len over each
// later run of len samples, so the errors add up to at most 2 ulp / (1 - (1 - k_fall)^len),
// len the shortest run. Runs of a few samples make the bound wide (a run of one sample is a
// per-sample recurrence, whose roundings add up over the fall's memory of 1 / k samples);
// an off-by-one power, a wrong side or a wrong coefficient lands far outside it.
double LawTolerance(double gain, int runLength) {
  const double shrink = 1.0 - std::pow(1.0 - static_cast<double>(kFall), runLength);
  return 2.0 * Ulp(gain) / shrink;
}

// Against the former per-sample recurrence, on top of the law's bound: that recurrence
// moves the gain by k (target - gain), rounded, each sample. It stops once a step is below
// half an ulp, resting up to ulp / (2 k) short of its target, and its roundings add up over
// the fall's memory to about ulp / k more: the two may differ by 2 ulp / k_fall (5.7e-4 of
// the gain at 48 kHz).
double FormerTolerance(double gain) { return 2.0 * Ulp(gain) / static_cast<double>(kFall); }

// The Mix settings that follow each other block by block (normalized k / 16: -24 + 3k dB,
// exact in the parameter's units), rising, falling and crossing the gain on its way.
const int kMixSteps[] = {8, 13, 6, 16, 10, 0, 12, 9, 3, 14};

double MixDb(int step) { return -24.0 + 3.0 * step; }
float MixTarget(int step) { return std::pow(10.0f, static_cast<float>(MixDb(step)) / 20.0f); }

struct Played {
  std::vector<double> gains;  // the left channel: the input there is ones
  std::vector<double> right;  // noise times the gain
  std::vector<int> blockStarts;
  std::vector<float> blockTargets;
};

std::unique_ptr<vst3host::Plugin> MakeReceiver(vst3host::Module& m, bool use64, bool former,
                                               const char* peer = "", const char* name = "") {
  if (former) setenv("ONDREL_TEST_FORMER_AUDIO_PATH", "1", 1);
  auto p = MakePlugin(m, kRate, 4096, use64);
  unsetenv("ONDREL_TEST_FORMER_AUDIO_PATH");
  if (!p) return p;
  ChunkFields f{name, peer, 720, 320, {0.8, 5.0, 80.0, 0.0, 1.0}};
  EXPECT_TRUE(p->SetState(WithBypass(CurrentChunk(f))));
  return p;
}

// Ones on the left, noise on the right, in blocks of `block` with the next Mix step each.
Played Play(vst3host::Plugin& p, bool use64, int block, size_t total) {
  Played run;
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> d(-0.9f, 0.9f);
  std::vector<float> l32(total, 1.0f), r32(total), o32l(total), o32r(total);
  for (float& v : r32) v = d(rng);
  std::vector<double> l64(l32.begin(), l32.end()), r64(r32.begin(), r32.end()), o64l(total),
      o64r(total);
  for (size_t at = 0, b = 0; at < total; ++b) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), total - at));
    const int step = kMixSteps[b % std::size(kMixSteps)];
    const std::vector<vst3host::ParamChange> mix = {{kMix, step / 16.0, 0}};
    run.blockStarts.push_back(static_cast<int>(at));
    run.blockTargets.push_back(MixTarget(step));
    if (use64) {
      double* in[2] = {l64.data() + at, r64.data() + at};
      double* out[2] = {o64l.data() + at, o64r.data() + at};
      EXPECT_TRUE(p.Process64(in, out, n, mix));
    } else {
      float* in[2] = {l32.data() + at, r32.data() + at};
      float* out[2] = {o32l.data() + at, o32r.data() + at};
      EXPECT_TRUE(p.Process(in, out, n, mix));
    }
    at += static_cast<size_t>(n);
  }
  if (use64) {
    run.gains = std::move(o64l);
    run.right = std::move(o64r);
  } else {
    run.gains.assign(o32l.begin(), o32l.end());
    run.right.assign(o32r.begin(), o32r.end());
  }
  return run;
}

// The law: per sample the gain moves toward the block's target by k of the distance, k the
// rise coefficient while below it, else the fall one; in double, from a gain of 1.
std::vector<double> Law(const Played& run, size_t total) {
  std::vector<double> g(total);
  double gain = 1.0;
  for (size_t b = 0; b < run.blockStarts.size(); ++b) {
    const double target = run.blockTargets[b];
    const size_t end = b + 1 < run.blockStarts.size() ? size_t(run.blockStarts[b + 1]) : total;
    for (size_t i = size_t(run.blockStarts[b]); i < end; ++i) {
      const double keep = 1.0 - static_cast<double>(target > gain ? kRise : kFall);
      gain = target + (gain - target) * keep;
      g[i] = gain;
    }
  }
  return g;
}

class GainGlideTest : public BundleTest {};

}  // namespace

TEST_F(GainGlideTest, FollowsTheLawAndTheFormerGlideAtEveryBlockLength) {
  std::vector<int> lengths;
  for (int n = 1; n <= 64; ++n) lengths.push_back(n);
  for (int n : {127, 255, 256, 257, 511, 512, 1000, 2047, 2048, 2049, 4096, 5000})
    lengths.push_back(n);
  for (bool use64 : {false, true}) {
    for (int block : lengths) {
      SCOPED_TRACE(std::string(use64 ? "64-bit" : "32-bit") + ", blocks of " +
                   std::to_string(block));
      // Long enough for several targets and for the glide to settle on some of them.
      const size_t total = static_cast<size_t>(std::max(6000, std::min(block * 10, 24000)));
      auto now = MakeReceiver(*mModule, use64, false);
      auto former = MakeReceiver(*mModule, use64, true);
      ASSERT_TRUE(now && former);
      const Played a = Play(*now, use64, block, total);
      const Played b = Play(*former, use64, block, total);
      const std::vector<double> law = Law(a, total);
      // Roundings made at the largest gain are carried into the runs that follow.
      const double largest = *std::max_element(law.begin(), law.end());
      const double lawTol = LawTolerance(largest, std::min(block, kSpan));
      const double formerTol = lawTol + FormerTolerance(largest);
      for (size_t i = 0; i < total; ++i) {
        ASSERT_NEAR(a.gains[i], law[i], lawTol) << "sample " << i;
        ASSERT_NEAR(a.gains[i], b.gains[i], formerTol) << "sample " << i;
        // Both channels take the same gain; the noise is at most 0.9.
        ASSERT_NEAR(a.right[i], b.right[i], formerTol) << "sample " << i;
      }
      // Where the target changes, the first sample already moves with the coefficient of
      // the side the gain is on, rise below the target, fall above it, as before.
      for (size_t k = 1; k < a.blockStarts.size(); ++k) {
        const size_t i = size_t(a.blockStarts[k]);
        const double target = a.blockTargets[k];
        const double before = a.gains[i - 1];
        if (std::fabs(before - target) < 0.01 * std::max(before, target)) continue;
        const double keep = (a.gains[i] - target) / (before - target);
        const double expected = 1.0 - (target > before ? kRise : kFall);
        ASSERT_NEAR(keep, expected, 1e-4) << "block " << k;
      }
    }
  }
}

// A Receiver that follows a Sender of this process on a running timeline takes a new target
// with every cell (a quarter of a millisecond) wherever the Sender's onset moves: runs of a
// dozen samples, one after the other, in blocks of any length. Both Receivers follow the same
// Sender, so they take the same targets at the same samples.
TEST_F(GainGlideTest, CellByCellTargetsGlideAsTheFormerOnes) {
  constexpr int kCellFrames = 12;  // at 48 kHz
  for (bool use64 : {false, true}) {
    for (int block : {1, 13, 100, 512, 4096}) {
      SCOPED_TRACE(std::string(use64 ? "64-bit" : "32-bit") + ", blocks of " +
                   std::to_string(block));
      RemoveSegment();
      auto sender = MakePlugin(*mModule, kRate, 4096, false);
      ASSERT_TRUE(sender);
      ChunkFields f{"Drums", "", 720, 320, {0.8, 5.0, 80.0, 0.0, 0.0}};
      ASSERT_TRUE(sender->SetState(WithBypass(CurrentChunk(f))));
      auto now = MakeReceiver(*mModule, use64, false, "Drums", "Now");
      auto former = MakeReceiver(*mModule, use64, true, "Drums", "Former");
      ASSERT_TRUE(now && former);
      for (auto* p : {sender.get(), now.get(), former.get()})
        p->SetTimeline(vst3host::Timeline::Running(4800));

      // Both find the Sender by name before the audio starts (a block of no frames is
      // enough), so that their glides start together.
      Segment seg;
      auto linked = [&](const char* name) {
        const int k = seg.FindActive(name);
        if (k < 0) return false;
        auto slot = seg.Copy(k);
        return slot && slot->followedId != 0;
      };
      for (int i = 0; i < 200 && !(linked("Now") && linked("Former")); ++i) {
        ASSERT_TRUE(now->Process(nullptr, nullptr, 0));
        ASSERT_TRUE(former->Process(nullptr, nullptr, 0));
        ASSERT_TRUE(now->Process64(nullptr, nullptr, 0));
        ASSERT_TRUE(former->Process64(nullptr, nullptr, 0));
      }
      ASSERT_TRUE(linked("Now") && linked("Former"));

      // Clicks over quiet noise for the Sender, ones for the Receivers (their gain).
      const size_t total = 12000;
      std::vector<float> drums(total), sink(total), ones(total, 1.0f);
      std::mt19937 rng(3);
      std::uniform_real_distribution<float> d(-0.05f, 0.05f);
      for (size_t i = 0; i < total; ++i) drums[i] = (i % 2400 < 96 ? 0.9f : 0.0f) + d(rng);
      std::vector<double> gains[2];
      for (auto& g : gains) g.assign(total, 0.0);
      std::vector<float> out32(total);
      std::vector<double> ones64(total, 1.0), out64(total);
      for (size_t at = 0; at < total;) {
        const int n = static_cast<int>(std::min<size_t>(size_t(block), total - at));
        float* si[2] = {drums.data() + at, drums.data() + at};
        float* so[2] = {sink.data() + at, sink.data() + at};
        ASSERT_TRUE(sender->Process(si, so, n));
        int which = 0;
        for (auto* p : {now.get(), former.get()}) {
          if (use64) {
            double* in[2] = {ones64.data() + at, ones64.data() + at};
            double* out[2] = {out64.data() + at, out64.data() + at};
            ASSERT_TRUE(p->Process64(in, out, n));
            std::copy(out64.begin() + long(at), out64.begin() + long(at) + n,
                      gains[which].begin() + long(at));
          } else {
            float* in[2] = {ones.data() + at, ones.data() + at};
            float* out[2] = {out32.data() + at, out32.data() + at};
            ASSERT_TRUE(p->Process(in, out, n));
            std::copy(out32.begin() + long(at), out32.begin() + long(at) + n,
                      gains[which].begin() + long(at));
          }
          ++which;
        }
        at += size_t(n);
      }
      // The clicks lift the gain well above its Mix gain of 1 (else this tests nothing).
      const double largest = *std::max_element(gains[0].begin(), gains[0].end());
      ASSERT_GT(largest, 2.0);
      const double tolerance = LawTolerance(largest, kCellFrames) + FormerTolerance(largest);
      for (size_t i = 0; i < total; ++i)
        ASSERT_NEAR(gains[0][i], gains[1][i], tolerance) << "sample " << i;
    }
  }
}
