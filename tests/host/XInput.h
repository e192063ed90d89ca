#pragma once
// Real X input for the host tests: key presses and pointer moves sent through the XTest
// extension, exactly as a keyboard and a mouse would arrive at the server, plus a few
// window look-ups the tests share.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace hosttest {

class XInput {
 public:
  explicit XInput(Display* display) : mDpy(display) {}
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // One key with modifiers held ("ctrl", "shift"), by keysym.
  void Key(unsigned long keysym, bool ctrl = false, bool shift = false);
  // Types UTF-8 text character by character. Characters missing from the keymap are
  // bound to a spare keycode for the moment they are typed, as typing tools do.
  void Type(const std::string& utf8);

  void MoveTo(int rootX, int rootY);
  void Button(int button, bool down);

 private:
  void PressKeycode(unsigned keycode, bool shift);
  // A keycode of its own for `sym`: one per character, so that keys still queued at a
  // client keep their meaning when the next character is bound.
  unsigned BindSpare(unsigned long sym);
  Display* mDpy;
  std::vector<std::pair<unsigned long, unsigned>> mBound;  // keysym, keycode
};

// A window's pixels as the server shows them (XGetImage), 8-bit RGB, rows top down.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool Valid() const { return width > 0 && height > 0; }
  // Pixels of [x0, x1) x [y0, y1) that differ between the two images by more than
  // `tolerance` in any channel (0 when the sizes differ: nothing comparable).
  int CountDiff(const Image& other, int x0, int y0, int x1, int y1, int tolerance = 8) const;
  // Pixels of the whole image unlike the colour at (x, y).
  int CountUnlike(int x, int y, int tolerance = 8) const;
  bool Save(const std::string& name) const;  // ONDREL_TEST_ARTIFACTS/<name>.png
};
Image Grab(Display* d, Window w);

// The window's position on the root window.
bool RootPosition(Display* d, Window w, int* x, int* y);
// Top-level windows (direct children of the root) whose WM_NAME is `name` and that are
// mapped.
std::vector<Window> FindTopLevels(Display* d, const std::string& name);
// The one mapped rename prompt, or 0 when there is none (or more than one).
Window FindPromptWindow(Display* d);
// The rename prompt exists and holds the keyboard focus.
bool PromptHasFocus(Display* d);
// Children of `parent`.
std::vector<Window> Children(Display* d, Window parent);
// Repeats `step` until `done` holds or `seconds` pass; true when it held.
bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
               double seconds = 5.0);

}  // namespace hosttest
