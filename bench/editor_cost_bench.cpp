// What an open editor costs its host, now and with the earlier drawing (every tick draws
// the whole panel, the scope as a stencil-filled polygon, each element's shapes and texts
// in turn and every line its own stroke), measured side by side in the same run on this
// machine's renderer (under Xvfb: Mesa llvmpipe, whose threads live in this process). CPU
// is the whole process's, all threads, user + system, as a share of one core; the X
// server's own CPU is not in it. Printed, never asserted.
//
//   idle:    an editor 720x320 open for 10 s, transport stopped, ticked at 60 Hz;
//   hidden:  the same with the host's top-level window unmapped (the view still attached);
//   playing: a Receiver's editor while a Sender plays clicks into its scope (real time);
//   draw:    one drawing pass with the scope full, finished (glFinish), per size: 'full'
//            redraws the still layer as a change of parameter, name or pointer does,
//            'scope' is a frame of new scope values; the median of alternating rounds.
#include "bench/OpenEditor.h"
#include "bench/OwnSegment.h"
#include "editor/EditorTestSeams.h"
#include "editor/OndrelUI.h"
#include "plugin/Ondrel.h"

#include <X11/Xlib.h>
#include <glad/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 10.0;
constexpr auto kTick = std::chrono::microseconds(16667);

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The earlier drawing is kept behind the test seams, which the bench build carries.
void UseEarlierDrawing(bool earlier) {
#ifdef ONDREL_TEST_SEAMS
  test_seams::SetRedrawEveryTick(earlier);
  test_seams::SetPolygonScope(earlier);
  test_seams::SetPanelLayer(!earlier);
  test_seams::SetFormerDrawOrder(earlier);
#else
  if (earlier)
    std::fprintf(stderr, "editor_cost_bench: built without test seams; 'earlier' repeats 'now'\n");
#endif
}

using ondrel_bench::OpenEditor;

struct Usage {
  double cpuPercent = 0.0;
  double fps = 0.0;
  uint64_t frames = 0;
};

// Ticks the editor at 60 Hz for kSeconds, as a host's run-loop timer would.
Usage TickFor(OpenEditor& ed) {
  const uint64_t frames0 = ed.ui->mFramesDrawn;
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = Clock::now();
  auto next = t0;
  while (Clock::now() - t0 < std::chrono::duration<double>(kSeconds)) {
    ed.ui->TickOnMainThread();
    next += kTick;
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  Usage u;
  u.frames = ed.ui->mFramesDrawn - frames0;
  u.cpuPercent = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
  u.fps = static_cast<double>(u.frames) / wall;
  return u;
}

Usage Idle(bool hidden) {
  OpenEditor ed;
  if (!ed.Open(720, 320)) return {};
  if (hidden) {
    XUnmapWindow(ed.dpy, ed.parent);
    XSync(ed.dpy, False);
  }
  return TickFor(ed);
}

// A Sender in the same process plays a click every 250 ms in real time (512-sample blocks
// at 44.1 kHz) while the Receiver's editor follows it.
Usage Playing() {
  OpenEditor ed;
  if (!ed.Open(720, 320)) return {};
  std::unique_ptr<Ondrel> sender(static_cast<Ondrel*>(iplug::MakePlug(iplug::InstanceInfo{})));
  sender->GetParam(kRoleParam)->Set(kRoleSender);
  sender->OnParamChange(kRoleParam);
  sender->SetSampleRate(44100.0);
  sender->OnReset();
  ed.plugin->GetParam(kRoleParam)->Set(kRoleReceiver);
  ed.plugin->OnParamChange(kRoleParam);
  ed.plugin->mSHM.SetRemoteId(sender->mSHM.mId);

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    constexpr int kBlock = 512;
    std::vector<double> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
    double* in[2] = {l.data(), r.data()};
    double* out[2] = {ol.data(), orr.data()};
    long long n = 0;
    const auto period = std::chrono::duration<double>(kBlock / 44100.0);
    auto next = Clock::now();
    while (!stop.load()) {
      for (int i = 0; i < kBlock; ++i, ++n) {
        const long long k = n % 11025;  // a decaying burst every 250 ms
        const double s = k < 2000 ? std::exp(-static_cast<double>(k) / 300.0) *
                                        std::sin(0.3 * static_cast<double>(n))
                                  : 0.0;
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = s;
      }
      sender->ProcessBlock(in, out, kBlock);
      next += std::chrono::duration_cast<Clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  });
  const Usage u = TickFor(ed);
  stop.store(true);
  audio.join();
  return u;
}

// All-thread CPU of one drawing pass, finished on the renderer, now and earlier. The two
// are measured in alternating rounds on one editor and each reported as the median round,
// so that a machine busy with other work weighs on both alike. 'Full' redraws the panel's
// still layer too; otherwise the pass is what a playing scope costs per frame.
struct DrawCost {
  double now = 0.0, earlier = 0.0;
};
DrawCost DrawCpuMs(int w, int h, bool full) {
  OpenEditor ed;
  if (!ed.Open(w, h)) return {};
  ed.ShowBusyPanel();
  auto draws = [&](bool earlier, int n) {
    UseEarlierDrawing(earlier);
    const double cpu0 = ProcessCpuSeconds();
    for (int i = 0; i < n; ++i) {
      if (full) ed.ui->mLayer.stale = true;
      puglEnterContext(ed.ui->mView);
      ed.ui->Draw();
      glFinish();
      puglLeaveContext(ed.ui->mView);
    }
    return 1000.0 * (ProcessCpuSeconds() - cpu0) / n;
  };
  draws(false, 20);  // the renderer compiles what each way needs
  draws(true, 20);
  constexpr int kRounds = 9;
  std::vector<double> now, earlier;
  for (int r = 0; r < kRounds; ++r) {
    now.push_back(draws(false, 30));
    earlier.push_back(draws(true, 30));
  }
  UseEarlierDrawing(false);
  std::sort(now.begin(), now.end());
  std::sort(earlier.begin(), earlier.end());
  return {now[kRounds / 2], earlier[kRounds / 2]};
}

void Row(const char* what, const Usage& now, const Usage& before) {
  std::printf("  %-44s %6.1f %% %7.1f fps   | %6.1f %% %7.1f fps\n", what, now.cpuPercent, now.fps,
              before.cpuPercent, before.fps);
}

void UsageRows() {
  Usage now[3], before[3];
  for (int earlier = 0; earlier < 2; ++earlier) {
    UseEarlierDrawing(earlier != 0);
    Usage* u = earlier ? before : now;
    u[0] = Idle(false);
    u[1] = Idle(true);
    u[2] = Playing();
  }
  // Drawing on demand with the scope image, but every frame drawn in full.
  UseEarlierDrawing(false);
#ifdef ONDREL_TEST_SEAMS
  test_seams::SetPanelLayer(false);
  const Usage noLayer = Playing();
  test_seams::SetPanelLayer(true);
#endif
  Row("open 720x320, transport stopped", now[0], before[0]);
  Row("same, host's top-level window unmapped", now[1], before[1]);
  Row("Receiver 720x320 while a Sender plays", now[2], before[2]);
#ifdef ONDREL_TEST_SEAMS
  Row("same, on demand but without the still layer", noLayer, before[2]);
#endif
  std::printf(
      "  frames drawn in %.0f s: idle %llu | %llu, hidden %llu | %llu, playing %llu | %llu\n",
      kSeconds, static_cast<unsigned long long>(now[0].frames),
      static_cast<unsigned long long>(before[0].frames),
      static_cast<unsigned long long>(now[1].frames),
      static_cast<unsigned long long>(before[1].frames),
      static_cast<unsigned long long>(now[2].frames),
      static_cast<unsigned long long>(before[2].frames));
}

}  // namespace

int main(int argc, char** argv) {
  ondrel_bench::UseOwnSegment("_editor_cost_bench");
  if (Display* probe = XOpenDisplay(nullptr)) {
    XCloseDisplay(probe);
  } else {
    std::fprintf(stderr, "editor_cost_bench: no X display\n");
    return 1;
  }
  std::printf(
      "editor_cost_bench: CPU of this whole process (all threads) as %% of one core, "
      "frames drawn per second; %.0f s each, ticked at 60 Hz\n",
      kSeconds);
  std::printf("  %-44s %-22s | %s\n", "", "now",
              "earlier (every tick, polygon scope, no still layer, former order)");

  // 'draw' runs only the one-draw rows, for profiling a pass.
  if (argc < 2 || std::string(argv[1]) != "draw") UsageRows();
  std::printf("  one draw, all-thread CPU (ms)                 now     earlier   ratio\n");
  for (const bool full : {true, false}) {
    for (const auto& [w, h] : {std::pair{720, 320}, std::pair{1440, 640}}) {
      const DrawCost c = DrawCpuMs(w, h, full);
      std::printf("  %-5s %4dx%-4d                            %7.2f   %7.2f   %5.2fx\n",
                  full ? "full" : "scope", w, h, c.now, c.earlier,
                  c.earlier > 0.0 ? c.now / c.earlier : 0.0);
    }
  }
  return 0;
}
