#pragma once
// Basic types, result codes and interface identifiers of the VST3 binary interface,
// as a host and a plug-in built by different compilers must agree on them on Linux
// x86-64 (natural alignment, no special calling convention).
#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TSize = int64;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using CStringA = const char8*;
using FIDString = const char8*;
using tresult = int32;
using UCoord = int32;

// Result codes of this platform (the values used where the interfaces are not COM).
enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = kResultOk,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// A 16-byte class or interface identifier.
using TUID = char[16];

// Four 32-bit words laid out most significant byte first: the byte order of every
// identifier on this platform.
struct InterfaceId {
  char bytes[16];
  constexpr const char* data() const { return bytes; }
  constexpr operator const char*() const { return bytes; }
};

constexpr InterfaceId MakeUid(uint32 w0, uint32 w1, uint32 w2, uint32 w3) {
  InterfaceId id{};
  const uint32 w[4] = {w0, w1, w2, w3};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b)
      id.bytes[i * 4 + b] = static_cast<char>(static_cast<uint8>(w[i] >> (24 - 8 * b)));
  return id;
}

inline bool UidEqual(const char* a, const char* b) {
  return a && b && std::memcmp(a, b, sizeof(TUID)) == 0;
}

// An identifier held as four words, convertible both ways.
struct FUID {
  uint32 words[4] = {0, 0, 0, 0};

  constexpr FUID() = default;
  constexpr FUID(uint32 w0, uint32 w1, uint32 w2, uint32 w3) : words{w0, w1, w2, w3} {}
  static FUID FromTUID(const char* tuid) {
    FUID f;
    const auto* p = reinterpret_cast<const uint8*>(tuid);
    for (int i = 0; i < 4; ++i)
      f.words[i] = (uint32(p[i * 4]) << 24) | (uint32(p[i * 4 + 1]) << 16) |
                   (uint32(p[i * 4 + 2]) << 8) | uint32(p[i * 4 + 3]);
    return f;
  }
  void ToTUID(TUID out) const {
    const InterfaceId id = MakeUid(words[0], words[1], words[2], words[3]);
    std::memcpy(out, id.bytes, sizeof(TUID));
  }
  bool operator==(const FUID& o) const {
    return words[0] == o.words[0] && words[1] == o.words[1] && words[2] == o.words[2] &&
           words[3] == o.words[3];
  }
};

namespace Vst {
using TChar = Steinberg::TChar;
using String128 = TChar[128];
using ParamID = uint32;
using ParamValue = double;
using UnitID = int32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using CtrlNumber = int16;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
}  // namespace Vst

}  // namespace Steinberg
