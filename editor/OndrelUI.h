#pragma once
// The editor of one instance: a single custom-drawn panel (NanoVG, OpenGL 2) in a Pugl
// view. Drawing, event dispatch and interaction live in editor/; its life cycle on the
// host's run loop, sizing and the rename prompt live in host/.
#include "editor/EditorDelegate.h"
#include "editor/PuglCompat.h"
#include "engine/Parameters.h"
#include "framework/iplug/IPlugVST3.h"
#include "host/SizeRule.h"
#include "host/TickTimer.h"
#include "host/WindowGlue.h"
#include "registry/OndrelSHM.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct NVGcontext;

namespace ondrel {

// Region ids shared by hit-testing, mDragId, mHoverId and the hint line.
enum EOndrelRegion {
  kRegionNone = -1,
  kRegionSensitivity = 0,
  kRegionAttack = 1,
  kRegionRelease = 2,
  kRegionMix = 3,
  kRegionPeer = 4,
  kRegionRole = 5,
  kRegionGrip = 6,
  kRegionName = 7,
  kRegionScope = 8,
};

inline constexpr int kScopeLen = 6000;

class OndrelUI {
 public:
  OndrelUI() = default;
  ~OndrelUI();  // Close(), then the containers go
  OndrelUI(const OndrelUI&) = delete;
  OndrelUI& operator=(const OndrelUI&) = delete;

  // ---- editor/ ----
  static PuglStatus EventCallback(PuglView* view, const PuglEvent* event);
  void mouseToDesign(float x, float y, float& dx, float& dy) const;
  PuglStatus CreateResources();  // realize
  void DestroyResources();       // unrealize
  void RefreshPeerList();
  void Draw();
  void DrawScope(float scale);  // the scope box with its trace, inside Draw's frame
  // The scope box with its trace as opaque pixels (ScopeTrace.cpp) into mScopePixels, for
  // the view's pixel rectangle x, y (from the top left), w, h; rows top first.
  void ScopePixels(float scale, bool bgra, int* x, int* y, int* w, int* h);
  // Every element of the panel in design units, inside a frame; the scope only when asked.
  void DrawElements(float scale, bool withScope);
  int HitTest(float x, float y) const;
  void HandleClick(float x, float y);
  void HandleDrag(float x, float y);
  void HandleRelease();
  // Whether the view should be drawn at this update: it is viewable and something it
  // shows has changed since the last frame.
  bool WantsFrame() const;
  // Ends the parameter gesture of a held slider, if one is held; mDragId is left as it is.
  void EndSliderGesture();

  // ---- host/ ----
  void Open(void* parent, int width, int height, EditorDelegate* instance);
  bool SetupOnMainThread(void* parent, int width, int height);
  void TickOnMainThread();
  void Close();
  // Asked to go while one of its own callbacks is on the stack: stops ticking, ends a
  // held gesture and lets go of the instance now; the outermost callback frees it.
  void DeferDestroy();
  void HandleResizeDrag(float rootX, float rootY);

  // Fields (declaration order as documented for the editor object).
  EditorDelegate* mPlugin = nullptr;  // the owning instance; not owned
  PuglWorld* mWorld = nullptr;
  PuglView* mView = nullptr;
  NVGcontext* mVG = nullptr;
  int mFont = -1;
  int mLogoImage = -1;
  std::atomic<bool> mOpen{false};

  // Tick state (host/). The run-loop client forwards timer and fd callbacks to the tick.
  struct TickClient final : iplug::IRunLoopClient {
    OndrelUI* ui = nullptr;
    void OnRunLoopTimer() override;
    void OnRunLoopFd(int fd) override;
  };
  TickClient mTickClient;
  bool mTimerAttached = false;
  glue::TickTimer* mTickTimer = nullptr;  // the platform's own tick, where the host has none
  // A callback (tick or input) is running: a destruction asked for meanwhile waits until
  // the outermost one returns, since the tick's own frames still use the editor.
  int mCallbackDepth = 0;
  bool mDestroyRequested = false;
  bool mHadWindow = false;
  bool mWasVisible = false;
  int mLastBackingW = 0;
  int mLastBackingH = 0;
  int mRebindTicks = 0;
  glue::Prompt* mPrompt = nullptr;     // open rename prompt; presses are ignored meanwhile
  glue::NativeView mOwnedWrapper = 0;  // top-level made for a null parent; Close destroys it
  bool mGlueRetained = false;          // holds a glue::Retain() until Close

  int mRenameRequested = 0;
  int mViewW = sizerule::kDesignWidth;
  int mViewH = sizerule::kDesignHeight;
  float mScale = 1.0f;
  float mOffsetX = 0.0f;
  float mOffsetY = 0.0f;
  float mOriginX = 0.0f;
  float mOriginY = 0.0f;
  float mResizeStartW = 0.0f;
  float mResizeStartH = 0.0f;
  float mResizeStartRootX = 0.0f;
  float mResizeStartRootY = 0.0f;
  std::vector<ODInstanceInfo> mPeers;
  uint64_t mRemoteId = 0;
  int mTickCount = 0;
  int mDragId = -1;
  int mHoverId = -1;
  double mLastNameClickTime = -1.0;
  std::vector<float> mScope;

  // Drawing on demand. The change sources that the editor owns (configure, peer list,
  // scope history, window placement) set mDirty; what it reads from its instance and its
  // pointer state are compared with what the last frame showed (mShown).
  struct Shown {
    bool valid = false;
    double params[kNumParams] = {};
    char name[kNameSize] = {};
    char peerName[kNameSize] = {};
    uint64_t remoteId = 0;
    int dragId = -1;
    int hoverId = -1;
  };
  bool ShownChanged() const;
  void RecordShown();
  bool mDirty = true;
  bool mScopeDirty = false;   // only the scope history changed: the still layer stands
  bool mViewable = false;     // the last tick found the view viewable
  uint64_t mFramesDrawn = 0;  // drawing passes since the editor was made
  Shown mShown;
  std::vector<float> mScopeNext;  // the snapshot's landing buffer, swapped in on change

  // The scope's image when drawn without the still layer (ScopeTrace.cpp), one
  // texel per backing pixel, made with the drawing resources' context.
  int mScopeImage = -1;
  int mScopeImageW = 0;
  int mScopeImageH = 0;
  std::vector<uint32_t> mScopePixels;  // one whole pixel per entry, in the texture's byte order
  std::vector<float> mTraceTops;       // the outline's top row per pixel column

  // The still layer (PanelLayer.cpp): the panel without the scope, kept in an offscreen
  // framebuffer of the drawable's size and copied into the view for each frame.
  struct PanelLayer {
    unsigned framebuffer = 0;
    unsigned colour = 0;
    unsigned stencil = 0;
    int w = 0;
    int h = 0;
    bool stale = true;    // what it holds is not what the panel shows now
    bool failed = false;  // this context cannot draw offscreen: draw directly
  };
  PanelLayer mLayer;
  void FindPanelLayerFunctions();  // with the context current, when resources are made
  bool PanelLayerReady(int w, int h);
  void BindPanelLayer(bool bound);
  void CopyPanelLayer(int x, int y);
  void WriteScopeToPanelLayer(float scale);
  void DeletePanelLayer();
};

}  // namespace ondrel
