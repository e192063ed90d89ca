#pragma once
// The URIs a plug-in's LV2 description and its adapters derive from Config::lv2URI.
#include <string>

namespace iplug::lv2 {

inline std::string UiUri(const char* pluginUri) { return std::string(pluginUri) + "#ui"; }
// Where LV2 State keeps the plug-in's chunk (an atom:Chunk).
inline std::string StateKeyUri(const char* pluginUri) { return std::string(pluginUri) + "#chunk"; }

}  // namespace iplug::lv2
