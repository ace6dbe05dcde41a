// The pages over the group-send controller: the group send, the WAP push
// and the marketing send.
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "app/module_table.h"
#include "gui/group_tree_model.h"
#include "gui/line_list_edit.h"
#include "pages/recipient_panel.h"
#include "pages/sms_market_page.h"
#include "pages/sms_send_page.h"
#include "pages/wap_push_page.h"
#include "send_pages.h"

namespace quillon::send_hold_table {
namespace {

// Open checks this lookup for null. The other lambdas call it again without a check, so they
// depend on Open having found the page.
TfrmSmsSend* GroupPage(TEnv& e) { return FindPage<TfrmSmsSend>(e, kModuleGroupSend, "frmSmsSend"); }
TFrmWapPush* WapPage(TEnv& e) { return FindPage<TFrmWapPush>(e, kModuleWapPush, "FrmWapPush"); }

// What the group-send and WAP-push pages share: two numbers typed into the
// recipient panel, whose own changes and work are the table's too, and the
// checks the group-send controller makes. `fill` writes the page's texts.
template <class Page, Page* (*Find)(TEnv&)>
TSendPage OverRecipientPanel(const char* name, void (*fill)(Page&)) {
  TSendPage p;
  p.Name = name;
  p.Open = [fill](TEnv& e) {
    Page* page = Find(e);
    // Waits up to 10000 ms for the content box to become enabled before typing anything. Open
    // fails if the page is missing or the box stays disabled.
    if (!page || !QTest::qWaitFor([&] { return page->PCSMSContent->isEnabled(); }, 10000)) return false;
    // The recipients go in first and `fill` runs only if they were accepted, so a failed panel
    // never leaves half-written texts.
    if (!FillRecipients(*page->Recipients, *page->MemoSendList)) return false;
    fill(*page);
    return true;
  };
  p.Send = [](TEnv& e) { QTest::mouseClick(Find(e)->btnSend, Qt::LeftButton); };
  // Idle needs all three: the controller is not busy, its form is unlocked, and the context's
  // GroupSendRunning flag is clear.
  p.Idle = [](TEnv& e) {
    return !Find(e)->Controller().Busy() && !Find(e)->Controller().FormLocked() &&
           !e.context->flags().GroupSendRunning.load();
  };
  // Each held check maps to the operation and action code the simulator sees: Ping 0, DoAction 300
  // and ModuleAuth 0.
  p.Calls = {{THeldCheck::kPing, {"Ping", 0}},
             {THeldCheck::kContent, {"DoAction", 300}},
             {THeldCheck::kBalance, {"ModuleAuth", 0}}};
  // The panel's own changes go in here. GroupSend and WapPush then add their text and signature
  // changes to the same map.
  AddPanelChanges(p.Changes, [](TEnv& e) -> TRecipientPanel& { return *Find(e)->Recipients; });
  p.Ready = [](TEnv& e) { return !Find(e)->Recipients->List().Busy(); };
  p.ListWork = true;
  // This count matches the two numbers that Record checks.
  p.ConfirmedCount = "一共提交2个号码";
  p.RecordTable = "v_SMS_SendNew";
  // This is the packet call a fault row holds or drops on the simulator.
  p.SubmissionCall = {"DoActionEx", 100};
  p.Record = [](TEnv& e) { return GroupRecord(e, {"13800000001", "13800000002"}); };
  return p;
}

TSendPage GroupSend() {
  // The expected content shows the signature appended in brackets: "周末八折" plus "[华彩]" gives
  // "周末八折[华彩]".
  TSendPage p = OverRecipientPanel<TfrmSmsSend, GroupPage>("GroupSend", [](TfrmSmsSend& page) {
    page.MemoInput->setPlainText("周末八折");
    page.cboMark->setEditText("华彩");
  });
  p.Changes[TChange::kText] = [](TEnv& e) { QTest::keyClicks(GroupPage(e)->MemoInput, "!!"); };
  p.Changes[TChange::kSignature] = [](TEnv& e) { QTest::keyClicks(GroupPage(e)->cboMark, "X"); };
  p.Submitted = [](TEnv& e) { return AcceptedMessages(*e.sim); };
  p.Sent = {{"13800000001", "周末八折[华彩]"}, {"13800000002", "周末八折[华彩]"}};
  p.RecordContent = "周末八折[华彩]";
  return p;
}

TSendPage WapPush() {
  // The WAP page sets no signature, so it has no kSignature change.
  TSendPage p = OverRecipientPanel<TFrmWapPush, WapPage>("WapPush", [](TFrmWapPush& page) {
    page.MemoInput->setPlainText("新品上市");
    page.edtPush->setText("wap.huacai.cn");
  });
  // The push's text and its address are what it sends.
  p.Changes[TChange::kText] = [](TEnv& e) {
    QTest::keyClicks(WapPage(e)->MemoInput, "!!");
    // The address counts as a change of the text, because it is part of what is sent.
    QTest::keyClicks(WapPage(e)->edtPush, "/x");
  };
  p.Submitted = [](TEnv& e) {
    // The address goes with the text.
    std::vector<Submission> out;
    for (const sim::TSimMessage& m : e.sim->Tasks().All()) {
      // Each simulator task gives one entry per number. The task's content and its URL are joined
      // by a space, so "新品上市" and "wap.huacai.cn" become "新品上市 wap.huacai.cn".
      for (const std::string& n : m.Numbers) out.emplace_back(n, m.Content + " " + m.SendURL);
    }
    // Sorting makes the comparison with Sent independent of task order.
    std::sort(out.begin(), out.end());
    return out;
  };
  p.Sent = {{"13800000001", "新品上市 wap.huacai.cn"}, {"13800000002", "新品上市 wap.huacai.cn"}};
  // The record keeps only the text, without the address.
  p.RecordContent = "新品上市";
  return p;
}

TfrmSMSMarket* MarketPage(TEnv& e) { return FindPage<TfrmSMSMarket>(e, kModuleMarket, "FrmSMSMarket"); }

TSendPage Market() {
  TSendPage p;
  p.Name = "Market";
  p.Open = [](TEnv& e) {
    TfrmSMSMarket* page = MarketPage(e);
    if (!page || !QTest::qWaitFor([&] { return page->PCSMSContent->isEnabled(); }, 10000)) return false;
    // The numbers a market search brought.
    page->Controller().Send().SetNumbers("13800000001\n13800000002");
    page->MemoInput->setPlainText("周末八折");
    page->cboMark->setEditText("华彩");
    return true;
  };
  p.Send = [](TEnv& e) { QTest::mouseClick(MarketPage(e)->btnSend, Qt::LeftButton); };
  p.Idle = [](TEnv& e) {
    return !MarketPage(e)->Controller().Send().Busy() && !MarketPage(e)->Controller().Send().FormLocked() &&
           !e.context->flags().GroupSendRunning.load();
  };
  // No liveness test first on this page.
  p.Calls = {{THeldCheck::kContent, {"DoAction", 300}}, {THeldCheck::kBalance, {"ModuleAuth", 0}}};
  p.Changes[TChange::kText] = [](TEnv& e) { QTest::keyClicks(MarketPage(e)->MemoInput, "!!"); };
  p.Changes[TChange::kSignature] = [](TEnv& e) { QTest::keyClicks(MarketPage(e)->cboMark, "X"); };
  // Only this page has a kClear change, and it is made through its own clear button.
  p.Changes[TChange::kClear] = [](TEnv& e) { QTest::mouseClick(MarketPage(e)->btnClear, Qt::LeftButton); };
  p.ConfirmedCount = "一共提交2个号码";
  p.Submitted = [](TEnv& e) { return AcceptedMessages(*e.sim); };
  p.Sent = {{"13800000001", "周末八折[华彩]"}, {"13800000002", "周末八折[华彩]"}};
  p.RecordContent = "周末八折[华彩]";
  p.RecordTable = "v_SMS_SendNew";
  p.SubmissionCall = {"DoActionEx", 100};
  p.Record = [](TEnv& e) { return GroupRecord(e, {"13800000001", "13800000002"}); };
  return p;
}

// Each namespace-scope TRegister is constructed with one page factory.
const TRegister group(GroupSend);
const TRegister wap(WapPush);
const TRegister market(Market);

}  // namespace
}  // namespace quillon::send_hold_table
