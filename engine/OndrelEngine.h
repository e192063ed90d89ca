#pragma once
// The audio of one instance: the block callback's body (the sender's analysis, the
// receiver's gain) and the parameters in the units the signal code uses. The signal work
// is done in single precision: 32-bit host buffers are worked on as they are, 64-bit ones
// through float copies of each piece. Setters convert once, on whichever thread changes a
// parameter; the audio thread only reads the converted values. Host blocks of any length
// run through fixed buffers in pieces, so no block size allocates.
#include "engine/BlockTime.h"
#include "engine/GainGlide.h"
#include "engine/OndrelProcessor.h"
#include "engine/OnsetTimeline.h"
#include "engine/Parameters.h"
#include "engine/PeerStaleness.h"

#include <cmath>

namespace ondrel {

class OndrelSHM;

class OndrelEngine {
 public:
  // Longest piece worked on at once; longer host blocks are walked piece by piece.
  static constexpr int kPieceFrames = 2048;

  // Prepares for a sample rate: follower and gain coefficients, states cleared, gain 1.
  void Reset(double sampleRate);

  // Parameter setters, any thread. Values arrive in the parameter's own units.
  void SetSensitivity(double value);  // clamped to 0..1 for the gain law
  void SetAttackMs(double ms);
  void SetReleaseMs(double ms);
  void SetMixDb(double db);
  void SetRole(int role);

  // One host block: two input and two output channels of n frames, in place or apart.
  // Publishes through `shm` as a sender and follows its peer as a receiver. A sender also
  // stamps its onset values with the block's place on the timeline for receivers of this
  // process; a receiver whose peer runs in this process and has already covered the block
  // takes the peer's values at the positions where they occurred, else one target per block.
  void Process(const float* const* inputs, float* const* outputs, int nFrames, OndrelSHM& shm,
               const HostClocks& clocks = {});
  // The same for 64-bit buffers: each piece is rounded to floats before its output is
  // written; a pure sender passes its doubles through untouched.
  void Process(const double* const* inputs, double* const* outputs, int nFrames, OndrelSHM& shm,
               const HostClocks& clocks = {});

#ifdef ONDREL_TEST_SEAMS
  // The block's work as it was done before the float path and the short chains: doubles
  // in and out, the sender's former followers and the receiver's per-sample glide. The
  // benchmarks and the tests that compare with it switch it on per instance.
  void UseFormerPath(bool former) { mFormer = former; }
  bool FormerPath() const { return mFormer; }
#endif

  // The sender's analyser, which also carries the receiver's gain state.
  OndrelProcessor mProcessor;

  // The Mix gain for a Mix setting in dB.
  static float BaseGain(float mixDb) { return std::pow(10.0f, mixDb / 20.0f); }

 private:
  // What the receiver settles once per host block, before its pieces.
  struct Following {
    uint64_t peer = 0;  // the peer whose stamped values are read, or 0
    int64_t lag = -1;   // see TimelineLag; -1 when the values are not followed by position
    bool haveTarget = false;
    float target = 0.0f;  // the block's one target, read at the first piece that needs it
  };

  bool BeginSending(OndrelSHM& shm, const BlockTime& time, bool continues);
  void SendPiece(const float* inL, const float* inR, int offset, int len, OndrelSHM& shm,
                 bool stamp);
  Following BeginReceiving(OndrelSHM& shm, const BlockTime& time, bool fresh, bool continues,
                           int n);
  void ReceivePiece(Following& f, const float* inL, const float* inR, float* outL, float* outR,
                    int offset, int len, OndrelSHM& shm, const BlockTime& time, int n);

  // The Mix gain.
  float Base() const;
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
  // The glide with a new target every `cellFrames` samples (the first after firstCellLen).
  void ApplyGainCells(const float* inL, const float* inR, float* outL, float* outR, int n,
                      int firstCellLen, int cellFrames);
  void Convert(const double* inL, const double* inR, int n);

#ifdef ONDREL_TEST_SEAMS
  void ProcessFormer(const double* const* inputs, double* const* outputs, int nFrames,
                     OndrelSHM& shm, const HostClocks& clocks);
  bool mFormer = false;
  float mSampleTargets[kPieceFrames];
#endif

  int mRole = kRoleBoth;
  // The Mix gain, worked out when Mix changes rather than in every block.
  float mBaseGain = BaseGain(mProcessor.mMixDb);
  TimelineCursor mCursor;
  PeerStaleness mPeerStaleness;  // is the followed peer still publishing?
  OnsetTimeline::Writer mTimelineWriter;
  GainGlide mGlide;
  float mLeft[kPieceFrames];
  float mRight[kPieceFrames];
  float mOnsets[kPieceFrames];
  float mCellTargets[kPieceFrames + 2];
  float mGains[kPieceFrames];  // the piece's gains, when its targets change by the cell
};

}  // namespace ondrel
