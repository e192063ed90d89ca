// The scope trace: the filled envelope of the last 1.5 s, peak-decimated into columns and
// normalised to the history's largest value.
//
// The envelope is drawn as one image: each pixel column is filled from the baseline up
// to the trace's height there, its top pixel covered in proportion, and the image goes
// onto the panel as one textured rectangle. Drawn as a filled polygon instead, the
// concave outline needs a stencil pass, a cover pass and an anti-aliased fringe, which on
// a software renderer cost about half of the whole panel's frame.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"
#include "editor/PanelLayout.h"

#include <algorithm>
#include <cmath>

namespace {

using layout::kTraceBase;
using layout::kTraceColumns;
using layout::kTraceHeight;
using layout::kTraceLeft;

// The trace is normalised to the buffer's peak, but never magnifies a near-silent one.
constexpr float kMinPeak = 0.05f;
constexpr unsigned char kTraceRgb[3] = {230, 200, 90};
constexpr float kTraceAlpha = 180.0f / 255.0f;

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

// Column j's x in design units: the columns span the baseline from end to end.
float ColumnX(int j) {
  return kTraceLeft + static_cast<float>(kTraceColumns) * static_cast<float>(j) /
                          static_cast<float>(kTraceColumns - 1);
}

}  // namespace

#ifdef ONDREL_TEST_SEAMS
namespace ondrel_test {
void SetPolygonScope(bool polygon) { sPolygonScope = polygon; }
}  // namespace ondrel_test
#endif

void OndrelUI::DrawScopeTrace(float scale) {
  if (mScope.empty()) return;
  NVGcontext* vg = mVG;
  float heights[kTraceColumns];
  ColumnHeights(mScope, heights);
  const NVGcolor colour = nvgRGBA(kTraceRgb[0], kTraceRgb[1], kTraceRgb[2], 180);

#ifdef ONDREL_TEST_SEAMS
  if (sPolygonScope) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, kTraceLeft, kTraceBase);
    for (int j = 0; j < kTraceColumns; ++j) nvgLineTo(vg, ColumnX(j), kTraceBase - heights[j]);
    nvgLineTo(vg, layout::kTraceRight, kTraceBase);
    nvgClosePath(vg);
    nvgFillColor(vg, colour);
    nvgFill(vg);
    return;
  }
#endif

  // One image pixel per backing pixel of the trace's area.
  const float areaW = layout::kTraceRight - kTraceLeft;
  const int w = std::max(1, static_cast<int>(std::lround(areaW * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(kTraceHeight * scale)));
  if (mScopeImage < 0 || w != mScopeImageW || h != mScopeImageH) {
    if (mScopeImage >= 0) nvgDeleteImage(vg, mScopeImage);
    mScopeImageW = w;
    mScopeImageH = h;
    mScopePixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (size_t i = 0; i < mScopePixels.size(); i += 4) {
      mScopePixels[i] = kTraceRgb[0];
      mScopePixels[i + 1] = kTraceRgb[1];
      mScopePixels[i + 2] = kTraceRgb[2];
    }
    mScopeImage = nvgCreateImageRGBA(vg, w, h, 0, mScopePixels.data());
    if (mScopeImage < 0) return;
  }

  // Each pixel column takes the outline's height at its centre (the outline runs straight
  // from column to column); its top pixel is covered by the part below the outline.
  unsigned char* px = mScopePixels.data();
  const float rowsPerUnit = static_cast<float>(h) / kTraceHeight;
  for (int c = 0; c < w; ++c) {
    const float u = (static_cast<float>(c) + 0.5f) * static_cast<float>(kTraceColumns - 1) /
                    static_cast<float>(w);
    const int j0 = std::min(static_cast<int>(u), kTraceColumns - 2);
    const float f = u - static_cast<float>(j0);
    const float height = heights[j0] + (heights[j0 + 1] - heights[j0]) * f;
    const float top = static_cast<float>(h) - height * rowsPerUnit;  // rows from the top
    for (int r = 0; r < h; ++r) {
      const float cover = std::clamp(static_cast<float>(r + 1) - top, 0.0f, 1.0f);
      px[(static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4 + 3] =
          static_cast<unsigned char>(cover * 255.0f + 0.5f);
    }
  }
  nvgUpdateImage(vg, mScopeImage, px);

  // The image's edges are the trace's own: no fringe around the rectangle.
  const float top = kTraceBase - kTraceHeight;
  nvgShapeAntiAlias(vg, 0);
  nvgBeginPath(vg);
  nvgRect(vg, kTraceLeft, top, areaW, kTraceHeight);
  nvgFillPaint(vg, nvgImagePattern(vg, kTraceLeft, top, areaW, kTraceHeight, 0.0f, mScopeImage,
                                   kTraceAlpha));
  nvgFill(vg);
  nvgShapeAntiAlias(vg, 1);
}
