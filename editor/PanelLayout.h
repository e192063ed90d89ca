#pragma once
// Where everything sits on the panel, in design units (the 720 x 320 design space,
// top-left origin, y down). The drawing and the hit test both read these, so what is
// drawn and what answers the pointer cannot drift apart.
#include "host/SizeRule.h"

namespace ondrel::layout {

inline constexpr float kDesignW = static_cast<float>(sizerule::kDesignWidth);
inline constexpr float kDesignH = static_cast<float>(sizerule::kDesignHeight);

struct Point {
  float x, y;
};

struct Rect {
  float x, y, w, h;
  float radius = 0.0f;  // corner radius where the rectangle is drawn rounded
  constexpr float Right() const { return x + w; }
  constexpr float Bottom() const { return y + h; }
  // Bounds included on all four sides.
  constexpr bool Contains(float px, float py) const {
    return px >= x && px <= x + w && py >= y && py <= y + h;
  }
};

// Header.
inline constexpr Rect kLogo{16, 9, 26, 26, 4};
inline constexpr Point kProductBadge{50, 19};
inline constexpr Point kMaker{50, 32};
inline constexpr Point kInstanceName{360, 22};
inline constexpr Point kRenameHint{360, 34};
// The band around the name that takes the double-click (not drawn).
inline constexpr Rect kNameHit{180, 2, 360, 30};

// Peer line.
inline constexpr Rect kPeerBox{170, 44, 380, 26, 6};
inline constexpr Point kPeerText{360, 58.3f};

// Sliders: four tracks in a row; slider i starts at kSliderLeft + i * kSliderPitch.
inline constexpr int kSliderCount = 4;
inline constexpr float kSliderLeft = 56;
inline constexpr float kSliderPitch = 156;
constexpr Rect SliderTrack(int i) {
  return {kSliderLeft + kSliderPitch * static_cast<float>(i), 88, 140, 34, 4};
}
// Relative to the track's left edge.
inline constexpr Point kSliderValue{70, 106.7f};
inline constexpr Point kSliderName{70, 135};

// Role selector: three segments with dividers in the 2-unit gaps between them; a press
// picks the segment by whole pitches from the box's left edge.
inline constexpr Rect kRoleBox{216, 152, 288, 24, 6};
inline constexpr int kRoleSegments = 3;
inline constexpr float kRolePitch = 96;
constexpr Rect RoleSegment(int k) {
  return {218 + kRolePitch * static_cast<float>(k), 154, 92, 20, 4};
}
constexpr Point RoleLabel(int k) { return {264 + kRolePitch * static_cast<float>(k), 165.2f}; }
// Divider k stands between segments k and k + 1, from y0 to y1.
constexpr float RoleDividerX(int k) { return 312 + kRolePitch * static_cast<float>(k); }
inline constexpr float kRoleDividerY0 = 156;
inline constexpr float kRoleDividerY1 = 172;

// Scope: the box, its label above it, and the trace: a baseline from kTraceLeft to
// kTraceRight, kTraceColumns peak columns rising at most kTraceHeight above it.
inline constexpr Rect kScopeBox{16, 208, 688, 96, 6};
inline constexpr Point kScopeLabel{24, 203};
inline constexpr float kTraceLeft = 22;
inline constexpr float kTraceRight = 698;
inline constexpr float kTraceBase = 298;
inline constexpr float kTraceHeight = 84;
inline constexpr int kTraceColumns = 676;

// Resize grip: the square that takes the press, and its three strokes (from, to).
inline constexpr Rect kGripHit{702, 302, 16, 16};
inline constexpr Point kGripLines[3][2] = {
    {{718, 314}, {714, 318}},
    {{718, 310}, {710, 318}},
    {{718, 306}, {706, 318}},
};

// Footer hint line (left-bottom aligned text).
inline constexpr Point kHintLine{16, 317};

}  // namespace ondrel::layout
