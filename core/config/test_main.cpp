// Runs this folder's tests with the program folder in a scratch folder, so
// that Error.Log and the other program files never land in the build tree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quillon::testing::ScratchDir home;
  ::setenv("QUILLON_HOME", home.str().c_str(), 1);
  return RUN_ALL_TESTS();
}
