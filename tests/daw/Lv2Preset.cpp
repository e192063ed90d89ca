#include "Lv2Preset.h"

#include <system_error>

namespace ondrel_daw {

namespace fs = std::filesystem;

namespace {

// A file name from a label: letters and digits stay, anything else becomes '_'.
std::string FileStem(const std::string& label) {
  std::string stem;
  for (char c : label)
    stem += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  return stem.empty() ? "preset" : stem;
}

}  // namespace

std::string SaveLv2Preset(lv2host::Instance& instance, const std::string& label,
                          const fs::path& lv2Dir) {
  const std::string stem = FileStem(label);
  const fs::path bundle = lv2Dir / (stem + ".preset.lv2");
  std::error_code ec;
  if (fs::exists(bundle, ec)) return bundle.string() + " exists already";
  fs::create_directories(bundle, ec);
  if (ec) return "cannot create " + bundle.string() + ": " + ec.message();

  LilvState* state = instance.SaveState();
  if (!state) return "lilv made no state from the instance";
  lilv_state_set_label(state, label.c_str());
  lv2host::World& world = instance.GetWorld();
  // lilv names the preset by its file's URI and adds it to the bundle's manifest.
  const int failed =
      lilv_state_save(world.Get(), world.Urids().MapFeature(), world.Urids().UnmapFeature(), state,
                      nullptr, bundle.c_str(), (stem + ".ttl").c_str());
  lilv_state_free(state);
  if (failed) return "lilv could not save the preset into " + bundle.string();
  if (!fs::exists(bundle / "manifest.ttl", ec) || !fs::exists(bundle / (stem + ".ttl"), ec))
    return "lilv wrote no manifest or no preset file into " + bundle.string();
  return "";
}

}  // namespace ondrel_daw
