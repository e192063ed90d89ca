#pragma once
// Ondrel as an LV2 in Ardour: the test build's bundle linked into the home's ~/.lv2, where
// Ardour's lilv world finds it when it starts (no scanner, no cache: ardour7-lua needs no
// more than LV2_PATH naming that folder), and presets as pset:Preset bundles beside it, each
// saved by lilv from an instance of the bundle that carries the preset's names (through a
// state chunk it restored) and its Role and Mix (through its control ports).
#include "PluginFormat.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ondrel_daw {

class Lv2Format : public PluginFormat {
 public:
  std::string Name() const override { return "LV2"; }
  std::string ArdourType() const override { return "LV2"; }
  // Ardour finds an LV2 by its URI.
  std::string ArdourId() const override;
  std::filesystem::path Binary() const override { return mBinary; }
  // Only the home's ~/.lv2: Ardour's lilv world would otherwise also read the system's LV2
  // folder, where an installed Ondrel.lv2 carries the same URI.
  std::vector<std::string> ArdourEnvironment(const ArdourHome& home) const override;

  std::string Install(const ArdourHome& home) override;
  std::string WritePresets(const ArdourHome& home, const std::vector<PresetSpec>& presets) override;

 private:
  std::filesystem::path mBinary;  // the library the linked bundle names; known once installed
};

}  // namespace ondrel_daw
