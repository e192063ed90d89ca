#pragma once
// The five parameters as the host, the editor, the engine and the registry slot see them.
// Ids are the indices the host sees and are stored in projects, so their order is fixed.
#include <array>

namespace ondrel {

enum EOndrelParam { kSensitivity = 0, kAttack, kRelease, kMix, kRoleParam, kNumParams };
enum EOndrelRole { kRoleSender = 0, kRoleReceiver = 1, kRoleBoth = 2, kNumRoles };

// Entry names of the Role parameter, in value order.
inline constexpr std::array<const char*, kNumRoles> kRoleNames = {"Sender", "Receiver", "Both"};

struct ParamSpec {
  const char* name;
  const char* unit;  // "" when the value has none
  double min;
  double max;
  double defaultValue;
  double step;
  bool enumerated;  // values 0..n-1 named by kRoleNames
};

inline constexpr std::array<ParamSpec, kNumParams> kParamSpecs = {{
    {"Sensitivity", "", 0.0, 1.0, 0.5, 0.001, false},
    {"Attack", "ms", 0.1, 100.0, 5.0, 0.1, false},
    {"Release", "ms", 5.0, 2000.0, 80.0, 1.0, false},
    {"Mix", "dB", -24.0, 24.0, 0.0, 0.1, false},
    {"Role", "", 0.0, kNumRoles - 1, kRoleBoth, 1.0, true},
}};

constexpr double ParamDefault(EOndrelParam p) { return kParamSpecs[p].defaultValue; }

}  // namespace ondrel
