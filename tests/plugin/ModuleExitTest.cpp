// A host that exits the module while an instance is still alive (some do on quit, then
// release the instance late or never): by the end of ModuleExit no thread of the instance
// runs and its slot is free, whether the host releases the instance afterwards or unloads
// the code under it. Its own executable, so the threads in /proc/self/task are ours alone.
#include "tests/plugin/Support.h"

#include <dirent.h>
#include <dlfcn.h>

using namespace ondrel;

using namespace ondrel_test;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

int ThreadCount() {
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

size_t ActiveSlots() {
  Segment seg;
  return seg ? seg.ActiveNames().size() : 0;
}

using ModuleExitFn = bool (*)();

TEST(ModuleExit, WithALiveInstanceStopsItsThreadAndFreesItsSlotBeforeItIsReleased) {
  RemoveSegment();
  const int before = ThreadCount();
  {
    auto module = LoadBundle();
    ASSERT_TRUE(module);
    auto plugin = MakePlugin(*module, 48000, 512);
    ASSERT_TRUE(plugin);
    ASSERT_EQ(ThreadCount(), before + 1);  // the heartbeat
    ASSERT_EQ(ActiveSlots(), 1u);

    auto exitModule = reinterpret_cast<ModuleExitFn>(dlsym(module->Handle(), "ModuleExit"));
    ASSERT_NE(exitModule, nullptr);
    EXPECT_TRUE(exitModule());
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(ActiveSlots(), 0u);

    // Released late, the instance still processes and then goes quietly.
    std::vector<float> l(512, 0.25f), r(512, -0.25f);
    float* io[2] = {l.data(), r.data()};
    EXPECT_TRUE(plugin->Process(io, io, 512));
    plugin.reset();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(ActiveSlots(), 0u);
  }
  RemoveSegment();
}

TEST(ModuleExit, WithALiveInstanceLeavesNothingRunningInTheUnloadedCode) {
  RemoveSegment();
  const std::string so = std::string(ONDREL_BUNDLE_DIR) + "/Contents/x86_64-linux/Ondrel.so";
  void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
  auto exitModule = reinterpret_cast<ModuleExitFn>(dlsym(lib, "ModuleExit"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(lib, "GetPluginFactory"));
  ASSERT_TRUE(entry && exitModule && getFactory);
  ASSERT_TRUE(entry(lib));
  IPluginFactory* factory = getFactory();
  ASSERT_NE(factory, nullptr);

  const int before = ThreadCount();
  PClassInfo ci{};
  ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(ci.cid, IComponent::iid, &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  ASSERT_EQ(component->initialize(nullptr), kResultOk);
  ASSERT_EQ(ThreadCount(), before + 1);
  ASSERT_EQ(ActiveSlots(), 1u);

  // The host quits: factory released, module exited and unloaded, the instance never
  // released (it is left behind on purpose).
  factory->release();
  EXPECT_TRUE(exitModule());
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_EQ(ActiveSlots(), 0u);
  EXPECT_EQ(dlclose(lib), 0);
  void* still = dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "the bundle was not unloaded";
  if (still) dlclose(still);
  EXPECT_EQ(ThreadCount(), before);
  RemoveSegment();
}

}  // namespace
