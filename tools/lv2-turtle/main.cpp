// Writes an LV2 bundle's Turtle from the plug-in's configuration and parameters:
//   ondrel-lv2-turtle --out-dir DIR --binary Ondrel.so --ttl Ondrel.ttl [--with-ui]
// The parameters are set up by the same code an instance uses, on a bare framework object,
// so no registry slot, thread or editor is made at build time.
#include "framework/lv2/Lv2Turtle.h"
#include "plugin/OndrelParams.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Written beside the target and renamed over it, so an interrupted build leaves no half file.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    if (!f.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ondrel-lv2-turtle --out-dir DIR --binary NAME.so --ttl NAME.ttl "
               "[--with-ui]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir;
  iplug::lv2::TurtleOptions options;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--out-dir") == 0 && hasValue) outDir = argv[++i];
    else if (std::strcmp(argv[i], "--binary") == 0 && hasValue) options.binary = argv[++i];
    else if (std::strcmp(argv[i], "--ttl") == 0 && hasValue) options.pluginTtl = argv[++i];
    else if (std::strcmp(argv[i], "--with-ui") == 0) options.withUi = true;
    else return Usage();
  }
  if (outDir.empty() || options.binary.empty() || options.pluginTtl.empty()) return Usage();

  iplug::IPlugVST3 plug(iplug::InstanceInfo{}, iplug::GetPlugConfig());
  ondrel::InitParams(plug);
  if (!WriteFile(outDir + "/manifest.ttl", iplug::lv2::ManifestTurtle(plug.GetConfig(), options)) ||
      !WriteFile(outDir + "/" + options.pluginTtl, iplug::lv2::PluginTurtle(plug, options))) {
    std::fprintf(stderr, "ondrel-lv2-turtle: cannot write into %s\n", outDir.c_str());
    return 1;
  }
  return 0;
}
