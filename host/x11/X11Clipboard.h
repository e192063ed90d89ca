#pragma once
// The CLIPBOARD selection for one window of ours, as the ICCCM has it: copying makes the
// window the selection's owner and answers other clients' requests for TARGETS,
// UTF8_STRING and STRING (Latin-1); pasting asks the owner for UTF8_STRING and falls back
// to STRING. Everything is asynchronous: the window hands the clipboard its selection
// events, and a paste's text arrives with a later event.
#include "host/x11/X11Connection.h"

#include <string>

namespace ondrel::glue::x11 {

class X11Clipboard {
 public:
  void Open(Display* display, Window window);

  // Offers `text` to other clients; `time` is the time of the user's action.
  void Offer(std::string text, Time time);
  // Asks for the clipboard's text. When we own it, the text is at hand and returned at
  // once (true); otherwise the owner is asked and the text comes from HandleEvent.
  bool Request(Time time, std::string* text);
  // Takes the selection events (SelectionRequest, SelectionClear, SelectionNotify);
  // returns true when a requested paste has arrived as non-empty UTF-8 in *pasted.
  bool HandleEvent(const XEvent& ev, std::string* pasted);

 private:
  void Answer(const XSelectionRequestEvent& req);
  bool Receive(const XSelectionEvent& ev, std::string* pasted);

  Display* mDisplay = nullptr;
  Window mWindow = 0;
  Atom mClipboard = None, mUtf8 = None, mTargets = None, mPasteProp = None;
  std::string mOwned;  // what we offer
  bool mOwns = false;
  Atom mPasteTarget = None;  // the target of the paste under way, None when none is
  Time mPasteTime = CurrentTime;
};

}  // namespace ondrel::glue::x11
