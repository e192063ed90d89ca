#pragma once
// Command line of ondrel-render. Parsing never exits or prints: it returns the options or
// a message that names the offending option and, for numbers, the accepted range.
#include "engine/Parameters.h"

#include <string>
#include <vector>

namespace render {

struct Options {
  std::string senderPath;    // empty: built-in drum loop
  std::string receiverPath;  // empty: built-in pad
  std::string outPath;       // pumped receiver (single-file mode)
  std::string outDir;        // demo mode: four files in one folder
  std::string plotPath;      // optional PNG
  std::string pluginPath;    // the Ondrel.vst3 bundle
  double sensitivity = ondrel::ParamDefault(ondrel::kSensitivity);
  double attackMs = ondrel::ParamDefault(ondrel::kAttack);
  double releaseMs = ondrel::ParamDefault(ondrel::kRelease);
  double mixDb = ondrel::ParamDefault(ondrel::kMix);
  int block = 512;
  int rate = 48000;  // built-in material only
  bool rateGiven = false;
  double lengthSec = 8.0;  // built-in material only
  bool lengthGiven = false;
  bool quiet = false;  // no progress bar, no summary
  bool help = false;
};

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // set when !ok
};

// argv[0] is skipped. Accepts "--name value" and "--name=value".
ParseResult ParseOptions(const std::vector<std::string>& args);

// The text printed by --help.
std::string UsageText();

// ~/.vst3/Ondrel.vst3 for the current user (HOME, else the password database).
std::string DefaultPluginPath();

}  // namespace render
