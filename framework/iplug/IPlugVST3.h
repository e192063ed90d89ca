#pragma once
// The plug-in base class. Format-neutral: it holds the configuration, the parameters,
// the editor size and the delegate calls, and knows nothing of the product. The VST3
// adapter (framework/vst3/) wraps one of these in the host-facing COM object and drives
// it; a plug-in derives from it and overrides the virtual operations it needs.
#include "framework/iplug/Config.h"
#include "framework/iplug/IByteChunk.h"
#include "framework/iplug/IParam.h"
#include "framework/iplug/InstanceInfo.h"
#include "framework/iplug/TimeInfo.h"

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

namespace iplug {

// Why a parameter changed; handed to OnParamChange(int, EParamSource).
enum EParamSource {
  kReset = 0,
  kHost = 1,
  kPresetRecall = 2,
  kUI = 3,
  kDelegate = 4,
  kUnknown = 5
};

inline constexpr int kInfiniteTail = INT_MAX;

// Something that wants periodic ticks and readiness of a file descriptor from the
// host's (main-thread) run loop. Called on the host's main thread only.
class IRunLoopClient {
 public:
  virtual ~IRunLoopClient() = default;
  // Main thread: the registered timer fired.
  virtual void OnRunLoopTimer() = 0;
  // Main thread: the registered descriptor is readable.
  virtual void OnRunLoopFd(int fd) = 0;
};

// What the format adapter's view offers the editor. Installed while a view exists; every
// call on the host's main thread.
class IEditorHost {
 public:
  virtual ~IEditorHost() = default;
  // Ask the host to resize the plug-in view to w x h (points). False when refused.
  virtual bool RequestResize(int w, int h) = 0;
  // Register (now, or as soon as the host's run loop is known) a timer and an fd.
  // fd < 0: timer only. Registering the same client again replaces the earlier one.
  virtual void AttachRunLoop(IRunLoopClient* client, int timerIntervalMs, int fd) = 0;
  // Unregister everything of that client. Safe to call when nothing is registered.
  virtual void DetachRunLoop(IRunLoopClient* client) = 0;
  // Whether a host run loop is known and the client's timer is registered.
  virtual bool RunLoopActive(const IRunLoopClient* client) const = 0;
  // Backing pixels per point as the host reported it (1 when never reported).
  virtual float ContentScale() const = 0;
};

// What the format adapter offers the plug-in for telling the host about parameter edits.
// Installed by the adapter for the plug-in's whole life.
class IParamEditHost {
 public:
  virtual ~IParamEditHost() = default;
  // Main thread: a gesture on the parameter begins.
  virtual void BeginEdit(int paramIdx) = 0;
  // Main thread: the parameter now has this normalized value (within a gesture).
  virtual void PerformEdit(int paramIdx, double normalized) = 0;
  // Main thread: the gesture ends.
  virtual void EndEdit(int paramIdx) = 0;
  // Main thread: any number of parameter values changed at once; the host reads them again.
  virtual void ParamValuesChanged() = 0;
  // Main thread, from a callback of the plug-in's own (an editor tick), never inside one of
  // the host's calls: the adapter may now make the calls it held back while the host was
  // busy with one of its own (a state load holds the host's locks). Default: nothing held.
  virtual void DeliverHeldCalls() {}
};

class IPlugVST3 {
 public:
  IPlugVST3(const InstanceInfo& info, const Config& config);
  // Main thread, when the host releases the instance.
  virtual ~IPlugVST3();
  IPlugVST3(const IPlugVST3&) = delete;
  IPlugVST3& operator=(const IPlugVST3&) = delete;

  // ---- Virtual operations, in the order of the virtual table -------------------------
  // Editor delegate, main thread: open inside `parent` (platform window handle); returns
  // the window used.
  virtual void* OpenWindow(void* parent);
  // Main thread: the host removes the view.
  virtual void CloseWindow();
  // Main thread: the host resized the view to width x height.
  virtual void OnParentWindowResize(int width, int height);
  // After a parameter's value changed. Audio thread for automation a process call brings;
  // main thread for the host's controller calls, the editor's gestures and state loads.
  virtual void OnParamChange(int paramIdx);
  // Main thread: adjust w/h to an acceptable size; true when they were acceptable as given.
  virtual bool ConstrainEditorResize(int& width, int& height) const;
  // Main thread.
  virtual bool SerializeState(IByteChunk& chunk) const;
  // Main thread. Returns the position after the last byte consumed, or -1 on failure.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);
  // Audio thread. Never more than GetBlockSize() frames: the adapter cuts longer host
  // blocks into pieces. GetTimeInfo() describes this call's frames. Inputs and outputs are
  // either the same buffers (a host processing in place) or separate ones.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  // Audio thread, for a host that gives 32-bit samples: the same call on the host's own
  // floats (the same pieces, channels and time info), so a plug-in that works in single
  // precision is spared two conversions each way. Returns false, having touched nothing,
  // when the plug-in has no float path (the default): the adapter then converts the piece
  // into doubles, calls ProcessBlock and rounds its output back.
  virtual bool ProcessBlockFloat(float** inputs, float** outputs, int nFrames);
  // Main thread, from the framework: processing was set up (rate, block size), activated
  // or deactivated.
  virtual void OnReset();
  // Main thread, from the module's exit entry point, for every instance still alive: the
  // host is about to unload the code without releasing this instance first. Stop every
  // thread of the plug-in's own and give back shared resources; the destructor may still
  // run later, so both must tolerate the other having run. Default: nothing.
  virtual void OnModuleExit();

  // ---- Parameters ----------------------------------------------------------------------
  int NParams() const { return static_cast<int>(mParams.size()); }
  IParam* GetParam(int idx);
  const IParam* GetParam(int idx) const;
  // Framework change notification: calls OnParamChange(paramIdx).
  void OnParamChange(int paramIdx, EParamSource source);
  // Runs the change notification for every parameter in index order.
  void OnParamReset(EParamSource source);
  bool SerializeParams(IByteChunk& chunk) const;  // every value as a double, index order
  // Reads values in index order while whole ones remain; returns the position after the
  // last one read, or -1 when none could be read.
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // ---- Telling the host about edits (main thread only) ---------------------------------
  // A gesture is Begin, any number of SendParameterValueFromUI, End, for one parameter.
  // Indices outside the parameters are ignored; without a host listening nothing is sent.
  void BeginInformHostOfParamChange(int paramIdx);
  // Sets the parameter to `normalizedValue` (0..1) and tells the host. The plug-in's own
  // OnParamChange is not called: the caller knows of the change and acts on it itself.
  // A non-finite value is ignored.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  void EndInformHostOfParamChange(int paramIdx);
  // Many values changed without gestures (a preset, a randomise): the host reads them all.
  void InformHostOfParamValuesChanged();
  // From the editor's tick: the host hears what was held back while it was busy (see
  // IParamEditHost::DeliverHeldCalls).
  void DeliverHeldHostCalls();

  // ---- Configuration and processing facts -----------------------------------------------
  const Config& GetConfig() const { return mConfig; }
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  void SetTailSize(int samples) { mTailSize = samples; }
  int GetTailSize() const { return mTailSize; }
  int GetLatency() const { return mConfig.latency; }
  bool HasUI() const { return mConfig.plugHasUI; }
  bool GetHostResizeEnabled() const { return mConfig.plugHostResize; }
  // Audio thread, during ProcessBlock: where this call's frames sit on the host's timeline.
  const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }

  // ---- Editor size and host services -------------------------------------------------------
  // The framework's stored editor size: what the host's size query reports and what a
  // plug-in may store with its state.
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  void SetEditorSize(int width, int height) {
    mEditorWidth = width;
    mEditorHeight = height;
  }
  // From the editor: with needsPlatformResize, asks the host (when the size differs from the
  // stored one) and stores the pair. Returns whether the host accepted (or nothing was needed).
  bool EditorResizeFromUI(int viewWidth, int viewHeight, bool needsPlatformResize);
  bool EditorResize(int viewWidth, int viewHeight);
  // The view's services; null while no view exists.
  IEditorHost* GetEditorHost() const { return mEditorHost; }

  // ---- For the format adapter only ---------------------------------------------------------
  void SetEditorHost(IEditorHost* host) { mEditorHost = host; }
  void SetParamEditHost(IParamEditHost* host) { mParamEditHost = host; }
  void SetSampleRate(double sr) { mSampleRate.store(sr, std::memory_order_relaxed); }
  void SetBlockSize(int n) { mBlockSize.store(n, std::memory_order_relaxed); }
  // Audio thread, before each ProcessBlock call.
  void SetTimeInfo(const ITimeInfo& info) { mTimeInfo = info; }

 private:
  Config mConfig;
  std::vector<std::unique_ptr<IParam>> mParams;
  std::atomic<double> mSampleRate{44100.0};
  std::atomic<int> mBlockSize{1024};
  int mTailSize = 0;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
  IEditorHost* mEditorHost = nullptr;
  IParamEditHost* mParamEditHost = nullptr;
  ITimeInfo mTimeInfo;  // audio thread only
};

// Defined by the plug-in: constructs one instance (serialised per process).
IPlugVST3* MakePlug(const InstanceInfo& info);
// Defined by the plug-in: the configuration its class is described with before any
// instance exists (the factory lists the class from it).
const Config& GetPlugConfig();

}  // namespace iplug
