#pragma once
// The UI side of the tests' LV2 host (the instance side is tests/lv2/Lv2Host.h): the UI is
// loaded from the binary lilv names for it (dlopen), and
// the UI gets what a host gives an embedded X11 UI: a parent window, instance access, the
// URID map, ui:resize, ui:touch and idle calls. Everything the UI sends the host (port writes,
// touches, resize requests) is recorded in one list, in order, and control writes land in the
// instance's control ports as they would in a real host.
#include "tests/lv2/Lv2Host.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace lv2uitest {

// Port indices of the plug-in (the Turtle and the adapter number them the same way).
inline constexpr uint32_t kSensitivityPort = 4;
inline constexpr uint32_t kAttackPort = 5;
inline constexpr uint32_t kReleasePort = 6;
inline constexpr uint32_t kMixPort = 7;
inline constexpr uint32_t kRolePort = 8;

// What lilv says of the plug-in's UIs: the one UI's URI, whether it is an X11 UI, the path
// of its binary, and the path of the plug-in's own binary.
struct UiDescription {
  std::string uri, binary, pluginBinary;
  bool isX11 = false;
  int count = 0;
};
UiDescription DescribeUi(lv2host::World& world);

// One thing the UI told the host.
struct HostCall {
  char kind;  // 't' touch, 'w' port write, 'r' resize request
  uint32_t port;
  float value;  // touch: 1 grabbed, 0 released; resize: width (port holds the height)
  bool operator==(const HostCall& o) const {
    return kind == o.kind && port == o.port && value == o.value;
  }
};
std::string ToString(const std::vector<HostCall>& calls);
void PrintTo(const HostCall& call, std::ostream* os);

class UiHost {
 public:
  // Which of the usual features the UI is offered, and what some of them hold.
  struct Options {
    unsigned long parent = 0;
    LV2_Handle instance = nullptr;
    std::set<std::string> leaveOut;  // feature URIs not offered
    const char* pluginUri = "https://darnholt.com/plugins/ondrel";
    bool withWrite = true;
    float scaleFactor = 0.0f;  // given as ui:scaleFactor when > 0
  };

  // Loads the UI's binary (the path lilv named); false with a reason when it has no
  // lv2ui_descriptor or its descriptor names another UI.
  bool Load(const std::string& binary, const std::string& uri, std::string* error);
  ~UiHost();

  // instantiate; false when the UI refused.
  bool Open(lv2host::Instance* instance, const Options& options);
  void Cleanup();
  bool IsOpen() const { return mHandle != nullptr; }
  unsigned long Widget() const { return mWidget; }

  int Idle();
  void PortEvent(uint32_t port, float value);
  // The UI's own ui:resize: the host resized its window.
  int ResizeUi(int width, int height);

  const std::vector<HostCall>& Calls() const { return mCalls; }
  void ClearCalls() { mCalls.clear(); }
  // Calls the UI made into the host from inside one of the host's own calls (instantiate,
  // port_event, the UI's resize); only the end of a held gesture is allowed inside cleanup.
  const std::vector<std::string>& CallsInsideHostCalls() const { return mInsideViolations; }

  // How the host answers the UI's resize requests: apply them to the parent window (XResize
  // on this display) and report success, or refuse them.
  void SetResizeParent(void* display, bool accept) {
    mDisplay = display;
    mAcceptResize = accept;
  }
  // Run inside the next call of that kind ('t', 'w', 'r') the UI makes into the host, after
  // it is recorded (a host that reacts to one by cleaning the UI up).
  void OnNextCall(char kind, std::function<void()> f) {
    mOnKind = kind;
    mOnCall = std::move(f);
  }

 private:
  static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol,
                    const void* buffer);
  static void Touch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed);
  static int HostResize(LV2UI_Feature_Handle h, int width, int height);
  void Inside(const char* what);
  void Record(const HostCall& call);

  void* mLib = nullptr;
  const LV2UI_Descriptor* mDesc = nullptr;
  LV2UI_Handle mHandle = nullptr;
  unsigned long mWidget = 0;
  lv2host::Instance* mInstance = nullptr;
  LV2UI_Resize mResize{};
  LV2UI_Touch mTouch{};
  std::vector<HostCall> mCalls;
  std::vector<std::string> mInsideViolations;
  const char* mInHostCall = nullptr;  // the host call we are inside, if any
  void* mDisplay = nullptr;
  unsigned long mParent = 0;
  bool mAcceptResize = true;
  char mOnKind = 0;
  std::function<void()> mOnCall;
};

}  // namespace lv2uitest
