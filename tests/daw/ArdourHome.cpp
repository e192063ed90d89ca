/*
 * Fills a test's HOME and builds the environment that points an Ardour process at it. Prepare
 * makes the folders, copies the export preset files and writes the Lua source with the signal's
 * table spliced in, stopping at the first failure and returning its text. Environment and
 * ExportPresetId only read, and neither checks that Prepare has run.
 */
#include "ArdourHome.h"

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

extern char** environ;

namespace ondrel_daw {

namespace fs = std::filesystem;

namespace {

const fs::path kLuaDir = ONDREL_DAW_LUA_DIR;
const fs::path kExportDir = ONDREL_DAW_EXPORT_DIR;
// Prepare replaces the first occurrence of this exact text, so test_source.lua must contain it
// character for character.
constexpr const char* kSignalMarker = "nil -- @SIGNAL@";

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing before the test makes a failure to write out buffered text count as well.
  return static_cast<bool>(out.flush());
}

}  // namespace

std::vector<std::string> ArdourHome::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> set = {"HOME=" + mDir.string(),
                                  "XDG_CONFIG_HOME=" + (mDir / ".config").string(),
                                  "XDG_CACHE_HOME=" + (mDir / ".cache").string(),
                                  "XDG_DATA_HOME=" + (mDir / ".local" / "share").string(),
                                  "XDG_STATE_HOME=" + (mDir / ".local" / "state").string(),
                                  "ARDOUR_FPU_FLAGS=95"};
  set.insert(set.end(), extra.begin(), extra.end());
  // The user's plug-in search paths go; what is set here replaces what the test inherited.
  std::vector<std::string> dropped = {"VST3_PATH=", "LV2_PATH=", "LADSPA_PATH="};
  // Keeping the '=' makes the match cover the whole name: "HOME=/x" gives "HOME=", which does not
  // match "HOMEPAGE=y". Each entry of `extra` needs an '=', since without one npos + 1 wraps to 0
  // and the empty prefix would match every inherited variable.
  for (const std::string& kv : set) dropped.push_back(kv.substr(0, kv.find('=') + 1));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const std::string& name : dropped)
      drop |= std::strncmp(*e, name.c_str(), name.size()) == 0;
    if (!drop) env.emplace_back(*e);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

std::string ArdourHome::Prepare(const TestSignal& signal) const {
  std::error_code ec;
  for (const fs::path& d : {ConfigDir() / "scripts", ConfigDir() / "export", CacheDir(),
                            mDir / ".local" / "share", mDir / ".local" / "state"}) {
    fs::create_directories(d, ec);
    // Judged by ec, because create_directories also returns false for a folder that already
    // exists.
    if (ec) return "cannot create " + d.string() + ": " + ec.message();
  }
  for (const char* name : {"ondrel-float-wav.format", "ondrel-float-wav.preset"}) {
    fs::copy_file(kExportDir / name, ConfigDir() / "export" / name,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot install the export preset " + std::string(name) + ": " + ec.message();
  }
  std::string source = ReadText(kLuaDir / "test_source.lua");
  const size_t at = source.find(kSignalMarker);
  if (at == std::string::npos) return "test_source.lua has no signal marker";
  source.replace(at, std::strlen(kSignalMarker), signal.LuaTable());
  if (!WriteText(ConfigDir() / "scripts" / "ondrel_test_source.lua", source))
    return "cannot write the test source into " + (ConfigDir() / "scripts").string();
  return "";
}

// Takes the first id in the preset's source file, not the installed copy; the result is empty when
// nothing matches.
std::string ArdourHome::ExportPresetId() const {
  static const std::regex kId(R"re(<ExportPreset\s+id="([^"]+)")re");
  const std::string text = ReadText(kExportDir / "ondrel-float-wav.preset");
  std::smatch m;
  return std::regex_search(text, m, kId) ? m[1].str() : std::string();
}

}  // namespace ondrel_daw
