#pragma once
// The picture of one render: the Sender's waveform, the onset envelope it published and
// the Receiver's gain, stacked on one time axis.
#include "tools/render/AudioFile.h"
#include "tools/render/RegistryTap.h"

#include <string>
#include <vector>

namespace render {

struct PlotInput {
  const Audio* sender = nullptr;                    // the Sender's input (its output is identical)
  const std::vector<EnvPoint>* envelope = nullptr;  // may be empty
  std::string envelopeNote;                         // why the envelope is missing, if it is
  const Samples* gain = nullptr;                    // Receiver gain per sample (linear)
  std::vector<double> onsets;                       // detected onset times, s
  double mixDb = 0.0;
  double sensitivity = 0.5;
  double attackMs = 5.0;
  double releaseMs = 80.0;
  std::string senderLabel;  // file name or "built-in drum loop"
  std::string receiverLabel;
  // The former PNG encoding (cairo's own, at zlib's default level), kept for the
  // benchmark's side-by-side figures only.
  bool formerEncoder = false;
};

inline constexpr int kPlotWidth = 1600;
inline constexpr int kPlotHeight = 900;

class SafeFile;

// Draws and writes the PNG (whole file or nothing).
bool WritePlot(const std::string& path, const PlotInput& in, std::string& err);
// Writes into an opened SafeFile; the caller commits it.
bool WritePlot(SafeFile& file, const PlotInput& in, std::string& err);

}  // namespace render
