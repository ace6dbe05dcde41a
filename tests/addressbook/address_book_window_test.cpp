// The address book in the main program's window after a login against the
// provider simulator: "客户管理" opens it and loads the groups, the
// blacklist panel lists the account's numbers with their customers' names,
// and "向该组群发送短信" takes a group to the send page, from where
// "立即发送" sends exactly its numbers.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include "app/customers/import_num_to_cust_dialog.h"
#include "app/customers/sms_cust_page.h"
#include "app/customers/sms_cust_page_moves.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "core/config/app_context.h"
#include "core/config/fast_ini_file.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/send/blacklist.h"
#include "core/send/send_env.h"
#include "core/send/send_mgr.h"
#include "core/send/send_status.h"
#include "e2e_support.h"
#include "gui/group_tree_model.h"
#include "gui/line_list_edit.h"
#include "gui/query_rows_model.h"
#include "pages/sms_send_page.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

class AddressBookWindowTest : public testing::ProviderFixture {
 protected:
  // The send engine's objects post to the dispatcher: they end first.
  ~AddressBookWindowTest() override { context_.EndServices(); }

  std::unique_ptr<TfrmQuillon> LoggedIn() {
    auto w = DemoWindow(program_, locks_, [](TfrmQuillon::Options& options) {
      options.Services.StartUpdateCheck = {};
      options.Services.StopUpdateCheck = {};
    });
    // The user's address book: 客户 > VIP, the blacklisted customer in VIP.
    db::Connection& db = w->DataModule()->ASQLite3DB();
    EXPECT_TRUE(InsertGroup(db, 1, 0, "客户"));
    EXPECT_TRUE(InsertGroup(db, 2, 1, "VIP"));
    const struct {
      int group;
      const char* name;
      const char* number;
    } customers[] = {{1, "张三", "13800000001"}, {1, "李四", " 13800000002 "}, {1, "无号码", ""},
                     {2, "黑名单客户", "13900000000"}};
    for (const auto& c : customers) {
      TCustInfo info;
      info.GroupID = c.group;
      info.CustName = c.name;
      info.PhoneNum = c.number;
      EXPECT_TRUE(InsertCustomer(db, info));
    }
    return w;
  }

  platform::TempDir program_, locks_;
  TSendTaskThreadMgr& manager_ = context_.Emplace<TSendTaskThreadMgr>(dispatcher_);
  TSMSSendStatus& status_ = context_.Emplace<TSMSSendStatus>(MakeSendEnv(context_), manager_);
  TSMSBlackList& blacklist_ = context_.Emplace<TSMSBlackList>(MakeSendEnv(context_), dispatcher_);
};

TEST_F(AddressBookWindowTest, AGroupGoesFromTheAddressBookToTheProvider) {
  auto w = LoggedIn();
  ASSERT_TRUE(w->btnCustMgr->isEnabled());
  QTest::mouseClick(w->btnCustMgr, Qt::LeftButton);
  ASSERT_EQ(w->CurrentModule(), kModuleCustomers);
  auto* page = w->findChild<TfrmSmsCust*>("frmSmsCust");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page->Groups().RootIndex().isValid() && !page->Loading() && w->NavigationEnabled(); }, 10000));
  EXPECT_EQ(page->SelectedGroup(), 1);
  EXPECT_EQ(page->Rows().RowCount(), 3);

  // The blacklist, asked for after the first load.
  TCustBlackListPanel& panel = page->BlackListPanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return CallsOf("DoAction", 410) >= 1 && !panel.Controller().Busy(); }, 10000));
  ASSERT_EQ(panel.Controller().Full().Items().size(), 1u);
  EXPECT_EQ(panel.Controller().Full().Items()[0].PhoneNum, "13900000000");
  EXPECT_EQ(panel.Controller().Full().Items()[0].CustName, "黑名单客户");

  // The group to the send page: its numbers, trimmed, the text emptied.
  page->grpSend->trigger();
  ASSERT_EQ(w->CurrentModule(), kModuleGroupSend);
  auto* send = w->findChild<TfrmSmsSend*>("frmSmsSend");
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->MemoSendList->toPlainText(), "13800000001\n13800000002");
  EXPECT_EQ(send->MemoInput->toPlainText(), "");

  // "立即发送" there: one packet with exactly those numbers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return send->PCSMSContent->isEnabled() && w->NavigationEnabled(); }, 10000));
  send->MemoInput->setPlainText("周末全场八折");
  send->cboMark->setEditText("华彩");
  QStringList seen;
  testing::WithModals({testing::PressFirst}, [&] {
    QTest::mouseClick(send->btnSend, Qt::LeftButton);
    return QTest::qWaitFor([&] { return CallsOf("DoActionEx", 100) == 1 && w->NavigationEnabled(); }, 20000);
  }, &seen);
  std::vector<sim::TReceivedCall> packets;
  for (const auto& call : sim_.Calls()) {
    if (call.Operation == "DoActionEx" && call.ActionCode == 100) packets.push_back(call);
  }
  ASSERT_EQ(packets.size(), 1u) << seen.join("\n").toStdString();
  EXPECT_EQ(packets[0].PacketNumbers, "13800000001\r\n13800000002");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !status_.Sending(); }, 10000));
}

// The window keeps the grid's layout in the user folder when it closes.
TEST_F(AddressBookWindowTest, ClosingTheWindowKeepsTheGridLayout) {
  auto w = LoggedIn();
  QTest::mouseClick(w->btnCustMgr, Qt::LeftButton);
  auto* page = w->findChild<TfrmSmsCust*>("frmSmsCust");
  ASSERT_NE(page, nullptr);
  page->GridHeader().resizeSection(2, 151);
  const std::string path = w->GridLayoutPath();
  testing::WithModals({testing::PressFirst}, [&] { return w->close(); });
  EXPECT_EQ(TFastIniFile(path).ReadInteger("CustGrid", "ColCount", -1), 17);
  EXPECT_EQ(TFastIniFile(path).ReadString("CustGrid", "Col2", ""), "2,151,0");
}

// While the number import reads a workbook, the program does not close and
// its navigation waits.
TEST_F(AddressBookWindowTest, AWorkbookBeingReadForTheNumberImportKeepsTheProgramOpen) {
  auto w = LoggedIn();
  QTest::mouseClick(w->btnCustMgr, Qt::LeftButton);
  auto* page = w->findChild<TfrmSmsCust*>("frmSmsCust");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page->Groups().RootIndex().isValid() && !page->Loading() && w->NavigationEnabled(); }, 10000));
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  const std::string workbook = std::string(src ? src : ".") + "/core/sheet/testdata/customers.xlsx";
  page->Moves().ChooseNumberFile = [&] { return std::optional<std::string>(workbook); };

  // The refusal and the import dialog come in either order.
  QStringList seen;
  bool dialog_seen = false;
  auto act = [&](QWidget* modal) {
    if (auto* dialog = dynamic_cast<TfrmImportNumToCust*>(modal)) {
      dialog_seen = true;
      QTest::mouseClick(dialog->BtnCancel, Qt::LeftButton);
    } else {
      testing::PressFirst(modal);
    }
  };
  testing::WithModals({act, act}, [&] {
    page->Moves().NumberImport();
    EXPECT_TRUE(context_.flags().ExcelImportRunning);
    EXPECT_FALSE(w->NavigationEnabled());
    w->RequestClose();
    return QTest::qWaitFor([&] { return dialog_seen; }, 10000);
  }, &seen);
  EXPECT_TRUE(seen.contains("当前有Excel正在导入，请稍候再退出程序！")) << seen.join("\n").toStdString();
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(context_.flags().ExcelImportRunning);
  EXPECT_TRUE(w->NavigationEnabled());
}

}  // namespace
}  // namespace quillon
