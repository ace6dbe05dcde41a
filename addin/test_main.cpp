// Runs the add-in's tests with the host's program folder in a scratch
// folder, so that Error.Log never lands in the build tree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/temp_dir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quillon::platform::TempDir home("addin-home");
  ::setenv("QUILLON_HOME", home.path().c_str(), 1);
  return RUN_ALL_TESTS();
}
