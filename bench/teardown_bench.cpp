// What destroying an instance costs the host's main thread, most of which is stopping the
// heartbeat thread: the thread waits on a stop object and leaves at once, where a loop that
// sleeps in 100 ms steps (today's behaviour before the stop object, shown alongside as the
// reference) makes the destroying thread wait out the rest of a step.
#include "bench/OwnSegment.h"
#include "registry/OndrelSHM.h"
#include "tools/vst3host/Vst3Host.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace ondrel;

namespace {

// Start the heartbeat thread, let it settle into its wait, then time the stop and join.
void BM_HeartbeatStop_StopObject(benchmark::State& state) {
  OndrelSHM shm;
  SlotInit init;
  init.name = "BenchTeardown";
  const bool open = shm.Open(init);
  for (auto _ : state) {
    state.PauseTiming();
    StopSignal stop;
    std::thread beat([&] { shm.HeartbeatLoop(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    stop.RequestStop();
    beat.join();
  }
  state.counters["open"] = open ? 1 : 0;
  shm.ReleaseSlot();
  boost::interprocess::shared_memory_object::remove(OndrelSHM::SegmentName());
}
BENCHMARK(BM_HeartbeatStop_StopObject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

void BM_HeartbeatStop_SleepLoopReference(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::atomic<bool> stop{false};
    std::thread beat([&] {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    stop = true;
    beat.join();
  }
}
BENCHMARK(BM_HeartbeatStop_SleepLoopReference)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

// The whole of it as a host sees it: a real instance of the built bundle, set up and fed a
// few blocks as a DAW would, then released; only the release is timed.
void BM_DestroyInstanceThroughBundle(benchmark::State& state) {
  std::string err;
  auto module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
  if (!module) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto plugin = vst3host::Plugin::Create(*module, &err);
    if (!plugin || !plugin->Setup(48000.0, 512)) {
      state.SkipWithError("the bundle's instance could not be set up");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    plugin.reset();
  }
  module.reset();
  boost::interprocess::shared_memory_object::remove(OndrelSHM::SegmentName());
}
BENCHMARK(BM_DestroyInstanceThroughBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ondrel_bench::UseOwnSegment("_teardown_bench");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
