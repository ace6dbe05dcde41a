// The birthday page in the main program's window after a login against the
// provider simulator: reached through SwitchModule while its button stays
// hidden, holding the window's close query while its agent sends, and
// sending what its checks read while the user changes the page meanwhile.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program_pages.h"
#include "core/db/data_module.h"
#include "core/services/local_time.h"
#include "e2e_support.h"
#include "agent_submissions.h"
#include "answer_questions.h"
#include "pages/cust_birth_page.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::Escape;
using testing::PressFirst;
using testing::WithModals;

class BirthdayWindowTest : public testing::ProviderFixture {
 protected:
  std::unique_ptr<TfrmQuillon> LoggedIn() { return DemoWindow(program_, locks_); }

  platform::TempDir program_, locks_;
};

TEST_F(BirthdayWindowTest, TheHiddenModuleSendsAndHoldsTheCloseQuery) {
  auto w = LoggedIn();
  ASSERT_NE(w->DataModule(), nullptr);
  // Two customers whose birthday is today, before the page first opens.
  const TLocalTime now = LocalNow();
  char birth[16];
  std::snprintf(birth, sizeof birth, "1980-%02d-%02d", now.Month, now.Day);
  db::Connection& db = w->DataModule()->ASQLite3DB();
  db.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (501, 0, '生日组')");
  for (const char* number : {"13800000001", "13800000002"}) {
    db.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth) values (501, '客户', ?, ?)",
               {number, std::string(birth)});
  }

  ASSERT_TRUE(w->SwitchModule(kModuleBirthday));
  EXPECT_TRUE(w->btnCustBirth->isHidden());
  auto* page = dynamic_cast<TFrmSMSCustBirth*>(w->findChild<QWidget*>("FrmSMSCustBirth"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Controller().Checking(); }, 10000));
  ASSERT_EQ(page->GridModel->rowCount(), 2);

  // Each submission waits, so that the close comes while the agent sends.
  sim_.SetRule("DoAction", 100, sim::TReplyRule::Wait(2s));
  QTest::mouseClick(page->chkSelectALL, Qt::LeftButton);
  page->MemoInput->setPlainText("{客户名称}，生日快乐");
  QStringList seen;
  WithModals({PressFirst}, [&] {
    QTest::mouseClick(page->btnSend, Qt::LeftButton);
    return QTest::qWaitFor([&] { return page->Controller().AgentSending(); }, 10000);
  }, &seen);
  ASSERT_TRUE(page->Controller().AgentSending()) << seen.join("\n").toStdString();
  EXPECT_TRUE(context_.flags().AgentSendRunning.load());
  EXPECT_FALSE(w->NavigationEnabled());
  EXPECT_FALSE(page->btnSend->isEnabled());

  seen.clear();
  WithModals({Escape}, [&] {
    w->close();
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList{"当前有短信正在发送中,您确认退出Quillon?"});
  EXPECT_TRUE(w->isVisible());

  sim_.ClearRules();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->btnSend->isEnabled(); }, 15000));
  EXPECT_FALSE(context_.flags().AgentSendRunning.load());
  EXPECT_TRUE(w->NavigationEnabled());
}

// Three customers whose birthday is today, the third blacklisted and left
// unticked; "立即发送" while the provider holds one call of the checks after
// another, and the user changes the page meanwhile. What goes out, what the
// send log records and what the confirmation counts are what the checks
// read: the page takes no change from the first check to the submission,
// and the main window's navigation is off.
TEST_F(BirthdayWindowTest, WhatIsSentIsWhatTheChecksRead) {
  using Submission = std::pair<std::string, std::string>;  // number, text
  struct Step {
    const char* operation;  // the call the simulator holds
    int action;
    std::function<void(TFrmSMSCustBirth&)> change;
  };
  struct Case {
    const char* what;
    std::function<void(TFrmSMSCustBirth&)> before;
    std::vector<Step> steps;
    std::function<void(const QStringList& questions)> after;
  };
  const std::vector<Submission> sent = {{"13800000001", "张三，生日快乐[华彩]"}, {"13800000002", "李四，生日快乐[华彩]"}};
  auto nothing = [](auto&&...) {};
  auto type_greeting = [](TFrmSMSCustBirth& p) { QTest::keyClicks(p.MemoInput, "!!"); };
  std::unique_ptr<TfrmQuillon> w;
  auto last_record = [&w] {
    db::Statement st =
        w->DataModule()->ASQLite3DB().Prepare("select Content, Mark from v_SMS_Send order by id desc limit 1");
    return st.Step() ? std::pair{st.Text(0), st.Text(1)} : std::pair<std::string, std::string>{};
  };
  const Case cases[] = {
      {"the blacklisted row ticked during the blacklist check, the greeting typed into during the content check",
       nothing,
       {{"DoAction", 400,
         [](TFrmSMSCustBirth& p) {
           p.cxGrid->setCurrentIndex(p.GridModel->index(2, 0));
           QTest::keyClick(p.cxGrid, Qt::Key_Space);
         }},
        {"DoAction", 300, type_greeting}},
       [&](const QStringList&) {
         for (const auto& call : sim_.Calls()) {
           if (call.Operation == "DoAction" && call.ActionCode == 400) {
             EXPECT_EQ(call.ActionXML.find("13900000000"), std::string::npos) << call.ActionXML;
           }
         }
         EXPECT_EQ(last_record().first, "{客户名称}，生日快乐");
       }},
      {"\"替换\" during the liveness test",
       [](TFrmSMSCustBirth& p) {
         // The panel left open by an earlier refusal, with the greeting's
         // words and a replacement the provider refuses.
         p.ShowReplacePanel("生日快乐");
         p.edtReplace->setText("赌博");
       },
       {{"Ping", 0, [](TFrmSMSCustBirth& p) { QTest::mouseClick(p.btnReplace, Qt::LeftButton); }}},
       nothing},
      {"the greeting and the signature edited during the balance check", nothing,
       {{"ModuleAuth", 0,
         [&](TFrmSMSCustBirth& p) {
           type_greeting(p);
           QTest::keyClicks(p.cboMark->lineEdit(), "X");
         }}},
       [&](const QStringList&) {
         EXPECT_EQ(last_record(), (std::pair<std::string, std::string>{"{客户名称}，生日快乐", "[华彩]"}))
             << "the send log holds what was sent";
       }},
      {"\"清 空\" of the preview during the balance check", nothing,
       {{"ModuleAuth", 0, [](TFrmSMSCustBirth& p) { QTest::mouseClick(p.btnViewClear, Qt::LeftButton); }}},
       [](const QStringList& questions) {
         EXPECT_TRUE(questions.contains(
             QStringLiteral("一共提交2个号码，您确认对发送列表中的联系人进行生日短信发送？\r\n(注：共提交2条短信)")))
             << questions.join("\n").toStdString();
       }},
  };
  const TLocalTime now = LocalNow();
  char birth[16];
  std::snprintf(birth, sizeof birth, "1980-%02d-%02d", now.Month, now.Day);
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++shot;
    w.reset();
    sim_.ClearRules();
    sim_.ClearCalls();
    w = DemoWindow(program_, locks_, [](TfrmQuillon::Options& o) { o.Intervals = {50ms, 60s, 60s}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->NavigationEnabled(); }, 10000));
    db::Connection& db = w->DataModule()->ASQLite3DB();
    // The program folder, and its user database, stay from case to case.
    db.Execute("insert or ignore into t_PhoneListGroup (ID, Parent_id, group_Name) values (501, 0, '生日组')");
    db.Execute("delete from t_PhoneList where GroupID = 501");
    for (auto [name, number] : {std::pair{"张三", "13800000001"}, {"李四", "13800000002"}, {"孙九", "13900000000"}}) {
      db.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth) values (501, ?, ?, ?)",
                 {name, number, std::string(birth)});
    }
    ASSERT_TRUE(w->SwitchModule(kModuleBirthday));
    auto* page = dynamic_cast<TFrmSMSCustBirth*>(w->findChild<QWidget*>("FrmSMSCustBirth"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Controller().Checking(); }, 10000));
    ASSERT_EQ(page->GridModel->rowCount(), 3);
    ASSERT_EQ(page->GridModel->index(2, 3).data().toString(), "13900000000");
    for (int row : {0, 1}) page->GridModel->setData(page->GridModel->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    page->MemoInput->setPlainText("{客户名称}，生日快乐");
    page->cboMark->setEditText("华彩");
    c.before(*page);

    for (const Step& step : c.steps) {
      sim::TReplyRule held = sim::TReplyRule::Wait(60s);
      held.Times = 1;
      sim_.SetRule(step.operation, step.action, held);
    }
    testing::AnswerEveryQuestion answers;
    QTest::mouseClick(page->btnSend, Qt::LeftButton);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(step.operation) + " " + std::to_string(step.action));
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            for (const auto& received : sim_.HeldCalls()) {
              if (received.Operation == step.operation && received.ActionCode == step.action) return true;
            }
            return false;
          },
          20000))
          << answers.Seen().join("\n").toStdString();
      // The page shows that it takes no change, and the navigation waits.
      EXPECT_FALSE(w->NavigationEnabled());
      EXPECT_TRUE(page->MemoInput->isReadOnly());
      EXPECT_FALSE(page->cboMark->isEnabled());
      EXPECT_FALSE(page->btnViewClear->isEnabled());
      if (&step == &c.steps.front()) {
        testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() /
                                                ("birthday-send-held-" + std::to_string(shot) + ".png"));
      }
      step.change(*page);
      QApplication::processEvents();
      sim_.ReleaseHeldCalls();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return testing_support::AgentNumbersAndTexts(sim_).size() >= sent.size() &&
                 !page->Controller().Checking() && page->btnSend->isEnabled();
        },
        15000))
        << answers.Seen().join("\n").toStdString();
    EXPECT_EQ(testing_support::AgentNumbersAndTexts(sim_), sent);
    c.after(answers.Seen());
    EXPECT_TRUE(w->NavigationEnabled());
  }
  w.reset();
}

}  // namespace
}  // namespace quillon
