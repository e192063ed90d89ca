#pragma once
// The audio of one instance: the block callback's body (conversion to float, the sender's
// analysis, the receiver's gain) and the parameters in the units the signal code uses.
// Setters convert once, on whichever thread changes a parameter; the audio thread only
// reads the converted values. Host blocks of any length run through fixed buffers in
// pieces, so no block size allocates.
#include "engine/OndrelProcessor.h"
#include "engine/Parameters.h"

class OndrelSHM;

class OndrelEngine {
 public:
  // Longest piece converted at once; longer host blocks are walked piece by piece.
  static constexpr int kPieceFrames = 2048;

  // Prepares for a sample rate: follower and gain coefficients, states cleared, gain 1.
  void reset(double sampleRate);

  // Parameter setters, any thread. Values arrive in the parameter's own units.
  void setSensitivity(double value);  // clamped to 0..1 for the gain law
  void setAttackMs(double ms);
  void setReleaseMs(double ms);
  void setMixDb(double db);
  void setRole(int role);

  // One host block: two input and two output channels of n frames (in place allowed).
  // Publishes through `shm` as a sender and follows its peer as a receiver.
  void process(const double* const* inputs, double* const* outputs, int nFrames, OndrelSHM& shm);

  // The sender's analyser, which also carries the receiver's gain state.
  OndrelProcessor mProcessor;

 private:
  // The receiver's target gain for this block from the followed peer's latest onset value.
  float readTarget(OndrelSHM& shm) const;
  void convert(const double* inL, const double* inR, int n);
  void applyGain(double* outL, double* outR, int n, float target);

  int mRole = kRoleBoth;
  float mLeft[kPieceFrames];
  float mRight[kPieceFrames];
};
