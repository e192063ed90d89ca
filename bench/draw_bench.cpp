// Cost of drawing the editor panel on this machine's renderer, beside the 16.7 ms budget
// of the 60 Hz tick. Runs the real editor of a real plug-in instance in an X window
// (under Xvfb: Mesa llvmpipe). Two measures per size:
//   Draw: one full drawing pass, finished on the GPU (glFinish), no buffer swap;
//   Tick: one whole host tick: peer-list refresh, window fitting, dispatch, draw, swap.
#include "bench/OwnSegment.h"
#include "editor/OndrelUI.h"
#include "plugin/Ondrel.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace ondrel;

namespace {

constexpr double kTickBudgetMs = 1000.0 / 60.0;

struct OpenEditor {
  Display* dpy = nullptr;
  Window parent = 0;
  std::unique_ptr<Ondrel> plugin;
  OndrelUI* ui = nullptr;

  bool Open(int w, int h) {
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    parent = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect, &a);
    XMapRaised(dpy, parent);
    XSync(dpy, False);
    plugin.reset(static_cast<Ondrel*>(iplug::MakePlug(iplug::InstanceInfo{})));
    plugin->mEditorWidth = w;
    plugin->mEditorHeight = h;
    plugin->OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
    ui = plugin->mUI.load();
    if (ui == nullptr || ui->mView == nullptr) return false;
    for (int i = 0; i < 400 && !puglGetVisible(ui->mView); ++i) {
      ui->TickOnMainThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A busy envelope, so the scope trace has its full shape.
    std::vector<float> env(static_cast<size_t>(kScopeLen));
    for (size_t i = 0; i < env.size(); ++i) {
      env[i] =
          std::exp(-static_cast<float>(i % 1000) / 150.0f) * (0.5f + 0.5f * std::sin(0.01f * i));
    }
    plugin->mSHM.AppendEnvelope(env.data(), static_cast<int>(env.size()), 0.0f, 0.0f, 0.0f,
                                RegistryLock::kLong);
    ui->TickOnMainThread();
    ui->mHoverId = kRegionScope;  // a hint line is shown too
    return puglGetVisible(ui->mView) && ui->mVG != nullptr;
  }

  ~OpenEditor() {
    if (plugin) plugin->CloseWindow();
    plugin.reset();
    if (dpy != nullptr) {
      if (parent != 0) XDestroyWindow(dpy, parent);
      XCloseDisplay(dpy);
    }
  }
};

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
