#include "tools/render/AudioFile.h"

#include "tools/render/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

// Far beyond any real track (about 6 hours at 384 kHz), but keeps sizes in range.
constexpr sf_count_t kMaxFrames = sf_count_t{1} << 33;
constexpr sf_count_t kChunkFrames = 16384;

// One chunk of interleaved frames into the two planar channels. The layout is fixed per
// file, so it is chosen once per chunk, never per sample; the stereo case is the common
// one and gets a loop the compiler can vectorise.
template <int kCh>
void SplitFixed(const float* in, size_t frames, float* l, float* r) {
  for (size_t i = 0; i < frames; ++i) {
    l[i] = in[i * kCh];
    r[i] = in[i * kCh + 1];
  }
}

void Split(const float* in, int ch, size_t frames, float* l, float* r) {
  if (ch == 2) return SplitFixed<2>(in, frames, l, r);
  const auto stride = static_cast<size_t>(ch);
  for (size_t i = 0; i < frames; ++i) {
    l[i] = in[i * stride];
    r[i] = in[i * stride + 1];
  }
}

// Decodes into `out` sized from the header; a header that undercounts only costs a
// regrowth, one that overcounts a shrink at the end. Mono goes straight into the left
// channel and is copied once; wider files pass through a chunk that stays in cache.
void DecodePlanar(SNDFILE* f, int ch, size_t expected, Audio& out) {
  out.left.resize(expected);
  out.right.resize(expected);
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(ch));
  size_t pos = 0;
  for (;;) {
    // Straight into place while the header's length lasts; past it (rare) through the
    // chunk, growing only for frames that really came.
    const bool inPlace = pos < out.left.size();
    const auto want = static_cast<sf_count_t>(
        inPlace ? std::min(out.left.size() - pos, static_cast<size_t>(kChunkFrames))
                : static_cast<size_t>(kChunkFrames));
    float* dst = ch == 1 && inPlace ? out.left.data() + pos : chunk.data();
    const sf_count_t got = sf_readf_float(f, dst, want);
    if (got <= 0) break;
    const auto n = static_cast<size_t>(got);
    if (!inPlace) {
      out.left.resize(pos + n);
      out.right.resize(pos + n);
    }
    float* l = out.left.data() + pos;
    float* r = out.right.data() + pos;
    if (ch == 1) {
      if (dst != l) std::copy_n(dst, n, l);
      std::copy_n(l, n, r);
    } else {
      Split(chunk.data(), ch, n, l, r);
    }
    pos += n;
  }
  out.left.resize(pos);
  out.right.resize(pos);
}

// The former decode, frame by frame; only the benchmark's comparison runs it.
void DecodeFrameByFrame(SNDFILE* f, int ch, size_t expected, Audio& out) {
  out.left.reserve(expected);
  out.right.reserve(expected);
  std::vector<float> buf(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(ch));
  for (;;) {
    const sf_count_t got = sf_readf_float(f, buf.data(), kChunkFrames);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      const float* frame = buf.data() + i * ch;
      out.left.push_back(frame[0]);
      out.right.push_back(ch > 1 ? frame[1] : frame[0]);
    }
  }
}

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateSamples(size_t bytes) {
  if (bytes < 2 * kHugePage) return ::operator new(bytes);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::operator new (rounded, std::align_val_t{kHugePage});
  madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void FreeSamples(void* p, size_t bytes) noexcept {
  if (bytes < 2 * kHugePage) ::operator delete(p);
  else ::operator delete (p, std::align_val_t{kHugePage});
}

bool ReadAudio(const std::string& path, Audio& out, std::string& err, bool legacyDecode) {
  // libsndfile's own message for a missing file is vague; ask the file system first so
  // the reason is the one the user can act on.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    err = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    err = "cannot read '" + path + "': it is a directory";
    return false;
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    err = "cannot read '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  auto closeAndFail = [&](const std::string& why) {
    sf_close(f);
    err = "cannot read '" + path + "': " + why;
    return false;
  };
  if (info.channels < 1) return closeAndFail("no audio channels");
  if (info.samplerate < 1) return closeAndFail("invalid sample rate");
  if (info.frames <= 0) return closeAndFail("the file holds no audio");
  if (info.frames > kMaxFrames) return closeAndFail("the file is too long");

  const int ch = info.channels;
  out = Audio{};
  out.rate = info.samplerate;
  out.sourceChannels = ch;
  if (legacyDecode) DecodeFrameByFrame(f, ch, static_cast<size_t>(info.frames), out);
  else DecodePlanar(f, ch, static_cast<size_t>(info.frames), out);
  if (sf_error(f) != SF_ERR_NO_ERROR) return closeAndFail(sf_strerror(f));
  sf_close(f);
  if (out.Frames() == 0) {
    err = "cannot read '" + path + "': the file holds no audio";
    return false;
  }
  return true;
}

bool WriteWavFloat(const std::string& path, const Audio& audio, std::string& err) {
  SafeFile file;
  if (!file.Open(path, err)) return false;
  return WriteWavFloat(file, audio, err) && file.Commit(err);
}

bool WriteWavFloat(SafeFile& file, const Audio& audio, std::string& err) {
  const std::string& path = file.Path();
  SF_INFO info{};
  info.samplerate = audio.rate;
  info.channels = 2;
  // Plain WAV (IEEE float format tag) is what every player and DAW reads; only data that
  // would overflow its 32-bit sizes goes into RF64.
  const uint64_t dataBytes = static_cast<uint64_t>(audio.Frames()) * 2 * sizeof(float);
  const bool huge = dataBytes > 0xFFFFFFFFull - (1u << 20);
  info.format = (huge ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open_fd(file.ReleaseFd(), SFM_WRITE, &info, SF_TRUE);
  if (f == nullptr) {
    err = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  const size_t frames = audio.Frames();
  std::vector<float> buf(static_cast<size_t>(kChunkFrames) * 2);
  bool ok = true;
  for (size_t pos = 0; pos < frames && ok;) {
    const size_t n = std::min<size_t>(static_cast<size_t>(kChunkFrames), frames - pos);
    for (size_t i = 0; i < n; ++i) {
      buf[2 * i] = audio.left[pos + i];
      buf[2 * i + 1] = audio.right[pos + i];
    }
    ok = sf_writef_float(f, buf.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
    pos += n;
  }
  if (!ok) {
    err = "cannot write '" + path + "': " + sf_strerror(f);
    sf_close(f);
    return false;
  }
  if (sf_close(f) != 0) {
    err = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  return true;
}

bool Resample(const Audio& in, int rate, Audio& out, std::string& err) {
  if (in.rate == rate) {
    out = in;
    return true;
  }
  const double ratio = static_cast<double>(rate) / in.rate;
  if (!src_is_valid_ratio(ratio)) {
    err = "cannot resample from " + std::to_string(in.rate) + " Hz to " + std::to_string(rate) +
          " Hz: the ratio is outside what libsamplerate supports";
    return false;
  }
  const size_t inFrames = in.Frames();
  const auto outFrames = static_cast<size_t>(std::llround(static_cast<double>(inFrames) * ratio));
  Samples interleavedIn(inFrames * 2);  // every element written below
  for (size_t i = 0; i < inFrames; ++i) {
    interleavedIn[2 * i] = in.left[i];
    interleavedIn[2 * i + 1] = in.right[i];
  }
  Samples interleavedOut((outFrames + 1) * 2);  // only what the converter wrote is read
  SRC_DATA data{};
  data.data_in = interleavedIn.data();
  data.input_frames = static_cast<long>(inFrames);
  data.data_out = interleavedOut.data();
  data.output_frames = static_cast<long>(outFrames + 1);
  data.src_ratio = ratio;
  if (const int e = src_simple(&data, SRC_SINC_BEST_QUALITY, 2); e != 0) {
    err = std::string("cannot resample: ") + src_strerror(e);
    return false;
  }
  out = Audio{};
  out.rate = rate;
  out.sourceChannels = in.sourceChannels;
  const auto got = static_cast<size_t>(data.output_frames_gen);
  const size_t filled = std::min(got, outFrames);
  out.left.resize(outFrames);
  out.right.resize(outFrames);
  for (size_t i = 0; i < filled; ++i) {
    out.left[i] = interleavedOut[2 * i];
    out.right[i] = interleavedOut[2 * i + 1];
  }
  // The converter may deliver a few frames fewer than the length asked for: silence.
  std::fill(out.left.begin() + static_cast<std::ptrdiff_t>(filled), out.left.end(), 0.0f);
  std::fill(out.right.begin() + static_cast<std::ptrdiff_t>(filled), out.right.end(), 0.0f);
  return true;
}

}  // namespace render
