// What the tests of the shell and of its modules share: a scratch program
// folder for the whole test program (the program folder is fixed at its
// first use), and an application context that touches no add-in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "core/config/app_context.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<platform::TempDir>("quillon-app-home");
    runtime_ = std::make_unique<platform::TempDir>("quillon-app-runtime");
    ::setenv("QUILLON_HOME", home_->path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
  }
  void TearDown() override {
    home_.reset();
    runtime_.reset();
  }

 private:
  std::unique_ptr<platform::TempDir> home_, runtime_;
};
inline ::testing::Environment* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

inline AppContext::Options QuietContext() {
  AppContext::Options options;
  options.register_library = [](const std::string&, int) {};
  return options;
}

// A folder as the code takes it: text ending in "/".
inline std::string Folder(const platform::TempDir& dir) { return dir.path().string() + "/"; }

}  // namespace quillon::testing
