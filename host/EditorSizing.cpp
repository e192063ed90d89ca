// The resize grip: the user dragging the editor's bottom-right corner. The host's own
// size checks and resizes apply the size rule (host/SizeRule.h) in the plug-in.
//
// The plug-in asks the host for a new size; it never resizes the host's windows itself.
// Only a wrapper window of our own is resized directly.
#include "editor/OndrelUI.h"
#include "host/SizeRule.h"

#include <cmath>
#include <cstdlib>

namespace ondrel {

namespace {

// The single-precision value next above the minimum width: a drag to the far left must
// still land on a width whose derived height rounds to the minimum height.
const float kMinDragWidth = std::nextafter(static_cast<float>(sizerule::kMinWidth), 1e9f);
constexpr int kDragTolerancePx = 3;

int RoundHalfUp(float v) { return static_cast<int>(v + 0.5f); }

}  // namespace

void OndrelUI::HandleResizeDrag(float rootX, float rootY) {
  if (!mPlugin) return;

  const float dx = rootX - mResizeStartRootX;
  const float dy = rootY - mResizeStartRootY;
  // The dominant direction decides; a vertical drag becomes a width through the ratio.
  float cw = std::fabs(dx) >= std::fabs(dy) ? mResizeStartW + dx
                                            : (mResizeStartH + dy) * sizerule::kAspect;

  const float s = mView ? static_cast<float>(puglGetScaleFactor(mView)) : 1.0f;
  const float lo = kMinDragWidth * s;
  const float hi = static_cast<float>(sizerule::kMaxWidth) * s;
  if (cw > hi) cw = hi;
  if (cw < lo) cw = lo;  // the lower bound wins if they cross

  const int pw = RoundHalfUp(cw);
  const int ph = RoundHalfUp(cw / sizerule::kAspect);
  const int lw = RoundHalfUp(static_cast<float>(pw) / s);
  const int lh = RoundHalfUp(static_cast<float>(ph) / s);

  mPlugin->StoreEditorSize(lw, lh);

  if (std::abs(pw - mViewW) <= kDragTolerancePx && std::abs(ph - mViewH) <= kDragTolerancePx)
    return;

  if (mView) {
    const glue::NativeView native = puglGetNativeView(mView);
    if (glue::IsWrapperHosted(native)) glue::ResizeWrapperView(native, lw, lh);
  }
  mPlugin->ResizeEditorFromUI(lw, lh);
}

}  // namespace ondrel
