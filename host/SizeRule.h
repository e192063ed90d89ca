#pragma once
// The editor's size rule, the one place its numbers live: the design space the panel is
// drawn in, the fixed 9:4 aspect, and the widths (points) the editor may be shown at.
// Everything that sizes the editor (the host's checks and resizes, the grip drag, the
// opening size, the plug-in's configuration, the state chunk, the window glue's limits)
// reads them from here.
namespace ondrel::sizerule {

// The panel's design space; also the size a new instance opens at.
inline constexpr int kDesignWidth = 720;
inline constexpr int kDesignHeight = 320;

// Width : height, the design space's own ratio in lowest terms.
inline constexpr int kRatioW = 9;
inline constexpr int kRatioH = 4;
static_assert(kDesignWidth * kRatioH == kDesignHeight * kRatioW);
inline constexpr float kAspect = static_cast<float>(kRatioW) / static_cast<float>(kRatioH);

inline constexpr int kMinWidth = 432;
inline constexpr int kMaxWidth = 2160;

// Four ninths of the width, rounded half up (integer division).
constexpr int HeightFor(int width) {
  return (kDesignHeight * width + kDesignWidth / 2) / kDesignWidth;
}
inline constexpr int kMinHeight = HeightFor(kMinWidth);
inline constexpr int kMaxHeight = HeightFor(kMaxWidth);

constexpr int ClampWidth(int width) {
  return width < kMinWidth ? kMinWidth : (width > kMaxWidth ? kMaxWidth : width);
}

// The host's size check: the width is kept within the limits and the height follows from
// it. Writes the width back only when the rule changed it, always writes the height;
// true exactly when neither changed.
constexpr bool Constrain(int& width, int& height) {
  const int w = ClampWidth(width);
  const int h = HeightFor(w);
  const bool unchanged = w == width && h == height;
  width = w;
  height = h;
  return unchanged;
}

static_assert(HeightFor(432) == 192 && HeightFor(720) == 320 && HeightFor(1000) == 444 &&
              HeightFor(2160) == 960);

}  // namespace ondrel::sizerule
