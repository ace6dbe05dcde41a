// What is sent is what was checked, on every send page, in the real main
// window against the provider simulator: while one of the send's checks is
// held at the provider (or its confirmation is up), the user changes what
// the page would send, or another program hands numbers over. What reaches
// the provider is exactly what the checks saw, the send log's record says
// what was sent, and a hand-off lands after the send instead of being lost.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "gui/msg_box.h"
#include "platform/file_io.h"
#include "qt_test_support.h"
#include "app/module_table.h"
#include "gui/group_tree_model.h"
#include "gui/line_list_edit.h"
#include "pages/recipient_panel.h"
#include "pages/sms_send_page.h"
#include "core/send/send_mgr.h"
#include "send_pages.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace send_hold_table;

const char* ChangeName(TChange c) {
  switch (c) {
    case TChange::kTick: return "a customer or group ticked";
    case TChange::kUntick: return "a customer or group unticked";
    case TChange::kText: return "the text edited";
    case TChange::kSignature: return "the signature edited";
    case TChange::kReplace: return "\"替换\"";
    case TChange::kClear: return "\"清空\"";
    case TChange::kNumber: return "a number typed into the list";
    case TChange::kAddIn: return "the add-in's hand-off";
    case TChange::kDayNotice: return "the day notice's hand-off";
    case TChange::kAddressBook: return "the address book's hand-off";
  }
  return "?";
}

const char* CheckName(THeldCheck c) {
  switch (c) {
    case THeldCheck::kPing: return "the liveness test";
    case THeldCheck::kBlacklist: return "the blacklist check";
    case THeldCheck::kContent: return "the content check";
    case THeldCheck::kBalance: return "the balance check";
    case THeldCheck::kConfirmation: return "the confirmation";
  }
  return "?";
}

// Presses the first button of every message dialog that comes up and
// keeps its text; the first dialog that starts with `confirmation` runs
// `meanwhile` before its button is pressed.
class Answerer {
 public:
  Answerer(std::string confirmation, std::function<void()> meanwhile)
      : confirmation_(QString::fromStdString(confirmation)), meanwhile_(std::move(meanwhile)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == last_.data()) return;
      last_ = box;
      const QString text = box->MessageLabel()->text();
      seen_ << text;
      if (meanwhile_ && text.startsWith(confirmation_)) std::exchange(meanwhile_, nullptr)();
      testing::PressFirst(box);
    });
    timer_.start();
  }
  const QStringList& Seen() const { return seen_; }
  bool Asked() const { return !meanwhile_; }

 private:
  QString confirmation_;
  std::function<void()> meanwhile_;
  QTimer timer_;
  QPointer<QWidget> last_;
  QStringList seen_;
};

class SendHoldTable : public testing::ProviderFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  // The send engine's thread manager, which the group-send pages hand
  // their jobs to.
  SendHoldTable() { context_.Emplace<TSendTaskThreadMgr>(dispatcher_); }
  ~SendHoldTable() override {
    env_.reset();
    context_.EndServices();
  }

  // The window with the table's address book; the page `page` opened and
  // filled.
  void Open(const TSendPage& page) {
    env_.reset();
    sim_.ClearRules();
    sim_.ClearCalls();
    sim_.Tasks().Clear();
    context_.ExcelHandOffMode().Set({});
    env_ = std::make_unique<TEnv>();
    env_->sim = &sim_;
    env_->context = &context_;
    env_->dispatcher = &dispatcher_;
    env_->program = testing::Folder(program_);
    env_->window = DemoWindow(program_, locks_, [](TfrmQuillon::Options& o) {
      o.Intervals = {50ms, 60s, 60s};
      o.Services.StartUpdateCheck = {};
      o.Services.StopUpdateCheck = {};
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return env_->window->NavigationEnabled(); }, 10000));
    FillTableAddressBook(*env_);
    ASSERT_TRUE(page.Open(*env_));
  }

  // One row: `change` made while `check` holds the send.
  void Row(const TSendPage& page, THeldCheck check, TChange change) {
    Open(page);
    TEnv& e = *env_;
    const std::function<void()> meanwhile = [&] {
      if (IsHandOff(change)) {
        HandOffDuring(e, change, page.PersonalHandOff);
      } else {
        page.Changes.at(change)(e);
      }
    };
    const auto held = page.Calls.find(check);
    if (held != page.Calls.end()) {
      sim::TReplyRule rule = sim::TReplyRule::Wait(120s);
      rule.Times = 1;
      sim_.SetRule(held->second.Operation, held->second.Action, rule);
    }
    Answerer answers(page.Confirmation, check == THeldCheck::kConfirmation ? meanwhile : nullptr);
    page.Send(e);
    if (held != page.Calls.end()) {
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            for (const auto& call : sim_.HeldCalls()) {
              if (call.Operation == held->second.Operation && call.ActionCode == held->second.Action) return true;
            }
            return false;
          },
          20000))
          << answers.Seen().join("\n").toStdString() << CallsSeen();
      meanwhile();
      sim_.ReleaseHeldCalls();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page.Submitted(e).size() >= page.Sent.size() && page.Idle(e) && e.window->NavigationEnabled(); },
        30000))
        << answers.Seen().join("\n").toStdString();
    if (check == THeldCheck::kConfirmation) {
      EXPECT_TRUE(answers.Asked()) << "the confirmation never came";
    }
    EXPECT_EQ(page.Submitted(e), page.Sent) << answers.Seen().join("\n").toStdString();
    EXPECT_EQ(NewestRecordContent(e, page.RecordTable), page.RecordContent) << "the send log holds what was sent";
    if (page.Confirmation.size() && page.ConfirmedCount.size()) {
      bool counted = false;
      for (const QString& text : answers.Seen()) counted |= text.startsWith(QString::fromStdString(page.ConfirmedCount));
      EXPECT_TRUE(counted) << "the confirmation counts what was checked: " << answers.Seen().join("\n").toStdString();
    }
    // A hand-off is never lost: it lands once the send has ended.
    if (IsHandOff(change)) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !e.window->Timers().HandOffWaiting() && HandOffLanded(e); }, 10000))
          << "the hand-off never landed";
    }
  }

  std::string CallsSeen() const {
    std::string out = "\ncalls:";
    for (const auto& call : sim_.Calls()) out += " " + call.Operation + "/" + std::to_string(call.ActionCode);
    return out;
  }

  platform::TempDir program_, locks_;
  std::unique_ptr<TEnv> env_;
};

TEST_P(SendHoldTable, WhatIsSentIsWhatTheChecksSaw) {
  const TSendPage& page = SendPage(GetParam());
  std::vector<THeldCheck> checks;
  for (const auto& [check, call] : page.Calls) checks.push_back(check);
  checks.push_back(THeldCheck::kConfirmation);
  for (THeldCheck check : checks) {
    for (TChange change : AllChanges()) {
      if (!IsHandOff(change) && !page.Changes.count(change)) continue;  // the page has no such control
      SCOPED_TRACE(std::string(ChangeName(change)) + " during " + CheckName(check));
      Row(page, check, change);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EverySendPage, SendHoldTable, ::testing::ValuesIn(SendPageNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A hand-off that comes while the group-send page's list adds a ticked
// group waits for it, and then lands on the list as that work left it: the
// greeting goes to the numbers it was meant for, not to the group.
class PageWorkHandOff : public testing::ProviderFixture {
 protected:
  ~PageWorkHandOff() override {
    e_.window.reset();
    context_.EndServices();
  }
  platform::TempDir program_, locks_;
  TEnv e_;
};

TEST_F(PageWorkHandOff, WaitsForTheTickedGroupsNumbers) {
  TEnv& e = e_;
  e.sim = &sim_;
  e.context = &context_;
  e.program = testing::Folder(program_);
  e.window = DemoWindow(program_, locks_, [](TfrmQuillon::Options& o) {
    o.Intervals = {50ms, 60s, 60s};
    o.Services.StartUpdateCheck = {};
    o.Services.StopUpdateCheck = {};
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return e.window->NavigationEnabled(); }, 10000));
  FillTableAddressBook(e);
  auto* page = FindPage<TfrmSmsSend>(e, kModuleGroupSend, "frmSmsSend");
  ASSERT_NE(page, nullptr);
  TRecipientPanel& panel = *page->Recipients;
  panel.LoadTree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.TreeModel().RootIndex().isValid(); }, 10000));
  ASSERT_TRUE(ToggleTreeItem(panel.TWGroup, panel.TreeModel().RootIndex(), QStringLiteral("新客户")));
  ASSERT_TRUE(panel.List().Busy()) << "the group's numbers are read off the window thread";
  e.window->HandOff({THandOff::TSource::kGiven, false, "13800000001,13800000002", "生日快乐"});
  EXPECT_TRUE(e.window->Timers().HandOffWaiting()) << "the hand-off waits for the list's work";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.List().Busy() && !e.window->Timers().HandOffWaiting(); }, 10000));
  QTest::qWait(20);
  EXPECT_EQ(page->MemoSendList->toPlainText().toStdString(), "13800000001\n13800000002");
  EXPECT_EQ(page->MemoInput->toPlainText().toStdString(), "生日快乐");
}

}  // namespace
}  // namespace quillon
