#include "engine/OndrelProcessor.h"

#include "engine/Relaxed.h"
#include "registry/OndrelSHM.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace ondrel {

namespace {

// Follower levels this small are far below anything audible and carry no onset. Flushing
// them to zero keeps a decaying follower out of the subnormal range in long silences, so
// the analysis costs the same whether or not the caller runs with flush-to-zero.
constexpr float kFollowerFloor = 1e-30f;
// The floor is looked at every this many samples rather than every sample, where its test
// would lengthen both followers' chains. A follower falls by exp(-32 / (T fs)) at most
// between two looks (T >= 1 ms, the shortest release): from just above the floor it cannot
// reach the subnormal range (below 1.2e-38) at any sample rate above 2 kHz.
constexpr int kFloorEvery = 32;
// Input magnitudes are worked out this many samples ahead of the followers.
constexpr int kAhead = 256;

// Appends `count` points to the own slot's ring and stamps the latest levels, with one lock
// attempt (a busy lock drops them: the ring shows a gap rather than late values).
// Kept out of line: it runs once per 256 points and would only crowd the loop's registers.
[[gnu::noinline]] void PublishPoints(OndrelSHM& shm, const float* points, int count, float fast,
                                     float slow, float diff) {
  shm.AppendEnvelope(points, count, fast, slow, diff);
}

// The rectified mono sum |left + right| / 2 of n samples; false when any of them is NaN or
// infinite (a sum that overflows included).
inline bool Magnitudes(const float* left, const float* right, int n, float* x) {
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    const float m = std::fabs(left[i] + right[i]) * 0.5f;
    x[i] = m;
    bad |= !(m <= std::numeric_limits<float>::max());
  }
  return bad == 0;
}

}  // namespace

float OndrelProcessor::coef(float timeMs, float sampleRate) {
  return 1.0f - std::exp(-1.0f / (timeMs * 0.001f * sampleRate));
}

void OndrelProcessor::UpdateFollowerCoefs() {
  const float fs = LoadRelaxed(mSampleRate);
  const float attack = LoadRelaxed(mAttackMs);
  const float release = LoadRelaxed(mReleaseMs);
  float fastAttack = 1.0f, fastRelease = 1.0f, slowAttack = 1.0f, slowRelease = 1.0f;
  if (fs > 0.0f) {
    fastAttack = coef(std::max(0.2f * attack, 0.1f), fs);
    fastRelease = coef(std::max(attack, 1.0f), fs);
    slowAttack = coef(std::max(0.5f * release, 5.0f), fs);
    slowRelease = coef(std::max(release, 20.0f), fs);
  }
  StoreRelaxed(mFastAttackCoef, fastAttack);
  StoreRelaxed(mFastReleaseCoef, fastRelease);
  StoreRelaxed(mSlowAttackCoef, slowAttack);
  StoreRelaxed(mSlowReleaseCoef, slowRelease);
}

void OndrelProcessor::reset(double sampleRate) {
  const float fs = static_cast<float>(sampleRate);
  StoreRelaxed(mSampleRate, fs);
  mEnvFast = 0.0f;
  mEnvSlow = 0.0f;
  mDecimPhase = 0.0f;
  mPeakHold = 0.0f;
  mPending = 0;
  mGain = 1.0f;
  mDecimStep = fs > 0.0f ? kEnvRate / fs : 0.0f;
  UpdateFollowerCoefs();
  mGainAttackCoef = fs > 0.0f ? coef(2.0f, fs) : 1.0f;
  mGainReleaseCoef = fs > 0.0f ? coef(50.0f, fs) : 1.0f;
}

void OndrelProcessor::processSenderBlock(const float* left, const float* right, int n,
                                         OndrelSHM& shm) {
  AnalysePiece(left, right, n, shm);
  FinishBlock(shm);
}

void OndrelProcessor::AnalysePiece(const float* left, const float* right, int n, OndrelSHM& shm,
                                   float* onsets) {
  if (onsets) Analyse<true>(left, right, n, shm, onsets);
  else Analyse<false>(left, right, n, shm, nullptr);
}

template <bool kTapOnsets>
void OndrelProcessor::Analyse(const float* left, const float* right, int n, OndrelSHM& shm,
                              float* onsets) {
  // A parameter change on another thread may rewrite the coefficients at any time; the
  // piece runs with the set it found at its start.
  const float fastAttack = LoadRelaxed(mFastAttackCoef);
  const float fastRelease = LoadRelaxed(mFastReleaseCoef);
  const float slowAttack = LoadRelaxed(mSlowAttackCoef);
  const float slowRelease = LoadRelaxed(mSlowReleaseCoef);
  // A follower moves by k (input - level), k the attack coefficient while the input is above
  // the level, else the release one. Written as (1 - k) level + k input, the input's term
  // stays off the level's chain, and as the attack coefficient is never the smaller of the
  // two, the larger of the two candidates is the attack one exactly when the input is
  // above the level: each follower's chain is a multiply, an add and a max per sample, and
  // the two chains run side by side.
  const float fastAttackKeep = 1.0f - fastAttack, fastReleaseKeep = 1.0f - fastRelease;
  const float slowAttackKeep = 1.0f - slowAttack, slowReleaseKeep = 1.0f - slowRelease;
  const float step = mDecimStep;
  float fast = mEnvFast;
  float slow = mEnvSlow;
  float phase = mDecimPhase;
  float peak = mPeakHold;
  // The batch is worked on in a local copy: a buffer the compiler knows to alias nothing
  // keeps the per-sample loop as tight as a plain stack array.
  float batch[kBatchPoints];
  int pending = mPending;
  std::copy(mBatch, mBatch + pending, batch);

  // One stretch of samples whose magnitudes are in x. With `guard` a NaN or infinite
  // magnitude leaves the followers as they were (it would poison them for good) while the
  // envelope clock still ticks; stretches without one skip the test.
  auto follow = [&](auto guard, const float* x, int from, int to, float* tap) {
    for (int i = from; i < to; ++i) {
      const float xi = x[i];
      float f = std::max(fastAttackKeep * fast + fastAttack * xi,
                         fastReleaseKeep * fast + fastRelease * xi);
      float s = std::max(slowAttackKeep * slow + slowAttack * xi,
                         slowReleaseKeep * slow + slowRelease * xi);
      if constexpr (decltype(guard)::value) {
        if (!(xi <= std::numeric_limits<float>::max())) {
          f = fast;
          s = slow;
        }
      }
      fast = f;
      slow = s;
      // The onset is max(fast - slow, 0); the peak starts from 0, so taking the larger of
      // it and the plain difference gives the same peak without a test on the difference.
      const float diff = fast - slow;
      if constexpr (kTapOnsets) tap[i] = diff;
      peak = diff > peak ? diff : peak;
      phase += step;
      if (phase >= 1.0f) {
        phase -= 1.0f;
        batch[pending++] = peak;
        peak = 0.0f;
      }
      if (pending == kBatchPoints) {
        PublishPoints(shm, batch, pending, fast, slow, std::max(fast - slow, 0.0f));
        pending = 0;
      }
    }
  };

  float x[kAhead];
  for (int at = 0; at < n; at += kAhead) {
    const int len = std::min(kAhead, n - at);
    const bool finite = Magnitudes(left + at, right + at, len, x);
    float* tap = kTapOnsets ? onsets + at : nullptr;
    for (int from = 0; from < len; from += kFloorEvery) {
      const int to = std::min(len, from + kFloorEvery);
      if (finite) follow(std::false_type{}, x, from, to, tap);
      else follow(std::true_type{}, x, from, to, tap);
      if (fast < kFollowerFloor) fast = 0.0f;
      if (slow < kFollowerFloor) slow = 0.0f;
    }
    if constexpr (kTapOnsets) {
      for (int i = 0; i < len; ++i) tap[i] = std::max(tap[i], 0.0f);
    }
  }

  mEnvFast = fast;
  mEnvSlow = slow;
  mDecimPhase = phase;
  mPeakHold = peak;
  mPending = pending;
  std::copy(batch, batch + pending, mBatch);
}

void OndrelProcessor::FinishBlock(OndrelSHM& shm) {
  // The batch belongs to one host block: whatever the lock allows goes out now, the rest
  // is dropped, never carried into the next block.
  PublishPoints(shm, mBatch, mPending, mEnvFast, mEnvSlow, std::max(mEnvFast - mEnvSlow, 0.0f));
  mPending = 0;
}

}  // namespace ondrel
