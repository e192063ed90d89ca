// The rename prompt as a user meets it: a real window on the X server, real key presses
// and clicks through XTest, the CLIPBOARD served and read by another X client (this test),
// and the answer the caller gets back.
// gtest first: Xlib's Bool and None macros would break its declarations.
#include <gtest/gtest.h>

#include "host/WindowGlue.h"

#include "XInput.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel;

namespace {

using glue::PromptState;
using hosttest::PumpUntil;
using hosttest::XInput;

// Drives the rename prompt with synthetic input and checks the state and text it answers with.
// Test, prompt and clipboard partner take turns on one thread: Poll gives the prompt a turn with
// PromptPoll, then handles the selection events on the test's own connection. A wait therefore has
// to go through Poll, or neither side moves on. Open starts the prompt and waits for focus, Key,
// Type and ClickAt send input and let it settle, and WaitForAnswer polls until mState leaves
// kPending. PromptEnd closes the prompt, in the test or in TearDown.
const char* StateName(PromptState s) {
  switch (s) {
    case PromptState::kPending: return "pending";
    case PromptState::kConfirmed: return "confirmed";
    case PromptState::kCancelled: return "cancelled";
  }
  return "?";
}

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDpy = XOpenDisplay(nullptr);
    ASSERT_NE(mDpy, nullptr) << "these tests need an X display (run under tools/with-xvfb.sh)";
    const Window root = DefaultRootWindow(mDpy);
    // The host's window, and inside it the window the editor would draw in.
    mHost = XCreateSimpleWindow(mDpy, root, 200, 150, 900, 500, 0, 0, 0x303030);
    XStoreName(mDpy, mHost, "Prompt test host");
    mView = XCreateSimpleWindow(mDpy, mHost, 90, 90, 720, 320, 0, 0, 0x1a1a1e);
    // Never mapped: it exists to own the CLIPBOARD and to receive the properties that
    // ReadClipboard asks for.
    mClipOwner = XCreateSimpleWindow(mDpy, root, 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(mDpy, mView);
    XMapWindow(mDpy, mHost);
    XSync(mDpy, False);
    mClipboard = XInternAtom(mDpy, "CLIPBOARD", False);
    mUtf8 = XInternAtom(mDpy, "UTF8_STRING", False);
    mTargets = XInternAtom(mDpy, "TARGETS", False);
    mInput = std::make_unique<XInput>(mDpy);
  }

  void TearDown() override {
    // A test that ended its prompt itself has set mPrompt to null, so no prompt is ended twice.
    // mInput works on mDpy and goes before the display is closed.
    if (mPrompt) glue::PromptEnd(mPrompt);
    mInput.reset();
    if (mDpy) {
      XDestroyWindow(mDpy, mHost);
      XDestroyWindow(mDpy, mClipOwner);
      XCloseDisplay(mDpy);
    }
  }

  // Opens the prompt over the host's window and waits until it has the keyboard.
  void Open(const char* initial) {
    mPrompt = glue::PromptBegin(mView, "Rename instance", "Instance name:", initial);
    ASSERT_NE(mPrompt, nullptr);
    // XTest key presses go to whichever window has the focus, so keys sent before this point could
    // miss the prompt. A failed assertion here leaves Open but not the calling test.
    ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return HasFocus(); }))
        << "the prompt never took the keyboard";
  }

  void Poll() {
    // Once the prompt has answered it is not polled again, so mState, mAnswer and mTerminated keep
    // describing that one answer.
    if (mPrompt && mState == PromptState::kPending) {
      char buf[160];
      // The filler makes a missing terminator visible: without a zero in the 160 bytes, memchr
      // finds nothing and strnlen stops at the end of the buffer.
      std::memset(buf, 'Z', sizeof(buf));
      mState = glue::PromptPoll(mPrompt, buf, sizeof(buf));
      if (mState != PromptState::kPending) {
        mAnswer.assign(buf, strnlen(buf, sizeof(buf)));
        mTerminated = std::memchr(buf, 0, sizeof(buf)) != nullptr;
      }
    }
    ServeClipboard();
  }

  // Lets the prompt handle what was sent so far.
  void Settle() {
    // Six turns with 5 ms pauses, at least 30 ms, and no condition checked. Where a test depends
    // on a particular event, it waits with PumpUntil instead.
    for (int i = 0; i < 6; ++i) {
      Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void WaitForAnswer() {
    ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return mState != PromptState::kPending; }))
        << "the prompt never answered";
  }

  Window PromptWindow() { return hosttest::FindPromptWindow(mDpy); }
  bool HasFocus() { return hosttest::PromptHasFocus(mDpy); }

  void Key(unsigned long sym, bool ctrl = false, bool shift = false) {
    mInput->Key(sym, ctrl, shift);
    Settle();
  }
  void Type(const std::string& s) {
    mInput->Type(s);
    Settle();
  }

  // Clicks at a point of the prompt window, in its own coordinates.
  void ClickAt(int x, int y) {
    int rx = 0, ry = 0;
    ASSERT_TRUE(hosttest::RootPosition(mDpy, PromptWindow(), &rx, &ry));
    mInput->MoveTo(rx + x, ry + y);
    // Motion, press and release are each given their own turns, so the prompt can handle the
    // pointer's new place before the button goes down.
    Settle();
    mInput->Button(1, true);
    Settle();
    mInput->Button(1, false);
    Settle();
  }

  // ---- this test as another X client on the CLIPBOARD ----
  void OfferClipboard(const std::string& bytes, bool utf8) {
    mOffer = bytes;
    // With utf8 false, ServeClipboard refuses UTF8_STRING and gives these bytes for XA_STRING
    // alone.
    mOfferUtf8 = utf8;
    XSetSelectionOwner(mDpy, mClipboard, mClipOwner, CurrentTime);
    XSync(mDpy, False);
    ASSERT_EQ(XGetSelectionOwner(mDpy, mClipboard), mClipOwner);
  }

  // Asks the CLIPBOARD's owner for `target` and returns what arrived (type in *type).
  bool ReadClipboard(Atom target, std::string* out, Atom* type) {
    const Atom prop = XInternAtom(mDpy, "HOST_TEST_CLIP", False);
    // Cleared before the request, so that a notification from an earlier read does not end the
    // wait below.
    mNotified = false;
    XConvertSelection(mDpy, mClipboard, target, prop, mClipOwner, CurrentTime);
    XSync(mDpy, False);
    // When the prompt owns the CLIPBOARD, it can answer only while Poll runs it on this same
    // thread; a blocking wait for the event would never end.
    if (!PumpUntil([&] { Poll(); }, [&] { return mNotified; })) return false;
    // A property of None is how a selection owner refuses a target.
    if (mNotifiedProperty == None) return false;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The True argument deletes the property once it is read, so the next read does not find old
    // data under the same name.
    if (XGetWindowProperty(mDpy, mClipOwner, prop, 0, 65536, True, AnyPropertyType, &actual,
                           &format, &n, &after, &data) != Success) {
      return false;
    }
    *type = actual;
    // Xlib hands out format 32 items as C longs, whatever their size. Where a long has 8 bytes, 3
    // atoms arrive as 24 bytes, not 12.
    const size_t bytes = format == 32 ? n * sizeof(long) : n * static_cast<size_t>(format / 8);
    out->assign(reinterpret_cast<const char*>(data), data ? bytes : 0);
    if (data) XFree(data);
    return true;
  }

  // Plays both roles: a SelectionNotify completes this test's own ReadClipboard, a
  // SelectionRequest asks for the text in mOffer. XPending keeps the loop from blocking when no
  // event is queued.
  void ServeClipboard() {
    while (XPending(mDpy) > 0) {
      XEvent ev;
      XNextEvent(mDpy, &ev);
      if (ev.type == SelectionNotify) {
        mNotified = true;
        mNotifiedProperty = ev.xselection.property;
      } else if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        XSelectionEvent reply = {};
        reply.type = SelectionNotify;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // Stays None, a refusal, unless the text is written below. TARGETS is refused this way
        // too.
        reply.property = None;
        const bool wantsUtf8 = req.target == mUtf8 && mOfferUtf8;
        if (wantsUtf8 || req.target == XA_STRING) {
          // The data has to be in the requestor's property before the notification goes out,
          // because the requestor reads it on receiving that event.
          XChangeProperty(mDpy, req.requestor, req.property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(mOffer.data()),
                          static_cast<int>(mOffer.size()));
          reply.property = req.property;
        }
        // Refused requests count as well, which the paste test relies on.
        ++mRequestsServed;
        XSendEvent(mDpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(mDpy);
      }
    }
  }

  void SaveScreenshot(const std::string& name) {
    const hosttest::Image img = hosttest::Grab(mDpy, PromptWindow());
    ASSERT_TRUE(img.Valid());
    EXPECT_TRUE(img.Save(name));
  }

  Display* mDpy = nullptr;
  Window mHost = 0, mView = 0, mClipOwner = 0;
  Atom mClipboard = None, mUtf8 = None, mTargets = None;
  std::unique_ptr<XInput> mInput;
  glue::Prompt* mPrompt = nullptr;
  // Must be back at kPending before a second Open in the same test. Otherwise Poll skips the new
  // prompt and WaitForAnswer returns at once with the old answer.
  PromptState mState = PromptState::kPending;
  std::string mAnswer;
  bool mTerminated = false;
  std::string mOffer;
  bool mOfferUtf8 = true;
  bool mNotified = false;
  Atom mNotifiedProperty = None;
  int mRequestsServed = 0;
};

// ---- Editing by keyboard ----------------------------------------------------------------

struct EditCase {
  const char* what;
  std::string initial;
  // Sends the input but no final Return, which the test adds if the prompt is still pending. The
  // entries cast the reference to PromptEditTest, so it must really be one.
  std::function<void(PromptTest&)> keys;
  PromptState state;
  std::string answer;
};

// The parameter is an index into Cases, not a case itself. KeyP and TypeP open the fixture's
// protected Key and Type to the table's entries.
class PromptEditTest : public PromptTest, public ::testing::WithParamInterface<int> {
 public:
  static const std::vector<EditCase>& Cases();
  void KeyP(unsigned long sym, bool ctrl = false, bool shift = false) { Key(sym, ctrl, shift); }
  void TypeP(const std::string& s) { Type(s); }
};

// Two entries depend on the 160-byte buffer in Poll, which leaves 159 bytes beside the terminator.
// 200 typed x come back as 159. 158 a's and a two-byte character make 160 bytes; a cut at 159
// would leave half a character, so the answer ends at 158.
const std::vector<EditCase>& PromptEditTest::Cases() {
  static const std::vector<EditCase> cases = {
      {"typing replaces the name, which starts selected", "Ondrel #1",
       [](PromptTest& t) { static_cast<PromptEditTest&>(t).TypeP("Kick"); },
       PromptState::kConfirmed, "Kick"},
      {"spaces around the answer are trimmed, inner ones kept", "Ondrel #1",
       [](PromptTest& t) {
         // End drops the initial selection, so the text is appended: the two spaces before Drums
         // are now inner ones and stay, the two after it go.
         auto& p = static_cast<PromptEditTest&>(t);
         p.KeyP(XK_End);
         p.TypeP("  Drums  ");
       },
       PromptState::kConfirmed, "Ondrel #1  Drums"},
      {"a start text with outer spaces comes back trimmed", "  Lead  ", [](PromptTest&) {},
       PromptState::kConfirmed, "Lead"},
      {"an all-space answer is no answer", "Ondrel #1",
       [](PromptTest& t) { static_cast<PromptEditTest&>(t).TypeP("    "); },
       PromptState::kCancelled, ""},
      {"a cleared field is no answer", "Ondrel #1",
       [](PromptTest& t) { static_cast<PromptEditTest&>(t).KeyP(XK_BackSpace); },
       PromptState::kCancelled, ""},
      {"Home, Delete, End and BackSpace edit where the caret is", "Ondrel #1",
       [](PromptTest& t) {
         // Step by step: "ndrel #1" after Delete, "Xndrel #1" after X, "Xndrel #" after BackSpace
         // at the end, then "Xndrel #2".
         auto& p = static_cast<PromptEditTest&>(t);
         p.KeyP(XK_Home);
         p.KeyP(XK_Delete);
         p.TypeP("X");
         p.KeyP(XK_End);
         p.KeyP(XK_BackSpace);
         p.TypeP("2");
       },
       PromptState::kConfirmed, "Xndrel #2"},
      {"Shift+Left selects what typing then replaces", "Ondrel #1",
       [](PromptTest& t) {
         auto& p = static_cast<PromptEditTest&>(t);
         p.KeyP(XK_End);
         p.KeyP(XK_Left, false, true);
         p.KeyP(XK_Left, false, true);
         p.TypeP("7");
       },
       PromptState::kConfirmed, "Ondrel 7"},
      {"Ctrl+Z undoes the typing", "Ondrel #1",
       [](PromptTest& t) {
         // Four typed letters replaced the selected name, and one Ctrl+Z has to bring the whole
         // name back, so the run of typing counts as one undo step.
         auto& p = static_cast<PromptEditTest&>(t);
         p.TypeP("Bass");
         p.KeyP(XK_z, true);
       },
       PromptState::kConfirmed, "Ondrel #1"},
      {"Ctrl+Shift+Z redoes what Ctrl+Z undid", "Ondrel #1",
       [](PromptTest& t) {
         auto& p = static_cast<PromptEditTest&>(t);
         p.TypeP("Bass");
         p.KeyP(XK_z, true);
         p.KeyP(XK_z, true, true);
       },
       PromptState::kConfirmed, "Bass"},
      {"Ctrl+X, then Ctrl+V puts the cut text back", "Ondrel #1",
       [](PromptTest& t) {
         // The whole name starts selected, so the cut empties the field; "A " is typed and the
         // paste puts "Ondrel #1" after it.
         auto& p = static_cast<PromptEditTest&>(t);
         p.KeyP(XK_x, true);
         p.TypeP("A ");
         p.KeyP(XK_v, true);
       },
       PromptState::kConfirmed, "A Ondrel #1"},
      {"Ctrl+A selects everything again after moving the caret", "Ondrel #1",
       [](PromptTest& t) {
         auto& p = static_cast<PromptEditTest&>(t);
         p.KeyP(XK_Home);
         p.KeyP(XK_a, true);
         p.TypeP("Pad");
       },
       PromptState::kConfirmed, "Pad"},
      {"text outside ASCII arrives as UTF-8", "Ondrel #1",
       [](PromptTest& t) { static_cast<PromptEditTest&>(t).TypeP("Café Ünï ✓"); },
       PromptState::kConfirmed, "Café Ünï ✓"},
      {"a long answer is cut to 159 bytes", "",
       [](PromptTest& t) { static_cast<PromptEditTest&>(t).TypeP(std::string(200, 'x')); },
       PromptState::kConfirmed, std::string(159, 'x')},
      {"the cut never splits a character", std::string(158, 'a') + "\xC3\xA9", [](PromptTest&) {},
       PromptState::kConfirmed, std::string(158, 'a')},
      {"a start text that is not UTF-8 leaves the field empty",
       "\xFF\xFE"
       "AB",
       [](PromptTest& t) {
         auto& p = static_cast<PromptEditTest&>(t);
         p.KeyP(XK_End);
         p.TypeP("New");
       },
       PromptState::kConfirmed, "New"},
      {"Escape cancels whatever was typed", "Ondrel #1",
       [](PromptTest& t) {
         auto& p = static_cast<PromptEditTest&>(t);
         p.TypeP("Bass");
         p.KeyP(XK_Escape);
       },
       PromptState::kCancelled, ""},
  };
  return cases;
}

TEST_P(PromptEditTest, AnswerFollowsTheKeys) {
  const EditCase& c = Cases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(c.what);
  Open(c.initial.c_str());
  c.keys(*this);
  // Escape has already produced an answer during the keys, so Return goes out only to a prompt
  // still waiting.
  if (mState == PromptState::kPending) Key(XK_Return);
  WaitForAnswer();
  EXPECT_STREQ(StateName(mState), StateName(c.state));
  EXPECT_TRUE(mTerminated) << "answer not zero-terminated";
  EXPECT_EQ(mAnswer, c.answer);
  // Once answered, the window is off the screen even before the caller ends the prompt.
  EXPECT_EQ(PromptWindow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, PromptEditTest,
                         ::testing::Range(0, static_cast<int>(PromptEditTest::Cases().size())));

// ---- Buttons and the window manager's close --------------------------------------------

TEST_F(PromptTest, OkButtonConfirmsAndCancelButtonCancels) {
  struct Case {
    const char* what;
    // The click lands at width - fromRight, 33 pixels above the bottom edge, so this test has to
    // change along with the prompt's button layout.
    int fromRight;  // the button's centre, from the window's right edge
    PromptState state;
  };
  for (const Case& c :
       {Case{"OK", 64, PromptState::kConfirmed}, Case{"Cancel", 162, PromptState::kCancelled}}) {
    SCOPED_TRACE(c.what);
    mState = PromptState::kPending;
    Open("Ondrel #4");
    XWindowAttributes attrs = {};
    ASSERT_TRUE(XGetWindowAttributes(mDpy, PromptWindow(), &attrs));
    ClickAt(attrs.width - c.fromRight, attrs.height - 33);
    WaitForAnswer();
    EXPECT_STREQ(StateName(mState), StateName(c.state));
    EXPECT_EQ(mAnswer, c.state == PromptState::kConfirmed ? "Ondrel #4" : "");
    // Ended here so that the next case can open its own prompt; clearing the pointer keeps
    // TearDown from ending this one again.
    glue::PromptEnd(mPrompt);
    mPrompt = nullptr;
  }
}

TEST_F(PromptTest, ClosingTheWindowCancels) {
  Open("Ondrel #2");
  const Window w = PromptWindow();
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(mDpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(mDpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is how a window manager's close request arrives.
  XSendEvent(mDpy, w, False, NoEventMask, &ev);
  XSync(mDpy, False);
  WaitForAnswer();
  EXPECT_EQ(mState, PromptState::kCancelled);
  EXPECT_EQ(mAnswer, "");
}

TEST_F(PromptTest, IsATitledDialogTransientForTheHostWindow) {
  Open("Ondrel #3");
  const Window w = PromptWindow();
  ASSERT_NE(w, 0u);
  Window owner = 0;
  ASSERT_TRUE(XGetTransientForHint(mDpy, w, &owner));
  EXPECT_EQ(owner, mHost)
      << "transient for the host's top-level, not for the editor's child window";

  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so 64 allows 256 bytes. For UTF-8 text in format 8, n is then
  // the number of bytes.
  ASSERT_EQ(XGetWindowProperty(mDpy, w, XInternAtom(mDpy, "_NET_WM_NAME", False), 0, 64, False,
                               mUtf8, &type, &format, &n, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "Rename instance");
  XFree(data);

  // Placed over the host's window.
  int px = 0, py = 0, hx = 0, hy = 0;
  ASSERT_TRUE(hosttest::RootPosition(mDpy, w, &px, &py));
  ASSERT_TRUE(hosttest::RootPosition(mDpy, mHost, &hx, &hy));
  EXPECT_GE(px, hx);
  EXPECT_GE(py, hy);
  EXPECT_LT(px, hx + 900);
  EXPECT_LT(py, hy + 500);

  Settle();
  SaveScreenshot("host_prompt_initial");
  Key(XK_End);
  Type(" Drums");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Settle();
  SaveScreenshot("host_prompt_typed");
}

// ---- The CLIPBOARD with other X clients ---------------------------------------------------

TEST_F(PromptTest, PasteTakesTheClipboardOfAnotherClient) {
  struct Case {
    const char* what;
    std::string offered;
    bool utf8;
    std::string answer;
  };
  // The single Latin-1 byte E9 has to come back as the two UTF-8 bytes of é. In the last case both
  // breaks turn into spaces, and trimming the answer removes the final one.
  const Case cases[] = {
      {"UTF-8 owner", "Pasted Ünï", true, "Pasted Ünï"},
      {"owner with Latin-1 text only", "Caf\xE9 Bar", false, "Café Bar"},
      {"line breaks in the clipboard become spaces", "Two\nLines\n", true, "Two Lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mState = PromptState::kPending;
    mRequestsServed = 0;
    OfferClipboard(c.offered, c.utf8);
    Open("Ondrel #5");
    Key(XK_v, true);
    // An owner without UTF-8 has to see a second request: the one for UTF8_STRING is refused but
    // counted, and the text goes out with the one for XA_STRING.
    ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return mRequestsServed >= (c.utf8 ? 1 : 2); }));
    // A served request means only that the text was sent. The prompt needs further turns to insert
    // it before Return confirms the field.
    Settle();
    Key(XK_Return);
    WaitForAnswer();
    EXPECT_EQ(mState, PromptState::kConfirmed);
    EXPECT_EQ(mAnswer, c.answer);
    glue::PromptEnd(mPrompt);
    mPrompt = nullptr;
  }
}

TEST_F(PromptTest, CopyOffersTheSelectionToOtherClients) {
  Open("Café #1");
  Key(XK_c, true);  // the whole name is selected
  // Waiting for ownership first matters, since a read before the copy is handled would go to no
  // owner or to an earlier one.
  ASSERT_TRUE(PumpUntil([&] { Poll(); },
                        [&] { return XGetSelectionOwner(mDpy, mClipboard) == PromptWindow(); }));

  std::string got;
  Atom type = None;
  ASSERT_TRUE(ReadClipboard(mUtf8, &got, &type));
  EXPECT_EQ(type, mUtf8);
  EXPECT_EQ(got, "Café #1");

  ASSERT_TRUE(ReadClipboard(XA_STRING, &got, &type));
  EXPECT_EQ(type, XA_STRING);
  // XA_STRING text is Latin-1, so é is the one byte E9 here, while the UTF8_STRING read gave it as
  // two.
  EXPECT_EQ(got, "Caf\xE9 #1");

  ASSERT_TRUE(ReadClipboard(mTargets, &got, &type));
  EXPECT_EQ(type, XA_ATOM);
  // ReadClipboard returned the atoms as raw longs, so the byte count is divided by the size of a
  // long.
  std::vector<Atom> offered(got.size() / sizeof(long));
  for (size_t i = 0; i < offered.size(); ++i)
    offered[i] = static_cast<Atom>(reinterpret_cast<const long*>(got.data())[i]);
  EXPECT_NE(std::find(offered.begin(), offered.end(), mUtf8), offered.end());
  EXPECT_NE(std::find(offered.begin(), offered.end(), XA_STRING), offered.end());

  // A target it cannot give is refused, not answered with something else.
  EXPECT_FALSE(ReadClipboard(XInternAtom(mDpy, "image/png", False), &got, &type));
}

// Needs no fixture and no display. Even without a prompt the poll must write an empty string, so a
// caller never reads an uninitialised buffer.
TEST(PromptArguments, WithoutAPromptOrABufferNothingIsAnswered) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(glue::PromptPoll(nullptr, buf, sizeof(buf)), PromptState::kCancelled);
  EXPECT_EQ(buf[0], 0);
  glue::PromptEnd(nullptr);  // harmless
}

}  // namespace
