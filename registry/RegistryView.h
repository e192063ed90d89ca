#pragma once
// A read-only view of the registry segment for tools that observe it without taking part:
// it never claims a slot and never creates, resizes or removes the segment. It accepts a
// segment under the same rules as the client: owned by this user (fstat of the descriptor),
// of the registry's exact size, and with a published header (magic read with acquire, so
// everything its creator wrote before it is visible). The only byte it ever writes is the
// lock word, through Lock().

#include "registry/RegistryLock.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <string>

namespace ondrel {

class RegistryView {
 public:
  // Maps the segment this build uses. On false `why` says what failed and nothing is mapped.
  bool Attach(std::string& why);
  bool Attached() const { return mRegistry != nullptr; }

  // The mapped registry; read its slots only while holding Lock().
  const Registry* Get() const { return mRegistry; }
  [[nodiscard]] RegistryLock Lock(LockBudget budget) const {
    return RegistryLock(mRegistry, budget);
  }

 private:
  boost::interprocess::shared_memory_object mShm;
  boost::interprocess::mapped_region mRegion;
  Registry* mRegistry = nullptr;
};

}  // namespace ondrel
