#pragma once
// Ondrel as a VST3 in Ardour: the test build's bundle linked into the home's ~/.vst3,
// listed by Ardour's VST3 scanner (ardour7-lua reads only the scanner's cache), and presets
// as .vstpreset files in ~/.vst3/presets/<vendor>/<plug-in name>/, each holding the state
// the bundle itself saves after its names and parameters were set.
#include "PluginFormat.h"

#include <string>

namespace ondrel_daw {

class Vst3Format : public PluginFormat {
 public:
  std::string Name() const override { return "VST3"; }
  std::string ArdourType() const override { return "VST3"; }
  // Ardour finds a VST3 by its class id as well as by name; the id cannot be mistaken.
  std::string ArdourId() const override { return mClassId; }
  std::optional<std::filesystem::path> LoadedPath() const override;

  std::string Install(const ArdourHome& home) override;
  std::string WritePresets(const ArdourHome& home, const std::vector<PresetSpec>& presets) override;

 private:
  std::string mClassId;  // known once installed
  std::string mVendor;   // as Ardour's scanner cache records them
  std::string mName;
};

}  // namespace ondrel_daw
