// The sender's analyser against a real registry client: how many envelope points a
// second of audio makes and how they reach the ring, what a busy lock or a lost slot does,
// the degenerate sample rate, non-finite input, and long silences.
#include "engine/OndrelProcessor.h"
#include "registry/Clock.h"
#include "registry/OndrelSHM.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <xmmintrin.h>

using namespace ondrel;

namespace {

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boost::interprocess::shared_memory_object::remove(OndrelSHM::SegmentName());
    ASSERT_TRUE(mShm.Open(SlotInit{}));
  }

  InstanceSlot& Slot() { return *mShm.OwnSlot(); }
  uint32_t WriteCount() {
    Registry* reg = mShm.GetRegistry();
    EXPECT_TRUE(LockRegistry(reg, 100, 1));
    const uint32_t w = Slot().writeCount;
    UnlockRegistry(reg);
    return w;
  }

  // Feeds `total` samples of signal(i) (same on both channels) in blocks of `block`.
  template <typename Signal>
  void Feed(OndrelProcessor& p, OndrelSHM& shm, long total, int block, Signal signal,
            long start = 0) {
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    for (long done = 0; done < total;) {
      const int n = static_cast<int>(std::min<long>(block, total - done));
      for (int i = 0; i < n; ++i)
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = signal(start + done + i);
      p.processSenderBlock(l.data(), r.data(), n, shm);
      done += n;
    }
  }

  OndrelSHM mShm;
};

float Burst(long i) { return i < 480 ? 0.9f : 0.0f; }

}  // namespace

// 4000 points per second of input, whatever the block size; a block longer than a batch
// flushes the full batch on the way and the rest at its end.
TEST_F(SenderTest, EnvelopePointsPerSecond) {
  struct Row {
    float rate;
    int block;
    long samples;
    uint32_t lo, hi;
  };
  const Row rows[] = {
      {44100, 441, 44100, 3999, 4001},   {48000, 64, 48000, 3999, 4001},
      {96000, 1, 9600, 399, 401},        {44100, 4096, 4096, 371, 372},
      {44100, 44100, 44100, 3999, 4001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + " Hz, blocks of " + std::to_string(row.block));
    OndrelProcessor p;
    p.reset(row.rate);
    const uint32_t before = WriteCount();
    Feed(p, mShm, row.samples, row.block,
         [](long i) { return 0.3f * std::sin(0.01f * static_cast<float>(i)); });
    const uint32_t added = WriteCount() - before;
    EXPECT_GE(added, row.lo);
    EXPECT_LE(added, row.hi);
  }
}

// The points are the peak onset of their period, in order: a burst shows up in the ring as
// a run of positive points at the right place, and silence before it as zeros.
TEST_F(SenderTest, RingHoldsThePeakOnsetPerPeriod) {
  OndrelProcessor p;
  p.reset(48000);
  Feed(p, mShm, 4800, 256, [](long) { return 0.0f; });  // 100 ms of silence: 400 points
  Feed(p, mShm, 4800, 256, Burst, 0);                   // burst at the start of 100 ms
  const uint32_t count = WriteCount();
  ASSERT_NEAR(count, 800u, 1u);  // the phase may put one point on either side
  const InstanceSlot& s = Slot();
  uint32_t first = 0;
  while (first < count && s.ring[first] == 0.0f) ++first;
  // 12 samples per point: the burst's first point already carries an onset...
  EXPECT_NEAR(first, 400u, 1u);
  // ...the largest lies within the 10 ms burst, and 90 ms later the onset is gone.
  uint32_t peak = first;
  for (uint32_t i = first; i < count; ++i)
    if (s.ring[i] > s.ring[peak]) peak = i;
  EXPECT_LT(peak, first + 40);
  EXPECT_EQ(s.ring[count - 1], 0.0f);
}

// A block of 0 samples makes no points but republishes the latest levels and the stamp.
TEST_F(SenderTest, EmptyBlockRepublishesLatestValues) {
  OndrelProcessor p;
  p.reset(48000);
  Feed(p, mShm, 200, 200, Burst);
  Registry* reg = mShm.GetRegistry();
  ASSERT_TRUE(LockRegistry(reg, 100, 1));
  const uint32_t count = Slot().writeCount;
  Slot().envFast = Slot().envSlow = Slot().envDiff = -1.0f;
  Slot().heartbeat = 0;
  UnlockRegistry(reg);

  p.processSenderBlock(nullptr, nullptr, 0, mShm);

  ASSERT_TRUE(LockRegistry(reg, 100, 1));
  EXPECT_EQ(Slot().writeCount, count);
  EXPECT_EQ(Slot().envFast, p.mEnvFast);
  EXPECT_EQ(Slot().envSlow, p.mEnvSlow);
  EXPECT_GT(p.mEnvFast, p.mEnvSlow);
  EXPECT_EQ(Slot().envDiff, p.mEnvFast - p.mEnvSlow);
  EXPECT_LE(std::llabs(Slot().heartbeat - RegistryNow()), 2);
  UnlockRegistry(reg);
}

// While someone else holds the lock nothing is appended; afterwards the ring advances by
// the new block's points only: what fell in the blocked period is missing, not late.
TEST_F(SenderTest, BusyLockDropsPointsInsteadOfDelayingThem) {
  OndrelProcessor p;
  p.reset(48000);
  Registry* reg = mShm.GetRegistry();
  const uint32_t before = WriteCount();
  ASSERT_TRUE(TryLockRegistry(reg));
  Feed(p, mShm, 48000, 4096, Burst);  // includes full batches and block ends
  const uint32_t during = Slot().writeCount;
  UnlockRegistry(reg);
  EXPECT_EQ(during, before);

  Feed(p, mShm, 480, 480, [](long) { return 0.0f; });
  EXPECT_NEAR(WriteCount() - before, 40u, 1u);
}

// A slot that was freed as dead and claimed by another instance is no longer written.
TEST_F(SenderTest, SlotOfAnotherOwnerIsLeftAlone) {
  OndrelProcessor p;
  p.reset(48000);
  Registry* reg = mShm.GetRegistry();
  ASSERT_TRUE(LockRegistry(reg, 100, 1));
  Slot().id = mShm.mId ^ 0x5555;
  Slot().envDiff = 123.0f;
  const uint32_t count = Slot().writeCount;
  UnlockRegistry(reg);

  Feed(p, mShm, 9600, 512, Burst);

  ASSERT_TRUE(LockRegistry(reg, 100, 1));
  EXPECT_EQ(Slot().writeCount, count);
  EXPECT_EQ(Slot().envDiff, 123.0f);
  Slot().id = mShm.mId;
  UnlockRegistry(reg);
}

// At a sample rate of 0 every coefficient is 1: the followers copy the input, the onset is
// always 0 and no points are made.
TEST_F(SenderTest, ZeroSampleRateFollowersCopyTheInput) {
  OndrelProcessor p;
  p.reset(0.0);
  EXPECT_EQ(p.mGainAttackCoef, 1.0f);
  EXPECT_EQ(p.mGainReleaseCoef, 1.0f);
  const uint32_t before = WriteCount();
  const float values[] = {0.5f, 0.25f, 0.75f, 0.125f};
  for (float v : values) {
    Feed(p, mShm, 3, 3, [v](long) { return v; });
    EXPECT_EQ(p.mEnvFast, v);
    EXPECT_EQ(p.mEnvSlow, v);
    ASSERT_TRUE(LockRegistry(mShm.GetRegistry(), 100, 1));
    EXPECT_EQ(Slot().envDiff, 0.0f);
    UnlockRegistry(mShm.GetRegistry());
  }
  EXPECT_EQ(WriteCount(), before);
}

// A NaN or infinite sample leaves the followers where they were, while the envelope
// clock still advances: the result equals a run that never saw those samples, with the
// same number of points as a run over clean audio.
TEST_F(SenderTest, NonFiniteSamplesSkipTheFollowersButNotTheClock) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> dirtyL, dirtyR, clean;
  for (int i = 0; i < 4800; ++i) {
    const float v = 0.5f * std::sin(0.05f * static_cast<float>(i)) + (i % 700 == 0 ? 0.8f : 0.0f);
    if (i % 97 == 5) {
      dirtyL.push_back(i % 2 ? nan : inf);
      dirtyR.push_back(i % 3 ? -inf : v);
    } else if (i % 211 == 7) {  // finite on both sides but the sum overflows
      dirtyL.push_back(3e38f);
      dirtyR.push_back(3e38f);
    } else {
      dirtyL.push_back(v);
      dirtyR.push_back(v);
      clean.push_back(v);
    }
  }
  OndrelProcessor dirty, reference;
  dirty.reset(48000);
  reference.reset(48000);
  const uint32_t before = WriteCount();
  dirty.processSenderBlock(dirtyL.data(), dirtyR.data(), static_cast<int>(dirtyL.size()), mShm);
  OndrelSHM closed;  // never opened: analyses, publishes nothing
  reference.processSenderBlock(clean.data(), clean.data(), static_cast<int>(clean.size()), closed);

  EXPECT_EQ(dirty.mEnvFast, reference.mEnvFast);
  EXPECT_EQ(dirty.mEnvSlow, reference.mEnvSlow);
  EXPECT_NEAR(WriteCount() - before, 400u, 1u);  // 4800 samples at 48 kHz
  ASSERT_TRUE(LockRegistry(mShm.GetRegistry(), 100, 1));
  for (int i = 0; i < 400; ++i)
    ASSERT_TRUE(std::isfinite(Slot().ring[(before + i) % kRingSize])) << i;
  EXPECT_TRUE(std::isfinite(Slot().envDiff));
  UnlockRegistry(mShm.GetRegistry());
}

// After a loud burst the followers decay through silence. Without flush-to-zero (as here)
// they must still never sit in the subnormal range, where every operation is slow, and
// they end at exactly zero.
TEST_F(SenderTest, LongSilenceNeverLeavesSubnormalFollowers) {
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr(csr & ~0x8040u);  // flush-to-zero and denormals-are-zero off
  OndrelProcessor p;
  p.reset(48000);
  Feed(p, mShm, 4800, 512, [](long) { return 1.0f; });
  for (int block = 0; block < 48000 * 40 / 512; ++block) {
    Feed(p, mShm, 512, 512, [](long) { return 0.0f; });
    ASSERT_NE(std::fpclassify(p.mEnvFast), FP_SUBNORMAL) << block;
    ASSERT_NE(std::fpclassify(p.mEnvSlow), FP_SUBNORMAL) << block;
    ASSERT_NE(std::fpclassify(p.mPeakHold), FP_SUBNORMAL) << block;
  }
  _mm_setcsr(csr);
  EXPECT_EQ(p.mEnvFast, 0.0f);
  EXPECT_EQ(p.mEnvSlow, 0.0f);
}

// The followers written as short chains against the per-sample code they replaced (kept in
// test builds as AnalysePieceFormer), on the same audio in pieces of many lengths: loud and
// quiet noise, clicks, silence long enough to reach the floor, and NaN and infinite samples.
// The onset of every sample, the published points and the levels agree within the bound
// below; the points are made at the same samples.
TEST_F(SenderTest, ShortChainsMatchTheFormerFollowers) {
  constexpr float kRate = 48000.0f;
  OndrelProcessor now, former;
  now.reset(kRate);
  former.reset(kRate);
  // Each step of either form lands within 1.5 ulp of the exact step from the same level, and
  // a difference between the two shrinks by (1 - k) a sample, k the follower's smaller
  // coefficient (its release): over the follower's memory the differences add up to at most
  // 3 ulp / k of the largest level. The onset is the fast level minus the slow one, so both
  // followers' bounds add. Below 1e-30 the two may differ by the floor itself, which is now
  // applied every 32 samples instead of every sample.
  constexpr float kPeak = 0.9f;  // the largest magnitude in the signal below
  const float ulp = std::nextafter(kPeak, 2.0f) - kPeak;
  const float kOnsetTolerance =
      3.0f * ulp * (1.0f / now.mFastReleaseCoef + 1.0f / now.mSlowReleaseCoef) + 1e-30f;
  const float kLevelTolerance = 3.0f * ulp / now.mSlowReleaseCoef + 1e-30f;

  const size_t n = 48000 * 3;
  std::vector<float> l(n), r(n);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    const size_t ms = i / 48;
    float a = ms < 700 ? 0.45f : (ms < 1400 ? 0.02f : 0.0f);  // loud, quiet, then silence
    if (ms % 250 < 10 && ms < 2000) a = 0.9f;                 // a click every 250 ms
    l[i] = a * d(rng);
    r[i] = a * d(rng);
  }
  for (size_t i = 997; i < 48000; i += 4099) {
    l[i] = std::numeric_limits<float>::quiet_NaN();
    r[i + 1] = std::numeric_limits<float>::infinity();
  }

  OndrelSHM formerShm;
  ASSERT_TRUE(formerShm.Open(SlotInit{}));
  const uint32_t nowBefore = WriteCount();
  const int pieces[] = {1, 31, 32, 33, 7, 255, 256, 257, 2048, 100, 513, 64, 2, 1000};
  std::vector<float> nowOnsets(2048), formerOnsets(2048);
  for (size_t at = 0, k = 0; at < n; ++k) {
    const int len = static_cast<int>(std::min<size_t>(pieces[k % std::size(pieces)], n - at));
    now.AnalysePiece(l.data() + at, r.data() + at, len, mShm, nowOnsets.data());
    former.AnalysePieceFormer(l.data() + at, r.data() + at, len, formerShm, formerOnsets.data());
    now.FinishBlock(mShm);
    former.FinishBlock(formerShm);
    for (int i = 0; i < len; ++i) {
      ASSERT_NEAR(nowOnsets[size_t(i)], formerOnsets[size_t(i)], kOnsetTolerance)
          << "sample " << at + size_t(i);
    }
    ASSERT_NEAR(now.mEnvFast, former.mEnvFast, kLevelTolerance)
        << "after sample " << at + size_t(len);
    ASSERT_NEAR(now.mEnvSlow, former.mEnvSlow, kLevelTolerance)
        << "after sample " << at + size_t(len);
    at += static_cast<size_t>(len);
  }
  EXPECT_EQ(now.mEnvFast, 0.0f);  // the silence reached the floor in both
  EXPECT_EQ(former.mEnvFast, 0.0f);

  const uint32_t points = WriteCount() - nowBefore;
  Registry* reg = mShm.GetRegistry();
  ASSERT_TRUE(LockRegistry(reg, 100, 1));
  const InstanceSlot& a = *mShm.OwnSlot();
  const InstanceSlot& b = *formerShm.OwnSlot();
  EXPECT_EQ(a.writeCount - nowBefore, b.writeCount);
  for (uint32_t i = 0; i < std::min(points, kRingSize); ++i) {
    const uint32_t ai = (a.writeCount - 1 - i) % kRingSize, bi = (b.writeCount - 1 - i) % kRingSize;
    EXPECT_NEAR(a.ring[ai], b.ring[bi], kOnsetTolerance) << "point " << i << " from the end";
  }
  UnlockRegistry(reg);
  formerShm.ReleaseSlot();
}
