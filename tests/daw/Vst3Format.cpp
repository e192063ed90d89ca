/*
 * Loads the bundle in-process to learn its class id, links it into the test home, runs Ardour's
 * scanner on that link, and takes vendor and name from the cache entry whose module path and class
 * id both match. WritePresets depends on those three strings, so Install has to succeed first on
 * the same object. For each preset a fresh instance is given its names and parameters, and the
 * state it then saves is wrapped into a preset file. Failures travel back as text, with an empty
 * string for success.
 */
#include "Vst3Format.h"

#include "Vst3Preset.h"
#include "WatchedProcess.h"
#include "tests/plugin/Support.h"
#include "tools/vst3host/Vst3Host.h"

#include <array>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

namespace ondrel_daw {

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ONDREL_BUNDLE_DIR;
const fs::path kScanner = ONDREL_ARDOUR_VST3_SCANNER;
constexpr int kScanBudgetSeconds = 60;

// For a bundle named X.vst3 this gives X.vst3/Contents/x86_64-linux/X.so. It works on the link
// too, because the link keeps the bundle's file name.
fs::path ModuleIn(const fs::path& bundle) {
  return bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the first such element that carries the attribute. [^>]* keeps the match inside one tag,
// and the \s before the name stops "uid" from matching the end of a longer attribute name. A
// missing attribute and an empty one both give "".
std::string Attribute(const std::string& xml, const std::string& element, const std::string& name) {
  const std::regex re("<" + element + "\\b[^>]*\\s" + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(xml, m, re) ? m[1].str() : std::string();
}

// Ardour's folder names for vendor and plug-in: what a file name cannot hold becomes '_'.
std::string Legalized(std::string s) {
  // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
  // and would all become '_'.
  for (char& c : s)
    if (std::strchr("<>:\"/\\|?*", c) || static_cast<unsigned char>(c) < 0x20) c = '_';
  return s;
}

std::string AudioClassId(vst3host::Module& module) {
  Steinberg::IPluginFactory* factory = module.Factory();
  for (Steinberg::int32 i = 0; factory && i < factory->countClasses(); ++i) {
    Steinberg::PClassInfo info{};
    if (factory->getClassInfo(i, &info) != Steinberg::kResultOk) continue;
    // The comparison is bounded by the field's size, so it never reads past a category that fills
    // it.
    if (std::strncmp(info.category, Steinberg::kVstAudioEffectClass, sizeof info.category) != 0)
      continue;
    std::array<uint8_t, 16> cid;
    std::memcpy(cid.data(), info.cid, cid.size());
    return Vst3ClassIdText(cid);
  }
  return "";
}

// Returns the parameter's id, not its index; -1 means no parameter has that title.
int ParamId(vst3host::Plugin& plugin, const std::string& title) {
  for (int i = 0; i < plugin.ParamCount(); ++i) {
    const Steinberg::Vst::ParameterInfo info = plugin.ParamInfo(i);
    if (vst3host::ToUtf8(info.title) == title) return static_cast<int>(info.id);
  }
  return -1;
}

// The state the bundle saves once it carries the preset's names and parameters. The names
// have no parameter: they reach the instance through a state it loads, as from a project.
std::string StateFor(vst3host::Module& module, const PresetSpec& spec, std::vector<uint8_t>* out) {
  std::string err;
  auto plugin = vst3host::Plugin::Create(module, &err);
  if (!plugin) return "cannot make an instance: " + err;
  ondrel_test::ChunkFields fields;
  fields.name = spec.instanceName;
  fields.peer = spec.peerName;
  // The names go in before Role and Mix are set, since a state loaded afterwards could overwrite
  // those parameters.
  if (!plugin->SetState(ondrel_test::CurrentChunk(fields)))
    return "the instance refused a state naming " + spec.instanceName;
  const int role = ParamId(*plugin, "Role");
  const int mix = ParamId(*plugin, "Mix");
  if (role < 0 || mix < 0) return "the plug-in has no Role or no Mix parameter";
  double roleValue = 0.0;
  if (!plugin->ParamValueFromString(role, spec.role, &roleValue))
    return "the plug-in reads no role from \"" + spec.role + "\"";
  // SetParamNormalized takes 0 to 1, so the controller converts the dB value with the parameter's
  // own scaling.
  const double mixValue = plugin->Controller()->plainParamToNormalized(mix, spec.mixDb);
  if (!plugin->SetParamNormalized(role, roleValue) || !plugin->SetParamNormalized(mix, mixValue))
    return "the plug-in refused Role or Mix";
  *out = plugin->GetState();
  if (out->empty()) return "the instance saved no state";
  return "";
}

}  // namespace

// The path in the build tree, not the one through the home's link.
std::optional<fs::path> Vst3Format::LoadedPath() const { return ModuleIn(kBundle); }

std::string Vst3Format::Install(const ArdourHome& home) {
  std::string err;
  {
    // The block ends this module handle's life before the scanner runs; only the id text is kept.
    auto module = vst3host::Module::Load(kBundle, &err);
    if (!module) return "cannot load " + kBundle.string() + ": " + err;
    mClassId = AudioClassId(*module);
    if (mClassId.empty()) return "the bundle has no audio module class";
  }

  // A link, so Ardour loads the test build's binary itself.
  const fs::path link = home.Dir() / ".vst3" / kBundle.filename();
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // One check covers both calls, because a missing parent folder makes the link fail too. An
  // existing link is also an error, so a home takes one Install.
  fs::create_directory_symlink(kBundle, link, ec);
  if (ec) return "cannot link " + link.string() + ": " + ec.message();

  // The scanner's libraries live beside it; ardour7-lua's wrapper sets the same path.
  const WatchedRun scan =
      RunWatched({kScanner.string(), "-q", "-f", link.string()},
                 home.Environment({"LD_LIBRARY_PATH=" + kScanner.parent_path().string()}),
                 "scan " + link.string() + " with Ardour's VST3 scanner", kScanBudgetSeconds);
  if (!scan.Ok()) return scan.Describe();

  // The cache entry Ardour will read for this bundle.
  const fs::path cacheDir = home.CacheDir() / "vst";
  // If the folder can't be opened, the loop has no entries and the error below is returned.
  for (const auto& entry : fs::directory_iterator(cacheDir, ec)) {
    if (entry.path().extension() != ".v3i") continue;
    const std::string xml = ReadText(entry.path());
    // The scanner was given the link, so its entry is matched by the module path through the link.
    if (Attribute(xml, "VST3Cache", "module") != ModuleIn(link).string()) continue;
    const std::string uid = Attribute(xml, "VST3Info", "uid");
    if (uid != mClassId)
      return "the scanner recorded class " + uid + ", the bundle has " + mClassId;
    mVendor = Attribute(xml, "VST3Info", "vendor");
    mName = Attribute(xml, "VST3Info", "name");
    if (mVendor.empty() || mName.empty()) return "the scanner recorded no vendor or no name";
    return "";
  }
  return "Ardour's VST3 scanner left no cache entry for " + link.string() + " in " +
         cacheDir.string();
}

std::string Vst3Format::WritePresets(const ArdourHome& home,
                                     const std::vector<PresetSpec>& presets) {
  // Install sets the class id before scanning but the vendor only from a matching cache entry, so
  // an empty vendor also reveals a first Install that stopped halfway.
  if (mClassId.empty() || mVendor.empty()) return "the format is not installed";
  const fs::path dir = home.Dir() / ".vst3" / "presets" / Legalized(mVendor) / Legalized(mName);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();

  std::string err;
  // One load serves every preset; StateFor drops its instance before returning, so none outlives
  // the module.
  auto module = vst3host::Module::Load(kBundle, &err);
  if (!module) return "cannot load " + kBundle.string() + ": " + err;
  for (const PresetSpec& spec : presets) {
    std::vector<uint8_t> state;
    err = StateFor(*module, spec, &state);
    if (!err.empty()) return spec.label + ": " + err;
    const std::vector<uint8_t> file = Vst3PresetFile(mClassId, state);
    std::ofstream out(dir / (spec.label + ".vstpreset"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // A failed open or write leaves the stream in a failed state, so this one check catches those
    // as well.
    if (!out.flush()) return "cannot write the preset " + spec.label;
  }
  return "";
}

}  // namespace ondrel_daw
