// A click through the library's entry table, in this process: the library
// copied into a program folder of its own (so that it finds the program
// there), the login answered by the simulator and driven like a user, and
// a fake main window listening on the account's socket.
#include <dlfcn.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>

#include "addin/click.h"
#include "addin/quillon_addin.h"
#include "addin/registration.h"
#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "platform/local_channel.h"
#include "platform/temp_dir.h"
#include "screenshot_check.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::addin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own runtime folder, program folder and simulator. The program folder holds
// copies of the library and libKZCommon.so, a shell script named quillon, and a configuration
// whose address is the simulator's. The library therefore finds everything beside itself.
class AddInClickTest : public ::testing::Test {
 protected:
  AddInClickTest() {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    sim_.Start();
    // The folder of the built library comes from QUILLON_BIN_DIR, which the run must set.
    const fs::path bin = std::getenv("QUILLON_BIN_DIR");
    for (const char* file : {kLibraryFileName, "libKZCommon.so"}) fs::copy_file(bin / file, program_ / file);
    // Only its being a regular file matters to RunClick's check.
    platform::WriteFileBytes(program_ / "quillon", "#!/bin/sh\n");
    platform::WriteFileBytes(program_ / "IMServerCfg.db",
                             kz::Compress("[VestaZURWs]\r\nVDS3rdURL=" + sim_.VDS3rdUrl() + "\r\n"));
  }
  ~AddInClickTest() override {
    // RTLD_NODELETE keeps the code mapped after this close.
    if (library_) ::dlclose(library_);
    ::unsetenv("XDG_RUNTIME_DIR");
  }

  // Loads the copied library and asks DllGetClassObject for its entry table. An unknown class id
  // must be refused and the add-in's id accepted.
  const QuillonAddInEntries* Entries() {
    // Kept mapped after the close, as the host keeps it: what the library
    // set up for the process (the modules it opened) lives on.
    library_ = ::dlopen((program_ / kLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_TRUE(library_) << ::dlerror();
    if (!library_) return nullptr;
    using Get = int32_t (*)(const char*, const char*, void**);
    auto get = reinterpret_cast<Get>(::dlsym(library_, "DllGetClassObject"));
    void* object = nullptr;
    EXPECT_EQ(get("{00000000-0000-0000-0000-000000000000}", nullptr, &object), QUILLON_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(get("{c022bf0e-e6a3-401f-a9b3-71c97b242fc5}", nullptr, &object), QUILLON_S_OK);
    return static_cast<const QuillonAddInEntries*>(object);
  }

  // Answers the modal windows while a click runs: the login once with the
  // demo account, a message box by closing it (after noting its text).
  void AnswerModals() {
    // Polls every 20 ms because the modal windows run their own event loops inside the click.
    answer_.setInterval(20);
    QObject::connect(&answer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* name = modal->findChild<QComboBox*>("cboUserName")) {
        // Only the first login dialog is filled in; later ones are left alone.
        if (logins_++ > 0) return;
        name->setEditText("demo");
        modal->findChild<QLineEdit*>("edtUserPwd")->setText("demo123");
        QTest::mouseClick(modal->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        return;
      }
      // Any other modal counts as a message box. Its label texts are noted and it is closed, so
      // the test can assert that none appeared.
      for (QLabel* label : modal->findChildren<QLabel*>()) messages_.push_back(label->text().toStdString());
      modal->close();
    });
    answer_.start();
  }

  platform::TempDir runtime_{"addin-runtime"};
  platform::TempDir program_{"addin-program"};
  sim::ProviderSimulator sim_;
  void* library_ = nullptr;
  QTimer answer_;
  int logins_ = 0;
  std::vector<std::string> messages_;
};

TEST_F(AddInClickTest, AClickLogsInWritesTheFileAndTellsTheRunningWindow) {
  const QuillonAddInEntries* entries = Entries();
  ASSERT_TRUE(entries);
  // The size field lets a caller check the table's layout against its own header.
  ASSERT_EQ(entries->size, sizeof(QuillonAddInEntries));
  // A listener on the demo account's channel makes the post succeed, so the quillon script is
  // never started.
  auto listener = platform::TChannelListener::Listen(
      platform::ChannelSocketPath(platform::MainWindowChannelName("demo@quillon.example")));
  ASSERT_TRUE(listener);

  // ReadSelectedRows gives one line per row, with the row separator after the first cell.
  const std::string lines = ReadSelectedRows("1380,\r\n1390,1391\r\n");
  const QuillonSelectionText selection{lines.data(), static_cast<int64_t>(lines.size())};
  AnswerModals();
  // Blocks until the click ends; the timer answers the login meanwhile.
  ASSERT_EQ(entries->adxCommandBar1Controls1Click(&selection), QUILLON_S_OK);
  answer_.stop();
  EXPECT_GE(logins_, 1);
  EXPECT_THAT(messages_, ::testing::IsEmpty());
  // The empty second cell of the first row leaves nothing after its separator.
  EXPECT_EQ(platform::ReadFileBytes(program_ / "exceladdtmp.txt").value_or(""),
            "1380\\^@^\\\r\n1390\\^@^\\1391\r\n");

  // The post comes on a new connection; 2 s bounds each wait.
  auto peer = listener->Accept(2s);
  ASSERT_TRUE(peer);
  platform::TChannelFrame frame;
  ASSERT_TRUE(peer->Read(frame, 2s));
  // The third field 1 stands for any mode other than the send mode.
  EXPECT_EQ(frame, (platform::TChannelFrame{1424, 0, 1, ""}));
}

// A selection the entries cannot read is refused before anything shows.
TEST_F(AddInClickTest, TheEntriesRefuseASelectionTheyCannotRead) {
  const QuillonAddInEntries* entries = Entries();
  ASSERT_TRUE(entries);
  // A null text with a positive size and a negative size are both refused as bad pointers.
  const QuillonSelectionText no_text{nullptr, 4}, negative{"1380", -1};
  // Both buttons go through Click's check, which runs before any window or file.
  for (auto click : {entries->adxCommandBar1Controls0Click, entries->adxCommandBar1Controls1Click}) {
    EXPECT_EQ(click(nullptr), QUILLON_E_POINTER);
    EXPECT_EQ(click(&no_text), QUILLON_E_POINTER);
    EXPECT_EQ(click(&negative), QUILLON_E_POINTER);
  }
  EXPECT_FALSE(fs::exists(program_ / "exceladdtmp.txt"));
}

// The checks before the login stop the click with their messages.
TEST_F(AddInClickTest, TheChecksStopTheClickWithTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* csv;
    const char* message;
  } cases[] = {
      {"no configuration", [](const fs::path& p) { fs::remove(p / "IMServerCfg.db"); }, "1380", kNoConfigFile},
      {"no program", [](const fs::path& p) { fs::remove(p / "quillon"); }, "1380", kNotInstalled},
      {"an empty selection", [](const fs::path&) {}, ",\r\n", kNothingSelected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder with both files present; prepare then removes one of them.
    platform::TempDir program("addin-checks");
    platform::WriteFileBytes(program / "quillon", "");
    // A configuration without the address is enough, since the checks only test that the file
    // exists.
    platform::WriteFileBytes(program / "IMServerCfg.db", kz::Compress("[SMS]\r\n"));
    c.prepare(program.path());
    std::vector<std::string> shown;
    TClickServices services;
    services.ProgramDir = [&] { return program.path().string() + "/"; };
    services.Message = [&](const std::string& text) { shown.push_back(text); };
    // Fails the test if it is reached, proving that every check runs before the login.
    services.Login = [](const std::string&, TUserInfo&) -> bool {
      ADD_FAILURE() << "no login after a failed check";
      return false;
    };
    // ReadSelectedCells of ",\r\n" gives no lines, which is the empty selection case.
    EXPECT_FALSE(RunClick(ReadSelectedCells(c.csv), kHandOffModeSend, services));
    EXPECT_THAT(shown, ::testing::ElementsAre(c.message));
    EXPECT_FALSE(fs::exists(program / "exceladdtmp.txt"));
  }
}

// The fixture's files are in place, so every check passes and only the login fails.
TEST_F(AddInClickTest, ACancelledLoginStopsTheClickSilently) {
  TClickServices services;
  services.ProgramDir = [this] { return program_.path().string() + "/"; };
  // Any message fails the test, because a cancel must be silent.
  services.Message = [](const std::string& text) { ADD_FAILURE() << text; };
  services.Login = [](const std::string&, TUserInfo&) { return false; };
  EXPECT_FALSE(RunClick(ReadSelectedCells("1380"), kHandOffModeSend, services));
  // No hand-off file appears, since writing comes after the login.
  EXPECT_FALSE(fs::exists(program_ / "exceladdtmp.txt"));
}

}  // namespace
}  // namespace quillon::addin
