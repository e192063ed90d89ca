#pragma once
// Ondrel as an LV2 in Ardour: the test build's bundle linked into the home's ~/.lv2 (Ardour
// reads LV2 descriptions at start, no scanner), and presets as an LV2 preset bundle beside
// it, each the state the bundle itself saves (its chunk and its port values) after its names
// and parameters were set, labelled as Ardour's preset list shows them.
#include "PluginFormat.h"

#include <string>

namespace ondrel_daw {

class Lv2Format : public PluginFormat {
 public:
  std::string Name() const override { return "LV2"; }
  std::string ArdourType() const override { return "LV2"; }
  std::string ArdourId() const override;
  // Ardour reports no file for an LV2 plug-in (its path reads "/NOPATH"); the registry
  // segment the process leaves shows that the test build's binary ran.
  std::optional<std::filesystem::path> LoadedPath() const override { return std::nullopt; }

  std::string Install(const ArdourHome& home) override;
  std::string WritePresets(const ArdourHome& home, const std::vector<PresetSpec>& presets) override;
};

}  // namespace ondrel_daw
