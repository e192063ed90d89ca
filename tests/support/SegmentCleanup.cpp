#include "SegmentCleanup.h"

#include "registry/OndrelSHM.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ondrel;

namespace ondrel_test {

#ifdef ONDREL_TEST_SEAMS
namespace {

pid_t sOwner = 0;
// A copy made at install time: the exit handler runs after static objects constructed later
// (the name's own string among them) are already gone.
char sName[256] = {};

void RemoveOwnSegment() {
  if (sOwner == 0 || ::getpid() != sOwner || sName[0] == '\0') return;
  boost::interprocess::shared_memory_object::remove(sName);
}

class SegmentCleanupEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { RemoveOwnSegment(); }
};

}  // namespace

void InstallSegmentCleanup() {
  if (sOwner != 0) return;
  sOwner = ::getpid();
  std::snprintf(sName, sizeof sName, "%s", OndrelSHM::SegmentName());
  ::testing::AddGlobalTestEnvironment(new SegmentCleanupEnvironment);
  std::atexit(RemoveOwnSegment);
}
#else
// Without the test seams the name is the one a DAW's instances share: never removed.
void InstallSegmentCleanup() {}
#endif

}  // namespace ondrel_test
