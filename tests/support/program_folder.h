// For end-to-end tests: a scratch program folder for the whole test
// process (the program folder is fixed at its first use), and the log the
// program writes there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/paths.h"

namespace quillon::testing_support {

class ScratchProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("QUILLON_HOME", dir_.c_str(), 1);
    ASSERT_EQ(ProgramDir(), dir_ + "/");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 private:
  std::string dir_;
};

// Registers the folder for the test program (once, however many of its
// sources ask); call it at namespace scope.
inline ::testing::Environment* UseScratchProgramFolder() {
  static ::testing::Environment* const folder = ::testing::AddGlobalTestEnvironment(new ScratchProgramFolder);
  return folder;
}

// The program folder's "Error.Log" as it is now.
inline std::string ReadErrorLogFile() {
  std::ifstream in(ProgramDir() + "Error.Log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quillon::testing_support
