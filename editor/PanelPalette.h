#pragma once
// The panel's colours, as the 8-bit channels the view shows. The drawing pass gives them to
// the renderer; the scope's own pixels (ScopeTrace.cpp) are computed from the same bytes, so
// that they meet the renderer's pixels without a seam.

namespace ondrel::palette {

struct Rgb {
  unsigned char r, g, b;
};

inline constexpr Rgb kClear{13, 13, 13};  // behind everything
inline constexpr Rgb kPanel{26, 26, 30};  // peer box, slider tracks, role box
inline constexpr Rgb kAccent{255, 140, 0};
inline constexpr Rgb kLightText{232, 232, 232};
inline constexpr Rgb kDimText{128, 128, 144};
inline constexpr Rgb kDivider{42, 42, 42};
inline constexpr Rgb kWarning{224, 95, 76};
inline constexpr Rgb kScopeBox{8, 8, 10};
inline constexpr Rgb kTrace{230, 200, 90};  // drawn over the scope box at kTraceAlpha
inline constexpr unsigned char kTraceAlpha = 180;

}  // namespace ondrel::palette
