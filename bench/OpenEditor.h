#pragma once
// A real plug-in instance with its editor open in an X window of its own (under Xvfb:
// Mesa llvmpipe), as a host embeds it: for the benchmarks that time the editor.
#include "editor/OndrelUI.h"
#include "plugin/Ondrel.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ondrel_bench {

struct OpenEditor {
  Display* dpy = nullptr;
  Window parent = 0;
  std::unique_ptr<ondrel::Ondrel> plugin;
  ondrel::OndrelUI* ui = nullptr;

  OpenEditor() = default;
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;

  // Opens a w x h editor and ticks it until it is shown and has drawn a frame.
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
    plugin.reset(static_cast<ondrel::Ondrel*>(iplug::MakePlug(iplug::InstanceInfo{})));
    plugin->mEditorWidth = w;
    plugin->mEditorHeight = h;
    plugin->OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
    ui = plugin->mUI.load();
    if (ui == nullptr || ui->mView == nullptr) return false;
    for (int i = 0; i < 400 && !(puglGetVisible(ui->mView) && ui->mFramesDrawn > 0); ++i) {
      ui->TickOnMainThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ui->mVG != nullptr && ui->mFramesDrawn > 0;
  }

  // The panel as it looks at its busiest: a full scope trace (a busy envelope in the
  // instance's own ring, taken in by one tick) and a hint line.
  void ShowBusyPanel() {
    std::vector<float> env(static_cast<size_t>(ondrel::kScopeLen));
    for (size_t i = 0; i < env.size(); ++i) {
      env[i] =
          std::exp(-static_cast<float>(i % 1000) / 150.0f) * (0.5f + 0.5f * std::sin(0.01f * i));
    }
    plugin->mSHM.AppendEnvelope(env.data(), static_cast<int>(env.size()), 0.0f, 0.0f, 0.0f,
                                ondrel::RegistryLock::kLong);
    ui->TickOnMainThread();
    ui->mHoverId = ondrel::kRegionScope;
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

}  // namespace ondrel_bench
