#include "addin/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "kzcommon/system.h"
#include "platform/orphan_start.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "platform/temp_dir.h"

namespace quillon::addin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A user of their own: the record and LibreOffice's profile live in it.
class RegistrationTest : public ::testing::Test {
 protected:
  RegistrationTest() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  }
  ~RegistrationTest() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  std::string Recorded(const char* key) const {
    return platform::ReadProfileString(RecordPath(), kProgID, key, "<missing>");
  }

  platform::TempDir home_{"addin-user"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(RegistrationTest, TheRecordNamesTheAddInAndTheExtensionFollowsIt) {
  std::vector<Args> runs, starts;
  TPackageTool tool;
  tool.Present = true;
  tool.Run = [&](const Args& args) { return runs.push_back(args), 0; };
  tool.Start = [&](const Args& args) { return starts.push_back(args), true; };

  EXPECT_EQ(RecordPath(), home_ / ".config/QuillonAddIn/QuillonAddIn.ini");
  ASSERT_EQ(RegisterAddIn({"/opt/q/libQuillonAddIn.so", "/opt/q/quillon-addin", "/opt/q/QuillonAddIn.oxt"}, tool), 0);
  EXPECT_EQ(Recorded("CLSID"), "{C022BF0E-E6A3-401F-A9B3-71C97B242FC5}");
  EXPECT_EQ(Recorded("TypeLib"), "{E656798E-FE53-436C-951D-AEE369E0B3E8}");
  EXPECT_EQ(Recorded("LoadBehavior"), "3");
  EXPECT_EQ(Recorded("Library"), "/opt/q/libQuillonAddIn.so");
  EXPECT_EQ(Recorded("Host"), "/opt/q/quillon-addin");
  EXPECT_THAT(runs, ::testing::ElementsAre(::testing::Contains("/opt/q/QuillonAddIn.oxt")));
  EXPECT_THAT(runs[0], ::testing::Contains("add"));

  ASSERT_EQ(UnregisterAddIn(tool), 0);
  EXPECT_FALSE(fs::exists(RecordPath()));
  EXPECT_THAT(starts, ::testing::ElementsAre(Args{"remove", kExtensionID}));

  // Nothing registered: success at once, nothing started.
  ASSERT_EQ(UnregisterAddIn(tool), 0);
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(RegistrationTest, WithoutLibreOfficeOnlyTheRecordIsWritten) {
  TPackageTool tool;
  tool.Present = false;
  tool.Run = [](const Args&) -> int { ADD_FAILURE() << "no package tool to run"; return 1; };
  ASSERT_EQ(RegisterAddIn({"/l.so", "/h", "/e.oxt"}, tool), 0);
  EXPECT_EQ(Recorded("Host"), "/h");
  tool.Present = true;
  tool.Run = [](const Args&) { return 3; };
  EXPECT_NE(RegisterAddIn({"/l.so", "/h", "/e.oxt"}, tool), 0) << "an extension that did not install";
}

// LibreOffice's package manager refuses the superuser a per-user
// installation: a test run as root registers as "nobody", in a home that
// belongs to it.
class LibreOfficeUserTest : public RegistrationTest {
 protected:
  LibreOfficeUserTest() {
    if (::geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
        EXPECT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
      EXPECT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
    }
  }

  // Runs `work` in a child process as the user of the home; its result is
  // the child's exit status.
  static int AsUser(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(99);
      ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string ListedExtensions() const {
    const fs::path out = home_ / "listed.txt";
    const std::string command = platform::FindInPath("unopkg").string() + " list > '" + out.string() + "' 2>&1";
    AsUser([&] { return std::system(command.c_str()) == 0 ? 0 : 1; });
    return platform::ReadFileBytes(out).value_or("");
  }

  bool WaitUntilUnlisted() const {
    // Listing while the removal holds the profile can fail: look again.
    for (int i = 0; i < 60; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (ListedExtensions().find(kExtensionID) == std::string::npos) return true;
    }
    return false;
  }

  static constexpr uid_t kNobody = 65534;
};

// The real library and LibreOffice's package manager, through the common
// library's OLERegister and through the host's options.
TEST_F(LibreOfficeUserTest, RegisteringTheLibraryInstallsTheCalcExtensionAndUnregisteringRemovesIt) {
  if (platform::FindInPath("unopkg").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  const fs::path bin = std::getenv("QUILLON_BIN_DIR");
  const fs::path library = bin / kLibraryFileName;
  ASSERT_TRUE(fs::exists(library));
  const std::string host = (bin / kHostFileName).string();
  const struct {
    const char* name;
    std::function<int(int mode)> call;
  } ways[] = {
      {"OLERegister", [&](int mode) { return kz::OLERegister(library, mode) ? 0 : 1; }},
      {"the host", [&](int mode) { return platform::RunProgram(host, {mode == 1 ? "--register" : "--unregister"}); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_EQ(AsUser([&] { return way.call(1); }), 0);
    EXPECT_EQ(fs::canonical(Recorded("Library")), fs::canonical(library));
    EXPECT_EQ(fs::canonical(Recorded("Host")), fs::canonical(host));
    EXPECT_THAT(ListedExtensions(), ::testing::HasSubstr(kExtensionID));

    ASSERT_EQ(AsUser([&] { return way.call(0); }), 0);
    EXPECT_FALSE(fs::exists(RecordPath()));
    EXPECT_TRUE(WaitUntilUnlisted()) << "the extension's removal runs detached";

    // Again, with nothing registered: still success.
    ASSERT_EQ(AsUser([&] { return way.call(0); }), 0);
  }
}

}  // namespace
}  // namespace quillon::addin
