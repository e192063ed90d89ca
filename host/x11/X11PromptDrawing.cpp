/*
 * Draws the rename prompt into an off-screen pixmap and maps window coordinates back to buttons
 * and text offsets. Open must come first; Paint then clears the buffer, draws back to front and
 * copies the result to the window. Painting and hit testing read the same layout constants, so
 * what is drawn and what reacts to the mouse stay aligned. Paint also settles the horizontal
 * scroll, which OffsetAt reuses, so a click is resolved against the text as last shown.
 */
#include "host/x11/X11PromptDrawing.h"

#include "framework/iplug/Utf8.h"
#include "host/TextField.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ondrel::glue::x11 {

using namespace prompt_layout;

namespace {

using Rgb = PromptPainter::Rgb;
// Eight bits per channel; Pixel and DrawText widen them to the 16 bits X expects.
constexpr Rgb kBackground{0xF0, 0xF0, 0xF2};
constexpr Rgb kText{0x1C, 0x1C, 0x1E};
constexpr Rgb kSubtleText{0x4A, 0x4A, 0x50};
constexpr Rgb kFieldFill{0xFF, 0xFF, 0xFF};
constexpr Rgb kFocusBorder{0x2F, 0x6F, 0xED};
constexpr Rgb kSelection{0xB8, 0xD3, 0xFB};
constexpr Rgb kButtonFill{0xFF, 0xFF, 0xFF};
constexpr Rgb kButtonHover{0xE6, 0xE6, 0xEA};
constexpr Rgb kButtonBorder{0xB4, 0xB4, 0xBC};
constexpr Rgb kDefaultFill{0x2F, 0x6F, 0xED};
constexpr Rgb kDefaultHover{0x24, 0x5E, 0xD6};
constexpr Rgb kDefaultText{0xFF, 0xFF, 0xFF};

// Centres the font's ascent plus descent in the band and returns the baseline. With top 68, height
// 30, ascent 12 and descent 4 that is 68 + 7 + 12 = 87. Using font metrics instead of the string's
// own extents keeps the line still while the text changes.
int Baseline(XftFont* f, int top, int height) {
  if (!f) return top + height / 2;
  return top + (height - (f->ascent + f->descent)) / 2 + f->ascent;
}

}  // namespace

// Half-open on both axes: x 20 to 399 and y 68 to 97 are inside.
bool InPromptField(int x, int y) {
  return x >= kFieldX && x < kFieldX + kFieldW && y >= kFieldY && y < kFieldY + kFieldH;
}

// OK covers x 312 to 399 and Cancel 214 to 301, both on y 118 to 147. The ten pixels between them
// belong to neither.
PromptButton PromptButtonAt(int x, int y) {
  if (y < kButtonY || y >= kButtonY + kButtonH) return PromptButton::kNone;
  if (x >= kOkX && x < kOkX + kButtonW) return PromptButton::kOk;
  if (x >= kCancelX && x < kCancelX + kButtonW) return PromptButton::kCancel;
  return PromptButton::kNone;
}

void PromptPainter::Open(Display* display, int screen, Window win) {
  mDisplay = display;
  mWindow = win;
  mScreen = screen;
  mVisual = DefaultVisual(display, screen);
  mColormap = DefaultColormap(display, screen);
  // XCopyArea needs source and target of equal depth, so the buffer takes the screen's default
  // depth, which a window that copies its depth from the root has too.
  mBack = XCreatePixmap(display, win, kWinW, kWinH,
                        static_cast<unsigned>(DefaultDepth(display, screen)));
  mGc = XCreateGC(display, mBack, 0, nullptr);
  // Fonts must be freed while the display is still fully open: Xft would otherwise free
  // cached fonts from inside XCloseDisplay, after the render extension has let go of the
  // display, leaving stale state behind for the next connection at the same address.
  if (FcPattern* noCache =
          FcPatternBuild(nullptr, XFT_MAX_UNREF_FONTS, FcTypeInteger, 0, nullptr)) {
    // Xft takes ownership of the pattern, so it is not destroyed here. With no unreferenced fonts
    // allowed, the XftFontClose calls in Close really free the fonts.
    XftDefaultSet(display, noCache);
  }
  mDraw = XftDrawCreate(display, mBack, mVisual, mColormap);
  // Sized in pixels, not points, so the text fits the fixed layout whatever the screen's
  // resolution. If a font fails to open, its text is skipped and the rest still draws.
  mFont = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "DejaVu Sans", XFT_PIXEL_SIZE,
                      XftTypeDouble, 13.0, nullptr);
  mHeadingFont =
      XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "DejaVu Sans", XFT_PIXEL_SIZE,
                  XftTypeDouble, 14.0, XFT_WEIGHT, XftTypeInteger, XFT_WEIGHT_BOLD, nullptr);
}

void PromptPainter::Close() {
  // A null display marks a painter that was never opened or is already closed, so a repeated Close
  // does nothing.
  if (!mDisplay) return;
  // The window may already be gone on the server; errors from the frees below are absorbed. The
  // trap syncs when it ends, one more reason the display must still be open.
  ErrorTrap trap(mDisplay);
  if (mDraw) XftDrawDestroy(mDraw);
  if (mFont) XftFontClose(mDisplay, mFont);
  if (mHeadingFont) XftFontClose(mDisplay, mHeadingFont);
  if (mGc) XFreeGC(mDisplay, mGc);
  if (mBack) XFreePixmap(mDisplay, mBack);
  mDraw = nullptr;
  mFont = mHeadingFont = nullptr;
  mGc = nullptr;
  mBack = 0;
  mDisplay = nullptr;
}

unsigned long PromptPainter::Pixel(const Rgb& c) {
  XColor xc = {};
  // Multiplying by 257 repeats the byte in both halves: 0xF0 becomes 0xF0F0, and 0xFF reaches the
  // full 0xFFFF.
  xc.red = static_cast<unsigned short>(c.r * 257);
  xc.green = static_cast<unsigned short>(c.g * 257);
  xc.blue = static_cast<unsigned short>(c.b * 257);
  xc.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(mDisplay, mColormap, &xc)) return BlackPixel(mDisplay, mScreen);
  return xc.pixel;
}

void PromptPainter::FillRect(const Rgb& c, int x, int y, int w, int h) {
  // The sizes are cast to unsigned below, where a negative one would turn into a huge rectangle.
  if (w <= 0 || h <= 0) return;
  XSetForeground(mDisplay, mGc, Pixel(c));
  XFillRectangle(mDisplay, mBack, mGc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// A rounded rectangle: the four corner discs and the two bands between them.
void PromptPainter::FillRound(const Rgb& c, int x, int y, int w, int h, int r) {
  if (w <= 0 || h <= 0) return;
  // Limiting the radius to half the shorter side keeps w - 2r and h - 2r from going negative
  // before their unsigned casts.
  r = std::min({r, w / 2, h / 2});
  XSetForeground(mDisplay, mGc, Pixel(c));
  const unsigned dia = static_cast<unsigned>(2 * r);
  if (r > 0) {
    XFillArc(mDisplay, mBack, mGc, x, y, dia, dia, 0, 360 * 64);
    XFillArc(mDisplay, mBack, mGc, x + w - 2 * r - 1, y, dia, dia, 0, 360 * 64);
    XFillArc(mDisplay, mBack, mGc, x, y + h - 2 * r - 1, dia, dia, 0, 360 * 64);
    XFillArc(mDisplay, mBack, mGc, x + w - 2 * r - 1, y + h - 2 * r - 1, dia, dia, 0, 360 * 64);
  }
  XFillRectangle(mDisplay, mBack, mGc, x + r, y, static_cast<unsigned>(w - 2 * r),
                 static_cast<unsigned>(h));
  XFillRectangle(mDisplay, mBack, mGc, x, y + r, static_cast<unsigned>(w),
                 static_cast<unsigned>(h - 2 * r));
}

// The border is a full shape with the fill laid over it, so the order matters. The text field, 380
// by 30 with radius 5 and thickness 2, gets a 376 by 26 fill with radius 3.
void PromptPainter::Frame(const Rgb& border, const Rgb& fill, int x, int y, int w, int h, int r,
                          int thickness) {
  FillRound(border, x, y, w, h, r);
  FillRound(fill, x + thickness, y + thickness, w - 2 * thickness, h - 2 * thickness,
            std::max(0, r - thickness));
}

int PromptPainter::TextWidth(XftFont* f, const char* s, size_t len) {
  if (!f || len == 0) return 0;
  XGlyphInfo info = {};
  XftTextExtentsUtf8(mDisplay, f, reinterpret_cast<const FcChar8*>(s), static_cast<int>(len),
                     &info);
  // The advance, not the inked width, so trailing spaces still move the caret.
  return info.xOff;
}

void PromptPainter::DrawText(XftFont* f, const Rgb& c, int x, int baseline, const char* s,
                             size_t len) {
  if (!f || !mDraw || len == 0) return;
  XRenderColor rc = {static_cast<unsigned short>(c.r * 257), static_cast<unsigned short>(c.g * 257),
                     static_cast<unsigned short>(c.b * 257), 0xFFFF};
  XftColor color;
  if (!XftColorAllocValue(mDisplay, mVisual, mColormap, &rc, &color)) return;
  XftDrawStringUtf8(mDraw, &color, f, x, baseline, reinterpret_cast<const FcChar8*>(s),
                    static_cast<int>(len));
  XftColorFree(mDisplay, mVisual, mColormap, &color);
}

void PromptPainter::DrawButton(PromptButton which, int x, const char* label, bool hot) {
  const bool isDefault = which == PromptButton::kOk;
  if (isDefault) {
    FillRound(hot ? kDefaultHover : kDefaultFill, x, kButtonY, kButtonW, kButtonH, 6);
  } else {
    Frame(kButtonBorder, hot ? kButtonHover : kButtonFill, x, kButtonY, kButtonW, kButtonH, 6, 1);
  }
  const size_t len = std::strlen(label);
  const int tw = TextWidth(mFont, label, len);
  DrawText(mFont, isDefault ? kDefaultText : kText, x + (kButtonW - tw) / 2,
           Baseline(mFont, kButtonY, kButtonH), label, len);
}

// Scrolls just far enough to show the caret, keeping two pixels free on the right for its line.
// The inner width is 364, so a caret at 400 with no scroll gives 400 - 364 + 2 = 38. If the text
// then shrinks to 380, the last step pulls the scroll back to 18.
void PromptPainter::KeepCaretVisible(const TextField& field) {
  const std::string& text = field.Text();
  const int inner = kFieldW - 2 * kFieldInset;
  const int cx = TextWidth(mFont, text.data(), field.Caret());
  const int total = TextWidth(mFont, text.data(), text.size());
  if (cx - mScrollX > inner - 2) mScrollX = cx - inner + 2;
  if (cx - mScrollX < 0) mScrollX = cx;
  // Never leave empty room on the right while text is hidden on the left.
  if (total - mScrollX < inner - 2) mScrollX = std::max(0, total - inner + 2);
}

void PromptPainter::Paint(const PromptFrame& frame) {
  if (!mBack) return;
  FillRect(kBackground, 0, 0, kWinW, kWinH);

  if (!frame.title.empty()) {
    DrawText(mHeadingFont, kText, kPad, Baseline(mHeadingFont, kHeadingY, kHeadingH),
             frame.title.data(), frame.title.size());
  }
  if (!frame.message.empty()) {
    const int top = kHeadingY + kHeadingH + kMessageGap;
    DrawText(mFont, kSubtleText, kPad, Baseline(mFont, top, kMessageH), frame.message.data(),
             frame.message.size());
  }

  Frame(kFocusBorder, kFieldFill, kFieldX, kFieldY, kFieldW, kFieldH, 5, 2);

  // The field's text, clipped to its inner area.
  const TextField& field = frame.field;
  const std::string& text = field.Text();
  // Must run before anything below uses mScrollX.
  KeepCaretVisible(field);
  const int innerX = kFieldX + kFieldInset;
  const int innerW = kFieldW - 2 * kFieldInset;
  XRectangle clip = {static_cast<short>(innerX), static_cast<short>(kFieldY + 2),
                     static_cast<unsigned short>(innerW), static_cast<unsigned short>(kFieldH - 4)};
  // Core drawing and Xft keep separate clips, so the selection and caret need this one and the
  // text needs the next.
  XSetClipRectangles(mDisplay, mGc, 0, 0, &clip, 1, Unsorted);
  if (mDraw) XftDrawSetClipRectangles(mDraw, 0, 0, &clip, 1);

  const size_t selA = field.SelectionStart(), selB = field.SelectionEnd();
  const int lineTop = kFieldY + 6;
  const int lineH = kFieldH - 12;
  // Drawn before the text so that the glyphs stay visible on top of it.
  if (selA != selB) {
    const int x0 = TextWidth(mFont, text.data(), selA);
    const int x1 = TextWidth(mFont, text.data(), selB);
    FillRect(kSelection, innerX + x0 - mScrollX, lineTop, x1 - x0, lineH);
  }
  DrawText(mFont, kText, innerX - mScrollX, Baseline(mFont, kFieldY, kFieldH), text.data(),
           text.size());
  if (selA == selB && frame.caretShown) {
    const int cx = innerX + TextWidth(mFont, text.data(), field.Caret()) - mScrollX;
    FillRect(kText, cx, lineTop, 1, lineH);
  }

  // The buttons and the final copy use this same graphics context; a clip left in place would
  // confine both to the field.
  XSetClipMask(mDisplay, mGc, None);
  if (mDraw) XftDrawSetClip(mDraw, nullptr);

  // A pressed button stays highlighted even when the pointer is dragged off it.
  const auto hot = [&](PromptButton b) { return frame.hover == b || frame.pressed == b; };
  DrawButton(PromptButton::kCancel, kCancelX, "Cancel", hot(PromptButton::kCancel));
  DrawButton(PromptButton::kOk, kOkX, "OK", hot(PromptButton::kOk));

  // The window receives only finished frames, so the clearing and layering above never show as
  // flicker.
  XCopyArea(mDisplay, mBack, mWindow, mGc, 0, 0, kWinW, kWinH, 0, 0);
  XFlush(mDisplay);
}

// Measures the text up to each character boundary and keeps the closest, so the result never
// splits a UTF-8 sequence. With a scroll of 38, x = 60 becomes 60 - 28 + 38 = 70; between
// boundaries at 64 and 73 the second wins. On a tie the earlier one stays.
size_t PromptPainter::OffsetAt(const TextField& field, int x) {
  const std::string& text = field.Text();
  const int local = x - (kFieldX + kFieldInset) + mScrollX;
  size_t best = 0;
  int bestDist = std::abs(local);
  for (size_t i = iplug::NextUtf8Boundary(text, 0); i <= text.size();
       i = iplug::NextUtf8Boundary(text, i)) {
    const int dist = std::abs(TextWidth(mFont, text.data(), i) - local);
    if (dist < bestDist) best = i, bestDist = dist;
    // The end of the text is itself a candidate, so the loop leaves after measuring it, not
    // before.
    if (i == text.size()) break;
  }
  return best;
}

}  // namespace ondrel::glue::x11
