#pragma once
// The DAW tests' input, generated inside Ardour by a Lua processor (lua/test_source.lua)
// and here, sample for sample: the Sender's track gets drum hits (decaying noise bursts at
// known positions, with irregular gaps), the Receiver's track a steady square tone whose
// every sample has the same magnitude, so the Receiver's gain is |output| / tone level.
#include <cstdint>
#include <string>
#include <vector>

namespace ondrel_daw {

struct TestSignal {
  static constexpr int kRate = 48000;

  std::vector<int64_t> hits;  // burst starts, in samples, ascending
  int64_t length = 0;         // samples exported
  int64_t burst = 0;          // samples of each burst
  int64_t decay = 0;          // the burst's time constant, in samples
  double level = 0.0;         // the burst's peak
  int64_t halfPeriod = 0;     // samples of each half of the tone's period
  double toneLevel = 0.0;

  // Ten hits over seven seconds at assorted offsets inside 256- and 1024-frame blocks (one
  // right on a 256-frame boundary), at least 470 ms apart, with gaps where a beat is left
  // out.
  static TestSignal Standard();

  // What the Lua processor outputs at transport sample p.
  float Drum(int64_t p) const;
  float Tone(int64_t p) const;

  // The Lua table the processor reads (`local SIGNAL = ...`), every number exact.
  std::string LuaTable() const;
};

}  // namespace ondrel_daw
