// The audio callback through the built bundle, per role and block size, beside the floor:
// a bare inline loop doing the same per-sample arithmetic (conversion, followers,
// decimation, gain, output) without registry, framework or calls. Counters:
//   x_floor   bundle time / floor time for the same role and block size
//   x_signal  silence right after a loud burst / ordinary signal (subnormal trouble shows
//             up here as a large factor)
//   ns_sample time per sample frame
#include "registry/OndrelSHM.h"
#include "registry/Registry.h"
#include "tools/vst3host/Vst3Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

double Now() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- The floor ------------------------------------------------------------------------

struct FloorState {
  float fastAttack, fastRelease, slowAttack, slowRelease, decimStep, gainUp, gainDown;
  float fast = 0, slow = 0, phase = 0, peak = 0, gain = 1;
  float ring[8192] = {};
  uint32_t writeCount = 0;
  float target;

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

void FloorBlock(FloorState& s, int role, double* const* in, double* const* out, int n) {
  float left[kMaxBlock], right[kMaxBlock];
  for (int i = 0; i < n; ++i) {
    left[i] = static_cast<float>(in[0][i]);
    right[i] = static_cast<float>(in[1][i]);
  }
  if (role != kReceiver) {
    float batch[256];
    int pending = 0;
    for (int i = 0; i < n; ++i) {
      const float x = std::fabs(left[i] + right[i]) * 0.5f;
      if (std::isfinite(x)) {
        const float kf = x > s.fast ? s.fastAttack : s.fastRelease;
        const float ks = x > s.slow ? s.slowAttack : s.slowRelease;
        s.fast += kf * (x - s.fast);
        s.slow += ks * (x - s.slow);
        if (s.fast < 1e-30f) s.fast = 0.0f;
        if (s.slow < 1e-30f) s.slow = 0.0f;
      }
      const float d = std::max(s.fast - s.slow, 0.0f);
      if (d > s.peak) s.peak = d;
      s.phase += s.decimStep;
      if (s.phase >= 1.0f) {
        s.phase -= 1.0f;
        batch[pending++] = s.peak;
        s.peak = 0.0f;
      }
      if (pending == 256) {
        for (int k = 0; k < pending; ++k) s.ring[(s.writeCount + static_cast<uint32_t>(k)) & 8191u] = batch[k];
        s.writeCount += static_cast<uint32_t>(pending);
        pending = 0;
      }
    }
    for (int k = 0; k < pending; ++k) s.ring[(s.writeCount + static_cast<uint32_t>(k)) & 8191u] = batch[k];
    s.writeCount += static_cast<uint32_t>(pending);
  }
  if (role != kSender) {
    float g = s.gain;
    for (int i = 0; i < n; ++i) {
      g += (s.target > g ? s.gainUp : s.gainDown) * (s.target - g);
      const float l = left[i] * g, r = right[i] * g;
      out[0][i] = std::isfinite(l) ? l : 0.0f;
      out[1][i] = std::isfinite(r) ? r : 0.0f;
    }
    s.gain = g;
  } else {
    for (int i = 0; i < n; ++i) {
      out[0][i] = std::isfinite(in[0][i]) ? in[0][i] : 0.0;
      out[1][i] = std::isfinite(in[1][i]) ? in[1][i] : 0.0;
    }
  }
}

// ---- The bundle -------------------------------------------------------------------------

std::vector<uint8_t> StateFor(int role, const char* peer) {
  std::vector<uint8_t> b = {0x47, 0x50, 0x44, 0x4F, 1, 0, 0, 0};
  b.resize(8 + 64 + 64, 0);
  std::memcpy(b.data() + 72, peer, std::strlen(peer));
  const int32_t size[2] = {720, 320};
  const double params[5] = {0.5, 5.0, 80.0, 0.0, static_cast<double>(role)};
  const auto* sp = reinterpret_cast<const uint8_t*>(size);
  b.insert(b.end(), sp, sp + sizeof size);
  const auto* pp = reinterpret_cast<const uint8_t*>(params);
  b.insert(b.end(), pp, pp + sizeof params);
  b.insert(b.end(), 4, 0);  // bypass word
  return b;
}

// The loaded bundle and a sending peer that every receiver follows.
struct Bench {
  std::unique_ptr<vst3host::Module> module;
  OndrelSHM peer;
  Bench() {
    std::string err;
    module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
    if (peer.Open() && LockRegistry(peer.GetRegistry(), 100, 1)) {
      CopyName(peer.OwnSlot()->name, "BenchPeer");
      peer.OwnSlot()->envDiff = 0.3f;
      UnlockRegistry(peer.GetRegistry());
    }
  }
};

Bench& TheBench() {
  static Bench b;
  return b;
}

// One instance called the way a DAW calls it: buffers and records prepared up front, the
// process call alone in the loop.
class Instance {
 public:
  Instance(int role, bool use64) : mUse64(use64) {
    std::string err;
    mPlugin = vst3host::Plugin::Create(*TheBench().module, &err);
    if (!mPlugin || !mPlugin->Setup(kRate, kMaxBlock, use64) || !mPlugin->SetState(StateFor(role, "BenchPeer")))
      mPlugin.reset();
    for (auto* v : {&mIn64[0], &mIn64[1], &mOut64[0], &mOut64[1], &mSc64}) v->assign(kMaxBlock, 0.0);
    for (auto* v : {&mIn32[0], &mIn32[1], &mOut32[0], &mOut32[1], &mSc32}) v->assign(kMaxBlock, 0.0f);
    mChanges = vst3host::ParameterChanges::Make();
  }
  bool ok() const { return mPlugin != nullptr; }

  // Copies a block of input into the instance's input buffers.
  void Load(const double* l, const double* r, int n) {
    for (int i = 0; i < n; ++i) {
      mIn64[0][static_cast<size_t>(i)] = l[i];
      mIn64[1][static_cast<size_t>(i)] = r[i];
      mIn32[0][static_cast<size_t>(i)] = static_cast<float>(l[i]);
      mIn32[1][static_cast<size_t>(i)] = static_cast<float>(r[i]);
    }
  }

  void Process(int n) {
    void* in[2] = {Buf(mIn32[0], mIn64[0]), Buf(mIn32[1], mIn64[1])};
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
    mPlugin->Processor()->process(data);
    benchmark::DoNotOptimize(out[0]);
  }

 private:
  void* Buf(std::vector<float>& f, std::vector<double>& d) {
    return mUse64 ? static_cast<void*>(d.data()) : static_cast<void*>(f.data());
  }
  bool mUse64;
  std::unique_ptr<vst3host::Plugin> mPlugin;
  vst3host::Ref<vst3host::ParameterChanges> mChanges;
  std::vector<double> mIn64[2], mOut64[2], mSc64;
  std::vector<float> mIn32[2], mOut32[2], mSc32;
};

std::vector<double> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-0.5, 0.5);
  std::vector<double> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

void Report(benchmark::State& st, const std::string& key, double ns, int n) {
  gNsPerBlock[key] = ns;
  st.counters["ns_sample"] = ns / n;
}

void BM_Floor(benchmark::State& st, int role) {
  const int n = static_cast<int>(st.range(0));
  auto l = Noise(static_cast<size_t>(n), 1), r = Noise(static_cast<size_t>(n), 2);
  std::vector<double> ol(static_cast<size_t>(n)), orr(static_cast<size_t>(n));
  double* in[2] = {l.data(), r.data()};
  double* out[2] = {ol.data(), orr.data()};
  auto s = std::make_unique<FloorState>();
  const double t0 = Now();
  for (auto _ : st) {
    FloorBlock(*s, role, in, out, n);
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
  auto l = Noise(static_cast<size_t>(n), 1), r = Noise(static_cast<size_t>(n), 2);
  inst.Load(l.data(), r.data(), n);
  for (int i = 0; i < 20; ++i) inst.Process(n);
  const double t0 = Now();
  for (auto _ : st) inst.Process(n);
  const double ns = (Now() - t0) / static_cast<double>(st.iterations());
  Report(st, Key(use64 ? "bundle64" : "bundle32", role, n), ns, n);
  auto floor = gNsPerBlock.find(Key("floor", role, n));
  if (floor != gNsPerBlock.end()) st.counters["x_floor"] = ns / floor->second;
}

// Role Both at 512: cycling through noise blocks, or through a loud burst followed by 12 s
// of silence during which the followers decay toward zero.
void BM_AfterBurst(benchmark::State& st, bool silence) {
  constexpr int n = 512;
  constexpr int kCycle = 1200;
  Instance inst(kBoth, false);
  if (!inst.ok()) {
    st.SkipWithError("bundle not loaded");
    return;
  }
  const auto noiseL = Noise(n * 16, 3), noiseR = Noise(n * 16, 4);
  const std::vector<double> loud(n, 0.95), quiet(n, 0.0);
  int block = 0;
  auto feed = [&] {
    if (!silence) {
      const size_t at = static_cast<size_t>(block % 16) * n;
      inst.Load(noiseL.data() + at, noiseR.data() + at, n);
    } else {
      inst.Load(block % kCycle < 4 ? loud.data() : quiet.data(), block % kCycle < 4 ? loud.data() : quiet.data(), n);
    }
    ++block;
  };
  double ns = 0;
  for (auto _ : st) {
    st.PauseTiming();
    feed();
    st.ResumeTiming();
    const double t0 = Now();
    inst.Process(n);
    ns += Now() - t0;
  }
  ns /= static_cast<double>(st.iterations());
  Report(st, silence ? "afterburst" : "signal", ns, n);
  auto signal = gNsPerBlock.find("signal");
  if (silence && signal != gNsPerBlock.end()) st.counters["x_signal"] = ns / signal->second;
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
  benchmark::RegisterBenchmark("Both512/Signal", [](benchmark::State& st) { BM_AfterBurst(st, false); });
  benchmark::RegisterBenchmark("Both512/SilenceAfterBurst", [](benchmark::State& st) { BM_AfterBurst(st, true); })
      ->Iterations(48000);
}

}  // namespace

int main(int argc, char** argv) {
  // A segment of the benchmark's own, so it never meets a test run or another benchmark.
  setenv("ONDREL_REGISTRY_SUFFIX", "_process_bench", 0);
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
