#pragma once
// What a Receiver did to the steady tone, read from the DAW's export: its gain is
// |output| / tone level at every sample. For each hit of the Sender's track: the gain it
// rested at before the hit, against the Mix it should rest at, and where the lift first
// reached +3 dB above that rest.
#include "MixCurve.h"
#include "TestSignal.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel_daw {

struct RestFinding {
  int64_t from = 0;  // the window, in samples
  int64_t to = 0;
  double gain = 0.0;            // its mean gain
  std::optional<double> mixDb;  // the Mix it should rest at; none while the Mix moves
  double worstDeviation = 0.0;  // max |gain / Mix gain - 1| in it, when mixDb is known
};

struct HitFinding {
  int64_t hit = 0;
  RestFinding rest;                 // the window before the hit
  std::optional<double> plus3dbMs;  // from the hit to the first sample at rest + 3 dB
};

struct ReceiverFindings {
  std::vector<HitFinding> hits;
  RestFinding tail;  // from 400 ms after the last hit to the end
  // One line per hit (its +3 dB point, the rest before it), for failure messages and the log.
  std::string HitTable() const;
};

// `left` is the Receiver's left channel as exported, from sample 0.
ReceiverFindings AnalyseReceiver(const std::vector<float>& left, const TestSignal& signal,
                                 const MixCurve& mix);

}  // namespace ondrel_daw
