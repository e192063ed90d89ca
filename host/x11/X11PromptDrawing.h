#pragma once
// How the rename prompt looks: its fixed layout (read by the window for its size and for
// hit testing) and the painter that draws a frame of it into a back buffer with Xlib and
// Xft, then copies that to the window.
#include "host/x11/X11Connection.h"

#include <X11/Xft/Xft.h>

#include <cstddef>
#include <string>

namespace ondrel::glue {
class TextField;
}

namespace ondrel::glue::x11 {

// The layout, in pixels.
namespace prompt_layout {
constexpr int kWinW = 420;
constexpr int kPad = 20;
constexpr int kHeadingY = 18;  // top of the heading line
constexpr int kHeadingH = 20;
constexpr int kMessageGap = 4;
constexpr int kMessageH = 18;
constexpr int kFieldGap = 8;
constexpr int kFieldH = 30;
constexpr int kFieldInset = 8;  // text inset inside the field
constexpr int kButtonGap = 20;
constexpr int kButtonW = 88;
constexpr int kButtonH = 30;
constexpr int kButtonSpacing = 10;
constexpr int kBottomPad = 18;
constexpr int kFieldY = kHeadingY + kHeadingH + kMessageGap + kMessageH + kFieldGap;
constexpr int kButtonY = kFieldY + kFieldH + kButtonGap;
constexpr int kWinH = kButtonY + kButtonH + kBottomPad;
constexpr int kFieldX = kPad;
constexpr int kFieldW = kWinW - 2 * kPad;
constexpr int kOkX = kWinW - kPad - kButtonW;
constexpr int kCancelX = kOkX - kButtonSpacing - kButtonW;
}  // namespace prompt_layout

enum class PromptButton { kNone, kOk, kCancel };

bool InPromptField(int x, int y);
PromptButton PromptButtonAt(int x, int y);

// Everything a frame shows.
struct PromptFrame {
  const std::string& title;
  const std::string& message;
  const TextField& field;
  PromptButton hover;
  PromptButton pressed;
  bool caretShown;
};

class PromptPainter {
 public:
  struct Rgb {
    unsigned short r, g, b;
  };

  PromptPainter() = default;
  PromptPainter(const PromptPainter&) = delete;
  PromptPainter& operator=(const PromptPainter&) = delete;

  // Makes the back buffer, graphics context and fonts for `win` on `display`.
  void Open(Display* display, int screen, Window win);
  // Frees them; must run while the display is still open.
  void Close();

  void Paint(const PromptFrame& frame);
  // The caret offset nearest to window coordinate x in the field, as last scrolled.
  size_t OffsetAt(const TextField& field, int x);

 private:
  unsigned long Pixel(const Rgb& c);
  void FillRect(const Rgb& c, int x, int y, int w, int h);
  void FillRound(const Rgb& c, int x, int y, int w, int h, int r);
  void Frame(const Rgb& border, const Rgb& fill, int x, int y, int w, int h, int r, int thickness);
  int TextWidth(XftFont* f, const char* s, size_t len);
  void DrawText(XftFont* f, const Rgb& c, int x, int baseline, const char* s, size_t len);
  void DrawButton(PromptButton which, int x, const char* label, bool hot);
  void KeepCaretVisible(const TextField& field);

  Display* mDisplay = nullptr;
  Window mWindow = 0;
  int mScreen = 0;
  Visual* mVisual = nullptr;
  Colormap mColormap = 0;
  Pixmap mBack = 0;
  GC mGc = nullptr;
  XftDraw* mDraw = nullptr;
  XftFont* mFont = nullptr;
  XftFont* mHeadingFont = nullptr;
  int mScrollX = 0;  // how far the field's text is scrolled left
};

}  // namespace ondrel::glue::x11
