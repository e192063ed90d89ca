#include "framework/lv2/Lv2Plugin.h"

#include "framework/iplug/ChannelIO.h"
#include "framework/iplug/DenormalGuard.h"
#include "framework/lv2/Lv2Uris.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace iplug::lv2 {

namespace {

const void* FindFeature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (features[i]->URI && std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  return nullptr;
}

// The block length the host promises through the options feature: its maximum, else its
// nominal length, else 0. Only well-formed integer options count.
int BlockLengthOption(const LV2_Options_Option* options, LV2_URID_Map* map) {
  if (!options) return 0;
  const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  int maxLen = 0, nominalLen = 0;
  // A host's list ends with a zeroed option; the bound guards against one that forgot.
  for (int i = 0; i < 256 && (options[i].key != 0 || options[i].value); ++i) {
    const LV2_Options_Option& o = options[i];
    if (o.context != LV2_OPTIONS_INSTANCE || o.type != intType || o.size != sizeof(int32_t) ||
        !o.value)
      continue;
    int32_t v = 0;
    std::memcpy(&v, o.value, sizeof v);
    if (v <= 0) continue;
    if (o.key == maxKey) maxLen = v;
    else if (o.key == nominalKey) nominalLen = v;
  }
  return maxLen > 0 ? maxLen : nominalLen;
}

// A number from a time:Position property, whatever numeric atom type the host chose.
bool AtomNumber(const LV2_Atom* atom, LV2_URID longType, LV2_URID intType, LV2_URID floatType,
                LV2_URID doubleType, double& out) {
  if (!atom) return false;
  if (atom->type == longType && atom->size >= sizeof(int64_t))
    out = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  else if (atom->type == intType && atom->size >= sizeof(int32_t))
    out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  else if (atom->type == floatType && atom->size >= sizeof(float))
    out = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  else if (atom->type == doubleType && atom->size >= sizeof(double))
    out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  else return false;
  return std::isfinite(out);
}

// Every instance of this module, so a handle a UI is given can be checked.
std::mutex sLiveMutex;
std::vector<const void*>& LiveInstances() {
  static std::vector<const void*> live;
  return live;
}

}  // namespace

Lv2Plugin* Lv2Plugin::FromHandle(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> lock(sLiveMutex);
  const auto& live = LiveInstances();
  return std::find(live.begin(), live.end(), handle) != live.end() ? static_cast<Lv2Plugin*>(handle)
                                                                   : nullptr;
}

Lv2Plugin* Lv2Plugin::Create(double sampleRate, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(FindFeature(features, LV2_URID__map)));
  if (map && !map->map) map = nullptr;
  if (!std::isfinite(sampleRate) || sampleRate <= 0) return nullptr;
  // The options are read through the map's URIDs; without a map they cannot be read.
  const auto* options =
      map ? static_cast<const LV2_Options_Option*>(FindFeature(features, LV2_OPTIONS__options))
          : nullptr;
  try {
    std::unique_ptr<IPlugVST3> plug(MakePlug(InstanceInfo{}));
    if (!plug) return nullptr;
    int capacity = BlockLengthOption(options, map);
    // Without a promise from the host, the framework's default block; longer runs are cut.
    if (capacity <= 0) capacity = plug->GetBlockSize();
    capacity = std::clamp(capacity, 1, kMaxCapacity);
    return new Lv2Plugin(plug.release(), map, capacity, sampleRate);
  } catch (...) {
    // No exception crosses the host's C interface: the host gets no instance.
    return nullptr;
  }
}

Lv2Plugin::Lv2Plugin(IPlugVST3* plug, LV2_URID_Map* map, int capacity, double sampleRate)
    : mPlug(plug), mHasMap(map != nullptr), mNParams(plug->NParams()), mCapacity(capacity) {
  // The Turtle requires the URID map, and every host that checks features gives one. A
  // host that checks nothing and gives nothing (lv2apply) still gets an instance that
  // processes audio and follows its control ports; what needs URIDs (the timeline from
  // the atom port, state) is then off, since no atom it could send would be readable.
  auto urid = [map](const char* uri) { return map ? map->map(map->handle, uri) : 0; };
  mUrids.atomBlank = urid(LV2_ATOM__Blank);
  mUrids.atomObject = urid(LV2_ATOM__Object);
  mUrids.atomSequence = urid(LV2_ATOM__Sequence);
  mUrids.atomChunk = urid(LV2_ATOM__Chunk);
  mUrids.atomLong = urid(LV2_ATOM__Long);
  mUrids.atomInt = urid(LV2_ATOM__Int);
  mUrids.atomFloat = urid(LV2_ATOM__Float);
  mUrids.atomDouble = urid(LV2_ATOM__Double);
  mUrids.timePosition = urid(LV2_TIME__Position);
  mUrids.timeFrame = urid(LV2_TIME__frame);
  mUrids.timeSpeed = urid(LV2_TIME__speed);
  mUrids.stateKey = urid(StateKeyUri(mPlug->GetConfig().lv2URI).c_str());

  mParamPorts.assign(static_cast<size_t>(mNParams), nullptr);
  mSeen.assign(static_cast<size_t>(mNParams), std::numeric_limits<float>::quiet_NaN());

  // The plug-in gets every channel its widest layout has; the ports feed the first two
  // inputs and take the first two outputs, silence and a sink stand in for the rest (a
  // side-chain, when the plug-in has one).
  std::vector<ChannelIO> io = ParseChannelIO(mPlug->GetConfig().channelIOStr);
  if (io.empty()) io.push_back({2, 0, 2});
  const ChannelIO widest = WidestChannelIO(io);
  const size_t ins = static_cast<size_t>(std::max(2, widest.in) + widest.sidechain);
  const size_t outs = static_cast<size_t>(std::max(2, widest.out));
  const size_t n = static_cast<size_t>(mCapacity);
  mInBuf.assign(2, std::vector<double>(n, 0.0));
  mOutBuf.assign(outs, std::vector<double>(n, 0.0));
  mSilence.assign(n, 0.0);
  mInPtrs.assign(ins, mSilence.data());
  mOutPtrs.assign(outs, nullptr);
  for (size_t c = 0; c < outs; ++c) mOutPtrs[c] = mOutBuf[c].data();
  mSilence32.assign(n, 0.0f);
  mSink32.assign(n, 0.0f);
  mInPtrs32.assign(ins, mSilence32.data());
  mOutPtrs32.assign(outs, mSink32.data());

  mPlug->SetSampleRate(sampleRate);
  mPlug->SetBlockSize(mCapacity);
  mPlug->SetParamEditHost(this);
  mPlug->OnReset();
  std::lock_guard<std::mutex> lock(sLiveMutex);
  LiveInstances().push_back(this);
}

Lv2Plugin::~Lv2Plugin() {
  {
    std::lock_guard<std::mutex> lock(sLiveMutex);
    auto& live = LiveInstances();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  // Hosts should clean up the UI first; one that does not leaves it inert, not dangling.
  if (Lv2UiLink* ui = std::exchange(mUi, nullptr)) ui->LoseInstance();
  mPlug->SetParamEditHost(nullptr);
  mPlug.reset();
}

void Lv2Plugin::SetParamEditHost(IParamEditHost* host) {
  mPlug->SetParamEditHost(host ? host : this);
}

void Lv2Plugin::SetUi(Lv2UiLink* ui) {
  Lv2UiLink* const old = std::exchange(mUi, ui);
  if (old && ui && old != ui) old->LoseInstance();
}

void Lv2Plugin::ConnectPort(uint32_t port, void* data) {
  switch (port) {
    case kAudioInL: mAudioIn[0] = static_cast<const float*>(data); return;
    case kAudioInR: mAudioIn[1] = static_cast<const float*>(data); return;
    case kAudioOutL: mAudioOut[0] = static_cast<float*>(data); return;
    case kAudioOutR: mAudioOut[1] = static_cast<float*>(data); return;
    default: break;
  }
  if (const int p = ParamOfPort(port, mNParams); p >= 0)
    mParamPorts[static_cast<size_t>(p)] = static_cast<const float*>(data);
  else if (port == EnabledPort(mNParams)) mEnabledPort = static_cast<const float*>(data);
  else if (port == EventsPort(mNParams)) mEventsPort = static_cast<const LV2_Atom_Sequence*>(data);
}

void Lv2Plugin::Activate() {
  // A new activation starts a new timeline: nothing is extrapolated across the gap.
  mHavePosition = false;
  mSpeed = 0.0;
  mPlug->OnReset();
}

void Lv2Plugin::Deactivate() {}

void Lv2Plugin::ApplyControlPorts() {
  const bool stale = mPortsStale.exchange(false, std::memory_order_acquire);
  for (int i = 0; i < mNParams; ++i) {
    const float* port = mParamPorts[static_cast<size_t>(i)];
    if (!port) continue;
    const float v = *port;
    float& seen = mSeen[static_cast<size_t>(i)];
    if (!std::isfinite(v) || (!stale && v == seen)) continue;
    seen = v;
    IParam* p = mPlug->GetParam(i);
    // Ports carry plain values; the parameter constrains them (range, steps).
    p->Set(v);
    mPlug->OnParamChange(i, kHost);
  }
}

// time:Position objects may come at any frame of the block; each one tells where that frame
// sits, so the block's first frame is found by stepping back at the speed it gives. The last
// object of the sequence wins.
void Lv2Plugin::ReadEvents() {
  const LV2_Atom_Sequence* seq = mEventsPort;
  if (!mHasMap || !seq || seq->atom.type != mUrids.atomSequence ||
      seq->atom.size < sizeof(LV2_Atom_Sequence_Body))
    return;
  const auto* body = &seq->body;
  const uint32_t total = seq->atom.size;
  uint32_t at = sizeof(LV2_Atom_Sequence_Body);
  while (at + sizeof(LV2_Atom_Event) <= total) {
    const auto* ev =
        reinterpret_cast<const LV2_Atom_Event*>(reinterpret_cast<const uint8_t*>(body) + at);
    const uint32_t evSize = static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + ev->body.size;
    if (ev->body.size > total - at - sizeof(LV2_Atom_Event)) break;  // runs past the sequence
    at += lv2_atom_pad_size(evSize);
    const LV2_Atom& atom = ev->body;
    if ((atom.type != mUrids.atomObject && atom.type != mUrids.atomBlank) ||
        atom.size < sizeof(LV2_Atom_Object_Body))
      continue;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (obj->body.otype != mUrids.timePosition) continue;
    const LV2_Atom* frameAtom = nullptr;
    const LV2_Atom* speedAtom = nullptr;
    // The properties are walked by hand: every header and value must lie inside the object,
    // whatever sizes the host wrote.
    const uint8_t* props = reinterpret_cast<const uint8_t*>(&obj->body) + sizeof(obj->body);
    const uint32_t propBytes = atom.size - static_cast<uint32_t>(sizeof(LV2_Atom_Object_Body));
    for (uint32_t p = 0; p + sizeof(LV2_Atom_Property_Body) <= propBytes;) {
      const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(props + p);
      const uint32_t room = propBytes - p - static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body));
      if (prop->value.size > room) break;
      if (prop->key == mUrids.timeFrame) frameAtom = &prop->value;
      else if (prop->key == mUrids.timeSpeed) speedAtom = &prop->value;
      p += lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body)) +
                             prop->value.size);
    }
    double speed = mSpeed, frame = 0.0;
    if (AtomNumber(speedAtom, mUrids.atomLong, mUrids.atomInt, mUrids.atomFloat, mUrids.atomDouble,
                   speed))
      mSpeed = speed;
    if (AtomNumber(frameAtom, mUrids.atomLong, mUrids.atomInt, mUrids.atomFloat, mUrids.atomDouble,
                   frame)) {
      const double offset = static_cast<double>(ev->time.frames);
      mFrame = frame - (offset >= 0 ? offset * mSpeed : 0.0);
      mHavePosition = true;
    }
  }
}

void Lv2Plugin::PassThrough(uint32_t frames) {
  for (int c = 0; c < 2; ++c) {
    float* dst = mAudioOut[c];
    if (!dst) continue;
    const float* src = mAudioIn[c];
    if (src == dst) continue;
    if (src) std::memmove(dst, src, sizeof(float) * frames);
    else std::memset(dst, 0, sizeof(float) * frames);
  }
}

void Lv2Plugin::Run(uint32_t frames) {
  DenormalGuard denormals;
  ApplyControlPorts();
  ReadEvents();
  // An unconnected enable port means "enabled": the host did not ask for a bypass. A
  // non-finite value changes nothing. The switch is plain, as in VST3: no crossfade.
  const float enabled = mEnabledPort ? *mEnabledPort : 1.0f;
  if (std::isfinite(enabled)) mBypassed = enabled < 0.5f;
  if (mBypassed) {
    PassThrough(frames);
  } else {
    // The buffers hold the promised maximum; a longer run is processed in pieces of that
    // size rather than allocating on the audio thread. An empty run still reaches the
    // plug-in, as it does in VST3.
    const int n = static_cast<int>(std::min<uint32_t>(frames, std::numeric_limits<int>::max()));
    int done = 0;
    do {
      const int piece = std::min(mCapacity, n - done);
      ProcessPiece(done, piece);
      done += piece;
    } while (done < n);
  }
  if (mHavePosition && mSpeed != 0.0) mFrame += static_cast<double>(frames) * mSpeed;
}

void Lv2Plugin::ProcessPiece(int offset, int frames) {
  const size_t at = static_cast<size_t>(offset);
  ITimeInfo time;
  if (mHavePosition) {
    time.mValid = true;
    time.mProjectValid = true;
    // LV2 has no running clock: the song position is all the host tells.
    time.mProjectSamples =
        static_cast<int64_t>(std::llround(mFrame + static_cast<double>(offset) * mSpeed));
    time.mPlaying = mSpeed != 0.0;
  }
  mPlug->SetTimeInfo(time);

  if (ProcessPieceFloat(at, frames)) return;

  // Inputs are copied out before any output is written: a host may hand the same buffer
  // as input and output (LV2 allows it unless the plug-in forbids it).
  for (size_t c = 0; c < 2; ++c) {
    const float* src = mAudioIn[c];
    if (!src) {
      mInPtrs[c] = mSilence.data();
      continue;
    }
    double* dst = mInBuf[c].data();
    for (int i = 0; i < frames; ++i) dst[i] = src[at + static_cast<size_t>(i)];
    mInPtrs[c] = dst;
  }

  mPlug->ProcessBlock(mInPtrs.data(), mOutPtrs.data(), frames);

  // The plug-in may have written into the silence it was given as an input.
  if (frames > 0) std::memset(mSilence.data(), 0, sizeof(double) * static_cast<size_t>(frames));

  for (size_t c = 0; c < 2; ++c) {
    float* dst = mAudioOut[c];
    if (!dst) continue;
    const double* src = mOutPtrs[c];
    for (int i = 0; i < frames; ++i) dst[at + static_cast<size_t>(i)] = static_cast<float>(src[i]);
  }
}

bool Lv2Plugin::ProcessPieceFloat(size_t at, int frames) {
  // The ports' own buffers at the piece's offset; silence and a sink for the channels they
  // do not carry. The plug-in reads its inputs (or works in place, where the host gave one
  // buffer for both); it does not write an input it was given apart from its output.
  for (size_t c = 0; c < 2; ++c) {
    mInPtrs32[c] = mAudioIn[c] ? const_cast<float*>(mAudioIn[c]) + at : mSilence32.data();
    mOutPtrs32[c] = mAudioOut[c] ? mAudioOut[c] + at : mSink32.data();
  }
  if (!mPlug->ProcessBlockFloat(mInPtrs32.data(), mOutPtrs32.data(), frames)) return false;
  // The plug-in may have written into the silence it was given as an input.
  if (frames > 0) std::memset(mSilence32.data(), 0, sizeof(float) * static_cast<size_t>(frames));
  return true;
}

// ---- State ----------------------------------------------------------------------------------

LV2_State_Status Lv2Plugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (!store || !mHasMap) return LV2_STATE_ERR_UNKNOWN;
  IByteChunk chunk;
  if (!mPlug->SerializeState(chunk) || chunk.Size() <= 0) return LV2_STATE_ERR_UNKNOWN;
  return store(handle, mUrids.stateKey, chunk.GetData(), static_cast<size_t>(chunk.Size()),
               mUrids.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Which wins after a restore, the chunk or the control ports? In LV2 the control inputs
// belong to the host, which alone writes them; the plug-in cannot make them show the chunk's
// values. So the ports win: the chunk restores everything that has no port (the instance's
// name, the followed peer's name, the editor size) and the parameters at once, and the next
// run applies every connected parameter port again, whether or not it changed. A host
// restores the ports from the same saved state (lilv's state restore, Ardour's session and
// presets all do), so they carry the chunk's values and nothing changes; a host that does not
// leaves the plug-in following the values it shows and automates, never the reverse.
LV2_State_Status Lv2Plugin::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  if (!retrieve || !mHasMap) return LV2_STATE_ERR_UNKNOWN;
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* data = retrieve(handle, mUrids.stateKey, &size, &type, &flags);
  if (!data) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != mUrids.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
  if (size == 0 || size > kMaxStateBytes) return LV2_STATE_ERR_UNKNOWN;
  IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  if (mPlug->UnserializeState(chunk, 0) < 0) return LV2_STATE_ERR_UNKNOWN;
  mPortsStale.store(true, std::memory_order_release);
  return LV2_STATE_SUCCESS;
}

}  // namespace iplug::lv2
