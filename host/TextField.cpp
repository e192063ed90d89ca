/*
 * Edits one line of UTF-8 text held in mText, with mAnchor and mCaret as byte offsets that bound
 * the selection. Typing, pasting and erasing save the old state through Remember and then change
 * the text through ReplaceSelection. mTyping joins consecutive Type calls into one undo step;
 * caret moves, erasing, pasting, undo and redo clear it, so the next typed text starts a new step.
 */
#include "host/TextField.h"

#include "framework/iplug/Utf8.h"

namespace ondrel::glue {

namespace {

// The whitespace-and-newline set: ASCII blanks and line breaks, and Unicode's spaces
// and line and paragraph separators.
bool IsSpaceOrNewline(char32_t cp) {
  return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

TextField::TextField(std::string_view initial) {
  // Invalid initial text is refused whole and leaves the field empty. Otherwise all of it starts
  // selected, so the first typed character replaces it.
  if (iplug::IsValidUtf8(initial)) mText = SingleLine(initial);
  mAnchor = 0;
  mCaret = mText.size();
}

std::string TextField::SingleLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const int len = iplug::DecodeUtf8(s, i, &cp);
    if (!len) {  // invalid byte: skip it
      ++i;
      continue;
    }
    // Tested before the control range below, which would drop these three. Each becomes its own
    // space, so "a\r\nb" gets two.
    if (cp == '\n' || cp == '\r' || cp == '\t') {
      out += ' ';
    } else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
      out.append(s, i, static_cast<size_t>(len));
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string TextField::Trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    const int len = iplug::DecodeUtf8(s, begin, &cp);
    if (!len || !IsSpaceOrNewline(cp)) break;
    begin += static_cast<size_t>(len);
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t prev = iplug::PrevUtf8Boundary(s, end);
    char32_t cp = 0;
    const int len = iplug::DecodeUtf8(s, prev, &cp);
    // The character found at prev must end exactly at end; otherwise stray bytes follow it and
    // trimming stops there.
    if (!len || prev + static_cast<size_t>(len) != end || !IsSpaceOrNewline(cp)) break;
    end = prev;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string TextField::Selected() const {
  return mText.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

std::string TextField::Answer(size_t maxBytes) const {
  // Trimmed before the length limit is applied, so leading blanks do not use up maxBytes.
  std::string answer = Trim(mText);
  answer.resize(iplug::Utf8FitLength(answer, maxBytes));
  return answer;
}

void TextField::Remember() {
  mUndo.push_back({mText, mCaret, mAnchor});
  if (mUndo.size() > kUndoDepth) mUndo.erase(mUndo.begin());
  // A new edit makes the undone states unreachable.
  mRedo.clear();
}

void TextField::ReplaceSelection(const std::string& with) {
  const size_t a = SelectionStart();
  mText.replace(a, SelectionEnd() - a, with);
  mCaret = mAnchor = a + with.size();
}

bool TextField::Type(std::string_view chars) {
  const std::string clean = SingleLine(chars);
  if (clean.empty()) return false;
  // Typing over a selection starts a new step even within a run, so undo can bring the replaced
  // text back.
  if (!mTyping || HasSelection()) Remember();
  mTyping = true;
  ReplaceSelection(clean);
  return true;
}

bool TextField::Paste(std::string_view chars) {
  const std::string clean = SingleLine(chars);
  if (clean.empty()) return false;
  mTyping = false;
  Remember();
  ReplaceSelection(clean);
  return true;
}

bool TextField::Erase(bool forward) {
  mTyping = false;
  if (!HasSelection()) {
    if (forward && mCaret >= mText.size()) return false;
    if (!forward && mCaret == 0) return false;
    // With nothing selected, the neighbouring character is selected first, so both cases share the
    // removal below.
    mAnchor =
        forward ? iplug::NextUtf8Boundary(mText, mCaret) : iplug::PrevUtf8Boundary(mText, mCaret);
  }
  Remember();
  ReplaceSelection("");
  return true;
}

bool TextField::EraseBackward() { return Erase(false); }
bool TextField::EraseForward() { return Erase(true); }

std::string TextField::Cut() {
  if (!HasSelection()) return {};
  // Copied before Erase removes it; the direction passed does not matter while a selection exists.
  std::string cut = Selected();
  Erase(false);
  return cut;
}

void TextField::Place(size_t to, bool extend) {
  mTyping = false;
  mCaret = to;
  if (!extend) mAnchor = to;
}

void TextField::MoveLeft(bool extend) {
  // A plain move with bytes 2 to 5 selected collapses to 2 without stepping a character further.
  if (HasSelection() && !extend) Place(SelectionStart(), false);
  else Place(iplug::PrevUtf8Boundary(mText, mCaret), extend);
}

void TextField::MoveRight(bool extend) {
  if (HasSelection() && !extend) Place(SelectionEnd(), false);
  else Place(iplug::NextUtf8Boundary(mText, mCaret), extend);
}

void TextField::MoveHome(bool extend) { Place(0, extend); }
void TextField::MoveEnd(bool extend) { Place(mText.size(), extend); }
void TextField::MoveTo(size_t offset, bool extend) {
  Place(iplug::Utf8FitLength(mText, offset), extend);
}

void TextField::SelectAll() {
  mTyping = false;
  mAnchor = 0;
  mCaret = mText.size();
}

bool TextField::Restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
  mTyping = false;
  if (from.empty()) return false;
  // The current state goes onto the other stack first, which is what lets Undo and Redo reverse
  // each other.
  to.push_back({mText, mCaret, mAnchor});
  // A copy, since pop_back destroys the element.
  const Snapshot s = from.back();
  from.pop_back();
  mText = s.text;
  mCaret = s.caret;
  mAnchor = s.anchor;
  return true;
}

bool TextField::Undo() { return Restore(mUndo, mRedo); }
bool TextField::Redo() { return Restore(mRedo, mUndo); }

}  // namespace ondrel::glue
