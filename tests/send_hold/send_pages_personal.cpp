// The personalised page (its customer tab and its worksheet tab) and the
// quick personalised window (its send at once and its timed send): each
// greets 张三 and 李四 by name.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <filesystem>
#include <optional>
#include <string>

#include "app/module_table.h"
#include "core/db/data_module.h"
#include "core/send/send_env.h"
#include "gui/group_tree_model.h"
#include "gui/qt_dispatcher.h"
#include "pages/cust_birth_services.h"
#include "pages/per_send_window.h"
#include "pages/sms_individuation_send_page.h"
#include "platform/file_io.h"
#include "send_pages.h"

namespace quillon::send_hold_table {
namespace {

const std::vector<Submission> kGreetings = {{"13800000001", "张三您好[华彩]"}, {"13800000002", "李四您好[华彩]"}};

TfrmSMSIndividuationSend* PersonalPage(TEnv& e) {
  return FindPage<TfrmSMSIndividuationSend>(e, kModulePersonal, "frmSMSIndividuationSend");
}

bool IdlePage(TEnv& e) {
  TSMSIndividuationSendController& c = PersonalPage(e)->Controller();
  return !c.Running() && !c.Checking() && !c.FormLocked();
}

// The customers of a ticked group are in the selection.
bool ReadyPage(TEnv& e) { return IdlePage(e) && !PersonalPage(e)->Controller().Working(); }

// The text, the signature, the preview, and the replacement panel left
// open with a word of the texts, as an earlier refusal leaves it.
bool FillTab(TEnv& e, TfrmSMSIndividuationSend& page, TPerTab tab) {
  const TPerTabControls& c = page.Tab(tab);
  c.Memo->setPlainText("{客户名称}您好");
  c.Mark->setEditText("华彩");
  QTest::mouseClick(c.Browse, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return page.Controller().Preview(tab).size() == 2 && IdlePage(e); }, 10000)) return false;
  page.ShowReplacePanel(tab, "您好");
  c.Replace->setText("赌博");
  return true;
}

// The changes every tab takes: its text, signature, "替换" and "清空" (of
// the text and of the preview).
void AddTabChanges(TSendPage& p, TPerTab tab) {
  p.Changes[TChange::kText] = [tab](TEnv& e) { QTest::keyClicks(PersonalPage(e)->Tab(tab).Memo, "!!"); };
  p.Changes[TChange::kSignature] = [tab](TEnv& e) { QTest::keyClicks(PersonalPage(e)->Tab(tab).Mark, "X"); };
  p.Changes[TChange::kReplace] = [tab](TEnv& e) {
    QTest::mouseClick(PersonalPage(e)->Tab(tab).ReplaceButton, Qt::LeftButton);
  };
  p.Changes[TChange::kClear] = [tab](TEnv& e) {
    QTest::mouseClick(PersonalPage(e)->Tab(tab).Clear, Qt::LeftButton);
    QTest::mouseClick(PersonalPage(e)->Tab(tab).ClearPreview, Qt::LeftButton);
  };
}

void AddPersonalCommon(TSendPage& p, TPerTab tab) {
  p.Send = [tab](TEnv& e) { QTest::mouseClick(PersonalPage(e)->Tab(tab).Send, Qt::LeftButton); };
  p.Idle = IdlePage;
  p.Calls = {{THeldCheck::kBlacklist, {"DoAction", 400}},
             {THeldCheck::kContent, {"DoAction", 300}},
             {THeldCheck::kBalance, {"ModuleAuth", 0}},
             {THeldCheck::kPing, {"Ping", 0}}};
  AddTabChanges(p, tab);
  p.PersonalHandOff = true;
  p.ConfirmedCount = "一共提交2个号码";
  p.Submitted = [](TEnv& e) { return AgentSubmissions(*e.sim); };
  p.SubmissionCall = {"DoAction", 100};
  p.Record = [](TEnv& e) { return AgentRecord(e, {"13800000001", "13800000002"}); };
  p.Sent = kGreetings;
  p.RecordContent = "{客户名称}您好";
}

TSendPage PersonalCustomers() {
  TSendPage p;
  p.Name = "PersonalCustomers";
  p.Open = [](TEnv& e) {
    TfrmSMSIndividuationSend* page = PersonalPage(e);
    if (!page) return false;
    page->ReloadGroupTree();
    TGroupTreeModel* tree = page->TreeModel();
    if (!ToggleTreeItem(page->TWGroup, tree->RootIndex(), QStringLiteral("老客户"))) return false;
    if (!QTest::qWaitFor([&] { return page->Controller().Selection().size() == 2 && IdlePage(e); }, 10000)) return false;
    return FillTab(e, *page, TPerTab::kCustomer);
  };
  AddPersonalCommon(p, TPerTab::kCustomer);
  p.Ready = ReadyPage;
  p.Changes[TChange::kTick] = [](TEnv& e) {
    ToggleTreeItem(PersonalPage(e)->TWGroup, PersonalPage(e)->TreeModel()->RootIndex(), QStringLiteral("新客户"));
  };
  p.Changes[TChange::kUntick] = [](TEnv& e) {
    ToggleTreeItem(PersonalPage(e)->TWGroup, PersonalPage(e)->TreeModel()->RootIndex(), QStringLiteral("老客户"));
  };
  return p;
}

// Picks the item `text` of a mapping box as a user does.
bool Pick(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  if (index < 0) return false;
  box->setCurrentIndex(index);
  emit box->activated(index);
  return true;
}

TSendPage PersonalSheet() {
  TSendPage p;
  p.Name = "PersonalSheet";
  p.Open = [](TEnv& e) {
    TfrmSMSIndividuationSend* page = PersonalPage(e);
    if (!page) return false;
    const std::filesystem::path sheet = std::filesystem::path(e.program) / "customers.csv";
    if (!platform::WriteFileBytes(sheet, "手机号码,客户名称\r\n13800000001,张三\r\n13800000002,李四\r\n")) return false;
    page->PCSMS->setCurrentWidget(page->cxTabSheet4);
    page->Controller().SelectFile(sheet.string());
    if (!QTest::qWaitFor([&] { return !page->Controller().Loading() && page->cboPhonNumList->count() > 2; }, 10000)) {
      return false;
    }
    if (!Pick(page->cboPhonNumList, QStringLiteral("手机号码")) || !Pick(page->cboSMSNameList, QStringLiteral("客户名称"))) {
      return false;
    }
    return FillTab(e, *page, TPerTab::kExcel);
  };
  AddPersonalCommon(p, TPerTab::kExcel);
  // A number of the sheet typed over, in the grid as a user edits a cell.
  p.Changes[TChange::kNumber] = [](TEnv& e) {
    TfrmSMSIndividuationSend* page = PersonalPage(e);
    page->AGrdSource->setCurrentIndex(page->SheetModel->index(1, 0));
    QTest::keyClicks(page->AGrdSource, "13900000000");
    if (QWidget* editor = QApplication::focusWidget(); editor && editor != page->AGrdSource) {
      QTest::keyClick(editor, Qt::Key_Return);
    }
  };
  return p;
}

// The quick window over the two customers, opened as the address book
// opens it, its greeting previewed.
Tfrmpersend* QuickWindow(TEnv& e) { return static_cast<Tfrmpersend*>(e.page_state.get()); }

bool IdleQuick(TEnv& e) {
  TPerSendController& c = QuickWindow(e)->Controller();
  return !c.Running() && !c.Checking() && !c.FormLocked();
}

// The time a timed send of the quick window chooses in its schedule dialog.
const char kChosenTime[] = "2099-01-02 08:00:00";

// "立即发送", or "定时发送" at kChosenTime.
TSendPage QuickPage(bool timed) {
  TSendPage p;
  p.Name = timed ? "QuickPersonalTimed" : "QuickPersonal";
  p.Open = [timed](TEnv& e) {
    TPerSendController::Services s;
    FillBirthProviderServices(s, MakeSendEnv(*e.context), *e.dispatcher);
    TDataM* data = e.window->DataModule();
    FillPerSendLogServices(s, [data] { return data; });
    if (timed) s.ChooseSendTime = [] { return std::optional<std::string>(kChosenTime); };
    std::vector<TImportDataInfo> rows = {{{"13800000001", "张三"}}, {{"13800000002", "李四"}}};
    auto quick = std::make_shared<Tfrmpersend>(std::move(s), *e.dispatcher, std::move(rows));
    quick->show();
    QTest::mouseClick(quick->btnper, Qt::LeftButton);
    e.page_state = quick;
    return quick->Controller().Preview().size() == 2;
  };
  p.Send = [timed](TEnv& e) {
    QTest::mouseClick(timed ? QuickWindow(e)->btnSendByTime : QuickWindow(e)->btnSend, Qt::LeftButton);
  };
  p.Idle = IdleQuick;
  p.Calls = {{THeldCheck::kContent, {"DoAction", 300}},
             {THeldCheck::kBalance, {"ModuleAuth", 0}},
             {THeldCheck::kPing, {"Ping", 0}}};
  // The greeting's head typed into and previewed anew.
  p.Changes[TChange::kText] = [](TEnv& e) {
    QTest::keyClicks(QuickWindow(e)->mmo_head, "VIP");
    QTest::mouseClick(QuickWindow(e)->btnper, Qt::LeftButton);
  };
  // A customer's row deleted from the preview.
  p.Changes[TChange::kUntick] = [](TEnv& e) {
    QuickWindow(e)->lvView->selectRow(0);
    QuickWindow(e)->popOp1->actions().front()->trigger();
  };
  p.Confirmation = kPerSendQuestionText;
  p.SubmissionCall = {"DoAction", 100};
  p.Record = [](TEnv& e) { return AgentRecord(e, {"13800000001", "13800000002"}); };
  p.Sent = {{"13800000001", "尊敬的张三(先生/女士)……"}, {"13800000002", "尊敬的李四(先生/女士)……"}};
  if (timed) {
    // The time chosen reaches the provider with every greeting.
    p.Submitted = [](TEnv& e) { return ScheduledAgentSubmissions(*e.sim); };
    for (Submission& sent : p.Sent) sent.second += std::string(" @") + kChosenTime;
  } else {
    p.Submitted = [](TEnv& e) { return AgentSubmissions(*e.sim); };
  }
  p.RecordContent = "";
  return p;
}

TSendPage Quick() { return QuickPage(false); }
TSendPage QuickTimed() { return QuickPage(true); }

const TRegister customers(PersonalCustomers);
const TRegister sheet(PersonalSheet);
const TRegister quick(Quick);
const TRegister quick_timed(QuickTimed);

}  // namespace
}  // namespace quillon::send_hold_table
