// When the panel is drawn. A frame costs milliseconds of CPU on a software renderer, so
// an editor draws only when what it shows has changed and only while its view can be
// seen: an idle or hidden editor costs next to nothing.
//
// The redisplay is posted from the update event (see EditorEvents.cpp), never from the
// tick itself: a redisplay posted outside Pugl's event handling can miss the update that
// follows it. Exposes from the window system (a window mapped again, uncovered) are
// drawn whatever this says: their pixels are gone.
#include "editor/EditorTestSeams.h"
#include "editor/OndrelUI.h"

#include <cstring>

namespace ondrel {

#ifdef ONDREL_TEST_SEAMS
namespace {
bool sRedrawEveryTick = false;
}
namespace test_seams {
void SetRedrawEveryTick(bool every) { sRedrawEveryTick = every; }
}  // namespace test_seams
#endif

bool OndrelUI::WantsFrame() const {
#ifdef ONDREL_TEST_SEAMS
  if (sRedrawEveryTick) return true;
#endif
  return mViewable && (mDirty || mScopeDirty || ShownChanged());
}

// What the panel reads from its instance and from the pointer, against what the last
// frame showed. Peers, the followed peer and the scope are compared where the tick
// refreshes them (PeerList.cpp).
bool OndrelUI::ShownChanged() const {
  if (!mShown.valid || mPlugin == nullptr) return true;
  if (mShown.dragId != mDragId || mShown.hoverId != mHoverId) return true;
  if (mShown.remoteId != mRemoteId) return true;
  for (int i = 0; i < kNumParams; ++i) {
    if (mShown.params[i] != mPlugin->ParamValue(i)) return true;
  }
  return std::strncmp(mShown.name, mPlugin->InstanceName(), kNameSize - 1) != 0 ||
         std::strncmp(mShown.peerName, mPlugin->PersistedPeerName(), kNameSize - 1) != 0;
}

void OndrelUI::RecordShown() {
  mDirty = false;
  mScopeDirty = false;
  ++mFramesDrawn;
  if (mPlugin == nullptr) {
    mShown.valid = false;
    return;
  }
  mShown.valid = true;
  mShown.dragId = mDragId;
  mShown.hoverId = mHoverId;
  mShown.remoteId = mRemoteId;
  for (int i = 0; i < kNumParams; ++i) mShown.params[i] = mPlugin->ParamValue(i);
  std::strncpy(mShown.name, mPlugin->InstanceName(), kNameSize - 1);
  std::strncpy(mShown.peerName, mPlugin->PersistedPeerName(), kNameSize - 1);
}

}  // namespace ondrel
