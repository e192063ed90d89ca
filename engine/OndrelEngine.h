#pragma once
// The audio of one instance: the block callback's body (conversion to float, the sender's
// analysis, the receiver's gain) and the parameters in the units the signal code uses.
// Setters convert once, on whichever thread changes a parameter; the audio thread only
// reads the converted values. Host blocks of any length run through fixed buffers in
// pieces, so no block size allocates.
#include "engine/BlockTime.h"
#include "engine/OndrelProcessor.h"
#include "engine/OnsetTimeline.h"
#include "engine/Parameters.h"
#include "engine/PeerStaleness.h"

namespace ondrel {

class OndrelSHM;

class OndrelEngine {
 public:
  // Longest piece converted at once; longer host blocks are walked piece by piece.
  static constexpr int kPieceFrames = 2048;

  // Prepares for a sample rate: follower and gain coefficients, states cleared, gain 1.
  void Reset(double sampleRate);

  // Parameter setters, any thread. Values arrive in the parameter's own units.
  void SetSensitivity(double value);  // clamped to 0..1 for the gain law
  void SetAttackMs(double ms);
  void SetReleaseMs(double ms);
  void SetMixDb(double db);
  void SetRole(int role);

  // One host block: two input and two output channels of n frames (in place allowed).
  // Publishes through `shm` as a sender and follows its peer as a receiver. A sender also
  // stamps its onset values with the block's place on the timeline for receivers of this
  // process; a receiver whose peer runs in this process and has already covered the block
  // takes the peer's values at the positions where they occurred, else one target per block.
  void Process(const double* const* inputs, double* const* outputs, int nFrames, OndrelSHM& shm,
               const HostClocks& clocks = {});

  // The sender's analyser, which also carries the receiver's gain state.
  OndrelProcessor mProcessor;

 private:
  // The receiver's target gain for this block of n frames from the followed peer's latest
  // onset value; a peer that has stopped publishing counts as silent.
  float ReadTarget(OndrelSHM& shm, int n);
  // How many cells behind its positions the block takes the peer's stamped values: 0 when
  // the peer has covered the block, up to the block's length when it has only reached
  // the block's start; -1 when it has no values for this block at all.
  int64_t TimelineLag(uint64_t peer, const BlockTime& time, int n) const;
  // Targets for the piece from the peer's stamped values; false when they are not there.
  bool ReadTimelineTargets(uint64_t peer, const BlockTime& time, int64_t lag, int offset, int len,
                           int& firstCellLen);
  void Convert(const double* inL, const double* inR, int n);
  void ApplyGain(double* outL, double* outR, int n, float target);
  // The same, with a new target every `cellFrames` samples (the first after firstCellLen).
  void ApplyGainCells(double* outL, double* outR, int n, int firstCellLen, int cellFrames);

  int mRole = kRoleBoth;
  TimelineCursor mCursor;
  PeerStaleness mPeerStaleness;  // is the followed peer still publishing?
  OnsetTimeline::Writer mTimelineWriter;
  float mLeft[kPieceFrames];
  float mRight[kPieceFrames];
  float mOnsets[kPieceFrames];
  float mCellTargets[kPieceFrames + 2];
  float mSampleTargets[kPieceFrames];
};

}  // namespace ondrel
