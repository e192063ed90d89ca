/*
 * Sends synthetic keys, pointer moves and button presses to an X server and reads back what its
 * windows show. Typed text is split into code points, each turned into a keysym and then a
 * keycode; a character without a key gets an empty keycode, which stays bound until the XInput is
 * destroyed. Each input call ends with XSync, so the server has handled the events when it
 * returns, though the client under test may not have. PumpUntil covers that gap by running the
 * caller's step until a condition holds.
 */
#include "XInput.h"

#include "PngWriter.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace hosttest {

namespace {

// UTF-8 to code points; the tests only type valid text.
std::vector<unsigned> CodePoints(const std::string& s) {
  std::vector<unsigned> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length, and each continuation byte then adds six bits: for
    // C3 A9, C3 >> 5 is 6, so the length is 2, and 3 << 6 | 0x29 gives 0xE9.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

// Printable Latin-1 keysyms equal their code points; other characters use X's Unicode range, so
// U+2713 becomes 0x01002713.
unsigned long KeysymFor(unsigned cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000UL + cp;
}

}  // namespace

// The keymap belongs to the server and outlives this client, so the bound keycodes are emptied
// again here. The display must still be open at this point.
XInput::~XInput() {
  for (const auto& [sym, code] : mBound) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(mDpy, static_cast<int>(code), 2, none, 1);
  }
  XSync(mDpy, False);
}

void XInput::PressKeycode(unsigned keycode, bool shift) {
  const unsigned shiftCode = XKeysymToKeycode(mDpy, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(mDpy, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(mDpy, keycode, True, CurrentTime);
  XTestFakeKeyEvent(mDpy, keycode, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(mDpy, shiftCode, False, CurrentTime);
  XSync(mDpy, False);
}

// Shift is held only on request, unlike in Type, which works it out from the keymap. Control goes
// down before the key and up after it, so the key event carries it.
void XInput::Key(unsigned long keysym, bool ctrl, bool shift) {
  const unsigned ctrlCode = XKeysymToKeycode(mDpy, XK_Control_L);
  const unsigned code = XKeysymToKeycode(mDpy, keysym);
  if (ctrl) XTestFakeKeyEvent(mDpy, ctrlCode, True, CurrentTime);
  PressKeycode(code, shift);
  if (ctrl) XTestFakeKeyEvent(mDpy, ctrlCode, False, CurrentTime);
  XSync(mDpy, False);
}

// Reuses the keycode already bound to sym, or else takes the highest one with no symbols at all.
// Returns 0 when none is free, which is never a real keycode since X starts them at 8.
unsigned XInput::BindSpare(unsigned long sym) {
  for (const auto& [bound, code] : mBound) {
    if (bound == sym) return code;
  }
  int minCode = 0, maxCode = 0, per = 0;
  XDisplayKeycodes(mDpy, &minCode, &maxCode);
  KeySym* map =
      XGetKeyboardMapping(mDpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
  unsigned spare = 0;
  for (int code = maxCode; code >= minCode && map && !spare; --code) {
    bool empty = true;
    // The map holds per symbols for each keycode, starting at minCode; one symbol in any position
    // rules the keycode out.
    for (int k = 0; k < per; ++k) empty = empty && map[(code - minCode) * per + k] == NoSymbol;
    if (empty) spare = static_cast<unsigned>(code);
  }
  if (map) XFree(map);
  if (!spare) return 0;
  // The same symbol with and without Shift, so the character does not depend on the modifier
  // state.
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(mDpy, static_cast<int>(spare), 2, both, 1);
  XSync(mDpy, False);
  mBound.emplace_back(sym, spare);
  // Let clients see the new mapping before the key arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return spare;
}

void XInput::Type(const std::string& utf8) {
  for (unsigned cp : CodePoints(utf8)) {
    const KeySym sym = KeysymFor(cp);
    const KeyCode code = XKeysymToKeycode(mDpy, sym);
    if (code) {
      // If the key's unshifted symbol is not the wanted one, Shift is held: for A the key gives a,
      // so it is needed.
      const bool shift = XkbKeycodeToKeysym(mDpy, code, 0, 0) != sym;
      PressKeycode(code, shift);
    } else if (const unsigned spare = BindSpare(sym)) {
      PressKeycode(spare, false);
    }
  }
}

void XInput::MoveTo(int rootX, int rootY) {
  XTestFakeMotionEvent(mDpy, -1, rootX, rootY, CurrentTime);
  XSync(mDpy, False);
}

void XInput::Button(int button, bool down) {
  XTestFakeButtonEvent(mDpy, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XSync(mDpy, False);
}

int Image::CountDiff(const Image& o, int x0, int y0, int x1, int y1, int tolerance) const {
  if (o.width != width || o.height != height) return 0;
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t i = static_cast<size_t>((y * width + x) * 3);
      for (int c = 0; c < 3; ++c) {
        // The channels are promoted to int, so the difference may be negative before abs. The
        // break counts a pixel once even if several channels differ.
        if (std::abs(rgb[i + c] - o.rgb[i + c]) > tolerance) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

// The point must lie inside the image, as its pixel is the reference for all the others.
int Image::CountUnlike(int x, int y, int tolerance) const {
  if (!Valid()) return 0;
  const size_t ref = static_cast<size_t>((y * width + x) * 3);
  int n = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(rgb[i + c] - rgb[ref + c]) > tolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

bool Image::Save(const std::string& name) const {
  return Valid() &&
         edtest::WritePngRgb(std::string(ONDREL_TEST_ARTIFACTS) + "/" + name + ".png", width,
                             height, std::vector<uint8_t>(rgb.begin(), rgb.end()));
}

Image Grab(Display* d, Window w) {
  Image out;
  XWindowAttributes attrs = {};
  // XGetImage raises an X error for a window that is not viewable, so this is checked first. A
  // failure gives an image whose Valid() is false.
  if (!w || !XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return out;
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width),
                          static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!img) return out;
  out.width = attrs.width;
  out.height = attrs.height;
  out.rgb.resize(static_cast<size_t>(out.width * out.height * 3));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // The shifts expect red, green and blue in bits 16-23, 8-15 and 0-7 of the pixel value.
      const unsigned long p = XGetPixel(img, x, y);
      unsigned char* o = &out.rgb[static_cast<size_t>((y * out.width + x) * 3)];
      o[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
      o[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
      o[2] = static_cast<unsigned char>(p & 0xFF);
    }
  }
  XDestroyImage(img);
  return out;
}

bool RootPosition(Display* d, Window w, int* x, int* y) {
  Window child = 0;
  return XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, x, y, &child) != 0;
}

std::vector<Window> Children(Display* d, Window parent) {
  std::vector<Window> out;
  Window root = 0, par = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, parent, &root, &par, &kids, &n)) {
    out.assign(kids, kids + n);
    if (kids) XFree(kids);
  }
  return out;
}

Window FindPromptWindow(Display* d) {
  const auto found = FindTopLevels(d, "Rename instance");
  return found.size() == 1 ? found[0] : 0;
}

bool PromptHasFocus(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  const Window w = FindPromptWindow(d);
  // The focus must be on the top-level window itself; focus on a child of it does not count.
  return w != 0 && focus == w;
}

std::vector<Window> FindTopLevels(Display* d, const std::string& name) {
  std::vector<Window> out;
  for (Window w : Children(d, DefaultRootWindow(d))) {
    char* got = nullptr;
    XWindowAttributes attrs = {};
    if (XFetchName(d, w, &got) && got) {
      if (name == got && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable)
        out.push_back(w);
      XFree(got);
    }
  }
  return out;
}

bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
               double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last step and check after the deadline, so both run at least once even when seconds is 0.
  step();
  return done();
}

}  // namespace hosttest
