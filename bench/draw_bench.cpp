// Cost of drawing the editor panel on this machine's renderer, beside the 16.7 ms budget
// of the 60 Hz tick. Runs the real editor of a real plug-in instance in an X window
// (under Xvfb: Mesa llvmpipe). Two measures per size:
//   Draw: one full drawing pass, finished on the GPU (glFinish), no buffer swap;
//   Tick: one whole host tick: peer-list refresh, window fitting, dispatch, draw, swap.
#include "bench/OpenEditor.h"
#include "bench/OwnSegment.h"
#include "editor/OndrelUI.h"
#include "plugin/Ondrel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include <chrono>

using namespace ondrel;

namespace {

constexpr double kTickBudgetMs = 1000.0 / 60.0;

using ondrel_bench::OpenEditor;

// Wall-clock milliseconds per frame (llvmpipe renders on threads of its own, so the
// calling thread's CPU time says little) beside the tick's budget.
void Report(benchmark::State& state, double totalMs) {
  state.counters["ms_per_frame"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
  state.counters["budget_ms"] = kTickBudgetMs;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_Draw(benchmark::State& state) {
  OpenEditor ed;
  if (!ed.Open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no editor (is there an X display?)");
    return;
  }
  ed.ShowBusyPanel();
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    puglEnterContext(ed.ui->mView);
    ed.ui->Draw();
    glFinish();
    puglLeaveContext(ed.ui->mView);
    total += Ms(std::chrono::steady_clock::now() - t0);
  }
  Report(state, total);
}

void BM_Tick(benchmark::State& state) {
  OpenEditor ed;
  if (!ed.Open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no editor (is there an X display?)");
    return;
  }
  ed.ShowBusyPanel();
  auto* display = static_cast<Display*>(puglGetNativeWorld(ed.ui->mWorld));
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ed.ui->TickOnMainThread();
    XSync(display, False);  // the frame has reached the server
    total += Ms(std::chrono::steady_clock::now() - t0);
  }
  Report(state, total);
}

}  // namespace

BENCHMARK(BM_Draw)
    ->Args({720, 320})
    ->Args({1440, 640})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Tick)
    ->Args({720, 320})
    ->Args({1440, 640})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
int main(int argc, char** argv) {
  ondrel_bench::UseOwnSegment("_draw_bench");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
