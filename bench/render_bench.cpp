// How fast ondrel-render runs a minute of stereo audio through the bundle: a Sender, a
// Receiver and the gain probe, block by block, linked through the shared registry.
// The block loop alone is reported as a real-time factor; the whole tool, from decoding
// two WAV files to the written output, as wall time next to the former tool measured in
// the same run: its sample-by-sample decode, zero-filled full-length outputs processed out
// of place, instances closed before the files are written, and their heartbeat threads
// noticing a stop only between 100 ms sleeps (kept behind the bench build's test seams).
#include "bench/OwnSegment.h"
#include "tools/render/AudioFile.h"
#include "tools/render/Cli.h"
#include "tools/render/Render.h"
#include "tools/render/Synth.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;

const render::Audio& Drums() {
  static const render::Audio a = render::SynthDrumLoop(kRate, kSeconds);
  return a;
}
const render::Audio& Pad() {
  static const render::Audio a = render::SynthPad(kRate, kSeconds);
  return a;
}

// Times the block loop only: loading the bundle and tearing the instances down (which
// joins their heartbeat threads) is not render speed.
void BM_Render60sStereo(benchmark::State& state) {
  render::RenderJob job;
  job.pluginPath = ONDREL_BUNDLE_DIR;
  job.sender = &Drums();
  job.receiver = &Pad();
  job.block = static_cast<int>(state.range(0));
  job.legacyBuffers = state.range(1) != 0;
  job.senderName = "render-bench " + std::to_string(getpid());
  double processed = 0.0, spent = 0.0;
  for (auto _ : state) {
    render::RenderResult result;
    std::string err;
    if (!render::Render(job, result, err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    state.SetIterationTime(result.processSeconds);
    processed += kSeconds;
    spent += result.processSeconds;
    benchmark::DoNotOptimize(result.receiverOut.left.data());
  }
  state.counters["realtime_factor"] = spent > 0 ? processed / spent : 0.0;
  state.counters["block"] = static_cast<double>(job.block);
  state.SetLabel(job.legacyBuffers ? "former buffers" : "current");
}
BENCHMARK(BM_Render60sStereo)
    ->ArgNames({"block", "former"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The two inputs as a user has them: float WAV files in a directory of their own.
struct InputFiles {
  std::string dir;
  InputFiles() {
    char tmpl[] = "/tmp/ondrel-render-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    std::string err;
    if (!render::WriteWavFloat(dir + "/drums.wav", Drums(), err) ||
        !render::WriteWavFloat(dir + "/pad.wav", Pad(), err)) {
      std::fprintf(stderr, "render_bench: %s\n", err.c_str());
      dir.clear();
    }
  }
  ~InputFiles() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

const InputFiles& Inputs() {
  static const InputFiles files;
  return files;
}

// Runs the tool with its summary and notes going to a file, so a failure can be told.
int RunQuietly(const std::vector<std::string>& args, const render::CliRun& how, std::string& log) {
  const std::string logPath = Inputs().dir + "/log";
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  dup2(fd, 2);
  close(fd);
  const int code = render::RunCli(args, how);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  log.clear();
  if (FILE* f = std::fopen(logPath.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) log += buf;
    std::fclose(f);
  }
  return code;
}

bool SameSamples(const std::string& a, const std::string& b) {
  render::Audio x, y;
  std::string err;
  if (!render::ReadAudio(a, x, err) || !render::ReadAudio(b, y, err)) return false;
  return x.rate == y.rate && x.Frames() == y.Frames() &&
         std::memcmp(x.left.data(), y.left.data(), x.Frames() * sizeof(float)) == 0 &&
         std::memcmp(x.right.data(), y.right.data(), x.Frames() * sizeof(float)) == 0;
}

// ondrel-render on 60 s of stereo files through the entry the command line uses: decode,
// render, WAV write, summary. Each iteration runs the former buffer handling and the
// current one on the same files (alternating which goes first) and compares their
// outputs sample for sample. Argument 0: --out only; 1: --out-dir (three files).
void BM_RenderFiles60sStereo(benchmark::State& state) {
  const InputFiles& in = Inputs();
  if (in.dir.empty()) {
    state.SkipWithError("cannot write the input files");
    return;
  }
  const bool outDir = state.range(0) != 0;
  auto argsFor = [&](const char* which) {
    std::vector<std::string> a = {"ondrel-render",  "--sender",          in.dir + "/drums.wav",
                                  "--receiver",     in.dir + "/pad.wav", "--plugin",
                                  ONDREL_BUNDLE_DIR};
    if (outDir) a.insert(a.end(), {"--out-dir", in.dir + "/" + which});
    else a.insert(a.end(), {"--out", in.dir + "/" + which + ".wav"});
    return a;
  };
  const std::vector<std::string> formerArgs = argsFor("former"), currentArgs = argsFor("current");
  double former = 0.0, current = 0.0;
  int runs = 0, identical = 0;
  for (auto _ : state) {
    double seconds[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
      const bool legacy = (k == 0) == (runs % 2 == 0);
      std::string log;
      const auto t0 = std::chrono::steady_clock::now();
      // The former run also has the instances' former heartbeat wait (bench builds only).
      if (legacy) setenv("ONDREL_TEST_FORMER_HEARTBEAT_WAIT", "1", 1);
      const int code = RunQuietly(legacy ? formerArgs : currentArgs, {legacy}, log);
      unsetenv("ONDREL_TEST_FORMER_HEARTBEAT_WAIT");
      seconds[legacy ? 0 : 1] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (code != 0) {
        state.SkipWithError(log.c_str());
        return;
      }
    }
    state.SetIterationTime(seconds[1]);
    former += seconds[0];
    current += seconds[1];
    ++runs;
    const std::string pumped = outDir ? "/receiver-pumped.wav" : ".wav";
    bool same = SameSamples(in.dir + "/former" + pumped, in.dir + "/current" + pumped);
    if (outDir)
      for (const char* f : {"/sender.wav", "/receiver-dry.wav"})
        same = same && SameSamples(in.dir + "/former" + f, in.dir + "/current" + f);
    identical += same ? 1 : 0;
  }
  state.counters["former_s"] = former / runs;
  state.counters["current_s"] = current / runs;
  state.counters["current_over_former"] = former > 0 ? current / former : 0.0;
  state.counters["identical_runs"] = identical;
  state.counters["runs"] = runs;
  state.SetLabel(outDir ? "--out-dir" : "--out");
}
// Eight rounds: the former tool's heartbeat waits vary from 0 to 300 ms a run, and the
// disk's flushes vary too, so fewer rounds would leave the ratio to chance.
BENCHMARK(BM_RenderFiles60sStereo)
    ->ArgName("out_dir")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ondrel_bench::UseOwnSegment("_render_bench");
  Drums();
  Pad();
  Inputs();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
