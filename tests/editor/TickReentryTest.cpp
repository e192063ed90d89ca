// The host closing the editor, or releasing its instance, from a call that reaches it while
// the editor's own tick is on the stack. On macOS the rename prompt's alert runs the host's
// run loop inside the tick's prompt poll; the glue's poll seam stands in for that here. The
// editor must go only once the tick has unwound (the sanitizer build checks that nothing
// freed is touched, and that the deferred editor is freed at all).
#include <gtest/gtest.h>  // before Xlib: its Bool and None macros break gtest

#include "EditorHarness.h"
#include "host/WindowGlue.h"

#include <X11/Xlib.h>

#include <cstring>
#include <functional>

using namespace ondrel;

namespace {

// Mapped top-level windows titled `title`.
int TopLevels(Display* d, const char* title) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  int found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n) == 0) return 0;
  for (unsigned i = 0; i < n; ++i) {
    char* name = nullptr;
    if (XFetchName(d, kids[i], &name) != 0 && name != nullptr) {
      found += std::strcmp(name, title) == 0;
      XFree(name);
    }
  }
  if (kids != nullptr) XFree(kids);
  return found;
}

int ChildCount(Display* d, Window w) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n) == 0) return -1;
  if (kids != nullptr) XFree(kids);
  return static_cast<int>(n);
}

struct Hook {
  int calls = 0;
  std::function<void()> close;
  static void Run(void* ctx) {
    auto* h = static_cast<Hook*>(ctx);
    if (h->calls++ == 0) h->close();
  }
};

TEST(TickReentry, AnEditorClosedInsideItsOwnTickGoesWhenTheTickReturns) {
  struct Case {
    const char* what;
    bool releaseInstance;  // else the view is removed (the plug-in closes its editor)
  };
  for (const Case& c :
       {Case{"the host removes the view", false}, Case{"the host releases the instance", true}}) {
    SCOPED_TRACE(c.what);
    auto plugin = edtest::MakePlugin();
    edtest::EditorWindow win;
    ASSERT_TRUE(win.Open(plugin.get(), 720, 320)) << win.Error();
    Display* d = win.display();
    const int promptsBefore = TopLevels(d, "Rename instance");
    OndrelUI* ui = win.ui();
    ASSERT_NE(ui, nullptr);

    // One tick opens the rename prompt, the next polls it.
    ui->mRenameRequested = 1;
    ui->mTickClient.OnRunLoopTimer();
    ASSERT_NE(ui->mPrompt, nullptr);
    XSync(d, False);
    ASSERT_EQ(TopLevels(d, "Rename instance"), promptsBefore + 1);

    Hook hook;
    if (c.releaseInstance) {
      hook.close = [&] {
        win.ForgetPlugin();
        plugin.reset();
      };
    } else {
      hook.close = [&] { plugin->CloseWindow(); };
    }
    glue::SetPromptPollHook(&Hook::Run, &hook);
    ui->mTickClient.OnRunLoopTimer();  // the editor is gone when this returns
    glue::SetPromptPollHook(nullptr, nullptr);
    ui = nullptr;

    EXPECT_EQ(hook.calls, 1);
    if (plugin) {
      EXPECT_EQ(plugin->mUI.load(), nullptr);
    }
    XSync(d, False);
    EXPECT_EQ(TopLevels(d, "Rename instance"), promptsBefore) << "the prompt outlived its editor";
    EXPECT_EQ(ChildCount(d, win.parentWindow()), 0) << "the editor's window outlived it";

    // The instance, where it lives on, opens a working editor again.
    if (plugin) {
      ASSERT_TRUE(win.Open(plugin.get(), 720, 320)) << win.Error();
      EXPECT_NE(win.viewWindow(), 0u);
    }
    win.Close();
  }
}

}  // namespace
