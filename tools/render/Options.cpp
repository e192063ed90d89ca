/*
 * Turns the argument list into an Options value or an error message, and also builds the help text
 * and the default plug-in path. ParseOptions walks the arguments once: it splits off the name,
 * looks it up, and has a small converter check the value before storing it, so the first bad
 * argument ends the walk. Defaults that depend on other options are filled in after the loop, when
 * the whole command line is known. The ranges near the top serve the checks and the error
 * messages, and the parameter lines of the help come from the same plug-in specs.
 */
#include "tools/render/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

// Both ends are accepted values. The whole-number options use it too, with their value compared as
// a double.
struct Range {
  double lo, hi;
  std::string unit;  // printed after the range, may be empty
};

// The plug-in's own ranges: a value the tool accepts is one the plug-in keeps as given.
Range ParamRange(ondrel::EOndrelParam p) {
  const ondrel::ParamSpec& spec = ondrel::kParamSpecs[p];
  // The unit gets a leading space here because RangeText appends it directly to the upper bound.
  return Range{spec.min, spec.max, *spec.unit != '\0' ? std::string(" ") + spec.unit : ""};
}
const Range kSensitivity = ParamRange(ondrel::kSensitivity);
const Range kAttack = ParamRange(ondrel::kAttack);
const Range kRelease = ParamRange(ondrel::kRelease);
const Range kMix = ParamRange(ondrel::kMix);
// These ranges bound values that are cast from long to int, so an upper end must fit an int.
const Range kBlock{1, 8192, " samples"};
const Range kRate{8000, 384000, " Hz"};
const Range kLength{0.1, 3600.0, " s"};

std::string FormatNumber(double v) {
  char buf[32];
  // %g drops trailing zeros and keeps six significant digits: 0.1 gives "0.1" and 384000 gives
  // "384000", but 1000000 would give "1e+06".
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string RangeText(const Range& r) {
  return FormatNumber(r.lo) + ".." + FormatNumber(r.hi) + r.unit;
}

// Whole-string parse: "1.5x", "", "nan" and "inf" are not numbers here.
bool ParseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod itself accepts "nan" and "inf", hence the isfinite test; `out` stays untouched on
  // failure.
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Base 10 only: "010" is 10, while "0x10" and "512.0" stop before the end of the text and are
// refused.
bool ParseInt(const std::string& text, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

std::string DefaultPluginPath() {
  const char* home = std::getenv("HOME");
  std::string dir;
  if (home != nullptr && *home != '\0') {
    dir = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    // The entry belongs to the C library and a later lookup may overwrite it, so the string is
    // copied out.
    dir = pw->pw_dir;
  }
  // With no home directory at all the result is a relative name, looked up in the current
  // directory.
  const std::string user = dir.empty() ? "Ondrel.vst3" : dir + "/.vst3/Ondrel.vst3";
  // The user's own installation first (make install), then the one the Debian package puts
  // in the system's folder; with neither, the user's path, so the error names where to put it.
  struct stat st {};
  if (stat(user.c_str(), &st) == 0) return user;
  const char* system = "/usr/lib/vst3/Ondrel.vst3";
  if (stat(system, &st) == 0) return system;
  return user;
}

// "  --attack MS          0.1..100 ms (default 5)"
static std::string ParamHelp(const char* option, ondrel::EOndrelParam p) {
  std::string line = std::string("  ") + option;
  // Pads to the column where the descriptions in UsageText start. A longer option text would be
  // cut off here, so keep it under 23 characters with its indent.
  line.resize(23, ' ');
  return line + RangeText(ParamRange(p)) + " (default " + FormatNumber(ondrel::ParamDefault(p)) +
         ")\n";
}

// The parameter lines are computed, but the ranges and defaults of --block, --rate and --length
// are plain text: change them together with kBlock, kRate, kLength and the defaults in Options.
std::string UsageText() {
  return "Usage: ondrel-render [options]\n"
         "\n"
         "Renders a Sender track and a Receiver track through the Ondrel VST3 plug-in, the way a\n"
         "DAW would: the Receiver follows the Sender by its name through the shared registry, and\n"
         "its audio pumps with the Sender's onsets. Without input files it synthesizes a drum "
         "loop\n"
         "(Sender) and a sustained pad chord (Receiver).\n"
         "\n"
         "Input and output:\n"
         "  --sender FILE        rhythm track (WAV, FLAC, AIFF; mono is used on both channels)\n"
         "  --receiver FILE      track to pump; resampled to the Sender's rate when they differ\n"
         "  --out FILE           pumped Receiver as 32-bit float WAV (default: ondrel-out.wav)\n"
         "  --out-dir DIR        write sender.wav, receiver-dry.wav, receiver-pumped.wav and\n"
         "                       plot.png into DIR (created if missing); not with --out\n"
         "  --plot FILE.png      also draw the Sender's waveform and onsets and the Receiver's "
         "gain\n"
         "  --plugin PATH        Ondrel.vst3 bundle (default: ~/.vst3/Ondrel.vst3, else\n"
         "                       /usr/lib/vst3/Ondrel.vst3)\n"
         "\n"
         "Plug-in parameters (the same on every instance):\n" +
         ParamHelp("--sensitivity X", ondrel::kSensitivity) +
         ParamHelp("--attack MS", ondrel::kAttack) + ParamHelp("--release MS", ondrel::kRelease) +
         ParamHelp("--mix DB", ondrel::kMix) +
         "\n"
         "Rendering:\n"
         "  --block N            samples per process call, 1..8192 (default 512)\n"
         "  --rate HZ            sample rate of the built-in material, 8000..384000 (default "
         "48000)\n"
         "  --length S           length of the built-in material, 0.1..3600 s (default 8)\n"
         "  --quiet              no progress bar and no summary\n"
         "  --help               show this text\n"
         "\n"
         "Exit status: 0 on success, 2 for a bad command line, 1 for any other failure. On "
         "failure\n"
         "no output file is left behind.\n";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  bool outGiven = false;

  // Records the failure in `r` and also returns a copy. The main flow returns that copy; the
  // converters below ignore it and report false, after which the loop returns `r`.
  auto fail = [&r](std::string msg) {
    r.ok = false;
    r.error = std::move(msg);
    return r;
  };

  for (size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    if (name.rfind("--", 0) == 0) {
      // Only the first '=' splits, so "--out=a=b.wav" names the file "a=b.wav".
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasValue = true;
      }
    } else {
      return fail("unexpected argument '" + name + "'");
    }

    if (name == "--help" || name == "-h") {
      // The loop goes on, so a bad argument after --help is still reported as an error.
      o.help = true;
      continue;
    }
    if (name == "--quiet") {
      if (hasValue) return fail("--quiet takes no value");
      o.quiet = true;
      continue;
    }

    // Each name here needs a branch in the chain below; without one its value would be consumed
    // and silently dropped.
    static const char* const kValued[] = {
        "--sender", "--receiver", "--out", "--out-dir", "--plot", "--plugin", "--sensitivity",
        "--attack", "--release",  "--mix", "--block",   "--rate", "--length"};
    bool known = false;
    for (const char* k : kValued) known = known || name == k;
    if (!known) return fail("unknown option '" + name + "'");
    if (!hasValue) {
      // "--sender --out x" is a forgotten value, not a file named "--out"; a value that
      // really starts with "--" can still be given as --name=value.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
        return fail(name + " needs a value");
      // Advancing `i` keeps the value from being read as an option on the next turn. A single dash
      // is allowed, so "--mix -6" passes -6 on to the range check.
      value = args[++i];
    }

    auto path = [&](std::string& dst) -> bool {
      if (value.empty()) {
        fail(name + " needs a non-empty path");
        return false;
      }
      dst = value;
      return true;
    };
    auto number = [&](double& dst, const Range& range) -> bool {
      double v = 0;
      if (!ParseDouble(value, v)) {
        fail(name + " '" + value + "' is not a number (range " + RangeText(range) + ")");
        return false;
      }
      // For example "--length 0.05" parses, falls below 0.1 and yields "--length 0.05 is out of
      // range (0.1..3600 s)".
      if (v < range.lo || v > range.hi) {
        fail(name + " " + value + " is out of range (" + RangeText(range) + ")");
        return false;
      }
      dst = v;
      return true;
    };
    auto integer = [&](int& dst, const Range& range) -> bool {
      long v = 0;
      if (!ParseInt(value, v)) {
        fail(name + " '" + value + "' is not a whole number (range " + RangeText(range) + ")");
        return false;
      }
      if (v < range.lo || v > range.hi) {
        fail(name + " " + value + " is out of range (" + RangeText(range) + ")");
        return false;
      }
      dst = static_cast<int>(v);
      return true;
    };

    bool ok = true;
    if (name == "--sender") ok = path(o.senderPath);
    else if (name == "--receiver") ok = path(o.receiverPath);
    else if (name == "--out") {
      ok = path(o.outPath);
      outGiven = true;
    } else if (name == "--out-dir") ok = path(o.outDir);
    else if (name == "--plot") ok = path(o.plotPath);
    else if (name == "--plugin") ok = path(o.pluginPath);
    else if (name == "--sensitivity") ok = number(o.sensitivity, kSensitivity);
    else if (name == "--attack") ok = number(o.attackMs, kAttack);
    else if (name == "--release") ok = number(o.releaseMs, kRelease);
    else if (name == "--mix") ok = number(o.mixDb, kMix);
    else if (name == "--block") ok = integer(o.block, kBlock);
    else if (name == "--rate") {
      ok = integer(o.rate, kRate);
      // Lets the caller tell an explicit --rate 48000 from the default, so that it notes an
      // ignored rate only when one was asked for.
      o.rateGiven = true;
    } else if (name == "--length") {
      ok = number(o.lengthSec, kLength);
      o.lengthGiven = true;
    }
    if (!ok) return r;
  }

  // Help skips the conflict check and the search for the plug-in, so it works without one
  // installed.
  if (o.help) {
    r.ok = true;
    return r;
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (outGiven && !o.outDir.empty())
    return fail("--out and --out-dir cannot be used together (--out-dir names its files itself)");
  if (!o.outDir.empty()) {
    o.outPath = o.outDir + "/receiver-pumped.wav";
    // An explicit --plot wins: "--out-dir demo" draws demo/plot.png, while adding "--plot x.png"
    // draws x.png instead.
    if (o.plotPath.empty()) o.plotPath = o.outDir + "/plot.png";
  } else if (o.outPath.empty()) {
    o.outPath = "ondrel-out.wav";
  }
  if (o.pluginPath.empty()) o.pluginPath = DefaultPluginPath();
  r.ok = true;
  return r;
}

}  // namespace render
