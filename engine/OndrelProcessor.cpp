#include "engine/OndrelProcessor.h"

#include "engine/Relaxed.h"
#include "registry/OndrelSHM.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

// Follower levels this small are far below anything audible and carry no onset. Flushing
// them to zero keeps a decaying follower out of the subnormal range in long silences, so
// the analysis costs the same whether or not the caller runs with flush-to-zero.
constexpr float kFollowerFloor = 1e-30f;

// Appends `count` points to the own slot's ring and stamps the latest levels, with one lock
// attempt (a busy lock drops them: the ring shows a gap rather than late values).
// Kept out of line: it runs once per 256 points and would only crowd the loop's registers.
[[gnu::noinline]] void PublishPoints(OndrelSHM& shm, const float* points, int count, float fast,
                                     float slow, float diff) {
  shm.AppendEnvelope(points, count, fast, slow, diff);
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

  for (int i = 0; i < n; ++i) {
    const float x = std::fabs(left[i] + right[i]) * 0.5f;
    // A NaN or infinite sample would poison both followers for good; it leaves them as
    // they were, and the envelope clock still ticks.
    if (std::isfinite(x)) {
      const float kFast = x > fast ? fastAttack : fastRelease;
      const float kSlow = x > slow ? slowAttack : slowRelease;
      fast += kFast * (x - fast);
      slow += kSlow * (x - slow);
      if (fast < kFollowerFloor) fast = 0.0f;
      if (slow < kFollowerFloor) slow = 0.0f;
    }
    const float d = std::max(fast - slow, 0.0f);
    if constexpr (kTapOnsets) onsets[i] = d;
    if (d > peak) peak = d;
    phase += step;
    if (phase >= 1.0f) {
      phase -= 1.0f;
      batch[pending++] = peak;
      peak = 0.0f;
    }
    if (pending == kBatchPoints) {
      PublishPoints(shm, batch, pending, fast, slow, d);
      pending = 0;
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
