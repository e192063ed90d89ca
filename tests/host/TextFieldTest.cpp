// The rename prompt's editing model without a window: each case starts a field, edits it
// through the model's own operations and checks the text, caret and selection it ends with.
#include <gtest/gtest.h>

#include "host/TextField.h"

#include <functional>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

using glue::TextField;

// e-acute (2 bytes), check mark (3), grinning face (4).
const std::string kE = "\xC3\xA9";
const std::string kCheck = "\xE2\x9C\x93";
const std::string kFace = "\xF0\x9F\x98\x80";

// One row: the field starts with initial, edit runs on it, and text, caret and anchor are what
// must result. The caret is the end that moves and the anchor the end that stays, so equal values
// mean nothing is selected.
struct EditCase {
  const char* what;
  std::string initial;
  std::function<void(TextField&)> edit;
  std::string text;
  // Both count bytes, not characters: "O" + kE + kFace ends at 1 + 2 + 4 = 7.
  size_t caret, anchor;
};

// Built on the first call and kept, so the size used for the instantiation and the index used in
// the test refer to one list.
const std::vector<EditCase>& EditCases() {
  static const std::vector<EditCase> cases = {
      // Starting text.
      {"the start text is wholly selected", "Ondrel #1", [](TextField&) {}, "Ondrel #1", 9, 0},
      {"a start text that is not UTF-8 starts empty",
       "\xFF\xFE"
       "AB",
       [](TextField&) {}, "", 0, 0},
      {"an overlong form in the start text starts empty", "A\xC0\xAF", [](TextField&) {}, "", 0, 0},
      {"a start text is made one line",
       "a\tb\r\nc\x01"
       "d\xC2\x85"
       "e",
       [](TextField&) {}, "a b  cde", 8, 0},

      // Typing.
      {"typing replaces the selection", "Ondrel #1", [](TextField& f) { f.Type("Kick"); }, "Kick",
       4, 4},
      {"typing at the caret", "Ondrel",
       [](TextField& f) {
         // A new field is wholly selected, so this plain move is what keeps the typing from
         // replacing everything. The caret then steps to 1 and the 6 typed bytes carry it to 7.
         f.MoveHome(false);
         f.MoveRight(false);
         f.Type(kE + kFace);
       },
       "O" + kE + kFace + "ndrel", 7, 7},
      {"typed tabs and line breaks become spaces, controls are dropped", "",
       [](TextField& f) {
         // The literal is split because a hex escape takes in every hex digit after it: joined,
         // \x7F and d would be read as one escape.
         f.Type(
             "a\tb\nc\x7F"
             "d\x1B");
       },
       "a b cd", 6, 6},
      {"typed bytes that are not UTF-8 are dropped", "",
       [](TextField& f) {
         // None of the dropped pieces is valid UTF-8: a byte that cannot occur, a lead byte
         // without its continuation, an encoded surrogate and an overlong form. The letters
         // between them survive, whereas one bad sequence in the start text empties the field.
         f.Type(
             "A\xFF"
             "B\xC3"
             "C\xED\xA0\x80"
             "D\xC0\x80"
             "E");
       },
       "ABCDE", 5, 5},

      // Erasing by character across multi-byte sequences.
      {"backspace removes whole characters", "a" + kE + kCheck + kFace,
       [](TextField& f) {
         // The caret goes from 10 to 6 to 3, past the 4-byte and then the 3-byte character.
         f.MoveEnd(false);
         f.EraseBackward();
         f.EraseBackward();
       },
       "a" + kE, 3, 3},
      {"delete removes whole characters", kFace + kCheck + "z",
       [](TextField& f) {
         f.MoveHome(false);
         f.EraseForward();
         f.EraseForward();
       },
       "z", 0, 0},
      {"backspace removes the selection only", "Ondrel #1",
       [](TextField& f) {
         f.MoveEnd(false);
         f.MoveLeft(true);
         f.MoveLeft(true);
         f.EraseBackward();
       },
       "Ondrel ", 7, 7},
      {"delete removes the selection only", "Ondrel #1",
       [](TextField& f) {
         f.MoveHome(false);
         f.MoveRight(true);
         f.EraseForward();
       },
       "ndrel #1", 0, 0},
      {"backspace at the start and delete at the end change nothing", "ab",
       [](TextField& f) {
         // The return value tells whether anything was erased. Both moves must leave nothing
         // selected, since a selection would be erased instead.
         f.MoveHome(false);
         EXPECT_FALSE(f.EraseBackward());
         f.MoveEnd(false);
         EXPECT_FALSE(f.EraseForward());
       },
       "ab", 2, 2},

      // Moving.
      {"left and right step over whole characters", "a" + kFace + "b",
       [](TextField& f) {
         f.MoveEnd(false);
         f.MoveLeft(false);
         f.MoveLeft(false);
       },
       "a" + kFace + "b", 1, 1},
      {"right from inside the text over a multi-byte character", kCheck + kE,
       [](TextField& f) {
         f.MoveHome(false);
         f.MoveRight(false);
         f.MoveRight(false);
         f.MoveRight(false);  // at the end: stays
       },
       kCheck + kE, 5, 5},
      {"left collapses a selection to its start", "Ondrel #1",
       [](TextField& f) { f.MoveLeft(false); }, "Ondrel #1", 0, 0},
      {"right collapses a selection to its end", "Ondrel #1",
       [](TextField& f) {
         // The selection covers 0 to 2; the last step drops it and stays at 2 instead of going on
         // to 3.
         f.MoveHome(false);
         f.MoveRight(true);
         f.MoveRight(true);
         f.MoveRight(false);
       },
       "Ondrel #1", 2, 2},
      {"shift+left selects what typing then replaces", "Ondrel #1",
       [](TextField& f) {
         f.MoveEnd(false);
         f.MoveLeft(true);
         f.MoveLeft(true);
         f.Type("7");
       },
       "Ondrel 7", 8, 8},
      {"shift+home selects back to the start, keeping the far end", "Ondrel",
       [](TextField& f) {
         // Only the caret follows the extending move: it goes from 2 to 0 while the anchor stays
         // at 2.
         f.MoveHome(false);
         f.MoveRight(false);
         f.MoveRight(false);
         f.MoveHome(true);
       },
       "Ondrel", 0, 2},
      {"shift+end selects to the end", "Ondrel",
       [](TextField& f) {
         f.MoveHome(false);
         f.MoveRight(false);
         f.MoveEnd(true);
       },
       "Ondrel", 6, 1},
      {"a pointer offset inside a character snaps back to its start", "a" + kFace,
       [](TextField& f) { f.MoveTo(3, false); }, "a" + kFace, 1, 1},
      {"a pointer offset past the end lands at the end", "ab",
       [](TextField& f) { f.MoveTo(99, false); }, "ab", 2, 2},
      {"a shift-click extends from the anchor", "Ondrel",
       [](TextField& f) {
         f.MoveTo(1, false);
         f.MoveTo(4, true);
       },
       "Ondrel", 4, 1},
      {"select all after moving", "Ondrel #1",
       [](TextField& f) {
         f.MoveHome(false);
         f.SelectAll();
         f.Type("Pad");
       },
       "Pad", 3, 3},

      // Clipboard through the model.
      {"cut, type, paste puts the cut text back", "Ondrel #1",
       [](TextField& f) {
         // Nothing has to be selected first, as the start text already is. The cut leaves an empty
         // field, so the caret ends at 2 + 9 = 11.
         const std::string cut = f.Cut();
         EXPECT_EQ(cut, "Ondrel #1");
         f.Type("A ");
         f.Paste(cut);
       },
       "A Ondrel #1", 11, 11},
      {"cut without a selection takes nothing", "Ondrel",
       [](TextField& f) {
         f.MoveEnd(false);
         EXPECT_EQ(f.Cut(), "");
       },
       "Ondrel", 6, 6},
      {"copy is the selection, the text stays", "Caf" + kE + " #1",
       [](TextField& f) {
         f.MoveEnd(false);
         f.MoveLeft(true);
         f.MoveLeft(true);
         f.MoveLeft(true);
         EXPECT_EQ(f.Selected(), " #1");
       },
       "Caf" + kE + " #1", 5, 8},
      {"pasted line breaks become spaces", "", [](TextField& f) { f.Paste("Two\nLines\n"); },
       "Two Lines ", 10, 10},
      {"pasting only control characters changes nothing", "Ondrel",
       [](TextField& f) { EXPECT_FALSE(f.Paste("\x01\x02")); }, "Ondrel", 6, 0},

      // Undo and redo.
      {"undo takes back a whole run of typing", "Ondrel #1",
       [](TextField& f) {
         // Consecutive typing is one undo step, however long each piece is. The undo also brings
         // back the selection that the first letter replaced, hence 9 and 0.
         f.Type("B");
         f.Type("a");
         f.Type("ss");
         EXPECT_TRUE(f.Undo());
       },
       "Ondrel #1", 9, 0},
      {"a move ends the typing run", "Ondrel",
       [](TextField& f) {
         // The caret is at 6 in Ondrela when b goes in, giving Ondrelba; the undo takes out b
         // alone because the move closed the step that holds a.
         f.MoveEnd(false);
         f.Type("a");
         f.MoveLeft(false);
         f.Type("b");
         f.Undo();
       },
       "Ondrela", 6, 6},
      {"redo goes forward again", "Ondrel #1",
       [](TextField& f) {
         f.Type("Bass");
         f.Undo();
         EXPECT_TRUE(f.Redo());
       },
       "Bass", 4, 4},
      {"a new edit drops what could be redone", "Ondrel #1",
       [](TextField& f) {
         f.Type("Bass");
         f.Undo();
         // The undo has selected the whole text again; without this move the backspace would erase
         // all of it.
         f.MoveEnd(false);
         f.EraseBackward();
         EXPECT_FALSE(f.Redo());
       },
       "Ondrel #", 8, 8},
      {"undo of backspace and of paste, one step each", "ab",
       [](TextField& f) {
         f.MoveEnd(false);
         f.EraseBackward();
         f.Paste("XY");
         f.Undo();
       },
       "a", 1, 1},
      {"undo with nothing to undo changes nothing", "ab",
       [](TextField& f) {
         EXPECT_FALSE(f.Undo());
         EXPECT_FALSE(f.Redo());
       },
       "ab", 2, 0},
      {"undo of a cut", "Ondrel #1",
       [](TextField& f) {
         f.Cut();
         f.Undo();
       },
       "Ondrel #1", 9, 0},
  };
  return cases;
}

// The parameter is an index into EditCases, so a row added in the middle renumbers the tests after
// it; the trace in the test body names the row.
class TextFieldEdit : public ::testing::TestWithParam<size_t> {};

TEST_P(TextFieldEdit, EndsWithTheTextCaretAndSelection) {
  const EditCase& c = EditCases()[GetParam()];
  SCOPED_TRACE(c.what);
  TextField field(c.initial);
  c.edit(field);
  EXPECT_EQ(field.Text(), c.text);
  EXPECT_EQ(field.Caret(), c.caret);
  EXPECT_EQ(field.Anchor(), c.anchor);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFieldEdit, ::testing::Range<size_t>(0, EditCases().size()));

TEST(TextField, UndoKeepsTheLastHundredSteps) {
  TextField field("");
  // Each paste is a step of its own, while typed letters would join into one. The pastes run
  // through the alphabet from a, so the first five are abcde.
  for (int i = 0; i < 105; ++i) field.Paste(std::string(1, static_cast<char>('a' + i % 26)));
  int undone = 0;
  while (field.Undo()) ++undone;
  // With a depth of 100, 105 steps leave 5 that cannot be taken back. A different kUndoDepth needs
  // a different loop count or remaining text.
  EXPECT_EQ(undone, static_cast<int>(TextField::kUndoDepth));
  EXPECT_EQ(field.Text(), "abcde") << "the five oldest steps are gone";
}

TEST(TextField, AnswerIsTrimmedAndCutBeforeAStraddlingCharacter) {
  struct Case {
    const char* what;
    std::string text;
    size_t limit;
    std::string answer;
  };
  // The limit counts bytes. After 158 letters the 2-byte character would end at 160, past 159, so
  // it is left out whole; after 157 it ends exactly at 159 and stays. Cutting before trimming
  // would leave a single y in the row with limit 4.
  const Case cases[] = {
      {"spaces around, inner ones kept", "  Ondrel #1  Drums  ", std::string::npos,
       "Ondrel #1  Drums"},
      {"Unicode spaces and separators trimmed too",
       "\xE3\x80\x80\xC2\xA0Lead\xE2\x80\xA8\xE2\x80\x83", std::string::npos, "Lead"},
      {"all spaces is no answer", "    ", std::string::npos, ""},
      {"cut to the limit", std::string(200, 'x'), 159, std::string(159, 'x')},
      {"the cut never splits a character", std::string(158, 'a') + kE, 159, std::string(158, 'a')},
      {"a character ending at the limit is kept", std::string(157, 'a') + kE, 159,
       std::string(157, 'a') + kE},
      {"the cut comes after trimming", "   " + std::string(10, 'y'), 4, "yyyy"},
      {"no room at all", "Name", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextField field("");
    field.Paste(c.text);
    EXPECT_EQ(field.Answer(c.limit), c.answer);
  }
}

}  // namespace
