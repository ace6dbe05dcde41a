/*
 * Tests the receive-rule plan windows: the setup wizard TFrmSmsRegSetup, the plan list
 * TFrmSmsRegulation and the box chooser TfrmSmsRecvTree. Each test drives the widgets with QTest
 * over a scratch ReceiveDb. The PlanWindowsTest fixture seeds boxes and phone groups in SetUp, and
 * Services() gives each window hooks in place of real message boxes and choosers. These hooks log
 * every warning, question and error into shown_, answer input prompts from answers_, and return
 * fixed group, box and file choices. Each test then compares shown_, the widgets and the rows read
 * back through LoadPlan or ListPlans with what the user actions should have left.
 */
#include "app/receive/sms_reg_setup_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/receive/sms_recv_tree_dialog.h"
#include "app/receive/sms_reg_setup.h"
#include "app/receive/sms_regulation_dialog.h"
#include "qt_test_support.h"
#include "receive_db_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::WithModals;

// Sets the check state directly instead of clicking. The tests expect panels and page checks to
// follow this change at once.
void Tick(QListWidget* list, int row, bool on = true) {
  list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// The plan windows over a scratch user database, every dialog they would
// show replaced by a hook that records it.
class PlanWindowsTest : public ::testing::Test {
 protected:
  // Box 3 gets the extra table and flag arguments and is the box the chooser test expects to be
  // hidden. Box 4 sits under it, so only box 1 and its child, box 2, can be chosen.
  void SetUp() override {
    db_.Box(1, 0, "收件箱");
    db_.Box(2, 1, "客户回复");
    db_.Box(3, 0, "系统", kReceiveTable, "True");
    db_.Box(4, 3, "系统之下");
    // Group 7 under group 3 is the row that ChooseGroup returns and that Full stores, so plans
    // naming it load back equal.
    db_.Db().ExecScript("insert into t_PhoneListGroup(ID, Parent_id, group_Name) values(3, 0, '全部'), (7, 3, '客户');");
  }

  // Each call builds a fresh hook set bound to this fixture, so windows made at different points
  // all log into the same shown_ and answers_.
  TPlanServices Services() {
    TPlanServices s;
    s.Db = [this] { return &db_.Db(); };
    // A new plan stores this address as ReplyWapAddr, as the new-plan test checks.
    s.WapAddr = "http://wap.example/";
    s.Warning = [this](const QString& text) { shown_.push_back("warning " + text.toStdString()); };
    // Logs the text and answers with yes_, so a test can decline, as the delete check does.
    s.Question = [this](const QString& text) {
      shown_.push_back("question " + text.toStdString());
      return yes_;
    };
    // The caption comes before the text, so an entry reads "error <caption> <text>".
    s.ErrorBox = [this](const QString& text, const QString& caption) {
      shown_.push_back("error " + caption.toStdString() + " " + text.toStdString());
    };
    // Consumes one queued answer per prompt. With the queue empty it returns false, as a cancelled
    // prompt would. A window that keeps asking therefore stops once the answers run out.
    s.InputBox = [this](const QString&, const QString&, QString& value) {
      if (answers_.empty()) return false;
      value = QString::fromStdString(answers_.front());
      answers_.pop_front();
      return true;
    };
    // Always group 7 under parent 3, the same group Full uses, so a group picked through btnSelGrp
    // matches a Full plan.
    s.ChooseGroup = [] { return std::optional<TPlanGroup>(TPlanGroup{7, "客户", 3}); };
    s.ChooseBox = [] { return std::optional<std::pair<std::int64_t, std::string>>({2, "客户回复"}); };
    s.ChooseFile = [](const QString&) { return QStringLiteral("/home/u/numbers.txt"); };
    return s;
  }

  // A plan with every kind ticked and filled in, as the wizard makes it.
  static TRulePlan Full(const std::string& name) {
    // The result is meant to be saved with SavePlan and compared with LoadPlan, so every field has
    // a value that survives the round trip.
    TRulePlan plan;
    plan.Name = name;
    plan.Enabled = true;
    // Ticks every condition kind and every action kind, which is why every condition panel is
    // expected visible in edit mode.
    plan.Conditions.fill(true);
    plan.Actions.fill(true);
    plan.Groups = {{7, "客户", 3}};
    plan.FileName = "/home/u/numbers.txt";
    plan.Content = "TD";
    plan.ContentList = "是\n好";
    plan.Pair1 = {"FW", "/home/u/codes.txt"};
    plan.Date1 = "2024-01-05";
    plan.Date2 = "2024-02-01";
    plan.Pair2 = {"CX", "/home/u/more.txt"};
    // Box 2 with parent 1 matches the rows seeded in SetUp and the pair that ChooseBox returns.
    plan.BoxID = 2;
    plan.BoxParentID = 1;
    plan.BoxName = "客户回复";
    plan.Reply = "谢谢";
    plan.ReplyUseWap = "0";
    plan.ReplyWapAddr = "http://wap.example/";
    plan.ForwardNumbers = "13800000000";
    return plan;
  }

  // A fresh scratch database for each test, since gtest builds a new fixture per test.
  testing::ReceiveDb db_;
  // Entries are kept in call order, so the tests compare the whole sequence of messages, not just
  // the last one.
  std::vector<std::string> shown_;
  // Read front first by the InputBox hook, one entry per prompt.
  std::deque<std::string> answers_;
  // The Question hook returns this. It starts true, so a confirmation goes ahead unless a test
  // clears it.
  bool yes_ = true;
};

TEST_F(PlanWindowsTest, TheWizardChecksEachStepBeforeItMovesOn) {
  TFrmSmsRegSetup wizard(Services());
  wizard.show();
  // One expected wizard state: the page index, the one tab's text, the step caption and whether
  // Prev and Next are enabled.
  struct Step {
    int page;
    const char* tab;
    const char* setup;
    bool prev, next;
  };
  const auto expect_at = [&](const Step& s) {
    EXPECT_EQ(wizard.Page(), s.page);
    EXPECT_EQ(wizard.tabPage->count(), 1) << "the current page's tab alone";
    EXPECT_EQ(wizard.tabPage->tabText(0), QString::fromUtf8(s.tab));
    EXPECT_EQ(wizard.lblSetup->text(), QString::fromUtf8(s.setup));
    EXPECT_EQ(wizard.btnPrev->isEnabled(), s.prev);
    EXPECT_EQ(wizard.btnNext->isEnabled(), s.next);
  };
  // The last page has an empty step caption and a disabled Next, so finishing there is left to
  // btnOK.
  const Step conditions{0, "选择条件", "步骤1：选择条件", false, true};
  const Step actions{1, "选择操作", "步骤1：选择操作", true, true};
  const Step name{2, "完成设置", "", true, false};

  expect_at(conditions);
  // Next with nothing ticked stays on the conditions page and logs the first warning.
  QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
  expect_at(conditions);
  // Condition 1 needs a file, so Next is refused again until btnFile fills edtFileName through the
  // ChooseFile hook.
  Tick(wizard.chkListCondition, 1);
  QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
  expect_at(conditions);
  QTest::mouseClick(wizard.btnFile, Qt::LeftButton);
  EXPECT_EQ(wizard.edtFileName->text(), "/home/u/numbers.txt");
  QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
  expect_at(actions);
  // Next on the actions page with nothing ticked logs the same warning text as the conditions
  // page. That is the third entry expected in shown_.
  QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
  expect_at(actions);
  // Action 3 needs no further input, so ticking it alone lets Next reach the name page.
  Tick(wizard.chkListOper, 3);
  QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
  expect_at(name);
  // Prev walks back a page at a time and shows no warning, since shown_ gains nothing more.
  QTest::mouseClick(wizard.btnPrev, Qt::LeftButton);
  expect_at(actions);
  QTest::mouseClick(wizard.btnPrev, Qt::LeftButton);
  expect_at(conditions);
  EXPECT_EQ(shown_, (std::vector<std::string>{"warning 请至少选择一个条件!", "warning 请您选择一个文件!",
                                              "warning 请至少选择一个条件!"}));
}

TEST_F(PlanWindowsTest, EachTickedItemShowsItsPanelAtItsHeight) {
  TFrmSmsRegSetup wizard(Services());
  wizard.show();
  // Conditions stay ticked as the loop goes on, so each new panel is checked while the earlier
  // ones are still shown.
  for (int i = 0; i < kPlanConditionKinds; ++i) {
    SCOPED_TRACE("condition " + std::to_string(i));
    QFrame* panel = wizard.pnlCondition[static_cast<std::size_t>(i)];
    EXPECT_FALSE(panel->isVisible());
    Tick(wizard.chkListCondition, i);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), kConditionPanelHeights[i]);
  }
  // Unticking a condition hides its panel again.
  Tick(wizard.chkListCondition, 3, false);
  EXPECT_FALSE(wizard.pnlCondition[3]->isVisible());
  // Switches pages directly, since an action panel can only report visible while its page is
  // shown.
  wizard.pcSetup->setCurrentIndex(1);
  for (int i = 0; i < kPlanActionKinds; ++i) {
    SCOPED_TRACE("action " + std::to_string(i));
    QFrame* panel = wizard.pnlOper[static_cast<std::size_t>(i)];
    EXPECT_FALSE(panel->isVisible());
    // Each action is ticked and then unticked, so every panel's height is measured with the others
    // hidden.
    Tick(wizard.chkListOper, i);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), kActionPanelHeights[i]);
    Tick(wizard.chkListOper, i, false);
    EXPECT_FALSE(panel->isVisible());
  }
}

TEST_F(PlanWindowsTest, APlanNameKeepsNoBlankOrQuoteTypedOrPasted) {
  TFrmSmsRegSetup wizard(Services());
  wizard.show();
  struct Case {
    const char* what;
    std::function<void()> enter;
    const char* kept;
    const char* prompt;
    const char* colour;
  };
  // The cases run in order on one edit, so each kept text builds on the one before it.
  const Case cases[] = {
      // What an input method hands the edit goes in as a typed text.
      {"typed", [&] { wizard.edtPlanName->insert(QStringLiteral("促销")); }, "促销", "方案名合法。", "blue"},
      {"a blank typed", [&] { QTest::keyClick(wizard.edtPlanName, Qt::Key_Space); }, "促销", "输入方案名不符合要求。",
       "red"},
      {"a quote pasted",
       [&] {
         // Both kinds of quote and the blank are stripped from pasted text, and the rest is
         // appended. For example, it's "新" after 促销 leaves 促销its新.
         QApplication::clipboard()->setText(QStringLiteral("it's \"新\""));
         wizard.edtPlanName->paste();
       },
       "促销its新", "输入方案名不符合要求。", "red"},
      {"typed again", [&] { QTest::keyClicks(wizard.edtPlanName, "2"); }, "促销its新2", "方案名合法。", "blue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.enter();
    EXPECT_EQ(wizard.edtPlanName->text(), QString::fromUtf8(c.kept));
    EXPECT_EQ(wizard.LPrompt->text(), QString::fromUtf8(c.prompt));
    // The colour is checked only as a substring of the style sheet, not as a whole sheet.
    EXPECT_TRUE(wizard.LPrompt->styleSheet().contains(QString::fromLatin1(c.colour)));
  }
}

TEST_F(PlanWindowsTest, EditModeShowsThePlanInEveryPanelAndReplacesIt) {
  TRulePlan plan = Full("甲");
  ASSERT_EQ(SavePlan(db_.Db(), plan), TPlanWrite::kDone);
  plan.BoxParentID = 1;  // as sms_box has it
  // Passing a name opens the wizard in edit mode. State() must then equal the saved plan field for
  // field.
  TFrmSmsRegSetup wizard(Services(), std::string("甲"));
  wizard.show();
  EXPECT_EQ(wizard.State(), plan);
  EXPECT_EQ(wizard.lblPlanName->text(), "甲");
  EXPECT_EQ(wizard.ListBoxGrp->topLevelItemCount(), 1);
  EXPECT_EQ(wizard.ListBoxGrp->topLevelItem(0)->text(0), "客户");
  EXPECT_EQ(wizard.TimeStart->date(), QDate(2024, 1, 5));
  EXPECT_TRUE(wizard.lblSelectGrp->text().contains("客户回复"));
  for (QFrame* panel : wizard.pnlCondition) EXPECT_TRUE(panel->isVisible());

  // A group removed, the name changed: the old plan is replaced.
  wizard.ListBoxGrp->setCurrentItem(wizard.ListBoxGrp->topLevelItem(0));
  QTest::mouseClick(wizard.btnDelGrp, Qt::LeftButton);
  QTest::mouseClick(wizard.btnOK, Qt::LeftButton);
  EXPECT_EQ(shown_, std::vector<std::string>{"warning 请您选择一个分组!"});
  // btnSelGrp adds group 7 back through the ChooseGroup hook, so the saved plan differs from the
  // original only in its name.
  QTest::mouseClick(wizard.btnSelGrp, Qt::LeftButton);
  wizard.edtPlanName->setText(QStringLiteral("乙"));
  QTest::mouseClick(wizard.btnOK, Qt::LeftButton);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  // Saving under a new name removes the old plan rather than leaving both.
  EXPECT_FALSE(LoadPlan(db_.Db(), "甲"));
  plan.Name = "乙";
  EXPECT_EQ(LoadPlan(db_.Db(), "乙"), plan);
}

// Dates as the older product stored them are shown as the days they name;
// one the wizard cannot read is said to be so and kept as it is, until the
// user sets a date.
TEST_F(PlanWindowsTest, StoredDatesAreShownAsTheirDaysOrKept) {
  struct Case {
    const char* from;
    const char* to;
    QDate shown_from, shown_to;  // null: today
    const char* saved_from;
    const char* saved_to;
    const char* note;  // empty: none shown
  };
  // The rows cover slash and dot dates with and without a time, unreadable text kept as written,
  // and an empty end date kept empty with its own note.
  const Case cases[] = {
      {"2008/1/5 8:00:00", "2008.2.1", {2008, 1, 5}, {2008, 2, 1}, "2008-01-05", "2008-02-01", ""},
      {"上周", "2008-01-05", {}, {2008, 1, 5}, "上周", "2008-01-05", "原日期“上周”无法识别,不修改则保留原值"},
      {"2008/1/5", "", {2008, 1, 5}, {}, "2008-01-05", "", "原日期为空,不修改则保留原值"},
  };
  // Replaces any earlier plan. It writes a qlf_index 5 row with its F5 dates and a proc_index 3
  // action, so the plan passes the OK checks without other data.
  const auto store = [this](const char* from, const char* to) {
    db_.Db().ExecScript("delete from t_filter; delete from t_filter_proc; delete from F5;");
    db_.Db().Execute("insert into t_filter(id, filter_name, qlf_index, enabled) values(1, '旧', 5, 'True')");
    db_.Db().Execute("insert into F5(filter_id, date1, date2) values(1, ?, ?)", {from, to});
    db_.Db().Execute("insert into t_filter_proc(id, filter_name, proc_index) values(1, '旧', 3)");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " - " + c.to);
    store(c.from, c.to);
    TFrmSmsRegSetup wizard(Services(), std::string("旧"));
    wizard.show();
    EXPECT_EQ(wizard.TimeStart->date(), c.shown_from.isNull() ? QDate::currentDate() : c.shown_from);
    EXPECT_EQ(wizard.TimeEnd->date(), c.shown_to.isNull() ? QDate::currentDate() : c.shown_to);
    // The note is visible exactly when the case expects non-empty text.
    EXPECT_EQ(wizard.lblDateNote->isVisible(), *c.note != '\0');
    EXPECT_EQ(wizard.lblDateNote->text(), QString::fromUtf8(c.note));
    // OK without touching the dates: readable dates save in year-month-day form, and unreadable or
    // empty ones save as they were stored.
    QTest::mouseClick(wizard.btnOK, Qt::LeftButton);
    ASSERT_EQ(wizard.result(), QDialog::Accepted) << ::testing::PrintToString(shown_);
    const auto saved = LoadPlan(db_.Db(), "旧");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Date1, c.saved_from);
    EXPECT_EQ(saved->Date2, c.saved_to);
  }

  // A date the user sets replaces the kept text.
  store("上周", "2008-01-05");
  TFrmSmsRegSetup wizard(Services(), std::string("旧"));
  wizard.show();
  ASSERT_TRUE(wizard.lblDateNote->isVisible());
  // Setting a date hides the note, and State() gives that date in year-month-day form instead of
  // the kept text.
  wizard.TimeStart->setDate(QDate(2008, 1, 1));
  EXPECT_FALSE(wizard.lblDateNote->isVisible());
  EXPECT_EQ(wizard.State().Date1, "2008-01-01");
}

// A plan the wizard could not read is not replaced by what it shows.
TEST_F(PlanWindowsTest, APlanThatCannotBeReadIsKept) {
  ASSERT_EQ(SavePlan(db_.Db(), Full("甲")), TPlanWrite::kDone);
  const auto rows = [this] {
    return std::to_string(db_.Count("t_filter where filter_name = '甲'")) + "/" +
           std::to_string(db_.Count("t_filter_proc where filter_name = '甲'"));
  };
  const std::string before = rows();
  // Renaming F1 away makes loading the plan fail while its t_filter and t_filter_proc rows stay in
  // place.
  db_.Db().ExecScript("alter table F1 rename to F1_gone");
  {
    TFrmSmsRegSetup wizard(Services(), std::string("甲"));
    EXPECT_EQ(shown_, std::vector<std::string>{"warning 方案读取失败,请稍后重试!"});
    // The warning is logged during construction, before show.
    EXPECT_FALSE(wizard.Loaded());
    wizard.show();
    // OK stays disabled and, even after a valid name and ticks, clicking it does not accept. The
    // rows counted before are therefore untouched.
    EXPECT_FALSE(wizard.btnOK->isEnabled());
    wizard.edtPlanName->setText(QStringLiteral("甲"));
    Tick(wizard.chkListCondition, 7);
    Tick(wizard.chkListOper, 3);
    QTest::mouseClick(wizard.btnOK, Qt::LeftButton);
    EXPECT_NE(wizard.result(), QDialog::Accepted);
  }
  // The list's "更改方案" stops at the warning and opens no wizard.
  shown_.clear();
  TFrmSmsRegulation list(Services());
  list.show();
  list.chkListBoxCondition->setCurrentRow(0);
  {
    // Any modal window still open when the click returns is listed by LeftOpen, so an opened
    // wizard would make the check fail.
    testing::ModalWatchdog watchdog(3000);
    QTest::mouseClick(list.btnRename, Qt::LeftButton);
    EXPECT_EQ(watchdog.LeftOpen(), QStringList{}) << "a wizard was opened";
  }
  EXPECT_EQ(shown_, std::vector<std::string>{"warning 方案读取失败,请稍后重试!"});
  // With the table restored, the plan reads back exactly as saved, which shows that nothing was
  // rewritten.
  db_.Db().ExecScript("alter table F1_gone rename to F1");
  EXPECT_EQ(rows(), before);
  TRulePlan kept = Full("甲");
  kept.BoxParentID = 1;  // as sms_box has it
  EXPECT_EQ(LoadPlan(db_.Db(), "甲"), kept);
}

// The list says when it cannot be read, and a copy that would hold
// nothing is refused and listed nowhere.
TEST_F(PlanWindowsTest, ThePlanListReportsWhatItCannotDo) {
  // The plan uses a condition index and an action index that the copy has nothing for, so copying
  // it is refused.
  db_.Db().ExecScript(
      "insert into t_filter(id, filter_name, qlf_index, enabled) values(1, '旧', 12, 'True');"
      "insert into t_filter_proc(id, filter_name, proc_index) values(1, '旧', 9);");
  {
    TFrmSmsRegulation list(Services());
    list.show();
    ASSERT_EQ(list.chkListBoxCondition->count(), 1);
    list.chkListBoxCondition->setCurrentRow(0);
    answers_ = {"新"};
    QTest::mouseClick(list.btnCopy, Qt::LeftButton);
    EXPECT_EQ(shown_, std::vector<std::string>{"warning 方案【旧】中没有可复制的条件和操作,复制失败!"});
    // The refused copy adds no list entry and writes no rows in either table.
    EXPECT_EQ(list.chkListBoxCondition->count(), 1);
    EXPECT_EQ(db_.Count("t_filter where filter_name = '新'") + db_.Count("t_filter_proc where filter_name = '新'"),
              0);
  }
  shown_.clear();
  // Without t_filter the list cannot be read. The warning comes from the constructor and the list
  // stays empty.
  db_.Db().ExecScript("alter table t_filter rename to t_filter_gone");
  TFrmSmsRegulation list(Services());
  EXPECT_EQ(shown_, std::vector<std::string>{"warning 方案列表读取失败!"});
  EXPECT_EQ(list.chkListBoxCondition->count(), 0);
}

TEST_F(PlanWindowsTest, ANewPlanIsSavedUnlessItsNameIsTaken) {
  ASSERT_EQ(SavePlan(db_.Db(), Full("甲")), TPlanWrite::kDone);
  TFrmSmsRegSetup wizard(Services());
  wizard.show();
  // Condition 0 needs a group, added through the ChooseGroup hook. Condition 5 needs the two dates
  // set below.
  Tick(wizard.chkListCondition, 0);
  QTest::mouseClick(wizard.btnSelGrp, Qt::LeftButton);
  Tick(wizard.chkListCondition, 5);
  wizard.TimeStart->setDate(QDate(2024, 3, 1));
  wizard.TimeEnd->setDate(QDate(2024, 3, 31));
  Tick(wizard.chkListOper, 0);
  // Activating the link runs the ChooseBox hook, which fills the box that action 0 needs.
  emit wizard.lblSelectGrp->linkActivated(QStringLiteral("#"));
  Tick(wizard.chkListOper, 1);
  wizard.MemoRecv->setPlainText(QStringLiteral("收到"));
  wizard.chkEnabled->setChecked(true);

  struct Case {
    const char* name;
    const char* shown;
  };
  // 'Cust' is not saved by this test, yet it is refused as existing. The last check shows it has
  // no t_filter_proc rows, so a name counts as taken without action rows.
  const Case cases[] = {{"", "warning 请填写此方案的名称!"},
                        {"甲", "warning 方案【甲】已经存在!"},
                        {"Cust", "warning 方案【Cust】已经存在!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown_.clear();
    wizard.edtPlanName->setText(QString::fromUtf8(c.name));
    QTest::mouseClick(wizard.btnOK, Qt::LeftButton);
    EXPECT_EQ(shown_, std::vector<std::string>{c.shown});
    // A refused name leaves the wizard open, so the next case reuses the same filled-in plan.
    EXPECT_TRUE(wizard.isVisible());
  }
  wizard.edtPlanName->setText(QStringLiteral("丙"));
  QTest::mouseClick(wizard.btnOK, Qt::LeftButton);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  const auto saved = LoadPlan(db_.Db(), "丙");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Groups, (std::vector<TPlanGroup>{{7, "客户", 3}}));
  EXPECT_EQ(saved->Date1 + " " + saved->Date2, "2024-03-01 2024-03-31");
  EXPECT_EQ(saved->BoxID, 2);
  EXPECT_EQ(saved->Reply, "收到");
  EXPECT_EQ(saved->ReplyWapAddr, "http://wap.example/");
  EXPECT_TRUE(saved->Enabled);
  EXPECT_EQ(db_.Count("t_filter_proc where filter_name = 'Cust'"), 0);
}

TEST_F(PlanWindowsTest, TheBoxChooserOffersWritableBoxesAndRefusesTheRoot) {
  // The chooser takes the database directly, not the service hooks.
  TfrmSmsRecvTree chooser(db_.Db());
  chooser.show();
  QTreeWidgetItem* root = chooser.TWGroup->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1) << "the read-only box is not offered";
  EXPECT_EQ(root->child(0)->text(0), "收件箱");
  // OK on the root item neither accepts nor shows any modal message.
  QTest::mouseClick(chooser.btnOK, Qt::LeftButton);
  EXPECT_TRUE(chooser.isVisible()) << "the root is refused";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "without a message";
  // Box 2 is reached only by expanding box 1.
  root->child(0)->setExpanded(true);
  ASSERT_EQ(root->child(0)->childCount(), 1);
  chooser.TWGroup->setCurrentItem(root->child(0)->child(0));
  QTest::mouseClick(chooser.btnOK, Qt::LeftButton);
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  // The chosen id comes back as text, not as a number.
  EXPECT_EQ(chooser.ChosenID(), "2");
  EXPECT_EQ(chooser.ChosenName(), "客户回复");
}

TEST_F(PlanWindowsTest, ThePlanListStoresItsCheckMarksAndCopiesUnderANewName) {
  for (const char* name : {"甲", "乙", "丙"}) {
    TRulePlan plan = Full(name);
    // 乙 is saved disabled, so its list item starts unticked.
    plan.Enabled = std::string(name) != "乙";
    ASSERT_EQ(SavePlan(db_.Db(), plan), TPlanWrite::kDone);
  }
  TFrmSmsRegulation list(Services());
  list.show();
  ASSERT_EQ(list.chkListBoxCondition->count(), 3);
  EXPECT_EQ(list.chkListBoxCondition->item(1)->checkState(), Qt::Unchecked);

  // Nothing chosen.
  QTest::mouseClick(list.btnCopy, Qt::LeftButton);
  QTest::mouseClick(list.btnDelPlan, Qt::LeftButton);
  EXPECT_EQ(shown_, (std::vector<std::string>{"warning 请您先选择一个方案!", "warning 请您先选择一个方案!"}));

  // The copy asks until the name is neither blank nor the old one nor
  // another plan's; the copy is ticked as the plan it copies was.
  shown_.clear();
  list.chkListBoxCondition->setCurrentRow(1);
  // The answers are a blank, the old name, another plan's name and then a free name. The first two
  // share one error, while the taken name gets a warning. " " counts as blank.
  answers_ = {" ", "乙", "甲", "丁"};
  QTest::mouseClick(list.btnCopy, Qt::LeftButton);
  EXPECT_EQ(shown_, (std::vector<std::string>{"error 错误 方案名称不能为空或不能与原方案名相同。",
                                              "error 错误 方案名称不能为空或不能与原方案名相同。",
                                              "warning 方案【甲】已经存在!"}));
  ASSERT_EQ(list.chkListBoxCondition->count(), 4);
  EXPECT_EQ(list.chkListBoxCondition->item(3)->text(), "丁");
  // The copy is appended at the end and keeps the source's unticked state, both in the list and in
  // the stored plan.
  EXPECT_EQ(list.chkListBoxCondition->item(3)->checkState(), Qt::Unchecked);
  TRulePlan copy = Full("丁");
  copy.Enabled = false;
  copy.BoxParentID = 1;
  EXPECT_EQ(LoadPlan(db_.Db(), "丁"), copy);

  // The delete asks first.
  list.chkListBoxCondition->setCurrentRow(2);
  // Declining the question keeps the plan, and agreeing deletes it and drops its list entry.
  yes_ = false;
  QTest::mouseClick(list.btnDelPlan, Qt::LeftButton);
  EXPECT_TRUE(LoadPlan(db_.Db(), "丙"));
  yes_ = true;
  QTest::mouseClick(list.btnDelPlan, Qt::LeftButton);
  EXPECT_FALSE(LoadPlan(db_.Db(), "丙"));
  ASSERT_EQ(list.chkListBoxCondition->count(), 3);

  // Check marks are written only when OK is clicked. The stored order stays 甲, 乙, 丁, with 丙 gone.
  Tick(list.chkListBoxCondition, 0, false);
  Tick(list.chkListBoxCondition, 1, true);
  QTest::mouseClick(list.btnOK, Qt::LeftButton);
  EXPECT_EQ(list.result(), QDialog::Accepted);
  std::vector<std::string> enabled;
  for (const TPlanListItem& plan : ListPlans(db_.Db())) enabled.push_back(plan.Name + (plan.Enabled ? "+" : "-"));
  EXPECT_EQ(enabled, (std::vector<std::string>{"甲-", "乙+", "丁-"}));
}

TEST_F(PlanWindowsTest, Screenshots) {
  {
    TFrmSmsRegSetup wizard(Services());
    wizard.show();
    // Every condition is ticked so that all condition panels appear in one picture.
    for (int i = 0; i < kPlanConditionKinds; ++i) Tick(wizard.chkListCondition, i);
    QTest::mouseClick(wizard.btnSelGrp, Qt::LeftButton);
    QApplication::processEvents();
    // The long condition texts (4 and 6) whole, without scrolling sideways.
    testing::ExpectCellsWhole(*wizard.chkListCondition, true);
    testing::ExpectTextsWhole(wizard);
    testing::SaveAndCheckScreenshot(wizard, testing::ScreenshotDir() / "plan-wizard-conditions.png");
  }
  {
    // Passing std::nullopt opens a new plan, the same as leaving the name out.
    TFrmSmsRegSetup wizard(Services(), std::nullopt);
    wizard.show();
    // Condition 7 needs no further input, so Next reaches the actions page at once.
    Tick(wizard.chkListCondition, 7);
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    for (int i = 0; i < kPlanActionKinds; ++i) Tick(wizard.chkListOper, i);
    // Fills the box label so that the action panel is drawn as it looks after a choice.
    emit wizard.lblSelectGrp->linkActivated(QStringLiteral("#"));
    QApplication::processEvents();
    testing::ExpectCellsWhole(*wizard.chkListOper, true);
    testing::ExpectTextsWhole(wizard);
    testing::SaveAndCheckScreenshot(wizard, testing::ScreenshotDir() / "plan-wizard-actions.png");
  }
  {
    // A stored date the wizard cannot read, said so beside the dates.
    db_.Db().ExecScript(
        "insert into t_filter(id, filter_name, qlf_index, enabled) values(90, '旧方案', 5, 'True');"
        "insert into F5(filter_id, date1, date2) values(90, '上周一', '2008/1/5 8:00:00');"
        "insert into t_filter_proc(id, filter_name, proc_index) values(90, '旧方案', 3);");
    TFrmSmsRegSetup wizard(Services(), std::string("旧方案"));
    wizard.show();
    QApplication::processEvents();
    testing::SaveAndCheckScreenshot(wizard, testing::ScreenshotDir() / "plan-wizard-kept-date.png");
    // Removes the plan so that the list screenshot below shows only its three plans.
    DeletePlan(db_.Db(), "旧方案");
  }
  {
    for (const char* name : {"防伪查询", "促销回复", "退订处理"}) {
      TRulePlan plan = Full(name);
      // One plan is saved disabled so the list picture shows both check states.
      plan.Enabled = std::string(name) != "促销回复";
      ASSERT_EQ(SavePlan(db_.Db(), plan), TPlanWrite::kDone);
    }
    TFrmSmsRegulation list(Services());
    list.show();
    QApplication::processEvents();
    testing::SaveAndCheckScreenshot(list, testing::ScreenshotDir() / "plan-list.png");
  }
  {
    TfrmSmsRecvTree chooser(db_.Db());
    chooser.show();
    // Expanded so that box 2 under box 1 appears in the picture.
    chooser.TWGroup->expandAll();
    QApplication::processEvents();
    testing::SaveAndCheckScreenshot(chooser, testing::ScreenshotDir() / "box-chooser.png");
  }
}

}  // namespace
}  // namespace quillon
