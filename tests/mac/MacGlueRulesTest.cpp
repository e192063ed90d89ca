// The AppKit glue's decisions, run here as they run on a Mac: the .mm files hand AppKit's
// rectangles and flags to these rules and apply what they answer.
#include "host/mac/MacGlueRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace ondrel::glue::mac;

namespace {

// Fields are set by name, so the tables below do not depend on the order in which Rect declares
// them.
Rect R(double x, double y, double w, double h) {
  Rect r;
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  return r;
}

// What convertRectToBacking: does for an unrotated view at a backing scale.
Rect ToBacking(const Rect& r, double scale) {
  // Origin and size scale alike, so at scale 2 a part 220 points high becomes 440 pixels high.
  return R(r.x * scale, r.y * scale, r.w * scale, r.h * scale);
}

// The five modifier bits from here to kFunction each turn a Command shortcut into kNone when added
// to it. kLeftCommandDevice is the opposite case: it must make no difference.
constexpr uint64_t kOption = 1u << 19;
constexpr uint64_t kControl = 1u << 18;
constexpr uint64_t kCapsLock = 1u << 16;
constexpr uint64_t kNumericPad = 1u << 21;
constexpr uint64_t kFunction = 1u << 23;
constexpr uint64_t kLeftCommandDevice = 0x08;  // a device-dependent bit set with Command

}  // namespace

// The rule has three parts: Command must be down, no modifier other than Shift may join it, and
// the key must be exactly one character from the known set. Shift changes the answer only for "z",
// where undo becomes redo; with "v" it is ignored.
TEST(MacPromptShortcut, OnlyCommandAndOptionalShiftSelectTheEditingActions) {
  struct Case {
    const char* what;
    uint64_t flags;
    const char* key;
    EditAction expected;
  };
  const Case cases[] = {
      {"Cmd+V pastes", kCommandFlag, "v", EditAction::kPaste},
      {"Cmd+C copies", kCommandFlag, "c", EditAction::kCopy},
      {"Cmd+X cuts", kCommandFlag, "x", EditAction::kCut},
      {"Cmd+A selects all", kCommandFlag, "a", EditAction::kSelectAll},
      {"Cmd+Z undoes", kCommandFlag, "z", EditAction::kUndo},
      {"Shift+Cmd+Z redoes", kCommandFlag | kShiftFlag, "z", EditAction::kRedo},
      {"Shift does not spoil Cmd+V", kCommandFlag | kShiftFlag, "v", EditAction::kPaste},
      {"device bits of the Command key are ignored", kCommandFlag | kLeftCommandDevice, "v",
       EditAction::kPaste},
      {"Cmd+Option+V is not ours", kCommandFlag | kOption, "v", EditAction::kNone},
      {"Caps Lock makes Cmd+V not ours", kCommandFlag | kCapsLock, "v", EditAction::kNone},
      {"Cmd+Control+C is not ours", kCommandFlag | kControl, "c", EditAction::kNone},
      {"Fn+Cmd+A is not ours", kCommandFlag | kFunction, "a", EditAction::kNone},
      {"numeric-pad flag is not ours", kCommandFlag | kNumericPad, "x", EditAction::kNone},
      {"V without Command", 0, "v", EditAction::kNone},
      {"Shift+Z without Command", kShiftFlag, "z", EditAction::kNone},
      {"Cmd+Q is not an editing key", kCommandFlag, "q", EditAction::kNone},
      {"no characters", kCommandFlag, "", EditAction::kNone},
      {"two characters", kCommandFlag, "vv", EditAction::kNone},
      {"null characters", kCommandFlag, nullptr, EditAction::kNone},
  };
  // Each failure prints the row's description, and EXPECT lets the remaining rows run after one
  // fails.
  for (const Case& c : cases) {
    EXPECT_EQ(PromptShortcut(c.flags, c.key), c.expected) << c.what;
  }
}

// STREQ compares the characters, not the pointers, so the names need not be the same literals as
// here. The trailing colon is part of an Objective-C selector that takes one argument.
TEST(MacPromptShortcut, EveryActionHasTheResponderSelectorAppKitKnows) {
  EXPECT_STREQ(EditSelectorName(EditAction::kPaste), "paste:");
  EXPECT_STREQ(EditSelectorName(EditAction::kCopy), "copy:");
  EXPECT_STREQ(EditSelectorName(EditAction::kCut), "cut:");
  EXPECT_STREQ(EditSelectorName(EditAction::kSelectAll), "selectAll:");
  EXPECT_STREQ(EditSelectorName(EditAction::kUndo), "undo:");
  EXPECT_STREQ(EditSelectorName(EditAction::kRedo), "redo:");
  // kNone yields a null pointer, not an empty string, so a caller has to check for it before using
  // the name.
  EXPECT_EQ(EditSelectorName(EditAction::kNone), nullptr);
}

// The size counts the terminator: 160 leaves room for 159 bytes of text. CopyAnswer returns true
// only when some text was copied, so an empty answer and one whose first character does not fit
// both give false.
TEST(MacPromptAnswer, CopiesAtMostSizeMinusOneBytesOnACharacterBoundary) {
  struct Case {
    const char* what;
    std::string text;
    int size;
    std::string expected;
    bool result;
  };
  const std::string ascii200(200, 'n');
  // 158 ASCII bytes then "é" (2 bytes): it would end at byte 160, one past the room.
  const std::string straddling = std::string(158, 'a') + "\xC3\xA9" + "b";
  // With size 3 there is room for two bytes, one less than this character needs, so nothing is
  // copied and the result is false.
  const std::string euro = "\xE2\x82\xAC";  // 3 bytes
  const Case cases[] = {
      {"a short name comes back whole", "Kick bus", 160, "Kick bus", true},
      {"200 bytes into 160 keep the first 159", ascii200, 160, std::string(159, 'n'), true},
      {"a character straddling the limit is left out", straddling, 160, std::string(158, 'a'),
       true},
      {"a character ending exactly at the limit stays", std::string(157, 'a') + "\xC3\xA9", 160,
       std::string(157, 'a') + "\xC3\xA9", true},
      {"no room for the only character", euro, 3, "", false},
      {"an empty answer is no answer", "", 160, "", false},
      {"size 1 leaves only the terminator", "x", 1, "", false},
  };
  for (const Case& c : cases) {
    std::string buf(static_cast<size_t>(c.size) + 8, 'X');  // 'X' guards past the buffer
    EXPECT_EQ(CopyAnswer(c.text.c_str(), buf.data(), c.size), c.result) << c.what;
    // The string keeps its own terminator behind the guard bytes, so if CopyAnswer wrote none this
    // reads the leftover 'X' bytes and fails instead of running past the buffer.
    EXPECT_EQ(std::string(buf.c_str()), c.expected) << c.what;
    // The rest of the buffer must be zeroed, not just terminated: after "Kick bus" bytes 8 to 159
    // are all checked. ASSERT ends the test at the first wrong byte rather than reporting each
    // one.
    for (int i = static_cast<int>(c.expected.size()); i < c.size; ++i) {
      ASSERT_EQ(buf[static_cast<size_t>(i)], '\0') << c.what << ": byte " << i << " after the text";
    }
    EXPECT_EQ(buf.substr(static_cast<size_t>(c.size)), std::string(8, 'X'))
        << c.what << ": wrote past the buffer";
  }
}

// The order matters. The first three calls must leave buf as it was, which is checked before the
// null text is tried, because that call has a usable buffer and does clear it.
TEST(MacPromptAnswer, NullBufferOrNoRoomTouchesNothing) {
  char buf[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(CopyAnswer("name", nullptr, 160));
  EXPECT_FALSE(CopyAnswer("name", buf, 0));
  EXPECT_FALSE(CopyAnswer("name", buf, -5));
  // The explicit length is needed because buf holds four letters and no terminator.
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_FALSE(CopyAnswer(nullptr, buf, 4));
  EXPECT_EQ(buf[0], '\0');
}

// The target height is w * ratioH / ratioW, and the view is conformed only when its height is more
// than 2 points away. For 720 wide at 720:320 the target is 320, so 318 and 322 stay while 317.5,
// which is 2.5 off, is changed.
TEST(MacRatio, ActsOnlyBeyondTwoPointsOffTheRatio) {
  struct Case {
    const char* what;
    double w, h;
    int ratioW, ratioH;
    bool acts;
    double target;
  };
  const Case cases[] = {
      {"on the ratio", 720, 320, 720, 320, false, 0},
      {"2 points short is tolerated", 720, 318, 720, 320, false, 0},
      {"2 points over is tolerated", 720, 322, 720, 320, false, 0},
      {"2.5 points short is conformed", 720, 317.5, 720, 320, true, 320},
      {"a tall view is conformed down", 1000, 600, 720, 320, true, 1000.0 * 320 / 720},
      {"any ratio the caller gives", 400, 400, 2, 1, true, 200},
      {"no ratio, nothing to do", 720, 100, 0, 320, false, 0},
      {"negative ratio, nothing to do", 720, 100, 720, -1, false, 0},
      {"an empty view is not conformed", 0, 100, 720, 320, false, 0},
  };
  for (const Case& c : cases) {
    // No target in the table is negative, so a surviving -1 proves that the output was left alone.
    double target = -1;
    EXPECT_EQ(RatioTargetHeight(c.w, c.h, c.ratioW, c.ratioH, &target), c.acts) << c.what;
    if (c.acts) EXPECT_DOUBLE_EQ(target, c.target) << c.what;
    else EXPECT_EQ(target, -1) << c.what << ": output written without acting";
  }
}

// A top edge above the content is cut off the height: placed at y 10 and 320 high, the parent ends
// at 330 in a content height of 320, so the view gets 310. The two half-point limits differ at
// exactly 0.5: an overshoot of 0.5 is ignored, but a view frame 0.5 off is a change. A cut that
// leaves only 0.5 points of height counts as nothing left.
TEST(MacClamp, TheNativeViewCoversItsParentBelowTheContentTop) {
  struct Case {
    const char* what;
    Rect parentBounds, placed;
    double contentW, contentH;
    Rect viewFrame;
    bool changes;
    Rect expected;
  };
  const Rect parent = R(0, 0, 720, 320);
  const Case cases[] = {
      {"parent 10 points above the content: 10 points less height, origin kept", parent,
       R(0, 10, 720, 320), 720, 320, parent, true, R(0, 0, 720, 310)},
      {"parent within the content: the view takes the parent's bounds", parent, R(0, 0, 720, 320),
       720, 400, R(0, 0, 700, 300), true, parent},
      {"already there to within half a point", parent, R(0, 0, 720, 320), 720, 400,
       R(0.3, -0.2, 720.4, 319.6), false, Rect{}},
      {"half a point off is a change", parent, R(0, 0, 720, 320), 720, 400, R(0, 0, 720, 319.5),
       true, parent},
      {"overshoot of half a point or less is no overshoot", parent, R(0, 0.5, 720, 320), 720, 320,
       R(0, 0, 700, 300), true, parent},
      {"right edge past the content by more than half a point: untouched", parent,
       R(0.6, 0, 720, 320), 720, 400, R(0, 0, 700, 300), false, Rect{}},
      {"placed below the content: untouched", parent, R(0, -0.6, 720, 320), 720, 400,
       R(0, 0, 700, 300), false, Rect{}},
      {"a window without content: untouched", parent, R(0, 0, 720, 320), 0, 320, R(0, 0, 700, 300),
       false, Rect{}},
      {"nothing left after the cut: untouched", parent, R(0, 319.5, 720, 320), 720, 320,
       R(0, 0, 700, 300), false, Rect{}},
  };
  for (const Case& c : cases) {
    Rect out = R(-1, -1, -1, -1);
    EXPECT_EQ(ClampTarget(c.parentBounds, c.placed, c.contentW, c.contentH, c.viewFrame, &out),
              c.changes)
        << c.what;
    // Rows without a change make no demand on the output rectangle.
    if (!c.changes) continue;
    EXPECT_DOUBLE_EQ(out.x, c.expected.x) << c.what;
    EXPECT_DOUBLE_EQ(out.y, c.expected.y) << c.what;
    EXPECT_DOUBLE_EQ(out.w, c.expected.w) << c.what;
    EXPECT_DOUBLE_EQ(out.h, c.expected.h) << c.what;
  }
}

// VisiblePart first cuts the visible rectangle to the window's content, then both that part and
// the whole view are scaled and handed to ViewportFromBacking. The resulting y still counts up
// from the bottom, while topY counts down from the view's top: with the top 100 points clipped at
// scale 2, the part ends at 440 of 640 pixels, so topY is 200.
TEST(MacViewport, ReportsTheVisiblePartInBackingPixelsWithItsTopOffset) {
  struct Case {
    const char* what;
    Rect visible;  // view coordinates, y up, as visibleRect reports it
    Rect content;  // the window's content area in view coordinates; empty: unknown
    double scale;
    bool shown;
    BackingViewport expected;
  };
  const Rect all = R(0, 0, 720, 320);
  // In the half-pixel row topY comes from the unrounded edges: 640 - 100.5 is 539.5, which rounds
  // to 540. Subtracting the rounded height 101 would give 539.
  const Case cases[] = {
      {"whole view at scale 1", all, all, 1, true, {0, 0, 720, 320, 0}},
      {"whole view at scale 2", all, all, 2, true, {0, 0, 1440, 640, 0}},
      {"top 100 points clipped by a scroller",
       R(0, 0, 720, 220),
       all,
       2,
       true,
       {0, 0, 1440, 440, 200}},
      {"bottom 100 points clipped", R(0, 100, 720, 220), all, 2, true, {0, 200, 1440, 440, 0}},
      {"the window's content ends 70 points below the view's top",
       all,
       R(0, -50, 720, 300),
       1,
       true,
       {0, 0, 720, 250, 70}},
      {"content not placed over the view is ignored",
       all,
       R(0, 400, 720, 300),
       1,
       true,
       {0, 0, 720, 320, 0}},
      {"unknown content is ignored", R(10, 0, 700, 320), Rect{}, 1, true, {10, 0, 700, 320, 0}},
      {"half pixels round up", R(0.25, 0, 100.25, 50.25), all, 2, true, {1, 0, 201, 101, 540}},
      {"nothing visible", R(0, 0, 0, 320), all, 1, false, {}},
  };
  for (const Case& c : cases) {
    const Rect part = VisiblePart(c.visible, c.content);
    BackingViewport vp;
    // No expected field is negative, so a field that was never written shows up as -1.
    vp.x = vp.y = vp.w = vp.h = vp.topY = -1;
    EXPECT_EQ(ViewportFromBacking(ToBacking(part, c.scale), ToBacking(all, c.scale), &vp), c.shown)
        << c.what;
    if (!c.shown) continue;
    EXPECT_EQ(vp.x, c.expected.x) << c.what;
    EXPECT_EQ(vp.y, c.expected.y) << c.what;
    EXPECT_EQ(vp.w, c.expected.w) << c.what;
    EXPECT_EQ(vp.h, c.expected.h) << c.what;
    EXPECT_EQ(vp.topY, c.expected.topY) << c.what;
  }
}

// The result is the integer part of the value plus 0.5, so 1439.6 becomes 1440.1 and then 1440.
TEST(MacRounding, AddsAHalfAndTruncatesTowardZero) {
  EXPECT_EQ(RoundPixels(0.49), 0);
  EXPECT_EQ(RoundPixels(0.5), 1);
  EXPECT_EQ(RoundPixels(1439.6), 1440);
  EXPECT_EQ(RoundPixels(-0.4), 0);  // truncation toward zero, not floor
  // -1.6 + 0.5 is -1.1, which truncates to -1 where floor would give -2.
  EXPECT_EQ(RoundPixels(-1.6), -1);
}
