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
// and Ctrl+Shift+Z select all, copy, cut, paste, undo and redo. Closing the window
// through the window manager counts as Cancel. The editing itself is the text field's
// (host/TextField.h), the clipboard's protocol X11Clipboard's, the look X11PromptDrawing's.
#include "framework/iplug/Utf8.h"
#include "host/TextField.h"
#include "host/WindowGlue.h"
#include "host/x11/X11Clipboard.h"
#include "host/x11/X11Connection.h"
#include "host/x11/X11PromptDrawing.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef ResizeRequest

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace ondrel::glue {

namespace {

using x11::PromptButton;
using namespace x11::prompt_layout;

constexpr double kBlinkPeriod = 0.53;  // seconds the caret stays on, then off
constexpr Time kDoubleClickMs = 400;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The Unicode value of a keysym, for servers without an input method: Latin-1 keysyms
// equal their code points, and 0x01000000 + U is the keysym of any other code point U.
char32_t KeysymToUnicode(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    return static_cast<char32_t>(sym);
  if (sym >= 0x01000100 && sym <= 0x0110FFFF) return static_cast<char32_t>(sym - 0x01000000);
  return 0;
}

}  // namespace

struct Prompt {
  Display* d = nullptr;
  Window win = 0;
  int screen = 0;
  XIM xim = nullptr;
  XIC xic = nullptr;
  Atom wmProtocols = None, wmDelete = None;

  std::string title, message;
  TextField field;
  x11::PromptPainter painter;
  x11::X11Clipboard clipboard;
  Time lastTime = CurrentTime;

  PromptButton hover = PromptButton::kNone, pressed = PromptButton::kNone;
  bool selectingText = false;
  Time lastFieldClick = 0;
  bool focusAsked = false;
  double blinkStart = 0.0;
  bool caretShown = true;
  bool dirty = true;
  PromptState state = PromptState::kPending;

  // The field changed: redraw, with the caret shown from now on.
  void Changed() {
    dirty = true;
    blinkStart = Now();
    caretShown = true;
  }
  void ChangedIf(bool changed) {
    if (changed) Changed();
  }

  void Redraw() {
    painter.Paint({title, message, field, hover, pressed, caretShown});
    dirty = false;
  }

  void Copy(bool cut) {
    if (!field.HasSelection()) return;
    clipboard.Offer(field.Selected(), lastTime);
    if (cut) ChangedIf(!field.Cut().empty());
  }

  void Paste() {
    std::string text;
    if (clipboard.Request(lastTime, &text)) ChangedIf(field.Paste(text));
  }

  void Finish(bool confirmed) {
    if (state != PromptState::kPending) return;
    state =
        confirmed && !field.Answer().empty() ? PromptState::kConfirmed : PromptState::kCancelled;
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
      if (status != XLookupChars && status != XLookupBoth) len = 0;
      if (status != XLookupKeySym && status != XLookupBoth) sym = XLookupKeysym(&key, 0);
    } else {
      XLookupString(&key, buf, sizeof(buf) - 1, &sym, nullptr);
      len = 0;
      const char32_t cp = KeysymToUnicode(sym);
      if (cp) {
        std::string s;
        iplug::AppendUtf8(s, cp);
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
        case XK_a:
          field.SelectAll();
          Changed();
          return;
        case XK_c: Copy(false); return;
        case XK_x: Copy(true); return;
        case XK_v: Paste(); return;
        case XK_z: ChangedIf(shift ? field.Redo() : field.Undo()); return;
        default: break;
      }
    }

    switch (sym) {
      case XK_Return:
      case XK_KP_Enter: Finish(true); return;
      case XK_Escape: Finish(false); return;
      case XK_BackSpace: ChangedIf(field.EraseBackward()); return;
      case XK_Delete:
      case XK_KP_Delete: ChangedIf(field.EraseForward()); return;
      case XK_Left:
      case XK_KP_Left:
        field.MoveLeft(shift);
        Changed();
        return;
      case XK_Right:
      case XK_KP_Right:
        field.MoveRight(shift);
        Changed();
        return;
      case XK_Home:
      case XK_KP_Home:
      case XK_Up:
        field.MoveHome(shift);
        Changed();
        return;
      case XK_End:
      case XK_KP_End:
      case XK_Down:
        field.MoveEnd(shift);
        Changed();
        return;
      default: break;
    }
    if (ctrl || otherMods || len <= 0) return;
    ChangedIf(field.Type(std::string(buf, static_cast<size_t>(len))));
  }

  void HandleEvent(XEvent& ev) {
    if (XFilterEvent(&ev, None)) return;  // taken by the input method
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0) dirty = true;
        break;
      case MapNotify:
        // Without a window manager nobody gives the new window the keyboard.
        if (!focusAsked) {
          focusAsked = true;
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
          win = 0;
          state = PromptState::kCancelled;
        }
        break;
      case ClientMessage:
        if (ev.xclient.message_type == wmProtocols &&
            static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete) {
          Finish(false);
        }
        break;
      case KeyPress: HandleKey(ev.xkey); break;
      case ButtonPress: {
        lastTime = ev.xbutton.time;
        if (ev.xbutton.button != Button1) break;
        const int x = ev.xbutton.x, y = ev.xbutton.y;
        if (x11::InPromptField(x, y)) {
          if (ev.xbutton.time - lastFieldClick < kDoubleClickMs) {
            field.SelectAll();
          } else {
            field.MoveTo(painter.OffsetAt(field, x), ev.xbutton.state & ShiftMask);
            selectingText = true;
          }
          lastFieldClick = ev.xbutton.time;
          Changed();
        } else {
          pressed = x11::PromptButtonAt(x, y);
          dirty = true;
        }
        break;
      }
      case ButtonRelease:
        lastTime = ev.xbutton.time;
        if (ev.xbutton.button != Button1) break;
        selectingText = false;
        if (pressed != PromptButton::kNone) {
          const PromptButton hit = x11::PromptButtonAt(ev.xbutton.x, ev.xbutton.y);
          const PromptButton was = pressed;
          pressed = PromptButton::kNone;
          dirty = true;
          if (hit == was) Finish(was == PromptButton::kOk);
        }
        break;
      case MotionNotify: {
        const PromptButton h = x11::PromptButtonAt(ev.xmotion.x, ev.xmotion.y);
        if (h != hover) hover = h, dirty = true;
        if (selectingText) {
          const size_t at = painter.OffsetAt(field, ev.xmotion.x);
          if (at != field.Caret()) field.MoveTo(at, true), Changed();
        }
        break;
      }
      case LeaveNotify:
        if (hover != PromptButton::kNone) hover = PromptButton::kNone, dirty = true;
        break;
      case SelectionRequest:
      case SelectionClear:
      case SelectionNotify: {
        std::string pasted;
        if (clipboard.HandleEvent(ev, &pasted)) ChangedIf(field.Paste(pasted));
        break;
      }
      default: break;
    }
  }

  void Free() {
    if (!d) return;
    {
      x11::ErrorTrap trap(d);
      if (xic) XDestroyIC(xic);
      if (xim) XCloseIM(xim);
    }
    painter.Close();
    {
      x11::ErrorTrap trap(d);
      if (win) XDestroyWindow(d, win);
    }
    XCloseDisplay(d);
    d = nullptr;
  }
};

Prompt* PromptBegin(NativeView transientFor, const char* title, const char* message,
                    const char* initial) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;

  auto* p = new Prompt();
  p->d = d;
  p->screen = DefaultScreen(d);
  p->title = title ? title : "Ondrel";
  p->message = message ? message : "";
  p->field = TextField(initial ? initial : "");

  p->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  p->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);

  const Window root = RootWindow(d, p->screen);
  const Window owner = x11::TopLevelOf(d, static_cast<Window>(transientFor));

  // Centred over the host's window, or over the screen without one.
  int ox = 0, oy = 0, ow = DisplayWidth(d, p->screen), oh = DisplayHeight(d, p->screen);
  if (owner) {
    int gw = 0, gh = 0;
    Window child = 0;
    x11::ErrorTrap trap(d);
    if (x11::Geometry(d, owner, nullptr, nullptr, &gw, &gh) &&
        XTranslateCoordinates(d, owner, root, 0, 0, &ox, &oy, &child) && !trap.Failed()) {
      ow = gw;
      oh = gh;
    }
  }
  int x = ox + (ow - kWinW) / 2;
  int y = oy + (oh - kWinH) / 3;
  x = std::clamp(x, 0, std::max(0, DisplayWidth(d, p->screen) - kWinW));
  y = std::clamp(y, 0, std::max(0, DisplayHeight(d, p->screen) - kWinH));

  XSetWindowAttributes attrs = {};
  attrs.background_pixmap = None;
  attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
  p->win = XCreateWindow(d, root, x, y, kWinW, kWinH, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixmap | CWEventMask, &attrs);
  if (!p->win) {
    p->Free();
    delete p;
    return nullptr;
  }
  p->clipboard.Open(d, p->win);

  XStoreName(d, p->win, p->title.c_str());
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, p->win, netWmName, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(p->title.data()),
                  static_cast<int>(p->title.size()));
  char cls[] = "Ondrel";
  XClassHint classHint = {cls, cls};
  XSetClassHint(d, p->win, &classHint);
  XSetWMProtocols(d, p->win, &p->wmDelete, 1);
  if (owner) XSetTransientForHint(d, p->win, owner);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(d, p->win, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);

  XSizeHints size = {};
  size.flags = PPosition | PMinSize | PMaxSize;
  size.x = x;
  size.y = y;
  size.min_width = size.max_width = kWinW;
  size.min_height = size.max_height = kWinH;
  XSetWMNormalHints(d, p->win, &size);
  XWMHints wm = {};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(d, p->win, &wm);

  p->painter.Open(d, p->screen, p->win);

  XSetLocaleModifiers("");
  p->xim = XOpenIM(d, nullptr, nullptr, nullptr);
  if (!p->xim) {
    XSetLocaleModifiers("@im=none");
    p->xim = XOpenIM(d, nullptr, nullptr, nullptr);
  }
  if (p->xim) {
    p->xic = XCreateIC(p->xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                       p->win, XNFocusWindow, p->win, nullptr);
  }

  p->blinkStart = Now();
  XMapRaised(d, p->win);
  XFlush(d);
  return p;
}

#ifdef ONDREL_TEST_SEAMS
namespace {
void (*sPollHook)(void*) = nullptr;
void* sPollHookCtx = nullptr;
}  // namespace
void SetPromptPollHook(void (*hook)(void* ctx), void* ctx) {
  sPollHook = hook;
  sPollHookCtx = ctx;
}
#endif

PromptState PromptPoll(Prompt* p, char* answer, int size) {
#ifdef ONDREL_TEST_SEAMS
  if (sPollHook) sPollHook(sPollHookCtx);
#endif
  if (answer && size > 0) answer[0] = 0;
  if (!p || !p->d) return PromptState::kCancelled;

  while (p->state == PromptState::kPending && XPending(p->d) > 0) {
    XEvent ev;
    XNextEvent(p->d, &ev);
    p->HandleEvent(ev);
  }
  if (p->state == PromptState::kPending) {
    const bool shown = std::fmod(Now() - p->blinkStart, 2 * kBlinkPeriod) < kBlinkPeriod;
    if (shown != p->caretShown) p->caretShown = shown, p->dirty = true;
    if (p->dirty && p->win) p->Redraw();
    return PromptState::kPending;
  }

  if (p->state != PromptState::kConfirmed) return PromptState::kCancelled;
  if (!answer || size <= 0) return PromptState::kCancelled;
  // Cut to the buffer, but never inside a character: a broken sequence would make the
  // name invalid text wherever it is shown or edited again.
  const std::string cut = p->field.Answer(static_cast<size_t>(size - 1));
  std::memset(answer, 0, static_cast<size_t>(size));
  std::memcpy(answer, cut.data(), cut.size());
  return answer[0] ? PromptState::kConfirmed : PromptState::kCancelled;
}

void PromptEnd(Prompt* p) {
  if (!p) return;
  p->Free();
  delete p;
}

}  // namespace ondrel::glue
