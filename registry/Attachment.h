#pragma once
// Where an instance lives in the registry: the mapping of one segment object, the slot it
// claimed there and its id. A record is immutable once published, so a thread that loaded
// the client's pointer to it sees one consistent place for its whole operation, even while
// the heartbeat thread moves the instance to another object. Records (and their mappings)
// are kept until the client is destroyed: nobody has to know when the audio thread let go
// of an old one.
#include "registry/Registry.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <cstdint>
#include <sys/types.h>

namespace ondrel {

struct Attachment {
  boost::interprocess::shared_memory_object shm;
  boost::interprocess::mapped_region region;
  Registry* reg = nullptr;
  int32_t slot = -1;
  uint64_t id = 0;
  // The object behind the mapping, to tell whether the segment name still refers to it.
  dev_t dev = 0;
  ino_t ino = 0;

  InstanceSlot& Own() const { return reg->slots[slot]; }
  // The slot is still ours (lock held): it may have been freed as stale and claimed by
  // another instance.
  bool OwnsLocked() const { return reg != nullptr && id != 0 && reg->slots[slot].id == id; }
};

}  // namespace ondrel
