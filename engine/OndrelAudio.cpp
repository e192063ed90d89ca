// The audio side of the plug-in: the block callback, the reset and the parameter hooks.
#include "engine/Relaxed.h"
#include "plugin/Ondrel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// Blocks up to this size run entirely on stack buffers; the audio thread allocates only
// for longer blocks, which hosts use for offline rendering.
constexpr int kStackFrames = 2048;

float* AllocZeroed(std::unique_ptr<float[]>& owner, int n) {
  owner.reset(new (std::nothrow) float[static_cast<size_t>(n)]());
  return owner.get();
}

}  // namespace

void Ondrel::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  // The first block resets, so the coefficients are valid even if the host never set up
  // processing.
  if (!mPrepared) {
    OnReset();
    mPrepared = true;
  }

  // A link written into the own slot (by the editor, or by a peer pairing back) takes
  // effect here.
  mSHM.AdoptFollowedId();

  // After a restore the peer's id is unknown until an instance of that name runs; keep
  // asking every block until it does.
  if (mSHM.mFollowedId.load() == 0) {
    char peerName[kNameSize];
    if (CopyPersistedPeerName(peerName) && peerName[0] != '\0') mSHM.TryRepairByName(peerName);
  }

  // The framework hands over two valid input and two valid output channels for every
  // block (silence or a scratch buffer stands in for a bus the host left out).
  const int n = std::max(nFrames, 0);
  const int role = LoadRelaxed(mRole);
  const bool sends = role == kRoleSender || role == kRoleBoth;
  const bool receives = role == kRoleReceiver || role == kRoleBoth;
  const double* inL = inputs[0];
  const double* inR = inputs[1];
  double* outL = outputs[0];
  double* outR = outputs[1];

  // The whole input is converted before any output is written, so in-place buffers are
  // safe in every role.
  float stackL[kStackFrames];
  float stackR[kStackFrames];
  std::unique_ptr<float[]> heapL, heapR;
  float* left = stackL;
  float* right = stackR;
  if (n > kStackFrames) {
    left = AllocZeroed(heapL, n);
    right = AllocZeroed(heapR, n);
    if (!left || !right) {
      // Out of memory: silence is the only output that cannot surprise anyone.
      std::fill(outL, outL + n, 0.0);
      std::fill(outR, outR + n, 0.0);
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    left[i] = static_cast<float>(inL[i]);
    right[i] = static_cast<float>(inR[i]);
  }

  // The sender's analysis: one call per block, its per-sample loop reads top to bottom in
  // OndrelProcessor::processSenderBlock; inside it only a full batch of 256 points leaves
  // the loop (for one lock attempt).
  if (sends) mProcessor.processSenderBlock(left, right, n, mSHM);

  if (receives) {
    float peerFast = 0.0f, peerSlow = 0.0f, onset = 0.0f;
    uint64_t peerId = 0;
    uint32_t peerWrites = 0;
    const bool found = mSHM.ReadRemoteSnapshot(peerFast, peerSlow, onset, peerId, peerWrites);
    // A peer that stopped publishing leaves its last onset behind; it is not believed.
    onset = mProcessor.mPeerStaleness.Onset(found, peerId, peerWrites, onset, n, mSampleRate);
    // An onset is never negative; a NaN, infinite or negative value from a broken peer
    // counts as none, so nothing in the registry can make the gain non-finite.
    if (!(onset > 0.0f) || !std::isfinite(onset)) onset = 0.0f;
    const float base = std::pow(10.0f, LoadRelaxed(mProcessor.mMixDb) / 20.0f);
    const float m = found ? LoadRelaxed(mProcessor.mSensitivity) * 7.0f * onset : 0.0f;
    const float target = base * (1.0f + std::min(4.0f, m));
    const float rise = mProcessor.mGainAttackCoef;
    const float fall = mProcessor.mGainReleaseCoef;

    // Per sample the gain moves toward the target with the rise coefficient while below
    // it, else with the fall coefficient. The side only changes when the gain reaches (or
    // steps across) the target, so the choice is kept while the side stays the same; the
    // test that ends a run is a branch beside the gain's arithmetic, not a step in it.
    float g = mProcessor.mGain;
    for (int i = 0; i < n;) {
      const bool below = target > g;
      const float k = below ? rise : fall;
      while (i < n) {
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
    mProcessor.mGain = g;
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

void Ondrel::OnReset() {
  mSampleRate = GetSampleRate();
  mProcessor.reset(mSampleRate);
  StoreRelaxed(mProcessor.mAttackMs, static_cast<float>(LoadRelaxed(mAttackMs)));
  StoreRelaxed(mProcessor.mReleaseMs, static_cast<float>(LoadRelaxed(mReleaseMs)));
  mProcessor.updateFollowerCoefs();
  StoreRelaxed(mProcessor.mSensitivity,
               std::clamp(static_cast<float>(LoadRelaxed(mSensitivity)), 0.0f, 1.0f));
  StoreRelaxed(mProcessor.mMixDb, static_cast<float>(LoadRelaxed(mMixDb)));
  mSHM.ClearReserved();
}

void Ondrel::OnParamChange(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  const double v = GetParam(paramIdx)->Value();
  switch (paramIdx) {
    case kSensitivity:
      StoreRelaxed(mSensitivity, v);
      StoreRelaxed(mProcessor.mSensitivity, std::clamp(static_cast<float>(v), 0.0f, 1.0f));
      PublishParams();
      break;
    case kAttack:
    case kRelease:
      StoreRelaxed(paramIdx == kAttack ? mAttackMs : mReleaseMs, v);
      StoreRelaxed(mProcessor.mAttackMs, static_cast<float>(LoadRelaxed(mAttackMs)));
      StoreRelaxed(mProcessor.mReleaseMs, static_cast<float>(LoadRelaxed(mReleaseMs)));
      mProcessor.updateFollowerCoefs();
      PublishParams();
      break;
    case kMix:
      StoreRelaxed(mMixDb, v);
      StoreRelaxed(mProcessor.mMixDb, static_cast<float>(v));
      PublishParams();
      break;
    case kRoleParam:
      StoreRelaxed(mRole, static_cast<int>(v));
      StoreRelaxed(mSHM.mRole, static_cast<int32_t>(LoadRelaxed(mRole)));
      PublishRole();
      break;
    default:
      break;
  }
}

bool Ondrel::CopyPersistedPeerName(char (&out)[kNameSize]) const {
  const uint32_t before = mPeerNameSeq.load(std::memory_order_acquire);
  if (before & 1u) return false;
  for (int i = 0; i < kNameSize; ++i) out[i] = LoadRelaxed(mPersistedPeerName[i]);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (mPeerNameSeq.load(std::memory_order_relaxed) != before) return false;
  out[kNameSize - 1] = '\0';
  return true;
}
