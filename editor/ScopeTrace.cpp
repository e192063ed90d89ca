// The scope trace: the filled envelope of the last 1.5 s, peak-decimated into columns and
// normalised to the history's largest value.
//
// The envelope is computed as opaque pixels over the box's colour: each pixel column is
// filled from the baseline up to the trace's height there, its top pixel covered in
// proportion. The pixels form the smallest pixel rectangle around the trace; the box is
// flat there (its rounded corners lie outside), so the rectangle replaces the box's own
// pixels exactly. With the still layer (PanelLayer.cpp) the rectangle is written straight
// into the layer; otherwise it is drawn as an image over the plain box. Drawn as a filled
// polygon instead, the concave outline needs a stencil pass, a cover pass and an
// anti-aliased fringe, which on a software renderer cost about half of the whole frame.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"
#include "editor/PanelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ondrel {

namespace {

using layout::kTraceBase;
using layout::kTraceColumns;
using layout::kTraceHeight;
using layout::kTraceLeft;

// The trace is normalised to the buffer's peak, but never magnifies a near-silent one.
constexpr float kMinPeak = 0.05f;
constexpr unsigned char kBoxRgb[3] = {8, 8, 10};
constexpr unsigned char kTraceRgb[3] = {230, 200, 90};
constexpr unsigned char kTraceAlpha = 180;

#ifdef ONDREL_TEST_SEAMS
bool sPolygonScope = false;
#endif

// Column j's height above the baseline in design units: the largest finite value of its
// slice of the history (0 when the slice is empty or holds nothing above 0).
void ColumnHeights(const std::vector<float>& scope, float* heights) {
  const float* data = scope.data();
  const long long n = static_cast<long long>(scope.size());
  float peak = kMinPeak;
  for (long long i = 0; i < n; ++i) {
    // Non-finite values (a corrupt ring) are passed over, like NaN.
    if (std::isfinite(data[i]) && data[i] > peak) peak = data[i];
  }
  for (int j = 0; j < kTraceColumns; ++j) {
    const long long lo = static_cast<long long>(j) * n / kTraceColumns;
    const long long hi = static_cast<long long>(j + 1) * n / kTraceColumns;
    float v = 0.0f;
    for (long long i = lo; i < hi; ++i) {
      if (std::isfinite(data[i]) && data[i] > v) v = data[i];
    }
    heights[j] = kTraceHeight * v / peak;
  }
}

// The trace's pixel rectangle in the view: whole pixels around the baseline's span and
// the trace's full height, in backing pixels from the view's top left.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};
PixelRect TraceRect(float scale, float offsetX, float offsetY) {
  const auto lo = [&](float design, float off) {
    return static_cast<int>(std::floor((design + off) * scale));
  };
  const auto hi = [&](float design, float off) {
    return static_cast<int>(std::ceil((design + off) * scale));
  };
  PixelRect r;
  r.x = lo(kTraceLeft, offsetX);
  r.y = lo(kTraceBase - kTraceHeight, offsetY);
  r.w = std::max(1, hi(layout::kTraceRight, offsetX) - r.x);
  r.h = std::max(1, hi(kTraceBase, offsetY) - r.y);
  return r;
}

#ifdef ONDREL_TEST_SEAMS
// Column j's x in design units: the columns span the baseline from end to end.
float ColumnX(int j) {
  return kTraceLeft + static_cast<float>(kTraceColumns) * static_cast<float>(j) /
                          static_cast<float>(kTraceColumns - 1);
}
#endif

}  // namespace

#ifdef ONDREL_TEST_SEAMS
namespace test_seams {
void SetPolygonScope(bool polygon) { sPolygonScope = polygon; }
}  // namespace test_seams
#endif

void OndrelUI::TracePixels(float scale, bool bgra, bool bottomUp, int* x, int* y, int* w, int* h) {
  const PixelRect rect = TraceRect(scale, mOffsetX, mOffsetY);
  *x = rect.x;
  *y = rect.y;
  *w = rect.w;
  *h = rect.h;
  float heights[kTraceColumns] = {};
  if (!mScope.empty()) ColumnHeights(mScope, heights);

  // The trace over the box's colour, blended here as the renderer would blend it, one
  // whole pixel per entry in the pixels' byte order.
  uint32_t blend[256];  // box colour -> trace colour by coverage, in 1/255 steps
  const int r = bgra ? 2 : 0;
  const int b = bgra ? 0 : 2;
  for (int k = 0; k < 256; ++k) {
    const float a = kTraceAlpha / 255.0f * static_cast<float>(k) / 255.0f;
    unsigned char c[4] = {0, 0, 0, 255};
    const int dst[3] = {r, 1, b};
    for (int ch = 0; ch < 3; ++ch) {
      c[dst[ch]] = static_cast<unsigned char>(
          static_cast<float>(kBoxRgb[ch]) +
          (static_cast<float>(kTraceRgb[ch]) - static_cast<float>(kBoxRgb[ch])) * a + 0.5f);
    }
    std::memcpy(&blend[k], c, 4);
  }

  // Each pixel column takes the outline's height at its centre (the outline runs straight
  // from column to column); a pixel row is covered by the part of it below the outline.
  const size_t count = static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h);
  if (mScopePixels.size() < count * 4) mScopePixels.resize(count * 4);
  const float baseRow = (kTraceBase + mOffsetY) * scale - static_cast<float>(rect.y);
  const float columnsPerUnit =
      static_cast<float>(kTraceColumns - 1) / (layout::kTraceRight - kTraceLeft);
  unsigned char* const px = mScopePixels.data();
  for (int c = 0; c < rect.w; ++c) {
    const float xd = (static_cast<float>(rect.x + c) + 0.5f) / scale - mOffsetX;
    float height = 0.0f;
    if (xd >= kTraceLeft && xd <= layout::kTraceRight) {
      const float u = (xd - kTraceLeft) * columnsPerUnit;
      const int j0 = std::min(static_cast<int>(u), kTraceColumns - 2);
      const float f = u - static_cast<float>(j0);
      height = heights[j0] + (heights[j0 + 1] - heights[j0]) * f;
    }
    const float topRow = baseRow - height * scale;
    for (int row = 0; row < rect.h; ++row) {
      const float top = std::max(static_cast<float>(row), topRow);
      const float bottom = std::min(static_cast<float>(row + 1), baseRow);
      const float cover = bottom > top ? bottom - top : 0.0f;
      const int k = static_cast<int>(cover * 255.0f + 0.5f);
      const int stored = bottomUp ? rect.h - 1 - row : row;
      std::memcpy(px + (static_cast<size_t>(stored) * static_cast<size_t>(rect.w) +
                        static_cast<size_t>(c)) *
                           4,
                  &blend[k], 4);
    }
  }
}

void OndrelUI::DrawPlainScopeBox() {
  NVGcontext* vg = mVG;
  const layout::Rect& box = layout::kScopeBox;
  nvgBeginPath(vg);
  nvgRoundedRect(vg, box.x, box.y, box.w, box.h, box.radius);
  nvgFillColor(vg, nvgRGB(kBoxRgb[0], kBoxRgb[1], kBoxRgb[2]));
  nvgFill(vg);
}

void OndrelUI::DrawScope(float scale) {
  NVGcontext* vg = mVG;
  DrawPlainScopeBox();
  if (mScope.empty()) return;

#ifdef ONDREL_TEST_SEAMS
  if (sPolygonScope) {
    float heights[kTraceColumns];
    ColumnHeights(mScope, heights);
    nvgBeginPath(vg);
    nvgMoveTo(vg, kTraceLeft, kTraceBase);
    for (int j = 0; j < kTraceColumns; ++j) nvgLineTo(vg, ColumnX(j), kTraceBase - heights[j]);
    nvgLineTo(vg, layout::kTraceRight, kTraceBase);
    nvgClosePath(vg);
    nvgFillColor(vg, nvgRGBA(kTraceRgb[0], kTraceRgb[1], kTraceRgb[2], kTraceAlpha));
    nvgFill(vg);
    return;
  }
#endif

  int x = 0, y = 0, w = 0, h = 0;
  TracePixels(scale, false, false, &x, &y, &w, &h);
  if (mScopeImage < 0 || w != mScopeImageW || h != mScopeImageH) {
    if (mScopeImage >= 0) nvgDeleteImage(vg, mScopeImage);
    mScopeImageW = w;
    mScopeImageH = h;
    mScopeImage = nvgCreateImageRGBA(vg, w, h, NVG_IMAGE_NEAREST, mScopePixels.data());
    if (mScopeImage < 0) return;
  } else {
    nvgUpdateImage(vg, mScopeImage, mScopePixels.data());
  }
  // Whole pixels of the view, so the image is drawn texel for pixel.
  const float dx = static_cast<float>(x) / scale - mOffsetX;
  const float dy = static_cast<float>(y) / scale - mOffsetY;
  const float dw = static_cast<float>(w) / scale;
  const float dh = static_cast<float>(h) / scale;
  nvgBeginPath(vg);
  nvgRect(vg, dx, dy, dw, dh);
  nvgFillPaint(vg, nvgImagePattern(vg, dx, dy, dw, dh, 0.0f, mScopeImage, 1.0f));
  nvgFill(vg);
}

}  // namespace ondrel
