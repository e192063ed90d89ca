#pragma once
// The Turtle of an LV2 bundle, written from a plug-in's Config and parameters (the same ones
// its instances have), so names, ranges, defaults and units live in the plug-in's one table.
// Run at build time by a small tool of the plug-in's own; nothing here runs in a host.
#include "framework/iplug/IPlugVST3.h"

#include <string>

namespace iplug::lv2 {

struct TurtleOptions {
  std::string binary;     // the shared object, relative to the bundle ("Ondrel.so")
  std::string pluginTtl;  // the plug-in's description file ("Ondrel.ttl")
  bool withUi = false;    // describe the X11 UI the binary offers
};

// manifest.ttl: what a host reads to find the plug-in (and its UI) without loading more.
std::string ManifestTurtle(const Config& config, const TurtleOptions& options);
// The plug-in's description: class, features, extension data, ports, and the UI.
// `plug` supplies the parameters; it need not be a live instance.
std::string PluginTurtle(const IPlugVST3& plug, const TurtleOptions& options);
// An LV2 port symbol made from a parameter name: lower case, [a-z0-9_], not starting with
// a digit ("Sensitivity" -> "sensitivity", "Mix (dB)" -> "mix_db").
std::string PortSymbol(const char* name);

}  // namespace iplug::lv2
