#pragma once
// What the registry client needs to know about the named object itself, apart from the
// bytes inside it: who owns it, how big it is, and which object a name refers to right now.
// Internal to the registry; nothing here is part of the cross-process format.

#include "registry/Registry.h"

#include <cstdint>
#include <sys/types.h>

namespace boost::interprocess {
class shared_memory_object;
}

namespace ondrel_registry {

struct ObjectStat {
  uint64_t size = 0;
  uid_t uid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// fstat on the object's handle, repeated while a signal interrupts it.
bool StatObject(const boost::interprocess::shared_memory_object& obj, ObjectStat& st);

// A creator truncates right after its exclusive creation; a small object is given a short
// while (about 200 ms) to reach its full size before anyone calls it malformed. Leaves the
// last size seen in st.size; false when the handle could no longer be examined.
bool WaitWhileSmall(const boost::interprocess::shared_memory_object& obj, ObjectStat& st);

// Removes `name` only if it still refers to the object described by `seen`: a process that
// judged an object unusable must not remove a newer one that someone else has just made.
void RemoveIfSame(const char* name, const ObjectStat& seen);

// The header words that publish a segment, read and written across processes.
uint32_t LoadMagic(const Registry* reg);
uint32_t LoadVersion(const Registry* reg);
void PublishMagic(Registry* reg);

inline bool HeaderValid(const Registry* reg) {
  return LoadMagic(reg) == kRegistryMagic && LoadVersion(reg) == kRegistryVersion;
}

}  // namespace ondrel_registry
