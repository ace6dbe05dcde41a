// The personalised page's window on the offscreen platform, over the small
// address book of personal_fixture.h with the provider faked: the tree's
// check boxes, the replacement panel, the hand-off state, and the controls
// held while a send runs.
#include "pages/sms_individuation_send_page.h"

#include <gtest/gtest.h>

#include <QToolTip>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "core/ui/dispatcher.h"
#include "gui/group_tree_model.h"
#include "personal_fixture.h"
#include "qt_test_support.h"
#include "screenshot_check.h"
#include "send_test_support.h"

namespace quillon {
namespace {

const std::string kSep = "\\^@^\\";

// A button that is off looks as the style draws a plain button of its
// caption and size that is off: a grey caption and frame, nothing of its
// own (a style sheet) that draws it as one that is on.
void ExpectDrawnOff(QPushButton& button) {
  ASSERT_FALSE(button.isEnabled()) << button.objectName().toStdString();
  QPushButton plain(button.text());
  plain.setFont(button.font());
  plain.resize(button.size());
  plain.setEnabled(false);
  const auto drawn = [](QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  EXPECT_TRUE(drawn(plain) == drawn(button))
      << button.objectName().toStdString() << " \"" << button.text().toStdString() << "\" looks on";
}

class PersonalPageTest : public ::testing::Test {
 protected:
  PersonalPageTest() : db_(folder_.Open()) { testing::FillPersonalFixture(db_); }

  std::unique_ptr<TfrmSMSIndividuationSend> Make() {
    TfrmSMSIndividuationSend::Services services;
    services.Db = [this] { return &db_; };
    TSMSIndividuationSendController::Services& s = services.Controller;
    s.Login = [this] {
      T3GInfo login;
      login.SMSService = 1;
      login.MobilePrefixes = mobile_prefixes_;
      return login;
    };
    s.Settings = [] {
      TServerSettings settings;
      settings.CharLimit = "70";
      return settings;
    };
    s.Clock = [] { return TLocalTime{2026, 12, 15, 4, 30, 0}; };
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.CheckBlacklist = [this](std::stop_token stop, const std::vector<std::string>&) {
      // Held until released (or the page goes), when a test asks for it.
      std::unique_lock lock(hold_mutex_);
      hold_cv_.wait(lock, stop, [this] { return !holding_; });
      return blacklist_;
    };
    s.CheckContent = [](std::stop_token, const std::string&) { return TContentCheck{true, "", ""}; };
    s.CheckContentBatched = [](std::stop_token, const std::vector<std::string>&) { return TBatchedContentCheck{true, "", ""}; };
    s.CheckBalance = [](std::stop_token, std::int64_t) { return TBalanceCheck{true, ""}; };
    s.Ping = [this](std::stop_token) { return ping_; };
    s.NewAgent = [this] { return std::make_unique<TSMSAppagent>(HeldEnv(), window_); };
    s.SendListPath = [this](const std::string& name) { return folder_.dir() + "sms/" + name + ".lst"; };
    s.LoadMarks = [] { return std::vector<std::string>{"华彩"}; };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.ChooseWorksheet = [this](const std::vector<std::string>& names) {
      sheet_names_ = names;
      return sheet_choice_;
    };
    s.PickCustomers = [this](const TCustQuery&) { return std::optional<std::vector<TSMSSelectData>>(picked_); };
    auto page = std::make_unique<TfrmSMSIndividuationSend>(std::move(services), window_);
    page->resize(1000, 640);
    return page;
  }
  // An agent whose first submission waits until it is stopped.
  TSendEnv HeldEnv() {
    T3GInfo login;
    login.UserDir = folder_.dir();
    TSendEnv env = MakeSendEnv(login, TServerSettings{});
    env.BindService = testing::HeldService;
    return env;
  }
  void Drain(TfrmSMSIndividuationSend& page) {
    ASSERT_TRUE(window_.RunUntil([&] {
      QApplication::processEvents();
      return !page.Controller().Checking() && !page.Controller().Working() &&
             !page.TreeModel()->LoadingCustomers();
    }));
  }
  QModelIndex GroupIndex(TfrmSMSIndividuationSend& page, const char* caption) {
    TGroupTreeModel* m = page.TreeModel();
    const QModelIndex root = m->RootIndex();
    for (int i = 0; i < m->rowCount(root); ++i) {
      if (m->index(i, 0, root).data().toString() == QString::fromUtf8(caption)) return m->index(i, 0, root);
    }
    return {};
  }
  // 张三 of the group 老客户, selected through the search.
  void SelectZhang(TfrmSMSIndividuationSend& page) {
    TSMSSelectData zhang;
    zhang.CustName = "张三";
    zhang.PhoneNum = "13800000001";
    picked_ = {zhang};
    page.Controller().Search("张");
  }
  void Tick(TfrmSMSIndividuationSend& page, const QModelIndex& index, bool on) {
    page.TreeModel()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    Drain(page);
  }

  testing::UserFolder folder_;
  db::Connection db_;
  QueueDispatcher window_;
  std::vector<std::string> boxes_;
  bool ping_ = true;
  bool navigation_ = true;
  std::optional<int> sheet_choice_ = 0;
  std::vector<std::string> sheet_names_;
  std::vector<TSMSSelectData> picked_;
  TBlacklistCheck blacklist_{true, "", ""};
  std::mutex hold_mutex_;
  std::condition_variable_any hold_cv_;
  bool holding_ = false;
  std::string mobile_prefixes_;  // the account's; empty: the usual ones
};

std::string Testdata(const char* file) {
  const char* source = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(source ? source : ".") + "/core/sheet/testdata/" + file;
}

// Picks a mapping box's item as the user does.
void Pick(QComboBox* box, int item) {
  box->setCurrentIndex(item);
  emit box->activated(item);
}

// Loads the file through the tab's "…" and waits for the load's end.
void LoadThroughButton(TfrmSMSIndividuationSend& page, QueueDispatcher& window, const std::string& path) {
  page.Controller().SelectFile(path);
  ASSERT_TRUE(window.RunUntil([&] {
    QApplication::processEvents();
    return !page.Controller().Loading();
  }));
}

TEST_F(PersonalPageTest, TreeTicksSelectCustomersAndLaterChildrenFollow) {
  auto page = Make();
  page->show();
  page->ShowPage();
  page->ReloadGroupTree();
  const QModelIndex old_group = GroupIndex(*page, "老客户");
  const QModelIndex new_group = GroupIndex(*page, "新客户");
  ASSERT_TRUE(old_group.isValid() && new_group.isValid());
  Tick(*page, new_group, true);
  EXPECT_EQ(page->lbTotal->text(), "已选客户: 3");
  EXPECT_EQ(page->SelectionModel->rowCount(), 3);
  // Its customers, loaded on the first expansion, come ticked.
  page->TWGroup->expand(new_group);
  Drain(*page);
  ASSERT_EQ(page->TreeModel()->rowCount(new_group), 3);
  EXPECT_EQ(page->TreeModel()->index(0, 0, new_group).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // Unticking one customer takes it out; the group and another add.
  Tick(*page, page->TreeModel()->index(0, 0, new_group), false);
  EXPECT_EQ(page->lbTotal->text(), "已选客户: 2");
  Tick(*page, old_group, true);
  EXPECT_EQ(page->lbTotal->text(), "已选客户: 4");
  Tick(*page, new_group, false);
  EXPECT_EQ(page->lbTotal->text(), "已选客户: 2");
  EXPECT_EQ(page->ListNum->model()->index(0, 0).data().toString(), "张三");
}

TEST_F(PersonalPageTest, ReplacementPanelShowsTheWordsAndReplacesThem) {
  auto page = Make();
  page->show();
  page->ReloadGroupTree();
  Tick(*page, page->TreeModel()->RootIndex(), true);
  page->Tab(TPerTab::kCustomer).Memo->setPlainText("{客户名称}赌博发票");
  QTest::mouseClick(page->Tab(TPerTab::kCustomer).Browse, Qt::LeftButton);
  Drain(*page);
  ASSERT_EQ(page->Tab(TPerTab::kCustomer).PreviewModel->rowCount(), 5);
  const std::string words = "赌博,发票,一个很长很长很长很长很长很长很长很长很长很长很长很长很长的词";
  page->ShowReplacePanel(TPerTab::kCustomer, words);
  const TPerTabControls& c = page->Tab(TPerTab::kCustomer);
  EXPECT_TRUE(c.ReplacePanel->isVisible());
  EXPECT_EQ(c.Word->toolTip().toStdString(), words);
  c.Replace->setText(" ** ");
  QTest::mouseClick(c.ReplaceButton, Qt::LeftButton);
  EXPECT_FALSE(c.ReplacePanel->isVisible());
  EXPECT_EQ(c.PreviewModel->index(0, 2).data().toString(), "张三****");
  EXPECT_EQ(c.PreviewModel->index(0, 3).data().toInt(), 6);
  EXPECT_EQ(boxes_.back(), "确认将内容预览中的非法字符【" + words + "】替换为【**】?");
  EXPECT_EQ(c.Pages->tabText(0), "内容预览(5)");
}

TEST_F(PersonalPageTest, TheHandOffLocksTheCustomerSideUntilCancelled) {
  auto page = Make();
  page->show();
  const TPerTabControls& c = page->Tab(TPerTab::kCustomer);
  page->LoadExcelText("13800000001" + kSep + "您好\n13800000002" + kSep + "再见");
  EXPECT_EQ(c.PreviewModel->rowCount(), 2);
  for (QWidget* w : std::initializer_list<QWidget*>{page->grpCustGrp, page->GrpSelect, c.Memo, c.InsertLabel,
                                                    c.Clear, page->cxTabSheet4}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_FALSE(c.SignPanel->isVisible());
  EXPECT_FALSE(page->btnSendFilter->isVisible());
  EXPECT_FALSE(c.Browse->isVisible());
  EXPECT_TRUE(page->btnCancel->isVisible());
  EXPECT_TRUE(c.Memo->styleSheet().contains("#F7F5EE"));
  EXPECT_EQ(c.TotalCount->text(), "Excel导入号码2个。");
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "personal-page-hand-off.png");

  QTest::mouseClick(page->btnCancel, Qt::LeftButton);
  EXPECT_TRUE(c.Memo->isEnabled());
  EXPECT_TRUE(page->cxTabSheet4->isEnabled());
  EXPECT_TRUE(c.Browse->isVisible());
  EXPECT_FALSE(page->btnCancel->isVisible());
  EXPECT_TRUE(c.Memo->styleSheet().isEmpty());
  EXPECT_EQ(c.PreviewModel->rowCount(), 0);
  EXPECT_EQ(c.Pages->tabText(0), "内容预览");
}

// A send holds the tab's send buttons, its left side and the main window's
// navigation, on either tab, and leaves the other tab's alone; both ways
// the send can end give them back.
TEST_F(PersonalPageTest, ASendHoldsTheTabAndNavigationUntilItEnds) {
  for (TPerTab tab : {TPerTab::kCustomer, TPerTab::kExcel}) {
    for (bool finish : {true, false}) {
      const bool excel = tab == TPerTab::kExcel;
      SCOPED_TRACE(std::string(excel ? "Excel tab, " : "customer tab, ") + (finish ? "finished" : "stopped"));
      auto page = Make();
      page->show();
      const TPerTabControls& c = page->Tab(tab);
      const TPerTabControls& other = page->Tab(excel ? TPerTab::kCustomer : TPerTab::kExcel);
      if (excel) {
        page->PCSMS->setCurrentWidget(page->cxTabSheet4);
        page->Controller().SetSheet("/x/a.csv", TSheet(SheetRows{{"姓名", "手机"}, {"张三", "13800000001"}}));
        Pick(page->cboPhonNumList, 2);
        Pick(page->cboSMSNameList, 1);
        c.Memo->setPlainText("{姓名}您好");
      } else {
        page->ReloadGroupTree();
        Tick(*page, page->TreeModel()->RootIndex(), true);
        c.Memo->setPlainText("{客户名称}您好");
      }
      c.Mark->setEditText("华彩");
      QTest::mouseClick(c.Send, Qt::LeftButton);
      Drain(*page);
      ASSERT_TRUE(page->Controller().Running()) << (boxes_.empty() ? "" : boxes_.back());
      EXPECT_FALSE(navigation_);
      const std::vector<QWidget*> held = {c.Send, c.SendByTime, c.Left, c.Browse, c.ClearPreview};
      for (QWidget* w : held) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
      if (excel) {
        EXPECT_FALSE(page->btnSelect->isEnabledTo(page.get())) << "the file buttons sit on the held side";
        EXPECT_FALSE(page->cboPhonNumList->isEnabledTo(page.get()));
      }
      EXPECT_TRUE(other.Send->isEnabled()) << "the other tab's buttons stay";
      EXPECT_TRUE(other.Left->isEnabled());
      EXPECT_EQ(c.Pages->currentWidget(), c.SendPage);
      EXPECT_TRUE(c.SendLog->toPlainText().startsWith("任务开始日期:2026-12-15 04:30:00"));
      EXPECT_TRUE(other.SendLog->toPlainText().isEmpty()) << "each tab logs its own send";
      if (finish) {
        page->Controller().OnAgentFinish();
      } else {
        page->Controller().OnAgentFail(*page->Controller().Agent(), "202\\13800000001  ===  发送失败", 0);
        Drain(*page);
      }
      EXPECT_FALSE(page->Controller().Running());
      EXPECT_TRUE(navigation_);
      for (QWidget* w : held) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
      if (excel) {
        EXPECT_TRUE(page->btnSelect->isEnabled());
      }
      EXPECT_EQ(c.PreviewModel->rowCount(), 0);
    }
  }
}

// From the first check of a send to its end the form takes no edits: the
// tree and the selection, both tabs' texts and tools, the previews' tools;
// a refused check gives them back with the navigation, and the tools then
// do their work.
TEST_F(PersonalPageTest, WhileASendIsCheckedTheFormTakesNoEdits) {
  auto page = Make();
  page->show();
  page->ReloadGroupTree();
  Tick(*page, GroupIndex(*page, "老客户"), true);
  const TPerTabControls& c = page->Tab(TPerTab::kCustomer);
  const TPerTabControls& excel = page->Tab(TPerTab::kExcel);
  c.Memo->setPlainText("{客户名称}您好");
  c.Mark->setEditText("华彩");
  QTest::mouseClick(c.Browse, Qt::LeftButton);
  Drain(*page);
  ASSERT_EQ(page->Controller().Preview(TPerTab::kCustomer).size(), 2u);
  page->ShowReplacePanel(TPerTab::kCustomer, "您好");
  // "删除选中记录" of the selection list, over its first row (张三).
  auto* remove_selected = page->findChild<QAction*>("popdelsel");
  ASSERT_NE(remove_selected, nullptr);
  auto remove_first = [&] {
    page->ListNum->selectRow(0);
    remove_selected->trigger();
  };
  {
    std::lock_guard lock(hold_mutex_);
    holding_ = true;
    blacklist_ = TBlacklistCheck{false, "网络故障,黑名单检查失败!", ""};
  }
  QTest::mouseClick(c.Send, Qt::LeftButton);
  ASSERT_TRUE(page->Controller().FormLocked());
  EXPECT_FALSE(navigation_);
  // The account's prefixes change meanwhile: "过 滤" has both of the
  // preview's rows to take out.
  mobile_prefixes_ = "139";
  const std::vector<QWidget*> held = {page->TWGroup, page->ListNum, page->lbAddToGrp, c.Memo, c.Mark,
                                      c.InsertLabel, c.Clear, c.BlackCheck, c.Browse, c.ClearPreview,
                                      c.ReplaceButton, c.Send, c.SendByTime, page->btnSendFilter, page->btnCancel,
                                      page->btnSelect, page->cboPhonNumList, excel.Memo, excel.Browse, excel.Send};
  for (QWidget* w : held) EXPECT_FALSE(w->isEnabledTo(page.get())) << w->objectName().toStdString();
  for (QPushButton* b : {c.Browse, c.ClearPreview, c.Send, c.SendByTime}) ExpectDrawnOff(*b);
  // Nor does the controller take what the widgets would have sent.
  const std::pair<const char*, std::function<void()>> tries[] = {
      {"the add-in's hand-off",
       [&] { EXPECT_FALSE(page->Controller().LoadExcelText("13800000009" + kSep + "您好")); }},
      {"the root ticked",
       [&] { page->Controller().AddNodeCustomers(page->TreeModel()->Node(page->TreeModel()->RootIndex())); }},
      {"替换", [&] { page->Controller().ReplaceButton(TPerTab::kCustomer, "您好", "再见"); }},
      {"过 滤", [&] { page->Controller().FilterPreviewButton(); }},
      {"删除选中记录", remove_first},
  };
  for (const auto& [what, act] : tries) {
    SCOPED_TRACE(what);
    act();
    EXPECT_FALSE(page->Controller().HandOffState());
    EXPECT_EQ(page->Controller().Selection().size(), 2u);
    ASSERT_EQ(page->Controller().Preview(TPerTab::kCustomer).size(), 2u);
    EXPECT_EQ(page->Controller().Preview(TPerTab::kCustomer)[0].Content, "张三您好[华彩]");
  }
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "personal-page-held.png");

  {
    std::lock_guard lock(hold_mutex_);
    holding_ = false;
  }
  hold_cv_.notify_all();
  Drain(*page);
  EXPECT_EQ(boxes_.back(), "网络故障,黑名单检查失败!");
  EXPECT_FALSE(page->Controller().FormLocked());
  EXPECT_TRUE(navigation_);
  for (QWidget* w : held) EXPECT_TRUE(w->isEnabledTo(page.get())) << w->objectName().toStdString();

  // Free again, the list's and the preview's tools do their work.
  remove_first();
  ASSERT_EQ(page->Controller().Selection().size(), 1u);
  EXPECT_EQ(page->Controller().Selection()[0].CustName, "李四");
  EXPECT_EQ(page->lbTotal->text(), "已选客户: 1");
  QTest::mouseClick(page->btnSendFilter, Qt::LeftButton);
  EXPECT_TRUE(page->Controller().Preview(TPerTab::kCustomer).empty());
  EXPECT_EQ(page->Controller().FilteredNumbers(), (std::vector<std::string>{"13800000001", "13800000002"}));
  EXPECT_EQ(boxes_.back(), "共过滤出2个不正确的手机号码，当前列表总共还有0个发送号码！");
  EXPECT_EQ(c.Pages->tabText(0), "内容预览");
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "personal-page-filtered.png");
}

// A double click on the node of a customer selected already names him and
// ticks the node, as for a customer it adds.
TEST_F(PersonalPageTest, ACustomerSelectedAlreadyIsNamedAndHisNodeTicked) {
  auto page = Make();
  page->show();
  page->ReloadGroupTree();
  SelectZhang(*page);
  ASSERT_EQ(page->Controller().Selection().size(), 1u);
  const QModelIndex group = GroupIndex(*page, "老客户");
  page->TWGroup->expand(group);
  Drain(*page);
  const QModelIndex node = page->TreeModel()->index(0, 0, group);
  ASSERT_EQ(node.data().toString(), "张三");
  ASSERT_EQ(node.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  const QPoint at = page->TWGroup->visualRect(node).center();
  QTest::mousePress(page->TWGroup->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(page->TWGroup->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(page->TWGroup->viewport(), Qt::LeftButton, {}, at);
  Drain(*page);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"您所选择的客户信息已经存在!"}));
  EXPECT_EQ(node.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(page->Controller().Selection().size(), 1u);
}

// "保存到一个分组" asks for the group's name in the clear, over the page:
// a name typed behind password dots cannot be checked before it is saved.
TEST_F(PersonalPageTest, TheGroupNameIsTypedInTheClear) {
  auto page = Make();
  page->show();
  SelectZhang(*page);
  ASSERT_EQ(page->Controller().Selection().size(), 1u);
  testing::WithModals({[&](QWidget* w) {
                        auto* form = dynamic_cast<TfrmSmsInputForm*>(w);
                        ASSERT_NE(form, nullptr);
                        EXPECT_EQ(form->edtInput->echoMode(), QLineEdit::Normal);
                        EXPECT_EQ(form->parentWidget(), page.get());
                        testing::AnswerInput(QStringLiteral("VIP"))(w);
                      }},
                      [&] {
                        emit page->lbAddToGrp->linkActivated(QStringLiteral("#"));
                        return true;
                      });
  Drain(*page);
  db::Statement st = db_.Prepare("select count(*) from t_PhoneListGroup where group_Name = 'VIP'");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), "1");
}

TEST_F(PersonalPageTest, Screenshot) {
  auto page = Make();
  page->show();
  page->ReloadGroupTree();
  Tick(*page, page->TreeModel()->RootIndex(), true);
  page->TWGroup->expand(GroupIndex(*page, "老客户"));
  Drain(*page);
  page->Tab(TPerTab::kCustomer).Memo->setPlainText("尊敬的{客户名称}，{公司名称}邀您参加年终答谢会。");
  page->Tab(TPerTab::kCustomer).Mark->setEditText("华彩");
  QTest::mouseClick(page->Tab(TPerTab::kCustomer).Browse, Qt::LeftButton);
  Drain(*page);
  ASSERT_EQ(page->Tab(TPerTab::kCustomer).PreviewModel->rowCount(), 5);
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "personal-page-preview.png");
}

// A personal text longer than its cell ends in "…" there; resting the
// mouse on it shows the whole text.
TEST_F(PersonalPageTest, ACutOffPreviewTextReadsWholeInItsTooltip) {
  auto page = Make();
  page->show();
  page->ReloadGroupTree();
  Tick(*page, page->TreeModel()->RootIndex(), true);
  Drain(*page);
  const QString text = QStringLiteral("尊敬的{客户名称}，{公司名称}诚邀您参加十二月二十日晚七点在市会展中心举办的年终答谢会，"
                                      "届时有抽奖与自助晚宴，凭本短信入场。\n回复TD退订");
  page->Tab(TPerTab::kCustomer).Memo->setPlainText(text);
  QTest::mouseClick(page->Tab(TPerTab::kCustomer).Browse, Qt::LeftButton);
  Drain(*page);
  QTableView* list = page->Tab(TPerTab::kCustomer).Preview;
  const QModelIndex cell = list->model()->index(0, 2);
  testing::ExpectWholeInTooltip(*list, cell);
  EXPECT_FALSE(list->model()->index(0, 0).data(Qt::ToolTipRole).isValid()) << "a number is never cut off";
  QWidget* shown = testing::RestOn(*list, cell);
  ASSERT_NE(shown, nullptr);
  testing::SaveAndCheckScreenshot(*shown, testing::ScreenshotDir() / "personal-page-preview-tooltip.png");
  QToolTip::hideText();
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The Excel tab over the committed workbooks of core/sheet/testdata (made
// by LibreOffice from customers.fods).
TEST_F(PersonalPageTest, AWorkbookLoadsIntoTheEditableGridAndPreviews) {
  for (const char* file : {"customers.xlsx", "customers.xls", "customers.csv", "customers-gbk.csv",
                           "customers-bom.csv", "customers-utf16.csv"}) {
    SCOPED_TRACE(file);
    auto page = Make();
    page->show();
    page->PCSMS->setCurrentWidget(page->cxTabSheet4);
    EXPECT_TRUE(page->imgExcel->isVisible());
    EXPECT_FALSE(page->imgExcel->pixmap().isNull()) << "our own picture";
    EXPECT_EQ(page->pnlImportBar->height(), 0);
    if (std::string(file) == "customers.xlsx") {
      testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "personal-page-excel-empty.png");
    }
    const std::string path = Testdata(file);
    page->Controller().SelectFile(path);  // the first sheet of two: the chooser answers 0 here
    for (QPushButton* b : {page->btnSelect, page->btnCreateModel}) ExpectDrawnOff(*b);
    EXPECT_EQ(page->pnlImportBar->maximumHeight(), 24);
    ASSERT_TRUE(window_.RunUntil([&] {
      QApplication::processEvents();
      return !page->Controller().Loading();
    }));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_TRUE(page->btnSelect->isEnabled());
    EXPECT_EQ(page->edtExcel->text().toStdString(), path);
    EXPECT_EQ(page->pnlImportBar->maximumHeight(), 0);
    EXPECT_FALSE(page->imgExcel->isVisible());
    EXPECT_TRUE(page->AGrdSource->isVisible());
    ASSERT_GE(page->cboPhonNumList->count(), 3);
    EXPECT_EQ(page->cboPhonNumList->itemText(2), "手机号码");
    EXPECT_EQ(page->Tab(TPerTab::kExcel).InsertLabel->itemText(1), "客户名称");
    // A cell edited in the grid reaches the preview.
    page->SheetModel->setData(page->SheetModel->index(1, 3), QStringLiteral("新公司"), Qt::EditRole);
    page->cboPhonNumList->setCurrentIndex(2);
    emit page->cboPhonNumList->activated(2);
    page->cboSMSNameList->setCurrentIndex(1);
    emit page->cboSMSNameList->activated(1);
    page->Tab(TPerTab::kExcel).Memo->setPlainText("{客户名称}，{公司名称}");
    QTest::mouseClick(page->Tab(TPerTab::kExcel).Browse, Qt::LeftButton);
    Drain(*page);
    const TPerPreviewModel& preview = *page->Tab(TPerTab::kExcel).PreviewModel;
    ASSERT_EQ(preview.rowCount(), 2) << (boxes_.empty() ? "" : boxes_.back());
    EXPECT_EQ(preview.index(0, 0).data().toString(), "13800138000");
    EXPECT_EQ(preview.index(0, 2).data().toString(), "张三，新公司");
    EXPECT_EQ(preview.index(1, 0).data().toString(), "13912345678");
    if (std::string(file) == "customers.xlsx") {
      testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "personal-page-excel.png");
    }
  }
}


// A file that gives no sheet leaves the tab as it was, unlocked, with the
// sheet before: the two-sheet workbooks' chooser cancelled (after it named
// both sheets), a damaged workbook (the reader's message), a file of
// another kind.
TEST_F(PersonalPageTest, AFileThatGivesNoSheetLeavesTheTabAsItWas) {
  const std::string broken = folder_.dir() + "broken.xlsx";
  testing::WriteFile(broken, "PK\x03\x04 not a workbook");
  const std::string notes = folder_.dir() + "notes.txt";
  testing::WriteFile(notes, "13800000001\n");
  struct Case {
    std::string path;
    bool chooser;         // the chooser is shown (and cancelled)
    const char* message;  // the warning; nullptr: none, "": the reader's own
  };
  const Case cases[] = {
      {Testdata("customers.xlsx"), true, nullptr},
      {Testdata("customers.xls"), true, nullptr},
      {broken, false, ""},
      {notes, false, "您选择的Excel文件格式不正确!"},
  };
  auto page = Make();
  page->show();
  page->PCSMS->setCurrentWidget(page->cxTabSheet4);
  LoadThroughButton(*page, window_, Testdata("customers.csv"));
  ASSERT_TRUE(page->AGrdSource->isVisible());
  sheet_choice_ = std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    sheet_names_.clear();
    boxes_.clear();
    LoadThroughButton(*page, window_, c.path);
    if (c.chooser) {
      EXPECT_EQ(sheet_names_, (std::vector<std::string>{"客户资料", "第二页"}));
    } else {
      EXPECT_TRUE(sheet_names_.empty());
    }
    if (!c.message) {
      EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_TRUE(*c.message ? boxes_[0] == c.message : !boxes_[0].empty()) << boxes_[0];
    }
    EXPECT_TRUE(page->btnSelect->isEnabled());
    EXPECT_TRUE(page->btnCreateModel->isEnabled());
    EXPECT_TRUE(page->PCSMS->tabBar()->isEnabled());
    EXPECT_EQ(page->pnlImportBar->maximumHeight(), 0);
    EXPECT_TRUE(page->AGrdSource->isVisible());
    EXPECT_EQ(page->Controller().Sheet().RowCount(), 5u);
    EXPECT_EQ(page->edtExcel->text().toStdString(), Testdata("customers.csv"));
  }
}

// A second file refills the mapping boxes with its own titles, an empty
// title left out of them while each item still names its own column; the
// mapping, the text and the preview of the first file go.
TEST_F(PersonalPageTest, ASecondFileRefillsTheMappingBoxes) {
  auto page = Make();
  page->show();
  page->PCSMS->setCurrentWidget(page->cxTabSheet4);
  const TPerTabControls& c = page->Tab(TPerTab::kExcel);
  LoadThroughButton(*page, window_, Testdata("customers.xlsx"));
  Pick(page->cboPhonNumList, 2);
  Pick(page->cboSMSNameList, 1);
  c.Memo->setPlainText("{客户名称}您好");
  QTest::mouseClick(c.Browse, Qt::LeftButton);
  Drain(*page);
  ASSERT_EQ(c.PreviewModel->rowCount(), 2) << (boxes_.empty() ? "" : boxes_.back());

  // The second file: its second column has no title.
  const std::string second = folder_.dir() + "second.csv";
  testing::WriteFile(second, "城市,,联系人,电话\n上海,x,孙八,13800000011\n北京,y,周九,13900000012\n");
  LoadThroughButton(*page, window_, second);
  const auto items = [](QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
  };
  EXPECT_EQ(items(page->cboPhonNumList),
            (std::vector<std::string>{"--请选择手机所对应的列--", "城市", "联系人", "电话"}));
  EXPECT_EQ(items(page->cboSMSNameList),
            (std::vector<std::string>{"--请选择姓名所对应的列--", "城市", "联系人", "电话"}));
  EXPECT_EQ(page->cboPhonNumList->currentIndex(), 0);
  EXPECT_EQ(page->cboSMSNameList->currentIndex(), 0);
  EXPECT_EQ(items(c.InsertLabel), (std::vector<std::string>{"--插入标签--", "城市", "", "联系人", "电话"}));
  EXPECT_TRUE(c.Memo->toPlainText().isEmpty());
  EXPECT_EQ(c.PreviewModel->rowCount(), 0);
  EXPECT_EQ(c.Pages->tabText(0), "内容预览");

  // A preview still asks for the mapping; then "电话" (item 3) is column 3.
  c.Memo->setPlainText("{联系人}，{城市}见");
  boxes_.clear();
  QTest::mouseClick(c.Browse, Qt::LeftButton);
  Drain(*page);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "请您先选择手机和姓名的列名对应!");
  Pick(page->cboPhonNumList, 3);
  Pick(page->cboSMSNameList, 2);
  EXPECT_EQ(page->Controller().PhoneEntry(), "3 - 电话");
  EXPECT_EQ(page->Controller().NameEntry(), "2 - 联系人");
  QTest::mouseClick(c.Browse, Qt::LeftButton);
  Drain(*page);
  ASSERT_EQ(c.PreviewModel->rowCount(), 2) << boxes_.back();
  EXPECT_EQ(c.PreviewModel->index(1, 0).data().toString(), "13900000012");
  EXPECT_EQ(c.PreviewModel->index(1, 1).data().toString(), "周九");
  EXPECT_EQ(c.PreviewModel->index(1, 2).data().toString(), "周九，北京见");
}

// "下载模板": the template's bytes under the chosen name made ".xls", read
// back by our reader with the sixteen import fields, and opened on "确定".
TEST_F(PersonalPageTest, TheTemplateIsSavedAsXlsAndOpened) {
  const std::string chosen = folder_.dir() + "模板.xlsx";
  std::string opened;
  TfrmSMSIndividuationSend::Services services;
  services.Controller.MsgBox = [this](const std::string& text, int, int) {
    boxes_.push_back(text);
    return 1;
  };
  services.Controller.ChooseTemplatePath = [&] { return std::optional<std::string>(chosen); };
  services.Controller.OpenFile = [&](const std::string& path) { opened = path; };
  auto page = std::make_unique<TfrmSMSIndividuationSend>(std::move(services), window_);
  QTest::mouseClick(page->btnCreateModel, Qt::LeftButton);
  const std::string written = folder_.dir() + "模板.xls";
  EXPECT_EQ(opened, written);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "下载模板成功,是否打开模板Excel文件?");
  const SheetRows rows = ReadSheetRows(written, 0);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].size(), 16u);
}

}  // namespace
}  // namespace quillon
