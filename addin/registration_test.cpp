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

TEST_F(RegistrationTest, TheRecordNamesTheAddInAndUnregisteringDeletesOnlyIt) {
  std::vector<Args> runs;
  TPackageTool tool;
  tool.Present = true;
  tool.Run = [&](const Args& args) { return runs.push_back(args), 0; };

  EXPECT_EQ(RecordPath(), home_ / ".config/QuillonAddIn/QuillonAddIn.ini");
  ASSERT_EQ(RegisterAddIn({"/opt/q/libQuillonAddIn.so", "/opt/q/quillon-addin", "/opt/q/QuillonAddIn.oxt"}, tool), 0);
  EXPECT_EQ(Recorded("CLSID"), "{C022BF0E-E6A3-401F-A9B3-71C97B242FC5}");
  EXPECT_EQ(Recorded("TypeLib"), "{E656798E-FE53-436C-951D-AEE369E0B3E8}");
  EXPECT_EQ(Recorded("LoadBehavior"), "3");
  EXPECT_EQ(Recorded("Library"), "/opt/q/libQuillonAddIn.so");
  EXPECT_EQ(Recorded("Host"), "/opt/q/quillon-addin");
  EXPECT_THAT(runs, ::testing::ElementsAre(::testing::Contains("/opt/q/QuillonAddIn.oxt")));
  EXPECT_THAT(runs[0], ::testing::Contains("add"));

  // What every start of the main program does, Calc open or not.
  ASSERT_EQ(UnregisterAddIn(), 0);
  EXPECT_FALSE(fs::exists(RecordPath()));
  ASSERT_EQ(UnregisterAddIn(), 0) << "nothing registered";
  EXPECT_EQ(runs.size(), 1u) << "the extension stays";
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

// The user's unregistration removes the extension at once only while no
// LibreOffice runs: taken from under a running one, it aborts at the next
// click of a button.
TEST_F(RegistrationTest, TheExtensionIsRemovedOnlyWhileNoLibreOfficeRuns) {
  const Args remove{"remove", kExtensionID};
  const std::optional<bool> unknown;
  struct Case {
    const char* name;
    bool present, running, waiter_starts;
    int remove_status;
    std::optional<bool> installed;
    TExtensionRemoval outcome;
    std::vector<Args> runs;
    int waiters;
  } const cases[] = {
      {"no LibreOffice installed", false, false, true, 0, true, TExtensionRemoval::kNoOffice, {}, 0},
      {"LibreOffice runs", true, true, true, 0, true, TExtensionRemoval::kWhenOfficeCloses, {}, 1},
      {"the waiter cannot start", true, true, false, 0, true, TExtensionRemoval::kFailed, {}, 1},
      {"removed", true, false, true, 0, true, TExtensionRemoval::kRemoved, {remove}, 0},
      {"none installed", true, false, true, 1, false, TExtensionRemoval::kRemoved, {remove}, 0},
      {"removal refused", true, false, true, 1, true, TExtensionRemoval::kFailed, {remove}, 0},
      {"the profile busy", true, false, true, 1, unknown, TExtensionRemoval::kFailed, {remove}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Args> runs;
    int waiters = 0;
    TPackageTool tool;
    tool.Present = c.present;
    tool.Run = [&](const Args& args) {
      runs.push_back(args);
      return c.remove_status;
    };
    tool.Installed = [&] { return c.installed; };
    tool.OfficeRunning = [&] { return c.running; };
    tool.StartRemovalWhenOfficeCloses = [&] { return ++waiters, c.waiter_starts; };
    EXPECT_EQ(RemoveExtension(tool), c.outcome);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(waiters, c.waiters);
  }
}

// The waiter removes the extension once LibreOffice has ended, unless the
// add-in was registered again meanwhile; a removal that fails (another
// unopkg holds the profile) is tried again.
TEST_F(RegistrationTest, TheWaiterRemovesTheExtensionAfterLibreOfficeUnlessRegisteredAgain) {
  for (const bool registered_again : {false, true}) {
    SCOPED_TRACE(registered_again ? "registered again" : "still unregistered");
    std::vector<Args> runs;
    int looks = 0;
    TPackageTool tool;
    tool.Present = true;
    tool.Run = [&](const Args& args) {
      runs.push_back(args);
      // The first removal finds the profile busy.
      return runs.size() == 1 && args[0] == "remove" ? 1 : 0;
    };
    tool.Installed = [] { return std::optional<bool>(); };
    tool.OfficeRunning = [&] {
      // LibreOffice ends after the third look; the registration comes back
      // while it still runs.
      if (++looks == 2 && registered_again) {
        EXPECT_EQ(RegisterAddIn({"/l.so", "/h", "/e.oxt"}, tool), 0);
      }
      return looks < 3;
    };
    EXPECT_EQ(RemoveExtensionWhenOfficeCloses(tool, std::chrono::milliseconds(1)), 0);
    if (registered_again) {
      EXPECT_EQ(looks, 3);
      EXPECT_THAT(runs, ::testing::ElementsAre(::testing::Contains("add")));
      ASSERT_EQ(UnregisterAddIn(), 0);
    } else {
      EXPECT_EQ(looks, 4);
      const Args remove{"remove", kExtensionID};
      EXPECT_EQ(runs, (std::vector<Args>{remove, remove}));
    }
  }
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

  static constexpr uid_t kNobody = 65534;
};

// The real library, host and LibreOffice's package manager: the library's
// unregistration (what the main program runs at every start, through the
// common library's OLERegister) deletes the record and leaves the
// extension; the host's --unregister removes both.
TEST_F(LibreOfficeUserTest, TheHostsUnregisterRemovesTheExtensionAndTheLibrarysLeavesIt) {
  if (platform::FindInPath("unopkg").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  const fs::path bin = std::getenv("QUILLON_BIN_DIR");
  const fs::path library = bin / kLibraryFileName;
  ASSERT_TRUE(fs::exists(library));
  const std::string host = (bin / kHostFileName).string();
  auto ole = [&](int mode) { return AsUser([&] { return kz::OLERegister(library, mode) ? 0 : 1; }); };
  auto run_host = [&](const char* option) { return AsUser([&] { return platform::RunProgram(host, {option}); }); };

  ASSERT_EQ(ole(1), 0);
  EXPECT_EQ(fs::canonical(Recorded("Library")), fs::canonical(library));
  EXPECT_EQ(fs::canonical(Recorded("Host")), fs::canonical(host));
  EXPECT_THAT(ListedExtensions(), ::testing::HasSubstr(kExtensionID));
  ASSERT_EQ(ole(0), 0);
  EXPECT_FALSE(fs::exists(RecordPath()));
  EXPECT_THAT(ListedExtensions(), ::testing::HasSubstr(kExtensionID)) << "a start of the main program removed it";

  ASSERT_EQ(run_host("--register"), 0);
  EXPECT_EQ(fs::canonical(Recorded("Host")), fs::canonical(host));
  ASSERT_EQ(run_host("--unregister"), 0);
  EXPECT_FALSE(fs::exists(RecordPath()));
  EXPECT_THAT(ListedExtensions(), ::testing::Not(::testing::HasSubstr(kExtensionID)));

  // Again, with nothing registered and nothing installed: still success.
  ASSERT_EQ(run_host("--unregister"), 0);
  ASSERT_EQ(ole(0), 0);
}

}  // namespace
}  // namespace quillon::addin
