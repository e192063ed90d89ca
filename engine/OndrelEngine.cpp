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

// A pure sender's output: its input untouched, only a NaN or infinite sample as silence.
// Both channels' samples are read before either is written, so in-place buffers are safe.
template <class Sample>
void PassThrough(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int n) {
  for (int i = 0; i < n; ++i) {
    const Sample l = inL[i];
    const Sample r = inR[i];
    outL[i] = std::isfinite(l) ? l : Sample(0);
    outR[i] = std::isfinite(r) ? r : Sample(0);
  }
}

}  // namespace

void OndrelEngine::Reset(double sampleRate) {
  mProcessor.reset(sampleRate);
  mGlide.SetCoefficients(mProcessor.mGainAttackCoef, mProcessor.mGainReleaseCoef);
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

void OndrelEngine::SetMixDb(double db) {
  StoreRelaxed(mProcessor.mMixDb, static_cast<float>(db));
  StoreRelaxed(mBaseGain, BaseGain(static_cast<float>(db)));
}

void OndrelEngine::SetRole(int role) { StoreRelaxed(mRole, role); }

void OndrelEngine::Convert(const double* inL, const double* inR, int n) {
  for (int i = 0; i < n; ++i) {
    mLeft[i] = static_cast<float>(inL[i]);
    mRight[i] = static_cast<float>(inR[i]);
  }
}

float OndrelEngine::Base() const {
#ifdef ONDREL_TEST_SEAMS
  if (mFormer) return BaseGain(LoadRelaxed(mProcessor.mMixDb));  // per block, as it was
#endif
  return LoadRelaxed(mBaseGain);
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
  const float base = Base();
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
  const float base = Base();
  const float sensitivity = LoadRelaxed(mProcessor.mSensitivity);
  for (int k = 0; k < count; ++k) mCellTargets[k] = TargetGain(base, sensitivity, mCellTargets[k]);
  return true;
}

void OndrelEngine::ApplyGainCells(const float* inL, const float* inR, float* outL, float* outR,
                                  int n, int firstCellLen, int cellFrames) {
  // The gains first, run by run, then the audio in one pass: a run is as short as a cell
  // (a quarter of a millisecond). Neighbouring cells with the same target make one run: a
  // quiet peer's cells all carry the Mix gain.
  int from = 0;
  int cell = 0;
  int to = std::min(n, firstCellLen);
  while (from < n) {
    const float target = mCellTargets[cell];
    while (to < n && mCellTargets[cell + 1] == target) {
      ++cell;
      to = std::min(n, to + cellFrames);
    }
    mGlide.Fill(mGains + from, to - from, target, mProcessor.mGain);
    from = to;
    ++cell;
    to = std::min(n, to + cellFrames);
  }
  GainGlide::Scale(inL, inR, outL, outR, n, mGains);
}

bool OndrelEngine::BeginSending(OndrelSHM& shm, const BlockTime& time, bool continues) {
  return mTimelineWriter.BeginBlock(shm.mId, time, continues, LoadRelaxed(mProcessor.mSampleRate));
}

void OndrelEngine::SendPiece(const float* inL, const float* inR, int offset, int len,
                             OndrelSHM& shm, bool stamp) {
  mProcessor.AnalysePiece(inL, inR, len, shm, stamp ? mOnsets : nullptr);
  if (stamp) mTimelineWriter.Write(offset, mOnsets, len);
}

OndrelEngine::Following OndrelEngine::BeginReceiving(OndrelSHM& shm, const BlockTime& time,
                                                     bool fresh, bool continues, int n) {
  // The very first block on the host's running clock has nothing to break from: that clock
  // never repeats a position, so what a peer stamped there belongs to this very pass.
  const bool aligned = continues || (fresh && time.valid && time.continuous);
  Following f;
  f.peer = aligned ? shm.mFollowedId.load() : 0;
  // Where the peer has not yet covered this block (it runs after this instance, or
  // beside it on another thread), its values come as late as needed, never early.
  f.lag = f.peer != 0 ? TimelineLag(f.peer, time, n) : -1;
  return f;
}

void OndrelEngine::ReceivePiece(Following& f, const float* inL, const float* inR, float* outL,
                                float* outR, int offset, int len, OndrelSHM& shm,
                                const BlockTime& time, int n) {
  int firstCellLen = 0;
  if (f.lag >= 0 && ReadTimelineTargets(f.peer, time, f.lag, offset, len, firstCellLen)) {
    ApplyGainCells(inL, inR, outL, outR, len, firstCellLen,
                   OnsetTimeline::CellFrames(LoadRelaxed(mProcessor.mSampleRate)));
    return;
  }
  // Without the peer's stamped values the target is read once per host block, after the
  // own analysis has been published.
  if (!f.haveTarget) {
    f.target = ReadTarget(shm, n);
    f.haveTarget = true;
  }
  mGlide.Apply(inL, inR, outL, outR, len, f.target, mProcessor.mGain);
}

void OndrelEngine::Process(const float* const* inputs, float* const* outputs, int nFrames,
                           OndrelSHM& shm, const HostClocks& clocks) {
  const int n = std::max(nFrames, 0);
  const int role = LoadRelaxed(mRole);
  const bool sends = role == kRoleSender || role == kRoleBoth;
  const bool receives = role == kRoleReceiver || role == kRoleBoth;
  const float* inL = inputs[0];
  const float* inR = inputs[1];
  float* outL = outputs[0];
  float* outR = outputs[1];
  // Only a block that carries on from the previous one lines up with what peers stamped.
  const bool fresh = mCursor.Fresh();
  bool continues = false;
  const BlockTime time = mCursor.Advance(clocks, n, continues);

  // The whole input is analysed before any output is written, and each piece of the gain
  // reads its frames before it writes them, so in-place buffers are safe in every role.
  if (sends) {
    const bool stamp = BeginSending(shm, time, continues);
    for (int at = 0; at < n; at += kPieceFrames)
      SendPiece(inL + at, inR + at, at, std::min(kPieceFrames, n - at), shm, stamp);
    mProcessor.FinishBlock(shm);
  } else {
    mTimelineWriter.Pause();
  }

  if (receives) {
    Following f = BeginReceiving(shm, time, fresh, continues, n);
    for (int at = 0; at < n; at += kPieceFrames)
      ReceivePiece(f, inL + at, inR + at, outL + at, outR + at, at, std::min(kPieceFrames, n - at),
                   shm, time, n);
    // A block of no frames still reads its peer, as it always has.
    if (n == 0 && !f.haveTarget) ReadTarget(shm, n);
  } else if (role == kRoleSender) {
    PassThrough(inL, inR, outL, outR, n);
  }
}

void OndrelEngine::Process(const double* const* inputs, double* const* outputs, int nFrames,
                           OndrelSHM& shm, const HostClocks& clocks) {
#ifdef ONDREL_TEST_SEAMS
  if (mFormer) {
    ProcessFormer(inputs, outputs, nFrames, shm, clocks);
    return;
  }
#endif
  const int n = std::max(nFrames, 0);
  const int role = LoadRelaxed(mRole);
  const bool sends = role == kRoleSender || role == kRoleBoth;
  const bool receives = role == kRoleReceiver || role == kRoleBoth;
  const double* inL = inputs[0];
  const double* inR = inputs[1];
  double* outL = outputs[0];
  double* outR = outputs[1];
  const bool fresh = mCursor.Fresh();
  bool continues = false;
  const BlockTime time = mCursor.Advance(clocks, n, continues);

  // Every piece is converted before its output is written and no piece's output overlaps a
  // later piece's input, so in-place buffers are safe in every role.
  if (sends) {
    const bool stamp = BeginSending(shm, time, continues);
    for (int at = 0; at < n; at += kPieceFrames) {
      const int len = std::min(kPieceFrames, n - at);
      Convert(inL + at, inR + at, len);
      SendPiece(mLeft, mRight, at, len, shm, stamp);
    }
    mProcessor.FinishBlock(shm);
  } else {
    mTimelineWriter.Pause();
  }

  if (receives) {
    Following f = BeginReceiving(shm, time, fresh, continues, n);
    // A block that fits one piece is still in the buffers from the analysis.
    const bool converted = sends && n <= kPieceFrames;
    for (int at = 0; at < n; at += kPieceFrames) {
      const int len = std::min(kPieceFrames, n - at);
      if (!converted) Convert(inL + at, inR + at, len);
      ReceivePiece(f, mLeft, mRight, mLeft, mRight, at, len, shm, time, n);
      for (int i = 0; i < len; ++i) {
        outL[at + i] = mLeft[i];
        outR[at + i] = mRight[i];
      }
    }
    if (n == 0 && !f.haveTarget) ReadTarget(shm, n);
  } else if (role == kRoleSender) {
    PassThrough(inL, inR, outL, outR, n);
  }
}

}  // namespace ondrel
