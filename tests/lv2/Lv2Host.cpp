/*
 * Hosts the plug-in under test through lilv, from finding its bundle to running blocks and moving
 * state. A World holds the lilv data and the one URID table its Instances share, so it must
 * outlive them. Creating an Instance builds the feature list, instantiates, connects the control
 * and atom ports and activates; audio buffers are connected separately, before a run. Control
 * values and events sit in buffers the plug-in reads directly, so the host changes them by writing
 * memory between runs. State goes either through lilv's snapshots or straight through the
 * plug-in's state interface with a single chunk property.
 */
#include "tests/lv2/Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lv2host {

// ---- URIDs ------------------------------------------------------------------------------

UridMap::UridMap() {
  // The handles carry this object's address through the C callbacks, which is why the map can't be
  // copied.
  mMap.handle = this;
  mMap.map = [](LV2_URID_Map_Handle h, const char* uri) {
    return static_cast<UridMap*>(h)->Map(uri);
  };
  mUnmap.handle = this;
  mUnmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
    return static_cast<UridMap*>(h)->Unmap(urid);
  };
}

LV2_URID UridMap::Map(const char* uri) {
  if (!uri) return 0;
  // A URID is the index plus one, since 0 is reserved for "no URID": the first URI mapped gets 1,
  // the third new one gets 3. A URI seen before gets its old number back, and entries are never
  // removed, so numbers stay stable.
  for (size_t i = 0; i < mUris.size(); ++i)
    if (mUris[i] == uri) return static_cast<LV2_URID>(i + 1);
  mUris.emplace_back(uri);
  return static_cast<LV2_URID>(mUris.size());
}

const char* UridMap::Unmap(LV2_URID urid) const {
  // The lower bound matters as much as the upper: 0 would otherwise index before the first entry.
  return urid >= 1 && urid <= mUris.size() ? mUris[urid - 1].c_str() : nullptr;
}

// ---- World ------------------------------------------------------------------------------

std::unique_ptr<World> World::Load(const std::string& bundleDir, std::string* err) {
  // Held by unique_ptr from the start, so each early return below also frees the lilv world.
  std::unique_ptr<World> w(new World());
  w->mWorld = lilv_world_new();
  if (!w->mWorld) {
    if (err) *err = "lilv_world_new failed";
    return nullptr;
  }
  // The bundle comes from the build tree, whatever is installed for the user; of the
  // system's LV2 folder only the core schema, so lilv knows the plug-in classes.
  for (std::string dir : {std::string("/usr/lib/lv2/core.lv2"), bundleDir}) {
    std::string uri = "file://" + dir;
    if (uri.back() != '/') uri += '/';
    LilvNode* bundle = lilv_new_uri(w->mWorld, uri.c_str());
    lilv_world_load_bundle(w->mWorld, bundle);
    lilv_node_free(bundle);
  }
  // The core schema's own data (the plug-in classes), which its manifest only points to.
  LilvNode* core = lilv_new_uri(w->mWorld, "http://lv2plug.in/ns/lv2core");
  lilv_world_load_resource(w->mWorld, core);
  lilv_node_free(core);
  // Needs the core schema loaded just above, since the classes are read from that data.
  lilv_world_load_plugin_classes(w->mWorld);
  const LilvPlugins* all = lilv_world_get_all_plugins(w->mWorld);
  w->mPlugin = lilv_plugins_get_by_uri(all, w->Uri(kOndrelUri));
  if (!w->mPlugin) {
    if (err) *err = "no plug-in " + std::string(kOndrelUri) + " in " + bundleDir;
    return nullptr;
  }
  return w;
}

World::~World() {
  // The nodes belong to the lilv world, so they go before it does. A World whose Load failed early
  // has a null mWorld and no nodes.
  for (LilvNode* n : mNodes) lilv_node_free(n);
  if (mWorld) lilv_world_free(mWorld);
}

const LilvNode* World::Uri(const char* uri) {
  // The node is kept until the destructor, so callers must not free it. Each call adds a node,
  // even for a repeated URI.
  mNodes.push_back(lilv_new_uri(mWorld, uri));
  return mNodes.back();
}

// ---- Instance ---------------------------------------------------------------------------

namespace {

// One time:Position event as a host writes it into a sequence: the object with its frame
// (atom:Long) and speed (atom:Float) properties, padded to 8 bytes.
struct PositionEvent {
  // Time stamp and atom header, 16 bytes; the body size written into it counts only what follows.
  LV2_Atom_Event event;
  LV2_Atom_Object_Body object;
  LV2_Atom_Property_Body frameKey;
  int64_t frame;
  LV2_Atom_Property_Body speedKey;
  float speed;
  // Fills the 4 bytes after the float, bringing the whole struct to 72 bytes.
  uint32_t pad;
};
// Events in a sequence start on 8-byte boundaries; with this size, events can be appended back to
// back without extra padding.
static_assert(sizeof(PositionEvent) % 8 == 0);

}  // namespace

std::unique_ptr<Instance> Instance::Create(World& world, const Setup& setup, std::string* err) {
  std::unique_ptr<Instance> inst(new Instance(world));
  UridMap& urids = world.Urids();
  // Copied into the instance because the options below hold pointers to these values, not the
  // values themselves.
  inst->mMaxBlock = setup.maxBlock;
  inst->mNominalBlock = setup.nominalBlock;
  const LV2_URID intType = urids.Map(LV2_ATOM__Int);
  if (setup.maxBlock > 0)
    inst->mOptions.push_back({LV2_OPTIONS_INSTANCE, 0, urids.Map(LV2_BUF_SIZE__maxBlockLength),
                              sizeof(int32_t), intType, &inst->mMaxBlock});
  if (setup.nominalBlock > 0)
    inst->mOptions.push_back({LV2_OPTIONS_INSTANCE, 0, urids.Map(LV2_BUF_SIZE__nominalBlockLength),
                              sizeof(int32_t), intType, &inst->mNominalBlock});
  // The all-zero entry ends the option array. It has to be pushed before data() is taken for the
  // options feature, as a push can move the array.
  inst->mOptions.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
  inst->mMapFeature = {LV2_URID__map, urids.MapFeature()};
  inst->mUnmapFeature = {LV2_URID__unmap, urids.UnmapFeature()};
  inst->mOptionsFeature = {LV2_OPTIONS__options, inst->mOptions.data()};
  if (setup.withMap) {
    inst->mFeatures = {&inst->mMapFeature, &inst->mUnmapFeature, &inst->mOptionsFeature};
  }
  // The feature array is null-terminated. Without withMap this null is its only entry, so the
  // plug-in sees an empty list rather than a null pointer.
  inst->mFeatures.push_back(nullptr);

  // A writable array, since mkdtemp replaces the X's in place.
  char scratch[] = "/tmp/ondrel-lv2-state-XXXXXX";
  if (!mkdtemp(scratch)) {
    if (err) *err = "no scratch folder";
    return nullptr;
  }
  inst->mScratch = scratch;

  const LilvPlugin* plugin = world.Plugin();
  inst->mInstance = lilv_plugin_instantiate(plugin, setup.rate, inst->mFeatures.data());
  if (!inst->mInstance) {
    if (err) *err = "instantiate failed";
    return nullptr;
  }
  inst->mNumPorts = lilv_plugin_get_num_ports(plugin);
  inst->mControls.assign(inst->mNumPorts, 0.0f);
  // NaN marks a port without a default; such ports keep the 0 assigned above.
  std::vector<float> defaults(inst->mNumPorts, std::numeric_limits<float>::quiet_NaN());
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  for (uint32_t p = 0; p < inst->mNumPorts; ++p)
    if (!std::isnan(defaults[p])) inst->mControls[p] = defaults[p];
  // Skips the four audio ports and the last port, the atom input: with 10 ports it connects 4 to
  // 8. The plug-in keeps these addresses, so mControls must not be resized afterwards.
  for (uint32_t p = 4; p + 1 < inst->mNumPorts; ++p)
    lilv_instance_connect_port(inst->mInstance, p, &inst->mControls[p]);
  // 8192 bytes as 1024 64-bit words, which gives the sequence its 8-byte alignment.
  inst->mAtomBuf.assign(kAtomBytes / 8, 0);
  inst->ClearEvents();
  lilv_instance_connect_port(inst->mInstance, inst->EventsPort(), inst->mAtomBuf.data());
  // Null when the plug-in offers no state interface; the chunk methods check for that.
  inst->mState = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(inst->mInstance, LV2_STATE__interface));
  lilv_instance_activate(inst->mInstance);
  return inst;
}

Instance::~Instance() {
  // Create can fail before there is an instance, or before the scratch folder exists, so each is
  // checked on its own.
  if (mInstance) {
    lilv_instance_deactivate(mInstance);
    lilv_instance_free(mInstance);
  }
  if (!mScratch.empty()) {
    const std::string cmd = "rm -rf '" + mScratch + "'";
    if (std::system(cmd.c_str()) != 0) {
      // Nothing to do: a leftover scratch folder in /tmp harms no later test.
    }
  }
}

uint32_t Instance::PortOf(const char* symbol) const {
  LilvNode* sym = lilv_new_string(mWorld.Get(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(mWorld.Plugin(), sym);
  // Only the lookup key is ours to free; the port belongs to the plug-in's data.
  lilv_node_free(sym);
  return port ? lilv_port_get_index(mWorld.Plugin(), port) : UINT32_MAX;
}

void Instance::ClearEvents() {
  auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(mAtomBuf.data());
  seq->atom.type = mWorld.Urids().Map(LV2_ATOM__Sequence);
  // An atom's size leaves out its own 8-byte header, so an empty sequence has size 8, just the
  // unit and pad fields.
  seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
  seq->body.unit = 0;
  seq->body.pad = 0;
}

// Appends in call order, so several positions for one run must be added with rising offsets, as a
// sequence is ordered by time.
void Instance::AddPosition(int64_t frame, float speed, int64_t offset) {
  UridMap& u = mWorld.Urids();
  auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(mAtomBuf.data());
  const size_t used = sizeof(LV2_Atom) + seq->atom.size;
  // An event that doesn't fit is dropped silently. An empty sequence uses 16 bytes and each event
  // 72, so 113 fit in 8192.
  if (used + sizeof(PositionEvent) > kAtomBytes) return;
  PositionEvent ev{};
  ev.event.time.frames = offset;
  ev.event.body.type = u.Map(LV2_ATOM__Object);
  // 72 less the 16 bytes of event header: 56.
  ev.event.body.size = sizeof(PositionEvent) - sizeof(LV2_Atom_Event);
  ev.object.id = 0;
  ev.object.otype = u.Map(LV2_TIME__Position);
  ev.frameKey.key = u.Map(LV2_TIME__frame);
  ev.frameKey.value = {sizeof(int64_t), u.Map(LV2_ATOM__Long)};
  ev.frame = frame;
  ev.speedKey.key = u.Map(LV2_TIME__speed);
  ev.speedKey.value = {sizeof(float), u.Map(LV2_ATOM__Float)};
  ev.speed = speed;
  std::memcpy(reinterpret_cast<uint8_t*>(mAtomBuf.data()) + used, &ev, sizeof ev);
  // Growing the size is what makes the copied event part of the sequence, and it tells the next
  // call where to append.
  seq->atom.size += sizeof(PositionEvent);
}

void Instance::ConnectAudio(const float* inL, const float* inR, float* outL, float* outR) {
  // The port call takes a non-const pointer for inputs too. The plug-in keeps the pointers, so the
  // buffers must live through the next run.
  lilv_instance_connect_port(mInstance, 0, const_cast<float*>(inL));
  lilv_instance_connect_port(mInstance, 1, const_cast<float*>(inR));
  lilv_instance_connect_port(mInstance, 2, outL);
  lilv_instance_connect_port(mInstance, 3, outR);
}

void Instance::Run(uint32_t frames) {
  lilv_instance_run(mInstance, frames);
  // Events last one run; a moving transport needs a new position before each block.
  ClearEvents();
}

void Instance::RawRun(uint32_t frames) {
  // Leaves the events in place, so a repeated call sees the same ones until ClearEvents or Run.
  lilv_instance_get_descriptor(mInstance)->run(lilv_instance_get_handle(mInstance), frames);
}

// ---- State --------------------------------------------------------------------------------

namespace {

struct PortAccess {
  Instance* instance;
  LV2_URID floatType;
};

// Called by lilv for each port it saves. It answers from the host's control values and gives null
// for unknown symbols, audio ports and the atom input.
const void* GetPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
  auto* a = static_cast<PortAccess*>(user);
  const uint32_t port = a->instance->PortOf(symbol);
  if (port == UINT32_MAX || port < 4 || port >= a->instance->EventsPort()) {
    *size = 0;
    *type = 0;
    return nullptr;
  }
  // Static because the pointer is read after this function returns; the next call on the same
  // thread overwrites it.
  static thread_local float value;
  value = a->instance->Control(port);
  *size = sizeof(float);
  *type = a->floatType;
  return &value;
}

void SetPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  auto* a = static_cast<PortAccess*>(user);
  const uint32_t port = a->instance->PortOf(symbol);
  // Only a 32-bit float is accepted; anything else leaves the control as it was.
  if (port == UINT32_MAX || type != a->floatType || size != sizeof(float)) return;
  float v;
  std::memcpy(&v, value, sizeof v);
  a->instance->SetControl(port, v);
}

// Passed as the state handle during a save: which key to accept, where the bytes go, and whether
// any arrived.
struct ChunkStore {
  LV2_URID key;
  std::vector<uint8_t>* out;
  uint32_t type = 0;
  bool stored = false;
};

// The counterpart for a restore. It borrows the bytes, which must stay unchanged until restore
// returns.
struct ChunkOffer {
  LV2_URID key;
  const std::vector<uint8_t>* bytes;
  LV2_URID type;
};

}  // namespace

LilvState* Instance::SaveState() {
  PortAccess access{this, mWorld.Urids().Map(LV2_ATOM__Float)};
  return lilv_state_new_from_instance(
      mWorld.Plugin(), mInstance, mWorld.Urids().MapFeature(), mScratch.c_str(), nullptr, nullptr,
      nullptr, GetPortValue, &access, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, mFeatures.data());
}

void Instance::RestoreState(const LilvState* state, bool setPorts) {
  PortAccess access{this, mWorld.Urids().Map(LV2_ATOM__Float)};
  // Without a setter lilv restores the plug-in's properties and leaves the host's controls alone.
  lilv_state_restore(state, mInstance, setPorts ? SetPortValue : nullptr, &access, 0,
                     mFeatures.data());
}

bool Instance::SaveChunk(std::vector<uint8_t>& out, uint32_t* type) {
  if (!mState) return false;
  ChunkStore store{mWorld.Urids().Map("https://darnholt.com/plugins/ondrel#chunk"), &out};
  out.clear();
  const LV2_State_Status s = mState->save(
      lilv_instance_get_handle(mInstance),
      [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
         uint32_t) -> LV2_State_Status {
        auto* st = static_cast<ChunkStore*>(h);
        if (key != st->key) return LV2_STATE_ERR_NO_PROPERTY;
        const auto* b = static_cast<const uint8_t*>(value);
        // Copied at once, as the plug-in's pointer is only good during the store call.
        st->out->assign(b, b + size);
        st->type = type;
        st->stored = true;
        return LV2_STATE_SUCCESS;
      },
      &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, mFeatures.data());
  if (type) *type = store.type;
  // Both are needed: a plug-in can report success without having stored the chunk.
  return s == LV2_STATE_SUCCESS && store.stored;
}

LV2_State_Status Instance::RestoreChunk(const std::vector<uint8_t>& bytes, LV2_URID type) {
  if (!mState) return LV2_STATE_ERR_UNKNOWN;
  ChunkOffer offer{mWorld.Urids().Map("https://darnholt.com/plugins/ondrel#chunk"), &bytes,
                   type ? type : mWorld.Urids().Map(LV2_ATOM__Chunk)};
  return mState->restore(
      lilv_instance_get_handle(mInstance),
      [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
         uint32_t* flags) -> const void* {
        auto* o = static_cast<ChunkOffer*>(h);
        if (key != o->key) return nullptr;
        *size = o->bytes->size();
        *type = o->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // An empty value is still a value: a pointer, with size 0.
        static const uint8_t kNothing = 0;
        // Null would mean the key is absent, and data() of an empty vector may be null.
        return o->bytes->empty() ? &kNothing : o->bytes->data();
      },
      &offer, 0, mFeatures.data());
}

LV2_State_Status Instance::RestoreWithoutChunk() {
  if (!mState) return LV2_STATE_ERR_UNKNOWN;
  return mState->restore(
      lilv_instance_get_handle(mInstance),
      [](LV2_State_Handle, uint32_t, size_t*, uint32_t*, uint32_t*) -> const void* {
        // Every key is reported as absent, so the null handle is never used.
        return nullptr;
      },
      nullptr, 0, mFeatures.data());
}

}  // namespace lv2host
