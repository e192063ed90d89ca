// The scope trace: the filled envelope of the last 1.5 s, peak-decimated into columns and
// normalised to the history's largest value.
//
// The box and the envelope are drawn as one opaque image: each pixel column is filled
// from the baseline up to the trace's height there, its top pixel covered in proportion,
// and the image fills the box's rounded rectangle. Drawn as a filled polygon instead, the
// concave outline needs a stencil pass, a cover pass and an anti-aliased fringe, which on
// a software renderer cost about half of the whole panel's frame.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"
#include "editor/PanelLayout.h"

#include <algorithm>
#include <cmath>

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

void OndrelUI::DrawScope(float scale) {
  NVGcontext* vg = mVG;
  const layout::Rect& box = layout::kScopeBox;
  const auto plainBox = [&] {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, box.x, box.y, box.w, box.h, box.radius);
    nvgFillColor(vg, nvgRGB(kBoxRgb[0], kBoxRgb[1], kBoxRgb[2]));
    nvgFill(vg);
  };
  if (mScope.empty()) {
    plainBox();
    return;
  }
  float heights[kTraceColumns];
  ColumnHeights(mScope, heights);

#ifdef ONDREL_TEST_SEAMS
  if (sPolygonScope) {
    plainBox();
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

  // One image pixel per backing pixel of the box.
  const int w = std::max(1, static_cast<int>(std::lround(box.w * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(box.h * scale)));
  if (mScopeImage < 0 || w != mScopeImageW || h != mScopeImageH) {
    if (mScopeImage >= 0) nvgDeleteImage(vg, mScopeImage);
    mScopeImageW = w;
    mScopeImageH = h;
    mScopePixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
    mScopeImage = nvgCreateImageRGBA(vg, w, h, 0, mScopePixels.data());
    if (mScopeImage < 0) {
      plainBox();
      return;
    }
  }

  // The trace over the box's colour, blended here as the renderer would blend it. Each
  // pixel column takes the outline's height at its centre (the outline runs straight from
  // column to column); a pixel row is covered by the part of it below the outline.
  float blend[256][3];  // box colour -> trace colour by coverage, in 1/255 steps
  for (int k = 0; k < 256; ++k) {
    const float a = kTraceAlpha / 255.0f * static_cast<float>(k) / 255.0f;
    for (int ch = 0; ch < 3; ++ch) {
      blend[k][ch] = static_cast<float>(kBoxRgb[ch]) +
                     (static_cast<float>(kTraceRgb[ch]) - static_cast<float>(kBoxRgb[ch])) * a + 0.5f;
    }
  }
  unsigned char* px = mScopePixels.data();
  const float unitsPerCol = box.w / static_cast<float>(w);
  const float rowsPerUnit = static_cast<float>(h) / box.h;
  const float baseRow = (kTraceBase - box.y) * rowsPerUnit;
  const float columnsPerUnit = static_cast<float>(kTraceColumns - 1) / (layout::kTraceRight - kTraceLeft);
  for (int c = 0; c < w; ++c) {
    const float x = box.x + (static_cast<float>(c) + 0.5f) * unitsPerCol;
    float height = 0.0f;
    if (x >= kTraceLeft && x <= layout::kTraceRight) {
      const float u = (x - kTraceLeft) * columnsPerUnit;
      const int j0 = std::min(static_cast<int>(u), kTraceColumns - 2);
      const float f = u - static_cast<float>(j0);
      height = heights[j0] + (heights[j0 + 1] - heights[j0]) * f;
    }
    const float topRow = baseRow - height * rowsPerUnit;
    unsigned char* p = px + static_cast<size_t>(c) * 4;
    const size_t stride = static_cast<size_t>(w) * 4;
    for (int r = 0; r < h; ++r, p += stride) {
      const float lo = std::max(static_cast<float>(r), topRow);
      const float hi = std::min(static_cast<float>(r + 1), baseRow);
      const float cover = hi > lo ? hi - lo : 0.0f;
      const int k = static_cast<int>(cover * 255.0f + 0.5f);
      p[0] = static_cast<unsigned char>(blend[k][0]);
      p[1] = static_cast<unsigned char>(blend[k][1]);
      p[2] = static_cast<unsigned char>(blend[k][2]);
    }
  }
  nvgUpdateImage(vg, mScopeImage, px);

  nvgBeginPath(vg);
  nvgRoundedRect(vg, box.x, box.y, box.w, box.h, box.radius);
  nvgFillPaint(vg, nvgImagePattern(vg, box.x, box.y, box.w, box.h, 0.0f, mScopeImage, 1.0f));
  nvgFill(vg);
}

}  // namespace ondrel
