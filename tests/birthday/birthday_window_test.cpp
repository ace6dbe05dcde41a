// The birthday page in the main program's window after a login against the
// provider simulator: reached through SwitchModule while its button stays
// hidden, and holding the window's close query while its agent sends.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program_pages.h"
#include "core/db/data_module.h"
#include "core/services/local_time.h"
#include "e2e_support.h"
#include "pages/cust_birth_page.h"
#include "qt_test_support.h"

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

}  // namespace
}  // namespace quillon
