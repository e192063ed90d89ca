/*
 * Reads a whole stereo float file through libsndfile and splits it into two channel vectors. Each
 * failure after opening closes the file and leaves left and right as they were, though rate and
 * channels are already set.
 */
#include "ExportedWav.h"

#include <sndfile.h>

namespace ondrel_daw {

bool ExportedWav::Read(const std::filesystem::path& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    *error = path.string() + ": " + sf_strerror(nullptr);
    return false;
  }
  rate = info.samplerate;
  channels = info.channels;
  // Anything but float samples would have been converted on the way, and a bit-exact
  // comparison would mean nothing.
  if (channels != 2 || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
    *error = path.string() + ": not a stereo file of float samples";
    sf_close(f);
    return false;
  }
  std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
  const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  if (got != info.frames) {
    *error = path.string() + ": short read";
    return false;
  }
  left.resize(static_cast<size_t>(got));
  right.resize(static_cast<size_t>(got));
  // Samples are interleaved: frame 3 has its left sample at index 6 and its right at 7.
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = frames[2 * i];
    right[i] = frames[2 * i + 1];
  }
  return true;
}

}  // namespace ondrel_daw
