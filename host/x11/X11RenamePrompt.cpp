// The rename prompt over Xlib (being completed).
#include "host/WindowGlue.h"

namespace glue {

struct Prompt {};

Prompt* PromptBegin(NativeView, const char*, const char*, const char*) { return nullptr; }

PromptState PromptPoll(Prompt*, char* answer, int size) {
  if (answer && size > 0) answer[0] = 0;
  return PromptState::kCancelled;
}

void PromptEnd(Prompt* prompt) { delete prompt; }

}  // namespace glue
