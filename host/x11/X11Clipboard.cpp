/*
 * Serves and fetches clipboard text for one window by exchanging selection events with other X
 * clients. Open must come first, since the other methods use the display, window and atoms it
 * stores. Offer keeps the text and claims ownership; HandleEvent then routes each request for it
 * to Answer, which writes a property on the requestor's window and notifies it. Request returns
 * our own text directly or starts a conversion, whose result Receive picks up when HandleEvent
 * gets the notification. The target of the pending paste is the state that ties Request to
 * Receive.
 */
#include "host/x11/X11Clipboard.h"

#include "framework/iplug/Utf8.h"

#include <X11/Xatom.h>

#include <utility>

namespace ondrel::glue::x11 {

namespace {

// STRING is Latin-1: its bytes are the code points U+0000..U+00FF.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) iplug::AppendUtf8(out, c);
  return out;
}

// Characters beyond Latin-1 become '?'; bytes that are not UTF-8 are left out.
std::string Utf8ToLatin1(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const int len = iplug::DecodeUtf8(s, i, &cp);
    // Stepping a single byte past a bad one lets decoding resume at the next valid character.
    if (!len) {
      ++i;
      continue;
    }
    // U+00E9 becomes the byte E9, while U+20AC is above FF and becomes '?'.
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace

void X11Clipboard::Open(Display* display, Window window) {
  mDisplay = display;
  mWindow = window;
  mClipboard = XInternAtom(display, "CLIPBOARD", False);
  mUtf8 = XInternAtom(display, "UTF8_STRING", False);
  mTargets = XInternAtom(display, "TARGETS", False);
  mPasteProp = XInternAtom(display, "_ONDREL_PASTE", False);
}

void X11Clipboard::Offer(std::string text, Time time) {
  mOwned = std::move(text);
  XSetSelectionOwner(mDisplay, mClipboard, mWindow, time);
  // The server ignores a claim whose time is older than the last ownership change, so ownership is
  // read back rather than assumed.
  mOwns = XGetSelectionOwner(mDisplay, mClipboard) == mWindow;
}

bool X11Clipboard::Request(Time time, std::string* text) {
  if (mOwns) {
    *text = mOwned;
    return true;
  }
  mPasteTarget = mUtf8;
  // Kept so that a second attempt in Receive carries the time of the same user action.
  mPasteTime = time;
  XConvertSelection(mDisplay, mClipboard, mUtf8, mPasteProp, mWindow, time);
  return false;
}

bool X11Clipboard::HandleEvent(const XEvent& ev, std::string* pasted) {
  switch (ev.type) {
    case SelectionRequest: Answer(ev.xselectionrequest); return false;
    case SelectionClear:
      if (ev.xselectionclear.selection == mClipboard) mOwns = false;
      return false;
    case SelectionNotify: return Receive(ev.xselection, pasted);
    default: return false;
  }
}

void X11Clipboard::Answer(const XSelectionRequestEvent& req) {
  XSelectionEvent reply = {};
  reply.type = SelectionNotify;
  reply.display = req.display;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  // Clients that predate ICCCM 2 leave the property unset: use the target's name.
  reply.property = req.property != None ? req.property : req.target;

  // The requestor's window belongs to another client and may already be gone, so the trap has to
  // cover both the property change and the send.
  ErrorTrap trap(mDisplay);
  if (req.selection != mClipboard || !mOwns) {
    // A property of None tells the requestor it was refused; the reply still goes out, so it isn't
    // left waiting.
    reply.property = None;
  } else if (req.target == mTargets) {
    const Atom offered[] = {mTargets, mUtf8, XA_STRING};
    // Xlib reads format 32 data as an array of long, which matches Atom even where long has 64
    // bits.
    XChangeProperty(mDisplay, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 3);
  } else if (req.target == mUtf8) {
    XChangeProperty(mDisplay, req.requestor, reply.property, mUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(mOwned.data()),
                    static_cast<int>(mOwned.size()));
  } else if (req.target == XA_STRING) {
    const std::string latin1 = Utf8ToLatin1(mOwned);
    XChangeProperty(mDisplay, req.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
  } else {
    reply.property = None;
  }
  XSendEvent(mDisplay, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

bool X11Clipboard::Receive(const XSelectionEvent& ev, std::string* pasted) {
  if (ev.selection != mClipboard || mPasteTarget == None) return false;
  if (ev.property == None) {
    // The owner cannot give UTF-8: ask once more for Latin-1 text.
    if (mPasteTarget == mUtf8) {
      mPasteTarget = XA_STRING;
      XConvertSelection(mDisplay, mClipboard, XA_STRING, mPasteProp, mWindow, mPasteTime);
    } else {
      // STRING was refused too, so the paste ends and later notifications are ignored.
      mPasteTarget = None;
    }
    return false;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom incr = XInternAtom(mDisplay, "INCR", False);
  // A name is short: 64 KiB of text is more than enough, and larger (INCR) transfers are
  // not taken.
  const int rc = XGetWindowProperty(mDisplay, mWindow, ev.property, 0, 16384, True, AnyPropertyType,
                                    &type, &format, &count, &after, &data);
  // Saved before the reset, because the encoding of the result depends on it below.
  const Atom asked = mPasteTarget;
  mPasteTarget = None;
  if (rc != Success || !data) return false;
  std::string got;
  if (format == 8 && type != incr) got.assign(reinterpret_cast<const char*>(data), count);
  XFree(data);
  if (got.empty()) return false;
  *pasted = asked == XA_STRING || type == XA_STRING ? Latin1ToUtf8(got) : std::move(got);
  return true;
}

}  // namespace ondrel::glue::x11
