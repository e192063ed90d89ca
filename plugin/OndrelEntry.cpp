// What the bundle tells the framework (and through it the host) about the plug-in before
// any instance exists, and the one way instances are made.
#include "host/SizeRule.h"
#include "plugin/Ondrel.h"

#include <cstdint>
#include <exception>
#include <mutex>

// The identity codes and the version come from plugin/CMakeLists.txt, which also writes
// them into the bundle's moduleinfo.json, so the two descriptions cannot drift apart.
#ifndef ONDREL_MFR_CODE
#error \
    "ONDREL_MFR_CODE, ONDREL_PLUG_CODE, ONDREL_CID_WORD0/1 and ONDREL_VENDOR_VERSION come from the build"
#endif

namespace ondrel {

namespace {

constexpr uint32_t FourCC(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

const iplug::Config kConfig = {
    .nParams = kNumParams,
    .nPresets = 1,
    .channelIOStr = "2-2 2.2-2",
    .pluginName = "Ondrel",
    .productName = "Ondrel",
    .mfrName = "Darnholt",
    .vendorVersion = ONDREL_VENDOR_VERSION,
    .uniqueID = FourCC(ONDREL_PLUG_CODE),
    .mfrID = FourCC(ONDREL_MFR_CODE),
    .latency = 0,
    .plugDoesMidiIn = false,
    .plugDoesMidiOut = false,
    .plugDoesMPE = false,
    .plugDoesChunks = true,
    .plugType = iplug::kEffect,
    .plugHasUI = true,
    .plugWidth = sizerule::kDesignWidth,
    .plugHeight = sizerule::kDesignHeight,
    .plugMinWidth = sizerule::kMinWidth,
    .plugMaxWidth = sizerule::kMaxWidth,
    .plugMinHeight = sizerule::kMinHeight,
    .plugMaxHeight = sizerule::kMaxHeight,
    .plugHostResize = true,
    .bundleID = "com.darnholt.vst3.Ondrel",
    .appGroupID = "group.com.darnholt.Ondrel",
    .vst3ProductWords = {ONDREL_CID_WORD0, ONDREL_CID_WORD1},
    .vst3Subcategory = "Fx|Modulation",
    .mfrURL = "",
    .mfrEmail = "",
    .lv2URI = ONDREL_LV2_URI,
};

}  // namespace

}  // namespace ondrel

const iplug::Config& iplug::GetPlugConfig() { return ondrel::kConfig; }

iplug::IPlugVST3* iplug::MakePlug(const iplug::InstanceInfo& info) {
  // One construction at a time per process: the constructor's registry work (opening the
  // segment, claiming a slot) and the default numbering must not interleave.
  static std::mutex sMakeMutex;
  std::lock_guard<std::mutex> lock(sMakeMutex);
  try {
    return new ondrel::Ondrel(info);
  } catch (...) {
    // Out of memory or no thread for the heartbeat: the host gets no instance rather
    // than an exception across its C interface.
    return nullptr;
  }
}
