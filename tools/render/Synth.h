#pragma once
// The material ondrel-render plays when it is given no files: something with clear
// transients for the Sender and something steady for the Receiver, so the pumping is
// plain to see and hear.
#include "tools/render/AudioFile.h"

namespace render {

inline constexpr double kLoopBpm = 120.0;

// Kick, snare and hi-hats at 120 BPM, one-bar pattern repeated.
Audio SynthDrumLoop(int rate, double seconds);

// A sustained, slowly opening minor-ninth pad chord with gentle fade-in and fade-out.
Audio SynthPad(int rate, double seconds);

// Start times (s) of the loop's kick drums: the strongest onsets of the loop.
std::vector<double> DrumLoopKickTimes(double seconds);

}  // namespace render
