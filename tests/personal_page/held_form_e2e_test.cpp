// What a personalised send submits is what its checks read: the
// personalised page in the main window and the quick personalised window,
// each against the provider simulator holding one call of the send while
// the user (or the add-in) changes the form.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent_submissions.h"
#include "app/main_timers.h"
#include "app/module_table.h"
#include "core/config/command_line.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "e2e_support.h"
#include "gui/group_tree_model.h"
#include "pages/cust_birth_services.h"
#include "pages/per_send_window.h"
#include "pages/sms_individuation_send_page.h"
#include "personal_fixture.h"
#include "platform/file_io.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Submission = std::pair<std::string, std::string>;  // number, text

const std::string kSep = "\\^@^\\";

// Presses the first button of every message dialog that comes up (the
// questions' "发送" and "确定") and keeps its text; `meanwhile`, when given,
// runs while the dialog is up, before its button is pressed.
class AnswerEveryQuestion {
 public:
  explicit AnswerEveryQuestion(std::function<void(const QString& text)> meanwhile = {}) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, meanwhile = std::move(meanwhile)] {
      auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == last_.data()) return;
      last_ = box;
      seen_ << box->MessageLabel()->text();
      if (meanwhile) meanwhile(box->MessageLabel()->text());
      testing::PressFirst(box);
    });
    timer_.start();
  }
  const QStringList& Seen() const { return seen_; }

 private:
  QTimer timer_;
  QPointer<QWidget> last_;
  QStringList seen_;
};

class HeldFormTest : public testing::ProviderFixture {
 protected:
  ~HeldFormTest() override {
    personal_.reset();
    window_.reset();
  }

  std::unique_ptr<TfrmQuillon> Window() {
    auto w = DemoWindow(program_, locks_, [](TfrmQuillon::Options& o) { o.Intervals = {50ms, 60s, 60s}; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->NavigationEnabled(); }, 10000));
    db::Connection& db = w->DataModule()->ASQLite3DB();
    testing::FillPersonalFixture(db);
    // The simulator's blacklisted number, a customer of the second group.
    TCustInfo black;
    black.GroupID = 2;
    black.CustName = "孙九";
    black.PhoneNum = "13900000000";
    InsertCustomer(db, black);
    return w;
  }
  // The personalised page in the window, its first group ticked and its text typed.
  TfrmSMSIndividuationSend* PersonalPage(TfrmQuillon& w) {
    EXPECT_TRUE(w.SwitchModule(kModulePersonal));
    auto* page = dynamic_cast<TfrmSMSIndividuationSend*>(w.findChild<QWidget*>("frmSMSIndividuationSend"));
    if (!page) return nullptr;
    page->ReloadGroupTree();
    TGroupTreeModel* tree = page->TreeModel();
    const QModelIndex root = tree->RootIndex();
    QModelIndex old_customers;
    for (int i = 0; i < tree->rowCount(root); ++i) {
      if (tree->index(i, 0, root).data().toString() == QStringLiteral("老客户")) old_customers = tree->index(i, 0, root);
    }
    EXPECT_TRUE(old_customers.isValid());
    tree->setData(old_customers, Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Controller().Selection().size() == 2; }, 10000));
    const TPerTabControls& c = page->Tab(TPerTab::kCustomer);
    c.Memo->setPlainText("{客户名称}您好");
    c.Mark->setEditText("华彩");
    return page;
  }
  // The quick window over the two customers of the first group, previewed.
  std::unique_ptr<Tfrmpersend> QuickWindow(TfrmQuillon& w) {
    TPerSendController::Services s;
    FillBirthProviderServices(s, MakeSendEnv(context_), dispatcher_);
    TDataM* data = w.DataModule();
    FillPerSendLogServices(s, [data] { return data; });
    std::vector<TImportDataInfo> rows = {{{"13800000001", "张三"}}, {{"13800000002", "李四"}}};
    auto quick = std::make_unique<Tfrmpersend>(std::move(s), dispatcher_, std::move(rows));
    quick->show();
    QTest::mouseClick(quick->btnper, Qt::LeftButton);
    EXPECT_EQ(quick->Controller().Preview().size(), 2u);
    return quick;
  }
  // The provider holds the call: under load the page may take a while to
  // get there.
  bool HeldCallArrives(const std::string& operation, int action) {
    return QTest::qWaitFor(
        [&] {
          for (const auto& received : sim_.HeldCalls()) {
            if (received.Operation == operation && received.ActionCode == action) return true;
          }
          return false;
        },
        20000);
  }
  std::vector<Submission> Submissions() const { return testing_support::AgentNumbersAndTexts(sim_); }
  std::string LastRecordContent() {
    db::Statement st = window_->DataModule()->ASQLite3DB().Prepare("select Content from v_SMS_Send order by id desc limit 1");
    return st.Step() ? st.Text(0) : std::string();
  }

  platform::TempDir program_, locks_;
  std::unique_ptr<TfrmQuillon> window_;
  std::unique_ptr<Tfrmpersend> personal_;
};

// Four faults the checks once let through on the page (a group ticked while
// the blacklist check was held; the add-in's hand-off arriving then; "替换"
// pressed during the balance check; the memo typed into during the
// liveness test) and two in the quick window (its preview rebuilt during
// the content check; a row deleted during the balance check). Each time
// what goes out is what the checks read, and the hand-off lands after the
// send.
TEST_F(HeldFormTest, WhatIsSentIsWhatTheChecksRead) {
  enum class Target { kPage, kQuick };
  struct Env {
    TfrmQuillon* w = nullptr;
    TfrmSMSIndividuationSend* page = nullptr;
    Tfrmpersend* quick = nullptr;
  };
  struct Case {
    const char* what;
    Target target;
    const char* operation;  // the call the simulator holds
    int action;
    std::function<bool(Env&)> reached;  // the calls before the held one have been answered
    std::function<void(Env&)> before;   // the form before the send
    std::function<void(Env&)> meanwhile;
    std::vector<Submission> sent;
    std::function<void(Env&)> after;
  };
  const std::vector<Submission> page_sent = {{"13800000001", "张三您好[华彩]"}, {"13800000002", "李四您好[华彩]"}};
  const std::vector<Submission> quick_sent = {{"13800000001", "尊敬的张三(先生/女士)……"},
                                              {"13800000002", "尊敬的李四(先生/女士)……"}};
  auto nothing = [](Env&) {};
  auto at_once = [](Env&) { return true; };
  const fs::path hand_off_file = fs::path(testing::Folder(program_)) / kHandOffFileName;
  const Case cases[] = {
      {"page: the root ticked during the blacklist check", Target::kPage, "DoAction", 400, at_once, nothing,
       [](Env& e) {
         e.page->TWGroup->setCurrentIndex(e.page->TreeModel()->RootIndex());
         QTest::keyClick(e.page->TWGroup, Qt::Key_Space);
       },
       page_sent,
       [](Env& e) { EXPECT_EQ(e.page->Controller().Selection().size(), 2u); }},
      {"page: the add-in's hand-off during the blacklist check", Target::kPage, "DoAction", 400, at_once,
       nothing,
       [&](Env& e) {
         ASSERT_TRUE(platform::WriteFileBytes(hand_off_file, "13900000000" + kSep + "赵先生您好"));
         e.w->HandleMessage(kMsgExcelHandOff, 0, 1);
       },
       page_sent,
       [&](Env& e) {
         // It landed once the send had ended.
         ASSERT_TRUE(QTest::qWaitFor([&] { return e.page->Controller().HandOffState(); }, 5000));
         ASSERT_EQ(e.page->Controller().Preview(TPerTab::kCustomer).size(), 1u);
         EXPECT_EQ(e.page->Controller().Preview(TPerTab::kCustomer)[0].PhoneNum, "13900000000");
         EXPECT_FALSE(fs::exists(hand_off_file));
       }},
      {"page: \"替换\" during the balance check", Target::kPage, "ModuleAuth", 0,
       [this](Env&) { return CallsOf("DoAction", 300) >= 2; },
       [](Env& e) {
         // The panel left open with a word of the texts.
         e.page->ShowReplacePanel(TPerTab::kCustomer, "您好");
         e.page->Tab(TPerTab::kCustomer).Replace->setText("赌博");
       },
       [](Env& e) { QTest::mouseClick(e.page->Tab(TPerTab::kCustomer).ReplaceButton, Qt::LeftButton); },
       page_sent, nothing},
      {"page: the memo typed into during the liveness test", Target::kPage, "Ping", 0,
       [this](Env&) { return CallsOf("ModuleAuth") >= 1; }, nothing,
       [](Env& e) { QTest::keyClicks(e.page->Tab(TPerTab::kCustomer).Memo, "!!"); }, page_sent,
       [this](Env&) { EXPECT_EQ(LastRecordContent(), "{客户名称}您好") << "the history shows what was sent"; }},
      {"quick: the greeting previewed anew during the content check", Target::kQuick, "DoAction", 300, at_once,
       nothing,
       [](Env& e) {
         QTest::keyClicks(e.quick->mmo_head, "VIP");
         QTest::mouseClick(e.quick->btnper, Qt::LeftButton);
       },
       quick_sent, nothing},
      {"quick: a row deleted during the balance check", Target::kQuick, "ModuleAuth", 0,
       [this](Env&) { return CallsOf("DoAction", 300) >= 1; }, nothing,
       [](Env& e) {
         e.quick->lvView->selectRow(0);
         e.quick->popOp1->actions().front()->trigger();
       },
       quick_sent, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    personal_.reset();
    window_.reset();
    sim_.ClearRules();
    sim_.ClearCalls();
    window_ = Window();
    Env env{window_.get()};
    QPushButton* send = nullptr;
    if (c.target == Target::kPage) {
      env.page = PersonalPage(*window_);
      ASSERT_NE(env.page, nullptr);
      send = env.page->Tab(TPerTab::kCustomer).Send;
    } else {
      personal_ = QuickWindow(*window_);
      env.quick = personal_.get();
      send = env.quick->btnSend;
    }
    c.before(env);
    sim::TReplyRule held = sim::TReplyRule::Wait(4000ms);
    held.Times = 1;
    sim_.SetRule(c.operation, c.action, held);
    AnswerEveryQuestion answers;
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.reached(env); }, 10000));
    // The change comes while the provider holds the call.
    ASSERT_TRUE(HeldCallArrives(c.operation, c.action));
    c.meanwhile(env);
    auto sending = [&] {
      return env.page ? env.page->Controller().Running() || env.page->Controller().Checking()
                      : env.quick->Controller().Running() || env.quick->Controller().Checking();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return Submissions().size() >= c.sent.size() && !sending(); }, 15000))
        << answers.Seen().join("\n").toStdString();
    EXPECT_EQ(Submissions(), c.sent);
    c.after(env);
  }
}

// The add-in's personalised hand-off arriving while the page's own work on
// its preview runs: the preview's blacklist or content check held by the
// provider, or the question before "清空" empties the rows shown. Landing
// in between, it was shown, then replaced by the preview's answer (or
// emptied by the user's "清空", meant for the rows before it) while the
// page stayed in hand-off mode, and its file was gone: its numbers lost
// without a word. It waits until the work is done, then lands whole; the
// file goes once its rows are on the page.
TEST_F(HeldFormTest, AHandOffWaitsForThePagesOwnWorkOnItsPreview) {
  struct Case {
    const char* what;
    const char* operation;  // the call the simulator holds; none: a question
    int action;
    bool built_first;  // the customers' preview is built before
    std::function<void(TfrmSMSIndividuationSend&)> start;
    QStringList seen;
  };
  const fs::path hand_off_file = fs::path(testing::Folder(program_)) / kHandOffFileName;
  auto browse = [](TfrmSMSIndividuationSend& page) {
    QTest::mouseClick(page.Tab(TPerTab::kCustomer).Browse, Qt::LeftButton);
  };
  const Case cases[] = {
      {"the preview's blacklist check", "DoAction", 400, false, browse, {}},
      {"the preview's content check", "DoAction", 300, false, browse, {}},
      {"the question before the preview is cleared", nullptr, 0, true,
       [](TfrmSMSIndividuationSend& page) {
         QTest::mouseClick(page.Tab(TPerTab::kCustomer).ClearPreview, Qt::LeftButton);
       },
       {QString::fromUtf8(kPerClearPreviewText)}},
  };
  // Each case in a function of its own: one that fails lets the next run.
  auto run = [&](const Case& c) {
    window_.reset();
    sim_.ClearRules();
    sim_.ClearCalls();
    window_ = Window();
    TfrmSMSIndividuationSend* page = PersonalPage(*window_);
    ASSERT_NE(page, nullptr);
    TSMSIndividuationSendController& controller = page->Controller();
    const TPerTabControls& tab = page->Tab(TPerTab::kCustomer);
    if (c.built_first) {
      browse(*page);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return !controller.Checking() && controller.Preview(TPerTab::kCustomer).size() == 2; }, 15000));
    }
    bool handed_off = false;
    auto hand_off = [&] {
      ASSERT_TRUE(platform::WriteFileBytes(hand_off_file, "13700000009" + kSep + "赵先生您好"));
      window_->HandleMessage(kMsgExcelHandOff, 0, 1);
      handed_off = true;
      // It waits: the page has not taken it, and its file stays.
      EXPECT_FALSE(controller.HandOffState());
      EXPECT_TRUE(fs::exists(hand_off_file));
    };
    if (c.operation) {
      sim::TReplyRule held = sim::TReplyRule::Wait(60s);
      held.Times = 1;
      sim_.SetRule(c.operation, c.action, held);
    }
    AnswerEveryQuestion answers([&](const QString& text) {
      if (!c.operation && text == QString::fromUtf8(kPerClearPreviewText)) hand_off();
    });
    c.start(*page);
    if (c.operation) {
      ASSERT_TRUE(HeldCallArrives(c.operation, c.action));
      hand_off();
      sim_.ReleaseHeldCalls();
    }
    // The page's work done, the hand-off taken and its file gone: the rows
    // shown are the hand-off's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return handed_off && !controller.Checking() && controller.HandOffState() && !fs::exists(hand_off_file);
        },
        15000))
        << answers.Seen().join("\n").toStdString();
    const std::vector<TPerSendInfo>& rows = controller.Preview(TPerTab::kCustomer);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].PhoneNum, "13700000009");
    EXPECT_EQ(rows[0].Content, "赵先生您好");
    EXPECT_EQ(tab.PreviewModel->rowCount(), 1);
    EXPECT_EQ(tab.TotalCount->text(), QStringLiteral("Excel导入号码1个。"));
    EXPECT_EQ(answers.Seen(), c.seen);
    if (c.action == 300) {
      testing::SaveAndCheckScreenshot(*window_, testing::ScreenshotDir() / "personal-hand-off-after-preview.png");
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c);
  }
}

}  // namespace
}  // namespace quillon
