// The main of every test program: GoogleTest's, plus the removal of the program's registry
// segment after the last test.
#include "SegmentCleanup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ondrel_test::InstallSegmentCleanup();
  return RUN_ALL_TESTS();
}
