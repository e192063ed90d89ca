// What a press, a drag and a release do on the panel, in design units.
#include "editor/OndrelUI.h"
#include "editor/SliderScale.h"
#include "plugin/Ondrel.h"

#include <chrono>

namespace {
// Double-click window on the instance name, seconds.
constexpr double kDoubleClickSeconds = 0.4;

constexpr float kSliderLeft0 = 56.0f;
constexpr float kSliderPitch = 156.0f;
constexpr float kSliderWidth = 140.0f;

bool Inside(float x, float y, float x0, float x1, float y0, float y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

double SteadySeconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
}

float SliderNormAt(int i, float x) {
  return (x - (kSliderLeft0 + kSliderPitch * static_cast<float>(i))) / kSliderWidth;
}

// The editor writes parameters the way the plug-in's own engine expects them: the value
// (constrained by the parameter) and then the change notification. The host is not told.
void WriteParam(Ondrel* plugin, int index, double value) {
  if (plugin == nullptr) return;
  iplug::IParam* p = plugin->GetParam(index);
  if (p == nullptr) return;
  p->Set(value);
  plugin->OnParamChange(index);
}
}  // namespace

int OndrelUI::HitTest(float x, float y) const {
  if (Inside(x, y, 702, 718, 302, 318)) return kRegionGrip;
  if (Inside(x, y, 180, 540, 2, 32)) return kRegionName;
  if (Inside(x, y, 170, 550, 44, 70)) return kRegionPeer;
  if (Inside(x, y, 216, 504, 152, 176)) return kRegionRole;
  for (int i = 0; i < 4; ++i) {
    const float x0 = kSliderLeft0 + kSliderPitch * static_cast<float>(i);
    if (Inside(x, y, x0, x0 + kSliderWidth, 88, 122)) return i;
  }
  if (Inside(x, y, 16, 704, 208, 304)) return kRegionScope;
  return kRegionNone;
}

void OndrelUI::HandleClick(float x, float y) {
  const int region = HitTest(x, y);
  switch (region) {
    case kRegionGrip:
      mDragId = kRegionGrip;
      return;

    case kRegionName: {
      const double now = SteadySeconds();
      const double prev = mLastNameClickTime;
      mLastNameClickTime = now;
      if (prev >= 0.0 && now - prev < kDoubleClickSeconds) mRenameRequested = 1;
      return;
    }

    case kRegionPeer: {
      mDragId = kRegionPeer;
      if (mPeers.empty()) return;
      size_t next = 0;
      for (size_t k = 0; k < mPeers.size(); ++k) {
        if (mPeers[k].id == mRemoteId) {
          next = k + 1;
          break;
        }
      }
      // The chosen peer's name is persisted with the link, so a reloaded project can find
      // the same peer again even though its instance id will differ.
      if (next < mPeers.size()) {
        const ODInstanceInfo& row = mPeers[next];
        mRemoteId = row.id;
        if (mPlugin != nullptr) {
          mPlugin->mSHM.SetRemoteId(row.id);
          char name[kNameSize];
          CopyName(name, row.name);
          mPlugin->SetPersistedPeerName(name);
        }
      } else {
        mRemoteId = 0;
        if (mPlugin != nullptr) {
          mPlugin->mSHM.SetRemoteId(0);
          mPlugin->SetPersistedPeerName("");
        }
      }
      return;
    }

    case kRegionRole: {
      int segment = static_cast<int>((x - 216.0f) / 96.0f);
      if (segment < 0) segment = 0;
      if (segment > 2) segment = 2;
      WriteParam(mPlugin, kRoleParam, static_cast<double>(segment));
      mDragId = kRegionRole;
      return;
    }

    case kRegionSensitivity:
    case kRegionAttack:
    case kRegionRelease:
    case kRegionMix:
      mDragId = region;
      // The slider jumps to the pointer on the press, then follows it while held.
      WriteParam(mPlugin, region, normToParam(SliderNormAt(region, x), kSliders[region]));
      return;

    default:
      // Scope and empty space capture nothing.
      return;
  }
}

void OndrelUI::HandleDrag(float x, float /*y*/) {
  if (mPlugin == nullptr) return;
  if (mDragId < kRegionSensitivity || mDragId > kRegionMix) return;
  // Absolute: the value follows the pointer's x; off the track it pins at the nearer end.
  WriteParam(mPlugin, mDragId, normToParam(SliderNormAt(mDragId, x), kSliders[mDragId]));
}

void OndrelUI::HandleRelease() { mDragId = kRegionNone; }
