// One full drawing pass of the panel. The panel has a fixed layout in a 720 x 320 design
// space; each pass fits that space into the view with one uniform scale, centres it, and
// draws every element from the plug-in's current values. Nothing is cached between frames
// and nothing is allocated: texts go through small fixed buffers.
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"
#include "editor/SliderScale.h"
#include "plugin/Ondrel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

NVGcolor Panel() { return nvgRGB(26, 26, 30); }
NVGcolor ScopeBg() { return nvgRGB(8, 8, 10); }
NVGcolor Accent() { return nvgRGB(255, 140, 0); }
NVGcolor LightText() { return nvgRGB(232, 232, 232); }
NVGcolor DimText() { return nvgRGB(128, 128, 144); }
NVGcolor Divider() { return nvgRGB(42, 42, 42); }
NVGcolor Warning() { return nvgRGB(224, 95, 76); }
NVGcolor Trace() { return nvgRGBA(230, 200, 90, 180); }

constexpr float kClear = 0.051f;
constexpr float kMinScale = 0.4f;
constexpr float kMaxScale = 4.0f;

constexpr int kAlignLeftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
constexpr int kAlignCenterMiddle = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;
constexpr int kAlignCenterBaseline = NVG_ALIGN_CENTER | NVG_ALIGN_BASELINE;
constexpr int kAlignLeftBaseline = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
constexpr int kAlignLeftBottom = NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM;

// Scope geometry: a baseline at y 298 from x 22 to 698, 676 peak columns, 84 units tall.
constexpr float kTraceLeft = 22.0f;
constexpr float kTraceRight = 698.0f;
constexpr float kTraceBase = 298.0f;
constexpr float kTraceHeight = 84.0f;
constexpr int kTraceColumns = 676;
constexpr float kMinPeak = 0.05f;

const char* const kHints[9] = {
    "Sensitivity \u2014 how strongly detected transients shape the effect",
    "Attack \u2014 how fast the envelope reacts to a transient (ms)",
    "Release \u2014 how fast the envelope falls back after a transient (ms)",
    "Mix \u2014 depth of the ondrel applied to this track (dB)",
    "Peer \u2014 click to cycle through the other Ondrel instances (the source this track "
    "follows)",
    "Role \u2014 Sender broadcasts this track's ondrel, Receiver applies a peer's ondrel, Both "
    "does both",
    "Drag to resize the window",
    "Double-click to rename this instance \u2014 the name peers see in their Peer selector",
    "Scope \u2014 last 1.5 s of envelope: what you broadcast (Sender/Both) or receive "
    "(Receiver)",
};

void FillRoundedRect(NVGcontext* vg, float x, float y, float w, float h, float r, NVGcolor c) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, x, y, w, h, r);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

void StrokeLine(NVGcontext* vg, float x0, float y0, float x1, float y1, NVGcolor c, float width) {
  nvgBeginPath(vg);
  nvgMoveTo(vg, x0, y0);
  nvgLineTo(vg, x1, y1);
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, width);
  nvgStroke(vg);
}

// Texts come from names of at most 63 bytes or from our own fixed buffers; the explicit
// end keeps a name without terminator from being read past its array.
void Text(NVGcontext* vg, int font, float size, int align, NVGcolor c, float x, float y,
          const char* text, const char* end = nullptr) {
  nvgFontFaceId(vg, font);
  nvgFontSize(vg, size);
  nvgTextAlign(vg, align);
  nvgFillColor(vg, c);
  nvgText(vg, x, y, text, end);
}

double ParamValue(Ondrel* plugin, int index, double fallback) {
  const iplug::IParam* p = plugin->GetParam(index);
  return p != nullptr ? p->Value() : fallback;
}

const char* NameEnd(const char* name) { return name + strnlen(name, kNameSize - 1); }

}  // namespace

void OndrelUI::Draw() {
  if (mVG == nullptr || mPlugin == nullptr) return;
  NVGcontext* vg = mVG;

  // Drawable size in backing pixels, viewport origin and pointer origin.
  float W = 0.0f, H = 0.0f;
  int vx = 0, vy = 0;
  float originX = 0.0f, originY = 0.0f;
  const auto configured = [&](float scale) {
    W = static_cast<float>(mViewW) * scale;
    H = static_cast<float>(mViewH) * scale;
  };
  if (mView == nullptr) {
    configured(1.0f);
  } else {
    const glue::NativeView native = puglGetNativeView(mView);
    const float pugScale = static_cast<float>(puglGetScaleFactor(mView));
    int x = 0, y = 0, w = 0, h = 0, topY = 0, inWindow = 0;
    if (native == 0) {
      configured(pugScale);
    } else if (mDragId == kRegionGrip && glue::SurfaceBackingRect(native, &w, &h) && w > 0 &&
               h > 0) {
      // While the grip is dragged the window and the view change size at different
      // moments; the whole surface is the stable reference.
      W = static_cast<float>(w);
      H = static_cast<float>(h);
    } else if (glue::VisibleBackingRect(native, &x, &y, &w, &h, &topY) && w > 0 && h > 0) {
      W = static_cast<float>(w);
      H = static_cast<float>(h);
      vx = x;
      vy = y;
      originX = static_cast<float>(x);
      originY = static_cast<float>(topY);
    } else {
      // Only the size matters here, whether or not the view counts as visible.
      int vw = 0, vh = 0;
      glue::GLViewVisible(native, &inWindow, &vw, &vh);
      if (vw > 0 && vh > 0) {
        W = static_cast<float>(vw);
        H = static_cast<float>(vh);
      } else {
        configured(pugScale);
      }
    }
  }

  float s = std::fmin(W / kDesignW, H / kDesignH);
  if (!(s >= kMinScale)) s = kMinScale;  // also catches a NaN from a zero-sized view
  if (s > kMaxScale) s = kMaxScale;

  glViewport(vx, vy, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
  glClearColor(kClear, kClear, kClear, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  nvgBeginFrame(vg, W / s, H / s, s);
  mScale = s;
  mOffsetX = (W / s - kDesignW) / 2.0f;
  mOffsetY = (H / s - kDesignH) / 2.0f;
  mOriginX = originX;
  mOriginY = originY;
  nvgTranslate(vg, mOffsetX, mOffsetY);

  const bool text = mFont >= 0;
  const int role = static_cast<int>(ParamValue(mPlugin, kRoleParam, kRoleBoth));

  // Header: logo badge, product badge, maker, instance name and its hint.
  FillRoundedRect(vg, 16, 9, 26, 26, 4, Accent());
  if (mLogoImage >= 0) {
    nvgBeginPath(vg);
    nvgRect(vg, 16, 9, 26, 26);
    nvgFillPaint(vg, nvgImagePattern(vg, 16, 9, 26, 26, 0.0f, mLogoImage, 1.0f));
    nvgFill(vg);
  }
  if (text) {
    Text(vg, mFont, 16, kAlignLeftMiddle, Accent(), 50, 19, "OD");
    Text(vg, mFont, 9, kAlignLeftMiddle, DimText(), 50, 32, "Darnholt");
    Text(vg, mFont, 18, kAlignCenterBaseline, LightText(), 360, 22, mPlugin->mInstanceName,
         NameEnd(mPlugin->mInstanceName));
    Text(vg, mFont, 9, kAlignCenterBaseline, DimText(), 360, 34, "double-click to rename");
  }

  // Peer line.
  FillRoundedRect(vg, 170, 44, 380, 26, 6, Panel());
  if (text) {
    char peer[160];
    NVGcolor colour = LightText();
    if (mRemoteId == 0) {
      std::snprintf(peer, sizeof peer, "Peer: (none)  \u00B7 click to cycle");
    } else {
      const ODInstanceInfo* row = nullptr;
      for (const ODInstanceInfo& r : mPeers) {
        if (r.id == mRemoteId) {
          row = &r;
          break;
        }
      }
      const char* name = "?";
      if (row != nullptr && row->name[0] != '\0') {
        name = row->name;
      } else if (mPlugin->mPersistedPeerName[0] != '\0') {
        name = mPlugin->mPersistedPeerName;
      }
      if (row != nullptr && row->role == kRoleReceiver) {
        // Following a receiver gives nothing: it publishes no envelope of its own.
        std::snprintf(peer, sizeof peer, "Peer: %.63s  \u00B7 receive-only!", name);
        colour = Warning();
      } else {
        std::snprintf(peer, sizeof peer, "Peer: %.63s  \u00B7 %d available", name,
                      static_cast<int>(mPeers.size()));
      }
    }
    Text(vg, mFont, 13, kAlignCenterMiddle, colour, 360, 58.3f, peer);
  }

  // Sliders.
  for (int i = 0; i < 4; ++i) {
    const float x = 56.0f + 156.0f * static_cast<float>(i);
    const SliderSpec& spec = kSliders[static_cast<size_t>(i)];
    const double value = ParamValue(mPlugin, i, 0.0);
    const float n = paramToNorm(static_cast<float>(value), spec);
    FillRoundedRect(vg, x, 88, 140, 34, 4, Panel());
    // An empty fill is not drawn at all: its anti-aliased fringe would leave a faint
    // accent line at the track's left end.
    if (n > 0.0f) FillRoundedRect(vg, x, 88, 140.0f * n, 34, 4, Accent());
    if (text) {
      char buf[32];
      const bool oneDecimal = spec.logarithmic || spec.max > 100.0f;
      std::snprintf(buf, sizeof buf, oneDecimal ? "%.1f" : "%.2f", value);
      Text(vg, mFont, 13, kAlignCenterMiddle, LightText(), x + 70, 106.7f, buf);
      Text(vg, mFont, 11, kAlignCenterBaseline, DimText(), x + 70, 135, spec.name);
    }
  }

  // Role selector: three segments with dividers in the 2-unit gaps between them.
  FillRoundedRect(vg, 216, 152, 288, 24, 6, Panel());
  for (int k = 0; k < 3; ++k) {
    const float segX = 218.0f + 96.0f * static_cast<float>(k);
    if (role == k) FillRoundedRect(vg, segX, 154, 92, 20, 4, Accent());
    if (text) {
      Text(vg, mFont, 13, kAlignCenterMiddle, role == k ? LightText() : DimText(),
           264.0f + 96.0f * static_cast<float>(k), 165.2f, kRoleNames[static_cast<size_t>(k)]);
    }
    if (k < 2) {
      const float divX = 312.0f + 96.0f * static_cast<float>(k);
      StrokeLine(vg, divX, 156, divX, 172, Divider(), 1.0f);
    }
  }

  // Scope: peak-decimated history, normalised to the buffer's largest value.
  FillRoundedRect(vg, 16, 208, 688, 96, 6, ScopeBg());
  if (!mScope.empty()) {
    const float* data = mScope.data();
    const long long n = static_cast<long long>(mScope.size());
    float peak = kMinPeak;
    for (long long i = 0; i < n; ++i) {
      // Non-finite values (a corrupt ring) are passed over, like NaN.
      if (std::isfinite(data[i]) && data[i] > peak) peak = data[i];
    }
    nvgBeginPath(vg);
    nvgMoveTo(vg, kTraceLeft, kTraceBase);
    for (int j = 0; j < kTraceColumns; ++j) {
      const long long lo = static_cast<long long>(j) * n / kTraceColumns;
      const long long hi = static_cast<long long>(j + 1) * n / kTraceColumns;
      float v = 0.0f;
      for (long long i = lo; i < hi; ++i) {
        if (std::isfinite(data[i]) && data[i] > v) v = data[i];
      }
      const float px = kTraceLeft + static_cast<float>(kTraceColumns) * static_cast<float>(j) /
                                        static_cast<float>(kTraceColumns - 1);
      nvgLineTo(vg, px, kTraceBase - kTraceHeight * v / peak);
    }
    nvgLineTo(vg, kTraceRight, kTraceBase);
    nvgClosePath(vg);
    nvgFillColor(vg, Trace());
    nvgFill(vg);
  }
  if (text) {
    Text(vg, mFont, 10, kAlignLeftBaseline, DimText(), 24, 203,
         role == kRoleReceiver ? "scope: remote envelope (1.5 s)"
                               : "scope: local envelope (1.5 s)");
  }

  // Resize grip.
  const bool gripActive = mDragId == kRegionGrip || mHoverId == kRegionGrip;
  const NVGcolor gripColour = gripActive ? Accent() : DimText();
  const float gripWidth = gripActive ? 1.5f : 1.0f;
  StrokeLine(vg, 718, 314, 714, 318, gripColour, gripWidth);
  StrokeLine(vg, 718, 310, 710, 318, gripColour, gripWidth);
  StrokeLine(vg, 718, 306, 706, 318, gripColour, gripWidth);

  // Hint line: a held region's hint wins over the hovered one.
  const int hint = mDragId >= 0 ? mDragId : mHoverId;
  if (text && hint >= 0 && hint <= 8) {
    Text(vg, mFont, 12, kAlignLeftBottom, DimText(), 16, 317, kHints[hint]);
  }

  nvgEndFrame(vg);
}
