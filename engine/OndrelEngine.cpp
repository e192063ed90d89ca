#include "engine/OndrelEngine.h"

#include "engine/Relaxed.h"
#include "registry/OndrelSHM.h"

#include <algorithm>
#include <cmath>

void OndrelEngine::reset(double sampleRate) { mProcessor.reset(sampleRate); }

void OndrelEngine::setSensitivity(double value) {
  StoreRelaxed(mProcessor.mSensitivity, std::clamp(static_cast<float>(value), 0.0f, 1.0f));
}

void OndrelEngine::setAttackMs(double ms) {
  StoreRelaxed(mProcessor.mAttackMs, static_cast<float>(ms));
  mProcessor.updateFollowerCoefs();
}

void OndrelEngine::setReleaseMs(double ms) {
  StoreRelaxed(mProcessor.mReleaseMs, static_cast<float>(ms));
  mProcessor.updateFollowerCoefs();
}

void OndrelEngine::setMixDb(double db) { StoreRelaxed(mProcessor.mMixDb, static_cast<float>(db)); }

void OndrelEngine::setRole(int role) { StoreRelaxed(mRole, role); }

void OndrelEngine::convert(const double* inL, const double* inR, int n) {
  for (int i = 0; i < n; ++i) {
    mLeft[i] = static_cast<float>(inL[i]);
    mRight[i] = static_cast<float>(inR[i]);
  }
}

float OndrelEngine::readTarget(OndrelSHM& shm) const {
  float peerFast = 0.0f, peerSlow = 0.0f, onset = 0.0f;
  const bool found = shm.ReadRemoteSnapshot(peerFast, peerSlow, onset);
  // An onset is never negative; a NaN, infinite or negative value from a broken peer
  // counts as none, so nothing in the registry can make the gain non-finite.
  if (!(onset > 0.0f) || !std::isfinite(onset)) onset = 0.0f;
  const float base = std::pow(10.0f, LoadRelaxed(mProcessor.mMixDb) / 20.0f);
  const float m = found ? LoadRelaxed(mProcessor.mSensitivity) * 7.0f * onset : 0.0f;
  return base * (1.0f + std::min(4.0f, m));
}

void OndrelEngine::applyGain(double* outL, double* outR, int n, float target) {
  const float rise = mProcessor.mGainAttackCoef;
  const float fall = mProcessor.mGainReleaseCoef;
  const float* left = mLeft;
  const float* right = mRight;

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
}

void OndrelEngine::process(const double* const* inputs, double* const* outputs, int nFrames,
                           OndrelSHM& shm) {
  const int n = std::max(nFrames, 0);
  const int role = LoadRelaxed(mRole);
  const bool sends = role == kRoleSender || role == kRoleBoth;
  const bool receives = role == kRoleReceiver || role == kRoleBoth;
  const double* inL = inputs[0];
  const double* inR = inputs[1];
  double* outL = outputs[0];
  double* outR = outputs[1];

  // Every piece is converted before its output is written and no piece's output overlaps a
  // later piece's input, so in-place buffers are safe in every role.
  if (sends) {
    for (int at = 0; at < n; at += kPieceFrames) {
      const int len = std::min(kPieceFrames, n - at);
      convert(inL + at, inR + at, len);
      mProcessor.analysePiece(mLeft, mRight, len, shm);
    }
    mProcessor.finishBlock(shm);
  }

  if (receives) {
    // One target per host block, read after the own analysis has been published.
    const float target = readTarget(shm);
    // A block that fits one piece is still in the buffers from the analysis.
    const bool converted = sends && n <= kPieceFrames;
    for (int at = 0; at < n; at += kPieceFrames) {
      const int len = std::min(kPieceFrames, n - at);
      if (!converted) convert(inL + at, inR + at, len);
      applyGain(outL + at, outR + at, len, target);
    }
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
