// One full drawing pass of the panel. The panel has a fixed layout in its design space
// (editor/PanelLayout.h); each pass fits that space into the view with one uniform scale, centres
// it, and draws every element from the plug-in's current values. Nothing is allocated: texts go
// through small fixed buffers. What does not change while the scope moves is kept as a
// still layer (PanelLayer.cpp) and redrawn only when it changes.
#include "editor/NanoVGGL.h"
#include "editor/OndrelUI.h"
#include "editor/PanelLayout.h"
#include "editor/PanelPalette.h"
#include "editor/SliderScale.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace ondrel {

namespace {

NVGcolor Colour(palette::Rgb c) { return nvgRGB(c.r, c.g, c.b); }
NVGcolor Panel() { return Colour(palette::kPanel); }
NVGcolor Accent() { return Colour(palette::kAccent); }
NVGcolor LightText() { return Colour(palette::kLightText); }
NVGcolor DimText() { return Colour(palette::kDimText); }
NVGcolor Divider() { return Colour(palette::kDivider); }
NVGcolor Warning() { return Colour(palette::kWarning); }

constexpr float kMinScale = 0.4f;
constexpr float kMaxScale = 4.0f;

constexpr int kAlignLeftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
constexpr int kAlignCenterMiddle = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;
constexpr int kAlignCenterBaseline = NVG_ALIGN_CENTER | NVG_ALIGN_BASELINE;
constexpr int kAlignLeftBaseline = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
constexpr int kAlignLeftBottom = NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM;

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

void FillRoundedRect(NVGcontext* vg, const layout::Rect& r, NVGcolor c) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, r.y, r.w, r.h, r.radius);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

// Texts come from names of at most 63 bytes or from our own fixed buffers; the explicit
// end keeps a name without terminator from being read past its array.
void Text(NVGcontext* vg, int font, float size, int align, NVGcolor c, layout::Point at,
          const char* text, const char* end = nullptr) {
  nvgFontFaceId(vg, font);
  nvgFontSize(vg, size);
  nvgTextAlign(vg, align);
  nvgFillColor(vg, c);
  nvgText(vg, at.x, at.y, text, end);
}

const char* NameEnd(const char* name) { return name + strnlen(name, kNameSize - 1); }

#ifdef ONDREL_TEST_SEAMS
bool sFormerDrawOrder = false;
#endif

// Lines that never overlap, as one stroke: every stroke is a stencil pass of its own.
// `separately` strokes each line on its own, as the panel once did.
void StrokeLines(NVGcontext* vg, const layout::Point (*lines)[2], int count, NVGcolor c,
                 float width, bool separately) {
  for (int k = 0; k < count; ++k) {
    if (k == 0 || separately) nvgBeginPath(vg);
    nvgMoveTo(vg, lines[k][0].x, lines[k][0].y);
    nvgLineTo(vg, lines[k][1].x, lines[k][1].y);
    if (k == count - 1 || separately) {
      nvgStrokeColor(vg, c);
      nvgStrokeWidth(vg, width);
      nvgStroke(vg);
    }
  }
}

}  // namespace

#ifdef ONDREL_TEST_SEAMS
namespace test_seams {
void SetFormerDrawOrder(bool former) { sFormerDrawOrder = former; }
}  // namespace test_seams
#endif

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

  using layout::kDesignH;
  using layout::kDesignW;
  float s = std::fmin(W / kDesignW, H / kDesignH);
  if (!(s >= kMinScale)) s = kMinScale;  // also catches a NaN from a zero-sized view
  if (s > kMaxScale) s = kMaxScale;

  mScale = s;
  mOffsetX = (W / s - kDesignW) / 2.0f;
  mOffsetY = (H / s - kDesignH) / 2.0f;
  mOriginX = originX;
  mOriginY = originY;

  const int w = static_cast<int>(W);
  const int h = static_cast<int>(H);
  const auto clear = [](GLbitfield buffers) {
    const palette::Rgb c = palette::kClear;
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
    glClear(buffers);
  };
  const auto frame = [&](bool withScope, bool upsideDown) {
    nvgBeginFrame(vg, W / s, H / s, s);
    if (upsideDown) {
      // Mirrored about the viewport's middle row: the copy into the view mirrors it back.
      nvgTranslate(vg, 0.0f, H / s);
      nvgScale(vg, 1.0f, -1.0f);
    }
    nvgTranslate(vg, mOffsetX, mOffsetY);
    DrawElements(s, withScope);
    nvgEndFrame(vg);
  };

  if (PanelLayerReady(w, h)) {
    // The layer is redrawn when something other than the scope changed; the trace is
    // written into it for every frame, and the layer copied into the view.
    if (mLayer.stale || mDirty || ShownChanged()) {
      BindPanelLayer(true);
      glViewport(0, 0, w, h);
      // Depth is cleared with the stencil although nothing uses it: the two share one
      // buffer, which is then filled whole instead of masked byte by byte.
      clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      frame(false, true);
      BindPanelLayer(false);
      mLayer.stale = false;
    }
    WriteScopeToPanelLayer(s);
    // Nothing is drawn into the view itself, so its stencil is never used.
    glViewport(vx, vy, w, h);
    clear(GL_COLOR_BUFFER_BIT);
    CopyPanelLayer(vx, vy);
  } else {
    glViewport(vx, vy, w, h);
    clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    frame(true, false);
  }
  RecordShown();
}

void OndrelUI::DrawElements(float s, bool withScope) {
  NVGcontext* vg = mVG;
  const bool text = mFont >= 0;
  const int role = static_cast<int>(mPlugin->ParamValue(kRoleParam));

  // Two passes over the same elements: every shape, then every text. No shape lies over
  // a text, so the picture is the same as drawing them in turn, and the renderer switches
  // between shapes and the glyph atlas once instead of at every text.
#ifdef ONDREL_TEST_SEAMS
  const bool formerOrder = sFormerDrawOrder;
#else
  constexpr bool formerOrder = false;
#endif
  for (int pass = 0; pass < (formerOrder ? 1 : 2); ++pass) {
    const bool shapes = formerOrder || pass == 0;
    const bool texts = (formerOrder || pass == 1) && text;
    // Header: logo badge, product badge, maker, instance name and its hint.
    if (shapes) FillRoundedRect(vg, layout::kLogo, Accent());
    if (shapes && mLogoImage >= 0) {
      const layout::Rect& r = layout::kLogo;
      nvgBeginPath(vg);
      nvgRect(vg, r.x, r.y, r.w, r.h);
      nvgFillPaint(vg, nvgImagePattern(vg, r.x, r.y, r.w, r.h, 0.0f, mLogoImage, 1.0f));
      nvgFill(vg);
    }
    if (texts) {
      const char* name = mPlugin->InstanceName();
      Text(vg, mFont, 16, kAlignLeftMiddle, Accent(), layout::kProductBadge, "OD");
      Text(vg, mFont, 9, kAlignLeftMiddle, DimText(), layout::kMaker, "Darnholt");
      Text(vg, mFont, 18, kAlignCenterBaseline, LightText(), layout::kInstanceName, name,
           NameEnd(name));
      Text(vg, mFont, 9, kAlignCenterBaseline, DimText(), layout::kRenameHint,
           "double-click to rename");
    }

    // Peer line.
    if (shapes) FillRoundedRect(vg, layout::kPeerBox, Panel());
    if (texts) {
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
        const char* persisted = mPlugin->PersistedPeerName();
        const char* name = "?";
        if (row != nullptr && row->name[0] != '\0') {
          name = row->name;
        } else if (persisted[0] != '\0') {
          name = persisted;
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
      Text(vg, mFont, 13, kAlignCenterMiddle, colour, layout::kPeerText, peer);
    }

    // Sliders.
    for (int i = 0; i < layout::kSliderCount; ++i) {
      const layout::Rect track = layout::SliderTrack(i);
      const SliderSpec& spec = kSliders[static_cast<size_t>(i)];
      const double value = mPlugin->ParamValue(i);
      const float n = paramToNorm(static_cast<float>(value), spec);
      if (shapes) FillRoundedRect(vg, track, Panel());
      // An empty fill is not drawn at all: its anti-aliased fringe would leave a faint
      // accent line at the track's left end.
      if (shapes && n > 0.0f) {
        layout::Rect fill = track;
        fill.w = track.w * n;
        FillRoundedRect(vg, fill, Accent());
      }
      if (texts) {
        char buf[32];
        const bool oneDecimal = spec.logarithmic || spec.max > 100.0f;
        std::snprintf(buf, sizeof buf, oneDecimal ? "%.1f" : "%.2f", value);
        Text(vg, mFont, 13, kAlignCenterMiddle, LightText(),
             {track.x + layout::kSliderValue.x, layout::kSliderValue.y}, buf);
        Text(vg, mFont, 11, kAlignCenterBaseline, DimText(),
             {track.x + layout::kSliderName.x, layout::kSliderName.y}, spec.name);
      }
    }

    // Role selector: three segments with dividers in the gaps between them.
    if (shapes) FillRoundedRect(vg, layout::kRoleBox, Panel());
    for (int k = 0; k < layout::kRoleSegments; ++k) {
      if (shapes && role == k) FillRoundedRect(vg, layout::RoleSegment(k), Accent());
      if (texts) {
        Text(vg, mFont, 13, kAlignCenterMiddle, role == k ? LightText() : DimText(),
             layout::RoleLabel(k), kRoleNames[static_cast<size_t>(k)]);
      }
    }
    // The dividers, and below the grip's three lines, are one stroke each.
    if (shapes) {
      layout::Point dividers[layout::kRoleSegments - 1][2];
      for (int k = 0; k < layout::kRoleSegments - 1; ++k) {
        const float divX = layout::RoleDividerX(k);
        dividers[k][0] = {divX, layout::kRoleDividerY0};
        dividers[k][1] = {divX, layout::kRoleDividerY1};
      }
      StrokeLines(vg, dividers, layout::kRoleSegments - 1, Divider(), 1.0f, formerOrder);
    }

    // Scope: the box with its trace is one image (ScopeTrace.cpp), drawn here, or with the
    // still layer written into the layer after this pass; then its label.
    if (shapes && withScope) DrawScope(s);
    if (texts) {
      Text(vg, mFont, 10, kAlignLeftBaseline, DimText(), layout::kScopeLabel,
           role == kRoleReceiver ? "scope: remote envelope (1.5 s)"
                                 : "scope: local envelope (1.5 s)");
    }

    // Resize grip.
    const bool gripActive = mDragId == kRegionGrip || mHoverId == kRegionGrip;
    const NVGcolor gripColour = gripActive ? Accent() : DimText();
    const float gripWidth = gripActive ? 1.5f : 1.0f;
    if (shapes)
      StrokeLines(vg, layout::kGripLines, static_cast<int>(std::size(layout::kGripLines)),
                  gripColour, gripWidth, formerOrder);

    // Hint line: a held region's hint wins over the hovered one.
    const int hint = mDragId >= 0 ? mDragId : mHoverId;
    if (texts && hint >= 0 && hint <= 8) {
      Text(vg, mFont, 12, kAlignLeftBottom, DimText(), layout::kHintLine, kHints[hint]);
    }
  }
}

}  // namespace ondrel
