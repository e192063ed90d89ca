// The audio callback through the built bundle, per role and block size, beside the floor:
// a bare inline loop doing the same per-sample arithmetic (conversion, followers,
// decimation, gain, output) without registry, framework or calls. Counters:
//   x_floor   bundle time / floor time for the same role and block size
//   x_signal  silence right after a loud burst / ordinary signal (subnormal trouble shows
//             up here as a large factor)
//   ns_sample time per sample frame
#include "bench/OwnSegment.h"
#include "registry/OndrelSHM.h"
#include "registry/Registry.h"
#include "tools/vst3host/Vst3Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ondrel;

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 4096;
enum Role { kSender = 0, kReceiver = 1, kBoth = 2 };
const char* const kRoleNames[] = {"Sender", "Receiver", "Both"};

std::map<std::string, double> gNsPerBlock;  // results the later benchmarks compare with

std::string Key(const char* what, int role, int n) {
  return std::string(what) + "/" + kRoleNames[role] + "/" + std::to_string(n);
}

// CPU time of this thread: the machine may be busy with other work while benchmarks run,
// and the ratios should compare work done, not waiting for a core.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// ---- Input ---------------------------------------------------------------------------

// A long stereo signal that the benchmarks walk through block after block. It is far
// longer than any cache and never repeats within a run, so neither the loops nor the
// branch predictor can profit from seeing the same samples again.
struct Signal {
  std::vector<double> l, r;
  std::vector<float> lf, rf;
  size_t pos = 0;

  explicit Signal(std::vector<double> left, std::vector<double> right)
      : l(std::move(left)), r(std::move(right)) {
    lf.assign(l.begin(), l.end());
    rf.assign(r.begin(), r.end());
  }
  // Offset of the next block of n samples (wrapping to the start when the end is near).
  size_t Next(int n) {
    if (pos + static_cast<size_t>(n) > l.size()) pos = 0;
    const size_t at = pos;
    pos += static_cast<size_t>(n);
    return at;
  }
};

Signal NoiseSignal(size_t seconds) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> d(-0.5, 0.5);
  const size_t n = seconds * static_cast<size_t>(kRate);
  std::vector<double> l(n), r(n);
  for (size_t i = 0; i < n; ++i) {
    l[i] = d(rng);
    r[i] = d(rng);
  }
  return Signal(std::move(l), std::move(r));
}

// 40 ms at nearly full scale, then 12 s of digital silence while the followers decay.
Signal BurstThenSilence() {
  const size_t burst = 2048, n = burst + 12 * static_cast<size_t>(kRate);
  std::vector<double> l(n, 0.0), r(n, 0.0);
  std::fill(l.begin(), l.begin() + burst, 0.95);
  std::fill(r.begin(), r.begin() + burst, 0.95);
  return Signal(std::move(l), std::move(r));
}

Signal& Noise() {
  static Signal s = NoiseSignal(12);
  return s;
}

// ---- The floor ------------------------------------------------------------------------

struct FloorState {
  float fastAttack, fastRelease, slowAttack, slowRelease, decimStep, gainUp, gainDown, target;
  float fast = 0, slow = 0, phase = 0, peak = 0, gain = 1;
  float ring[8192] = {};
  uint32_t writeCount = 0;

  FloorState() {
    const float fs = static_cast<float>(kRate);
    auto c = [fs](float ms) { return 1.0f - std::exp(-1.0f / (ms * 0.001f * fs)); };
    fastAttack = c(1.0f);
    fastRelease = c(5.0f);
    slowAttack = c(40.0f);
    slowRelease = c(80.0f);
    gainUp = c(2.0f);
    gainDown = c(50.0f);
    decimStep = 4000.0f / fs;
    target = 1.0f + std::min(4.0f, 0.5f * 7.0f * 0.3f);
  }
};

// The per-sample arithmetic of one block, inline, with the state in locals.
void FloorBlock(FloorState& s, int role, const double* inL, const double* inR, double* outL,
                double* outR, int n) {
  float left[kMaxBlock], right[kMaxBlock];
  for (int i = 0; i < n; ++i) {
    left[i] = static_cast<float>(inL[i]);
    right[i] = static_cast<float>(inR[i]);
  }
  if (role != kReceiver) {
    const float fa = s.fastAttack, fr = s.fastRelease, sa = s.slowAttack, sr = s.slowRelease,
                step = s.decimStep;
    float fast = s.fast, slow = s.slow, phase = s.phase, peak = s.peak;
    float batch[256];
    int pending = 0;
    for (int i = 0; i < n; ++i) {
      const float x = std::fabs(left[i] + right[i]) * 0.5f;
      if (std::isfinite(x)) {
        const float kf = x > fast ? fa : fr;
        const float ks = x > slow ? sa : sr;
        fast += kf * (x - fast);
        slow += ks * (x - slow);
        if (fast < 1e-30f) fast = 0.0f;
        if (slow < 1e-30f) slow = 0.0f;
      }
      const float d = std::max(fast - slow, 0.0f);
      if (d > peak) peak = d;
      phase += step;
      if (phase >= 1.0f) {
        phase -= 1.0f;
        batch[pending++] = peak;
        peak = 0.0f;
      }
      if (pending == 256) {
        for (int k = 0; k < pending; ++k)
          s.ring[(s.writeCount + static_cast<uint32_t>(k)) & 8191u] = batch[k];
        s.writeCount += static_cast<uint32_t>(pending);
        pending = 0;
      }
    }
    for (int k = 0; k < pending; ++k)
      s.ring[(s.writeCount + static_cast<uint32_t>(k)) & 8191u] = batch[k];
    s.writeCount += static_cast<uint32_t>(pending);
    s.fast = fast;
    s.slow = slow;
    s.phase = phase;
    s.peak = peak;
  }
  if (role != kSender) {
    const float target = s.target, up = s.gainUp, down = s.gainDown;
    float g = s.gain;
    for (int i = 0; i < n; ++i) {
      g += (target > g ? up : down) * (target - g);
      const float l = left[i] * g, r = right[i] * g;
      outL[i] = std::isfinite(l) ? l : 0.0f;
      outR[i] = std::isfinite(r) ? r : 0.0f;
    }
    s.gain = g;
  } else {
    for (int i = 0; i < n; ++i) {
      outL[i] = std::isfinite(inL[i]) ? inL[i] : 0.0;
      outR[i] = std::isfinite(inR[i]) ? inR[i] : 0.0;
    }
  }
}

// ---- The bundle -------------------------------------------------------------------------

std::vector<uint8_t> StateFor(int role, const char* peer, const char* name = "") {
  // 'ODPG', version 1, no name, the peer's name, 720 x 320, the five parameters, and the
  // framework's bypass word.
  std::vector<uint8_t> b(184 + 4, 0);
  const uint8_t header[8] = {0x47, 0x50, 0x44, 0x4F, 1, 0, 0, 0};
  std::memcpy(b.data(), header, sizeof header);
  std::memcpy(b.data() + 8, name, std::min<size_t>(std::strlen(name), 63));
  std::memcpy(b.data() + 72, peer, std::min<size_t>(std::strlen(peer), 63));
  const int32_t size[2] = {720, 320};
  const double params[5] = {0.5, 5.0, 80.0, 0.0, static_cast<double>(role)};
  std::memcpy(b.data() + 136, size, sizeof size);
  std::memcpy(b.data() + 144, params, sizeof params);
  return b;
}

// The loaded bundle and a sending peer that every receiver follows.
struct Bench {
  std::unique_ptr<vst3host::Module> module;
  OndrelSHM peer;
  Bench() {
    std::string err;
    module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
    SlotInit init;
    init.name = "BenchPeer";
    if (peer.Open(init)) peer.AppendEnvelope(nullptr, 0, 0.0f, 0.0f, 0.3f, RegistryLock::kLong);
  }
};

Bench& TheBench() {
  static Bench b;
  return b;
}

// One instance called the way a DAW calls it: records prepared up front, the process call
// alone in the loop, the input read in place from the signal.
class Instance {
 public:
  // With `timeline`, every block carries a running transport's process context.
  Instance(int role, bool use64, const char* peer = "BenchPeer", const char* name = "",
           bool timeline = false)
      : mUse64(use64), mTimeline(timeline) {
    std::string err;
    if (!TheBench().module) return;
    mPlugin = vst3host::Plugin::Create(*TheBench().module, &err);
    if (!mPlugin || !mPlugin->Setup(kRate, kMaxBlock, use64) ||
        !mPlugin->SetState(StateFor(role, peer, name)))
      mPlugin.reset();
    for (auto* v : {&mOut64[0], &mOut64[1], &mSc64}) v->assign(kMaxBlock, 0.0);
    for (auto* v : {&mOut32[0], &mOut32[1], &mSc32}) v->assign(kMaxBlock, 0.0f);
    mChanges = vst3host::ParameterChanges::Make();
  }
  bool ok() const { return mPlugin != nullptr; }

  void Process(Signal& sig, int n) {
    const size_t at = sig.Next(n);
    void* in[2] = {
        mUse64 ? static_cast<void*>(sig.l.data() + at) : static_cast<void*>(sig.lf.data() + at),
        mUse64 ? static_cast<void*>(sig.r.data() + at) : static_cast<void*>(sig.rf.data() + at)};
    void* sc[2] = {Buf(mSc32, mSc64), Buf(mSc32, mSc64)};
    void* out[2] = {Buf(mOut32[0], mOut64[0]), Buf(mOut32[1], mOut64[1])};
    AudioBusBuffers inputs[2]{};
    AudioBusBuffers outputs[1]{};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(in);
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = reinterpret_cast<Sample32**>(sc);
    outputs[0].numChannels = 2;
    outputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(out);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = mUse64 ? kSample64 : kSample32;
    data.numSamples = n;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputParameterChanges = mChanges.get();
    ProcessContext context{};
    if (mTimeline) {
      context.state = ProcessContext::kContTimeValid | ProcessContext::kPlaying;
      context.sampleRate = kRate;
      context.projectTimeSamples = context.continousTimeSamples = mPosition;
      data.processContext = &context;
      mPosition += n;
    }
    mPlugin->Processor()->process(data);
    benchmark::DoNotOptimize(out[0]);
  }

 private:
  void* Buf(std::vector<float>& f, std::vector<double>& d) {
    return mUse64 ? static_cast<void*>(d.data()) : static_cast<void*>(f.data());
  }
  bool mUse64;
  bool mTimeline = false;
  int64_t mPosition = 0;
  std::unique_ptr<vst3host::Plugin> mPlugin;
  vst3host::Ref<vst3host::ParameterChanges> mChanges;
  std::vector<double> mOut64[2], mSc64;
  std::vector<float> mOut32[2], mSc32;
};

void Report(benchmark::State& st, const std::string& key, double ns, int n) {
  gNsPerBlock[key] = ns;
  st.counters["ns_sample"] = ns / n;
}

void BM_Floor(benchmark::State& st, int role) {
  const int n = static_cast<int>(st.range(0));
  Signal& sig = Noise();
  std::vector<double> ol(kMaxBlock), orr(kMaxBlock);
  auto s = std::make_unique<FloorState>();
  const double t0 = Now();
  for (auto _ : st) {
    const size_t at = sig.Next(n);
    FloorBlock(*s, role, sig.l.data() + at, sig.r.data() + at, ol.data(), orr.data(), n);
    benchmark::DoNotOptimize(ol.data());
    benchmark::ClobberMemory();
  }
  Report(st, Key("floor", role, n), (Now() - t0) / static_cast<double>(st.iterations()), n);
}

void BM_Bundle(benchmark::State& st, int role, bool use64) {
  const int n = static_cast<int>(st.range(0));
  Instance inst(role, use64);
  if (!inst.ok()) {
    st.SkipWithError("bundle not loaded");
    return;
  }
  Signal& sig = Noise();
  for (int i = 0; i < 20; ++i) inst.Process(sig, n);
  const double t0 = Now();
  for (auto _ : st) inst.Process(sig, n);
  const double ns = (Now() - t0) / static_cast<double>(st.iterations());
  Report(st, Key(use64 ? "bundle64" : "bundle32", role, n), ns, n);
  auto floor = gNsPerBlock.find(Key("floor", role, n));
  if (floor != gNsPerBlock.end()) st.counters["x_floor"] = ns / floor->second;
}

// Role Both at 512 through noise, or through a loud burst followed by 12 s of silence in
// which the followers decay toward zero.
void BM_AfterBurst(benchmark::State& st, bool silence) {
  constexpr int n = 512;
  Instance inst(kBoth, false);
  if (!inst.ok()) {
    st.SkipWithError("bundle not loaded");
    return;
  }
  static Signal burst = BurstThenSilence();
  Signal& sig = silence ? burst : Noise();
  sig.pos = 0;
  const double t0 = Now();
  for (auto _ : st) inst.Process(sig, n);
  const double ns = (Now() - t0) / static_cast<double>(st.iterations());
  Report(st, silence ? "afterburst" : "signal", ns, n);
  auto signal = gNsPerBlock.find("signal");
  if (silence && signal != gNsPerBlock.end()) st.counters["x_signal"] = ns / signal->second;
}

// A Receiver following a Sender of this process on a running timeline: the Sender runs eight
// blocks ahead (untimed), then the Receiver's eight blocks take its values where they
// occurred. Only the Receiver's calls are timed.
void BM_TimelineReceiver(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  constexpr int kAhead = 8;
  Instance sender(kSender, true, "", "BenchSender", true);
  Instance receiver(kReceiver, true, "BenchSender", "", true);
  if (!sender.ok() || !receiver.ok()) {
    st.SkipWithError("bundle not loaded");
    return;
  }
  Signal& sig = Noise();
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < kAhead; ++k) sender.Process(sig, n);
    for (int k = 0; k < kAhead; ++k) receiver.Process(sig, n);
  }
  double ns = 0;
  for (auto _ : st) {
    for (int k = 0; k < kAhead; ++k) sender.Process(sig, n);
    const double t0 = Now();
    for (int k = 0; k < kAhead; ++k) receiver.Process(sig, n);
    ns += Now() - t0;
  }
  ns /= static_cast<double>(st.iterations()) * kAhead;
  Report(st, Key("timeline", kReceiver, n), ns, n);
  auto floor = gNsPerBlock.find(Key("floor", kReceiver, n));
  if (floor != gNsPerBlock.end()) st.counters["x_floor"] = ns / floor->second;
}

void Register() {
  const std::vector<int64_t> blocks = {64, 512, 2048, 4096};
  for (int role : {kSender, kReceiver, kBoth}) {
    auto* f = benchmark::RegisterBenchmark((std::string("Floor/") + kRoleNames[role]).c_str(),
                                           [role](benchmark::State& st) { BM_Floor(st, role); });
    for (auto b : blocks) f->Arg(b);
  }
  for (bool use64 : {true, false}) {
    for (int role : {kSender, kReceiver, kBoth}) {
      auto* b = benchmark::RegisterBenchmark(
          (std::string(use64 ? "Bundle64/" : "Bundle32/") + kRoleNames[role]).c_str(),
          [role, use64](benchmark::State& st) { BM_Bundle(st, role, use64); });
      for (auto n : blocks) b->Arg(n);
    }
  }
  benchmark::RegisterBenchmark("Timeline64/Receiver", BM_TimelineReceiver)
      ->Arg(64)
      ->Arg(512)
      ->Arg(4096);
  // Both walk the same number of blocks: eight times 12.04 s of audio, each time the whole
  // decay after the burst.
  benchmark::RegisterBenchmark("Both512/Signal", [](benchmark::State& st) {
    BM_AfterBurst(st, false);
  })->Iterations(8 * 1129);
  benchmark::RegisterBenchmark("Both512/SilenceAfterBurst", [](benchmark::State& st) {
    BM_AfterBurst(st, true);
  })->Iterations(8 * 1129);
}

}  // namespace

int main(int argc, char** argv) {
  ondrel_bench::UseOwnSegment("_process_bench");
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
