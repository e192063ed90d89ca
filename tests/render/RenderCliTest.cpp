// ondrel-render as a user runs it: a real process, real files, the test build's bundle,
// the real shared registry (this test's own segment).
#include <gtest/gtest.h>

#include <cairo.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Wav {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> data;  // interleaved
  size_t Frames() const { return channels ? data.size() / channels : 0; }
  float At(size_t frame, int ch) const { return data[frame * channels + ch]; }
};

bool ReadWav(const std::string& path, Wav& w) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return false;
  w.rate = info.samplerate;
  w.channels = info.channels;
  w.format = info.format;
  w.data.resize(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(f, w.data.data(), info.frames);
  sf_close(f);
  return got == info.frames;
}

void WriteAudio(const std::string& path, int format, int rate, int channels,
                const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  const auto frames = static_cast<sf_count_t>(interleaved.size() / channels);
  ASSERT_EQ(sf_writef_float(f, interleaved.data(), frames), frames);
  sf_close(f);
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/ondrel-render-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d) mPath = d;
  }
  ~TempDir() {
    if (!mPath.empty()) std::system(("rm -rf '" + mPath + "'").c_str());
  }
  const std::string& Path() const { return mPath; }
  std::string operator/(const std::string& name) const { return mPath + "/" + name; }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(mPath.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string mPath;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out, err;
};

// Starts ondrel-render with `args` in `cwd`; stdout and stderr go to files (never a TTY).
pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd,
            const std::string& outFile, const std::string& errFile) {
  std::vector<std::string> all{ONDREL_RENDER_EXE};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(o, 1);
    dup2(e, 2);
    dup2(in, 0);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

RunResult RunRender(const std::vector<std::string>& args, const std::string& cwd) {
  // Logs live outside `cwd` so that listing it shows only what the tool left.
  static int counter = 0;
  const std::string base = std::string(ONDREL_TEST_ARTIFACTS) + "/render-run-" +
                           std::to_string(getpid()) + "-" + std::to_string(counter++);
  RunResult r;
  r.exitCode = WaitExit(Spawn(args, cwd, base + ".out", base + ".err"));
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  unlink((base + ".out").c_str());
  unlink((base + ".err").c_str());
  return r;
}

std::vector<std::string> WithPlugin(std::vector<std::string> args) {
  args.push_back("--plugin");
  args.push_back(ONDREL_BUNDLE_DIR);
  return args;
}

// Stereo click track: silence with short decaying 1 kHz bursts at the given times.
std::vector<float> ClickTrack(int rate, double seconds, const std::vector<double>& clicks) {
  std::vector<float> s(static_cast<size_t>(seconds * rate) * 2, 0.0f);
  for (double tc : clicks) {
    const auto start = static_cast<size_t>(std::llround(tc * rate));
    for (size_t i = 0; i < static_cast<size_t>(0.06 * rate); ++i) {
      const size_t f = start + i;
      if (f * 2 + 1 >= s.size()) break;
      const double t = static_cast<double>(i) / rate;
      const auto v = static_cast<float>(0.9 * std::sin(2 * kPi * 1000.0 * t) * std::exp(-t / 0.01));
      s[2 * f] = v;
      s[2 * f + 1] = v;
    }
  }
  return s;
}

std::vector<float> Sine(int rate, double seconds, int channels, double freq, double amp) {
  std::vector<float> s(static_cast<size_t>(seconds * rate) * channels);
  for (size_t f = 0; f < s.size() / channels; ++f)
    for (int c = 0; c < channels; ++c)
      s[f * channels + c] = static_cast<float>(amp * std::sin(2 * kPi * freq * f / rate));
  return s;
}

// Pixels of a PNG within `tol` of the colour r, g, b in every channel; -1 if unreadable.
int CountColour(const std::string& path, int r, int g, int b, int tol) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  int n = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    n = 0;
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
        const int pr = static_cast<int>((row[x] >> 16) & 0xFF);
        const int pg = static_cast<int>((row[x] >> 8) & 0xFF);
        const int pb = static_cast<int>(row[x] & 0xFF);
        if (std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol) ++n;
      }
    }
  }
  cairo_surface_destroy(s);
  return n;
}

bool IsPng(const std::string& path, int& w, int& h) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  w = ok ? cairo_image_surface_get_width(s) : 0;
  h = ok ? cairo_image_surface_get_height(s) : 0;
  cairo_surface_destroy(s);
  return ok;
}

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// --- The Receiver pumps with the Sender's onsets -----------------------------------------

TEST(RenderCli, ReceiverGainFollowsSenderClicks) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  constexpr int kRate = 48000;
  // Irregular spacing, so that a gain that merely pulses at some rate cannot pass.
  const std::vector<double> clicks = {0.40, 0.95, 1.30, 2.05, 2.45, 3.20};
  WriteAudio(dir / "clicks.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2,
             ClickTrack(kRate, 3.8, clicks));
  // Mono pad stand-in: must come out on both channels.
  WriteAudio(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, 1,
             Sine(kRate, 3.8, 1, 220.0, 0.25));
  const double mixDb = -6.0;
  const RunResult r = RunRender(
      WithPlugin({"--sender", dir / "clicks.wav", "--receiver", dir / "tone.wav", "--out-dir",
                  dir / "out", "--mix", "-6", "--sensitivity", "1", "--block", "256"}),
      dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The summary counts the onsets the Sender published into the registry.
  EXPECT_TRUE(Contains(r.out, "Onsets:   " + std::to_string(clicks.size()) + " detected")) << r.out;

  Wav in, senderOut, dry, pumped;
  ASSERT_TRUE(ReadWav(dir / "clicks.wav", in));
  ASSERT_TRUE(ReadWav(dir / "out/sender.wav", senderOut));
  ASSERT_TRUE(ReadWav(dir / "out/receiver-dry.wav", dry));
  ASSERT_TRUE(ReadWav(dir / "out/receiver-pumped.wav", pumped));
  int pw = 0, ph = 0;
  ASSERT_TRUE(IsPng(dir / "out/plot.png", pw, ph));
  EXPECT_EQ(pw, 1600);
  EXPECT_EQ(ph, 900);
  // The plot's colours come out in the right channels: the gain line's green (33, 148, 77)
  // is there, and nothing has it with red and blue swapped.
  EXPECT_GT(CountColour(dir / "out/plot.png", 33, 148, 77, 2), 500);
  EXPECT_EQ(CountColour(dir / "out/plot.png", 77, 148, 33, 2), 0);

  // A Sender passes its audio through untouched, bit for bit.
  EXPECT_EQ(senderOut.rate, kRate);
  ASSERT_EQ(senderOut.channels, 2);
  EXPECT_EQ(senderOut.data, in.data);

  ASSERT_EQ(pumped.rate, kRate);
  ASSERT_EQ(pumped.channels, 2);
  ASSERT_EQ(dry.Frames(), pumped.Frames());
  EXPECT_EQ(pumped.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  // Gain per sample, where the tone is far from a zero crossing.
  const double base = std::pow(10.0, mixDb / 20.0);
  std::vector<double> gain(pumped.Frames(), std::nan(""));
  for (size_t i = 0; i < pumped.Frames(); ++i) {
    EXPECT_EQ(dry.At(i, 0), dry.At(i, 1));  // mono duplicated
    ASSERT_EQ(pumped.At(i, 0), pumped.At(i, 1)) << "frame " << i;
    if (std::fabs(dry.At(i, 0)) > 0.05f) gain[i] = pumped.At(i, 0) / dry.At(i, 0);
  }
  auto gainAt = [&](double t0, double t1, bool wantMax) {
    double best = wantMax ? -1.0 : 1e9, when = -1.0;
    for (size_t i = static_cast<size_t>(t0 * kRate);
         i < static_cast<size_t>(t1 * kRate) && i < gain.size(); ++i) {
      if (std::isnan(gain[i])) continue;
      if (wantMax ? gain[i] > best : gain[i] < best) {
        best = gain[i];
        when = static_cast<double>(i) / kRate;
      }
    }
    return std::pair{best, when};
  };

  // Always within the gain law's bounds once the start-up glide from 1 has settled.
  for (size_t i = static_cast<size_t>(0.3 * kRate); i < gain.size(); ++i) {
    if (std::isnan(gain[i])) continue;
    ASSERT_GE(gain[i], base * (1 - 1e-4)) << "t=" << static_cast<double>(i) / kRate;
    ASSERT_LE(gain[i], 5 * base * (1 + 1e-4)) << "t=" << static_cast<double>(i) / kRate;
  }
  // The host runs the Sender's block before the Receiver's, and the Receiver applies the
  // Sender's end-of-block onset value to its whole block: the lift may start up to one
  // block before the click, never earlier.
  const double blockSeconds = 256.0 / kRate;
  for (size_t k = 0; k < clicks.size(); ++k) {
    const double tc = clicks[k];
    SCOPED_TRACE("click at " + std::to_string(tc) + " s");
    EXPECT_NEAR(gainAt(tc - 0.03, tc - blockSeconds, true).first, base, base * 0.01);
    // A strong lift that peaks a few milliseconds after the click.
    const auto [peak, when] = gainAt(tc - 0.03, tc + 0.1, true);
    EXPECT_GT(peak, 3.0 * base);
    EXPECT_GE(when, tc - blockSeconds);
    EXPECT_LE(when, tc + 0.015);
    // Falls back (50 ms glide) well before the next click.
    const double next = k + 1 < clicks.size() ? clicks[k + 1] : 3.8;
    EXPECT_LT(gainAt(tc + 0.3, next - 0.01, true).first, base * 1.05);
  }
}

// --- Every channel layout reaches both sides unchanged -----------------------------------

TEST(RenderCli, InputsOfEveryChannelLayoutComeOutUnchangedOnBothSides) {
  // Several decode chunks and a last partial block; every channel carries its own signal,
  // so a channel taken from the wrong place or a frame shifted by one shows.
  constexpr int kRate = 48000;
  constexpr size_t kFrames = 52801;
  struct Case {
    int channels;
    int format;
    const char* block;
  };
  const std::vector<Case> cases = {
      {1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "512"},
      {2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "1000"},
      {3, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "64"},
      {6, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, block " + c.block);
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::vector<float> s(kFrames * c.channels), r(kFrames * c.channels);
    for (size_t f = 0; f < kFrames; ++f)
      for (int ch = 0; ch < c.channels; ++ch) {
        const double t = static_cast<double>(f) / kRate;
        s[f * c.channels + ch] =
            static_cast<float>(0.1 * (ch + 1) * std::sin(2 * kPi * (300 + 70 * ch) * t));
        r[f * c.channels + ch] =
            static_cast<float>(0.05 * (ch + 1) * std::sin(2 * kPi * (500 + 90 * ch) * t));
      }
    WriteAudio(dir / "s.audio", c.format, kRate, c.channels, s);
    WriteAudio(dir / "r.audio", c.format, kRate, c.channels, r);
    const RunResult run =
        RunRender(WithPlugin({"--sender", dir / "s.audio", "--receiver", dir / "r.audio",
                              "--out-dir", dir / "out", "--block", c.block}),
                  dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Wav sIn, rIn, sOut, dry, pumped;
    ASSERT_TRUE(ReadWav(dir / "s.audio", sIn));
    ASSERT_TRUE(ReadWav(dir / "r.audio", rIn));
    ASSERT_TRUE(ReadWav(dir / "out/sender.wav", sOut));
    ASSERT_TRUE(ReadWav(dir / "out/receiver-dry.wav", dry));
    ASSERT_TRUE(ReadWav(dir / "out/receiver-pumped.wav", pumped));
    ASSERT_EQ(sOut.Frames(), kFrames);
    ASSERT_EQ(dry.Frames(), kFrames);
    ASSERT_EQ(pumped.Frames(), kFrames);
    // Mono is used on both sides; of wider files the first two channels.
    const int second = c.channels > 1 ? 1 : 0;
    for (size_t f = 0; f < kFrames; ++f) {
      ASSERT_EQ(sOut.At(f, 0), sIn.At(f, 0)) << "frame " << f;
      ASSERT_EQ(sOut.At(f, 1), sIn.At(f, second)) << "frame " << f;
      ASSERT_EQ(dry.At(f, 0), rIn.At(f, 0)) << "frame " << f;
      ASSERT_EQ(dry.At(f, 1), rIn.At(f, second)) << "frame " << f;
      // One gain for both sides, within the gain law's bounds at Mix 0 dB once the
      // start-up glide has settled: the two sides stayed apart through the plug-in.
      if (f < kRate * 3 / 10 || std::fabs(dry.At(f, 0)) < 0.02f || std::fabs(dry.At(f, 1)) < 0.02f)
        continue;
      const double gl = pumped.At(f, 0) / dry.At(f, 0), gr = pumped.At(f, 1) / dry.At(f, 1);
      ASSERT_NEAR(gl, gr, 1e-3 * gl) << "frame " << f;
      ASSERT_GE(gl, 1.0 - 1e-4) << "frame " << f;
      ASSERT_LE(gl, 5.0 + 1e-3) << "frame " << f;
    }

    // Without a dry file the Receiver's output is written over its input in memory, block
    // by block: the file is the same.
    const RunResult alone =
        RunRender(WithPlugin({"--sender", dir / "s.audio", "--receiver", dir / "r.audio", "--out",
                              dir / "alone.wav", "--block", c.block}),
                  dir.Path());
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    Wav pumpedAlone;
    ASSERT_TRUE(ReadWav(dir / "alone.wav", pumpedAlone));
    EXPECT_EQ(pumpedAlone.data, pumped.data);
  }
}

// --- Every bad invocation fails cleanly and leaves nothing behind ----------------------

TEST(RenderCli, BadInvocationsFailWithReasonAndLeaveNoOutput) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  WriteAudio(dir / "ok.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2,
             Sine(48000, 0.5, 2, 440, 0.3));
  { std::ofstream(dir / "notaudio.wav") << "this is not audio\n"; }
  mkdir((dir / "empty.vst3").c_str(), 0755);
  const std::vector<std::string> fixtures = dir.List();

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inMessage;  // every one must appear on stderr
  };
  const std::string missing = dir / "missing.wav";
  const std::vector<Case> cases = {
      {{"--sensitivity", "1.5"}, {"--sensitivity", "0..1"}},
      {{"--sensitivity", "-0.01"}, {"--sensitivity", "0..1"}},
      {{"--attack", "0.05"}, {"--attack", "0.1..100 ms"}},
      {{"--release", "2001"}, {"--release", "5..2000 ms"}},
      {{"--mix=24.5"}, {"--mix", "-24..24 dB"}},
      {{"--mix", "loud"}, {"--mix", "not a number", "-24..24 dB"}},
      {{"--block", "0"}, {"--block", "1..8192"}},
      {{"--block", "8193"}, {"--block", "1..8192"}},
      {{"--rate", "7999"}, {"--rate", "8000..384000"}},
      {{"--frobnicate"}, {"unknown option '--frobnicate'"}},
      {{"--sender"}, {"--sender needs a value"}},
      {{"--sender", missing}, {missing, "No such file or directory"}},
      {{"--receiver", dir / "notaudio.wav"}, {dir / "notaudio.wav", "cannot read"}},
      {{"--sender", dir.Path()}, {dir.Path(), "directory"}},
      {{"--out", dir / "no/such/dir/out.wav"},
       {dir / "no/such/dir/out.wav", "No such file or directory"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--out") == args.end()) {
      args.push_back("--out");
      args.push_back(dir / "out.wav");
    }
    args.push_back("--plot");
    args.push_back(dir / "plot.png");
    const RunResult r = RunRender(WithPlugin(args), dir.Path());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_LT(r.exitCode, 128) << "crashed";
    for (const std::string& m : c.inMessage) EXPECT_TRUE(Contains(r.err, m)) << r.err;
    EXPECT_EQ(dir.List(), fixtures) << "left files behind";
  }

  // Plug-in paths that are not a loadable bundle.
  const std::vector<std::string> badPlugins = {dir / "absent.vst3", dir / "empty.vst3",
                                               dir / "ok.wav"};
  for (const std::string& plugin : badPlugins) {
    SCOPED_TRACE(plugin);
    const RunResult r =
        RunRender({"--plugin", plugin, "--out", dir / "out.wav", "--length", "0.5"}, dir.Path());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_LT(r.exitCode, 128) << "crashed";
    EXPECT_TRUE(Contains(r.err, plugin)) << r.err;
    EXPECT_EQ(dir.List(), fixtures) << "left files behind";
  }
}

TEST(RenderCli, InterruptedRenderLeavesNoOutput) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  // Long enough (single-sample blocks) that it is still rendering when interrupted.
  const std::string log = dir.Path() + ".log";
  const pid_t pid = Spawn(
      WithPlugin({"--rate", "8000", "--length", "600", "--block", "1", "--out-dir", dir / "out"}),
      dir.Path(), log, log + "2");
  // The temporary outputs exist once the render has started.
  bool started = false;
  for (int i = 0; i < 1000 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DIR* d = opendir((dir / "out").c_str());
    if (!d) continue;
    while (dirent* e = readdir(d))
      started = started || std::strncmp(e->d_name, ".receiver", 9) == 0;
    closedir(d);
  }
  ASSERT_TRUE(started);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGINT);
  const int code = WaitExit(pid);
  const std::string err = Slurp(log + "2");
  unlink(log.c_str());
  unlink((log + "2").c_str());
  EXPECT_EQ(code, 130) << err;
  EXPECT_TRUE(Contains(err, "interrupted")) << err;
  DIR* d = opendir((dir / "out").c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> left;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) left.push_back(e->d_name);
  closedir(d);
  EXPECT_TRUE(left.empty()) << left.front();
}

// --- Inputs of other formats, rates and lengths ------------------------------------------

TEST(RenderCli, ResamplesReceiverToSenderRateAndKeepsReceiverLength) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  // AIFF Sender at 48 kHz, shorter than the FLAC Receiver at 44.1 kHz (mono).
  const std::vector<float> clicks = ClickTrack(48000, 1.0, {0.2, 0.6});
  WriteAudio(dir / "s.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 2, clicks);
  WriteAudio(dir / "r.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1,
             Sine(44100, 1.5, 1, 330.0, 0.3));
  const RunResult r = RunRender(WithPlugin({"--sender", dir / "s.aiff", "--receiver",
                                            dir / "r.flac", "--out-dir", dir / "out"}),
                                dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "resampled")) << r.err;
  EXPECT_TRUE(Contains(r.err, "44100")) << r.err;

  Wav pumped, sender, senderIn;
  ASSERT_TRUE(ReadWav(dir / "out/receiver-pumped.wav", pumped));
  ASSERT_TRUE(ReadWav(dir / "out/sender.wav", sender));
  ASSERT_TRUE(ReadWav(dir / "s.aiff", senderIn));
  EXPECT_EQ(pumped.rate, 48000);
  EXPECT_EQ(pumped.Frames(), 72000u);  // 1.5 s of the Receiver at the Sender's rate
  // The Sender is padded with silence to the Receiver's length, its own part untouched.
  ASSERT_EQ(sender.Frames(), 72000u);
  for (size_t i = 0; i < senderIn.data.size(); ++i)
    ASSERT_EQ(sender.data[i], senderIn.data[i]) << i;
  for (size_t i = senderIn.data.size(); i < sender.data.size(); ++i)
    ASSERT_EQ(sender.data[i], 0.0f);
  // The resampled tone is still a 0.3 tone (not silence, not shifted in level) at rest.
  Wav dry;
  ASSERT_TRUE(ReadWav(dir / "out/receiver-dry.wav", dry));
  float peak = 0;
  for (size_t i = 48000; i < 60000; ++i) peak = std::max(peak, std::fabs(dry.At(i, 1)));
  EXPECT_NEAR(peak, 0.3f, 0.01f);
}

TEST(RenderCli, BuiltInMaterialWithDefaults) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  // No inputs and no --out: ondrel-out.wav in the working directory, 8 s at 48 kHz.
  RunResult r = RunRender(WithPlugin({"--plot", "p.png"}), dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"ondrel-out.wav", "p.png"}));
  Wav out;
  ASSERT_TRUE(ReadWav(dir / "ondrel-out.wav", out));
  EXPECT_EQ(out.rate, 48000);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.Frames(), 384000u);
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // The drum loop's kicks and snares come through as onsets, and the pad gets pumped.
  EXPECT_TRUE(Contains(r.out, "Onsets:")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Onsets:   0 ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "not available")) << r.out;
  int w = 0, h = 0;
  EXPECT_TRUE(IsPng(dir / "p.png", w, h));

  // Another rate and length; an existing output is replaced, not appended to.
  r = RunRender(WithPlugin({"--rate", "22050", "--length", "2", "--quiet"}), dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  ASSERT_TRUE(ReadWav(dir / "ondrel-out.wav", out));
  EXPECT_EQ(out.rate, 22050);
  EXPECT_EQ(out.Frames(), 44100u);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"ondrel-out.wav", "p.png"}));
}

}  // namespace
