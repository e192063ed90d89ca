#pragma once
// The sender's analyser: two envelope followers on the rectified mono sum, their positive
// difference (the onset value), decimated to 4000 envelope points per second and published
// into the instance's registry slot. Also carries the receiver's smoothed gain state.
// The float copies of the parameters are written by the main thread and read by the audio
// thread; each is a single 32-bit value (relaxed access suffices, as on x86-64).
#include "engine/Parameters.h"

namespace ondrel {

class OndrelSHM;

class OndrelProcessor {
 public:
  float mSampleRate = 44100.0f;
  float mAttackMs = static_cast<float>(ParamDefault(kAttack));
  float mReleaseMs = static_cast<float>(ParamDefault(kRelease));
  float mSensitivity = static_cast<float>(ParamDefault(kSensitivity));
  float mMixDb = static_cast<float>(ParamDefault(kMix));
  float mEnvFast = 0.0f;
  float mEnvSlow = 0.0f;
  float mFastAttackCoef = 0.0f;
  float mFastReleaseCoef = 0.0f;
  float mSlowAttackCoef = 0.0f;
  float mSlowReleaseCoef = 0.0f;
  float mDecimStep = 0.0f;
  float mDecimPhase = 0.0f;
  float mPeakHold = 0.0f;
  float mGain = 1.0f;
  float mGainAttackCoef = 0.0f;
  float mGainReleaseCoef = 0.0f;

  void reset(double sampleRate);
  // Recomputes the four follower coefficients from mAttackMs/mReleaseMs (all 1 when the
  // sample rate is not above zero).
  void UpdateFollowerCoefs();
  // One whole host block: AnalysePiece over all of it, then FinishBlock.
  void processSenderBlock(const float* left, const float* right, int n, OndrelSHM& shm);
  // A piece of a host block. Envelope points collect across the pieces of one block; a full
  // batch of them is published on the way. When `onsets` is given, the onset value of
  // every sample is written there too (n values).
  void AnalysePiece(const float* left, const float* right, int n, OndrelSHM& shm,
                    float* onsets = nullptr);
  // The end of a host block: the pending points and the latest levels are published.
  void FinishBlock(OndrelSHM& shm);

  // c(T) = 1 - exp(-1 / (T * 0.001 * fs)), single precision.
  static float coef(float timeMs, float sampleRate);

  // Envelope points collected before one lock attempt appends them together.
  static constexpr int kBatchPoints = 256;

#ifdef ONDREL_TEST_SEAMS
  // The analysis as it was before its followers were rearranged into short chains: one
  // chain per follower through the attack/release choice and the floor test, every sample.
  // Kept for the benchmarks and the tests that compare with it; the same state and output.
  void AnalysePieceFormer(const float* left, const float* right, int n, OndrelSHM& shm,
                          float* onsets = nullptr);
#endif

 private:
  template <bool kTapOnsets>
  void Analyse(const float* left, const float* right, int n, OndrelSHM& shm, float* onsets);
#ifdef ONDREL_TEST_SEAMS
  template <bool kTapOnsets>
  void AnalyseFormer(const float* left, const float* right, int n, OndrelSHM& shm, float* onsets);
#endif

  float mBatch[kBatchPoints] = {};
  int mPending = 0;
};

}  // namespace ondrel
