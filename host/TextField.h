#pragma once
// The editing model behind the rename prompt's one-line text field, free of any window
// system: the text (always valid UTF-8, one line), the caret and the selection as byte
// offsets on character boundaries, undo and redo, and the trimmed answer. Each platform's
// prompt feeds it keys, clicks and clipboard text and draws what it holds.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::glue {

class TextField {
 public:
  static constexpr size_t kUndoDepth = 100;

  // Starts with `initial` wholly selected, so typing replaces it and an arrow key keeps it;
  // text that is not valid UTF-8 starts the field empty.
  explicit TextField(std::string_view initial = {});

  const std::string& Text() const { return mText; }
  size_t Caret() const { return mCaret; }
  size_t Anchor() const { return mAnchor; }
  size_t SelectionStart() const { return mCaret < mAnchor ? mCaret : mAnchor; }
  size_t SelectionEnd() const { return mCaret < mAnchor ? mAnchor : mCaret; }
  bool HasSelection() const { return mCaret != mAnchor; }
  std::string Selected() const;

  // The edits below return whether the text, caret or selection changed.

  // Typed characters: consecutive ones form one undo step, which a selection they replace
  // or any other edit or move ends.
  bool Type(std::string_view chars);
  // Pasted text: always an undo step of its own.
  bool Paste(std::string_view chars);
  // Removes the selection, or else the character before (after) the caret.
  bool EraseBackward();
  bool EraseForward();
  // Removes the selection and returns it ("" when nothing is selected, changing nothing).
  std::string Cut();

  // Moves; with `extend` the selection's far end stays where it was.
  void MoveLeft(bool extend);   // without extend a selection collapses to its start
  void MoveRight(bool extend);  // ... to its end
  void MoveHome(bool extend);
  void MoveEnd(bool extend);
  // To a byte offset (a pointer position), snapped back onto a character boundary.
  void MoveTo(size_t offset, bool extend);
  void SelectAll();

  // Undo returns the text, caret and selection to before the last step; redo goes forward
  // again until the next new edit.
  bool Undo();
  bool Redo();

  // The text without whitespace and line breaks at either end, cut to at most `maxBytes`
  // bytes before any character that would straddle the cut.
  std::string Answer(size_t maxBytes = std::string::npos) const;

  // What a one-line field takes of any text: line breaks and tabs become spaces, other
  // control characters and bytes that are not valid UTF-8 are dropped.
  static std::string SingleLine(std::string_view s);
  // Whitespace and line breaks removed at both ends.
  static std::string Trim(std::string_view s);

 private:
  struct Snapshot {
    std::string text;
    size_t caret = 0;
    size_t anchor = 0;
  };

  void Remember();
  void ReplaceSelection(const std::string& with);
  void Place(size_t to, bool extend);
  bool Erase(bool forward);
  bool Restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to);

  std::string mText;
  size_t mCaret = 0, mAnchor = 0;
  std::vector<Snapshot> mUndo, mRedo;
  bool mTyping = false;
};

}  // namespace ondrel::glue
