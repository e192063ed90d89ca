// The rename prompt over AppKit: a modal NSAlert with a one-line text field.
//
// AppKit's answer to "ask the user for a line of text" is a modal alert, and it blocks its
// caller until the user answers. The glue's Begin/Poll/End form fits it like this:
// - PromptBegin only records the request (no window appears yet);
// - the first PromptPoll runs the alert modally and returns the answer; so the calling
//   tick is blocked exactly as long as the alert is on screen, and no longer;
// - the editor's tick timer sits in the common run-loop modes, so it keeps firing during
//   the modal loop: such a nested tick finds the prompt running, gets kPending, and goes
//   on redrawing the editor behind the alert;
// - PromptEnd frees the prompt. Called while the alert is still up (the editor closed by
//   a nested callback), it ends the modal loop instead, and the running PromptPoll frees
//   the prompt on its way out and reports kCancelled.
// The alert is application-modal, not a sheet: the host's window belongs to the host.
#import "host/mac/MacRenamePrompt.h"

#include "host/WindowGlue.h"
#include "host/mac/MacGlueRules.h"

#include <new>
#include <string>

#if defined(__has_feature)
#if __has_feature(objc_arc)
#error "host/mac is written for manual retain/release; build it with -fno-objc-arc"
#endif
#endif

#if defined(__APPLE__)
static_assert(NSEventModifierFlagShift == ondrel::glue::mac::kShiftFlag, "AppKit's Shift bit");
static_assert(NSEventModifierFlagCommand == ondrel::glue::mac::kCommandFlag,
              "AppKit's Command bit");
static_assert(NSAlertFirstButtonReturn == 1000, "the first button's modal response");
#endif

namespace ondrel {

namespace {

constexpr CGFloat kFieldWidth = 320;
constexpr CGFloat kFieldHeight = 24;

NSString* FromUtf8(const char* s) { return s ? [NSString stringWithUTF8String:s] : nil; }

}  // namespace

}  // namespace ondrel

@implementation ODPromptField

- (BOOL)performKeyEquivalent:(NSEvent*)event {
  const uint64_t flags = static_cast<uint64_t>([event modifierFlags]);
  NSString* key = [[event charactersIgnoringModifiers] lowercaseString];
  const ondrel::glue::mac::EditAction action =
      ondrel::glue::mac::PromptShortcut(flags, key ? [key UTF8String] : nullptr);
  if (const char* name = ondrel::glue::mac::EditSelectorName(action)) {
    // Inside an alert the application's main menu, which normally carries these
    // shortcuts, is out of reach: send them down the responder chain ourselves.
    if ([NSApp sendAction:NSSelectorFromString([NSString stringWithUTF8String:name])
                       to:nil
                     from:self]) {
      return YES;
    }
  }
  return [super performKeyEquivalent:event];
}

@end

namespace ondrel {

bool MacPromptText(const char* title, const char* message, const char* initial, bool usePasteboard,
                   char* answer, int size) {
  if (!answer || size <= 0) return false;
  answer[0] = '\0';
  bool confirmed = false;
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];

  NSAlert* alert = [[NSAlert alloc] init];
  [alert setMessageText:(title ? FromUtf8(title) : @"Ondrel")];
  if (message) {
    if (NSString* text = FromUtf8(message)) [alert setInformativeText:text];
  }
  [alert addButtonWithTitle:@"OK"];
  [alert addButtonWithTitle:@"Cancel"];

  ODPromptField* field =
      [[ODPromptField alloc] initWithFrame:NSMakeRect(0, 0, kFieldWidth, kFieldHeight)];
  [[field cell] setUsesSingleLineMode:YES];
  [[field cell] setWraps:NO];
  [[field cell] setScrollable:YES];

  NSString* start = nil;
  if (usePasteboard)
    start = [[NSPasteboard generalPasteboard] stringForType:NSPasteboardTypeString];
  // stringWithUTF8String: answers nil for bytes that are not UTF-8: the field starts empty.
  if (!start && initial && initial[0] != '\0') start = FromUtf8(initial);
  [field setStringValue:(start ? start : @"")];

  [alert setAccessoryView:field];
  [[alert window] setInitialFirstResponder:field];

  if ([alert runModal] == NSAlertFirstButtonReturn) {
    NSString* trimmed = [[field stringValue]
        stringByTrimmingCharactersInSet:[NSCharacterSet whitespaceAndNewlineCharacterSet]];
    confirmed = glue::mac::CopyAnswer([trimmed UTF8String], answer, size);
  }

  [alert release];
  [field release];
  [pool release];
  return confirmed;
}

// ---- The glue's prompt interface ---------------------------------------------------------

namespace glue {

struct Prompt {
  std::string title, message, initial;
  bool hasTitle = false, hasMessage = false, hasInitial = false;
  bool running = false;    // the modal alert is on screen (a PromptPoll is inside it)
  bool finished = false;   // the user answered; `state` and `answer` hold the result
  bool abandoned = false;  // PromptEnd came while running; the running poll frees it
  PromptState state = PromptState::kCancelled;
  std::string answer;
};

Prompt* PromptBegin(NativeView /*transientFor*/, const char* title, const char* message,
                    const char* initial) {
  auto* p = new (std::nothrow) Prompt();
  if (!p) return nullptr;
  if ((p->hasTitle = title != nullptr)) p->title = title;
  if ((p->hasMessage = message != nullptr)) p->message = message;
  if ((p->hasInitial = initial != nullptr)) p->initial = initial;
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
  if (answer && size > 0) answer[0] = '\0';
  if (!p || p->running) return PromptState::kPending;
  if (!p->finished) {
    // Enough room for any answer the caller can take; the caller's own size cuts below.
    std::string buffer(static_cast<size_t>(size > 0 ? size : 1), '\0');
    p->running = true;
    const bool ok = MacPromptText(p->hasTitle ? p->title.c_str() : nullptr,
                                  p->hasMessage ? p->message.c_str() : nullptr,
                                  p->hasInitial ? p->initial.c_str() : nullptr, false,
                                  buffer.data(), static_cast<int>(buffer.size()));
    p->running = false;
    if (p->abandoned) {
      delete p;
      return PromptState::kCancelled;
    }
    p->finished = true;
    p->state = ok ? PromptState::kConfirmed : PromptState::kCancelled;
    p->answer = ok ? buffer.c_str() : "";
  }
  if (p->state != PromptState::kConfirmed) return PromptState::kCancelled;
  return mac::CopyAnswer(p->answer.c_str(), answer, size) ? PromptState::kConfirmed
                                                          : PromptState::kCancelled;
}

void PromptEnd(Prompt* p) {
  if (!p) return;
  if (p->running) {
    p->abandoned = true;
    // Called from a callback inside the modal loop, not from an event of the alert's own:
    // abortModal is the way out from there.
    [NSApp abortModal];
    return;
  }
  delete p;
}

}  // namespace glue

}  // namespace ondrel
