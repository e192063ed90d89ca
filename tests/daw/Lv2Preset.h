#pragma once
// An LV2 preset as LV2 hosts find it in their LV2 folders: a bundle <name>.preset.lv2/ with a
// manifest.ttl declaring a pset:Preset that applies to the plug-in, and a Turtle file with
// the instance's control port values and its state (the plug-in's chunk as atom:Chunk under
// its state key), both as lilv writes them from a running instance.
#include "tests/lv2/Lv2Host.h"

#include <filesystem>
#include <string>

namespace ondrel_daw {

// The state of `instance` as it is now, labelled `label`, into a new bundle in `lv2Dir`
// named after the label. "" when done, else what failed.
std::string SaveLv2Preset(lv2host::Instance& instance, const std::string& label,
                          const std::filesystem::path& lv2Dir);

}  // namespace ondrel_daw
