// The editor's size rule on every path that changes it: the host checking or imposing a
// size on the plug-in view, and the user dragging the resize grip.
//
// Width 432..2160 points, height (320 * width + 360) / 720: four ninths of the width,
// rounded half up. The plug-in asks the host for a new size; it never resizes the host's
// windows itself. Only a wrapper window of our own is resized directly.
#include "editor/OndrelUI.h"
#include "plugin/Ondrel.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kMinWidth = 432;
constexpr int kMaxWidth = 2160;
constexpr float kAspect = 2.25f;  // 720 / 320
// The single-precision value next above 432: a drag to the far left must still land on a
// width whose derived height rounds to 192.
constexpr float kMinDragWidth = 432.00003f;
constexpr int kDragTolerancePx = 3;

int RuleWidth(int width) {
  if (width < kMinWidth) return kMinWidth;
  if (width > kMaxWidth) return kMaxWidth;
  return width;
}

int RuleHeight(int width) { return (320 * width + 360) / 720; }

int RoundHalfUp(float v) { return static_cast<int>(v + 0.5f); }

}  // namespace

bool Ondrel::ConstrainEditorResize(int& width, int& height) const {
  const int w = RuleWidth(width);
  const int h = RuleHeight(w);
  const bool unchanged = (w == width && h == height);
  if (w != width) width = w;
  height = h;
  return unchanged;
}

void Ondrel::OnParentWindowResize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const int w = RuleWidth(width);
  const int h = RuleHeight(w);
  mEditorWidth = w;
  mEditorHeight = h;
  SetEditorSize(w, h);
}

void OndrelUI::HandleResizeDrag(float rootX, float rootY) {
  if (!mPlugin) return;

  const float dx = rootX - mResizeStartRootX;
  const float dy = rootY - mResizeStartRootY;
  // The dominant direction decides; a vertical drag becomes a width through the ratio.
  float cw = std::fabs(dx) >= std::fabs(dy) ? mResizeStartW + dx : (mResizeStartH + dy) * kAspect;

  const float s = mView ? static_cast<float>(puglGetScaleFactor(mView)) : 1.0f;
  const float lo = kMinDragWidth * s;
  const float hi = static_cast<float>(kMaxWidth) * s;
  if (cw > hi) cw = hi;
  if (cw < lo) cw = lo;  // the lower bound wins if they cross

  const int pw = RoundHalfUp(cw);
  const int ph = RoundHalfUp(cw / kAspect);
  const int lw = RoundHalfUp(static_cast<float>(pw) / s);
  const int lh = RoundHalfUp(static_cast<float>(ph) / s);

  mPlugin->mEditorWidth = lw;
  mPlugin->mEditorHeight = lh;

  if (std::abs(pw - mViewW) <= kDragTolerancePx && std::abs(ph - mViewH) <= kDragTolerancePx) return;

  if (mView) {
    const glue::NativeView native = puglGetNativeView(mView);
    if (glue::IsWrapperHosted(native)) glue::ResizeWrapperView(native, lw, lh);
  }
  mPlugin->EditorResizeFromUI(lw, lh, true);
}
