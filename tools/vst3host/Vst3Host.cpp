/*
 * Hosts a VST3 plug-in inside this process on Linux: loads a bundle, creates its component and
 * controller, feeds it audio blocks and supplies the objects it calls back into. Module::Load
 * opens the library and gets the factory, Plugin::Create builds an instance, and Setup activates
 * it for the Process calls; Stop and the destructor undo this. A Plugin shares the library handle,
 * so it can outlive its Module. HostLock leaves a per-thread mark during certain calls, and
 * ComponentHandler aborts the program if the plug-in calls it while that mark is set. RunLoop
 * serves timers and descriptors only while the caller pumps it.
 */
#include "tools/vst3host/Vst3Host.h"

#include "framework/vst3/Utf16.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3host {

namespace {

// Shared body of the queryInterface methods: compares iid with FUnknown and then with each listed
// interface. On a match it stores the pointer cast to that very interface, since with several
// bases the addresses may differ, and the caller receives a new reference; with no match *obj is
// left null.
template <typename Self, typename... Ifaces>
tresult QueryAs(Self* self, const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  bool found = false;
  auto tryOne = [&](const char* id, void* p) {
    if (!found && UidEqual(iid, id)) {
      *obj = p;
      found = true;
    }
  };
  tryOne(FUnknown::iid, static_cast<FUnknown*>(self));
  (tryOne(Ifaces::iid, static_cast<Ifaces*>(self)), ...);
  if (!found) return kNoInterface;
  self->addRef();
  return kResultOk;
}

// A steady clock, so due times do not shift when the system time is changed.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string ToUtf8(const char16* s, size_t maxLen) { return Utf16ToUtf8(s, maxLen); }

std::u16string ToUtf16(const std::string& s) { return iplug::Utf16FromUtf8(s); }

// ---- MemoryStream -------------------------------------------------------------------------

Ref<MemoryStream> MemoryStream::Make(std::vector<uint8_t> bytes) {
  return Ref<MemoryStream>(new MemoryStream(std::move(bytes)));
}
tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
  return QueryAs<MemoryStream, IBStream>(this, iid, obj);
}
uint32 MemoryStream::addRef() { return ++mRefs; }
uint32 MemoryStream::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

// Copies what is left from mPos on, at most mMaxRead bytes per call when that is set, which forces
// short reads on the plug-in. With 10 bytes held, mPos 8 and 4 asked for, 2 are copied; at the end
// the call still returns kResultOk, with a count of 0.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  ++mReadCalls;
  if (numBytesRead) *numBytesRead = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(mBytes.size()) - mPos);
  int64_t n = std::min<int64_t>(numBytes, avail);
  if (mMaxRead > 0) n = std::min<int64_t>(n, mMaxRead);
  if (n > 0) std::memcpy(buffer, mBytes.data() + mPos, static_cast<size_t>(n));
  mPos += n;
  if (numBytesRead) *numBytesRead = static_cast<int32>(n);
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten) *numBytesWritten = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  // Writing past the end grows the buffer, and a gap left by seek is filled with zeros: 3 bytes
  // held, mPos 5 and 2 written give 7 bytes, of which those at 3 and 4 are zero.
  const size_t end = static_cast<size_t>(mPos) + static_cast<size_t>(numBytes);
  if (end > mBytes.size()) mBytes.resize(end);
  if (numBytes > 0) std::memcpy(mBytes.data() + mPos, buffer, static_cast<size_t>(numBytes));
  mPos = static_cast<int64_t>(end);
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64_t base = 0;
  if (mode == kIBSeekCur) base = mPos;
  else if (mode == kIBSeekEnd) base = static_cast<int64_t>(mBytes.size());
  else if (mode != kIBSeekSet) return kInvalidArgument;
  const int64_t target = base + pos;
  if (target < 0) return kInvalidArgument;
  mPos = target;
  if (result) *result = mPos;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = mPos;
  return kResultOk;
}

// ---- Parameter changes --------------------------------------------------------------------

tresult ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  return QueryAs<ParamValueQueue, IParamValueQueue>(this, iid, obj);
}
uint32 ParamValueQueue::addRef() { return ++mRefs; }
uint32 ParamValueQueue::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= static_cast<int32>(mPoints.size())) return kInvalidArgument;
  sampleOffset = mPoints[static_cast<size_t>(index)].first;
  value = mPoints[static_cast<size_t>(index)].second;
  return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  mPoints.emplace_back(sampleOffset, value);
  index = static_cast<int32>(mPoints.size()) - 1;
  return kResultOk;
}

Ref<ParameterChanges> ParameterChanges::Make() {
  return Ref<ParameterChanges>(new ParameterChanges());
}
ParameterChanges::~ParameterChanges() {
  for (auto* q : mQueues) q->release();
}
tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return QueryAs<ParameterChanges, IParameterChanges>(this, iid, obj);
}
uint32 ParameterChanges::addRef() { return ++mRefs; }
uint32 ParameterChanges::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= static_cast<int32>(mQueues.size())) return nullptr;
  return mQueues[static_cast<size_t>(index)];
}

// One queue per parameter id: a second change to the same id lands in the queue already there.
// Changes to ids 7, 9 and 7 give two queues, the first with two points.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (size_t i = 0; i < mQueues.size(); ++i) {
    if (mQueues[i]->getParameterId() == id) {
      index = static_cast<int32>(i);
      return mQueues[i];
    }
  }
  mQueues.push_back(new ParamValueQueue(id));
  index = static_cast<int32>(mQueues.size()) - 1;
  return mQueues.back();
}

void ParameterChanges::Add(ParamID id, double normalized, int sampleOffset) {
  int32 index = 0;
  int32 point = 0;
  addParameterData(id, index)->addPoint(sampleOffset, normalized, point);
}

// ---- RunLoop ------------------------------------------------------------------------------

Ref<RunLoop> RunLoop::Make() { return Ref<RunLoop>(new RunLoop()); }
RunLoop::~RunLoop() {
  for (auto& t : mTimers)
    if (t.live) t.h->release();
  for (auto& f : mFds)
    if (f.live) f.h->release();
}
tresult RunLoop::queryInterface(const TUID iid, void** obj) {
  return QueryAs<RunLoop, Linux::IRunLoop>(this, iid, obj);
}
uint32 RunLoop::addRef() { return ++mRefs; }
uint32 RunLoop::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

// A handler may watch several descriptors, but the same pair is taken only once. The loop holds a
// reference per entry until it is unregistered or the loop is destroyed.
tresult RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
  if (!handler || fd < 0) return kInvalidArgument;
  for (auto& f : mFds)
    if (f.live && f.h == handler && f.fd == fd) return kInvalidArgument;
  handler->addRef();
  mFds.push_back({handler, fd, true});
  return kResultOk;
}

// Drops every live entry of this handler, so one call ends all the descriptors it watches. Entries
// are marked dead rather than erased, because a callback may unregister while Dispatch or
// FireTimers walks the same vector by index; Compact removes them once no dispatch is running.
template <class List, class Handler>
bool RunLoop::Unregister(List& list, Handler* handler) {
  if (mDispatchDepth > 0) ++mUnregisterInCallback;
  bool found = false;
  for (auto& entry : list) {
    if (entry.live && entry.h == handler) {
      entry.live = false;
      entry.h->release();
      found = true;
    }
  }
  if (mDispatchDepth == 0) Compact();
  return found;
}

tresult RunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
  if (!handler) return kInvalidArgument;
  return Unregister(mFds, handler) ? kResultOk : kInvalidArgument;
}

tresult RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
  // One timer per handler. An interval of 0 would be due at every look, leaving RunFor no time to
  // sleep, so it is refused.
  if (!handler || milliseconds == 0) return kInvalidArgument;
  for (auto& t : mTimers)
    if (t.live && t.h == handler) return kInvalidArgument;
  handler->addRef();
  mTimers.push_back(
      {handler, milliseconds, NowUs() + static_cast<int64_t>(milliseconds) * 1000, true});
  return kResultOk;
}

tresult RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  if (!handler) return kInvalidArgument;
  return Unregister(mTimers, handler) ? kResultOk : kInvalidArgument;
}

void RunLoop::Compact() {
  mTimers.erase(
      std::remove_if(mTimers.begin(), mTimers.end(), [](const Timer& t) { return !t.live; }),
      mTimers.end());
  mFds.erase(std::remove_if(mFds.begin(), mFds.end(), [](const Fd& f) { return !f.live; }),
             mFds.end());
}

// Fires the timers registered now (every live one, or only those due, which are then
// rescheduled), each with a reference held across its callback; timers a callback adds
// wait for the next round.
void RunLoop::FireTimers(bool onlyDue) {
  const int64_t now = NowUs();
  const size_t count = mTimers.size();
  for (size_t i = 0; i < count && i < mTimers.size(); ++i) {
    if (!mTimers[i].live) continue;
    if (onlyDue) {
      if (mTimers[i].dueUs > now) continue;
      // Rescheduled from now, not from the missed due time, so a late loop does not catch up: a 10
      // ms timer that is 35 ms late fires once and is next due 10 ms from now.
      mTimers[i].dueUs = now + static_cast<int64_t>(mTimers[i].ms) * 1000;
    }
    // The callback may add a timer and make mTimers reallocate, or unregister itself and drop the
    // loop's reference; the local pointer and the extra reference survive both.
    Linux::ITimerHandler* h = mTimers[i].h;
    h->addRef();
    ++mTimerFires;
    h->onTimer();
    h->release();
  }
}

// waitMs bounds the wait for a descriptor; timers are looked at after it. The depth counter keeps
// a nested Dispatch, run from a callback, from compacting the vectors under the outer one.
void RunLoop::Dispatch(int waitMs) {
  ++mDispatchDepth;
  // Descriptors first: poll the ones registered now; handlers added during the
  // callbacks wait for the next round, as in a real loop.
  std::vector<pollfd> pfds;
  // Maps each pollfd back to its index in mFds, since dead entries are skipped. The indices hold
  // because nothing is erased while the depth is above zero.
  std::vector<size_t> owners;
  for (size_t i = 0; i < mFds.size(); ++i) {
    if (!mFds[i].live) continue;
    pfds.push_back({mFds[i].fd, POLLIN, 0});
    owners.push_back(i);
  }
  if (!pfds.empty()) {
    if (poll(pfds.data(), pfds.size(), waitMs) > 0) {
      for (size_t k = 0; k < pfds.size(); ++k) {
        // Hang-up and error are passed on as well as data, so the handler gets to notice a closed
        // peer.
        if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const size_t i = owners[k];
        // An earlier callback in this round may have unregistered this one.
        if (i >= mFds.size() || !mFds[i].live) continue;
        Linux::IEventHandler* h = mFds[i].h;
        h->addRef();
        ++mFdFires;
        h->onFDIsSet(mFds[i].fd);
        h->release();
      }
    }
  } else if (waitMs > 0) {
    poll(nullptr, 0, waitMs);
  }
  FireTimers(true);
  --mDispatchDepth;
  if (mDispatchDepth == 0) Compact();
}

void RunLoop::RunOnce() { Dispatch(0); }

void RunLoop::RunFor(int ms) {
  const int64_t end = NowUs() + static_cast<int64_t>(ms) * 1000;
  for (;;) {
    const int64_t now = NowUs();
    if (now >= end) break;
    int64_t wake = end;
    for (auto& t : mTimers)
      if (t.live) wake = std::min(wake, t.dueUs);
    // Waits for the nearest timer or the end, whichever comes first. Rounding up keeps the wait
    // from falling just short and spinning: 1200 us gives (1200 + 999) / 1000 = 2 ms, while an
    // overdue timer gives 0.
    const int waitMs = static_cast<int>(std::max<int64_t>(0, (wake - now + 999) / 1000));
    Dispatch(std::min(waitMs, 50));
  }
}

// Fires the live timers whether due or not and leaves their due times alone, so the regular
// schedule goes on as before.
void RunLoop::FireAllTimers() {
  ++mDispatchDepth;
  FireTimers(false);
  --mDispatchDepth;
  if (mDispatchDepth == 0) Compact();
}

size_t RunLoop::TimerCount() const {
  return static_cast<size_t>(
      std::count_if(mTimers.begin(), mTimers.end(), [](const Timer& t) { return t.live; }));
}
size_t RunLoop::HandlerCount() const {
  return static_cast<size_t>(
      std::count_if(mFds.begin(), mFds.end(), [](const Fd& f) { return f.live; }));
}
std::vector<uint64_t> RunLoop::TimerIntervals() const {
  std::vector<uint64_t> v;
  for (auto& t : mTimers)
    if (t.live) v.push_back(t.ms);
  return v;
}
std::vector<int> RunLoop::HandlerFds() const {
  std::vector<int> v;
  for (auto& f : mFds)
    if (f.live) v.push_back(f.fd);
  return v;
}

// ---- PlugFrame ----------------------------------------------------------------------------

Ref<PlugFrame> PlugFrame::Make(RunLoop* runLoop) { return Ref<PlugFrame>(new PlugFrame(runLoop)); }
PlugFrame::PlugFrame(RunLoop* loop) : mLoop(loop) {
  if (mLoop) mLoop->addRef();
}
PlugFrame::~PlugFrame() {
  if (mLoop) mLoop->release();
}
tresult PlugFrame::queryInterface(const TUID iid, void** obj) {
  // The run loop is reached through the frame, as plug-ins on Linux expect, but it is a separate
  // object: the reference is added to the loop and not to the frame.
  if (obj && mLoop && UidEqual(iid, Linux::IRunLoop::iid)) {
    mLoop->addRef();
    *obj = static_cast<Linux::IRunLoop*>(mLoop);
    return kResultOk;
  }
  return QueryAs<PlugFrame, IPlugFrame>(this, iid, obj);
}
uint32 PlugFrame::addRef() { return ++mRefs; }
uint32 PlugFrame::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  mRequests.push_back(*newSize);
  if (!mAccept) return kResultFalse;
  ViewRect r = *newSize;
  // onSize runs before resizeView returns, so the plug-in is re-entered from within its own call.
  view->onSize(&r);
  return kResultOk;
}

// ---- ComponentHandler ---------------------------------------------------------------------

namespace {
// Name of the marked host call running on this thread, null when there is none. Being
// thread-local, it does not flag edits the plug-in makes from another thread at the same moment.
thread_local const char* tHostCall = nullptr;
}

// With nested locks the outermost name stays. Each destructor puts back what its constructor
// found, so the mark clears only when the outermost lock goes.
HostLock::HostLock(const char* call) : mOuter(tHostCall) {
  if (!tHostCall) tHostCall = call;
}
HostLock::~HostLock() { tHostCall = mOuter; }
const char* HostLock::Held() { return tHostCall; }

Ref<ComponentHandler> ComponentHandler::Make(RunLoop* runLoop) {
  return Ref<ComponentHandler>(new ComponentHandler(runLoop));
}
ComponentHandler::ComponentHandler(RunLoop* loop) : mLoop(loop) {
  if (mLoop) mLoop->addRef();
}
ComponentHandler::~ComponentHandler() {
  if (mLoop) mLoop->release();
}
tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
  if (mLoop && obj && UidEqual(iid, Linux::IRunLoop::iid)) {
    mLoop->addRef();
    *obj = static_cast<Linux::IRunLoop*>(mLoop);
    return kResultOk;
  }
  return QueryAs<ComponentHandler, IComponentHandler>(this, iid, obj);
}
// Runs first in the edit and restart calls, before anything is logged. Aborting at this point,
// instead of returning an error, leaves the offending call on the stack for a debugger.
void ComponentHandler::CheckNotInsideHostCall(const char* what) {
  const char* held = HostLock::Held();
  if (!held) return;
  std::fprintf(stderr,
               "vst3host: the plug-in called IComponentHandler::%s from inside the host's %s, "
               "where a DAW holds its lock: a real host would hang here\n",
               what, held);
  std::fflush(stderr);
  std::abort();
}
uint32 ComponentHandler::addRef() { return ++mRefs; }
uint32 ComponentHandler::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}
tresult ComponentHandler::beginEdit(ParamID id) {
  CheckNotInsideHostCall("beginEdit");
  mCalls.push_back({'b', id, 0});
  return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue v) {
  CheckNotInsideHostCall("performEdit");
  mCalls.push_back({'p', id, v});
  return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id) {
  CheckNotInsideHostCall("endEdit");
  mCalls.push_back({'e', id, 0});
  return kResultOk;
}
tresult ComponentHandler::restartComponent(int32 flags) {
  CheckNotInsideHostCall("restartComponent");
  mCalls.push_back({'r', 0, double(flags)});
  return kResultOk;
}

// ---- Module -------------------------------------------------------------------------------

struct Module::Library {
  void* handle = nullptr;
  IPluginFactory* factory = nullptr;
  bool entered = false;
  // The order matters: the factory's code lives in the library, so it is released before
  // ModuleExit, and ModuleExit runs before dlclose. ModuleExit is called only if ModuleEntry
  // returned true; a load that failed before that just closes what it opened.
  ~Library() {
    if (factory) factory->release();
    if (entered) {
      if (auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))) exitFn();
    }
    if (handle) dlclose(handle);
  }
};

std::unique_ptr<Module> Module::Load(const std::string& bundleDir, std::string* err) {
  namespace fs = std::filesystem;
  // Returning through here drops lib, if it exists by then, and its destructor undoes the steps
  // that had succeeded.
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return std::unique_ptr<Module>();
  };
  // Trailing slashes leave an empty file name and are stripped first, so that stem() yields the
  // bundle's name: "plugins/Foo.vst3/" leads to plugins/Foo.vst3/Contents/x86_64-linux/Foo.so.
  fs::path bundle(bundleDir);
  while (!bundle.empty() && bundle.filename().empty()) bundle = bundle.parent_path();
  const fs::path archDir = bundle / "Contents" / "x86_64-linux";
  fs::path so = archDir / (bundle.stem().string() + ".so");
  std::error_code ec;
  if (!fs::exists(so, ec)) return fail("no module at " + so.string());

  auto lib = std::make_shared<Library>();
  lib->handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib->handle) {
    const char* e = dlerror();
    return fail(std::string("dlopen failed: ") + (e ? e : "?"));
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib->handle, "ModuleEntry"));
  if (!entry) return fail("ModuleEntry not exported");
  if (!entry(lib->handle)) return fail("ModuleEntry returned false");
  lib->entered = true;
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(lib->handle, "GetPluginFactory"));
  if (!getFactory) return fail("GetPluginFactory not exported");
  lib->factory = getFactory();
  if (!lib->factory) return fail("GetPluginFactory returned null");
  std::unique_ptr<Module> m(new Module());
  m->mLib = std::move(lib);
  return m;
}

Module::~Module() = default;
IPluginFactory* Module::Factory() const { return mLib ? mLib->factory : nullptr; }
void* Module::Handle() const { return mLib ? mLib->handle : nullptr; }

// ---- Plugin -------------------------------------------------------------------------------

std::unique_ptr<Plugin> Plugin::Create(Module& module, std::string* err, const char* cid) {
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return std::unique_ptr<Plugin>();
  };
  IPluginFactory* factory = module.Factory();
  if (!factory) return fail("no factory");
  TUID classId{};
  bool found = false;
  if (cid) {
    std::memcpy(classId, cid, sizeof(TUID));
    found = true;
  } else {
    const int32 n = factory->countClasses();
    for (int32 i = 0; i < n && !found; ++i) {
      PClassInfo info{};
      if (factory->getClassInfo(i, &info) != kResultOk) continue;
      if (std::strncmp(info.category, kVstAudioEffectClass, sizeof(info.category)) == 0) {
        std::memcpy(classId, info.cid, sizeof(TUID));
        found = true;
      }
    }
  }
  if (!found) return fail("no audio module class");

  std::unique_ptr<Plugin> p(new Plugin());
  p->mLib = module.mLib;
  void* obj = nullptr;
  if (factory->createInstance(classId, IComponent::iid, &obj) != kResultOk || !obj)
    return fail("createInstance failed");
  p->mComponent = Ref<IComponent>(static_cast<IComponent*>(obj));
  if (p->mComponent->initialize(nullptr) != kResultOk) return fail("initialize failed");
  p->mProcessor = Query<IAudioProcessor>(p->mComponent.get());
  if (!p->mProcessor) return fail("no IAudioProcessor");

  TUID ctrlId{};
  // A plug-in that names a controller class gets a second object with its own initialize. If it
  // names none, or that object cannot be created, the component itself is asked further down for
  // the controller interface.
  if (p->mComponent->getControllerClassId(ctrlId) == kResultOk) {
    void* c = nullptr;
    if (factory->createInstance(ctrlId, IEditController::iid, &c) == kResultOk && c) {
      p->mController = Ref<IEditController>(static_cast<IEditController*>(c));
      p->mSingleObject = false;
      if (p->mController->initialize(nullptr) != kResultOk)
        return fail("controller initialize failed");
      // Set only for a separate controller that has initialized. The destructor goes by this flag,
      // so a single object is terminated once, as the component.
      p->mControllerInitialized = true;
    }
  }
  if (!p->mController) {
    p->mController = Query<IEditController>(p->mComponent.get());
    p->mSingleObject = true;
  }
  if (!p->mController) return fail("no IEditController");
  // A separate controller does not know the component's values until it is given the state; a
  // single object already has them.
  if (!p->mSingleObject) p->SetControllerComponentState(p->GetState());
  return p;
}

Plugin::~Plugin() {
  // Processing stops and the component is deactivated before terminate; the controller and the
  // processor pointer are let go before the component.
  Stop();
  if (mControllerInitialized && mController) mController->terminate();
  mController = Ref<IEditController>();
  mProcessor = Ref<IAudioProcessor>();
  if (mComponent) mComponent->terminate();
  mComponent = Ref<IComponent>();
  // mLib goes last: the library stays loaded until the objects are gone.
}

// Undoes Setup in reverse order, and only the steps that went through, so a second call, or one
// before Setup, does not reach the plug-in.
void Plugin::Stop() {
  HostLock lock("setProcessing/setActive");
  if (mProcessing && mProcessor) mProcessor->setProcessing(false);
  mProcessing = false;
  if (mActive && mComponent) mComponent->setActive(false);
  mActive = false;
}

bool Plugin::Setup(double sampleRate, int maxBlock, bool use64) {
  // VST3 allows bus arrangements and the process setup to change only while the component is
  // inactive, so a running instance is stopped first. This lets Setup be called again for a new
  // rate or block size.
  Stop();
  const int32 nIn = mComponent->getBusCount(kAudio, kInput);
  const int32 nOut = mComponent->getBusCount(kAudio, kOutput);
  std::vector<SpeakerArrangement> ins(static_cast<size_t>(std::max(0, nIn)), SpeakerArr::kStereo);
  std::vector<SpeakerArrangement> outs(static_cast<size_t>(std::max(0, nOut)), SpeakerArr::kStereo);
  if (mProcessor->setBusArrangements(ins.data(), nIn, outs.data(), nOut) != kResultOk) return false;
  for (int dir = kInput; dir <= kOutput; ++dir) {
    const int32 n = dir == kInput ? nIn : nOut;
    for (int32 i = 0; i < n; ++i) {
      BusInfo bi{};
      if (mComponent->getBusInfo(kAudio, dir, i, bi) == kResultOk &&
          (bi.flags & BusInfo::kDefaultActive))
        mComponent->activateBus(kAudio, dir, i, true);
    }
  }
  HostLock lock("setupProcessing/setActive");
  ProcessSetup setup{kRealtime, use64 ? kSample64 : kSample32, maxBlock, sampleRate};
  if (mProcessor->setupProcessing(setup) != kResultOk) return false;
  mMaxBlock = maxBlock;
  mSampleRate = sampleRate;
  mSilence32.assign(static_cast<size_t>(std::max(1, maxBlock)), 0.0f);
  mSilence64.assign(static_cast<size_t>(std::max(1, maxBlock)), 0.0);
  if (mComponent->setActive(true) != kResultOk) return false;
  // Recorded at once: if setProcessing fails below, the next Stop or the destructor still
  // deactivates the component.
  mActive = true;
  if (mProcessor->setProcessing(true) != kResultOk) return false;
  mProcessing = true;
  return true;
}

// Common path of Process and Process64. in and out hold two channel pointers each; either may be
// null, and that side is then left out of the call.
bool Plugin::ProcessAny(bool is64, void* const* in, void* const* out, int n,
                        const std::vector<ParamChange>& changes) {
  const int32 nIn = mComponent->getBusCount(kAudio, kInput);
  const size_t need = static_cast<size_t>(std::max(1, n));
  // n may exceed the block size given to Setup; the silence grows with it, so the silent
  // side-chain covers the whole block.
  if (mSilence32.size() < need) mSilence32.assign(need, 0.0f);
  if (mSilence64.size() < need) mSilence64.assign(need, 0.0);
  void* mainIn[2] = {in ? in[0] : nullptr, in ? in[1] : nullptr};
  void* scIn[2] = {
      is64 ? static_cast<void*>(mSilence64.data()) : static_cast<void*>(mSilence32.data()),
      is64 ? static_cast<void*>(mSilence64.data()) : static_cast<void*>(mSilence32.data())};
  if (is64 && mSc64) {
    scIn[0] = mSc64[0];
    scIn[1] = mSc64[1];
  }
  if (!is64 && mSc32) {
    scIn[0] = mSc32[0];
    scIn[1] = mSc32[1];
  }
  void* mainOut[2] = {out ? out[0] : nullptr, out ? out[1] : nullptr};

  AudioBusBuffers inputs[2]{};
  AudioBusBuffers outputs[1]{};
  int32 numInputs = 0;
  if (in) {
    inputs[0].numChannels = 2;
    // channelBuffers32 and channelBuffers64 share storage in a union, so the 32-bit member carries
    // the 64-bit pointers too; symbolicSampleSize below tells the plug-in which they are.
    inputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(mainIn);
    numInputs = 1;
    if (nIn > 1) {
      inputs[1].numChannels = 2;
      inputs[1].channelBuffers32 = reinterpret_cast<Sample32**>(scIn);
      numInputs = 2;
    }
  }
  outputs[0].numChannels = 2;
  outputs[0].channelBuffers32 = reinterpret_cast<Sample32**>(mainOut);

  // Has to outlive the process call, which reads the changes through a bare pointer.
  Ref<ParameterChanges> pc = ParameterChanges::Make();
  for (const auto& c : changes) pc->Add(c.id, c.normalized, c.sampleOffset);

  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = is64 ? kSample64 : kSample32;
  data.numSamples = n;
  data.numInputs = numInputs;
  data.numOutputs = out ? 1 : 0;
  data.inputs = numInputs ? inputs : nullptr;
  data.outputs = out ? outputs : nullptr;
  data.inputParameterChanges = pc.get();
  ProcessContext context{};
  if (mTimeline.present) {
    context.state = (mTimeline.continuousValid ? ProcessContext::kContTimeValid : 0u) |
                    (mTimeline.playing ? ProcessContext::kPlaying : 0u) |
                    (mTimeline.cycleActive ? ProcessContext::kCycleActive : 0u);
    context.sampleRate = mSampleRate;
    context.projectTimeSamples = mTimeline.projectSamples;
    context.continousTimeSamples = mTimeline.continuousSamples;
    data.processContext = &context;
  }
  bool ok = false;
  {
    HostLock lock("process");
    ok = mProcessor->process(data) == kResultOk;
  }
  // Moves the transport on for the next block, whether or not this one succeeded. The continuous
  // position runs even when stopped, the project position only while playing: a block of 512
  // samples while stopped adds 512 to the first and leaves the second alone. An active cycle does
  // not wrap either of them.
  if (mTimeline.present && mTimeline.advance && n > 0) {
    mTimeline.continuousSamples += n;
    if (mTimeline.playing) mTimeline.projectSamples += n;
  }
  return ok;
}

int64_t Plugin::ProcessContextRequirements() {
  Ref<IProcessContextRequirements> r = Query<IProcessContextRequirements>(mComponent.get());
  // -1 marks a plug-in without the interface, as distinct from 0, which means it asks for nothing.
  return r ? static_cast<int64_t>(r->getProcessContextRequirements()) : -1;
}

bool Plugin::Process(float* const* in, float* const* out, int n,
                     const std::vector<ParamChange>& changes) {
  return ProcessAny(false, reinterpret_cast<void* const*>(in), reinterpret_cast<void* const*>(out),
                    n, changes);
}

bool Plugin::Process64(double* const* in, double* const* out, int n,
                       const std::vector<ParamChange>& changes) {
  return ProcessAny(true, reinterpret_cast<void* const*>(in), reinterpret_cast<void* const*>(out),
                    n, changes);
}

std::vector<uint8_t> Plugin::GetState() {
  Ref<MemoryStream> s = MemoryStream::Make();
  // An empty result stands both for a failed call and for a plug-in that wrote nothing.
  if (mComponent->getState(s.get()) != kResultOk) return {};
  return s->Bytes();
}

bool Plugin::SetState(const std::vector<uint8_t>& bytes) {
  Ref<MemoryStream> s = MemoryStream::Make(bytes);
  HostLock lock("IComponent::setState");
  return mComponent->setState(s.get()) == kResultOk;
}

bool Plugin::SetControllerComponentState(const std::vector<uint8_t>& bytes) {
  Ref<MemoryStream> s = MemoryStream::Make(bytes);
  HostLock lock("IEditController::setComponentState");
  return mController->setComponentState(s.get()) == kResultOk;
}

int Plugin::ParamCount() { return mController->getParameterCount(); }

ParameterInfo Plugin::ParamInfo(int index) {
  ParameterInfo info{};
  mController->getParameterInfo(index, info);
  return info;
}

double Plugin::GetParamNormalized(uint32_t id) { return mController->getParamNormalized(id); }
bool Plugin::SetParamNormalized(uint32_t id, double v) {
  return mController->setParamNormalized(id, v) == kResultOk;
}

std::string Plugin::ParamString(uint32_t id, double normalized) {
  String128 s{};
  if (mController->getParamStringByValue(id, normalized, s) != kResultOk) return {};
  return ToUtf8(s);
}

bool Plugin::ParamValueFromString(uint32_t id, const std::string& text, double* normalized) {
  std::u16string t = ToUtf16(text);
  // The interface takes a mutable, zero-terminated string, so the text is copied and a terminator
  // added.
  std::vector<TChar> buf(t.begin(), t.end());
  buf.push_back(0);
  ParamValue v = 0;
  if (mController->getParamValueByString(id, buf.data(), v) != kResultOk) return false;
  if (normalized) *normalized = v;
  return true;
}

// Handed on as a bare pointer, so releasing the view is up to the caller; null means the plug-in
// offers no editor.
IPlugView* Plugin::CreateView() { return mController->createView(kEditorViewName); }

}  // namespace vst3host
