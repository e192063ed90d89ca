// The plug-in's audio side: the block callback and the two notifications that keep the
// engine in step with the host and the parameters. The signal work itself is the engine's.
#include "engine/Relaxed.h"
#include "plugin/Ondrel.h"

#include <atomic>

namespace ondrel {

void Ondrel::PrepareBlock() {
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
    if (mSHM.CopyPeerName(peerName) && peerName[0] != '\0') mSHM.TryRepairByName(peerName);
  }
}

// The framework hands over two valid input and two valid output channels for every block
// (silence or a scratch buffer stands in for a bus the host left out).
void Ondrel::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  PrepareBlock();
  mEngine.Process(inputs, outputs, nFrames, mSHM, HostClocksOf(GetTimeInfo()));
}

// A 32-bit host's buffers reach the engine as they are: its signal work is in floats.
bool Ondrel::ProcessBlockFloat(float** inputs, float** outputs, int nFrames) {
#ifdef ONDREL_TEST_SEAMS
  if (mFormerAudioPath) return false;  // through the framework's doubles, as before
#endif
  PrepareBlock();
  mEngine.Process(inputs, outputs, nFrames, mSHM, HostClocksOf(GetTimeInfo()));
  return true;
}

HostClocks Ondrel::HostClocksOf(const iplug::ITimeInfo& info) {
  // Both clocks as the host told them; the engine follows whichever of them runs.
  HostClocks c;
  if (!info.mValid) return c;
  c.continuousValid = info.mContinuousValid;
  c.continuous = info.mContinuousSamples;
  c.projectValid = info.mProjectValid;
  c.project = info.mProjectSamples;
  c.playing = info.mPlaying;
  return c;
}

void Ondrel::OnReset() {
  mSampleRate = GetSampleRate();
  mEngine.Reset(mSampleRate);
  SyncAllParams();
  mSHM.ClearReserved();
}

void Ondrel::OnParamChange(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  SyncParam(paramIdx);
  if (paramIdx == kRoleParam) PublishRole();
  else PublishParams();
}

void Ondrel::SyncParam(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  const double v = GetParam(paramIdx)->Value();
  switch (paramIdx) {
    case kSensitivity:
      StoreRelaxed(mSensitivity, v);
      mEngine.SetSensitivity(v);
      break;
    case kAttack:
      StoreRelaxed(mAttackMs, v);
      mEngine.SetAttackMs(v);
      break;
    case kRelease:
      StoreRelaxed(mReleaseMs, v);
      mEngine.SetReleaseMs(v);
      break;
    case kMix:
      StoreRelaxed(mMixDb, v);
      mEngine.SetMixDb(v);
      break;
    case kRoleParam:
      StoreRelaxed(mRole, static_cast<int>(v));
      StoreRelaxed(mSHM.mRole, static_cast<int32_t>(LoadRelaxed(mRole)));
      mEngine.SetRole(LoadRelaxed(mRole));
      break;
    default: break;
  }
}

void Ondrel::SyncAllParams() {
  for (int i = 0; i < NParams(); ++i) SyncParam(i);
}

}  // namespace ondrel
