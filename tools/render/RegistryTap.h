#pragma once
// A read-mostly observer of the shared registry. ondrel-render uses it to see what the
// Sender published (its onset envelope, as the editor's scope shows it) and whether the
// Receiver has linked to it. It never claims a slot and never creates or removes the
// segment; the only thing it writes is the registry lock word, taken like any editor does.
#include "registry/RegistryView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct EnvPoint {
  double time;  // seconds from the start of the render (middle of the point's period)
  float value;  // peak onset value of that period
};

class RegistryTap {
 public:
  // Maps the segment this build's plug-in uses, if it exists, belongs to this user and
  // has the registry's size and magic. `why` tells what failed.
  bool Attach(std::string& why);
  bool Attached() const { return mView.Attached(); }

  // Finds the live slot carrying `name` (the Sender's unique name); remembers its id.
  bool FindSender(const char* name, std::string& why);
  bool HasSender() const { return mSenderSlot >= 0; }

  // Collects the envelope points the Sender appended since the last poll. `samplesDone`
  // is the render position after the Sender's latest block: points the plug-in had to
  // drop (registry busy) become gaps instead of shifting later points in time.
  void Poll(uint64_t samplesDone, double sampleRate);

  // Active slots other than the Sender's that follow the Sender; -1 if unknown.
  int FollowersOfSender();
  // Active slots in the registry; -1 if unknown.
  int ActiveSlots();

  const std::vector<EnvPoint>& Points() const { return mPoints; }
  uint64_t LostPoints() const { return mLost; }
  std::string SegmentName() const;

 private:
  ondrel::RegistryView mView;
  int mSenderSlot = -1;
  uint64_t mSenderId = 0;
  uint32_t mReadCount = 0;  // writeCount up to which points have been taken
  uint64_t mNextIndex = 0;  // envelope point index of the next point taken
  uint64_t mLost = 0;
  std::vector<EnvPoint> mPoints;
  std::vector<float> mScratch;
};

}  // namespace render
