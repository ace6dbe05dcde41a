// A send's record says sent, not sent or uncertain, on every send page, in
// the real main window against the provider simulator: the provider cannot
// be reached from the confirmation on, or from the second submission on,
// or it drops the connection after a submission reached it. The record
// says sent exactly for what the provider took, not sent exactly for what
// never reached it, uncertain for the rest, and the page says how many are
// uncertain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/send/send_mgr.h"
#include "e2e_support.h"
#include "gui/msg_box.h"
#include "loopback_listener.h"
#include "platform/file_io.h"
#include "qt_test_support.h"
#include "send_pages.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using namespace send_hold_table;

enum class TFault {
  kUnreachableFromTheStart,   // no connection from the confirmation on
  kUnreachableFromTheSecond,  // the first submission goes, then no connection
  kReplyDropped,              // the first submission reaches it, the connection drops
};

const char* FaultName(TFault f) {
  switch (f) {
    case TFault::kUnreachableFromTheStart: return "unreachable from the start";
    case TFault::kUnreachableFromTheSecond: return "unreachable from the second submission on";
    case TFault::kReplyDropped: return "the reply dropped";
  }
  return "?";
}

// Answers every message dialog: the question whether to keep retrying an
// unreachable provider with "取消", any other with its first button; the
// first one that starts with `confirmation` runs `meanwhile` first. Keeps
// every text it saw.
class Answerer {
 public:
  Answerer(std::string confirmation, std::function<void()> meanwhile)
      : confirmation_(QString::fromStdString(confirmation)), meanwhile_(std::move(meanwhile)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* box = dynamic_cast<TMessageDialog*>(modal);
      if (!box) {
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) dialog->reject();
        return;
      }
      if (!box->isVisible() || box == last_.data()) return;
      last_ = box;
      const QString text = box->MessageLabel()->text();
      seen_ << text;
      if (meanwhile_ && text.startsWith(confirmation_)) std::exchange(meanwhile_, nullptr)();
      const bool give_up = text.startsWith(QStringLiteral("网络超时"));
      QTest::mouseClick(give_up ? box->Buttons().back() : box->Buttons().front(), Qt::LeftButton);
    });
    timer_.start();
  }
  const QStringList& Seen() const { return seen_; }

 private:
  QString confirmation_;
  std::function<void()> meanwhile_;
  QTimer timer_;
  QPointer<QWidget> last_;
  QStringList seen_;
};

// What every window shows: labels, edits, logs and the rows of lists.
QString ShownTexts() {
  QString out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (QLabel* l : top->findChildren<QLabel*>()) out += l->text() + "\n";
    for (QPlainTextEdit* t : top->findChildren<QPlainTextEdit*>()) out += t->toPlainText() + "\n";
    for (QTextEdit* t : top->findChildren<QTextEdit*>()) out += t->toPlainText() + "\n";
    for (QListWidget* list : top->findChildren<QListWidget*>()) {
      for (int i = 0; i < list->count(); ++i) out += list->item(i)->text() + "\n";
    }
  }
  return out;
}

class SendRecordTable : public testing::ProviderFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  SendRecordTable() {
    context_.Emplace<TSendTaskThreadMgr>(dispatcher_);
    settings_ = context_.ServerSettings().Snapshot();
  }
  ~SendRecordTable() override {
    env_.reset();
    context_.EndServices();
  }

  void Open(const TSendPage& page) {
    env_.reset();
    context_.ServerSettings().Update([this](TServerSettings& s) { s = settings_; });
    sim_.ClearRules();
    sim_.ClearCalls();
    sim_.Tasks().Clear();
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

  // From now on the provider's address leads nowhere: no connection.
  void CutTheProvider() {
    context_.ServerSettings().Update([this](TServerSettings& s) { s.SMSWS = closed_.Url("/SMSWS.asmx"); });
  }

  bool Holds(const TCall& call) const {
    for (const auto& held : sim_.HeldCalls()) {
      if (held.Operation == call.Operation && held.ActionCode == call.Action) return true;
    }
    return false;
  }

  void Row(const TSendPage& page, TFault fault) {
    Open(page);
    TEnv& e = *env_;
    const TCall submission = page.SubmissionCall;
    if (fault == TFault::kUnreachableFromTheSecond) {
      sim::TReplyRule hold = sim::TReplyRule::Wait(120s);
      hold.Times = 1;
      sim_.SetRule(submission.Operation, submission.Action, hold);
    } else if (fault == TFault::kReplyDropped) {
      sim::TReplyRule drop = sim::TReplyRule::DropConnection();
      drop.Times = 1;
      sim_.SetRule(submission.Operation, submission.Action, drop);
    }
    Answerer answers(page.Confirmation,
                     fault == TFault::kUnreachableFromTheStart ? std::function<void()>([this] { CutTheProvider(); })
                                                               : nullptr);
    page.Send(e);
    if (fault == TFault::kUnreachableFromTheSecond) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return Holds(submission); }, 20000)) << answers.Seen().join("\n").toStdString();
      CutTheProvider();
      sim_.ReleaseHeldCalls();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.Idle(e) && e.window->NavigationEnabled(); }, 60000))
        << answers.Seen().join("\n").toStdString();
    QTest::qWait(50);

    const std::vector<std::string> numbers = {"13800000001", "13800000002"};
    const TRecordStates provider = ProviderStates(sim_, numbers);
    const TRecordStates record = page.Record(e);
    EXPECT_EQ(record, provider) << "record:" << Describe(record) << "\nprovider:" << Describe(provider) << "\n"
                                << answers.Seen().join("\n").toStdString();
    switch (fault) {
      case TFault::kUnreachableFromTheStart:
        EXPECT_EQ(provider.NotSent.size(), numbers.size()) << "something reached the provider";
        break;
      case TFault::kUnreachableFromTheSecond:
        EXPECT_FALSE(provider.Sent.empty()) << "the first submission did not go";
        break;
      case TFault::kReplyDropped:
        EXPECT_FALSE(provider.Uncertain.empty()) << "no submission went unanswered";
        break;
    }
    if (!provider.Uncertain.empty()) {
      const QString shown = answers.Seen().join("\n") + "\n" + ShownTexts();
      EXPECT_TRUE(shown.contains(QStringLiteral("结果不确定"))) << "the page does not say so:\n" << shown.toStdString();
    }
  }

  TServerSettings settings_;
  testing_support::ClosedPort closed_;
  platform::TempDir program_, locks_;
  std::unique_ptr<TEnv> env_;
};

TEST_P(SendRecordTable, TheRecordSaysWhatTheProviderTook) {
  const TSendPage& page = SendPage(GetParam());
  for (TFault fault : {TFault::kUnreachableFromTheStart, TFault::kUnreachableFromTheSecond, TFault::kReplyDropped}) {
    SCOPED_TRACE(FaultName(fault));
    Row(page, fault);
  }
}

INSTANTIATE_TEST_SUITE_P(EverySendPage, SendRecordTable, ::testing::ValuesIn(SendPageNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace quillon
