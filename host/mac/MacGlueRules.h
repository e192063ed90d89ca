#pragma once
// The decisions of the AppKit glue, apart from AppKit: what to clamp, when a window is off
// its ratio, which part of the GL view is visible in backing pixels, which editing
// shortcut a key event is, and how an answer is copied out. The .mm files ask AppKit for
// rectangles and flags and hand them here, so these rules are built and tested on every
// platform, not only on a Mac. Plain C++, no AppKit, no product facts.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ondrel::glue::mac {

// NSViewWidthSizable | NSViewHeightSizable: the view follows its superview's size.
inline constexpr unsigned long kAutoresizeFill = 2u | 16u;
// A window this close to its ratio is left alone: resizing for less would fight the
// host's own rounding on every tick.
inline constexpr double kRatioTolerance = 2.0;
// Frame comparisons: AppKit hands out fractional points; half a point is no change.
inline constexpr double kFrameTolerance = 0.5;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Every backing-pixel length or position becomes an int this way (add 0.5, truncate toward
// zero), so the glue rounds the same everywhere.
inline int RoundPixels(double v) { return static_cast<int>(v + 0.5); }

// The height (points) the editor's view should have at ratioW:ratioH for its placed width,
// when its placed height is more than the tolerance away from it. False: leave it alone.
// (Whatever the window shows beside the editor - a host's toolbar - keeps its size, so
// matching the view matches the window's content.)
inline bool RatioTargetHeight(double placedW, double placedH, int ratioW, int ratioH,
                              double* target) {
  if (ratioW <= 0 || ratioH <= 0 || placedW <= 0) return false;
  const double t = static_cast<double>(ratioH) * placedW / ratioW;
  const double off = t > placedH ? t - placedH : placedH - t;
  if (off <= kRatioTolerance) return false;
  if (target) *target = t;
  return true;
}

// Where the native view belongs inside its parent so that it never reaches above the
// window's content area (a host that lets our parent overlap its title bar would otherwise
// hide the top of the editor). `parentBounds` is the parent's bounds, `placed` the same
// rectangle in window coordinates (y up), `contentW`/`contentH` the window's content size,
// `viewFrame` the native view's current frame. True with `out` set when the frame should
// change; false leaves it as it is.
inline bool ClampTarget(const Rect& parentBounds, const Rect& placed, double contentW,
                        double contentH, const Rect& viewFrame, Rect* out) {
  if (contentW <= 0 || contentH <= 0) return false;
  // A parent below the content or past its right edge is placed in a way we do not
  // understand (scrolled, or mid-animation): better untouched than squeezed.
  if (placed.y < -kFrameTolerance) return false;
  if (placed.x + placed.w > contentW + kFrameTolerance) return false;
  Rect target = parentBounds;
  const double overshoot = placed.y + placed.h - contentH;
  if (overshoot > kFrameTolerance) target.h -= overshoot;  // bottom stays, top comes down
  if (target.w <= 1 || target.h <= 1) return false;
  const auto differs = [](double a, double b) {
    return (a > b ? a - b : b - a) >= kFrameTolerance;
  };
  if (!differs(viewFrame.x, target.x) && !differs(viewFrame.y, target.y) &&
      !differs(viewFrame.w, target.w) && !differs(viewFrame.h, target.h)) {
    return false;
  }
  if (out) *out = target;
  return true;
}

// The intersection of two rectangles; empty (w or h not positive) when they do not meet.
inline Rect Intersect(const Rect& a, const Rect& b) {
  const double x0 = a.x > b.x ? a.x : b.x;
  const double y0 = a.y > b.y ? a.y : b.y;
  const double x1 = (a.x + a.w) < (b.x + b.w) ? a.x + a.w : b.x + b.w;
  const double y1 = (a.y + a.h) < (b.y + b.h) ? a.y + a.h : b.y + b.h;
  Rect r;
  r.x = x0;
  r.y = y0;
  r.w = x1 - x0;
  r.h = y1 - y0;
  return r;
}

inline bool IsEmpty(const Rect& r) { return !(r.w > 0) || !(r.h > 0); }

// The visible part of the GL view in its own coordinates: what the clipping ancestors
// leave visible (`visible`), cut further to the window's content area (`content`, in the
// view's coordinates) unless that would leave nothing, which means the content rectangle
// could not be placed and is ignored.
inline Rect VisiblePart(const Rect& visible, const Rect& content) {
  if (IsEmpty(content)) return visible;
  const Rect cut = Intersect(content, visible);
  return IsEmpty(cut) ? visible : cut;
}

// The viewport outputs from the visible part and the whole view, both already converted to
// backing pixels (y up, as AppKit and a GL viewport count). topY is the distance from the
// view's top edge down to the top of the visible part. False when nothing is visible.
struct BackingViewport {
  int x = 0, y = 0, w = 0, h = 0, topY = 0;
};
inline bool ViewportFromBacking(const Rect& visible, const Rect& bounds, BackingViewport* out) {
  if (IsEmpty(visible)) return false;
  if (out) {
    out->x = RoundPixels(visible.x);
    out->y = RoundPixels(visible.y);
    out->w = RoundPixels(visible.w);
    out->h = RoundPixels(visible.h);
    out->topY = RoundPixels(bounds.h - visible.y - visible.h);
  }
  return true;
}

// ---- The rename field's editing shortcuts ------------------------------------------------

// AppKit's modifier bits (NSEventModifierFlags), fixed by its ABI.
inline constexpr uint64_t kDeviceDependentMask = 0xFFFFu;  // bits 0-15: which physical key
inline constexpr uint64_t kShiftFlag = 1u << 17;
inline constexpr uint64_t kCommandFlag = 1u << 20;

enum class EditAction { kNone, kPaste, kCopy, kCut, kSelectAll, kUndo, kRedo };

// Command with nothing else but (optionally) Shift; then the key, already lower-cased and
// ignoring modifiers. Option, Control, Caps Lock, Fn and friends make it no shortcut of
// ours: the field's superclass gets the event.
inline EditAction PromptShortcut(uint64_t modifierFlags, const char* lowerKey) {
  if (!lowerKey) return EditAction::kNone;
  if ((modifierFlags & ~(kDeviceDependentMask | kShiftFlag)) != kCommandFlag)
    return EditAction::kNone;
  if (lowerKey[0] == '\0' || lowerKey[1] != '\0') return EditAction::kNone;
  switch (lowerKey[0]) {
    case 'v': return EditAction::kPaste;
    case 'c': return EditAction::kCopy;
    case 'x': return EditAction::kCut;
    case 'a': return EditAction::kSelectAll;
    case 'z': return (modifierFlags & kShiftFlag) ? EditAction::kRedo : EditAction::kUndo;
    default: return EditAction::kNone;
  }
}

// The selector name AppKit's responder chain knows for each action.
inline const char* EditSelectorName(EditAction a) {
  switch (a) {
    case EditAction::kPaste: return "paste:";
    case EditAction::kCopy: return "copy:";
    case EditAction::kCut: return "cut:";
    case EditAction::kSelectAll: return "selectAll:";
    case EditAction::kUndo: return "undo:";
    case EditAction::kRedo: return "redo:";
    case EditAction::kNone: break;
  }
  return nullptr;
}

// Copies an already trimmed UTF-8 answer into `buf` (zero-filled first): at most size - 1
// bytes, cut before a character that would straddle the limit, so the caller never gets a
// broken character. True when something was copied.
inline bool CopyAnswer(const char* utf8, char* buf, int size) {
  if (!buf || size <= 0) return false;
  std::memset(buf, 0, static_cast<size_t>(size));
  if (!utf8) return false;
  const size_t len = std::strlen(utf8);
  size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
  while (n > 0 && n < len && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, utf8, n);
  return buf[0] != '\0';
}

}  // namespace ondrel::glue::mac
