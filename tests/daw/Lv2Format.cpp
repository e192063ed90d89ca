/*
 * Installs the LV2 build into a test's home and writes its presets by running the plug-in itself.
 * For each preset, a new instance is given names through a restored state and Role and Mix through
 * control ports, is run once, and has its state saved with lilv. The first failure ends the work
 * and is returned as text, leaving presets already saved in place.
 */
#include "Lv2Format.h"

#include "tests/lv2/Lv2Host.h"
#include "tests/plugin/Support.h"

#include <system_error>

namespace ondrel_daw {

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ONDREL_LV2_BUNDLE_DIR;
constexpr const char* kPresetBundle = "ondrel-test-presets.lv2";

// The value of the Role port's scale point with this label, as the Turtle gives it.
bool RoleValue(lv2host::World& world, const std::string& label, float* value) {
  // The symbol node is ours to free once the lookup is done; the port belongs to the plug-in and
  // is not freed.
  LilvNode* symbol = lilv_new_string(world.Get(), "role");
  const LilvPort* port = lilv_plugin_get_port_by_symbol(world.Plugin(), symbol);
  lilv_node_free(symbol);
  if (!port) return false;
  LilvScalePoints* points = lilv_port_get_scale_points(world.Plugin(), port);
  bool found = false;
  LILV_FOREACH(scale_points, i, points) {
    // Labels must match exactly, case included. Points and their nodes belong to the collection,
    // so the value is copied out before it is freed.
    const LilvScalePoint* sp = lilv_scale_points_get(points, i);
    if (label == lilv_node_as_string(lilv_scale_point_get_label(sp))) {
      *value = lilv_node_as_float(lilv_scale_point_get_value(sp));
      found = true;
    }
  }
  lilv_scale_points_free(points);
  return found;
}

}  // namespace

std::string Lv2Format::ArdourId() const { return lv2host::kOndrelUri; }

std::string Lv2Format::Install(const ArdourHome& home) {
  // A link, so Ardour loads the test build's binary itself.
  const fs::path link = home.Dir() / ".lv2" / kBundle.filename();
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // This call sets ec afresh, so a parent folder that could not be made shows up here as a failed
  // link. An existing link is an error too, so a home can be installed into only once.
  fs::create_directory_symlink(kBundle, link, ec);
  if (ec) return "cannot link " + link.string() + ": " + ec.message();
  return "";
}

std::string Lv2Format::WritePresets(const ArdourHome& home,
                                    const std::vector<PresetSpec>& presets) {
  std::string err;
  auto world = lv2host::World::Load(kBundle.string(), &err);
  if (!world) return "cannot load " + kBundle.string() + ": " + err;
  const fs::path dir = home.Dir() / ".lv2" / kPresetBundle;
  for (const PresetSpec& spec : presets) {
    // A new instance per preset keeps one preset's names and values out of the next.
    auto inst = lv2host::Instance::Create(*world, {}, &err);
    if (!inst) return spec.label + ": cannot make an instance: " + err;
    // The names have no port: they reach the instance through a state it restores.
    ondrel_test::ChunkFields fields;
    fields.name = spec.instanceName;
    fields.peer = spec.peerName;
    if (inst->RestoreChunk(ondrel_test::CurrentChunk(fields)) != LV2_STATE_SUCCESS)
      return spec.label + ": the instance refused a state naming " + spec.instanceName;
    float role = 0.0f;
    if (!RoleValue(*world, spec.role, &role))
      return spec.label + ": the Role port has no value named \"" + spec.role + "\"";
    // UINT32_MAX is treated as "no such port" and must be caught before it is used as an index.
    const uint32_t rolePort = inst->PortOf("role"), mixPort = inst->PortOf("mix");
    if (rolePort == UINT32_MAX || mixPort == UINT32_MAX)
      return "the plug-in has no Role or Mix port";
    inst->SetControl(rolePort, role);
    inst->SetControl(mixPort, static_cast<float>(spec.mixDb));
    // Both input channels share one silent buffer and both outputs another, as the audio is
    // discarded. Their 64 samples must cover the frame count given to Run.
    std::vector<float> in(64, 0.0f), out(64);
    inst->ConnectAudio(in.data(), in.data(), out.data(), out.data());
    inst->Run(64);  // the ports reach the parameters, so the chunk carries them too
    LilvState* state = inst->SaveState();
    if (!state) return spec.label + ": the instance saved no state";
    lilv_state_set_label(state, spec.label.c_str());
    // The instance name forms both the file name and the preset's URI ("Drums" gives Drums.ttl),
    // so it has to differ between presets.
    const std::string file = spec.instanceName + ".ttl";
    const int r = lilv_state_save(
        world->Get(), world->Urids().MapFeature(), world->Urids().UnmapFeature(), state,
        ("urn:ondrel:test:preset:" + spec.instanceName).c_str(), dir.c_str(), file.c_str());
    // Freed before r is checked, so a failed save releases the state too.
    lilv_state_free(state);
    if (r != 0) return spec.label + ": lilv could not save the preset into " + dir.string();
  }
  return "";
}

}  // namespace ondrel_daw
