#pragma once
// Stereo float audio in memory, read from and written to files through libsndfile, and
// resampled through libsamplerate.
#include <cstddef>
#include <string>
#include <vector>

namespace render {

struct Audio {
  int rate = 0;
  std::vector<float> left;
  std::vector<float> right;
  int sourceChannels = 0;  // channels of the file it came from (0 for synthesized)

  size_t Frames() const { return left.size(); }
  void Resize(size_t frames) {
    left.resize(frames, 0.0f);
    right.resize(frames, 0.0f);
  }
};

// Reads any file libsndfile understands (WAV, FLAC, AIFF, ...). Mono is duplicated to
// both channels; of more than two channels the first two are used. On failure `err`
// names the path and the reason.
bool ReadAudio(const std::string& path, Audio& out, std::string& err);

class SafeFile;

// Writes 32-bit float stereo WAV, replacing `path` only once the file is complete.
bool WriteWavFloat(const std::string& path, const Audio& audio, std::string& err);
// Writes into an opened SafeFile; the caller commits it.
bool WriteWavFloat(SafeFile& file, const Audio& audio, std::string& err);

// Converts to `rate` with libsamplerate's best sinc converter.
bool Resample(const Audio& in, int rate, Audio& out, std::string& err);

}  // namespace render
