#pragma once
// What the registry client needs to know about the named object itself, apart from the
// bytes inside it: who owns it, how big it is, and which object a name refers to right now.
// Internal to the registry; nothing here is part of the cross-process format.

#include "registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace boost::interprocess {
class shared_memory_object;
}

namespace ondrel::registry_detail {

// The longest object name every system we ship on accepts: macOS takes at most 31
// characters for a shared-memory name, and the library puts a '/' in front of ours.
inline constexpr size_t kMaxObjectName = 30;

// `name` itself when it fits `limit`; otherwise its first characters followed by '_' and
// eight hex digits of a hash of the whole name, `limit` characters in all. The same name
// always gives the same result, in every process, and different names stay apart.
std::string FitObjectName(const std::string& name, size_t limit = kMaxObjectName);

// Whether an object of `size` bytes is the registry's size. Where shared-memory objects are
// sized in whole pages (macOS), the system reports the size rounded up to the page: that is
// the same object, not a malformed one.
bool IsRegistrySize(uint64_t size);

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
// (Where the system gives shared-memory objects no inode, both read 0 and the name is
// removed as it would be without the check.)
void RemoveIfSame(const char* name, const ObjectStat& seen);

// The header words that publish a segment, read and written across processes.
uint32_t LoadMagic(const Registry* reg);
uint32_t LoadVersion(const Registry* reg);
void PublishMagic(Registry* reg);

inline bool HeaderValid(const Registry* reg) {
  return LoadMagic(reg) == kRegistryMagic && LoadVersion(reg) == kRegistryVersion;
}

}  // namespace ondrel::registry_detail
