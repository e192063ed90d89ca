#pragma once
// Stereo float audio in memory, read from and written to files through libsndfile, and
// resampled through libsamplerate.
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace render {

void* AllocateSamples(size_t bytes);
void FreeSamples(void* p, size_t bytes) noexcept;

// Growing a vector with this allocator leaves the new elements unset instead of zeroing
// them (`resize(n, 0.0f)` still zeroes). A minute of stereo is tens of megabytes; zeroing
// what the decoder or the plug-in overwrites anyway cost more than the plug-in's own work.
// Only for buffers whose every element is written before it is read.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  // Large buffers are first touched page by page; on 2 MB pages that is a few hundred
  // faults a track instead of a few thousand. Advisory: without huge pages nothing changes.
  T* allocate(size_t n) { return static_cast<T*>(AllocateSamples(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeSamples(p, n * sizeof(T)); }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
    else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Samples = std::vector<float, UninitAllocator<float>>;

struct Audio {
  int rate = 0;
  Samples left;
  Samples right;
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
// `legacyDecode` keeps the former sample-by-sample decode reachable for the benchmark's
// comparison; nothing else sets it.
bool ReadAudio(const std::string& path, Audio& out, std::string& err, bool legacyDecode = false);

class SafeFile;

// Writes 32-bit float stereo WAV, replacing `path` only once the file is complete.
bool WriteWavFloat(const std::string& path, const Audio& audio, std::string& err);
// Writes into an opened SafeFile; the caller commits it.
bool WriteWavFloat(SafeFile& file, const Audio& audio, std::string& err);

// Converts to `rate` with libsamplerate's best sinc converter.
bool Resample(const Audio& in, int rate, Audio& out, std::string& err);

}  // namespace render
