/*
 * Opens the existing segment, checks it step by step while everything is still held in locals, and
 * moves the result into the view only at the end, so a failed attempt leaves the view as it was.
 */
#include "registry/RegistryView.h"

#include "registry/OndrelSHM.h"
#include "registry/SegmentFile.h"

#include <unistd.h>

namespace ondrel {

namespace bip = boost::interprocess;
using namespace registry_detail;

bool RegistryView::Attach(std::string& why) {
  const char* name = OndrelSHM::SegmentName();
  try {
    bip::shared_memory_object shm(bip::open_only, name, bip::read_write);
    ObjectStat st;
    if (!StatObject(shm, st)) {
      why = "cannot inspect the registry segment";
      return false;
    }
    // Same rule as the client: another user's segment is not ours to touch.
    if (st.uid != geteuid()) {
      why = "the registry segment belongs to another user";
      return false;
    }
    if (st.size != kRegistrySize) {
      why = "the registry segment has the wrong size";
      return false;
    }
    // Read-write even for an observer, because Lock() has to store into the mapped lock word.
    bip::mapped_region region(shm, bip::read_write, 0, kRegistrySize);
    auto* reg = static_cast<Registry*>(region.get_address());
    if (!HeaderValid(reg)) {
      why = "the registry segment has an unknown format or is not initialised yet";
      return false;
    }
    // Swapping keeps the mapping at its address, so reg stays valid; any earlier mapping passes to
    // the locals and is released on return.
    mShm.swap(shm);
    mRegion.swap(region);
    mRegistry = reg;
    return true;
  } catch (const bip::interprocess_exception& e) {
    why = std::string("cannot open the registry segment '") + name + "': " + e.what();
    return false;
  }
}

}  // namespace ondrel
