#pragma once
// A benchmark's own registry segment: it never meets a running DAW's registry or a test
// run's, and it is removed when the benchmark exits, so a bench run leaves nothing behind.
#include "registry/OndrelSHM.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <cstdlib>

namespace ondrel_bench {

// Call first in main, before anything opens the registry.
inline void UseOwnSegment(const char* suffix) {
  setenv("ONDREL_REGISTRY_SUFFIX", suffix, 0);
  // The name is made before the exit handler is registered: statics made after it are
  // destroyed before it runs, and the handler would read a name that is gone.
  ondrel::OndrelSHM::SegmentName();
  std::atexit(
      [] { boost::interprocess::shared_memory_object::remove(ondrel::OndrelSHM::SegmentName()); });
}

}  // namespace ondrel_bench
