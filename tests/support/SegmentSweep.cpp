// Runs after the whole test suite: finds, reports and removes the registry objects its tests
// left behind (a test that crashed or was killed never reached its own cleanup), and fails
// when there were any, since every test program removes its own.
//
// Arguments: the segment suffixes of the suite's test programs. Only the test build's
// registry name itself and that name plus one of these suffixes are looked at: objects of
// other builds that share a longer prefix (another build directory's tests, a DAW) stay.

#include "registry/OndrelSHM.h"
#include "registry/SegmentFile.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace ondrel;

namespace {

bool Tame(const char* suffix) {
  if (std::strlen(suffix) > 40) return false;
  for (const char* p = suffix; *p != '\0'; ++p) {
    const char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

bool Exists(const std::string& name) {
  const int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef ONDREL_TEST_SEAMS
  std::fprintf(stderr, "segment sweep: not a test build, nothing is removed\n");
  return 2;
#else
  const std::string base = OndrelSHM::SegmentName();
  std::vector<std::string> names{base};
  for (int i = 1; i < argc; ++i) {
    // A suffix the segment name would filter could never match the object a test made.
    if (!Tame(argv[i])) {
      std::fprintf(stderr, "segment sweep: suffix '%s' is not one a test segment carries\n",
                   argv[i]);
      return 2;
    }
    // Test programs fit their names to the shortest system limit; so must the sweep.
    names.push_back(registry_detail::FitObjectName(base + argv[i]));
  }
  int left = 0;
  for (const std::string& name : names) {
    if (!Exists(name)) continue;
    ++left;
    const bool removed = boost::interprocess::shared_memory_object::remove(name.c_str());
    std::printf("left behind by a test: %s (%s)\n", name.c_str(),
                removed ? "removed now" : "could not be removed");
  }
  if (left > 0) {
    std::printf("%d registry object(s) outlived their test program\n", left);
    return 1;
  }
  std::printf("no registry object of %s's %d test programs is left\n", base.c_str(), argc - 1);
  return 0;
#endif
}
