#pragma once
// A small VST3 host for tests and command-line tools. It loads a bundle with dlopen and
// drives it only through the binary interfaces, as a DAW would: the factory, the
// component/processor/controller, state streams, parameter changes, the view, a plug
// frame and a Linux run loop that a test steps by hand.
//
// Threading: the host's objects are not locked; use one Plugin from one thread at a time
// (several Plugins may live on different threads). Module lifetime: Plugins keep the
// library loaded, so Modules and Plugins may be destroyed in any order.
#include "framework/vst3/Interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vst3host {

// UTF-16 <-> UTF-8 for the plug-in's String128 fields.
std::string ToUtf8(const Steinberg::char16* s, size_t maxLen = 128);
std::u16string ToUtf16(const std::string& s);

// Reference-counted base for the host's COM objects. Objects start with one reference
// owned by their creator; `Ref<T>` below manages that.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopt) : mPtr(adopt) {}  // takes over one reference
  Ref(const Ref& o) : mPtr(o.mPtr) {
    if (mPtr) mPtr->addRef();
  }
  Ref(Ref&& o) noexcept : mPtr(o.mPtr) { o.mPtr = nullptr; }
  Ref& operator=(Ref o) {
    std::swap(mPtr, o.mPtr);
    return *this;
  }
  ~Ref() {
    if (mPtr) mPtr->release();
  }
  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }
  T* detach() {
    T* p = mPtr;
    mPtr = nullptr;
    return p;
  }

 private:
  T* mPtr = nullptr;
};

// Asks `unknown` for interface I; null when it does not have it.
template <typename I>
Ref<I> Query(Steinberg::FUnknown* unknown) {
  void* obj = nullptr;
  if (!unknown || unknown->queryInterface(I::iid, &obj) != Steinberg::kResultOk) return Ref<I>();
  return Ref<I>(static_cast<I*>(obj));
}

// ---- Host-side COM objects ------------------------------------------------------------

// An in-memory IBStream. Reads may be limited to a few bytes per call to mimic hosts
// that deliver a stream in pieces.
class MemoryStream : public Steinberg::IBStream {
 public:
  static Ref<MemoryStream> Make(std::vector<uint8_t> bytes = {});
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes,
                          Steinberg::int32* numBytesRead) override;
  Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes,
                           Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode,
                          Steinberg::int64* result) override;
  Steinberg::tresult tell(Steinberg::int64* pos) override;

  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  int64_t Position() const { return mPos; }
  void SetMaxReadChunk(int32_t n) { mMaxRead = n; }  // 0: unlimited
  // How many read calls the plug-in made (to see that it read in pieces).
  int ReadCalls() const { return mReadCalls; }

 private:
  explicit MemoryStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
  virtual ~MemoryStream() = default;
  std::atomic<uint32_t> mRefs{1};
  std::vector<uint8_t> mBytes;
  int64_t mPos = 0;
  int32_t mMaxRead = 0;
  int mReadCalls = 0;
};

class ParamValueQueue : public Steinberg::Vst::IParamValueQueue {
 public:
  explicit ParamValueQueue(Steinberg::Vst::ParamID id) : mId(id) {}
  virtual ~ParamValueQueue() = default;
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  Steinberg::Vst::ParamID getParameterId() override { return mId; }
  Steinberg::int32 getPointCount() override {
    return static_cast<Steinberg::int32>(mPoints.size());
  }
  Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                              Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                              Steinberg::int32& index) override;

 private:
  std::atomic<uint32_t> mRefs{1};
  Steinberg::Vst::ParamID mId;
  std::vector<std::pair<Steinberg::int32, double>> mPoints;
};

class ParameterChanges : public Steinberg::Vst::IParameterChanges {
 public:
  static Ref<ParameterChanges> Make();
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  Steinberg::int32 getParameterCount() override {
    return static_cast<Steinberg::int32>(mQueues.size());
  }
  Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                     Steinberg::int32& index) override;
  // Appends a point to the queue of `id` (made on first use).
  void Add(Steinberg::Vst::ParamID id, double normalized, int sampleOffset);

 private:
  ParameterChanges() = default;
  virtual ~ParameterChanges();
  std::atomic<uint32_t> mRefs{1};
  std::vector<ParamValueQueue*> mQueues;
};

// A Linux run loop that a test drives: RunOnce polls the registered descriptors without
// waiting and fires due timers; RunFor keeps doing that (waiting in poll) for a while.
// It keeps one reference to each registered handler until it is unregistered.
class RunLoop : public Steinberg::Linux::IRunLoop {
 public:
  static Ref<RunLoop> Make();
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                          Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                   Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  void RunOnce();
  void RunFor(int ms);
  // Fires every timer once now, due or not (deterministic ticks for tests).
  void FireAllTimers();
  size_t TimerCount() const;
  size_t HandlerCount() const;
  std::vector<uint64_t> TimerIntervals() const;
  std::vector<int> HandlerFds() const;
  // Unregistrations that arrived while one of the loop's callbacks was running. Some
  // hosts crash on those; a well-behaved plug-in keeps this at 0.
  int UnregisterInCallbackCount() const { return mUnregisterInCallback; }
  int TimerFires() const { return mTimerFires; }
  int FdFires() const { return mFdFires; }

 private:
  RunLoop() = default;
  virtual ~RunLoop();
  struct Timer {
    Steinberg::Linux::ITimerHandler* h;
    uint64_t ms;
    int64_t dueUs;
    bool live;
  };
  struct Fd {
    Steinberg::Linux::IEventHandler* h;
    int fd;
    bool live;
  };
  void Dispatch(int waitMs);
  void FireTimers(bool onlyDue);
  void Compact();
  // Marks every live entry of `handler` in `list` dead and drops its reference; entries
  // are only erased outside a dispatch, so a callback never invalidates the loop's walk.
  template <class List, class Handler>
  bool Unregister(List& list, Handler* handler);
  std::atomic<uint32_t> mRefs{1};
  std::vector<Timer> mTimers;
  std::vector<Fd> mFds;
  int mDispatchDepth = 0;
  int mUnregisterInCallback = 0;
  int mTimerFires = 0;
  int mFdFires = 0;
};

// A host frame for a plug-in view. Offers the run loop (when given) through
// queryInterface, records resize requests and accepts them (calling the view's onSize,
// as a host does after resizing its window) or refuses them.
class PlugFrame : public Steinberg::IPlugFrame {
 public:
  static Ref<PlugFrame> Make(RunLoop* runLoop = nullptr);
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

  void SetAcceptResize(bool accept) { mAccept = accept; }
  const std::vector<Steinberg::ViewRect>& ResizeRequests() const { return mRequests; }
  void ClearResizeRequests() { mRequests.clear(); }

 private:
  explicit PlugFrame(RunLoop* loop);
  virtual ~PlugFrame();
  std::atomic<uint32_t> mRefs{1};
  RunLoop* mLoop = nullptr;  // one reference held
  bool mAccept = true;
  std::vector<Steinberg::ViewRect> mRequests;
};

// The host's lock, as a DAW holds one across its calls into the plug-in that change what
// the plug-in is (a state or preset load, activation, processing set-up, a block). Ardour
// blocks for good when the plug-in calls its component handler from inside such a call; here
// the handler finds the lock held by its own thread and ends the process with a message that
// names both calls, so the same mistake fails a test instead of passing in our hosts and
// hanging a real one. Per thread: another thread's handler call would only wait.
class HostLock {
 public:
  explicit HostLock(const char* call);
  ~HostLock();
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  // The host call this thread is inside, or null.
  static const char* Held();

 private:
  const char* mOuter;
};

// Records what the plug-in tells its component handler. Offers the given run loop through
// queryInterface, as Ardour's handler does; without one it offers none.
class ComponentHandler : public Steinberg::Vst::IComponentHandler {
 public:
  static Ref<ComponentHandler> Make(RunLoop* runLoop = nullptr);
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue v) override;
  Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult restartComponent(Steinberg::int32 flags) override;
  // kind: 'b' beginEdit, 'p' performEdit, 'e' endEdit (id; value for 'p'),
  // 'r' restartComponent (value = the flags; id 0).
  struct Call {
    char kind;
    Steinberg::Vst::ParamID id;
    double value;
    bool operator==(const Call&) const = default;
  };
  const std::vector<Call>& Calls() const { return mCalls; }
  void ClearCalls() { mCalls.clear(); }

 private:
  explicit ComponentHandler(RunLoop* loop);
  virtual ~ComponentHandler();
  // Ends the process when the plug-in calls back from inside one of the host's locked calls.
  static void CheckNotInsideHostCall(const char* what);
  std::atomic<uint32_t> mRefs{1};
  RunLoop* mLoop = nullptr;  // one reference held
  std::vector<Call> mCalls;
};

// ---- The bundle and its instances -----------------------------------------------------

class Module {
 public:
  // Loads <bundleDir>/Contents/x86_64-linux/<name>.so (name = bundle name without
  // ".vst3"), calls ModuleEntry and GetPluginFactory.
  static std::unique_ptr<Module> Load(const std::string& bundleDir, std::string* err);
  ~Module();  // releases the factory; ModuleExit and dlclose once no Plugin uses it either
  Steinberg::IPluginFactory* Factory() const;
  void* Handle() const;  // the dlopen handle, for reading other symbols
  struct Library;

 private:
  Module() = default;
  friend class Plugin;
  std::shared_ptr<Library> mLib;
};

struct ParamChange {
  uint32_t id;
  double normalized;
  int sampleOffset = 0;
};

// The timeline a host passes with each block (ProcessData::processContext).
struct Timeline {
  bool present = false;         // false: the blocks carry no ProcessContext at all
  bool continuousValid = true;  // sets kContTimeValid
  int64_t continuousSamples = 0;
  int64_t projectSamples = 0;  // always valid when present
  bool playing = false;        // kPlaying
  bool cycleActive = false;    // kCycleActive
  // After each block, move the positions on by its length as a DAW's clock does: the
  // continuous time always, the project time while playing.
  bool advance = true;

  // A transport playing from `start`, as a DAW renders a project.
  static Timeline Running(int64_t start = 0) {
    Timeline t;
    t.present = true;
    t.continuousSamples = t.projectSamples = start;
    t.playing = true;
    return t;
  }
};

class Plugin {
 public:
  // Creates and initialises the first class of category "Audio Module Class" (or the
  // class with the given 16-byte id) and finds its controller: the component itself
  // when it has no separate one.
  static std::unique_ptr<Plugin> Create(Module& module, std::string* err,
                                        const char* cid = nullptr);
  ~Plugin();  // setProcessing(false), setActive(false), terminate, release

  Steinberg::Vst::IComponent* Component() const { return mComponent.get(); }
  Steinberg::Vst::IAudioProcessor* Processor() const { return mProcessor.get(); }
  Steinberg::Vst::IEditController* Controller() const { return mController.get(); }
  bool SingleObject() const { return mSingleObject; }

  // Stereo arrangements on every audio bus, activates the default-active buses,
  // setupProcessing, setActive(true), setProcessing(true). Calling it again first stops
  // and deactivates.
  bool Setup(double sampleRate, int maxBlock, bool use64 = false);
  // Stops processing and deactivates (what a host does before a new set-up).
  void Stop();
  // One block: `in` and `out` are two channels each (the same pointers for in-place).
  // A null `in` passes no input bus buffers. The side-chain bus gets silence (or
  // SetSidechain's buffers).
  bool Process(float* const* in, float* const* out, int n,
               const std::vector<ParamChange>& changes = {});
  bool Process64(double* const* in, double* const* out, int n,
                 const std::vector<ParamChange>& changes = {});
  void SetSidechain(float* const* sc32, double* const* sc64) {
    mSc32 = sc32;
    mSc64 = sc64;
  }
  // The timeline passed with the following blocks (none until set).
  void SetTimeline(const Timeline& t) { mTimeline = t; }
  const Timeline& GetTimeline() const { return mTimeline; }
  // The plug-in's IProcessContextRequirements answer, or -1 when it has none.
  int64_t ProcessContextRequirements();

  std::vector<uint8_t> GetState();
  bool SetState(const std::vector<uint8_t>& bytes);
  bool SetControllerComponentState(const std::vector<uint8_t>& bytes);

  int ParamCount();
  Steinberg::Vst::ParameterInfo ParamInfo(int index);
  double GetParamNormalized(uint32_t id);
  bool SetParamNormalized(uint32_t id, double v);
  std::string ParamString(uint32_t id, double normalized);
  // False when the plug-in cannot parse the text.
  bool ParamValueFromString(uint32_t id, const std::string& text, double* normalized);

  Steinberg::IPlugView* CreateView();  // caller releases

 private:
  Plugin() = default;
  bool ProcessAny(bool is64, void* const* in, void* const* out, int n,
                  const std::vector<ParamChange>& changes);
  std::shared_ptr<Module::Library> mLib;
  Ref<Steinberg::Vst::IComponent> mComponent;
  Ref<Steinberg::Vst::IAudioProcessor> mProcessor;
  Ref<Steinberg::Vst::IEditController> mController;
  bool mSingleObject = true;
  bool mControllerInitialized = false;
  bool mActive = false;
  bool mProcessing = false;
  int mMaxBlock = 0;
  float* const* mSc32 = nullptr;
  double* const* mSc64 = nullptr;
  Timeline mTimeline;
  double mSampleRate = 0;
  std::vector<float> mSilence32;
  std::vector<double> mSilence64;
};

}  // namespace vst3host
