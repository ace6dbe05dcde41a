/*
 * Tests the import dialog against a real user database in a temporary folder, with the Access
 * reader replaced by in-memory tables chosen by the first letter of the folder name. Each test
 * drives the dialog through UseFolder and the import button, answers its modal boxes with
 * WithModals, and checks the texts shown, the button states and the rows that reach t_PhoneList.
 * The helpers wait on Opening() and on OnImportEnded, because both phases end on a worker thread
 * and report back through posted calls.
 */
#include "app/imports/sms_import_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "core/config/strings.h"
#include "core/db/data_module.h"
#include "db_test_util.h"
#include "gui/input_box.h"
#include "gui/qt_dispatcher.h"
#include "qt_test_support.h"
#include "scratch_home.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using testing::PressFirst;
using testing::WithModals;

// Builds a t_PhoneList table with a long-integer group column and text phone and name columns;
// each row gives its values in that order.
TMemoryTable Customers(std::vector<TAccessRow> rows) {
  return {"t_PhoneList",
          {{"group_id", TAccessKind::kLongInteger}, {"PhoneNum", TAccessKind::kText}, {"Cust_Name", TAccessKind::kText}},
          std::move(rows)};
}

// A user database as the program makes one, and an older product's
// folder (its file's bytes do not matter to an injected source).
class ImportDataTest : public ::testing::Test {
 protected:
  // Each test starts from the program's template database with its tables created, so the import
  // has tables to write into.
  void SetUp() override {
    ASSERT_TRUE(dm_.ExtractDbTemplate());
    ASSERT_TRUE(dm_.OpenDatabase(dm_.ASQLite3DB(), TDataM::kUserDbName, false));
    ASSERT_TRUE(dm_.CheckCreateTables());
  }

  // Writes placeholder bytes at the given path under the named folder and returns that folder; any
  // other file name makes a folder without the data file.
  std::string Folder(const std::string& name, const std::string& file = "db/rundata.mdb") {
    testing::WriteAll(home_ / (name + "/" + file), "not read");
    return home_ / name;
  }

  // Services over this test's database; `sources` maps a file to the
  // tables it holds.
  TSmsImportDataServices Services() {
    TSmsImportDataServices s;
    // Records each open as the path below home plus the password, and serves the tables stored
    // under the first character of that relative path, for example "a" for a/db/rundata.mdb.
    s.OpenAccess = [this](const std::string& file, const std::string& password, std::stop_token) {
      opened_.push_back(file.substr(home_.dir().size()) + " " + password);
      return std::make_unique<TMemoryTableSource>(sources_.at(file.substr(home_.dir().size(), 1)));
    };
    // Import writes go through a worker connection to this test's database.
    s.OpenWorkerConnection = [this] { return dm_.OpenWorkerConnection(); };
    s.UserDir = home_.dir();
    s.BuiltInPassword = "builtin";
    return s;
  }

  // Picks the folder and waits until its file is open (or refused).
  static void Use(TfrmSmsImportData& w, const std::string& folder) {
    w.UseFolder(QString::fromStdString(folder));
    // Opening() turns false in AccessOpened, after the worker's result has been posted and
    // handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Opening(); }, 10000));
  }

  // Presses "导入", confirms, waits for the end and closes its message;
  // the texts of the messages.
  QStringList RunImport(TfrmSmsImportData& w, TAccessImportOutcome expected = TAccessImportOutcome::kDone) {
    bool ended = false;
    w.OnImportEnded = [&](const TAccessImportResult& r) {
      EXPECT_EQ(r.Outcome, expected) << r.Error;
      ended = true;
    };
    QStringList seen;
    // The two presses answer the confirmation and then the final success or failure box.
    WithModals({PressFirst, PressFirst}, [&] {
      QTest::mouseClick(w.btnUpdate, Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
      return 0;
    }, &seen);
    // Cleared so the lambda, which captures locals, is not called after this function returns.
    w.OnImportEnded = nullptr;
    return seen;
  }

  std::vector<std::string> Names() {
    std::vector<std::string> out;
    // Ordered by phone number, so results compare in a fixed order.
    auto st = dm_.ASQLite3DB().Prepare("select Cust_name from t_PhoneList order by PhoneNum");
    while (st.Step()) out.push_back(st.Text(0));
    return out;
  }

  testing::TempDir home_;
  // The data module's two folders both point at the temporary home.
  TDataM dm_{home_.dir(), home_.dir()};
  // Keyed by the first character of a folder's path below home_.
  std::map<std::string, std::vector<TMemoryTable>> sources_;
  // One "relative-path password" entry for each open, in call order.
  std::vector<std::string> opened_;
};

// The folder holds an .mdb with another name, so no open starts and the path stays empty.
TEST_F(ImportDataTest, AFolderWithoutTheDatabaseIsRefused) {
  TfrmSmsImportData w(Services());
  const std::string folder = Folder("a", "db/other.mdb");
  QStringList seen;
  WithModals({PressFirst}, [&] { w.UseFolder(QString::fromStdString(folder)); return 0; }, &seen);
  EXPECT_THAT(seen, ElementsAre("未发现要导入的Sarvane资料!"));
  EXPECT_TRUE(w.edtPath->text().isEmpty());
  EXPECT_FALSE(w.btnUpdate->isEnabled());
}

// With the libmdb reader: one password prompt (its text hidden), then the
// refusal.
TEST_F(ImportDataTest, AFileThatIsNoJetDatabaseIsRefusedAfterOnePasswordPrompt) {
  TSmsImportDataServices s = Services();
  // With OpenAccess null the dialog falls back to its own reader, which cannot read this text
  // file.
  s.OpenAccess = nullptr;
  TfrmSmsImportData w(s);
  testing::WriteAll(home_ / "a/DB/RunData.mdb", "这不是数据库\r\n");
  QStringList seen;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  // The prompt is answered with a typed password, and echo records whether that input was hidden.
  auto answer = [&](QWidget* modal) {
    auto* form = dynamic_cast<TfrmSmsInputForm*>(modal);
    ASSERT_NE(form, nullptr);
    echo = form->edtInput->echoMode();
    QTest::keyClicks(form->edtInput, "secret");
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
  };
  // Waits both for the open to end and for the warning, since the second open starts only after
  // the prompt.
  WithModals({answer, PressFirst}, [&] {
    w.UseFolder(QString::fromStdString(home_ / "a"));
    return QTest::qWaitFor([&] { return !w.Opening() && !seen.isEmpty(); }, 10000);
  }, &seen);
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_THAT(seen, ElementsAre("数据库文件打开出错或数据库密码不正确,请重试!"));
  EXPECT_TRUE(w.edtPath->text().isEmpty());
  EXPECT_FALSE(w.btnUpdate->isEnabled());
}

TEST_F(ImportDataTest, ImportsTheFileOfTheLastPickedFolder) {
  // Folders a and b serve different customers; only b's, picked last, should be imported.
  sources_["a"] = {Customers({{"0", "13900000000", "from a"}})};
  sources_["b"] = {Customers({{"0", "13800000000", std::nullopt}})};
  TfrmSmsImportData w(Services());
  w.show();
  Use(w, Folder("a"));
  // A path with different letter case is still found.
  Use(w, Folder("b", "Db/RUNDATA.MDB"));
  EXPECT_THAT(opened_, ElementsAre("a/db/rundata.mdb builtin", "b/Db/RUNDATA.MDB builtin"));
  EXPECT_EQ(w.lblMsg->text(), "原Sarvane数据库连接成功!");
  ASSERT_TRUE(w.btnUpdate->isEnabled());

  EXPECT_THAT(RunImport(w), ElementsAre("确认导入Sarvane的数据资料,可能需要几分钟或更长时间?", "数据导入完成!"));
  EXPECT_THAT(Names(), ElementsAre("13800000000"));  // b's customer, its empty name fixed
  EXPECT_EQ(w.lblMsg->text(), "所有数据导入成功!");
  EXPECT_FALSE(w.btnUpdate->isEnabled());  // the file is let go
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
  w.show();
  testing::SaveAndCheckScreenshot(w, testing::ScreenshotDir() / "access-import.png");
}

TEST_F(ImportDataTest, DockedAFinishedImportLeavesThePageShown) {
  sources_["a"] = {Customers({{"0", "13900000000", "from a"}})};
  QWidget panel;
  // Owned by panel, which deletes it when the test ends.
  auto* w = new TfrmSmsImportData(Services(), nullptr, &panel);
  w->SetDocked(true);
  panel.show();
  Use(*w, Folder("a"));
  EXPECT_THAT(RunImport(*w), ElementsAre("确认导入Sarvane的数据资料,可能需要几分钟或更长时间?", "数据导入完成!"));
  EXPECT_THAT(Names(), ElementsAre("from a"));
  EXPECT_TRUE(w->isVisible());
  // Docked, a success neither hides the page nor accepts the dialog.
  EXPECT_NE(w->result(), QDialog::Accepted);
}

TEST_F(ImportDataTest, AFailedImportSaysSoAndLetsTheUserTryAgain) {
  // A group id that is not a number in the long-integer column makes the import fail.
  sources_["a"] = {Customers({{"x", "13900000000", "bad group"}})};
  TfrmSmsImportData w(Services());
  w.show();
  Use(w, Folder("a"));
  EXPECT_THAT(RunImport(w, TAccessImportOutcome::kFailed),
              ElementsAre("确认导入Sarvane的数据资料,可能需要几分钟或更长时间?", "数据导入失败!"));
  // A failed import leaves no customer rows behind.
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(w.lblMsg->text(), "数据导入失败，请重试!");
  EXPECT_TRUE(w.btnUpdate->isEnabled());
  EXPECT_TRUE(w.btnSelect->isEnabled());
  EXPECT_TRUE(w.isVisible());
}

// The reader's open waits (as libmdb's child does on a large or slow
// file) on the worker: the window says so, stays responsive, and "取消"
// ends the open without asking for a password.
TEST_F(ImportDataTest, OpeningWaitsOnTheWorkerAndCancelEndsIt) {
  // The opener spins until a stop is requested and then throws, so the dialog receives a null
  // source together with a cancel.
  std::atomic<bool> waiting{false}, stopped{false};
  std::thread::id opened_on;
  TSmsImportDataServices s = Services();
  s.OpenAccess = [&](const std::string&, const std::string&,
                     std::stop_token stop) -> std::unique_ptr<TAccessTableSource> {
    opened_on = std::this_thread::get_id();
    waiting = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stopped = true;
    throw std::runtime_error("stopped");
  };
  TfrmSmsImportData w(s);
  w.show();
  // A password prompt would be a window the test does not expect.
  testing::ModalWatchdog watchdog(5000);
  WithModals({}, [&] {
    w.UseFolder(QString::fromStdString(Folder("a")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 5000));
    EXPECT_TRUE(w.Opening());
    // The open must run on a thread other than the test's.
    EXPECT_NE(opened_on, std::this_thread::get_id());
    EXPECT_EQ(w.lblMsg->text(), "正在连接原Sarvane数据库,请稍候...");
    EXPECT_TRUE(w.btnCancel->isVisible());
    EXPECT_FALSE(w.btnSelect->isEnabled());
    EXPECT_FALSE(w.btnUpdate->isEnabled());
    testing::SaveAndCheckScreenshot(w, testing::ScreenshotDir() / "access-import-opening.png");
    // Cancel requests the stop; the open that then throws counts as cancelled, so no prompt
    // follows.
    QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !w.Opening(); }, 5000);
  });
  EXPECT_TRUE(stopped);
  QTest::qWait(50);
  EXPECT_TRUE(watchdog.LeftOpen().isEmpty()) << "no password prompt after a cancel";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(w.btnCancel->isVisible());
  EXPECT_TRUE(w.btnSelect->isEnabled());
  EXPECT_FALSE(w.btnUpdate->isEnabled());
  // A cancelled open clears the path and leaves the import disabled.
  EXPECT_TRUE(w.edtPath->text().isEmpty());

  // Closing the window while the file opens gives up the open too.
  waiting = stopped = false;
  w.UseFolder(QString::fromStdString(Folder("a")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 5000));
  // close() reaches CancelOpening, which stops the worker without the test pressing Cancel.
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 5000));
}

// A source whose customer table waits until the test lets it go on.
class GateSource final : public TAccessTableSource {
 public:
  // reading turns true once the import asks for the first row; setting open lets that row through.
  std::atomic<bool> reading{false}, open{false};
  std::vector<std::string> UserTables() override { return {"t_PhoneList"}; }
  std::unique_ptr<TAccessCursor> OpenTable(std::string_view name) override {
    if (!EqualsIgnoringAsciiCase(name, "t_PhoneList")) return nullptr;
    class Cursor final : public TAccessCursor {
     public:
      explicit Cursor(GateSource& s) : s_(s) {}
      const std::vector<TAccessColumn>& Columns() const override { return table_.Columns; }
      std::int64_t RowCount() const override { return 1; }
      // Waits at most 10 seconds for open, so a failing test does not hang the worker, then yields
      // its single row.
      bool Next(TAccessRow& row) override {
        if (done_) return false;
        s_.reading = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!s_.open && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        row = table_.Rows[0];
        done_ = true;
        return true;
      }

     private:
      GateSource& s_;
      TMemoryTable table_ = Customers({{"0", "137", "x"}});
      bool done_ = false;
    };
    return std::make_unique<Cursor>(*this);
  }
};

TEST_F(ImportDataTest, ClosingIsRefusedWhileTheImportRuns) {
  // Shared, so the test can open the gate while the dialog's reader holds it through Borrowed.
  auto gate = std::make_shared<GateSource>();
  TSmsImportDataServices s = Services();
  s.OpenAccess = [gate](const std::string&, const std::string&, std::stop_token) {
    // Wraps the gate so the returned unique reader and the test share one GateSource.
    struct Borrowed final : TAccessTableSource {
      std::shared_ptr<GateSource> g;
      std::vector<std::string> UserTables() override { return g->UserTables(); }
      std::unique_ptr<TAccessCursor> OpenTable(std::string_view n) override { return g->OpenTable(n); }
    };
    auto b = std::make_unique<Borrowed>();
    b->g = gate;
    return b;
  };
  TfrmSmsImportData w(s);
  w.show();
  Use(w, Folder("a"));
  bool ended = false;
  w.OnImportEnded = [&](const TAccessImportResult&) { ended = true; };
  // Calls StartImport directly; the one box is the confirmation.
  WithModals({PressFirst}, [&] { w.StartImport(); return 0; });
  // Waits until the import is blocked inside its first row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate->reading.load(); }, 5000));
  EXPECT_TRUE(w.Importing());
  EXPECT_FALSE(w.btnUpdate->isEnabled());
  EXPECT_FALSE(w.btnSelect->isEnabled());

  QStringList seen;
  // Closing and Escape each bring up the busy warning once, and both are pressed away.
  WithModals({PressFirst, PressFirst}, [&] {
    w.close();
    QTest::keyClick(&w, Qt::Key_Escape);
    return 0;
  }, &seen);
  EXPECT_THAT(seen, ElementsAre("数据升级中,请稍后...", "数据升级中,请稍后..."));
  EXPECT_TRUE(w.isVisible());

  gate->open = true;
  // The success box is pressed while the test waits for the end.
  WithModals({PressFirst}, [&] { return QTest::qWaitFor([&] { return ended; }, 10000); });
  EXPECT_FALSE(w.Importing());
  EXPECT_THAT(Names(), ElementsAre("x"));
}

}  // namespace
}  // namespace quillon
