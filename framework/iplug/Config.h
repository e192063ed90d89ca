#pragma once
// Everything a plug-in tells the framework about itself at construction.
// The format adapters derive their host-facing descriptions from this alone.
#include <cstdint>

namespace iplug {

enum EIPlugPluginType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

struct Config {
  int nParams = 0;
  int nPresets = 1;
  const char* channelIOStr = "2-2";  // space-separated "in-out" options; "a.b" = main.sidechain
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0;  // major * 65536 + minor * 256 + patch
  uint32_t uniqueID = 0;  // four-character plug-in code
  uint32_t mfrID = 0;     // four-character maker code
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = true;
  int plugType = kEffect;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  const char* bundleID = "";
  const char* appGroupID = "";
  // VST3 description: class id = productWords[0], productWords[1], mfrID, uniqueID
  // (each word stored most significant byte first).
  uint32_t vst3ProductWords[2] = {0, 0};
  const char* vst3Subcategory = "Fx";
  const char* mfrURL = "";
  const char* mfrEmail = "";
  // LV2 description: the plug-in's URI. Its UI is "<uri>#ui" and its state is stored under
  // "<uri>#chunk", so one string names everything a host keeps of the plug-in.
  const char* lv2URI = "";
};

}  // namespace iplug
