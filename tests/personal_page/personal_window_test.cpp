// The personalised page in the main program's window after a login against
// the provider simulator: the add-in's personalised hand-off arrives
// through the main window, is sent, and holds the close query while the
// agent sends.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <filesystem>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program_pages.h"
#include "core/config/command_line.h"
#include "core/db/data_module.h"
#include "e2e_support.h"
#include "pages/sms_individuation_send_page.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::Escape;
using testing::PressFirst;
using testing::WithModals;

class PersonalWindowTest : public testing::ProviderFixture {
 protected:
  std::unique_ptr<TfrmQuillon> LoggedIn() { return DemoWindow(program_, locks_); }

  platform::TempDir program_, locks_;
};

TEST_F(PersonalWindowTest, TheHandOffArrivesSendsAndHoldsTheCloseQuery) {
  auto w = LoggedIn();
  context_.ExcelHandOffMode().Set(kHandOffModePersonal);
  ASSERT_TRUE(w->HandOffToPersonalSend("13800000001\\^@^\\您好，张三\n13800000002\\^@^\\您好，李四"));
  auto* page = dynamic_cast<TfrmSMSIndividuationSend*>(w->findChild<QWidget*>("frmSMSIndividuationSend"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  const TPerTabControls& c = page->Tab(TPerTab::kCustomer);
  EXPECT_EQ(c.PreviewModel->rowCount(), 2);
  EXPECT_TRUE(page->btnCancel->isVisible());
  EXPECT_FALSE(c.Memo->isEnabled());

  // Each submission waits, so that the close comes while the agent sends.
  sim_.SetRule("DoAction", 100, sim::TReplyRule::Wait(2s));
  QStringList seen;
  WithModals({PressFirst}, [&] {
    QTest::mouseClick(c.Send, Qt::LeftButton);
    return QTest::qWaitFor([&] { return page->Controller().Running(); }, 10000);
  }, &seen);
  ASSERT_TRUE(page->Controller().Running()) << seen.join("\n").toStdString();
  EXPECT_TRUE(context_.flags().AgentSendRunning.load());
  EXPECT_FALSE(w->NavigationEnabled());

  seen.clear();
  WithModals({Escape}, [&] {
    w->close();
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList{"当前有短信正在发送中,您确认退出Quillon?"});
  EXPECT_TRUE(w->isVisible());

  sim_.ClearRules();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Controller().Running(); }, 15000));
  EXPECT_FALSE(context_.flags().AgentSendRunning.load());
  EXPECT_TRUE(w->NavigationEnabled());
  EXPECT_EQ(context_.ExcelHandOffMode().Snapshot(), "");
  EXPECT_FALSE(page->btnCancel->isVisible());
  EXPECT_TRUE(c.Memo->isEnabled());
}

}  // namespace
}  // namespace quillon
