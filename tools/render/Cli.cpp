#include "tools/render/Cli.h"

#include "tools/render/AudioFile.h"
#include "tools/render/Options.h"
#include "tools/render/Plot.h"
#include "tools/render/Progress.h"
#include "tools/render/Render.h"
#include "tools/render/SafeFile.h"
#include "tools/render/Synth.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnSignal(int) { gInterrupted = 1; }

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int Fail(const std::string& msg, int code = 1) {
  std::fprintf(stderr, "ondrel-render: %s\n", msg.c_str());
  return code;
}

void Note(const std::string& msg) {
  std::fprintf(stderr, "ondrel-render: note: %s\n", msg.c_str());
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Seconds(size_t frames, int rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", static_cast<double>(frames) / rate);
  return buf;
}

using WriteTask = std::function<bool(std::string& err)>;

// A task that ends by throwing has failed like one that returned false.
bool Guarded(const WriteTask& task, std::string& why) {
  try {
    return task(why);
  } catch (const std::bad_alloc&) {
    why = "out of memory while writing the files";
  } catch (const std::exception& e) {
    why = e.what();
  }
  return false;
}

// Runs every task at once, one on this thread and each other on a thread of its own (or
// here, when no thread can be had); or, not `together`, one after another as the former
// tool did (kept for the benchmark's side-by-side figures). True when all succeeded;
// otherwise the first failed task's reason is in `err`.
bool RunTasks(const std::vector<WriteTask>& tasks, bool together, std::string& err) {
  std::vector<std::string> why(tasks.size());
  std::unique_ptr<bool[]> ok(new bool[tasks.size()]());
  const auto run = [&](size_t k) { return ok[k] = Guarded(tasks[k], why[k]); };
  if (together) {
    std::vector<std::jthread> others;
    for (size_t k = 1; k < tasks.size(); ++k) {
      try {
        others.emplace_back(run, k);
      } catch (const std::system_error&) {
        run(k);
      }
    }
    if (!tasks.empty()) run(0);
  } else {
    for (size_t k = 0; k < tasks.size(); ++k) {
      if (!run(k)) break;
    }
  }
  for (size_t k = 0; k < tasks.size(); ++k) {
    if (!ok[k]) {
      err = why[k].empty() ? "cannot write the files" : why[k];
      return false;
    }
  }
  return true;
}

WriteTask WavTask(render::SafeFile* file, const render::Audio& audio) {
  return [file, &audio](std::string& e) {
    return render::WriteWavFloat(*file, audio, e) && file->Flush(e);
  };
}

// Brings a track to the render's length: silence after a short one, the start of a long one.
void FitLength(render::Audio& a, size_t frames, const char* what, const std::string& label) {
  if (a.Frames() == frames) return;
  Note(std::string(what) + " '" + label + "' is " + Seconds(a.Frames(), a.rate) + "; " +
       (a.Frames() < frames ? "padded with silence to " : "only the first ") +
       Seconds(frames, a.rate) + (a.Frames() < frames ? "" : " are used"));
  a.Resize(frames);
}

struct PendingFile {
  std::string path;
  std::unique_ptr<render::SafeFile> file;
};

int Run(const std::vector<std::string>& args, const render::CliRun& how) {
  render::CaptureUmask();
  const render::ParseResult parsed = render::ParseOptions(args);
  if (!parsed.ok) return Fail(parsed.error + " (see --help)", 2);
  const render::Options& opt = parsed.options;
  if (opt.help) {
    std::fputs(render::UsageText().c_str(), stdout);
    return 0;
  }
  InstallSignalHandlers();
  struct stat st {};
  if (stat(opt.pluginPath.c_str(), &st) != 0)
    return Fail("cannot load the plug-in '" + opt.pluginPath + "': " + std::strerror(errno) +
                " (install it with 'make install' or name it with --plugin)");

  // --- The material -----------------------------------------------------------------
  render::Audio sender, receiverIn;
  std::string senderLabel = "built-in drum loop (120 BPM)";
  std::string receiverLabel = "built-in pad chord";
  std::string err;
  if (!opt.senderPath.empty()) {
    if (!render::ReadAudio(opt.senderPath, sender, err, how.legacyBuffers)) return Fail(err);
    senderLabel = BaseName(opt.senderPath);
  }
  if (!opt.receiverPath.empty()) {
    if (!render::ReadAudio(opt.receiverPath, receiverIn, err, how.legacyBuffers)) return Fail(err);
    receiverLabel = BaseName(opt.receiverPath);
  }
  // The Sender's file sets the rate (its onsets are what the Receiver follows); the
  // built-in material is made at that rate too, so only a Receiver file may need resampling.
  int rate = opt.rate;
  if (!opt.senderPath.empty()) rate = sender.rate;
  else if (!opt.receiverPath.empty()) rate = receiverIn.rate;
  if (opt.rateGiven && rate != opt.rate)
    Note("--rate applies to the built-in material only; rendering at the input's " +
         std::to_string(rate) + " Hz");
  if (opt.lengthGiven && !opt.senderPath.empty() && !opt.receiverPath.empty())
    Note("--length applies to the built-in material only");
  if (!opt.receiverPath.empty() && receiverIn.rate != rate) {
    render::Audio resampled;
    if (!render::Resample(receiverIn, rate, resampled, err)) return Fail(err);
    Note("the Receiver '" + receiverLabel + "' (" + std::to_string(receiverIn.rate) +
         " Hz) was resampled to the Sender's " + std::to_string(rate) + " Hz");
    receiverIn = std::move(resampled);
  }
  // Everything is held in memory (inputs, outputs, gain: about 44 bytes per frame). Refuse
  // up front what cannot fit rather than let the system start swapping or kill us.
  {
    double frames = 0;
    if (!opt.receiverPath.empty()) frames = static_cast<double>(receiverIn.Frames());
    else if (!opt.senderPath.empty()) frames = static_cast<double>(sender.Frames());
    else frames = opt.lengthSec * rate;
    const double need = frames * 44.0;
    const double have = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    if (have > 0 && need > have * 0.8) {
      char msg[200];
      std::snprintf(msg, sizeof msg,
                    "this render would need about %.1f GB of memory and the machine has %.1f GB"
                    " (try a shorter --length or a lower --rate)",
                    need / 1e9, have / 1e9);
      return Fail(msg);
    }
  }
  if (opt.senderPath.empty()) {
    const double seconds =
        !opt.receiverPath.empty() ? static_cast<double>(receiverIn.Frames()) / rate : opt.lengthSec;
    sender = render::SynthDrumLoop(rate, seconds);
  }
  if (opt.receiverPath.empty()) {
    const double seconds =
        !opt.senderPath.empty() ? static_cast<double>(sender.Frames()) / rate : opt.lengthSec;
    receiverIn = render::SynthPad(rate, seconds);
  }
  if (receiverIn.Frames() == 0) return Fail("nothing to render: the material is empty");
  // The pumped Receiver is the product, so the render has the Receiver's length.
  FitLength(sender, receiverIn.Frames(), "the Sender", senderLabel);
  for (const render::Audio* a : {&sender, &receiverIn})
    if (a->sourceChannels > 2)
      Note("an input has " + std::to_string(a->sourceChannels) +
           " channels; its first two are used");

  // --- Output files are created before the render, so a path that cannot be written
  // fails at once instead of after a long render. ------------------------------------
  if (!opt.outDir.empty() && !render::MakeDirs(opt.outDir, err)) return Fail(err);
  std::vector<PendingFile> pending;
  auto reserve = [&](const std::string& path) -> render::SafeFile* {
    auto f = std::make_unique<render::SafeFile>();
    if (!f->Open(path, err)) return nullptr;
    pending.push_back({path, std::move(f)});
    return pending.back().file.get();
  };
  render::SafeFile* pumpedFile = reserve(opt.outPath);
  if (pumpedFile == nullptr) return Fail(err);
  render::SafeFile* senderFile = nullptr;
  render::SafeFile* dryFile = nullptr;
  if (!opt.outDir.empty()) {
    if ((senderFile = reserve(opt.outDir + "/sender.wav")) == nullptr) return Fail(err);
    if ((dryFile = reserve(opt.outDir + "/receiver-dry.wav")) == nullptr) return Fail(err);
  }
  render::SafeFile* plotFile = nullptr;
  if (!opt.plotPath.empty() && (plotFile = reserve(opt.plotPath)) == nullptr) return Fail(err);

  // --- The render ---------------------------------------------------------------------
  render::RenderJob job;
  job.pluginPath = opt.pluginPath;
  job.sender = &sender;
  job.receiver = &receiverIn;
  job.params = {opt.sensitivity, opt.attackMs, opt.releaseMs, opt.mixDb};
  job.block = opt.block;
  // Unique per process, so the link can never land on an instance of a running DAW.
  job.senderName = "ondrel-render " + std::to_string(getpid());
  job.cancel = &gInterrupted;
  job.keepSenderOut = senderFile != nullptr;
  // Without a dry file nothing reads the Receiver's input after the render.
  if (dryFile == nullptr && !how.legacyBuffers) job.receiverToOverwrite = &receiverIn;
  job.legacyBuffers = how.legacyBuffers;
  render::Progress progress("rendering", receiverIn.Frames(),
                            !opt.quiet && render::Progress::StderrIsTerminal());
  job.progress = [&progress](size_t done, size_t) { progress.Update(done); };

  render::RenderResult result;
  const bool ok = render::Render(job, result, err);
  const double renderSeconds = result.processSeconds;
  progress.Finish();
  if (!ok) return Fail(err, gInterrupted ? 130 : 1);
  for (const std::string& w : result.warnings) Note(w);

  // --- Files: all written to their temporary names and flushed to disk first, each on a
  // thread of its own so that the disk's flushes overlap one another and the plot; then
  // all put in place. A file that cannot be written leaves none of them in place. -----
  const std::vector<double> onsets = render::DetectOnsets(result.envelope);
  render::PlotInput pin;
  pin.sender = &sender;
  pin.envelope = &result.envelope;
  pin.envelopeNote = result.envelopeNote;
  pin.gain = &result.gain;
  pin.onsets = onsets;
  pin.mixDb = opt.mixDb;
  pin.sensitivity = opt.sensitivity;
  pin.attackMs = opt.attackMs;
  pin.releaseMs = opt.releaseMs;
  pin.senderLabel = senderLabel;
  pin.receiverLabel = receiverLabel;
  pin.formerEncoder = how.legacyBuffers;
  std::vector<WriteTask> writes;
  writes.push_back(WavTask(pumpedFile, result.receiverOut));
  if (senderFile) writes.push_back(WavTask(senderFile, result.senderOut));
  if (dryFile) writes.push_back(WavTask(dryFile, receiverIn));
  if (plotFile) {
    writes.push_back([plotFile, &pin](std::string& e) {
      return render::WritePlot(*plotFile, pin, e) && plotFile->Flush(e);
    });
  }
  if (!RunTasks(writes, !how.legacyBuffers, err)) return Fail(err);
  if (gInterrupted) return Fail("interrupted", 130);
  for (PendingFile& p : pending)
    if (!p.file->Commit(err)) return Fail(err);

  // --- Summary --------------------------------------------------------------------------
  if (opt.quiet) return 0;
  const size_t frames = result.receiverOut.Frames();
  float gLo = 0, gHi = 0, peak = 0;
  if (!result.gain.empty()) {
    const auto [lo, hi] = std::minmax_element(result.gain.begin(), result.gain.end());
    gLo = *lo;
    gHi = *hi;
  }
  for (size_t i = 0; i < frames; ++i)
    peak = std::max(
        {peak, std::fabs(result.receiverOut.left[i]), std::fabs(result.receiverOut.right[i])});
  auto db = [](double v) { return 20.0 * std::log10(std::max(v, 1e-9)); };
  const double mixGain = std::pow(10.0, opt.mixDb / 20.0);
  std::printf("Rendered %s at %d Hz in blocks of %d with %s\n", Seconds(frames, rate).c_str(), rate,
              opt.block, opt.pluginPath.c_str());
  std::printf("  Sender:   %s\n  Receiver: %s\n", senderLabel.c_str(), receiverLabel.c_str());
  if (!result.envelopeNote.empty() && result.envelope.empty())
    std::printf("  Onsets:   not available (%s)\n", result.envelopeNote.c_str());
  else
    std::printf("  Onsets:   %zu detected (onset value above %.2f)\n", onsets.size(),
                static_cast<double>(render::kOnsetThreshold));
  std::printf("  Gain:     %.2fx .. %.2fx (%+.1f .. %+.1f dB); Mix gain %.2fx, ceiling %.2fx\n",
              static_cast<double>(gLo), static_cast<double>(gHi), db(gLo), db(gHi), mixGain,
              5.0 * mixGain);
  std::printf("  Peak:     %+.1f dBFS%s\n", db(peak),
              peak > 1.0f ? "  (above full scale in the float file: lower --mix to play it)" : "");
  std::printf("  Speed:    %.0fx real time\n",
              renderSeconds > 0 ? static_cast<double>(frames) / rate / renderSeconds : 0.0);
  std::printf("  Wrote:");
  for (const PendingFile& p : pending) std::printf(" %s", p.path.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

namespace render {

int RunCli(const std::vector<std::string>& args, const CliRun& how) {
  // Material for hours at a high rate may not fit in memory; that is a failure like any
  // other (and unwinding removes the temporary files), not a crash.
  try {
    return Run(args, how);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory for this render (try a shorter --length or a lower --rate)");
  } catch (const std::exception& e) {
    return Fail(std::string("unexpected failure: ") + e.what());
  }
}

}  // namespace render
