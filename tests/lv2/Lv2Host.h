#pragma once
// A small LV2 host of the tests' own, built on lilv: it loads the bundle from the build
// tree, instantiates the plug-in with the features a real host gives (URID map and unmap,
// the options with buf-size block lengths), connects every port, writes time:Position
// objects into the atom input, runs blocks, and saves and restores state the way lilv-based
// hosts do.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv2host {

// The plug-in URI of the bundle under test.
inline constexpr const char* kOndrelUri = "https://darnholt.com/plugins/ondrel";

// URI <-> URID for the host and the plug-in. Main thread only (the plug-in maps URIs at
// instantiate and never in run).
class UridMap {
 public:
  UridMap();
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;
  LV2_URID Map(const char* uri);
  const char* Unmap(LV2_URID urid) const;
  LV2_URID_Map* MapFeature() { return &mMap; }
  LV2_URID_Unmap* UnmapFeature() { return &mUnmap; }

 private:
  std::vector<std::string> mUris;  // urid - 1 -> uri
  LV2_URID_Map mMap;
  LV2_URID_Unmap mUnmap;
};

// A lilv world that knows the bundle (and nothing else installed on the machine).
class World {
 public:
  // `bundleDir` is the path of Ondrel.lv2; null on failure, with the reason in *err.
  static std::unique_ptr<World> Load(const std::string& bundleDir, std::string* err);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  LilvWorld* Get() const { return mWorld; }
  const LilvPlugin* Plugin() const { return mPlugin; }
  UridMap& Urids() { return mUrids; }
  // A node of the world (owned by the world, freed with it).
  const LilvNode* Uri(const char* uri);

 private:
  World() = default;
  LilvWorld* mWorld = nullptr;
  const LilvPlugin* mPlugin = nullptr;
  UridMap mUrids;
  std::vector<LilvNode*> mNodes;
};

// What the host offers at instantiate.
struct Setup {
  double rate = 48000.0;
  int maxBlock = 4096;   // 0: no maxBlockLength option
  int nominalBlock = 0;  // 0: no nominalBlockLength option
  bool withMap = true;   // false: no features at all (as lv2apply does)
};

class Instance {
 public:
  static std::unique_ptr<Instance> Create(World& world, const Setup& setup = {},
                                          std::string* err = nullptr);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  uint32_t NumPorts() const { return mNumPorts; }
  int NumParams() const { return static_cast<int>(mNumPorts) - 6; }
  uint32_t EnabledPort() const { return mNumPorts - 2; }
  uint32_t EventsPort() const { return mNumPorts - 1; }
  // The control input's value (what the host shows and writes).
  float Control(uint32_t port) const { return mControls[port]; }
  void SetControl(uint32_t port, float v) { mControls[port] = v; }
  // The port index of a symbol, or UINT32_MAX.
  uint32_t PortOf(const char* symbol) const;

  // A time:Position object for the next Run: frame and speed, at `offset` frames into it.
  void AddPosition(int64_t frame, float speed, int64_t offset = 0);
  // The atom input itself, for writing what no well-behaved host would (kAtomBytes in all).
  LV2_Atom_Sequence* Sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(mAtomBuf.data()); }
  static constexpr size_t kAtomBytes = 8192;
  // Audio ports for the next Run (null leaves a port unconnected).
  void ConnectAudio(const float* inL, const float* inR, float* outL, float* outR);
  // Runs `frames` frames and empties the atom input, as a host does after every cycle.
  void Run(uint32_t frames);
  // The descriptor's run() alone: no host work around it (for counting allocations).
  void RawRun(uint32_t frames);
  // Empties the atom input (Run does it after every run).
  void ClearEvents();

  // State as lilv-based hosts handle it: a snapshot of ports and properties, and back.
  // The snapshot is the caller's (lilv_state_free). Restoring with setPorts also writes the
  // saved port values into this host's control inputs.
  LilvState* SaveState();
  void RestoreState(const LilvState* state, bool setPorts);
  // The state extension called directly: the chunk stored under the state key, and a
  // restore that offers `bytes` under that key with the given type (0: atom:Chunk).
  bool SaveChunk(std::vector<uint8_t>& out, uint32_t* type = nullptr);
  LV2_State_Status RestoreChunk(const std::vector<uint8_t>& bytes, LV2_URID type = 0);
  // A restore whose state holds nothing under the key (another plug-in's, an empty one).
  LV2_State_Status RestoreWithoutChunk();

  LilvInstance* Get() const { return mInstance; }
  World& GetWorld() const { return mWorld; }

 private:
  explicit Instance(World& world) : mWorld(world) {}

  World& mWorld;
  LilvInstance* mInstance = nullptr;
  uint32_t mNumPorts = 0;
  std::vector<float> mControls;
  std::vector<uint64_t> mAtomBuf;  // the atom input's sequence, 8-byte aligned
  int32_t mMaxBlock = 0, mNominalBlock = 0;
  std::vector<LV2_Options_Option> mOptions;
  LV2_Feature mMapFeature{}, mUnmapFeature{}, mOptionsFeature{};
  std::vector<const LV2_Feature*> mFeatures;
  const LV2_State_Interface* mState = nullptr;
  // A scratch folder for lilv's state functions (they want one even for POD state).
  std::string mScratch;
};

}  // namespace lv2host
