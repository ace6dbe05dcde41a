// The MMS page: one frame of text, titled, to the customers of 老客户.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "app/module_table.h"
#include "gui/line_list_edit.h"
#include "mms_submission.h"
#include "pages/kz_mms_send_page.h"
#include "pages/recipient_panel.h"
#include "platform/encoding.h"
#include "send_pages.h"

namespace quillon::send_hold_table {
namespace {

TfrmKZMMSSend* MmsPage(TEnv& e) { return FindPage<TfrmKZMMSSend>(e, kModuleMms, "frmKZMMSSend"); }

TSendPage Mms() {
  TSendPage p;
  p.Name = "Mms";
  p.Open = [](TEnv& e) {
    TfrmKZMMSSend* page = MmsPage(e);
    // ADD_FAILURE puts the reason in the test output, while Open still returns false to its
    // caller.
    if (!page) {
      ADD_FAILURE() << "no MMS page";
      return false;
    }
    if (!FillRecipients(*page->Recipients, *page->MemoSendList)) {
      ADD_FAILURE() << "the recipients: " << page->MemoSendList->toPlainText().toStdString();
      return false;
    }
    // As typing leaves them (Qt Test types no Chinese).
    page->edtMMSTitle->setText(QStringLiteral("新品到店"));
    // The title is set both in the edit and in the controller. Refresh then pushes the frame text
    // to the view, and Open succeeds only if MemoText shows it.
    page->Controller().SetTitle("新品到店");
    page->Controller().SetFrameText("春季新品");
    page->Refresh();
    return page->MemoText->toPlainText() == QStringLiteral("春季新品");
  };
  p.Send = [](TEnv& e) { QTest::mouseClick(MmsPage(e)->btnSend, Qt::LeftButton); };
  // Idle waits for both the send and the controller's other work to finish.
  p.Idle = [](TEnv& e) { return !MmsPage(e)->Controller().SendBusy() && !MmsPage(e)->Controller().Busy(); };
  p.Ready = [](TEnv& e) { return !MmsPage(e)->Recipients->List().Busy(); };
  p.ListWork = true;
  // This page makes no ping or content check; it checks the balance and then the blacklist with
  // DoAction 400.
  p.Calls = {{THeldCheck::kBalance, {"ModuleAuth", 0}}, {THeldCheck::kBlacklist, {"DoAction", 400}}};
  AddPanelChanges(p.Changes, [](TEnv& e) -> TRecipientPanel& { return *MmsPage(e)->Recipients; });
  p.Changes[TChange::kText] = [](TEnv& e) { QTest::keyClicks(MmsPage(e)->MemoText, "!!"); };
  p.Changes[TChange::kTitle] = [](TEnv& e) { QTest::keyClicks(MmsPage(e)->edtMMSTitle, "X"); };
  p.ConfirmedCount = "一共提交2个号码";
  // Each number with the subject and the texts of the parts.
  p.Submitted = [](TEnv& e) {
    std::vector<Submission> out;
    for (const auto& call : e.sim->Calls()) {
      // Only DoAction calls with action 110 carry an MMS submission, which matches SubmissionCall
      // below.
      if (call.Operation != "DoAction" || call.ActionCode != 110) continue;
      const mms_testing::Submission mms = mms_testing::Decode(call.ActionXML);
      std::string text = mms.Subject;
      for (const auto& [name, bytes] : mms.Files) {
        // Each .txt part is converted from GBK and appended after a "|", so the subject "新品到店" and
        // the frame "春季新品" give "新品到店|春季新品".
        if (name.ends_with(".txt")) text += "|" + platform::GbkToUtf8Lossy(bytes);
      }
      for (const std::string& n : mms.Numbers) out.emplace_back(n, text);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  p.Sent = {{"13800000001", "新品到店|春季新品"}, {"13800000002", "新品到店|春季新品"}};
  // The record holds the title with a "标题:" prefix, not the frame text.
  p.RecordContent = "标题:新品到店";
  p.SubmissionCall = {"DoAction", 110};
  p.Record = [](TEnv& e) { return MmsRecord(e, {"13800000001", "13800000002"}); };
  return p;
}

const TRegister mms(Mms);

}  // namespace
}  // namespace quillon::send_hold_table
