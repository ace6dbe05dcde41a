// The quick personalised window on the offscreen platform with the provider
// faked: the greeting counts and preview caption, the buttons held while a
// send runs, "断线重发" on the log page only, the close question during a
// send, and its screenshots.
#include "pages/per_send_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextCursor>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "core/db/user_files.h"
#include "core/ui/dispatcher.h"
#include "screenshot_check.h"
#include "personal_fixture.h"
#include "send_test_support.h"

namespace quillon {
namespace {

// Every service is faked through fixture fields, so each test sets an outcome in a field before
// clicking and the window's controller reads it on its next check.
class PerSendWindowTest : public ::testing::Test {
 protected:
  PerSendWindowTest() : db_(folder_.Open()) {}

  std::unique_ptr<Tfrmpersend> Make() {
    TPerSendController::Services s;
    s.Login = [] { return T3GInfo{}; };
    s.Settings = [] {
      TServerSettings settings;
      settings.CharLimit = "70";
      return settings;
    };
    // A fixed clock, so the past-schedule case below lies exactly one second before "now".
    s.Clock = [] { return TLocalTime{2026, 12, 15, 5, 0, 0}; };
    s.Db = [this] { return &db_; };
    s.CheckContentBatched = [this](std::stop_token, const std::vector<std::string>&) { return content_; };
    s.CheckBalance = [this](std::stop_token stop, std::int64_t) {
      // Held until released (or the window goes), when a test asks for it.
      std::unique_lock lock(hold_mutex_);
      // The wait also ends when the stop token is requested, so a window destroyed during a held
      // check does not hang the worker thread.
      hold_cv_.wait(lock, stop, [this] { return !holding_; });
      return balance_;
    };
    s.Ping = [this](std::stop_token) { return ping_; };
    s.ChooseSendTime = [this] { return schedule_; };
    // Agents are built over HeldEnv, whose bound service keeps the submission in progress until
    // the test finishes it.
    s.NewAgent = [this] { return std::make_unique<TSMSAppagent>(HeldEnv(), window_); };
    s.SendListPath = [this](const std::string& name) { return TUserFiles(folder_.dir()).SendListPath(name); };
    // Every message is recorded, and the configured answer is returned, 1 by default.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return answer_;
    };
    s.DeleteRecord = [this](std::int64_t id, const std::string& phone_file) {
      deleted_.emplace_back(id, phone_file);
      return true;
    };
    // Three rows, the last with a malformed number, so a preview holds two rows.
    std::vector<TImportDataInfo> rows = {{{"13800000001", "王"}}, {{"13800000002", "李"}}, {{"12345", "坏"}}};
    auto w = std::make_unique<Tfrmpersend>(std::move(s), window_, std::move(rows));
    return w;
  }
  TSendEnv HeldEnv() {
    T3GInfo login;
    login.UserDir = folder_.dir();
    TSendEnv env = MakeSendEnv(login, TServerSettings{});
    env.BindService = testing::HeldService;
    return env;
  }
  // RunUntil drives the queued dispatcher; a false result means the checks never finished and
  // fails the test.
  void Drain(Tfrmpersend& w) { ASSERT_TRUE(window_.RunUntil([&] { return !w.Controller().Checking(); })); }

  testing::UserFolder folder_;
  db::Connection db_;
  QueueDispatcher window_;
  std::vector<std::string> boxes_;
  int answer_ = 1;
  std::vector<std::pair<std::int64_t, std::string>> deleted_;
  TBatchedContentCheck content_{true, "", ""};
  TBalanceCheck balance_{true, ""};
  bool ping_ = true;
  // Left empty, it stands for the schedule dialog cancelled.
  std::optional<std::string> schedule_;
  std::mutex hold_mutex_;
  std::condition_variable_any hold_cv_;
  bool holding_ = false;
};

// From the first check of a send to its submission the window takes no
// edits: the texts, the previews' buttons, the mapping and the log; a
// refusal gives them back.
TEST_F(PerSendWindowTest, WhileASendIsCheckedTheWindowTakesNoEdits) {
  auto w = Make();
  w->show();
  QTest::mouseClick(w->btnper, Qt::LeftButton);
  {
    std::lock_guard lock(hold_mutex_);
    holding_ = true;
    // The balance refusal is set before the send, so once released the check fails and must give
    // the form back.
    balance_ = {false, "您的余额不足,请及时充值,谢谢!"};
  }
  QTest::mouseClick(w->btnSend, Qt::LeftButton);
  // The status label naming the balance shows the send has reached the held balance check.
  ASSERT_TRUE(window_.RunUntil([&] { return w->Controller().Checking() && w->lbTotalCount->text().contains("余额"); }));
  ASSERT_TRUE(w->Controller().FormLocked());
  const std::vector<QWidget*> held = {w->mmo_head, w->mmo_back, w->btnper, w->btnSelect, w->btnBrowse,
                                      w->btnCreateModel, w->btnSend, w->btnSendByTime, w->AGrdRelate, w->btnSendAgain};
  for (QWidget* x : held) EXPECT_FALSE(x->isEnabled()) << x->objectName().toStdString();
  testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "per-send-held.png");
  {
    std::lock_guard lock(hold_mutex_);
    holding_ = false;
  }
  // notify_all wakes the held balance check after holding_ is cleared under the lock.
  hold_cv_.notify_all();
  Drain(*w);
  EXPECT_EQ(boxes_.back(), "您的余额不足,请及时充值,谢谢!");
  EXPECT_FALSE(w->Controller().FormLocked());
  for (QWidget* x : held) EXPECT_TRUE(x->isEnabled()) << x->objectName().toStdString();
  // The preview still holds two rows: the malformed number stays filtered after the refusal.
  EXPECT_EQ(w->Controller().Preview().size(), 2u);
}

// Whichever check refuses the send, or the user cancels it, the window
// takes edits again: the refused words can be typed over, the greeting
// previewed anew and its rows deleted.
TEST_F(PerSendWindowTest, ARefusedSendGivesTheFormBack) {
  struct Case {
    const char* what;
    bool timed;
    std::function<void()> refuse;
    std::string box;  // the last message; empty: none
  } cases[] = {
      {"the content check", false,
       [this] { content_ = {false, "内容中含有非法词语", "尊敬"}; }, "内容中含有非法词语"},
      {"the schedule dialog cancelled", true, [this] { schedule_.reset(); }, ""},
      {"a schedule in the past", true, [this] { schedule_ = "2026-12-15 04:59:59"; }, kSchedulePastText},
      {"the balance check", false, [this] { balance_ = {false, "您的余额不足,请及时充值,谢谢!"}; },
       "您的余额不足,请及时充值,谢谢!"},
      {"the provider out of reach", false, [this] { ping_ = false; }, kPingFailedText},
      {"the question cancelled", false, [this] { answer_ = 2; }, kPerSendQuestionText},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Every check is reset to accept, so the only refusal in each pass is the case's own.
    content_ = {true, "", ""};
    balance_ = {true, ""};
    ping_ = true;
    answer_ = 1;
    schedule_ = "2026-12-16 09:00:00";
    boxes_.clear();
    k.refuse();
    auto w = Make();
    w->show();
    QTest::mouseClick(w->btnper, Qt::LeftButton);
    QTest::mouseClick(k.timed ? w->btnSendByTime : w->btnSend, Qt::LeftButton);
    Drain(*w);
    EXPECT_EQ(boxes_.empty() ? std::string() : boxes_.back(), k.box);
    EXPECT_FALSE(w->Controller().Running());
    EXPECT_FALSE(w->Controller().FormLocked());
    w->mmo_head->moveCursor(QTextCursor::End);
    QTest::keyClicks(w->mmo_head, "VIP");
    // The expected text shows the head starts as "尊敬的" and that typing still reaches the memo
    // after the refusal.
    EXPECT_EQ(w->mmo_head->toPlainText().toStdString(), "尊敬的VIP");
    EXPECT_TRUE(w->Controller().TextChanged());
    QTest::mouseClick(w->btnper, Qt::LeftButton);
    ASSERT_EQ(w->Controller().Preview().size(), 2u);
    EXPECT_EQ(w->Controller().Preview()[0].Content, "尊敬的VIP王(先生/女士)……");
    w->lvView->selectRow(0);
    // The preview popup's delete removes the selected first row, leaving only the second number.
    w->popOp1->actions().front()->trigger();
    ASSERT_EQ(w->Controller().Preview().size(), 1u);
    EXPECT_EQ(w->Controller().Preview()[0].PhoneNum, "13800000002");
  }
}

TEST_F(PerSendWindowTest, APreviewSendsWithTheButtonsHeldAndTheCloseAsks) {
  auto w = Make();
  w->show();
  // The counts come from the default greeting texts set at construction.
  EXPECT_EQ(w->lbheadCount->text(), "已输入3字");
  EXPECT_EQ(w->lbBackCount->text(), "已输入9字");
  QTest::mouseClick(w->btnper, Qt::LeftButton);
  EXPECT_EQ(w->pageSend->tabText(0), "预览列表(2)");
  testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "per-send-greeting.png");
  QTest::mouseClick(w->btnSend, Qt::LeftButton);
  Drain(*w);
  // On failure, the last message explains why the send did not start.
  ASSERT_TRUE(w->Controller().Running()) << (boxes_.empty() ? "" : boxes_.back());
  for (QPushButton* b : {w->btnper, w->btnSelect, w->btnBrowse, w->btnCreateModel, w->btnSend, w->btnSendByTime}) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  }
  // "取消" keeps the window and the send.
  answer_ = 2;
  QCloseEvent close;
  QApplication::sendEvent(w.get(), &close);
  // An ignored close event keeps the window open while the send runs.
  EXPECT_FALSE(close.isAccepted());
  EXPECT_EQ(boxes_.back(), kPerSendClosingText);
  EXPECT_TRUE(w->Controller().Running());
  // Finishing the agent by hand ends the send, and every action button must come back.
  w->Controller().OnAgentFinish();
  for (QPushButton* b : {w->btnper, w->btnSelect, w->btnBrowse, w->btnCreateModel, w->btnSend, w->btnSendByTime}) {
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  }
}

TEST_F(PerSendWindowTest, TheResendButtonShowsOnTheLogPageOnly) {
  // A stored record with 3 successes and 2 failures, of type 'CustPerson', whose number list is
  // written next.
  db_.Execute("insert into v_SMS_Send (id, Phone_file, Content, Mark, cnt_Success, cnt_Fail, SendTime, Readed, Sms_Type,"
              " URL, SendResult, operator, Remark, ScheduleDate, mmohead, mmoName, mmoEnd) values (3, 'sms1.lst', '', '',"
              " 3, 2, '2026-12-14 09:00:00', '1', 'CustPerson', '', '0', '', '', '', '', '', '')");
  WriteSendListFile(TUserFiles(folder_.dir()).SendListPath("sms1.lst"),
                    {{"13800000001", "王", "尊敬的王", ""}, {"13800000002", "李", "尊敬的李", ""}});
  auto w = Make();
  w->show();
  EXPECT_FALSE(w->btnSendAgain->isVisible());
  w->pageSend->setCurrentIndex(2);
  EXPECT_TRUE(w->btnSendAgain->isVisible());
  ASSERT_EQ(w->GridSMSLogDB->model()->rowCount(), 1);
  // The stored type 'CustPerson' is shown as "自定义发送".
  EXPECT_EQ(w->GridSMSLogDB->model()->index(0, 0).data().toString(), "自定义发送");
  w->GridSMSLogDB->setCurrentIndex(w->GridSMSLogDB->model()->index(0, 0));
  // Making the row current fills the details, which start with the unsent number count.
  EXPECT_TRUE(w->MemoLog->toPlainText().startsWith("[未成功的号码] = 2个"));
  // The send time on one line, whole.
  QApplication::processEvents();
  testing::ExpectCellsWhole(*w->GridSMSLogDB);
  testing::ExpectTextsWhole(*w);
  testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "per-send-log.png");
  w->pageSend->setCurrentIndex(0);
  EXPECT_FALSE(w->btnSendAgain->isVisible());
  // The log's popup deletes the current record, after the question.
  QList<QAction*> log_actions = w->popSMSLog->actions();
  ASSERT_EQ(log_actions.size(), 3);
  EXPECT_EQ(log_actions[0]->text(), "删除");
  // Deletion asks first, then calls DeleteRecord with the record's id and list file.
  log_actions[0]->trigger();
  EXPECT_EQ(boxes_.back(), "您确认删除当前选择的日志记录?");
  EXPECT_EQ(deleted_, (std::vector<std::pair<std::int64_t, std::string>>{{3, "sms1.lst"}}));
}

// The worksheet tab over a committed workbook (made by LibreOffice): each
// title's pick is a drop-down of the sheet's columns, "手机" preselected
// from the titles; the user's picks make the preview, whose bad numbers
// are counted.
TEST_F(PerSendWindowTest, TheWorksheetIsMappedThroughColumnDropDowns) {
  auto w = Make();
  w->show();
  w->pagePerson->setCurrentIndex(1);
  // The workbook is found under the source directory given in the environment, or the current
  // directory when that is unset.
  const char* source = std::getenv("QUILLON_SOURCE_DIR");
  w->Controller().SelectFile(std::string(source ? source : ".") + "/core/sheet/testdata/customers.xlsx");
  // Events are processed inside the wait so the background sheet load can report back to the
  // window.
  ASSERT_TRUE(window_.RunUntil([&] {
    QApplication::processEvents();
    return !w->Controller().Loading();
  }));
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_TRUE(w->edtExcel->text().endsWith("customers.xlsx"));
  QAbstractItemModel* mapping = w->AGrdRelate->model();
  ASSERT_EQ(mapping->rowCount(), 10);
  const auto pick = [&](int row) { return qobject_cast<QComboBox*>(w->AGrdRelate->indexWidget(mapping->index(row, 1))); };
  for (int row = 0; row < mapping->rowCount(); ++row) {
    ASSERT_NE(pick(row), nullptr) << row;
    EXPECT_EQ(pick(row)->count(), 11) << "an empty entry and the ten columns";
  }
  EXPECT_EQ(mapping->index(0, 0).data().toString(), "手机");
  EXPECT_EQ(pick(0)->currentText(), "1 - 手机号码");
  EXPECT_EQ(pick(1)->currentText(), "");
  const auto choose = [&](int row, const char* item) {
    QComboBox* box = pick(row);
    box->setCurrentIndex(box->findText(QString::fromUtf8(item)));
    // Setting the index in code emits no activated signal, so it is emitted by hand to commit the
    // choice the way a user's pick would.
    emit box->activated(box->currentIndex());
  };
  choose(1, "0 - 客户名称");
  choose(2, "3 - 公司名称");
  choose(3, "2 - 客户性别");
  EXPECT_EQ(w->Controller().Mapping()[1].Pick, "0 - 客户名称");
  QTest::mouseClick(w->btnBrowse, Qt::LeftButton);
  Drain(*w);
  // Two rows are previewed; the failure message is printed if the count differs.
  ASSERT_EQ(w->lvView->model()->rowCount(), 2) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_EQ(w->lvView->model()->index(0, 0).data().toString(), "13800138000");
  EXPECT_EQ(w->lvView->model()->index(0, 1).data().toString(), "张三");
  EXPECT_EQ(w->lvView->model()->index(0, 2).data().toString(), "海川贸易公司男");
  // The company cell is merged over both rows.
  EXPECT_EQ(w->lvView->model()->index(1, 2).data().toString(), "海川贸易公司女");
  EXPECT_EQ(w->lbTotalCount->text(), "共导入2条数据,过滤出2个格式不正确的手机号码");
  EXPECT_EQ(w->pageSend->tabText(0), "预览列表(2)");
  EXPECT_EQ(w->Controller().Mode(), "CustExcel");
  // All ten titles of the mapping in sight, at the window's own size.
  QApplication::processEvents();
  testing::ExpectCellsWhole(*w->AGrdRelate, true);
  testing::ExpectTextsWhole(*w);
  testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "per-send-sheet.png");
  // A pick emptied again leaves its title unmapped.
  choose(2, "");
  choose(3, "");
  QTest::mouseClick(w->btnBrowse, Qt::LeftButton);
  Drain(*w);
  // With the company and sex picks emptied, column 2 of the preview is empty.
  EXPECT_EQ(w->lvView->model()->index(0, 2).data().toString(), "");
}

// The preview's "删除" takes every selected row out of the send.
TEST_F(PerSendWindowTest, ThePreviewPopupDeletesTheSelectedRows) {
  std::vector<TImportDataInfo> rows;
  // Four valid numbers replace the fixture's rows, so every row reaches the preview.
  for (int i = 1; i <= 4; ++i) rows.push_back({{"1380000000" + std::to_string(i), "客户" + std::to_string(i)}});
  auto w = Make();
  w->Controller().SetRows(std::move(rows));
  w->show();
  QTest::mouseClick(w->btnper, Qt::LeftButton);
  ASSERT_EQ(w->lvView->model()->rowCount(), 4);
  // Rows 0 and 2 are added to the selection one after another, giving a non-contiguous selection.
  w->lvView->selectionModel()->select(w->lvView->model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w->lvView->selectionModel()->select(w->lvView->model()->index(2, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w->popOp1->actions().front()->trigger();
  ASSERT_EQ(w->lvView->model()->rowCount(), 2);
  EXPECT_EQ(w->lvView->model()->index(0, 0).data().toString(), "13800000002");
  // Rows 1 and 3 remain, in their original order.
  EXPECT_EQ(w->lvView->model()->index(1, 0).data().toString(), "13800000004");
  EXPECT_EQ(w->pageSend->tabText(0), "预览列表(2)");
}

TEST_F(PerSendWindowTest, TheOpenerRefusesWithoutTheModuleOrRows) {
  for (bool module : {false, true}) {
    boxes_.clear();
    TPerSendController::Services s;
    s.Login = [module] {
      T3GInfo login;
      // The module flag is "N" in the first pass and "Y" in the second, while the row list is
      // empty in both.
      login.HasModule2 = module ? "Y" : "N";
      return login;
    };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    // A null parent and no rows: only the refusal message is expected, with no dialog run.
    ShowPersonalSendWindow(nullptr, {}, s, window_);
    ASSERT_EQ(boxes_.size(), 1u);
    // Without the module, the rights message wins over the empty-list message.
    EXPECT_EQ(boxes_[0], module ? std::string(kPerSendNoListText) : NoRightText(TServerSettings{}));
  }
}

}  // namespace
}  // namespace quillon
