#include "Lv2Format.h"

#include "Lv2Preset.h"
#include "tests/lv2/Lv2Host.h"
#include "tests/plugin/Support.h"

#include <system_error>

namespace ondrel_daw {

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ONDREL_LV2_BUNDLE_DIR;
// Frames of the block run before a preset is saved: it applies the control ports.
constexpr uint32_t kBlock = 256;

// The index of the control input named `name`, or -1.
int PortNamed(const LilvPlugin* plugin, const std::string& name) {
  for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    LilvNode* portName = lilv_port_get_name(plugin, port);
    const bool match = portName && name == lilv_node_as_string(portName);
    lilv_node_free(portName);
    if (match) return static_cast<int>(i);
  }
  return -1;
}

// The value of the scale point labelled `label` on port `index`.
bool ScalePointValue(const LilvPlugin* plugin, int index, const std::string& label, float* out) {
  const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(index));
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
  bool found = false;
  LILV_FOREACH(scale_points, it, points) {
    const LilvScalePoint* point = lilv_scale_points_get(points, it);
    if (label != lilv_node_as_string(lilv_scale_point_get_label(point))) continue;
    *out = lilv_node_as_float(lilv_scale_point_get_value(point));
    found = true;
    break;
  }
  lilv_scale_points_free(points);
  return found;
}

// An instance set up as the preset describes, saved as a preset bundle in `lv2Dir`. The
// names have no port: they reach the instance through a state it restores, as from a
// project; Role and Mix are ports, which a host restores beside the state.
std::string SavePreset(lv2host::World& world, const PresetSpec& spec, const fs::path& lv2Dir) {
  const LilvPlugin* plugin = world.Plugin();
  const int role = PortNamed(plugin, "Role");
  const int mix = PortNamed(plugin, "Mix");
  if (role < 0 || mix < 0) return "the plug-in has no Role or no Mix port";
  float roleValue = 0.0f;
  if (!ScalePointValue(plugin, role, spec.role, &roleValue))
    return "the Role port has no scale point \"" + spec.role + "\"";

  std::vector<float> in(kBlock, 0.0f), outL(kBlock), outR(kBlock);
  std::string err;
  auto instance = lv2host::Instance::Create(world, {}, &err);
  if (!instance) return "cannot make an instance: " + err;
  ondrel_test::ChunkFields fields;
  fields.name = spec.instanceName;
  fields.peer = spec.peerName;
  if (instance->RestoreChunk(ondrel_test::CurrentChunk(fields)) != LV2_STATE_SUCCESS)
    return "the instance refused a state naming " + spec.instanceName;
  instance->SetControl(static_cast<uint32_t>(role), roleValue);
  instance->SetControl(static_cast<uint32_t>(mix), static_cast<float>(spec.mixDb));
  instance->ConnectAudio(in.data(), in.data(), outL.data(), outR.data());
  instance->Run(kBlock);
  return SaveLv2Preset(*instance, spec.label, lv2Dir);
}

}  // namespace

std::string Lv2Format::ArdourId() const { return lv2host::kOndrelUri; }

std::vector<std::string> Lv2Format::ArdourEnvironment(const ArdourHome& home) const {
  return {"LV2_PATH=" + (home.Dir() / ".lv2").string()};
}

std::string Lv2Format::Install(const ArdourHome& home) {
  // A link, so Ardour loads the test build's binary itself.
  const fs::path link = home.Dir() / ".lv2" / kBundle.filename();
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  fs::create_directory_symlink(kBundle, link, ec);
  if (ec) return "cannot link " + link.string() + ": " + ec.message();

  // The bundle as lilv reads it through the link, as Ardour will: the plug-in and the
  // library it names.
  std::string err;
  auto world = lv2host::World::Load(link.string(), &err);
  if (!world) return err;
  const LilvNode* library = lilv_plugin_get_library_uri(world->Plugin());
  char* path = library ? lilv_file_uri_parse(lilv_node_as_uri(library), nullptr) : nullptr;
  if (!path) return "the bundle names no library for " + ArdourId();
  mBinary = fs::weakly_canonical(path, ec);
  lilv_free(path);
  if (ec || !fs::is_regular_file(mBinary, ec))
    return "the bundle's library " + mBinary.string() + " is not a file";
  return "";
}

std::string Lv2Format::WritePresets(const ArdourHome& home,
                                    const std::vector<PresetSpec>& presets) {
  if (mBinary.empty()) return "the format is not installed";
  std::string err;
  auto world = lv2host::World::Load(kBundle.string(), &err);
  if (!world) return err;
  for (const PresetSpec& spec : presets) {
    err = SavePreset(*world, spec, home.Dir() / ".lv2");
    if (!err.empty()) return spec.label + ": " + err;
  }
  return "";
}

}  // namespace ondrel_daw
