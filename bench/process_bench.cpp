// The audio callback through the built bundle, per role, sample format and block size, now
// and as it was before the float path and the short chains (the former block work, which the
// bench build keeps behind ONDREL_TEST_FORMER_AUDIO_PATH), beside floors written here: the
// least work each role's arithmetic needs, inline, on the host's floats, without registry,
// framework or calls, and with the same safety (non-finite samples, the followers' floor).
//   Copy      both channels copied: what touching a block costs at all
//   Sender    the followers as short chains (magnitudes ahead, each follower the larger of
//             its attack and release candidates), decimation into a ring, the pass-through
//   Receiver  the gain glide in closed form over the block's one target, times the input
//   Both      Sender then Receiver on the same block
// Counters:
//   x_floor   bundle time / floor time for the same role and block size
//   x_former  bundle time now / the former block work, same role, format and block size
//   x_signal  silence right after a loud burst / ordinary signal (subnormal trouble shows
//             up here as a large factor)
//   ns_sample time per sample frame
// Last, a summary at block 512 from interleaved rounds (medians of thread CPU), with the
// ratios the audio path is held to.
#include "bench/OwnSegment.h"
#include "registry/OndrelSHM.h"
#include "registry/Registry.h"
#include "registry/RegistryView.h"
#include "registry/StopSignal.h"
#include "tools/vst3host/Vst3Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel;

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 4096;
enum Role { kSender = 0, kReceiver = 1, kBoth = 2, kCopy = 3 };
const char* const kRoleNames[] = {"Sender", "Receiver", "Both", "Copy"};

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

// ---- The floors -----------------------------------------------------------------------

constexpr int kSpan = 256;  // powers tabled for the glide; magnitudes worked out ahead

struct FloorState {
  float fastAttack, fastRelease, slowAttack, slowRelease, decimStep, gainUp, gainDown, target;
  float fast = 0, slow = 0, phase = 0, peak = 0, gain = 1;
  float rise[kSpan], fall[kSpan];  // (1 - k)^(j + 1)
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
    double up = 1.0, down = 1.0;
    for (int j = 0; j < kSpan; ++j) {
      up *= 1.0 - gainUp;
      down *= 1.0 - gainDown;
      rise[j] = static_cast<float>(up);
      fall[j] = static_cast<float>(down);
    }
  }
};

void FloorCopy(const float* inL, const float* inR, float* outL, float* outR, int n) {
  std::memcpy(outL, inL, sizeof(float) * static_cast<size_t>(n));
  std::memcpy(outR, inR, sizeof(float) * static_cast<size_t>(n));
}

// The sender's work: magnitudes of a stretch ahead, then the two followers side by side,
// each chain a multiply, an add and a max per sample; the onset's peak per envelope point
// into a ring; the audio passed through.
void FloorSender(FloorState& s, const float* inL, const float* inR, float* outL, float* outR,
                 int n) {
  const float fa = s.fastAttack, fr = s.fastRelease, sa = s.slowAttack, sr = s.slowRelease;
  const float fak = 1.0f - fa, frk = 1.0f - fr, sak = 1.0f - sa, srk = 1.0f - sr;
  const float step = s.decimStep;
  float fast = s.fast, slow = s.slow, phase = s.phase, peak = s.peak;
  float batch[256];
  int pending = 0;
  float x[kSpan];
  for (int at = 0; at < n; at += kSpan) {
    const int len = std::min(kSpan, n - at);
    int bad = 0;
    for (int i = 0; i < len; ++i) {
      const float m = std::fabs(inL[at + i] + inR[at + i]) * 0.5f;
      x[i] = m;
      bad |= !(m <= std::numeric_limits<float>::max());
    }
    benchmark::DoNotOptimize(bad);  // noise never has one; the bundle takes the same branch
    for (int from = 0; from < len; from += 32) {
      const int to = std::min(len, from + 32);
      for (int i = from; i < to; ++i) {
        const float xi = x[i];
        fast = std::max(fak * fast + fa * xi, frk * fast + fr * xi);
        slow = std::max(sak * slow + sa * xi, srk * slow + sr * xi);
        const float diff = fast - slow;
        peak = diff > peak ? diff : peak;
        phase += step;
        if (phase >= 1.0f) {
          phase -= 1.0f;
          batch[pending++] = peak;
          peak = 0.0f;
        }
      }
      if (fast < 1e-30f) fast = 0.0f;
      if (slow < 1e-30f) slow = 0.0f;
    }
  }
  for (int k = 0; k < pending; ++k)
    s.ring[(s.writeCount + static_cast<uint32_t>(k)) & 8191u] = batch[k];
  s.writeCount += static_cast<uint32_t>(pending);
  s.fast = fast;
  s.slow = slow;
  s.phase = phase;
  s.peak = peak;
  for (int i = 0; i < n; ++i) {
    const float l = inL[i], r = inR[i];
    outL[i] = std::isfinite(l) ? l : 0.0f;
    outR[i] = std::isfinite(r) ? r : 0.0f;
  }
}

// The receiver's work: over the block's one target the gain is target + (gain - target)
// (1 - k)^n, so each sample is a multiply and an add for the gain and one per channel.
void FloorReceiver(FloorState& s, const float* inL, const float* inR, float* outL, float* outR,
                   int n) {
  const float target = s.target;
  float g = s.gain;
  for (int at = 0; at < n; at += kSpan) {
    const int len = std::min(kSpan, n - at);
    const float* p = target > g ? s.rise : s.fall;
    const float d = g - target;
    for (int i = 0; i < len; ++i) {
      const float gi = target + d * p[i];
      const float l = inL[at + i] * gi, r = inR[at + i] * gi;
      outL[at + i] = std::isfinite(l) ? l : 0.0f;
      outR[at + i] = std::isfinite(r) ? r : 0.0f;
    }
    g = target + d * p[len - 1];
  }
  s.gain = g;
}

void FloorBlock(FloorState& s, int role, const float* inL, const float* inR, float* outL,
                float* outR, int n) {
  if (role == kCopy) {
    FloorCopy(inL, inR, outL, outR, n);
    return;
  }
  if (role != kReceiver) FloorSender(s, inL, inR, outL, outR, n);
  if (role != kSender) FloorReceiver(s, inL, inR, outL, outR, n);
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

// The loaded bundle and a sending peer that every receiver follows. The peer beats like a
// live instance: without its heartbeat thread its stamp would go stale ten seconds in, every
// receiver would drop the link, and the rest of the run would time receivers hunting for a
// lost peer instead of following one.
struct Bench {
  std::unique_ptr<vst3host::Module> module;
  OndrelSHM peer;
  StopSignal stopPeer;
  std::thread peerBeat;
  Bench() {
    std::string err;
    module = vst3host::Module::Load(ONDREL_BUNDLE_DIR, &err);
    SlotInit init;
    init.name = "BenchPeer";
    if (peer.Open(init)) {
      peer.AppendEnvelope(nullptr, 0, 0.0f, 0.0f, 0.3f, RegistryLock::kLong);
      peerBeat = std::thread([this] { peer.HeartbeatLoop(stopPeer); });
    }
  }
  ~Bench() {
    stopPeer.RequestStop();
    if (peerBeat.joinable()) peerBeat.join();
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
  // With `timeline`, every block carries a running transport's process context; `former`
  // makes an instance that does the block's work as it was done before.
  Instance(int role, bool use64, bool former = false, const char* peer = "BenchPeer",
           const char* name = "", bool timeline = false)
      : mUse64(use64), mTimeline(timeline) {
    std::string err;
    if (!TheBench().module) return;
    // Read by the instance when it is made (test seams of the bench build).
    if (former) setenv("ONDREL_TEST_FORMER_AUDIO_PATH", "1", 1);
    mPlugin = vst3host::Plugin::Create(*TheBench().module, &err);
    unsetenv("ONDREL_TEST_FORMER_AUDIO_PATH");
    if (!mPlugin || !mPlugin->Setup(kRate, kMaxBlock, use64) ||
        !mPlugin->SetState(StateFor(role, peer, name)))
      mPlugin.reset();
    for (auto* v : {&mOut64[0], &mOut64[1], &mSc64}) v->assign(kMaxBlock, 0.0);
    for (auto* v : {&mOut32[0], &mOut32[1], &mSc32}) v->assign(kMaxBlock, 0.0f);
    mChanges = vst3host::ParameterChanges::Make();
    Prepare();
  }
  bool ok() const { return mPlugin != nullptr; }

  void Process(Signal& sig, int n) {
    const size_t at = sig.Next(n);
    mIn[0] =
        mUse64 ? static_cast<void*>(sig.l.data() + at) : static_cast<void*>(sig.lf.data() + at);
    mIn[1] =
        mUse64 ? static_cast<void*>(sig.r.data() + at) : static_cast<void*>(sig.rf.data() + at);
    mData.numSamples = n;
    if (mTimeline) {
      mContext.projectTimeSamples = mContext.continousTimeSamples = mPosition;
      mPosition += n;
    }
    mPlugin->Processor()->process(mData);
    benchmark::DoNotOptimize(mOut[0]);
  }

 private:
  void* Buf(std::vector<float>& f, std::vector<double>& d) {
    return mUse64 ? static_cast<void*>(d.data()) : static_cast<void*>(f.data());
  }
  // The host's records for every call, as a DAW keeps them: only the input's place in the
  // signal, the length and the position change from call to call.
  void Prepare() {
    mSc[0] = mSc[1] = Buf(mSc32, mSc64);
    mOut[0] = Buf(mOut32[0], mOut64[0]);
    mOut[1] = Buf(mOut32[1], mOut64[1]);
    mInputs[0].numChannels = 2;
    mInputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(mIn);
    mInputs[1].numChannels = 2;
    mInputs[1].channelBuffers32 = reinterpret_cast<Sample32**>(mSc);
    mOutputs[0].numChannels = 2;
    mOutputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(mOut);
    mData.processMode = kRealtime;
    mData.symbolicSampleSize = mUse64 ? kSample64 : kSample32;
    mData.numInputs = 2;
    mData.numOutputs = 1;
    mData.inputs = mInputs;
    mData.outputs = mOutputs;
    mData.inputParameterChanges = mChanges.get();
    if (mTimeline) {
      mContext.state = ProcessContext::kContTimeValid | ProcessContext::kPlaying;
      mContext.sampleRate = kRate;
      mData.processContext = &mContext;
    }
  }
  bool mUse64;
  bool mTimeline = false;
  int64_t mPosition = 0;
  std::unique_ptr<vst3host::Plugin> mPlugin;
  vst3host::Ref<vst3host::ParameterChanges> mChanges;
  std::vector<double> mOut64[2], mSc64;
  std::vector<float> mOut32[2], mSc32;
  void* mIn[2] = {};
  void* mSc[2] = {};
  void* mOut[2] = {};
  AudioBusBuffers mInputs[2]{};
  AudioBusBuffers mOutputs[1]{};
  ProcessData mData{};
  ProcessContext mContext{};
};

// A floor with its own state and output, walking the same signal as the instances.
class Floor {
 public:
  explicit Floor(int role) : mRole(role), mState(std::make_unique<FloorState>()) {
    mOutL.assign(kMaxBlock, 0.0f);
    mOutR.assign(kMaxBlock, 0.0f);
  }
  void Process(Signal& sig, int n) {
    const size_t at = sig.Next(n);
    FloorBlock(*mState, mRole, sig.lf.data() + at, sig.rf.data() + at, mOutL.data(), mOutR.data(),
               n);
    benchmark::DoNotOptimize(mOutL.data());
    benchmark::ClobberMemory();
  }

 private:
  int mRole;
  std::unique_ptr<FloorState> mState;
  std::vector<float> mOutL, mOutR;
};

void Report(benchmark::State& st, const std::string& key, double ns, int n) {
  gNsPerBlock[key] = ns;
  st.counters["ns_sample"] = ns / n;
}

void Compare(benchmark::State& st, const char* counter, double ns, const std::string& key) {
  auto other = gNsPerBlock.find(key);
  if (other != gNsPerBlock.end()) st.counters[counter] = ns / other->second;
}

void BM_Floor(benchmark::State& st, int role) {
  const int n = static_cast<int>(st.range(0));
  Signal& sig = Noise();
  Floor floor(role);
  const double t0 = Now();
  for (auto _ : st) floor.Process(sig, n);
  Report(st, Key("floor", role, n), (Now() - t0) / static_cast<double>(st.iterations()), n);
}

std::string BundleKey(int role, bool use64, bool former, int n) {
  return Key(former ? (use64 ? "former64" : "former32") : (use64 ? "bundle64" : "bundle32"), role,
             n);
}

void BM_Bundle(benchmark::State& st, int role, bool use64, bool former) {
  const int n = static_cast<int>(st.range(0));
  Instance inst(role, use64, former);
  if (!inst.ok()) {
    st.SkipWithError("bundle not loaded");
    return;
  }
  Signal& sig = Noise();
  for (int i = 0; i < 20; ++i) inst.Process(sig, n);
  const double t0 = Now();
  for (auto _ : st) inst.Process(sig, n);
  const double ns = (Now() - t0) / static_cast<double>(st.iterations());
  Report(st, BundleKey(role, use64, former, n), ns, n);
  Compare(st, "x_floor", ns, Key("floor", role, n));
  if (!former) Compare(st, "x_former", ns, BundleKey(role, use64, true, n));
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
  if (silence) Compare(st, "x_signal", ns, "signal");
}

// A Receiver following a Sender of this process on a running timeline: the Sender runs eight
// blocks ahead (untimed), then the Receiver's eight blocks take its values where they
// occurred. Only the Receiver's calls are timed.
void BM_TimelineReceiver(benchmark::State& st, bool use64, bool former) {
  const int n = static_cast<int>(st.range(0));
  constexpr int kAhead = 8;
  // A sender name per variant, so a receiver never meets the sender of an earlier one.
  const std::string name =
      std::string("TimelineSender") + (use64 ? "64" : "32") + (former ? "Former" : "");
  Instance sender(kSender, use64, former, "", name.c_str(), true);
  Instance receiver(kReceiver, use64, former, name.c_str(), "", true);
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
  const std::string what =
      std::string(former ? "formertimeline" : "timeline") + (use64 ? "64" : "32");
  Report(st, Key(what.c_str(), kReceiver, n), ns, n);
  Compare(st, "x_floor", ns, Key("floor", kReceiver, n));
  if (!former)
    Compare(st, "x_former", ns, Key(use64 ? "formertimeline64" : "formertimeline32", kReceiver, n));
}

void Register() {
  const std::vector<int64_t> blocks = {64, 512, 2048, 4096};
  for (int role : {kCopy, kSender, kReceiver, kBoth}) {
    auto* f = benchmark::RegisterBenchmark((std::string("Floor/") + kRoleNames[role]).c_str(),
                                           [role](benchmark::State& st) { BM_Floor(st, role); });
    for (auto b : blocks) f->Arg(b);
  }
  for (bool use64 : {false, true}) {
    for (bool former : {true, false}) {
      for (int role : {kSender, kReceiver, kBoth}) {
        const std::string name =
            std::string(former ? "Former" : "Bundle") + (use64 ? "64/" : "32/") + kRoleNames[role];
        auto* b = benchmark::RegisterBenchmark(
            name.c_str(),
            [role, use64, former](benchmark::State& st) { BM_Bundle(st, role, use64, former); });
        for (auto n : blocks) b->Arg(n);
      }
    }
  }
  for (bool use64 : {false, true}) {
    for (bool former : {true, false}) {
      const std::string name =
          std::string(former ? "FormerTimeline" : "Timeline") + (use64 ? "64" : "32") + "/Receiver";
      benchmark::RegisterBenchmark(
          name.c_str(),
          [use64, former](benchmark::State& st) { BM_TimelineReceiver(st, use64, former); })
          ->Arg(64)
          ->Arg(512)
          ->Arg(4096);
    }
  }
  // Both walk the same number of blocks: eight times 12.04 s of audio, each time the whole
  // decay after the burst.
  benchmark::RegisterBenchmark("Both512/Signal", [](benchmark::State& st) {
    BM_AfterBurst(st, false);
  })->Iterations(8 * 1129);
  benchmark::RegisterBenchmark("Both512/SilenceAfterBurst", [](benchmark::State& st) {
    BM_AfterBurst(st, true);
  })->Iterations(8 * 1129);
}

// ---- The summary ----------------------------------------------------------------------------

// How many of the bundle's instances follow the bench's peer once the rounds are done: a
// receiver that has lost its peer hunts for it by name every block, and its figures would be
// of that, not of the receiver's work.
std::string FollowingThePeer() {
  RegistryView view;
  std::string why;
  if (!view.Attach(why)) return "registry not readable: " + why;
  RegistryLock lock = view.Lock(RegistryLock::kLong);
  if (!lock) return "registry lock not taken";
  const Registry& reg = *view.Get();
  uint64_t peer = 0;
  for (const InstanceSlot& slot : reg.slots)
    if (slot.active == 1 && std::strcmp(slot.name, "BenchPeer") == 0) peer = slot.id;
  int following = 0, others = 0;
  for (const InstanceSlot& slot : reg.slots) {
    if (slot.active != 1 || slot.id == peer) continue;
    (peer != 0 && slot.followedId == peer ? following : others) += 1;
  }
  return "instances following the bench's peer at the end: " + std::to_string(following) +
         " of " + std::to_string(following + others) +
         (others == 0 ? "" : "   (NOT ALL: these figures include receivers without a peer)");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Block 512: many short rounds, each measuring every variant once, a role's floor, its bundle
// now and its former work back to back, so that a machine busy with other work weighs on the
// figures compared alike. Each time is the median of its rounds; each ratio the median of the
// ratios within the rounds.
void Summary() {
  constexpr int n = 512;
  constexpr int kRounds = 101;
  constexpr int kBlocksPerRound = 100;
  using Series = std::vector<double>;  // ns per frame, one per round
  struct Variant {
    std::function<void(Signal&)> run;
    Series ns;
  };
  Floor floors[4] = {Floor(kSender), Floor(kReceiver), Floor(kBoth), Floor(kCopy)};
  std::vector<std::unique_ptr<Instance>> instances;
  Variant floor[4];             // by role; kCopy last
  Variant bundle[2][2][3];      // [64-bit][former][role]
  std::vector<Variant*> order;  // per round, each role's floor, now and former together
  bool ok = true;
  for (int role : {kSender, kReceiver, kBoth, kCopy}) {
    Floor* f = &floors[role];
    floor[role].run = [f](Signal& sig) { f->Process(sig, n); };
    order.push_back(&floor[role]);
    if (role == kCopy) break;
    for (bool use64 : {false, true}) {
      for (bool former : {false, true}) {
        instances.push_back(std::make_unique<Instance>(role, use64, former));
        Instance* inst = instances.back().get();
        ok &= inst->ok();
        Variant& v = bundle[use64][former][role];
        v.run = [inst](Signal& sig) { inst->Process(sig, n); };
        order.push_back(&v);
      }
    }
  }
  if (!ok) {
    std::printf("process_bench summary: bundle not loaded\n");
    return;
  }
  Signal& sig = Noise();
  // Past the receivers' first 100 ms, after which the bench's peer counts as silent.
  for (Variant* v : order)
    for (int i = 0; i < 400; ++i) v->run(sig);
  for (int r = 0; r < kRounds; ++r) {
    for (Variant* v : order) {
      const double t0 = Now();
      for (int i = 0; i < kBlocksPerRound; ++i) v->run(sig);
      v->ns.push_back((Now() - t0) / (kBlocksPerRound * n));
    }
  }
  const std::string following = FollowingThePeer();
  auto ratio = [&](const Series& a, const Series& b) {
    Series q;
    for (size_t i = 0; i < a.size(); ++i) q.push_back(a[i] / b[i]);
    return Median(q);
  };
  auto pair = [&](bool use64, bool former) {
    Series sum;
    for (int r = 0; r < kRounds; ++r)
      sum.push_back(bundle[use64][former][kSender].ns[size_t(r)] +
                    bundle[use64][former][kReceiver].ns[size_t(r)]);
    return sum;
  };

  std::printf(
      "\nprocess_bench summary: block %d at 48 kHz, thread CPU per stereo frame (ns), medians "
      "of %d interleaved rounds\n",
      n, kRounds);
  std::printf(
      "  floors: copy %.3f, short-chain sender %.3f, closed-form receiver %.3f, both %.3f\n",
      Median(floor[kCopy].ns), Median(floor[kSender].ns), Median(floor[kReceiver].ns),
      Median(floor[kBoth].ns));
  std::printf("  %-10s %-7s %8s %8s %8s %11s %11s\n", "role", "format", "now", "former", "floor",
              "now/floor", "now/former");
  for (bool use64 : {false, true}) {
    for (int role : {kSender, kReceiver, kBoth}) {
      const Series& now = bundle[use64][false][role].ns;
      const Series& former = bundle[use64][true][role].ns;
      std::printf("  %-10s %-7s %8.3f %8.3f %8.3f %10.2fx %10.2fx\n", kRoleNames[role],
                  use64 ? "64-bit" : "32-bit", Median(now), Median(former), Median(floor[role].ns),
                  ratio(now, floor[role].ns), ratio(now, former));
    }
  }
  for (bool use64 : {false, true}) {
    const Series now = pair(use64, false), former = pair(use64, true);
    std::printf("  pair (Sender + Receiver), %s: now %.3f, former %.3f: %.2fx%s\n",
                use64 ? "64-bit" : "32-bit", Median(now), Median(former), ratio(now, former),
                use64 ? "" : "   (held to <= 0.45x)");
  }
  std::printf("  %s\n", following.c_str());
  std::printf("  32-bit Receiver / closed-form floor: %.2fx   (held to <= 2x)\n",
              ratio(bundle[false][false][kReceiver].ns, floor[kReceiver].ns));
  std::printf("  32-bit Sender / short-chain floor:   %.2fx   (held to <= 1.15x)\n",
              ratio(bundle[false][false][kSender].ns, floor[kSender].ns));
}

}  // namespace

int main(int argc, char** argv) {
  ondrel_bench::UseOwnSegment("_process_bench");
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  return 0;
}
