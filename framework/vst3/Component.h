/*
 * Declares the interface a host uses to list a component's buses, switch them and the whole
 * component on or off, and save or restore state through a stream. A bus is addressed by media
 * type, direction and index, with getBusCount giving the range that getBusInfo and activateBus
 * index into.
 */
#pragma once
// The processing part of a plug-in as its host sees it: buses, activation, state.
#include "framework/vst3/PluginBase.h"
#include "framework/vst3/Stream.h"

namespace Steinberg::Vst {

// kNumMediaTypes is the count, 2, not a type to pass.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
  // Bits to combine in flags: both set gives 3.
  enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

class IComponent : public IPluginBase {
 public:
  // The array parameter is really a pointer, so the id is written into the caller's storage.
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  static constexpr InterfaceId iid = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

}  // namespace Steinberg::Vst
