#include "engine/OndrelEngine.h"

#include "engine/Relaxed.h"
#include "registry/OndrelSHM.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

// The gain law: between the Mix gain and five times it, lifted by the peer's onset value.
// An onset is never negative; a NaN, infinite or negative value from a broken peer counts
// as none, so nothing a peer publishes can make the gain non-finite.
inline float TargetGain(float base, float sensitivity, float onset) {
  if (!(onset > 0.0f) || !std::isfinite(onset)) onset = 0.0f;
  return base * (1.0f + std::min(4.0f, sensitivity * 7.0f * onset));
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

}  // namespace

void OndrelEngine::Reset(double sampleRate) {
  mProcessor.reset(sampleRate);
  mCursor.Forget();
}

void OndrelEngine::SetSensitivity(double value) {
  StoreRelaxed(mProcessor.mSensitivity, std::clamp(static_cast<float>(value), 0.0f, 1.0f));
}

void OndrelEngine::SetAttackMs(double ms) {
  StoreRelaxed(mProcessor.mAttackMs, static_cast<float>(ms));
  mProcessor.UpdateFollowerCoefs();
}

void OndrelEngine::SetReleaseMs(double ms) {
  StoreRelaxed(mProcessor.mReleaseMs, static_cast<float>(ms));
  mProcessor.UpdateFollowerCoefs();
}

void OndrelEngine::SetMixDb(double db) { StoreRelaxed(mProcessor.mMixDb, static_cast<float>(db)); }

void OndrelEngine::SetRole(int role) { StoreRelaxed(mRole, role); }

void OndrelEngine::Convert(const double* inL, const double* inR, int n) {
  for (int i = 0; i < n; ++i) {
    mLeft[i] = static_cast<float>(inL[i]);
    mRight[i] = static_cast<float>(inR[i]);
  }
}

float OndrelEngine::ReadTarget(OndrelSHM& shm, int n) {
  float peerFast = 0.0f, peerSlow = 0.0f, onset = 0.0f;
  uint64_t peerId = 0;
  uint32_t peerWrites = 0;
  const OndrelSHM::PeerRead read =
      shm.ReadRemoteSnapshot(peerFast, peerSlow, onset, peerId, peerWrites);
  const double rate = LoadRelaxed(mProcessor.mSampleRate);
  // A peer that stopped publishing leaves its last onset behind; it is not believed. The
  // audio thread makes one attempt at the lock and never waits: held elsewhere (a
  // heartbeat, an editor, another host), it tells nothing about the peer, and the values
  // read last stand for this block rather than the boost dropping to Mix for it.
  onset = read == OndrelSHM::PeerRead::kBusy
              ? mPeerStaleness.OnsetWhileBusy(n, rate)
              : mPeerStaleness.Onset(read == OndrelSHM::PeerRead::kRead, peerId, peerWrites, onset,
                                     n, rate);
  const float base = std::pow(10.0f, LoadRelaxed(mProcessor.mMixDb) / 20.0f);
  const bool found = mPeerStaleness.Following();
  return TargetGain(base, found ? LoadRelaxed(mProcessor.mSensitivity) : 0.0f, onset);
}

int64_t OndrelEngine::TimelineLag(uint64_t peer, const BlockTime& time, int n) const {
  const int cellFrames = OnsetTimeline::CellFrames(LoadRelaxed(mProcessor.mSampleRate));
  int64_t written = 0;
  if (n <= 0 || !OnsetTimeline::Written(peer, time.continuous, cellFrames, written)) return -1;
  const int64_t needed = OnsetTimeline::CellEndingBy(time.position + n - 1, cellFrames);
  const int64_t reached = OnsetTimeline::CellEndingBy(time.position - 1, cellFrames);
  // A peer that has not even reached this block's start is not followed by position: it
  // may have stopped, and its values would come more than a block late.
  if (written - 1 < reached) return -1;
  return std::max<int64_t>(0, needed - (written - 1));
}

bool OndrelEngine::ReadTimelineTargets(uint64_t peer, const BlockTime& time, int64_t lag,
                                       int offset, int len, int& firstCellLen) {
  const int cellFrames = OnsetTimeline::CellFrames(LoadRelaxed(mProcessor.mSampleRate));
  const int64_t start = time.position + offset;
  const int64_t first = OnsetTimeline::CellEndingBy(start, cellFrames);
  const int64_t last = OnsetTimeline::CellEndingBy(start + len - 1, cellFrames);
  const int count = static_cast<int>(last - first + 1);
  if (!OnsetTimeline::Read(peer, time.continuous, cellFrames, first - lag, count, mCellTargets))
    return false;
  // Sample `start` uses the cell that ends at or before it; the next cell takes over at
  // the sample after that cell's end.
  firstCellLen = static_cast<int>((first + 2) * cellFrames - 1 - start);
  const float base = std::pow(10.0f, LoadRelaxed(mProcessor.mMixDb) / 20.0f);
  const float sensitivity = LoadRelaxed(mProcessor.mSensitivity);
  for (int k = 0; k < count; ++k) mCellTargets[k] = TargetGain(base, sensitivity, mCellTargets[k]);
  return true;
}

void OndrelEngine::ApplyGain(double* outL, double* outR, int n, float target) {
  GainRun(mLeft, mRight, outL, outR, 0, n, target, mProcessor.mGainAttackCoef,
          mProcessor.mGainReleaseCoef, mProcessor.mGain);
}

void OndrelEngine::ApplyGainCells(double* outL, double* outR, int n, int firstCellLen,
                                  int cellFrames) {
  // Spread the cells' targets over their samples first: the gain loop then reads one
  // target per sample and runs as tight as with a single one.
  float* const targets = mSampleTargets;
  int from = 0;
  int to = std::min(n, firstCellLen);
  for (int cell = 0; from < n; ++cell) {
    std::fill(targets + from, targets + to, mCellTargets[cell]);
    from = to;
    to = std::min(n, to + cellFrames);
  }
  // As in GainRun, the coefficient is kept while the gain stays on one side of its
  // target; after each step the side is checked against the next sample's target.
  const float rise = mProcessor.mGainAttackCoef;
  const float fall = mProcessor.mGainReleaseCoef;
  const float* left = mLeft;
  const float* right = mRight;
  float g = mProcessor.mGain;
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
  mProcessor.mGain = g;
}

void OndrelEngine::Process(const double* const* inputs, double* const* outputs, int nFrames,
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
      mProcessor.AnalysePiece(mLeft, mRight, len, shm, stamp ? mOnsets : nullptr);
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
        ApplyGainCells(outL + at, outR + at, len, firstCellLen,
                       OnsetTimeline::CellFrames(LoadRelaxed(mProcessor.mSampleRate)));
        continue;
      }
      if (!haveBlockTarget) {
        blockTarget = ReadTarget(shm, n);
        haveBlockTarget = true;
      }
      ApplyGain(outL + at, outR + at, len, blockTarget);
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
