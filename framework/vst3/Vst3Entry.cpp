// The bundle's exported entry points. Everything else in the bundle is hidden.
#include "framework/iplug/IPlugVST3.h"
#include "framework/vst3/ClassFactory.h"
#include "framework/vst3/PluginComponent.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#define ONDREL_VST3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

// Module initialisation hooks; a plug-in that needs them defines its own. Hidden: the
// bundle exports the three entry points and nothing else.
__attribute__((weak, visibility("hidden"))) bool InitModule() { return true; }
__attribute__((weak, visibility("hidden"))) bool DeinitModule() { return true; }

namespace {

void CopyText(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src ? src : "");
}

const PClassInfo2& ClassDescription() {
  static const PClassInfo2 info = [] {
    const iplug::Config& c = iplug::GetPlugConfig();
    PClassInfo2 ci{};
    FUID(c.vst3ProductWords[0], c.vst3ProductWords[1], c.mfrID, c.uniqueID).ToTUID(ci.cid);
    ci.cardinality = PClassInfo::kManyInstances;
    CopyText(ci.category, sizeof ci.category, kVstAudioEffectClass);
    CopyText(ci.name, sizeof ci.name, c.pluginName);
    ci.classFlags = 2;  // simple mode supported
    CopyText(ci.subCategories, sizeof ci.subCategories, c.vst3Subcategory);
    CopyText(ci.vendor, sizeof ci.vendor, "");  // hosts then show the factory's vendor
    std::snprintf(ci.version, sizeof ci.version, "%d.%d.%d", (c.vendorVersion >> 16) & 0xFFFF,
                  (c.vendorVersion >> 8) & 0xFF, c.vendorVersion & 0xFF);
    CopyText(ci.sdkVersion, sizeof ci.sdkVersion, "VST 3.8.1");
    return ci;
  }();
  return info;
}

FUnknown* CreateInstance(void*) {
  std::unique_ptr<iplug::IPlugVST3> plug(iplug::MakePlug(iplug::InstanceInfo{}));
  if (!plug) return nullptr;
  auto* component = new iplug::vst3::PluginComponent(plug.release());
  return static_cast<Vst::IAudioProcessor*>(component);
}

std::mutex sFactoryMutex;
int sModuleEntries = 0;

}  // namespace

ONDREL_VST3_EXPORT IPluginFactory* GetPluginFactory() {
  std::lock_guard<std::mutex> lock(sFactoryMutex);
  if (gPluginFactory) {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  const iplug::Config& c = iplug::GetPlugConfig();
  PFactoryInfo fi{};
  CopyText(fi.vendor, sizeof fi.vendor, c.mfrName);
  CopyText(fi.url, sizeof fi.url, c.mfrURL);
  CopyText(fi.email, sizeof fi.email, c.mfrEmail);
  fi.flags = PFactoryInfo::kUnicode;
  auto* factory = new CPluginFactory(fi);
  factory->registerClass(ClassDescription(), CreateInstance, nullptr,
                         iplug::vst3::PluginComponent::SupportsInterface);
  gPluginFactory = factory;
  return factory;
}

ONDREL_VST3_EXPORT bool ModuleEntry(void*) {
  std::lock_guard<std::mutex> lock(sFactoryMutex);
  if (++sModuleEntries == 1) return InitModule();
  return true;
}

ONDREL_VST3_EXPORT bool ModuleExit() {
  std::lock_guard<std::mutex> lock(sFactoryMutex);
  if (sModuleEntries <= 0) return false;
  if (--sModuleEntries > 0) return true;
  // Hosts may unload the module without releasing every instance (or release them only
  // afterwards): no thread of an instance may be left running code that is about to be
  // unmapped.
  iplug::vst3::PluginComponent::ModuleExitForLiveInstances();
  return DeinitModule();
}

#if defined(__APPLE__)
// macOS hosts load the bundle with CFBundle and call these instead of ModuleEntry and
// ModuleExit; the CFBundleRef is not needed, so it stays an opaque pointer here.
ONDREL_VST3_EXPORT bool bundleEntry(void* bundle) { return ModuleEntry(bundle); }
ONDREL_VST3_EXPORT bool bundleExit() { return ModuleExit(); }
#endif
