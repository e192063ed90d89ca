#pragma once
// What differs between the plug-in formats the DAW tests run Ondrel in: how the bundle is
// made known to Ardour, which plug-in Ardour is asked for, and how presets are written. The
// sessions, exports and checks are the same for every format; each format is one class
// listed by PluginFormats().
#include "ArdourHome.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel_daw {

// One preset the tests load through Ardour's preset API, by its label.
struct PresetSpec {
  std::string label;
  std::string instanceName;  // the name other instances find this one by
  std::string peerName;      // the Sender a Receiver follows ("" for none)
  std::string role;          // the Role parameter's value by its name: "Sender", "Receiver"
  double mixDb = 0.0;
};

class PluginFormat {
 public:
  virtual ~PluginFormat() = default;

  // "VST3", "LV2": in test names.
  virtual std::string Name() const = 0;
  // The field of Ardour's Lua ARDOUR.PluginType, and what ARDOUR.LuaAPI.new_plugin finds the
  // plug-in by (its name or URI).
  virtual std::string ArdourType() const = 0;
  virtual std::string ArdourId() const = 0;
  // The test build's file that Ardour names as the plug-in's path (PluginInfo.path) once it
  // loaded it: for a VST3 its module. Every Ardour process must have loaded this one. None
  // for a format Ardour names no file of (LV2).
  virtual std::optional<std::filesystem::path> LoadedPath() const = 0;

  // Puts the test build's bundle where Ardour looks for it inside `home` and does whatever
  // Ardour needs to list it. "" when done, else what failed.
  virtual std::string Install(const ArdourHome& home) = 0;
  // Writes each preset where Ardour's preset list for the plug-in finds it. Install first.
  virtual std::string WritePresets(const ArdourHome& home,
                                   const std::vector<PresetSpec>& presets) = 0;
};

// Every format the DAW tests run, one instance each.
std::vector<PluginFormat*> PluginFormats();

}  // namespace ondrel_daw
