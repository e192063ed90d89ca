#pragma once
// The port indices of an LV2 plug-in made by this framework. The plug-in adapter, its UI and
// the generated Turtle all number ports from here; the parameter count is the only input,
// so the layout stays product-free.
#include <cstdint>

namespace iplug::lv2 {

inline constexpr uint32_t kAudioInL = 0;
inline constexpr uint32_t kAudioInR = 1;
inline constexpr uint32_t kAudioOutL = 2;
inline constexpr uint32_t kAudioOutR = 3;
inline constexpr uint32_t kNumAudioPorts = 4;
// Parameter i is the control input kFirstParamPort + i.
inline constexpr uint32_t kFirstParamPort = 4;

inline constexpr uint32_t ParamPort(int paramIdx) {
  return kFirstParamPort + static_cast<uint32_t>(paramIdx);
}
// The host's bypass: a control input designated lv2:enabled (1 processes, 0 bypasses).
inline constexpr uint32_t EnabledPort(int nParams) {
  return kFirstParamPort + static_cast<uint32_t>(nParams);
}
// The atom input that takes time:Position objects.
inline constexpr uint32_t EventsPort(int nParams) { return EnabledPort(nParams) + 1; }
inline constexpr uint32_t NumPorts(int nParams) { return EventsPort(nParams) + 1; }

// The parameter a port carries, or -1 for any other port.
inline constexpr int ParamOfPort(uint32_t port, int nParams) {
  return port >= kFirstParamPort && port < EnabledPort(nParams)
             ? static_cast<int>(port - kFirstParamPort)
             : -1;
}

}  // namespace iplug::lv2
