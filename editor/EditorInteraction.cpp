// What a press, a drag and a release do on the panel, in design units.
#include "editor/OndrelUI.h"
#include "editor/PanelLayout.h"
#include "editor/SliderScale.h"

#include <chrono>

namespace ondrel {

namespace {
// Double-click window on the instance name, seconds.
constexpr double kDoubleClickSeconds = 0.4;

double SteadySeconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
}

float SliderNormAt(int i, float x) {
  const layout::Rect track = layout::SliderTrack(i);
  return (x - track.x) / track.w;
}

bool IsSlider(int region) { return region >= kRegionSensitivity && region <= kRegionMix; }
}  // namespace

int OndrelUI::HitTest(float x, float y) const {
  if (layout::kGripHit.Contains(x, y)) return kRegionGrip;
  if (layout::kNameHit.Contains(x, y)) return kRegionName;
  if (layout::kPeerBox.Contains(x, y)) return kRegionPeer;
  if (layout::kRoleBox.Contains(x, y)) return kRegionRole;
  for (int i = 0; i < layout::kSliderCount; ++i) {
    if (layout::SliderTrack(i).Contains(x, y)) return i;
  }
  if (layout::kScopeBox.Contains(x, y)) return kRegionScope;
  return kRegionNone;
}

void OndrelUI::HandleClick(float x, float y) {
  const int region = HitTest(x, y);
  switch (region) {
    case kRegionGrip: mDragId = kRegionGrip; return;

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
          mPlugin->RegistryClient().SetRemoteId(row.id);
          char name[kNameSize];
          CopyName(name, row.name);
          mPlugin->SetPersistedPeerName(name);
        }
      } else {
        mRemoteId = 0;
        if (mPlugin != nullptr) {
          mPlugin->RegistryClient().SetRemoteId(0);
          mPlugin->SetPersistedPeerName("");
        }
      }
      return;
    }

    case kRegionRole: {
      int segment = static_cast<int>((x - layout::kRoleBox.x) / layout::kRolePitch);
      if (segment < 0) segment = 0;
      if (segment > layout::kRoleSegments - 1) segment = layout::kRoleSegments - 1;
      // A click is a whole gesture of its own, also when the role does not change. The
      // host may close the editor from any of these calls; the gesture still ends.
      if (EditorDelegate* const instance = mPlugin) {
        instance->BeginParamGesture(kRoleParam);
        instance->SetParamFromUI(kRoleParam, static_cast<double>(segment));
        instance->EndParamGesture(kRoleParam);
      }
      mDragId = kRegionRole;
      return;
    }

    case kRegionSensitivity:
    case kRegionAttack:
    case kRegionRelease:
    case kRegionMix:
      // The slider jumps to the pointer on the press, then follows it while held; the
      // gesture lasts until the release.
      EndSliderGesture();
      mDragId = region;
      if (mPlugin != nullptr) {
        mPlugin->BeginParamGesture(region);
        // An editor closed from the begin has ended the gesture and let go of its instance.
        if (mPlugin != nullptr) {
          mPlugin->SetParamFromUI(region, normToParam(SliderNormAt(region, x), kSliders[region]));
        }
      }
      return;

    default:
      // Scope and empty space capture nothing.
      return;
  }
}

void OndrelUI::HandleDrag(float x, float /*y*/) {
  if (mPlugin == nullptr) return;
  if (!IsSlider(mDragId)) return;
  // Absolute: the value follows the pointer's x; off the track it pins at the nearer end.
  mPlugin->SetParamFromUI(mDragId, normToParam(SliderNormAt(mDragId, x), kSliders[mDragId]));
}

void OndrelUI::HandleRelease() {
  EndSliderGesture();
  mDragId = kRegionNone;
}

void OndrelUI::EndSliderGesture() {
  if (mPlugin != nullptr && IsSlider(mDragId)) mPlugin->EndParamGesture(mDragId);
}

}  // namespace ondrel
