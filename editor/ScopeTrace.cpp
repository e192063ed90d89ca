// The scope: a box with the filled envelope of the last 1.5 s, peak-decimated into columns
// and normalised to the history's largest value.
//
// The whole box is computed here as opaque pixels, over the panel's clear colour: the
// box's rounded edges by their coverage, and inside it the envelope, each pixel column
// filled from the baseline up to the trace's height there, its top pixel covered in
// proportion. The pixels form the smallest pixel rectangle around the box, and nothing
// else of the panel reaches into it. With the still layer (PanelLayer.cpp) the rectangle
// is written straight into the layer; otherwise it is drawn as one image, texel for pixel.
// A renderer would otherwise shade the box once and the trace over it again, and drawn
// as a filled polygon the concave outline needs a stencil pass, a cover pass and an
// anti-aliased fringe: on a software renderer that was about half of the whole frame.
#include "editor/EditorTestSeams.h"
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"
#include "editor/PanelLayout.h"
#include "editor/PanelPalette.h"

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

// The box's pixel rectangle in the view: whole pixels around it, in backing pixels from
// the view's top left.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};
PixelRect BoxRect(float scale, float offsetX, float offsetY) {
  const layout::Rect& box = layout::kScopeBox;
  const auto lo = [&](float design, float off) {
    return static_cast<int>(std::floor((design + off) * scale));
  };
  const auto hi = [&](float design, float off) {
    return static_cast<int>(std::ceil((design + off) * scale));
  };
  PixelRect r;
  r.x = lo(box.x, offsetX);
  r.y = lo(box.y, offsetY);
  r.w = std::max(1, hi(box.x + box.w, offsetX) - r.x);
  r.h = std::max(1, hi(box.y + box.h, offsetY) - r.y);
  return r;
}

// One pixel in the given byte order, opaque.
uint32_t Pixel(float r, float g, float b, bool bgra) {
  const auto byte = [](float v) { return static_cast<unsigned char>(v + 0.5f); };
  const unsigned char c[4] = {byte(bgra ? b : r), byte(g), byte(bgra ? r : b), 255};
  uint32_t p = 0;
  std::memcpy(&p, c, 4);
  return p;
}

// a over b by a's coverage, channel by channel, as the renderer blends.
float Over(unsigned char a, unsigned char b, float coverage) {
  return static_cast<float>(b) + (static_cast<float>(a) - static_cast<float>(b)) * coverage;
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

void OndrelUI::ScopePixels(float scale, bool bgra, int* x, int* y, int* w, int* h) {
  const PixelRect rect = BoxRect(scale, mOffsetX, mOffsetY);
  *x = rect.x;
  *y = rect.y;
  *w = rect.w;
  *h = rect.h;
  float heights[kTraceColumns] = {};
  if (!mScope.empty()) ColumnHeights(mScope, heights);

  using palette::kClear;
  using palette::kScopeBox;
  using palette::kTrace;
  // Inside the box's flat part: the trace over the box's colour by the trace's coverage,
  // in 1/255 steps.
  uint32_t blend[256];
  for (int k = 0; k < 256; ++k) {
    const float a = palette::kTraceAlpha / 255.0f * static_cast<float>(k) / 255.0f;
    blend[k] = Pixel(Over(kTrace.r, kScopeBox.r, a), Over(kTrace.g, kScopeBox.g, a),
                     Over(kTrace.b, kScopeBox.b, a), bgra);
  }

  // The box in backing pixels, shrunk by its radius: a pixel centre's distance from that
  // inner rectangle, less the radius, is its signed distance from the rounded outline.
  const layout::Rect& box = layout::kScopeBox;
  const float radius = box.radius * scale;
  const float left = (box.x + mOffsetX) * scale - static_cast<float>(rect.x) + radius;
  const float right = (box.x + box.w + mOffsetX) * scale - static_cast<float>(rect.x) - radius;
  const float top = (box.y + mOffsetY) * scale - static_cast<float>(rect.y) + radius;
  const float bottom = (box.y + box.h + mOffsetY) * scale - static_cast<float>(rect.y) - radius;
  // How much of a pixel the box covers: a one-pixel ramp across the outline, as the
  // renderer's anti-aliased fringe gives.
  const auto boxCoverage = [&](float cx, float cy) {
    const float dx = std::max({left - cx, cx - right, 0.0f});
    const float dy = std::max({top - cy, cy - bottom, 0.0f});
    const float outside = std::sqrt(dx * dx + dy * dy) - radius;
    return std::clamp(0.5f - outside, 0.0f, 1.0f);
  };

  // Each pixel column takes the outline's height at its centre (the outline runs straight
  // from column to column); a pixel row is covered by the part of it below the outline.
  const size_t count = static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h);
  if (mScopePixels.size() < count) mScopePixels.resize(count);
  const float baseRow = (kTraceBase + mOffsetY) * scale - static_cast<float>(rect.y);
  const float columnsPerUnit =
      static_cast<float>(kTraceColumns - 1) / (layout::kTraceRight - kTraceLeft);
  // The outline's top row per pixel column first, then the pixels row by row, in the
  // order they are stored.
  if (mTraceTops.size() < static_cast<size_t>(rect.w))
    mTraceTops.resize(static_cast<size_t>(rect.w));
  float* const tops = mTraceTops.data();
  for (int c = 0; c < rect.w; ++c) {
    const float xd = (static_cast<float>(rect.x + c) + 0.5f) / scale - mOffsetX;
    float height = 0.0f;
    if (xd >= kTraceLeft && xd <= layout::kTraceRight) {
      const float u = (xd - kTraceLeft) * columnsPerUnit;
      const int j0 = std::min(static_cast<int>(u), kTraceColumns - 2);
      const float f = u - static_cast<float>(j0);
      height = heights[j0] + (heights[j0 + 1] - heights[j0]) * f;
    }
    tops[c] = baseRow - height * scale;
  }
  // Pixels whose centres lie at least half a pixel inside the outline are wholly covered.
  const float flatLeft = left - radius + 0.5f;
  const float flatRight = right + radius - 0.5f;
  for (int row = 0; row < rect.h; ++row) {
    uint32_t* const line =
        mScopePixels.data() + static_cast<size_t>(row) * static_cast<size_t>(rect.w);
    const float cy = static_cast<float>(row) + 0.5f;
    const bool flatRow = cy >= top && cy <= bottom;
    const float rowTop = static_cast<float>(row);
    const float rowBottom = std::min(static_cast<float>(row + 1), baseRow);
    for (int c = 0; c < rect.w; ++c) {
      const float t = std::max(rowTop, tops[c]);
      const float trace = rowBottom > t ? rowBottom - t : 0.0f;
      const float cx = static_cast<float>(c) + 0.5f;
      const float inBox = flatRow && cx >= flatLeft && cx <= flatRight ? 1.0f : boxCoverage(cx, cy);
      if (inBox >= 1.0f) {
        line[c] = blend[static_cast<int>(trace * 255.0f + 0.5f)];
        continue;
      }
      // An edge of the box: the box over the clear colour, and the trace (which stays in
      // the flat part at every scale the view allows) over that.
      const float a = palette::kTraceAlpha / 255.0f * trace;
      const auto channel = [&](unsigned char traceC, unsigned char boxC, unsigned char clearC) {
        const float under = Over(boxC, clearC, inBox);
        return under + (static_cast<float>(traceC) - under) * a;
      };
      line[c] =
          Pixel(channel(kTrace.r, kScopeBox.r, kClear.r), channel(kTrace.g, kScopeBox.g, kClear.g),
                channel(kTrace.b, kScopeBox.b, kClear.b), bgra);
    }
  }
}

void OndrelUI::DrawScope(float scale) {
  NVGcontext* vg = mVG;
#ifdef ONDREL_TEST_SEAMS
  if (sPolygonScope) {
    const layout::Rect& box = layout::kScopeBox;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, box.x, box.y, box.w, box.h, box.radius);
    nvgFillColor(vg, nvgRGB(palette::kScopeBox.r, palette::kScopeBox.g, palette::kScopeBox.b));
    nvgFill(vg);
    if (mScope.empty()) return;
    float heights[kTraceColumns];
    ColumnHeights(mScope, heights);
    nvgBeginPath(vg);
    nvgMoveTo(vg, kTraceLeft, kTraceBase);
    for (int j = 0; j < kTraceColumns; ++j) nvgLineTo(vg, ColumnX(j), kTraceBase - heights[j]);
    nvgLineTo(vg, layout::kTraceRight, kTraceBase);
    nvgClosePath(vg);
    nvgFillColor(
        vg, nvgRGBA(palette::kTrace.r, palette::kTrace.g, palette::kTrace.b, palette::kTraceAlpha));
    nvgFill(vg);
    return;
  }
#endif

  int x = 0, y = 0, w = 0, h = 0;
  ScopePixels(scale, false, &x, &y, &w, &h);
  if (mScopeImage < 0 || w != mScopeImageW || h != mScopeImageH) {
    if (mScopeImage >= 0) nvgDeleteImage(vg, mScopeImage);
    mScopeImageW = w;
    mScopeImageH = h;
    mScopeImage = nvgCreateImageRGBA(vg, w, h, NVG_IMAGE_NEAREST,
                                     reinterpret_cast<const unsigned char*>(mScopePixels.data()));
    if (mScopeImage < 0) return;
  } else {
    nvgUpdateImage(vg, mScopeImage, reinterpret_cast<const unsigned char*>(mScopePixels.data()));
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
