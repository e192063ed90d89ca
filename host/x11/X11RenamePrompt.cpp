// The rename prompt over Xlib: a small top-level window of the plug-in's own, transient
// for the host's window, with a heading, a message, a one-line text field and the
// buttons "OK" and "Cancel".
//
// It never blocks the host's event loop. PromptBegin opens the window on a display
// connection of the prompt's own (so its events are never mixed with Pugl's or the
// glue's), and each PromptPoll handles whatever events have arrived since, redraws when
// something changed, and reports whether the user has answered.
//
// Keyboard: text goes in through the input method (Xutf8LookupString), or, without one,
// through the keysym's Unicode value. Enter confirms, Escape cancels, and Ctrl+A/C/X/V/Z
// and Ctrl+Shift+Z select all, copy, cut, paste, undo and redo. Copy and cut own the
// CLIPBOARD selection and answer requests for TARGETS, UTF8_STRING and STRING; paste asks
// the selection's owner for UTF8_STRING and falls back to STRING. Closing the window
// through the window manager counts as Cancel.
#include "host/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef ResizeRequest

#include "host/WindowGlue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace glue {

namespace {

// Layout, in pixels.
constexpr int kWinW = 420;
constexpr int kPad = 20;
constexpr int kHeadingY = 18;     // top of the heading line
constexpr int kHeadingH = 20;
constexpr int kMessageGap = 4;
constexpr int kMessageH = 18;
constexpr int kFieldGap = 8;
constexpr int kFieldH = 30;
constexpr int kFieldInset = 8;    // text inset inside the field
constexpr int kButtonGap = 20;
constexpr int kButtonW = 88;
constexpr int kButtonH = 30;
constexpr int kButtonSpacing = 10;
constexpr int kBottomPad = 18;
// The rows are stacked from the top, so a changed height moves everything below it. With these
// values the field starts at 18 + 20 + 4 + 18 + 8 = 68, the buttons at 68 + 30 + 20 = 118, and the
// window is 118 + 30 + 18 = 166 high.
constexpr int kFieldY = kHeadingY + kHeadingH + kMessageGap + kMessageH + kFieldGap;
constexpr int kButtonY = kFieldY + kFieldH + kButtonGap;
constexpr int kWinH = kButtonY + kButtonH + kBottomPad;
constexpr int kFieldX = kPad;
constexpr int kFieldW = kWinW - 2 * kPad;
// Buttons are placed from the right edge: OK at 420 - 20 - 88 = 312 and Cancel at 312 - 10 - 88 =
// 214.
constexpr int kOkX = kWinW - kPad - kButtonW;
constexpr int kCancelX = kOkX - kButtonSpacing - kButtonW;

constexpr double kBlinkPeriod = 0.53;  // seconds the caret stays on, then off
constexpr size_t kUndoDepth = 100;

enum Button { kNoButton = 0, kOk = 1, kCancel = 2 };

struct Rgb {
  unsigned short r, g, b;
};
constexpr Rgb kBackground{0xF0, 0xF0, 0xF2};
constexpr Rgb kText{0x1C, 0x1C, 0x1E};
constexpr Rgb kSubtleText{0x4A, 0x4A, 0x50};
constexpr Rgb kFieldFill{0xFF, 0xFF, 0xFF};
constexpr Rgb kFieldBorder{0x9A, 0x9A, 0xA2};
constexpr Rgb kFocusBorder{0x2F, 0x6F, 0xED};
constexpr Rgb kSelection{0xB8, 0xD3, 0xFB};
constexpr Rgb kButtonFill{0xFF, 0xFF, 0xFF};
constexpr Rgb kButtonHover{0xE6, 0xE6, 0xEA};
constexpr Rgb kButtonBorder{0xB4, 0xB4, 0xBC};
constexpr Rgb kDefaultFill{0x2F, 0x6F, 0xED};
constexpr Rgb kDefaultHover{0x24, 0x5E, 0xD6};
constexpr Rgb kDefaultText{0xFF, 0xFF, 0xFF};

// Seconds on the steady clock, so a change of the system time cannot disturb the caret's blinking.
// Only differences between two values mean anything.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- UTF-8 ------------------------------------------------------------------------------

// Decodes one code point at s[i]; returns its length, or 0 for an invalid sequence
// (overlong forms, surrogates and values above U+10FFFF are invalid).
int DecodeUtf8(const std::string& s, size_t i, unsigned* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t n = s.size();
  // The caller must pass i < s.size(), as the first byte is read unchecked. *cp is written only on
  // success.
  const unsigned c0 = b(i);
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  int len = 0;
  unsigned v = 0, min = 0;
  // The lead byte gives the length, the first payload bits and the smallest value that needs this
  // length. E2 82 AC starts with v = 2, then becomes 0x82 and finally 0x20AC.
  if ((c0 & 0xE0) == 0xC0) {
    len = 2, v = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, v = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, v = c0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (int k = 1; k < len; ++k) {
    const unsigned c = b(i + k);
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80, so it is refused.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    const int len = DecodeUtf8(s, i, &cp);
    if (!len) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

// The inverse of DecodeUtf8, without its checks: cp must already be a valid code point. U+00E9
// becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back over continuation bytes to the lead byte of the character before i, and stays at 0 at
// the start. In "aé" (61 C3 A9) offset 3 goes to 1, not 2.
size_t PrevBoundary(const std::string& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && IsContinuation(s[i])) --i;
  return i;
}

// Counterpart of PrevBoundary. It sticks at s.size(), so a loop that advances with it needs its
// own exit at the end.
size_t NextBoundary(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && IsContinuation(s[i])) ++i;
  return i;
}

// The whitespace-and-newline set: ASCII blanks and line breaks, and Unicode's spaces
// and line and paragraph separators.
bool IsSpaceOrNewline(unsigned cp) {
  return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Strips whole characters from both ends, so multi-byte blanks such as U+3000 go too. Text made
// only of blanks gives an empty string, which Finish treats as a cancel.
std::string Trim(const std::string& s) {
  size_t begin = 0;
  while (begin < s.size()) {
    unsigned cp = 0;
    const int len = DecodeUtf8(s, begin, &cp);
    if (!len || !IsSpaceOrNewline(cp)) break;
    begin += static_cast<size_t>(len);
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t prev = PrevBoundary(s, end);
    unsigned cp = 0;
    const int len = DecodeUtf8(s, prev, &cp);
    // PrevBoundary only skips continuation bytes and validates nothing, so the decoded character
    // must also end exactly at end before it may be cut off.
    if (!len || prev + static_cast<size_t>(len) != end || !IsSpaceOrNewline(cp)) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

// A one-line field holds no line breaks or tabs: pasted ones become spaces, other
// control characters are dropped.
std::string SingleLine(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    const int len = DecodeUtf8(s, i, &cp);
    if (!len) {  // invalid byte: skip it
      ++i;
      continue;
    }
    if (cp == '\n' || cp == '\r' || cp == '\t') {
      out += ' ';
    } else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
      out.append(s, i, static_cast<size_t>(len));
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

// Each Latin-1 byte equals its code point, so no table is needed; bytes from 0x80 up grow to two.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) AppendUtf8(out, c);
  return out;
}

std::string Utf8ToLatin1(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    const int len = DecodeUtf8(s, i, &cp);
    if (!len) {
      ++i;
      continue;
    }
    // Latin-1 ends at 0xFF, so a character beyond it, such as U+20AC, is sent as a question mark.
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    i += static_cast<size_t>(len);
  }
  return out;
}

// The Unicode value of a keysym, for servers without an input method: Latin-1 keysyms
// equal their code points, and 0x01000000 + U is the keysym of any other code point U.
unsigned KeysymToUnicode(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<unsigned>(sym);
  // For example 0x010020AC gives U+20AC. Keys without a character, such as the arrows, fall
  // through to 0, which HandleKey takes as no text.
  if (sym >= 0x01000100 && sym <= 0x0110FFFF) return static_cast<unsigned>(sym - 0x01000000);
  return 0;
}

// One undo or redo state. It holds the whole text along with caret and anchor, so restoring it
// also brings back the selection.
struct Snapshot {
  std::string text;
  size_t caret = 0;
  size_t anchor = 0;
};

}  // namespace

// All state of one open prompt. HandleEvent changes the text, the selection and the button state
// and sets dirty; PromptPoll then calls Redraw once for the whole batch of events. Once state
// leaves kPending no further events are handled, and the X resources stay until Free.
struct Prompt {
  Display* d = nullptr;
  Window win = 0;
  int screen = 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  // Off-screen copy of the window. Redraw paints here and copies the finished picture across, so
  // half-drawn frames are not seen.
  Pixmap back = 0;
  GC gc = nullptr;
  XftDraw* draw = nullptr;
  XftFont* font = nullptr;
  XftFont* headingFont = nullptr;
  // Both may stay null; HandleKey then derives text from the keysym.
  XIM xim = nullptr;
  XIC xic = nullptr;

  Atom wmProtocols = None, wmDelete = None, clipboard = None, utf8 = None, targets = None,
       pasteProp = None;

  std::string title, message;
  std::string text;
  // The selection is the range between the two, in either order, and it is empty when they are
  // equal. The caret is the end that moves; the anchor stays put while a selection is extended.
  size_t caret = 0, anchor = 0;  // byte offsets on character boundaries
  // Pixels of text hidden to the left of the field; KeepCaretVisible maintains it.
  int scrollX = 0;
  std::vector<Snapshot> undo, redo;
  bool typing = false;  // consecutive typed characters form one undo step

  std::string owned;  // what we offer on CLIPBOARD
  // Cleared by SelectionClear. While it is set, Paste inserts the owned text directly and
  // selection requests are answered from it.
  bool ownsClipboard = false;
  // The format asked for in the paste still under way, or None when no answer is expected.
  Atom pasteTarget = None;
  // Server time of the latest key or button event, passed along with selection requests so that
  // the server can order them between clients.
  Time lastTime = CurrentTime;

  // pressed is the button on which the mouse went down; it counts as clicked only if the release
  // hits the same one.
  Button hover = kNoButton, pressed = kNoButton;
  bool selectingText = false;
  Time lastFieldClick = 0;
  bool focusAsked = false;
  double blinkStart = 0.0;
  bool caretShown = true;
  bool dirty = true;
  PromptState state = PromptState::kPending;
  std::string answer;

  // ---- drawing helpers ----
  unsigned long Pixel(Rgb c) {
    // X colour channels have 16 bits. Multiplying by 257 repeats the byte, so 0xF0 becomes 0xF0F0
    // and 0xFF becomes the full 0xFFFF. If the colour cannot be allocated, black stands in.
    XColor xc = {};
    xc.red = static_cast<unsigned short>(c.r * 257);
    xc.green = static_cast<unsigned short>(c.g * 257);
    xc.blue = static_cast<unsigned short>(c.b * 257);
    xc.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(d, colormap, &xc)) return BlackPixel(d, screen);
    return xc.pixel;
  }

  void FillRect(Rgb c, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    XSetForeground(d, gc, Pixel(c));
    XFillRectangle(d, back, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }

  // A rounded rectangle: the four corner discs and the two bands between them.
  void FillRound(Rgb c, int x, int y, int w, int h, int r) {
    if (w <= 0 || h <= 0) return;
    // The radius is held to half the shorter side so that the band sizes below cannot turn
    // negative. For an 88 by 30 button with radius 6 the bands are 76 by 30 and 88 by 18.
    r = std::min({r, w / 2, h / 2});
    XSetForeground(d, gc, Pixel(c));
    const unsigned dia = static_cast<unsigned>(2 * r);
    if (r > 0) {
      XFillArc(d, back, gc, x, y, dia, dia, 0, 360 * 64);
      XFillArc(d, back, gc, x + w - 2 * r - 1, y, dia, dia, 0, 360 * 64);
      XFillArc(d, back, gc, x, y + h - 2 * r - 1, dia, dia, 0, 360 * 64);
      XFillArc(d, back, gc, x + w - 2 * r - 1, y + h - 2 * r - 1, dia, dia, 0, 360 * 64);
    }
    XFillRectangle(d, back, gc, x + r, y, static_cast<unsigned>(w - 2 * r), static_cast<unsigned>(h));
    XFillRectangle(d, back, gc, x, y + r, static_cast<unsigned>(w), static_cast<unsigned>(h - 2 * r));
  }

  // The border is a full rounded shape with a smaller one painted over it. For the 380 by 30 field
  // with thickness 2 and radius 5, the inside is 376 by 26 with radius 3, which keeps the two
  // curves parallel.
  void Frame(Rgb border, Rgb fill, int x, int y, int w, int h, int r, int thickness) {
    FillRound(border, x, y, w, h, r);
    FillRound(fill, x + thickness, y + thickness, w - 2 * thickness, h - 2 * thickness,
              std::max(0, r - thickness));
  }

  int TextWidth(XftFont* f, const char* s, size_t len) {
    if (!f || len == 0) return 0;
    XGlyphInfo info = {};
    XftTextExtentsUtf8(d, f, reinterpret_cast<const FcChar8*>(s), static_cast<int>(len), &info);
    // xOff is the advance, not the width of the inked area, so trailing spaces count and the caret
    // moves when one is typed. len is in bytes and must end on a character boundary.
    return info.xOff;
  }

  void DrawText(XftFont* f, Rgb c, int x, int baseline, const char* s, size_t len) {
    if (!f || !draw || len == 0) return;
    XRenderColor rc = {static_cast<unsigned short>(c.r * 257), static_cast<unsigned short>(c.g * 257),
                       static_cast<unsigned short>(c.b * 257), 0xFFFF};
    XftColor color;
    if (!XftColorAllocValue(d, visual, colormap, &rc, &color)) return;
    XftDrawStringUtf8(draw, &color, f, x, baseline, reinterpret_cast<const FcChar8*>(s),
                      static_cast<int>(len));
    XftColorFree(d, visual, colormap, &color);
  }

  // Centres the line's ascent plus descent within the given height. With ascent 13 and descent 4
  // in a height of 30, the baseline lies (30 - 17) / 2 + 13 = 19 pixels below top.
  int Baseline(XftFont* f, int top, int height) {
    if (!f) return top + height / 2;
    return top + (height - (f->ascent + f->descent)) / 2 + f->ascent;
  }

  void DrawButton(Button which, int x, const char* label) {
    const bool isDefault = which == kOk;
    // A pressed button stays highlighted even when the pointer has slid off it.
    const bool hot = hover == which || pressed == which;
    if (isDefault) {
      FillRound(hot ? kDefaultHover : kDefaultFill, x, kButtonY, kButtonW, kButtonH, 6);
    } else {
      Frame(kButtonBorder, hot ? kButtonHover : kButtonFill, x, kButtonY, kButtonW, kButtonH, 6, 1);
    }
    const size_t len = std::strlen(label);
    const int tw = TextWidth(font, label, len);
    DrawText(font, isDefault ? kDefaultText : kText, x + (kButtonW - tw) / 2,
             Baseline(font, kButtonY, kButtonH), label, len);
  }

  void KeepCaretVisible() {
    // The field shows 380 - 16 = 364 pixels, of which 2 are kept for the caret. With the caret at
    // the end of a text 400 wide, scrollX becomes 38 and the caret lands at 362. If the text then
    // shrinks to 370, the last rule reduces scrollX to 8.
    const int inner = kFieldW - 2 * kFieldInset;
    const int cx = TextWidth(font, text.data(), caret);
    const int total = TextWidth(font, text.data(), text.size());
    if (cx - scrollX > inner - 2) scrollX = cx - inner + 2;
    if (cx - scrollX < 0) scrollX = cx;
    // Never leave empty room on the right while text is hidden on the left.
    if (total - scrollX < inner - 2) scrollX = std::max(0, total - inner + 2);
  }

  void Redraw() {
    if (!back) return;
    FillRect(kBackground, 0, 0, kWinW, kWinH);

    if (!title.empty()) {
      DrawText(headingFont, kText, kPad, Baseline(headingFont, kHeadingY, kHeadingH), title.data(),
               title.size());
    }
    if (!message.empty()) {
      const int top = kHeadingY + kHeadingH + kMessageGap;
      DrawText(font, kSubtleText, kPad, Baseline(font, top, kMessageH), message.data(), message.size());
    }

    Frame(kFocusBorder, kFieldFill, kFieldX, kFieldY, kFieldW, kFieldH, 5, 2);

    // The field's text, clipped to its inner area.
    KeepCaretVisible();
    // KeepCaretVisible has to come first, because the selection, the text and the caret below are
    // all placed relative to scrollX.
    const int innerX = kFieldX + kFieldInset;
    const int innerW = kFieldW - 2 * kFieldInset;
    XRectangle clip = {static_cast<short>(innerX), static_cast<short>(kFieldY + 2),
                       static_cast<unsigned short>(innerW), static_cast<unsigned short>(kFieldH - 4)};
    XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
    // Xft draws with its own clip rather than that of the GC, so both must be set here and both
    // lifted afterwards.
    if (draw) XftDrawSetClipRectangles(draw, 0, 0, &clip, 1);

    const size_t selA = std::min(caret, anchor), selB = std::max(caret, anchor);
    const int lineTop = kFieldY + 6;
    const int lineH = kFieldH - 12;
    if (selA != selB) {
      const int x0 = TextWidth(font, text.data(), selA);
      const int x1 = TextWidth(font, text.data(), selB);
      FillRect(kSelection, innerX + x0 - scrollX, lineTop, x1 - x0, lineH);
    }
    DrawText(font, kText, innerX - scrollX, Baseline(font, kFieldY, kFieldH), text.data(), text.size());
    if (selA == selB && caretShown) {
      const int cx = innerX + TextWidth(font, text.data(), caret) - scrollX;
      FillRect(kText, cx, lineTop, 1, lineH);
    }

    // The same GC draws the buttons and makes the final copy to the window. With the clip left on,
    // only the inside of the field would reach the screen.
    XSetClipMask(d, gc, None);
    if (draw) XftDrawSetClip(draw, nullptr);

    DrawButton(kCancel, kCancelX, "Cancel");
    DrawButton(kOk, kOkX, "OK");

    XCopyArea(d, back, win, gc, 0, 0, kWinW, kWinH, 0, 0);
    XFlush(d);
    dirty = false;
  }

  // ---- editing ----
  bool HasSelection() const { return caret != anchor; }

  // Must run before the text changes, since it saves the current state. It drops the oldest step
  // beyond kUndoDepth, and it empties redo because those states no longer follow from the new
  // text.
  void Remember() {
    undo.push_back({text, caret, anchor});
    if (undo.size() > kUndoDepth) undo.erase(undo.begin());
    redo.clear();
  }

  // Restarts the blink, so the caret stays visible while the user types or moves it.
  void Changed() {
    dirty = true;
    blinkStart = Now();
    caretShown = true;
  }

  // The common path for edits to the text. It takes no snapshot, so callers call Remember first.
  // The new text must already have passed SingleLine, which Type and Insert see to; the caret ends
  // up behind it with nothing selected.
  void ReplaceSelection(const std::string& with) {
    const size_t a = std::min(caret, anchor), b = std::max(caret, anchor);
    text.replace(a, b - a, with);
    caret = anchor = a + with.size();
    Changed();
  }

  void Type(const std::string& chars) {
    const std::string clean = SingleLine(chars);
    if (clean.empty()) return;
    // Only the first character of a run takes a snapshot, so typing "abc" is undone in one step. A
    // selection about to be overwritten forces a new snapshot.
    if (!typing || HasSelection()) Remember();
    typing = true;
    ReplaceSelection(clean);
  }

  void Insert(const std::string& chars) {
    const std::string clean = SingleLine(chars);
    if (clean.empty()) return;
    // A paste is an undo step of its own: it ends the typing run before it, and characters typed
    // after it begin a new one.
    typing = false;
    Remember();
    ReplaceSelection(clean);
  }

  void Erase(bool forward) {
    typing = false;
    if (!HasSelection()) {
      if (forward && caret >= text.size()) return;
      if (!forward && caret == 0) return;
      // Without a selection, the neighbouring character is selected first and then removed like
      // any other selection. Remember runs after this, so undo brings the character back selected.
      anchor = forward ? NextBoundary(text, caret) : PrevBoundary(text, caret);
    }
    Remember();
    ReplaceSelection("");
  }

  void MoveCaret(size_t to, bool extend) {
    typing = false;
    caret = to;
    // With extend set, the anchor stays behind and the range up to the new caret becomes the
    // selection.
    if (!extend) anchor = to;
    Changed();
  }

  void Restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
    typing = false;
    if (from.empty()) return;
    // Undo and redo are the same move with the stacks exchanged: the current state goes onto one
    // and the top of the other is taken. It must not go through Remember, which would clear redo.
    to.push_back({text, caret, anchor});
    const Snapshot s = from.back();
    from.pop_back();
    text = s.text;
    caret = s.caret;
    anchor = s.anchor;
    Changed();
  }

  std::string Selected() const {
    const size_t a = std::min(caret, anchor), b = std::max(caret, anchor);
    return text.substr(a, b - a);
  }

  void Copy(bool cut) {
    if (!HasSelection()) return;
    owned = Selected();
    XSetSelectionOwner(d, clipboard, win, lastTime);
    // XSetSelectionOwner reports nothing back and the server may ignore it, for example for an
    // outdated time, so the owner is read again to learn whether it worked.
    ownsClipboard = XGetSelectionOwner(d, clipboard) == win;
    // The selection still exists here, so Erase removes just that range and records the undo step.
    if (cut) Erase(false);
  }

  void Paste() {
    if (ownsClipboard) {
      Insert(owned);
      return;
    }
    pasteTarget = utf8;
    // This only sends the request. The text arrives later as a SelectionNotify event, which
    // ReceivePaste handles, so the prompt does not wait for the other client.
    XConvertSelection(d, clipboard, utf8, pasteProp, win, lastTime);
  }

  void AnswerSelectionRequest(const XSelectionRequestEvent& req) {
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // Clients that predate ICCCM 2 leave the property unset: use the target's name.
    reply.property = req.property != None ? req.property : req.target;

    // The requestor's window belongs to another client and may vanish at any moment; the calls
    // below would then raise X errors.
    x11::ErrorTrap trap(d);
    if (req.selection != clipboard || !ownsClipboard) {
      // A reply whose property is None is the agreed way to refuse. It is still sent, so the
      // requestor is not left waiting.
      reply.property = None;
    } else if (req.target == targets) {
      // Format 32 data is handed to Xlib as an array of long-sized items, which Atom is, also
      // where long has 64 bits.
      const Atom offered[] = {targets, utf8, XA_STRING};
      XChangeProperty(d, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (req.target == utf8) {
      XChangeProperty(d, req.requestor, reply.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(owned.data()), static_cast<int>(owned.size()));
    } else if (req.target == XA_STRING) {
      const std::string latin1 = Utf8ToLatin1(owned);
      XChangeProperty(d, req.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
      reply.property = None;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void ReceivePaste(const XSelectionEvent& ev) {
    // With no paste pending, a stray or repeated notification is ignored.
    if (ev.selection != clipboard || pasteTarget == None) return;
    if (ev.property == None) {
      // The owner cannot give UTF-8: ask once more for Latin-1 text.
      if (pasteTarget == utf8) {
        pasteTarget = XA_STRING;
        XConvertSelection(d, clipboard, XA_STRING, pasteProp, win, lastTime);
      } else {
        pasteTarget = None;
      }
      return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom incr = XInternAtom(d, "INCR", False);
    // A name is short: 64 KiB of text is more than enough, and larger (INCR) transfers are
    // not taken.
    const int rc = XGetWindowProperty(d, win, ev.property, 0, 16384, True, AnyPropertyType, &type, &format,
                                      &count, &after, &data);
    // The request is closed before the checks, so each early return below leaves no paste pending.
    const Atom asked = pasteTarget;
    pasteTarget = None;
    if (rc != Success || !data) return;
    std::string got;
    if (format == 8 && type != incr) got.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    if (got.empty()) return;
    // Text that was asked for or delivered as STRING is Latin-1 and must be converted, since the
    // field holds UTF-8. Insert then turns line breaks into spaces.
    if (asked == XA_STRING || type == XA_STRING) got = Latin1ToUtf8(got);
    Insert(got);
  }

  // ---- input ----
  size_t OffsetAt(int x) {
    // Turns the window coordinate into a position within the whole text. The field's text starts
    // at x = 28, so with scrollX 38 a click at 28 gives 38.
    const int local = x - (kFieldX + kFieldInset) + scrollX;
    size_t best = 0;
    int bestDist = std::abs(local);
    for (size_t i = NextBoundary(text, 0); i <= text.size(); i = NextBoundary(text, i)) {
      // The nearest boundary wins: between boundaries at 8 and 16 pixels, position 13 picks 16. On
      // a tie the earlier one stays. Positions beyond either end give the first or last offset.
      const int dist = std::abs(TextWidth(font, text.data(), i) - local);
      if (dist < bestDist) best = i, bestDist = dist;
      // NextBoundary keeps returning the size at the end, so this break is what ends the loop,
      // also for empty text.
      if (i == text.size()) break;
    }
    return best;
  }

  static bool InField(int x, int y) {
    return x >= kFieldX && x < kFieldX + kFieldW && y >= kFieldY && y < kFieldY + kFieldH;
  }

  static Button ButtonAt(int x, int y) {
    if (y < kButtonY || y >= kButtonY + kButtonH) return kNoButton;
    if (x >= kOkX && x < kOkX + kButtonW) return kOk;
    if (x >= kCancelX && x < kCancelX + kButtonW) return kCancel;
    return kNoButton;
  }

  void Finish(bool confirmed) {
    // The first answer stands; later calls change nothing.
    if (state != PromptState::kPending) return;
    if (confirmed) {
      answer = Trim(text);
      // A name that is empty after trimming counts as Cancel, so a confirmed answer is never
      // blank.
      state = answer.empty() ? PromptState::kCancelled : PromptState::kConfirmed;
    } else {
      state = PromptState::kCancelled;
    }
    // Gone from the screen at once; the resources go with PromptEnd.
    XUnmapWindow(d, win);
    XFlush(d);
  }

  void HandleKey(XKeyEvent& key) {
    lastTime = key.time;
    char buf[64] = {};
    KeySym sym = NoSymbol;
    int len = 0;
    Status status = XLookupNone;
    if (xic) {
      len = Xutf8LookupString(xic, &key, buf, sizeof(buf) - 1, &sym, &status);
      if (status == XBufferOverflow) len = 0;
      // The status tells which of buf and sym were filled in. Unless it reports characters, buf is
      // not used; unless it reports a keysym, the unshifted keysym of the key is looked up
      // instead.
      if (status != XLookupChars && status != XLookupBoth) len = 0;
      if (status != XLookupKeySym && status != XLookupBoth) sym = XLookupKeysym(&key, 0);
    } else {
      XLookupString(&key, buf, sizeof(buf) - 1, &sym, nullptr);
      // XLookupString is needed here for the keysym alone. Its text is not UTF-8, so it is
      // replaced by the encoded value of the keysym.
      len = 0;
      const unsigned cp = KeysymToUnicode(sym);
      if (cp) {
        std::string s;
        AppendUtf8(s, cp);
        std::memcpy(buf, s.data(), s.size());
        len = static_cast<int>(s.size());
      }
    }

    const bool shift = key.state & ShiftMask;
    const bool ctrl = key.state & ControlMask;
    const bool otherMods = key.state & (Mod1Mask | Mod4Mask);

    if (ctrl && !otherMods) {
      // Shortcuts go by the unshifted key, whatever the layout makes of Ctrl.
      const KeySym base = XLookupKeysym(&key, 0);
      switch (base) {
        case XK_a: typing = false; anchor = 0; caret = text.size(); Changed(); return;
        case XK_c: Copy(false); return;
        case XK_x: Copy(true); return;
        case XK_v: Paste(); return;
        // base is the unshifted key, so it is XK_z with or without Shift, and the modifier state
        // decides between undo and redo.
        case XK_z:
          if (shift) Restore(redo, undo);
          else Restore(undo, redo);
          return;
        // Other keys go on to the switch below, so Ctrl+Left still moves the caret.
        default: break;
      }
    }

    switch (sym) {
      case XK_Return:
      case XK_KP_Enter: Finish(true); return;
      case XK_Escape: Finish(false); return;
      case XK_BackSpace: Erase(false); return;
      case XK_Delete:
      case XK_KP_Delete: Erase(true); return;
      case XK_Left:
      case XK_KP_Left:
        // With a selection and no Shift, an arrow key only collapses it to the edge on that side;
        // the caret does not move a further character.
        if (HasSelection() && !shift) MoveCaret(std::min(caret, anchor), false);
        else MoveCaret(PrevBoundary(text, caret), shift);
        return;
      case XK_Right:
      case XK_KP_Right:
        if (HasSelection() && !shift) MoveCaret(std::max(caret, anchor), false);
        else MoveCaret(NextBoundary(text, caret), shift);
        return;
      case XK_Home:
      case XK_KP_Home:
      // In a single line, Up and Down act as Home and End.
      case XK_Up: MoveCaret(0, shift); return;
      case XK_End:
      case XK_KP_End:
      case XK_Down: MoveCaret(text.size(), shift); return;
      default: break;
    }
    // Keys held with Ctrl, Mod1 or Mod4 insert no text.
    if (ctrl || otherMods || len <= 0) return;
    Type(std::string(buf, static_cast<size_t>(len)));
  }

  void HandleEvent(XEvent& ev) {
    if (XFilterEvent(&ev, None)) return;  // taken by the input method
    switch (ev.type) {
      case Expose:
        // count says how many Expose events are still to follow. Redraw paints the whole window,
        // so the last one is enough.
        if (ev.xexpose.count == 0) dirty = true;
        break;
      case MapNotify:
        // Without a window manager nobody gives the new window the keyboard.
        if (!focusAsked) {
          focusAsked = true;
          // XSetInputFocus raises an error if the window is no longer viewable when the server
          // handles the request.
          x11::ErrorTrap trap(d);
          XSetInputFocus(d, win, RevertToParent, CurrentTime);
        }
        break;
      case MappingNotify:
        // Keys may be re-bound while we are open (tools that type characters missing from
        // the keymap do that); look-ups must see the new binding.
        if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier) {
          XRefreshKeyboardMapping(&ev.xmapping);
        }
        break;
      case FocusIn:
        if (xic) XSetICFocus(xic);
        break;
      case FocusOut:
        if (xic) XUnsetICFocus(xic);
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == win) {
          // The window is already gone: with win at 0, Free does not destroy it a second time and
          // PromptPoll does not draw to it.
          win = 0;
          state = PromptState::kCancelled;
        }
        break;
      case ClientMessage:
        if (ev.xclient.message_type == wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete) {
          Finish(false);
        }
        break;
      case KeyPress: HandleKey(ev.xkey); break;
      case ButtonPress: {
        lastTime = ev.xbutton.time;
        if (ev.xbutton.button != Button1) break;
        const int x = ev.xbutton.x, y = ev.xbutton.y;
        if (InField(x, y)) {
          typing = false;
          // A second press within 400 ms selects everything. It leaves selectingText off, so a
          // small movement of the mouse does not shrink the selection again.
          if (ev.xbutton.time - lastFieldClick < 400) {
            anchor = 0;
            caret = text.size();
          } else {
            caret = OffsetAt(x);
            // A click with Shift keeps the anchor and so extends the selection to the clicked
            // place.
            if (!(ev.xbutton.state & ShiftMask)) anchor = caret;
            selectingText = true;
          }
          lastFieldClick = ev.xbutton.time;
          Changed();
        } else {
          // This may be kNoButton, when the press hits empty background; the release then does
          // nothing.
          pressed = ButtonAt(x, y);
          dirty = true;
        }
        break;
      }
      case ButtonRelease:
        lastTime = ev.xbutton.time;
        if (ev.xbutton.button != Button1) break;
        selectingText = false;
        if (pressed != kNoButton) {
          const Button hit = ButtonAt(ev.xbutton.x, ev.xbutton.y);
          const Button was = pressed;
          pressed = kNoButton;
          dirty = true;
          // Sliding off the button before letting go abandons the click.
          if (hit == was) Finish(was == kOk);
        }
        break;
      case MotionNotify: {
        const Button h = ButtonAt(ev.xmotion.x, ev.xmotion.y);
        if (h != hover) hover = h, dirty = true;
        if (selectingText) {
          const size_t at = OffsetAt(ev.xmotion.x);
          // Only the caret follows the drag, so the selection grows from where the press put the
          // anchor. If the caret leaves the visible part, the next Redraw scrolls to it.
          if (at != caret) caret = at, Changed();
        }
        break;
      }
      case LeaveNotify:
        if (hover != kNoButton) hover = kNoButton, dirty = true;
        break;
      case SelectionRequest: AnswerSelectionRequest(ev.xselectionrequest); break;
      case SelectionClear:
        // Another client has taken the clipboard, so the next Paste must ask that client instead
        // of using owned.
        if (ev.xselectionclear.selection == clipboard) ownsClipboard = false;
        break;
      case SelectionNotify: ReceivePaste(ev.xselection); break;
      default: break;
    }
  }

  // Releases things in reverse order of dependence: the input context before its method, the Xft
  // drawing before its pixmap, and the fonts while the connection is still open. Null members are
  // skipped, so it also serves a prompt that was only partly set up.
  void Free() {
    if (!d) return;
    {
      // The inner block ends the trap's lifetime before the display it was built on is closed.
      x11::ErrorTrap trap(d);
      if (xic) XDestroyIC(xic);
      if (xim) XCloseIM(xim);
      if (draw) XftDrawDestroy(draw);
      if (font) XftFontClose(d, font);
      if (headingFont) XftFontClose(d, headingFont);
      if (gc) XFreeGC(d, gc);
      if (back) XFreePixmap(d, back);
      if (win) XDestroyWindow(d, win);
    }
    XCloseDisplay(d);
    // A null display makes a second call do nothing, and PromptPoll reports it as cancelled.
    d = nullptr;
  }
};

// Returns null if the display cannot be opened or the window cannot be created. Otherwise the
// caller owns the prompt and must hand it to PromptEnd, whatever the answer was. The three strings
// may be null.
Prompt* PromptBegin(NativeView transientFor, const char* title, const char* message, const char* initial) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;

  auto* p = new Prompt();
  p->d = d;
  p->screen = DefaultScreen(d);
  p->visual = DefaultVisual(d, p->screen);
  p->colormap = DefaultColormap(d, p->screen);
  p->title = title ? title : "Ondrel";
  p->message = message ? message : "";
  const std::string init = initial ? initial : "";
  // An initial name that is not valid UTF-8 is dropped whole, and the field starts empty.
  if (ValidUtf8(init)) p->text = SingleLine(init);
  // The whole name starts selected: typing replaces it, an arrow key keeps it.
  p->anchor = 0;
  p->caret = p->text.size();

  p->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  p->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  p->clipboard = XInternAtom(d, "CLIPBOARD", False);
  p->utf8 = XInternAtom(d, "UTF8_STRING", False);
  p->targets = XInternAtom(d, "TARGETS", False);
  p->pasteProp = XInternAtom(d, "_ONDREL_PASTE", False);

  const Window root = RootWindow(d, p->screen);
  const Window owner = x11::TopLevelOf(d, static_cast<Window>(transientFor));

  // Centred over the host's window, or over the screen without one.
  int ox = 0, oy = 0, ow = DisplayWidth(d, p->screen), oh = DisplayHeight(d, p->screen);
  if (owner) {
    int gw = 0, gh = 0;
    Window child = 0;
    // The host's window is not ours and could disappear between these calls. Its size is used only
    // if they all succeed.
    x11::ErrorTrap trap(d);
    if (x11::Geometry(d, owner, nullptr, nullptr, &gw, &gh) &&
        XTranslateCoordinates(d, owner, root, 0, 0, &ox, &oy, &child) && !trap.Failed()) {
      ow = gw;
      oh = gh;
    }
  }
  // Centred across, but only a third of the spare height down. Over a 1000 by 700 window at (100,
  // 50) this gives x = 100 + 580 / 2 = 390 and y = 50 + 534 / 3 = 228.
  int x = ox + (ow - kWinW) / 2;
  int y = oy + (oh - kWinH) / 3;
  // Keeps the prompt on the screen. The inner max stops the upper limit from falling below 0 on a
  // screen smaller than the prompt, as std::clamp needs ordered limits.
  x = std::clamp(x, 0, std::max(0, DisplayWidth(d, p->screen) - kWinW));
  y = std::clamp(y, 0, std::max(0, DisplayHeight(d, p->screen) - kWinH));

  XSetWindowAttributes attrs = {};
  // Without a background the server does not clear the window before an Expose, which avoids a
  // flash ahead of the repaint.
  attrs.background_pixmap = None;
  // Selection events, ClientMessage and MappingNotify are not listed because they are delivered
  // without being selected.
  attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
  p->win = XCreateWindow(d, root, x, y, kWinW, kWinH, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixmap | CWEventMask, &attrs);
  if (!p->win) {
    p->Free();
    delete p;
    return nullptr;
  }

  XStoreName(d, p->win, p->title.c_str());
  // XStoreName sets the older WM_NAME property; _NET_WM_NAME carries the same title explicitly
  // marked as UTF-8.
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  XChangeProperty(d, p->win, netWmName, p->utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(p->title.data()), static_cast<int>(p->title.size()));
  char cls[] = "Ondrel";
  XClassHint classHint = {cls, cls};
  XSetClassHint(d, p->win, &classHint);
  // Announces that we handle a close request ourselves. Without this, a window manager would
  // typically close the window by cutting the connection.
  XSetWMProtocols(d, p->win, &p->wmDelete, 1);
  if (owner) XSetTransientForHint(d, p->win, owner);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(d, p->win, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog),
                  1);

  XSizeHints size = {};
  size.flags = PPosition | PMinSize | PMaxSize;
  size.x = x;
  size.y = y;
  // Equal minimum and maximum sizes ask the window manager not to let the user resize the window;
  // the layout and the back pixmap have a fixed size.
  size.min_width = size.max_width = kWinW;
  size.min_height = size.max_height = kWinH;
  XSetWMNormalHints(d, p->win, &size);
  XWMHints wm = {};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(d, p->win, &wm);

  // The depth must equal that of the window, or XCopyArea in Redraw would fail.
  p->back = XCreatePixmap(d, p->win, kWinW, kWinH, static_cast<unsigned>(DefaultDepth(d, p->screen)));
  p->gc = XCreateGC(d, p->back, 0, nullptr);
  // Fonts must be freed while the display is still fully open: Xft would otherwise free
  // cached fonts from inside XCloseDisplay, after the render extension has let go of the
  // display, leaving stale state behind for the next connection at the same address.
  if (FcPattern* noCache = FcPatternBuild(nullptr, XFT_MAX_UNREF_FONTS, FcTypeInteger, 0, nullptr)) {
    // Xft takes over the pattern as this display's defaults, so it is not destroyed here.
    XftDefaultSet(d, noCache);
  }
  p->draw = XftDrawCreate(d, p->back, p->visual, p->colormap);
  // Sizes are given in pixels, not points, so the text fits the fixed layout at any screen
  // resolution. A font that fails to open stays null, and the text helpers then draw nothing.
  p->font = XftFontOpen(d, p->screen, XFT_FAMILY, XftTypeString, "DejaVu Sans", XFT_PIXEL_SIZE, XftTypeDouble,
                        13.0, nullptr);
  p->headingFont = XftFontOpen(d, p->screen, XFT_FAMILY, XftTypeString, "DejaVu Sans", XFT_PIXEL_SIZE,
                               XftTypeDouble, 14.0, XFT_WEIGHT, XftTypeInteger, XFT_WEIGHT_BOLD, nullptr);

  XSetLocaleModifiers("");
  p->xim = XOpenIM(d, nullptr, nullptr, nullptr);
  if (!p->xim) {
    // If the configured input method cannot be opened, a second attempt is made without an
    // external one.
    XSetLocaleModifiers("@im=none");
    p->xim = XOpenIM(d, nullptr, nullptr, nullptr);
  }
  if (p->xim) {
    // This style leaves preedit and status display out of our window, so no drawing callbacks are
    // needed.
    p->xic = XCreateIC(p->xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, p->win,
                       XNFocusWindow, p->win, nullptr);
  }

  p->blinkStart = Now();
  // The picture itself comes from the first PromptPoll, since dirty starts out true.
  XMapRaised(d, p->win);
  XFlush(d);
  return p;
}

PromptState PromptPoll(Prompt* p, char* answer, int size) {
  // Cleared before anything else, so the caller finds an empty string for each result except a
  // confirmed one.
  if (answer && size > 0) answer[0] = 0;
  if (!p || !p->d) return PromptState::kCancelled;

  // XPending is checked first because XNextEvent would block on an empty queue. The loop also
  // stops at the answer, leaving later events unread.
  while (p->state == PromptState::kPending && XPending(p->d) > 0) {
    XEvent ev;
    XNextEvent(p->d, &ev);
    p->HandleEvent(ev);
  }
  if (p->state == PromptState::kPending) {
    // One full cycle lasts 1.06 seconds: 0.3 seconds after blinkStart the caret is shown, at 0.7
    // it is hidden. A redraw follows only when this flips, so an idle prompt draws about twice a
    // second.
    const bool shown = std::fmod(Now() - p->blinkStart, 2 * kBlinkPeriod) < kBlinkPeriod;
    if (shown != p->caretShown) p->caretShown = shown, p->dirty = true;
    if (p->dirty && p->win) p->Redraw();
    return PromptState::kPending;
  }

  if (p->state != PromptState::kConfirmed) return PromptState::kCancelled;
  // Without room for the name, a confirmation cannot be passed on and is reported as a cancel.
  if (!answer || size <= 0) return PromptState::kCancelled;
  // Cut to the buffer, but never inside a character: a broken sequence would make the
  // name invalid text wherever it is shown or edited again.
  size_t n = std::min(p->answer.size(), static_cast<size_t>(size - 1));
  while (n > 0 && n < p->answer.size() && IsContinuation(p->answer[n])) --n;
  // The zeroed buffer supplies the terminator, as n is at most size - 1. For "né" (6E C3 A9) and
  // size 3, n starts at 2, points at the continuation byte A9 and drops to 1, so "n" is returned.
  std::memset(answer, 0, static_cast<size_t>(size));
  std::memcpy(answer, p->answer.data(), n);
  // If not even the first character fits, the answer is empty and counts as cancelled.
  return answer[0] ? PromptState::kConfirmed : PromptState::kCancelled;
}

// Accepts null and may be called while the prompt is still open; the window then disappears
// without an answer. The pointer must not be used afterwards.
void PromptEnd(Prompt* p) {
  if (!p) return;
  p->Free();
  delete p;
}

}  // namespace glue
