#pragma once
// What the drawing and the mouse handling share about the four continuous controls:
// their rows, the role labels, and the mapping between a value and a slider position.
#include <array>

// Parameters by index and the roles, as the host and the registry know them.
enum EOndrelParam { kSensitivity = 0, kAttack, kRelease, kMix, kRoleParam, kNumParams };
enum EOndrelRole { kRoleSender = 0, kRoleReceiver = 1, kRoleBoth = 2 };

struct SliderSpec {
  const char* name;
  float min;
  float max;
  bool logarithmic;  // position proportional to ln(value)
};

// Slider index == parameter index == region id.
inline constexpr std::array<SliderSpec, 4> kSliders = {{
    {"Sensitivity", 0.0f, 1.0f, false},
    {"Attack", 0.1f, 100.0f, true},
    {"Release", 5.0f, 2000.0f, true},
    {"Mix", -24.0f, 24.0f, false},
}};

inline constexpr std::array<const char*, 3> kRoleNames = {"Sender", "Receiver", "Both"};

// Slider position in 0..1 of a parameter value; values outside the range pin to the ends.
float paramToNorm(float value, const SliderSpec& spec);
// Parameter value at a slider position; the position is limited to 0..1 first.
float normToParam(float norm, const SliderSpec& spec);
