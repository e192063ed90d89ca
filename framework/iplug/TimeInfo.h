#pragma once
// Where the audio of one ProcessBlock call sits on the host's timeline, as far as the host
// told. Filled by the format adapter before every ProcessBlock call and valid during it,
// on the audio thread only.
#include <cstdint>

namespace iplug {

struct ITimeInfo {
  bool mValid = false;            // the host passed a timeline with this block
  bool mContinuousValid = false;  // mContinuousSamples is meaningful
  // Position of the first sample on the host's running clock: project time that does not
  // wrap with a cycle (most hosts keep it counting while the transport is stopped, too).
  int64_t mContinuousSamples = 0;
  bool mProjectValid = false;  // mProjectSamples is meaningful (always, with a timeline)
  // Song position of the first sample in samples. It moves only while the transport
  // plays and may jump backwards when a cycle wraps or the user relocates.
  int64_t mProjectSamples = 0;
  bool mPlaying = false;      // the transport is playing
  bool mCycleActive = false;  // the host's cycle (loop) is on
};

}  // namespace iplug
