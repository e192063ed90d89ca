#pragma once
// The HOME every Ardour process of a test runs with: Ardour's configuration, caches, user
// scripts and export presets, the user's plug-in and preset folders, all inside one test
// directory, so nothing of the machine's user leaks in and nothing leaks out.
#include "TestSignal.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ondrel_daw {

class ArdourHome {
 public:
  explicit ArdourHome(std::filesystem::path dir) : mDir(std::move(dir)) {}

  const std::filesystem::path& Dir() const { return mDir; }
  std::filesystem::path ConfigDir() const { return mDir / ".config" / "ardour7"; }
  std::filesystem::path CacheDir() const { return mDir / ".cache" / "ardour7"; }

  // The environment of a process run for this home: the test's own, with HOME and the XDG
  // folders pointing inside it, ARDOUR_FPU_FLAGS=95 (Ardour 7.3's export corrupts its heap
  // on CPUs with AVX-512 without it), no plug-in search path of the user's, and `extra`.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;

  // Ardour's configuration folders; the float WAV export preset; the Lua processor that
  // plays `signal` ("Ondrel Test Source"). "" when done, else what failed.
  std::string Prepare(const TestSignal& signal) const;

  // The id the session scripts select the export preset by (read from the preset file).
  std::string ExportPresetId() const;

 private:
  std::filesystem::path mDir;
};

}  // namespace ondrel_daw
