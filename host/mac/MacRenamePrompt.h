#pragma once
// The rename prompt on macOS: a modal alert with a one-line text field. Objective-C++ only;
// host/mac/MacRenamePrompt.mm also maps the glue's PromptBegin/PromptPoll/PromptEnd onto it.
#import <AppKit/AppKit.h>

// A text field that takes the standard editing shortcuts (Command with V, C, X, A, Z and
// Shift-Command-Z) itself: inside a modal alert the main menu that normally carries them
// does not see the key events.
@interface ODPromptField : NSTextField
@end

namespace ondrel {

// Shows the alert (title nil gives "Ondrel"; message nil gives none) with OK and Cancel and
// blocks until the user answers. The field starts with the general pasteboard's string
// when `usePasteboard` and it holds one, else with `initial` when that is valid UTF-8.
// True exactly when the user chose OK and the answer, trimmed of whitespace and newlines
// at both ends, is not empty; the answer is then in `answer` (at most size - 1 bytes, cut
// before a character that would straddle the limit, zero-filled after). A null buffer or
// a size below 1 returns false without showing anything. Main thread only.
bool MacPromptText(const char* title, const char* message, const char* initial, bool usePasteboard,
                   char* answer, int size);

}  // namespace ondrel
