// The main window's timers and the messages of other programs, through the
// window itself: each message comes from a sender in a second process over
// the account's channel.
#include "app/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app/demo_home.h"
#include "core/db/data_module.h"
#include "gui/qt_dispatcher.h"
#include "platform/file_io.h"
#include "platform/local_channel.h"
#include "qt_test_support.h"
#include "screenshot_check.h"
#include "test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;

// Each test gets a fresh program folder and lock folder, so the window's files and its channel
// never meet those of another test.
class MainWindowTimersTest : public ::testing::Test {
 protected:
  MainWindowTimersTest() : context_(testing::QuietContext()) {}

  // The folder of the running test binary, read through the /proc/self/exe link, with a trailing
  // slash added because PrepareProgramFolder is handed it as a folder prefix.
  static std::string BinDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  }

  // A window started from a command line for `jid`, with a group-send page
  // that keeps what it is handed.
  std::unique_ptr<TfrmQuillon> StartWindow(const std::string& jid = "u5@example") {
    // The login state is written before the window is built, so StartUp reads a command-line start
    // for `jid`; the same `jid` names the channel the tests send to.
    std::string error;
    EXPECT_TRUE(PrepareProgramFolder(testing::Folder(program_), TServerSettings{}, BinDir(), &error)) << error;
    context_.LoginState().Update([&](T3GInfo& l) {
      l.NoCommandLine = 0;
      l.JID = jid;
      l.LoginName = "demo";
      l.Module2Account = "m2";
    });
    TfrmQuillon::Options options;
    options.ProgramDir = testing::Folder(program_);
    options.LockDir = locks_.path();
    options.Services = provider_.Services(false);
    // The group-send page is registered before StartUp and replaces the real one. HandOff joins
    // the numbers and the content with "|" so one string shows both: numbers
    // "13800000001\n13800000002" and empty content give "13800000001\n13800000002|".
    auto w = std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
    TModulePage page;
    page.Create = [](QWidget* panel) {
      auto* edit = new QPlainTextEdit(panel);
      edit->setObjectName(QStringLiteral("handed"));
      return edit;
    };
    page.HandOff = [](QWidget* form, const std::string& numbers, const std::string& content) {
      static_cast<QPlainTextEdit*>(form)->setPlainText(QString::fromStdString(numbers + "|" + content));
    };
    w->RegisterPage(kModuleGroupSend, page);
    EXPECT_TRUE(w->StartUp());
    return w;
  }

  // Sends the frame from a child process and keeps the window's loop
  // running until the child has its answer; the child's exit status says
  // whether it got one.
  static int SendFromChild(const std::filesystem::path& socket, platform::TChannelFrame frame) {
    // The child only sends and waits for the answer, so that the parent's event loop stays free to
    // receive. `_exit` skips atexit handlers and static destructors, which belong to the parent's
    // copied state.
    const pid_t child = ::fork();
    if (child == 0) {
      const auto answer = platform::SendChannelMessage(socket, frame, 3s);
      ::_exit(answer ? 0 : 1);
    }
    int status = 0;
    // The loop polls 400 times at 10 ms, about 4 s, which is longer than the child's 3 s send
    // timeout. qWait keeps the window's loop running between polls; a blocking waitpid would stall
    // the answer until the child timed out.
    for (int i = 0; i < 400; ++i) {
      QTest::qWait(10);
      if (::waitpid(child, &status, WNOHANG) == child) {
        QTest::qWait(20);  // the window handles the message from its loop
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // A child that had to be killed counts as failed, the same as an abnormal exit, so every `==
    // 0` check fails on it.
    return -1;
  }

  // locks_ holds the channel's socket, as the first test checks through ChannelSocketPathIn.
  platform::TempDir program_, locks_;
  AppContext context_;
  QtDispatcher dispatcher_;
  FakeProvider provider_;
};

TEST_F(MainWindowTimersTest, TheWindowListensUnderTheAccountsOneName) {
  auto w = StartWindow();
  EXPECT_EQ(w->ChannelPath(), platform::ChannelSocketPathIn(locks_.path(), platform::MainWindowChannelName("u5@example")));
  // A second program for the same account finds it there.
  ASSERT_EQ(SendFromChild(w->ChannelPath(), {kMsgUnused, 0, 0, {}}), 0);
}

TEST_F(MainWindowTimersTest, ALongAccountNameStillGivesAChannel) {
  auto w = StartWindow(std::string(200, 'j') + "@example");
  // The account name alone runs past 200 characters; the window must still produce a channel path
  // that a sender can reach.
  ASSERT_FALSE(w->ChannelPath().empty());
  EXPECT_EQ(SendFromChild(w->ChannelPath(), {kMsgUnused, 0, 0, {}}), 0);
}

TEST_F(MainWindowTimersTest, HandOffByMessageFillsTheGroupSendPage) {
  auto w = StartWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  const auto file = std::filesystem::path(testing::Folder(program_)) / kHandOffFileName;
  ASSERT_TRUE(platform::WriteFileBytes(file, "13800000001,13800000002\r\n"));
  ASSERT_EQ(SendFromChild(w->ChannelPath(), {kMsgExcelHandOff, 0, 0, {}}), 0);
  EXPECT_EQ(w->CurrentModule(), kModuleGroupSend);
  auto* edit = w->findChild<QPlainTextEdit*>(QStringLiteral("handed"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->toPlainText(), "13800000001\n13800000002|");
  EXPECT_EQ(w->lbButtomInfo->text(), "当前选择：短信发送");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The add-in's personalised send has no page here: the window says so and
// the file stays for when it has one.
TEST_F(MainWindowTimersTest, AHandOffNoPageTakesIsNamedAndKept) {
  auto w = StartWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  const auto file = std::filesystem::path(testing::Folder(program_)) / kHandOffFileName;
  ASSERT_TRUE(platform::WriteFileBytes(file, "13800000001\\^@^\\周末八折\r\n"));
  QStringList seen;
  // lParam 1 asks for the personalised send. WithModals presses the first button of each modal and
  // records its text, and the only text expected is kHandOffNoPage.
  const int sent = testing::WithModals({testing::PressFirst}, [&] {
    return SendFromChild(w->ChannelPath(), {kMsgExcelHandOff, 0, 1, {}});
  }, &seen);
  ASSERT_EQ(sent, 0);
  EXPECT_EQ(seen, QStringList{QString::fromUtf8(kHandOffNoPage)});
  EXPECT_TRUE(std::filesystem::exists(file));
  // The hand-off mode in the context stays empty after the refusal.
  EXPECT_EQ(context_.ExcelHandOffMode().Snapshot(), "");
}

TEST_F(MainWindowTimersTest, RestoreMaximisesOnlyAMinimisedWindow) {
  auto w = StartWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // A restore sent to a window that is shown but not minimised leaves it unmaximised.
  ASSERT_EQ(SendFromChild(w->ChannelPath(), {kMsgRestore, 0, 0, {}}), 0);
  EXPECT_FALSE(w->isMaximized());
  w->showMinimized();
  // This gives the minimise time to take effect before the next restore arrives.
  QTest::qWait(20);
  ASSERT_EQ(SendFromChild(w->ChannelPath(), {kMsgRestore, 0, 0, {}}), 0);
  EXPECT_TRUE(w->isMaximized());
}

TEST_F(MainWindowTimersTest, CloseWithLParamOneIsIgnoredInALoginRunOnly) {
  // The loop runs with 1 first and then 0, and each pass uses its own account name so that each
  // window gets its own channel. The login state is changed after StartUp, so only the close
  // handling sees the new value.
  for (const int no_command_line : {1, 0}) {
    auto w = StartWindow("close" + std::to_string(no_command_line) + "@example");
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    context_.LoginState().Update([&](T3GInfo& l) { l.NoCommandLine = no_command_line; });
    ASSERT_EQ(SendFromChild(w->ChannelPath(), {kMsgClose, 0, 1, {}}), 0);
    EXPECT_EQ(w->isVisible(), no_command_line == 1) << no_command_line;
  }
}

TEST_F(MainWindowTimersTest, AfterTheFirstBalanceMessage) {
  auto w = StartWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  TUserBalance balance;
  balance.NoticeText = "您的短信余额：1280条，彩信余额：36条";
  balance.NoticeLevel = "0";
  // OnBalance is called directly rather than through the channel. NoticeLevel "0" is the case
  // where the OK image shows and the warning image hides.
  w->Timers().OnBalance(balance);
  EXPECT_EQ(w->lbBalanceInfo->text(), QString::fromStdString(balance.NoticeText));
  EXPECT_TRUE(w->imgBalanceOK->isVisible());
  EXPECT_FALSE(w->imgBalance->isVisible());
  EXPECT_TRUE(w->TimerNotify->isActive());
  // 120000 ms is two minutes.
  EXPECT_EQ(w->TimerSMSStatus->interval(), 120000);
  testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "main-window-balance.png");
  w->close();
  // Closing the window stops the SMS status timer.
  EXPECT_FALSE(w->TimerSMSStatus->isActive());
}

}  // namespace
}  // namespace quillon
