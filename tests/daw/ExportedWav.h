#pragma once
// A stereo file the DAW exported, read with libsndfile.
#include <filesystem>
#include <string>
#include <vector>

namespace ondrel_daw {

struct ExportedWav {
  int rate = 0;
  int channels = 0;
  std::vector<float> left, right;

  // False, with what went wrong in `error`, when the file is missing, unreadable or not
  // two channels of float samples.
  bool Read(const std::filesystem::path& path, std::string* error);
};

}  // namespace ondrel_daw
