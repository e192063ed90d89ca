// How fast ondrel-render runs a minute of stereo audio through the bundle: a Sender, a
// Receiver and the gain probe, block by block, linked through the shared registry.
// Reported as a real-time factor (seconds of audio per second of processing).
#include "tools/render/Render.h"
#include "tools/render/Synth.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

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
}
BENCHMARK(BM_Render60sStereo)
    ->Arg(64)->Arg(512)->Arg(4096)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A segment of its own, so a running DAW is neither disturbed nor measured.
  setenv("ONDREL_REGISTRY_SUFFIX", "_render_bench", 0);
  Drums();
  Pad();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
