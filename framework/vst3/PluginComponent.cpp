#include "framework/vst3/PluginComponent.h"

#include "framework/iplug/DenormalGuard.h"
#include "framework/vst3/EditorView.h"
#include "framework/vst3/Utf16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug::vst3 {

namespace {

void CopyToString128(const std::string& s, TChar* out) { Utf8ToUtf16(s.c_str(), out, 128); }

std::string FromString128(const TChar* s) { return Utf16ToUtf8(s, 128); }

SpeakerArrangement ArrangementFor(int channels) {
  switch (channels) {
    case 0: return SpeakerArr::kEmpty;
    case 1: return SpeakerArr::kMono;
    case 2: return SpeakerArr::kStereo;
    default: return (SpeakerArrangement(1) << channels) - 1;
  }
}

// The instances of this module that are alive. An instance leaves the list before its
// plug-in is destroyed, under the same lock the module's exit holds while it calls the
// instances, so the exit never reaches a plug-in being torn down.
std::mutex sLiveMutex;
std::vector<PluginComponent*>& LiveInstances() {
  static std::vector<PluginComponent*> sLive;
  return sLive;
}

}  // namespace

PluginComponent::PluginComponent(IPlugVST3* plug) : mPlug(plug) {
  mIO = ParseChannelIO(mPlug->GetConfig().channelIOStr);
  if (mIO.empty()) mIO.push_back({2, 0, 2});
  const ChannelIO widest = WidestChannelIO(mIO);
  mMainIn = widest.in;
  mSidechainIn = widest.sidechain;
  mMainOut = widest.out;
  mArrIn[0] = ArrangementFor(mMainIn);
  mArrIn[1] = ArrangementFor(mSidechainIn);
  mArrOut = ArrangementFor(mMainOut);
  // A host may process without ever calling setupProcessing; the buffers then hold the
  // framework's default block, and longer blocks are cut to it.
  AllocateBuffers(mPlug->GetBlockSize());
  mPlug->SetParamEditHost(this);
  std::lock_guard<std::mutex> lock(sLiveMutex);
  LiveInstances().push_back(this);
}

PluginComponent::~PluginComponent() {
  {
    std::lock_guard<std::mutex> lock(sLiveMutex);
    auto& live = LiveInstances();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  mPlug->SetParamEditHost(nullptr);
  mHostCalls.SetHandler(nullptr);
  mPlug.reset();
}

void PluginComponent::ModuleExitForLiveInstances() {
  std::lock_guard<std::mutex> lock(sLiveMutex);
  for (PluginComponent* c : LiveInstances()) c->mPlug->OnModuleExit();
}

bool PluginComponent::SupportsInterface(FIDString iid) {
  return UidEqual(iid, FUnknown::iid) || UidEqual(iid, IPluginBase::iid) ||
         UidEqual(iid, IComponent::iid) || UidEqual(iid, IAudioProcessor::iid) ||
         UidEqual(iid, IEditController::iid) || UidEqual(iid, IProcessContextRequirements::iid);
}

tresult PluginComponent::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (UidEqual(iid, FUnknown::iid) || UidEqual(iid, IPluginBase::iid) ||
      UidEqual(iid, IComponent::iid))
    *obj = static_cast<IComponent*>(static_cast<ComponentSide*>(this));
  else if (UidEqual(iid, IAudioProcessor::iid)) *obj = static_cast<IAudioProcessor*>(this);
  else if (UidEqual(iid, IEditController::iid))
    *obj = static_cast<IEditController*>(static_cast<ControllerSide*>(this));
  else if (UidEqual(iid, IProcessContextRequirements::iid))
    *obj = static_cast<IProcessContextRequirements*>(this);
  else return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PluginComponent::addRef() { return ++mRefs; }

uint32 PluginComponent::release() {
  const uint32 left = --mRefs;
  if (left == 0) delete this;
  return left;
}

// Hosts initialise the component and then, finding no separate controller, often the
// same object again as controller; both calls (and both terminates) must be harmless.
tresult PluginComponent::initialize(FUnknown*) {
  InHostCall inHost(mHostCalls);
  ++mInitCount;
  return kResultOk;
}

tresult PluginComponent::terminate() {
  InHostCall inHost(mHostCalls);
  if (mInitCount > 0) --mInitCount;
  return kResultOk;
}

// ---- IComponent -----------------------------------------------------------------------------

tresult PluginComponent::getControllerClassId(TUID classId) {
  if (classId) std::memset(classId, 0, sizeof(TUID));
  return kNotImplemented;  // processor and controller are this one object
}

tresult PluginComponent::setIoMode(IoMode) { return kNotImplemented; }

int32 PluginComponent::getBusCount(MediaType type, BusDirection dir) {
  if (type != kAudio) return 0;
  if (dir == kInput) return (mMainIn > 0 ? 1 : 0) + (mSidechainIn > 0 ? 1 : 0);
  if (dir == kOutput) return 1;
  return 0;
}

tresult PluginComponent::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (type != kAudio || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  bus = BusInfo{};
  bus.mediaType = kAudio;
  bus.direction = dir;
  std::string name;
  if (dir == kOutput) {
    bus.channelCount = mMainOut;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    name = "Output";
  } else if (index == 0 && mMainIn > 0) {
    bus.channelCount = mMainIn;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    name = "Input";
  } else {
    // The side-chain is offered but off until the host turns it on.
    bus.channelCount = mSidechainIn;
    bus.busType = kAux;
    bus.flags = 0;
    name = "Side Chain";
  }
  CopyToString128(name, bus.name);
  return kResultOk;
}

tresult PluginComponent::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PluginComponent::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  if (type != kAudio || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  const int slot = dir == kOutput ? 2 : (index == 0 && mMainIn > 0 ? 0 : 1);
  mBusActive[slot] = state != 0;
  return kResultOk;
}

tresult PluginComponent::setActive(TBool state) {
  InHostCall inHost(mHostCalls);
  mActive = state != 0;
  mStage.store(Stage::kIdle, std::memory_order_release);
  mPlug->OnReset();
  return kResultOk;
}

// ---- State ----------------------------------------------------------------------------------

bool PluginComponent::ReadStream(IBStream* stream, IByteChunk& chunk) const {
  // The stream's size is not asked for (many hosts cannot tell it): read in pieces until
  // the stream ends.
  char buf[4096];
  for (;;) {
    int32 got = 0;
    const tresult r = stream->read(buf, sizeof buf, &got);
    if (got < 0 || got > static_cast<int32>(sizeof buf)) return false;
    if (got > 0) {
      if (chunk.Size() + got > kMaxStateBytes) return false;
      chunk.PutBytes(buf, got);
    }
    if (r != kResultOk || got == 0) break;
  }
  return true;
}

// A host restoring a project or preset into a single-object plug-in like this one often
// loads the same state twice: into the component (IComponent::setState) and then, so the
// controller learns it, into the controller (IEditController::setComponentState), which
// here is the same object. That second call is the other half of the same load: the
// state is already in effect, so it is neither applied again (which would undo any
// automation the host sent in between) nor reported again. The host thus hears one
// restartComponent(kParamValuesChanged) per load, whichever of the two calls it makes,
// in either order; a repeated call through the same interface is a new load. The host hears
// it after its call has returned (see HeldHostCalls): hosts hold a lock across a load.
tresult PluginComponent::LoadState(IBStream* stream, LoadSide side) {
  InHostCall inHost(mHostCalls);
  if (!stream) return kInvalidArgument;
  IByteChunk chunk;
  if (!ReadStream(stream, chunk)) return kResultFalse;
  const LoadSide awaiting = mLoadAwaitingPair;
  mLoadAwaitingPair = LoadSide::kNone;
  const uint8_t* bytes = chunk.GetData();
  const size_t size = static_cast<size_t>(chunk.Size());
  if (awaiting != LoadSide::kNone && awaiting != side && size == mLoadedBytes.size() &&
      std::equal(bytes, bytes + size, mLoadedBytes.begin()))
    return kResultOk;

  const int pos = mPlug->UnserializeState(chunk, 0);
  if (pos < 0) return kResultFalse;
  // A state without the bypass word (an older or foreign one) means "not bypassed".
  int32 word = 0;
  uint8 le[4];
  const bool hasWord = chunk.GetBytes(le, 4, pos) >= 0;
  if (hasWord)
    word = static_cast<int32>(le[0] | (le[1] << 8) | (le[2] << 16) | (uint32(le[3]) << 24));
  mBypass.store(hasWord && word != 0, std::memory_order_relaxed);

  mLoadAwaitingPair = side;
  mLoadedBytes.assign(bytes, bytes + size);
  ParamValuesChanged();
  return kResultOk;
}

tresult PluginComponent::LoadComponentState(IBStream* state) {
  return LoadState(state, LoadSide::kComponent);
}

tresult PluginComponent::SaveComponentState(IBStream* state) {
  if (!state) return kInvalidArgument;
  IByteChunk chunk;
  if (!mPlug->SerializeState(chunk)) return kResultFalse;
  const uint32 word = Bypassed() ? 1u : 0u;
  const uint8 le[4] = {uint8(word), uint8(word >> 8), uint8(word >> 16), uint8(word >> 24)};
  chunk.PutBytes(le, 4);
  int32 done = 0;
  while (done < chunk.Size()) {
    int32 wrote = 0;
    if (state->write(chunk.GetData() + done, chunk.Size() - done, &wrote) != kResultOk ||
        wrote <= 0)
      return kResultFalse;
    done += wrote;
  }
  return kResultOk;
}

tresult PluginComponent::setComponentState(IBStream* state) {
  return LoadState(state, LoadSide::kController);
}
tresult PluginComponent::LoadControllerState(IBStream*) { return kResultOk; }
tresult PluginComponent::SaveControllerState(IBStream*) { return kResultOk; }

// ---- IAudioProcessor ------------------------------------------------------------------------

tresult PluginComponent::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                            SpeakerArrangement* outputs, int32 numOuts) {
  if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
    return kInvalidArgument;
  if (numIns > getBusCount(kAudio, kInput) || numOuts != getBusCount(kAudio, kOutput))
    return kResultFalse;
  const SpeakerArrangement mainIn = numIns > 0 ? inputs[0] : SpeakerArr::kEmpty;
  const SpeakerArrangement sideIn = numIns > 1 ? inputs[1] : SpeakerArr::kEmpty;
  for (const auto& io : mIO) {
    if (mainIn != ArrangementFor(io.in) || outputs[0] != ArrangementFor(io.out)) continue;
    if (sideIn != ArrangementFor(io.sidechain)) continue;
    mArrIn[0] = mainIn;
    if (numIns > 1) mArrIn[1] = sideIn;
    mArrOut = outputs[0];
    return kResultOk;
  }
  return kResultFalse;
}

tresult PluginComponent::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
  arr = dir == kOutput ? mArrOut : mArrIn[index];
  return kResultOk;
}

tresult PluginComponent::canProcessSampleSize(int32 size) {
  return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PluginComponent::getLatencySamples() {
  return static_cast<uint32>(std::max(0, mPlug->GetLatency()));
}

uint32 PluginComponent::getTailSamples() {
  const int tail = mPlug->GetTailSize();
  if (tail == kInfiniteTail) return Vst::kInfiniteTail;
  return static_cast<uint32>(std::max(0, tail));
}

// What ITimeInfo carries, and nothing more: the continuous time in samples and the
// transport state (playing and cycle-active are both transport-state bits). The project
// time in samples comes with every context unasked. The musical positions (project time
// and cycle in quarter notes, bar position), tempo, time signature and the rest are not
// passed on, so asking for them would only cost the host work.
uint32 PluginComponent::getProcessContextRequirements() {
  return kNeedContinousTimeSamples | kNeedTransportState;
}

void PluginComponent::AllocateBuffers(int frames) {
  const size_t n = static_cast<size_t>(std::max(1, frames));
  const int ins = std::max(2, mMainIn) + mSidechainIn;
  const int outs = std::max(2, mMainOut);
  mInBuf.assign(static_cast<size_t>(ins), std::vector<double>(n, 0.0));
  mOutBuf.assign(static_cast<size_t>(outs), std::vector<double>(n, 0.0));
  mSilence.assign(n, 0.0);
  mSink.assign(n, 0.0);
  mInPtrs.assign(static_cast<size_t>(ins), nullptr);
  mOutPtrs.assign(static_cast<size_t>(outs), nullptr);
  mSilence32.assign(n, 0.0f);
  mSink32.assign(n, 0.0f);
  mInPtrs32.assign(static_cast<size_t>(ins), nullptr);
  mOutPtrs32.assign(static_cast<size_t>(outs), nullptr);
  mCapacity = static_cast<int>(n);
}

// The buffers are reallocated here, so the audio thread must not be using them. While the
// component is inactive a host may not call process at all (the VST3 call order), so a
// set-up then is always safe. Some hosts call setupProcessing after setActive(true) but
// before the first block: that is still safe, because until the first process call of
// this activation the audio thread has never touched the buffers, and the change is
// applied. Once a block has run, the set-up is refused, as the VST3 rules require a
// deactivation first. The handover is one compare-and-swap on mStage each way, so even a
// host that breaks the rules and calls process while this runs cannot race: either its
// process call marked the stage started first (the set-up is refused), or the set-up
// holds the stage and that process call outputs silence for its block without touching
// the buffers, and the next one starts processing normally.
tresult PluginComponent::setupProcessing(ProcessSetup& setup) {
  InHostCall inHost(mHostCalls);
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
  if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0) return kInvalidArgument;
  if (mActive) {
    Stage idle = Stage::kIdle;
    if (!mStage.compare_exchange_strong(idle, Stage::kResizing, std::memory_order_acq_rel))
      return kResultFalse;
  }
  const int block = setup.maxSamplesPerBlock > 0 ? setup.maxSamplesPerBlock : 1024;
  AllocateBuffers(block);
  mPlug->SetSampleRate(setup.sampleRate);
  mPlug->SetBlockSize(block);
  mPlug->OnReset();
  if (mActive) mStage.store(Stage::kIdle, std::memory_order_release);
  return kResultOk;
}

tresult PluginComponent::setProcessing(TBool) { return kResultOk; }

void PluginComponent::ApplyParameterChanges(IParameterChanges* changes) {
  if (!changes) return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* q = changes->getParameterData(i);
    if (!q) continue;
    const int32 points = q->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0;
    // The block is rendered with one value per parameter: the last one the host sent.
    if (q->getPoint(points - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
    const ParamID id = q->getParameterId();
    if (id == kBypassParamId) {
      mBypass.store(value >= 0.5, std::memory_order_relaxed);
    } else if (IParam* p = ParamFor(id)) {
      p->SetNormalized(value);
      mPlug->OnParamChange(static_cast<int>(id), kHost);
    }
  }
}

template <typename Sample>
void PluginComponent::Bypass(ProcessData& data, int n) {
  AudioBusBuffers* in = data.numInputs > 0 && data.inputs ? &data.inputs[0] : nullptr;
  AudioBusBuffers* out = data.numOutputs > 0 && data.outputs ? &data.outputs[0] : nullptr;
  if (!out || n <= 0) return;
  Sample** outCh = reinterpret_cast<Sample**>(out->channelBuffers32);
  Sample** inCh = in ? reinterpret_cast<Sample**>(in->channelBuffers32) : nullptr;
  if (!outCh) return;
  for (int c = 0; c < out->numChannels; ++c) {
    Sample* dst = outCh[c];
    if (!dst) continue;
    const Sample* src = inCh && c < in->numChannels ? inCh[c] : nullptr;
    if (src == dst) continue;
    if (src) std::memmove(dst, src, sizeof(Sample) * static_cast<size_t>(n));
    else std::memset(dst, 0, sizeof(Sample) * static_cast<size_t>(n));
  }
  out->silenceFlags = in ? in->silenceFlags : ~uint64(0);
}

void PluginComponent::Silence(ProcessData& data, int n, bool is64) {
  if (!data.outputs || n <= 0) return;
  const size_t bytes = (is64 ? sizeof(Sample64) : sizeof(Sample32)) * static_cast<size_t>(n);
  for (int32 b = 0; b < data.numOutputs; ++b) {
    AudioBusBuffers& bus = data.outputs[b];
    void* const* chans = reinterpret_cast<void* const*>(bus.channelBuffers32);
    for (int32 c = 0; chans && c < bus.numChannels; ++c)
      if (chans[c]) std::memset(chans[c], 0, bytes);
    bus.silenceFlags = ~uint64(0);
  }
}

tresult PluginComponent::process(ProcessData& data) {
  iplug::DenormalGuard denormals;
  ApplyParameterChanges(data.inputParameterChanges);
  const int n = data.numSamples;
  if (n < 0) return kInvalidArgument;
  const bool is64 = data.symbolicSampleSize == kSample64;
  if (!is64 && data.symbolicSampleSize != kSample32) return kInvalidArgument;

  if (mStage.load(std::memory_order_acquire) != Stage::kStarted) {
    Stage idle = Stage::kIdle;
    if (!mStage.compare_exchange_strong(idle, Stage::kStarted, std::memory_order_acq_rel) &&
        idle == Stage::kResizing) {
      // A set-up is reallocating the buffers on another thread (see setupProcessing).
      Silence(data, n, is64);
      return kResultOk;
    }
  }

  if (Bypassed()) {
    if (is64) Bypass<Sample64>(data, n);
    else Bypass<Sample32>(data, n);
    return kResultOk;
  }

  Block block;
  if (data.inputs && data.numInputs > 0) block.mainIn = &data.inputs[0];
  if (data.inputs && data.numInputs > 1 && mBusActive[1]) block.sideIn = &data.inputs[1];
  block.out = data.outputs && data.numOutputs > 0 ? &data.outputs[0] : nullptr;
  block.is64 = is64;
  block.time = TimeInfoOf(data.processContext);

  // The buffers hold the promised maximum; a host that sends more gets its block in
  // pieces of that size rather than an allocation on its audio thread. Parameter changes
  // were applied above, once for the whole block, as for a block that fits. An empty
  // block still reaches the plug-in (hosts flush parameters that way).
  int done = 0;
  do {
    const int frames = std::min(mCapacity, n - done);
    ProcessPiece(block, done, frames);
    done += frames;
  } while (done < n);

  if (block.out) block.out->silenceFlags = 0;
  return kResultOk;
}

ITimeInfo PluginComponent::TimeInfoOf(const ProcessContext* context) {
  ITimeInfo t;
  if (!context) return t;
  t.mValid = true;
  t.mContinuousValid = (context->state & ProcessContext::kContTimeValid) != 0;
  t.mContinuousSamples = t.mContinuousValid ? context->continousTimeSamples : 0;
  t.mProjectValid = true;
  t.mProjectSamples = context->projectTimeSamples;
  t.mPlaying = (context->state & ProcessContext::kPlaying) != 0;
  t.mCycleActive = (context->state & ProcessContext::kCycleActive) != 0;
  return t;
}

void PluginComponent::ProcessPiece(const Block& block, int offset, int frames) {
  // A piece starts `offset` frames into the host's block: the running clock has moved on
  // by that much, the song position only while the transport plays (a stopped transport
  // reports the same position for every frame of a block).
  ITimeInfo time = block.time;
  if (time.mContinuousValid) time.mContinuousSamples += offset;
  if (time.mProjectValid && time.mPlaying) time.mProjectSamples += offset;
  mPlug->SetTimeInfo(time);

  if (!block.is64 && ProcessPieceFloat(block, offset, frames)) return;

  const bool is64 = block.is64;
  const size_t at = static_cast<size_t>(offset);
  const int mainChannels = std::max(2, mMainIn);
  bool silenceUsed = false;
  auto inputFor = [&](AudioBusBuffers* bus, int c, size_t slot) -> double* {
    void* const* chans = bus ? reinterpret_cast<void* const*>(bus->channelBuffers32) : nullptr;
    void* src = chans && c < bus->numChannels ? chans[c] : nullptr;
    if (!src) {
      silenceUsed = true;
      return mSilence.data();
    }
    if (is64) return static_cast<double*>(src) + at;
    double* dst = mInBuf[slot].data();
    const float* f = static_cast<const float*>(src) + at;
    for (int i = 0; i < frames; ++i) dst[i] = f[i];
    return dst;
  };
  for (int c = 0; c < mainChannels; ++c)
    mInPtrs[static_cast<size_t>(c)] = inputFor(block.mainIn, c, static_cast<size_t>(c));
  for (int c = 0; c < mSidechainIn; ++c) {
    const size_t slot = static_cast<size_t>(mainChannels + c);
    mInPtrs[slot] = inputFor(block.sideIn, c, slot);
  }
  // The plug-in may have written into a silent input it was given; clear it again.
  if (silenceUsed && frames > 0)
    std::memset(mSilence.data(), 0, sizeof(double) * static_cast<size_t>(frames));

  AudioBusBuffers* out = block.out;
  void* const* outChans = out ? reinterpret_cast<void* const*>(out->channelBuffers32) : nullptr;
  auto hostOut = [&](size_t c) -> void* {
    return outChans && static_cast<int>(c) < out->numChannels ? outChans[c] : nullptr;
  };
  for (size_t c = 0; c < mOutPtrs.size(); ++c) {
    void* dst = hostOut(c);
    if (is64 && dst) mOutPtrs[c] = static_cast<double*>(dst) + at;
    else if (is64) mOutPtrs[c] = mSink.data();
    else mOutPtrs[c] = mOutBuf[c].data();
  }

  mPlug->ProcessBlock(mInPtrs.data(), mOutPtrs.data(), frames);

  if (is64) return;
  for (size_t c = 0; c < mOutPtrs.size(); ++c) {
    float* dst = static_cast<float*>(hostOut(c));
    if (!dst) continue;
    dst += at;
    const double* src = mOutPtrs[c];
    for (int i = 0; i < frames; ++i) dst[i] = static_cast<float>(src[i]);
  }
}

bool PluginComponent::ProcessPieceFloat(const Block& block, int offset, int frames) {
  // The host's own buffers at the piece's offset, as a 64-bit piece gets them; silence for
  // an input and a sink for an output the host left out.
  const size_t at = static_cast<size_t>(offset);
  const int mainChannels = std::max(2, mMainIn);
  bool silenceUsed = false;
  auto inputFor = [&](AudioBusBuffers* bus, int c) -> float* {
    float* const* chans = bus ? bus->channelBuffers32 : nullptr;
    float* src = chans && c < bus->numChannels ? chans[c] : nullptr;
    if (src) return src + at;
    silenceUsed = true;
    return mSilence32.data();
  };
  for (int c = 0; c < mainChannels; ++c)
    mInPtrs32[static_cast<size_t>(c)] = inputFor(block.mainIn, c);
  for (int c = 0; c < mSidechainIn; ++c)
    mInPtrs32[static_cast<size_t>(mainChannels + c)] = inputFor(block.sideIn, c);
  AudioBusBuffers* out = block.out;
  float* const* outChans = out ? out->channelBuffers32 : nullptr;
  for (size_t c = 0; c < mOutPtrs32.size(); ++c) {
    float* dst = outChans && static_cast<int>(c) < out->numChannels ? outChans[c] : nullptr;
    mOutPtrs32[c] = dst ? dst + at : mSink32.data();
  }

  if (!mPlug->ProcessBlockFloat(mInPtrs32.data(), mOutPtrs32.data(), frames)) return false;

  // The plug-in may have written into a silent input it was given; clear it again.
  if (silenceUsed && frames > 0)
    std::memset(mSilence32.data(), 0, sizeof(float) * static_cast<size_t>(frames));
  return true;
}

// ---- IEditController ------------------------------------------------------------------------

IParam* PluginComponent::ParamFor(ParamID id) const {
  return id < static_cast<ParamID>(mPlug->NParams()) ? mPlug->GetParam(static_cast<int>(id))
                                                     : nullptr;
}

int32 PluginComponent::getParameterCount() { return mPlug->NParams() + 1; }

tresult PluginComponent::getParameterInfo(int32 index, ParameterInfo& info) {
  if (index < 0 || index > mPlug->NParams()) return kInvalidArgument;
  info = ParameterInfo{};
  info.unitId = kRootUnitId;
  if (index == mPlug->NParams()) {
    info.id = kBypassParamId;
    CopyToString128("Bypass", info.title);
    CopyToString128("Bypass", info.shortTitle);
    info.stepCount = 1;
    info.defaultNormalizedValue = 0;
    info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
    return kResultOk;
  }
  const IParam* p = mPlug->GetParam(index);
  info.id = static_cast<ParamID>(index);
  CopyToString128(p->GetName(), info.title);
  CopyToString128(p->GetName(), info.shortTitle);
  CopyToString128(p->GetLabel(), info.units);
  info.stepCount = p->GetStepCount();
  info.defaultNormalizedValue = p->ToNormalized(p->GetDefault());
  info.flags = ParameterInfo::kCanAutomate;
  if (p->Type() == IParam::kTypeEnum) info.flags |= ParameterInfo::kIsList;
  return kResultOk;
}

tresult PluginComponent::getParamStringByValue(ParamID id, ParamValue v, String128 string) {
  if (!string) return kInvalidArgument;
  if (id == kBypassParamId) {
    CopyToString128(v >= 0.5 ? "On" : "Off", string);
    return kResultOk;
  }
  const IParam* p = ParamFor(id);
  if (!p) return kInvalidArgument;
  CopyToString128(p->GetDisplay(p->FromNormalized(v)), string);
  return kResultOk;
}

tresult PluginComponent::getParamValueByString(ParamID id, TChar* string, ParamValue& v) {
  if (!string) return kInvalidArgument;
  const std::string text = FromString128(string);
  if (id == kBypassParamId) {
    if (strcasecmp(text.c_str(), "on") == 0 || text == "1") v = 1;
    else if (strcasecmp(text.c_str(), "off") == 0 || text == "0") v = 0;
    else return kResultFalse;
    return kResultOk;
  }
  const IParam* p = ParamFor(id);
  if (!p) return kInvalidArgument;
  double plain = 0;
  if (!p->ParseDisplay(text.c_str(), plain)) return kResultFalse;
  v = p->ToNormalized(plain);
  return kResultOk;
}

ParamValue PluginComponent::normalizedParamToPlain(ParamID id, ParamValue v) {
  if (id == kBypassParamId) return v >= 0.5 ? 1.0 : 0.0;
  const IParam* p = ParamFor(id);
  return p ? p->Constrain(p->FromNormalized(v)) : v;
}

ParamValue PluginComponent::plainParamToNormalized(ParamID id, ParamValue plain) {
  if (id == kBypassParamId) return plain >= 0.5 ? 1.0 : 0.0;
  const IParam* p = ParamFor(id);
  return p ? p->ToNormalized(p->Constrain(plain)) : plain;
}

ParamValue PluginComponent::getParamNormalized(ParamID id) {
  if (id == kBypassParamId) return Bypassed() ? 1.0 : 0.0;
  const IParam* p = ParamFor(id);
  return p ? p->GetNormalized() : 0.0;
}

tresult PluginComponent::setParamNormalized(ParamID id, ParamValue v) {
  if (!std::isfinite(v)) return kInvalidArgument;
  if (id == kBypassParamId) {
    mBypass.store(v >= 0.5, std::memory_order_relaxed);
    return kResultOk;
  }
  IParam* p = ParamFor(id);
  if (!p) return kInvalidArgument;
  p->SetNormalized(v);
  mPlug->OnParamChange(static_cast<int>(id), kHost);
  return kResultOk;
}

tresult PluginComponent::setComponentHandler(IComponentHandler* handler) {
  mHostCalls.SetHandler(handler);
  return kResultOk;
}

// ---- The plug-in's edits, to the host --------------------------------------------------------

void PluginComponent::BeginEdit(int paramIdx) { mHostCalls.BeginEdit(IdOf(paramIdx)); }

void PluginComponent::PerformEdit(int paramIdx, double normalized) {
  mHostCalls.PerformEdit(IdOf(paramIdx), normalized);
}

void PluginComponent::EndEdit(int paramIdx) { mHostCalls.EndEdit(IdOf(paramIdx)); }

void PluginComponent::ParamValuesChanged() { mHostCalls.RestartComponent(kParamValuesChanged); }

void PluginComponent::DeliverHeldCalls() { mHostCalls.Deliver(); }

IPlugView* PluginComponent::createView(FIDString name) {
  if (!name || std::strcmp(name, kEditorViewName) != 0 || !mPlug->HasUI()) return nullptr;
  return new EditorView(this);
}

}  // namespace iplug::vst3
