// ondrel-editor-shot: the screenshot of the editor in the README, taken from the built
// bundle in a scene like a small project: a Sender named "Drums" on a drum loop and a
// Receiver named "Pad" that follows it, both playing, the Receiver's editor open.
//
//   cmake --build build --target Ondrel ondrel-editor-shot
//   bash tools/with-xvfb.sh build/tools/editor-shot/ondrel-editor-shot docs/editor.png
//
// A second file name also saves the editor at twice the size (1440x640).
// --plugin BUNDLE takes another Ondrel.vst3 than the one of this build.
#include "tools/editor-shot/Png.h"
#include "tools/render/Render.h"
#include "tools/render/Synth.h"
#include "tools/vst3host/Vst3Host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr double kMaterialSeconds = 8.0;  // whole bars at 120 BPM; the tracks loop
constexpr double kPrerollSeconds = 2.0;   // fills the scope's 1.5 s before the editor opens
constexpr int kLiveMs = 1000;             // the editor open while the tracks play on
constexpr int kWidth = 720;
constexpr int kHeight = 320;

int Fail(const std::string& msg) {
  std::fprintf(stderr, "ondrel-editor-shot: %s\n", msg.c_str());
  return 1;
}

int gXErrors = 0;
int CountXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

// Two tracks of a project, played block by block in the order a DAW would run them.
class Tracks {
 public:
  bool Open(vst3host::Module& module, std::string& err) {
    drums_ = render::SynthDrumLoop(kRate, kMaterialSeconds);
    pad_ = render::SynthPad(kRate, kMaterialSeconds);
    render::RenderParams senderParams;
    render::RenderParams receiverParams;
    receiverParams.sensitivity = 0.7;
    receiverParams.mixDb = -6.0;
    // As a project is reopened: the saved state names the instances and the Receiver's
    // peer; the Receiver links to "Drums" by that name once both play.
    return Make(module, render::MakeState("Drums", "", senderParams, render::kRoleSender), "Sender",
                sender_, err) &&
           Make(module, render::MakeState("Pad", "Drums", receiverParams, render::kRoleReceiver),
                "Receiver", receiver_, err);
  }

  bool PlayBlock(std::string& err) {
    if (!Play(*sender_, drums_) || !Play(*receiver_, pad_)) {
      err = "an instance failed to process a block";
      return false;
    }
    pos_ = (pos_ + kBlock) % (drums_.Frames() - drums_.Frames() % kBlock);
    ++blocks_;
    return true;
  }

  // Catches up with the wall clock: as many blocks as real-time playback has had since
  // `start`, on top of the ones played before it.
  bool PlayUntil(std::chrono::steady_clock::time_point start, long blocksBefore, std::string& err) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long due = blocksBefore + static_cast<long>(elapsed * kRate / kBlock);
    while (blocks_ < due) {
      if (!PlayBlock(err)) return false;
    }
    return true;
  }

  long Blocks() const { return blocks_; }
  vst3host::Plugin& Receiver() { return *receiver_; }

  void Close() {
    receiver_.reset();
    sender_.reset();
  }

 private:
  static bool Make(vst3host::Module& module, const std::vector<uint8_t>& state, const char* what,
                   std::unique_ptr<vst3host::Plugin>& out, std::string& err) {
    std::string why;
    out = vst3host::Plugin::Create(module, &why);
    if (!out) {
      err = std::string("cannot create the ") + what + ": " + why;
      return false;
    }
    if (!out->SetState(state)) {
      err = std::string("the ") + what + " refused its state";
      return false;
    }
    if (!out->Setup(kRate, kBlock)) {
      err = std::string("the ") + what + " refused a stereo set-up";
      return false;
    }
    return true;
  }

  bool Play(vst3host::Plugin& plugin, render::Audio& audio) {
    float* in[2] = {audio.left.data() + pos_, audio.right.data() + pos_};
    float* out[2] = {outL_, outR_};
    return plugin.Process(in, out, kBlock);
  }

  render::Audio drums_, pad_;
  std::unique_ptr<vst3host::Plugin> sender_, receiver_;
  size_t pos_ = 0;
  long blocks_ = 0;
  float outL_[kBlock] = {};
  float outR_[kBlock] = {};
};

// What the screen shows inside `w`, its child windows included, as RGB rows.
bool Grab(Display* dpy, Window w, int width, int height, std::vector<uint8_t>& rgb,
          std::string& err) {
  XSync(dpy, False);
  const int errorsBefore = gXErrors;
  XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
  XSync(dpy, False);
  if (img == nullptr || gXErrors != errorsBefore) {
    if (img != nullptr) XDestroyImage(img);
    err = "cannot read the window back from the X server";
    return false;
  }
  auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  std::set<uint32_t> colours;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      uint8_t* px =
          rgb.data() +
          (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
      px[0] = static_cast<uint8_t>((p & img->red_mask) >> rs);
      px[1] = static_cast<uint8_t>((p & img->green_mask) >> gs);
      px[2] = static_cast<uint8_t>((p & img->blue_mask) >> bs);
      if (colours.size() < 64)
        colours.insert((uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2]);
    }
  }
  XDestroyImage(img);
  // A drawn panel has text, sliders and a trace; a few colours only mean that the
  // editor never drew into the window (no GL, a failed attach).
  if (colours.size() < 64) {
    err = "the window holds only " + std::to_string(colours.size()) +
          " colours: the editor did not draw";
    return false;
  }
  return true;
}

struct Options {
  std::string bundle = ONDREL_BUNDLE_DIR;
  std::string out;
  std::string large;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plugin" && i + 1 < argc) {
      o.bundle = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || files.size() > 2) return false;
  o.out = files[0];
  if (files.size() == 2) o.large = files[1];
  return true;
}

int Run(const Options& o) {
  std::string err;
  std::unique_ptr<vst3host::Module> module = vst3host::Module::Load(o.bundle, &err);
  if (!module) return Fail("cannot load '" + o.bundle + "': " + err);

  Tracks tracks;
  if (!tracks.Open(*module, err)) return Fail(err);
  while (tracks.Blocks() < static_cast<long>(kPrerollSeconds * kRate / kBlock)) {
    if (!tracks.PlayBlock(err)) return Fail(err);
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return Fail("no X display (run it under tools/with-xvfb.sh)");
  XSetErrorHandler(CountXError);
  XSetWindowAttributes a{};
  a.override_redirect = True;  // no window manager decorations or placement to wait for
  a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
  const Window parent =
      XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XStoreName(dpy, parent, "Pad - Ondrel");
  XMapRaised(dpy, parent);
  XSync(dpy, False);

  int status = 0;
  {
    vst3host::Ref<vst3host::RunLoop> loop = vst3host::RunLoop::Make();
    vst3host::Ref<vst3host::PlugFrame> frame = vst3host::PlugFrame::Make(loop.get());
    Steinberg::IPlugView* view = tracks.Receiver().CreateView();
    if (view == nullptr) {
      status = Fail("the Receiver has no editor view");
    } else if (view->setFrame(frame.get()) != Steinberg::kResultOk ||
               view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)),
                              Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultOk) {
      status = Fail("the editor refused the host's X window");
      view->release();
      view = nullptr;
    }

    // The host's main loop with the tracks playing: the editor's timer and X events are
    // served every few milliseconds while audio keeps pace with the wall clock.
    auto live = [&](int ms) {
      const auto start = std::chrono::steady_clock::now();
      const long before = tracks.Blocks();
      while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
        if (!tracks.PlayUntil(start, before, err)) return false;
        XSync(dpy, False);
        loop->RunFor(8);
      }
      return true;
    };

    std::vector<uint8_t> rgb;
    if (view != nullptr) {
      if (!live(kLiveMs)) {
        status = Fail(err);
      } else if (!Grab(dpy, parent, kWidth, kHeight, rgb, err) ||
                 !shot::WritePng(o.out, kWidth, kHeight, rgb, err)) {
        status = Fail(err);
      } else {
        std::printf("%s (%dx%d)\n", o.out.c_str(), kWidth, kHeight);
      }
    }

    if (view != nullptr && status == 0 && !o.large.empty()) {
      // Resized the way a host does it: ask the view, resize the window, tell the view.
      Steinberg::ViewRect r{0, 0, 2 * kWidth, 2 * kHeight};
      view->checkSizeConstraint(&r);
      const int w = r.getWidth(), h = r.getHeight();
      XResizeWindow(dpy, parent, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XSync(dpy, False);
      if (view->onSize(&r) != Steinberg::kResultOk) {
        status = Fail("the editor refused the larger size");
      } else if (!live(kLiveMs / 2)) {
        status = Fail(err);
      } else if (!Grab(dpy, parent, w, h, rgb, err) || !shot::WritePng(o.large, w, h, rgb, err)) {
        status = Fail(err);
      } else {
        std::printf("%s (%dx%d)\n", o.large.c_str(), w, h);
      }
    }

    if (view != nullptr) {
      view->removed();
      view->release();
    }
  }
  tracks.Close();
  module.reset();
  XDestroyWindow(dpy, parent);
  XCloseDisplay(dpy);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr, "usage: ondrel-editor-shot [--plugin Ondrel.vst3] OUT.png [LARGE.png]\n");
    return 2;
  }
  // A test build of the bundle reads this suffix: the scene then has a registry of its
  // own, and the peer count shows exactly its two instances. A release build ignores it.
  setenv("ONDREL_REGISTRY_SUFFIX", "_editor_shot", 0);
  return Run(o);
}
