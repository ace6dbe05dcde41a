// The birthday page: 张三, 李四 and 孙九 (blacklisted) have their birthday
// today; 张三 and 李四 are ticked.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <cstdio>

#include "app/module_table.h"
#include "core/db/data_module.h"
#include "core/services/local_time.h"
#include "pages/cust_birth_page.h"
#include "send_pages.h"

namespace quillon::send_hold_table {
namespace {

// FindPage switches the window to the birthday module; the lambdas below dereference the result
// unchecked, relying on Open having found the page.
TFrmSMSCustBirth* BirthPage(TEnv& e) { return FindPage<TFrmSMSCustBirth>(e, kModuleBirthday, "FrmSMSCustBirth"); }

// The grid's row of a number.
int RowOf(TFrmSMSCustBirth& page, const std::string& number) {
  // The controller's row index is used as the grid model's row; -1 when the number has no row.
  const auto& rows = page.Controller().Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].PhoneNum == number) return static_cast<int>(i);
  }
  return -1;
}

// Ticks or unticks a row as a user does: the row's box made current, then
// the space bar.
void ToggleRow(TFrmSMSCustBirth& page, const std::string& number) {
  const int row = RowOf(page, number);
  // An absent number toggles nothing.
  if (row < 0) return;
  page.cxGrid->setCurrentIndex(page.GridModel->index(row, 0));
  QTest::keyClick(page.cxGrid, Qt::Key_Space);
}

TSendPage Birthday() {
  TSendPage p;
  p.Name = "Birthday";
  p.Open = [](TEnv& e) {
    const TLocalTime now = LocalNow();
    char birthday[16];
    // Year fixed, month and day today's, each two digits, so the three customers have a birthday
    // today.
    std::snprintf(birthday, sizeof birthday, "1980-%02d-%02d", now.Month, now.Day);
    db::Statement st = e.window->DataModule()->ASQLite3DB().Prepare(
        "update t_PhoneList set Cust_Birth = ?1 where PhoneNum in ('13800000001', '13800000002', '13900000000')");
    st.BindAll({std::string(birthday)});
    st.Step();
    TFrmSMSCustBirth* page = BirthPage(e);
    // Exactly three rows, the birthday customers, and no check under way; otherwise Open fails.
    if (!page || !QTest::qWaitFor([&] { return page->Controller().Rows().size() == 3 && !page->Controller().Checking(); },
                                  10000)) {
      return false;
    }
    for (const char* number : {"13800000001", "13800000002"}) {
      // Ticked through the model so Open does not depend on focus; the row changes below go
      // through the keyboard instead.
      page->GridModel->setData(page->GridModel->index(RowOf(*page, number), 0), Qt::Checked, Qt::CheckStateRole);
    }
    page->MemoInput->setPlainText("{客户名称}生日快乐");
    page->cboMark->setEditText("华彩");
    // The replacement panel left open with a word of the greeting, as an
    // earlier refusal leaves it.
    page->ShowReplacePanel("快乐");
    // Gives kReplace a replacement word to apply to the open panel.
    page->edtReplace->setText("赌博");
    return true;
  };
  p.Send = [](TEnv& e) { QTest::mouseClick(BirthPage(e)->btnSend, Qt::LeftButton); };
  p.Idle = [](TEnv& e) {
    TCustBirthController& c = BirthPage(e)->Controller();
    return !c.Checking() && !c.SendBusy();
  };
  // The provider call each held check makes; the balance check is the ModuleAuth call.
  p.Calls = {{THeldCheck::kBlacklist, {"DoAction", 400}},
             {THeldCheck::kContent, {"DoAction", 300}},
             {THeldCheck::kBalance, {"ModuleAuth", 0}},
             {THeldCheck::kPing, {"Ping", 0}}};
  // Ticks 孙九, whom the blacklist check must keep out of what is sent.
  p.Changes[TChange::kTick] = [](TEnv& e) { ToggleRow(*BirthPage(e), "13900000000"); };
  p.Changes[TChange::kUntick] = [](TEnv& e) { ToggleRow(*BirthPage(e), "13800000001"); };
  p.Changes[TChange::kText] = [](TEnv& e) { QTest::keyClicks(BirthPage(e)->MemoInput, "!!"); };
  p.Changes[TChange::kSignature] = [](TEnv& e) { QTest::keyClicks(BirthPage(e)->cboMark, "X"); };
  p.Changes[TChange::kReplace] = [](TEnv& e) { QTest::mouseClick(BirthPage(e)->btnReplace, Qt::LeftButton); };
  // The greeting's and the preview's.
  p.Changes[TChange::kClear] = [](TEnv& e) {
    QTest::mouseClick(BirthPage(e)->btnClear, Qt::LeftButton);
    QTest::mouseClick(BirthPage(e)->btnViewClear, Qt::LeftButton);
  };
  p.ConfirmedCount = "一共提交2个号码";
  p.Submitted = [](TEnv& e) { return AgentSubmissions(*e.sim); };
  p.SubmissionCall = {"DoAction", 100};
  p.Record = [](TEnv& e) { return AgentRecord(e, {"13800000001", "13800000002"}); };
  // The template with each name filled in and the signature appended in brackets, while the record
  // keeps the template as written.
  p.Sent = {{"13800000001", "张三生日快乐[华彩]"}, {"13800000002", "李四生日快乐[华彩]"}};
  p.RecordContent = "{客户名称}生日快乐";
  return p;
}

// Registers the page during static initialization.
const TRegister birthday(Birthday);

}  // namespace
}  // namespace quillon::send_hold_table
