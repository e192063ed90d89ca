// lv2apply, LV2's command-line renderer, runs a WAV file through the built bundle: as a
// Sender the file comes out as it went in, as a Receiver with no peer it comes out at the Mix
// gain set with -c. lv2apply offers the plug-in no features at all.
#include "tests/lv2/Support.h"

#include <sndfile.h>

using namespace ondrel_test;

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 3 * kRate;

struct Audio {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
};

bool WriteWav(const std::string& path, const Audio& a) {
  SF_INFO info{};
  info.samplerate = a.rate;
  info.channels = a.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t frames = static_cast<sf_count_t>(a.samples.size()) / a.channels;
  const bool ok = sf_writef_float(f, a.samples.data(), frames) == frames;
  sf_close(f);
  return ok;
}

Audio ReadWav(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return a;
  a.channels = info.channels;
  a.rate = info.samplerate;
  a.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

class Lv2applyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment();
    char dir[] = "/tmp/ondrel-lv2apply-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    mDir = dir;
    mIn.channels = 2;
    mIn.rate = kRate;
    mIn.samples.resize(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
      mIn.samples[2 * static_cast<size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
      mIn.samples[2 * static_cast<size_t>(i) + 1] = (i % 11025 < 400) ? 0.8f : 0.01f;
    }
    ASSERT_TRUE(WriteWav(mDir + "/in.wav", mIn));
  }
  void TearDown() override {
    RunCommand("rm -rf " + Quote(mDir));
    RemoveSegment();
  }

  CommandResult Apply(const std::string& controls) {
    return RunCommand("LV2_PATH=" + Quote(mPath.Lv2Path()) + " lv2apply -i " +
                      Quote(mDir + "/in.wav") + " -o " + Quote(mDir + "/out.wav") + " " + controls +
                      " " + lv2host::kOndrelUri);
  }

  std::string mDir;
  Lv2PathDir mPath;
  Audio mIn;
};

}  // namespace

TEST_F(Lv2applyTest, SenderRendersTheFileUnchanged) {
  ASSERT_TRUE(mPath.ok());
  const CommandResult r = Apply("-c role 0");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Audio out = ReadWav(mDir + "/out.wav");
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.rate, kRate);
  ASSERT_EQ(out.samples.size(), mIn.samples.size());
  EXPECT_TRUE(out.samples == mIn.samples);
}

// The control values given on the command line reach the plug-in: a Receiver with nobody to
// follow settles at its Mix gain (here -6 dB) within the 50 ms fall.
TEST_F(Lv2applyTest, ReceiverRendersAtItsMixGain) {
  ASSERT_TRUE(mPath.ok());
  const CommandResult r = Apply("-c role 1 -c mix -6");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Audio out = ReadWav(mDir + "/out.wav");
  ASSERT_EQ(out.samples.size(), mIn.samples.size());
  const float gain = std::pow(10.0f, -6.0f / 20.0f);
  for (size_t i = static_cast<size_t>(kRate) / 2 * 2; i < out.samples.size(); ++i)
    ASSERT_NEAR(out.samples[i], mIn.samples[i] * gain, 1e-4f) << "sample " << i;
}
