// The block's work as it was before the float path and the short chains, kept beside the
// current one in test builds only: the benchmarks measure the two in the same run, and the
// tests hold the current output against this one. Nothing here runs unless a test or a
// benchmark asks for it (OndrelEngine::UseFormerPath).
#ifdef ONDREL_TEST_SEAMS
#include "engine/OndrelEngine.h"
#include "engine/Relaxed.h"
#include "registry/OndrelSHM.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

constexpr float kFollowerFloor = 1e-30f;

[[gnu::noinline]] void PublishPoints(OndrelSHM& shm, const float* points, int count, float fast,
                                     float slow, float diff) {
  shm.AppendEnvelope(points, count, fast, slow, diff);
}

// Per sample the gain moves toward the target with the rise coefficient while below it,
// else with the fall coefficient. The side only changes when the gain reaches (or steps
// across) the target, so the choice is kept while the side stays the same; the test that
// ends a run is a branch beside the gain's arithmetic, not a step in it.
inline void GainRun(const float* left, const float* right, double* outL, double* outR, int from,
                    int to, float target, float rise, float fall, float& gain) {
  float g = gain;
  for (int i = from; i < to;) {
    const bool below = target > g;
    const float k = below ? rise : fall;
    while (i < to) {
      g += k * (target - g);
      // The gain is always finite, so only a non-finite input sample (or one whose
      // product overflows) lands here; it leaves as silence, not as NaN or infinity.
      const float l = left[i] * g;
      const float r = right[i] * g;
      outL[i] = std::isfinite(l) ? l : 0.0f;
      outR[i] = std::isfinite(r) ? r : 0.0f;
      ++i;
      if ((target > g) != below) break;
    }
  }
  gain = g;
}

// The cells' targets spread over their samples, then the per-sample glide, the side
// checked against each next sample's target.
void FormerGainCells(const float* left, const float* right, float* targets,
                     const float* cellTargets, double* outL, double* outR, int n, int firstCellLen,
                     int cellFrames, float rise, float fall, float& gain) {
  // Spread the cells' targets over their samples first: the gain loop then reads one
  // target per sample and runs as tight as with a single one.
  int from = 0;
  int to = std::min(n, firstCellLen);
  for (int cell = 0; from < n; ++cell) {
    std::fill(targets + from, targets + to, cellTargets[cell]);
    from = to;
    to = std::min(n, to + cellFrames);
  }
  // As in GainRun, the coefficient is kept while the gain stays on one side of its
  // target; after each step the side is checked against the next sample's target.
  float g = gain;
  for (int i = 0; i < n;) {
    const bool below = targets[i] > g;
    const float k = below ? rise : fall;
    while (i < n) {
      g += k * (targets[i] - g);
      const float l = left[i] * g;
      const float r = right[i] * g;
      outL[i] = std::isfinite(l) ? l : 0.0f;
      outR[i] = std::isfinite(r) ? r : 0.0f;
      ++i;
      if (i < n && (targets[i] > g) != below) break;
    }
  }
  gain = g;
}

}  // namespace

void OndrelProcessor::AnalysePieceFormer(const float* left, const float* right, int n,
                                         OndrelSHM& shm, float* onsets) {
  if (onsets) AnalyseFormer<true>(left, right, n, shm, onsets);
  else AnalyseFormer<false>(left, right, n, shm, nullptr);
}

template <bool kTapOnsets>
void OndrelProcessor::AnalyseFormer(const float* left, const float* right, int n, OndrelSHM& shm,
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

void OndrelEngine::ProcessFormer(const double* const* inputs, double* const* outputs, int nFrames,
                                 OndrelSHM& shm, const HostClocks& clocks) {
  const int n = std::max(nFrames, 0);
  const int role = LoadRelaxed(mRole);
  const bool sends = role == kRoleSender || role == kRoleBoth;
  const bool receives = role == kRoleReceiver || role == kRoleBoth;
  const double* inL = inputs[0];
  const double* inR = inputs[1];
  double* outL = outputs[0];
  double* outR = outputs[1];
  // Only a block that carries on from the previous one lines up with what peers stamped.
  const bool fresh = mCursor.Fresh();
  bool continues = false;
  const BlockTime time = mCursor.Advance(clocks, n, continues);

  // Every piece is converted before its output is written and no piece's output overlaps a
  // later piece's input, so in-place buffers are safe in every role.
  if (sends) {
    const bool stamp =
        mTimelineWriter.BeginBlock(shm.mId, time, continues, LoadRelaxed(mProcessor.mSampleRate));
    for (int at = 0; at < n; at += kPieceFrames) {
      const int len = std::min(kPieceFrames, n - at);
      Convert(inL + at, inR + at, len);
      mProcessor.AnalysePieceFormer(mLeft, mRight, len, shm, stamp ? mOnsets : nullptr);
      if (stamp) mTimelineWriter.Write(at, mOnsets, len);
    }
    mProcessor.FinishBlock(shm);
  } else {
    mTimelineWriter.Pause();
  }

  if (receives) {
    // Without the peer's stamped values the target is read once per host block, after the
    // own analysis has been published.
    // The very first block on the host's running clock has nothing to break from: that clock
    // never repeats a position, so what a peer stamped there belongs to this very pass.
    const bool aligned = continues || (fresh && time.valid && time.continuous);
    const uint64_t peer = aligned ? shm.mFollowedId.load() : 0;
    // Where the peer has not yet covered this block (it runs after this instance, or
    // beside it on another thread), its values come as late as needed, never early.
    const int64_t lag = peer != 0 ? TimelineLag(peer, time, n) : -1;
    bool haveBlockTarget = false;
    float blockTarget = 0.0f;
    // A block that fits one piece is still in the buffers from the analysis.
    const bool converted = sends && n <= kPieceFrames;
    for (int at = 0; at < n; at += kPieceFrames) {
      const int len = std::min(kPieceFrames, n - at);
      if (!converted) Convert(inL + at, inR + at, len);
      int firstCellLen = 0;
      if (lag >= 0 && ReadTimelineTargets(peer, time, lag, at, len, firstCellLen)) {
        FormerGainCells(mLeft, mRight, mSampleTargets, mCellTargets, outL + at, outR + at, len,
                        firstCellLen,
                        OnsetTimeline::CellFrames(LoadRelaxed(mProcessor.mSampleRate)),
                        mProcessor.mGainAttackCoef, mProcessor.mGainReleaseCoef, mProcessor.mGain);
        continue;
      }
      if (!haveBlockTarget) {
        blockTarget = ReadTarget(shm, n);
        haveBlockTarget = true;
      }
      GainRun(mLeft, mRight, outL + at, outR + at, 0, len, blockTarget, mProcessor.mGainAttackCoef,
              mProcessor.mGainReleaseCoef, mProcessor.mGain);
    }
    // A block of no frames still reads its peer, as it always has.
    if (n == 0 && !haveBlockTarget) ReadTarget(shm, n);
  } else if (role == kRoleSender) {
    // The sender passes its audio through untouched; only a NaN or infinite sample leaves
    // as silence.
    for (int i = 0; i < n; ++i) {
      const double l = inL[i];
      const double r = inR[i];
      outL[i] = std::isfinite(l) ? l : 0.0;
      outR[i] = std::isfinite(r) ? r : 0.0;
    }
  }
}

}  // namespace ondrel
#endif
