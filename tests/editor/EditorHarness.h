#pragma once
// Shared by the editor tests: a real plug-in instance whose real editor is opened inside
// a real X window of the test's own, ticked the way the host's run loop ticks it, driven
// by real X input (XTest) and read back pixel by pixel (XGetImage).
#include "editor/OndrelUI.h"
#include "plugin/Ondrel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Xlib's names without its macros, which collide with the test framework's.
typedef struct _XDisplay Display;

namespace edtest {

using XWindow = unsigned long;

struct Rgb {
  int r = 0, g = 0, b = 0;
};
bool Near(Rgb a, Rgb b, int tolerance);
std::string ToString(Rgb c);

// The palette the panel is drawn with.
inline constexpr Rgb kClearRgb{13, 13, 13};
inline constexpr Rgb kPanelRgb{26, 26, 30};
inline constexpr Rgb kScopeRgb{8, 8, 10};
inline constexpr Rgb kAccentRgb{255, 140, 0};
inline constexpr Rgb kDimRgb{128, 128, 144};
inline constexpr Rgb kLightRgb{232, 232, 232};

class Frame {
 public:
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3

  bool Valid() const { return width > 0 && height > 0; }
  Rgb At(int x, int y) const;
  // Saved as ONDREL_TEST_ARTIFACTS/<name>.png.
  bool Save(const std::string& name) const;
  // Pixels in [x0, x1) x [y0, y1) that differ from `c` by more than `tolerance`.
  int CountUnlike(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const;
};

// The contents of an X window as the screen shows them; invalid when it cannot be read.
Frame GrabWindow(Display* display, XWindow window);

// A plug-in instance made the way the factory makes one.
std::unique_ptr<ondrel::Ondrel> MakePlugin();

class EditorWindow {
 public:
  EditorWindow();
  ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // Opens the editor of `plugin` at width x height pixels in a mapped top-level window of
  // the test and ticks until the view is shown and has drawn. False (with a reason in
  // Error()) when there is no display or the editor did not come up. With `instance`, the
  // editor talks to that instead of the plug-in (which still keeps and closes it).
  bool Open(ondrel::Ondrel* plugin, int width, int height,
            ondrel::EditorDelegate* instance = nullptr);
  void Close();  // the plug-in closes its editor; the test's window goes
  // The plug-in went away on its own (taking its editor): Close then only removes the
  // test's window.
  void ForgetPlugin() { mPlugin = nullptr; }
  // The host resizes its window (the editor's parent), as after the view's onSize.
  void ResizeParent(int width, int height);
  const std::string& Error() const { return mError; }

  ondrel::OndrelUI* ui() const;
  Display* display() const { return mDpy; }
  XWindow viewWindow() const;
  XWindow parentWindow() const { return mParent; }  // the host's window (a top-level)

  // One host tick (peer refresh, window fitting, event dispatch, redraw), with every X
  // request of the editor answered before it returns.
  void Tick(int n = 1);
  // Input that arrives between ticks: the host's run loop reports the X connection
  // readable and the editor dispatches what is pending, without a tick.
  void DeliverInput();
  Frame Grab();

  // Real pointer input through XTest, at view-relative pixel positions.
  void PointerTo(int x, int y);
  void Button(int button, bool down);
  void Click(int button, int x, int y);  // move, press, tick, release, tick

 private:
  void SyncEditor();
  Display* mDpy = nullptr;
  XWindow mParent = 0;
  ondrel::Ondrel* mPlugin = nullptr;
  std::string mError;
};

}  // namespace edtest
