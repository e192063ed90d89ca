// A product-free plug-in that exercises the framework: a gain with a few parameter kinds,
// an "editor" without a window that lives on the host's run loop, and a record of every
// framework call it received (see ProbeDiag.h).
#include "ProbeDiag.h"
#include "framework/iplug/IPlugVST3.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Shared by all instances and never counted down, so it tells how many were made, not how many are
// alive.
std::atomic<int> sConstructed{0};

iplug::Config MakeConfig() {
  iplug::Config c;
  c.nParams = probe::kNumParams;
  c.channelIOStr = "2-2 2.2-2";
  c.pluginName = "FwProbe";
  c.productName = "FwProbe";
  c.mfrName = "Probe Works";
  // Packs version 2.3.7 with one byte each for the last two parts, giving 0x020307.
  c.vendorVersion = (2 << 16) | (3 << 8) | 7;
  c.uniqueID = 0x50726231;  // 'Prb1'
  c.mfrID = 0x50726257;     // 'PrbW'
  c.latency = 64;
  c.plugHasUI = true;
  c.plugWidth = 400;
  c.plugHeight = 200;
  c.plugHostResize = true;
  c.vst3ProductWords[0] = 0x11223344;
  c.vst3ProductWords[1] = 0x55667788;
  c.vst3Subcategory = "Fx|Tools";
  c.mfrURL = "https://probe.invalid";
  c.mfrEmail = "probe@probe.invalid";
  return c;
}

// The common base configuration. MakePlug changes only a copy of it, so a knob set for one
// instance does not leak into the next.
const iplug::Config kConfig = MakeConfig();

// The plug-in is also its own run-loop client, so ticks and descriptor events arrive on the same
// object as audio and editor calls. Its overrides note what they saw in mDiag, which leaves
// through SerializeState.
class Probe final : public iplug::IPlugVST3, public iplug::IRunLoopClient {
 public:
  // The names given to Mode and Action must stay in the order of their enums in ProbeDiag.h,
  // because Render and OnRunLoopTimer compare the plain integer values.
  Probe(const iplug::InstanceInfo& info, const iplug::Config& config) : IPlugVST3(info, config) {
    GetParam(probe::kGain)->InitDouble("Gain", 1.0, 0.0, 4.0, 0.01, "x");
    GetParam(probe::kMode)->InitEnum("Mode", 0, {"Scale", "Sidechain", "Constant"});
    GetParam(probe::kCount)->InitInt("Count", 3, 0, 10);
    GetParam(probe::kEnabled)->InitBool("Enabled", true);
    GetParam(probe::kAction)
        ->InitEnum("Action", 0,
                   {"None", "DetachInTick", "ResizeInTick", "ReattachInTick", "EditInTick",
                    "InformInTick"});
    GetParam(probe::kFloatPath)->InitBool("Float path", true);
    SetTailSize(12345);
    // Clears the padding between members too, since the record is later copied into the state byte
    // for byte.
    std::memset(&mDiag, 0, sizeof mDiag);
    mDiag.magic = 0x44494147;
    // Zero is a valid descriptor, so "none" has to be -1.
    mDiag.eventFd = -1;
    mDiag.constructed = ++sConstructed;
  }
  ~Probe() override { CloseFd(); }

  // The descriptor has to exist before AttachRunLoop, which is given its number. Whether the
  // registration is active is asked afterwards, and the answer is no when the host has offered no
  // run loop so far.
  void* OpenWindow(void* parent) override {
    ++mDiag.opens;
    mDiag.lastParent = reinterpret_cast<uint64_t>(parent);
    iplug::IEditorHost* host = GetEditorHost();
    mDiag.editorHostAtOpen = host != nullptr;
    // A second view can open the editor without a close in between; this releases the descriptor
    // of the earlier opening.
    CloseFd();
    mFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    mDiag.eventFd = mFd;
    if (host) {
      host->AttachRunLoop(this, 16, mFd);
      mDiag.runLoopActiveAtOpen = host->RunLoopActive(this);
    }
    return parent;
  }

  void CloseWindow() override {
    ++mDiag.closes;
    // Detaching comes first, so the run loop is told to let go of the descriptor while it is still
    // open.
    if (iplug::IEditorHost* host = GetEditorHost()) host->DetachRunLoop(this);
    CloseFd();
  }

  void OnParentWindowResize(int w, int h) override {
    ++mDiag.parentResizes;
    mDiag.lastResizeW = w;
    mDiag.lastResizeH = h;
    IPlugVST3::OnParentWindowResize(w, h);
  }

  // The height follows from the clamped width and the proposed height is ignored: 2000 by 50
  // becomes 1000 by 500. The result is true only if the size already fitted, as 500 by 250 does.
  bool ConstrainEditorResize(int& w, int& h) const override {
    const int ow = w, oh = h;
    w = w < 200 ? 200 : (w > 1000 ? 1000 : w);
    h = w / 2;
    return ow == w && oh == h;
  }

  void OnParamChange(int idx) override {
    // The index is used on arrays of kNumParams entries, so anything outside them is dropped.
    if (idx < 0 || idx >= probe::kNumParams) return;
    ++mDiag.paramChanges[idx];
    mDiag.valueAtChange[idx] = GetParam(idx)->Value();
  }

  void OnReset() override {
    // The gate comes before the record is touched, so while a test holds it the counter and rates
    // still show the previous reset.
    HoldAtGate();
    ++mDiag.resets;
    mDiag.sampleRate = GetSampleRate();
    mDiag.blockSize = GetBlockSize();
  }

  void ProcessBlock(double** in, double** out, int n) override {
    Record(n, false, in[0], out[0]);
    Render(in, out, n);
  }

  // With "Float path" on, the same work on the host's floats, each sample widened to double
  // and rounded once, as the adapter's conversion does; off, the adapter converts.
  bool ProcessBlockFloat(float** in, float** out, int n) override {
    // Declining happens before Record, so a block that the adapter then converts is counted once,
    // by ProcessBlock.
    if (GetParam(probe::kFloatPath)->Int() == 0) return false;
    Record(n, true, in[0], out[0]);
    Render(in, out, n);
    return true;
  }

  void Record(int n, bool floats, const void* in0, const void* out0) {
    ++mDiag.processCalls;
    mDiag.lastFrames = n;
    // Reads the SSE control register on the calling thread, which shows the rounding and denormal
    // modes in force during the block.
    mDiag.mxcsrInProcess = _mm_getcsr();
    const iplug::ITimeInfo& t = GetTimeInfo();
    // The count was raised above, so call 1 lands in slot 0 and call 17 in slot 16 % 16 = 0,
    // replacing it.
    probe::Call& call = mDiag.calls[(mDiag.processCalls - 1) % probe::kCallsKept];
    call = {n,
            t.mValid,
            t.mContinuousValid,
            t.mProjectValid,
            t.mPlaying,
            t.mCycleActive,
            t.mContinuousSamples,
            t.mProjectSamples,
            floats,
            reinterpret_cast<uint64_t>(in0),
            reinterpret_cast<uint64_t>(out0)};
  }

  template <typename Sample>
  void Render(Sample** in, Sample** out, int n) {
    // Gain and mode are read once, so they hold for the whole block.
    const double gain = GetParam(probe::kGain)->Value();
    const int mode = GetParam(probe::kMode)->Int();
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) {
        // The sidechain channels follow the two main inputs: output 0 copies input 2 and output 1
        // copies input 3.
        if (mode == probe::kModeSidechain) out[c][i] = in[2 + c][i];
        else if (mode == probe::kModeConstant) out[c][i] = static_cast<Sample>(gain);
        else out[c][i] = static_cast<Sample>(static_cast<double>(in[c][i]) * gain);
      }
    }
  }

  // The tests find the record by offset: 4 bytes of magic and six doubles put it at byte 52.
  // Changing the order or the number of parameters moves it.
  bool SerializeState(iplug::IByteChunk& chunk) const override {
    const uint32_t magic = 0x31425250;  // "PRB1" on disk
    chunk.Put(&magic);
    SerializeParams(chunk);
    chunk.Put(&mDiag);
    return true;
  }

  int UnserializeState(const iplug::IByteChunk& chunk, int pos) override {
    uint32_t magic = 0;
    pos = chunk.Get(&magic, pos);
    // Foreign or too short data is turned away before any parameter is touched.
    if (pos < 0 || magic != 0x31425250) return -1;
    pos = UnserializeParams(chunk, pos);
    // Runs before the length check, so the reset is announced even when the chunk ends inside the
    // parameters.
    OnParamReset(iplug::kPresetRecall);
    if (pos < 0) return -1;
    // The stored record is read only to step over it, so restoring a state leaves the live
    // counters alone. A chunk without the record is accepted and ends after the parameters.
    probe::Diag ignored;
    const int after = chunk.Get(&ignored, pos);
    return after < 0 ? pos : after;
  }

  void OnRunLoopTimer() override {
    ++mDiag.ticks;
    // As a product's editor tick does: what the host could not hear inside its own calls.
    DeliverHeldHostCalls();
    iplug::IEditorHost* host = GetEditorHost();
    if (!host) return;
    // Noted before the action runs, so it shows the registration as the tick found it.
    mDiag.runLoopActiveAtTick = host->RunLoopActive(this);
    mDiag.contentScale = host->ContentScale();
    switch (GetParam(probe::kAction)->Int()) {
      case probe::kActDetachInTick: host->DetachRunLoop(this); break;
      case probe::kActResizeInTick: {
        // Each such tick widens the editor by 20 and keeps the 2:1 rule, for example from 400 by
        // 200 to 420 by 210.
        const int w = GetEditorWidth() + 20;
        mDiag.resizeAccepted = EditorResizeFromUI(w, w / 2, true);
        break;
      }
      // Attaches the same client and descriptor again without detaching first, so the editor host
      // has to replace the old registration.
      case probe::kActReattachInTick: host->AttachRunLoop(this, 16, mFd); break;
      case probe::kActEditInTick:
        BeginInformHostOfParamChange(probe::kGain);
        SendParameterValueFromUI(probe::kGain, probe::kEditGain1);
        SendParameterValueFromUI(probe::kGain, probe::kEditGain2);
        EndInformHostOfParamChange(probe::kGain);
        BeginInformHostOfParamChange(probe::kMode);
        // Three modes sit at 0, 0.5 and 1, so 0.8 falls between the last two steps.
        SendParameterValueFromUI(probe::kMode, probe::kEditMode);
        EndInformHostOfParamChange(probe::kMode);
        BeginInformHostOfParamChange(probe::kGain);
        SendParameterValueFromUI(probe::kGain, probe::kEditGainOver);
        // NaN compares false with both ends of a range, so it tests a different path from the too
        // large value before it.
        SendParameterValueFromUI(probe::kGain, std::nan(""));
        EndInformHostOfParamChange(probe::kGain);
        // Not parameters: nothing reaches the host.
        BeginInformHostOfParamChange(probe::kNumParams);
        SendParameterValueFromUI(-1, 0.5);
        EndInformHostOfParamChange(probe::kNumParams);
        break;
      case probe::kActInformInTick: InformHostOfParamValuesChanged(); break;
      default: break;
    }
  }

  void OnModuleExit() override { ++mDiag.moduleExits; }

  void OnRunLoopFd(int fd) override {
    uint64_t v = 0;
    // The read empties the eventfd's counter, so several writes before it count as one event. With
    // nothing pending the non-blocking read fails and is not counted.
    if (read(fd, &v, sizeof v) == sizeof v) ++mDiag.fdEvents;
  }

 private:
  // FWPROBE_RESET_GATE="<fd>:<fd>": announce entering OnReset by writing a byte to the
  // first descriptor, then wait for a byte on the second, so a test can act on another
  // thread while the framework is inside a set-up.
  static void HoldAtGate() {
    const char* gate = std::getenv("FWPROBE_RESET_GATE");
    int entered = -1, go = -1;
    // Without the variable, or with fewer than two numbers in it, OnReset goes straight on.
    if (!gate || std::sscanf(gate, "%d:%d", &entered, &go) != 2) return;
    const char byte = 1;
    char got = 0;
    // The write comes first, so the test knows the set-up has been entered before it sends the go
    // byte. A failed handshake aborts, as the test's timing would mean nothing after it.
    if (write(entered, &byte, 1) != 1 || read(go, &got, 1) != 1) std::abort();
  }
  void CloseFd() {
    // Setting -1 afterwards makes a repeated call harmless, for example from CloseWindow and then
    // the destructor.
    if (mFd >= 0) close(mFd);
    mFd = -1;
  }
  probe::Diag mDiag;
  int mFd = -1;
};

}  // namespace

const iplug::Config& iplug::GetPlugConfig() { return kConfig; }

// Knobs for failure paths, read per instance: FWPROBE_THROW makes construction throw,
// FWPROBE_NO_UI and FWPROBE_FIXED_SIZE change the instance's editor configuration.
iplug::IPlugVST3* iplug::MakePlug(const iplug::InstanceInfo& info) {
  static std::mutex sMutex;
  // Held through the constructor as well, so instances are built one at a time.
  std::lock_guard<std::mutex> lock(sMutex);
  // Throws before anything is allocated, so a refused construction leaves no instance behind and
  // does not raise the count.
  if (std::getenv("FWPROBE_THROW")) throw std::runtime_error("construction refused");
  iplug::Config c = kConfig;
  if (std::getenv("FWPROBE_NO_UI")) c.plugHasUI = false;
  if (std::getenv("FWPROBE_FIXED_SIZE")) c.plugHostResize = false;
  return new Probe(info, c);
}
