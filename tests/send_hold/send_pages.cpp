/*
 * Builds the registry of send pages that the hold table walks, plus the helpers pages use to read
 * back what a send did. Each page file defines a static TRegister whose constructor appends to a
 * function-local vector, and SendPageNames and SendPage only read that vector afterwards. The
 * submission readers turn the simulator's tasks or recorded calls into sorted (number, text)
 * pairs. The record readers turn each send road's log into sent, not sent and uncertain sets.
 * HandOffDuring leaves in last_hand_off what HandOffLanded later inspects.
 */
#include "send_pages.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "agent_submissions.h"
#include "core/db/user_files.h"
#include "core/config/text_routines.h"
#include "core/send/send_log.h"
#include "core/services/action_bytes.h"
#include "mms_submission.h"
#include "app/module_table.h"
#include "gui/group_tree_model.h"
#include "gui/line_list_edit.h"
#include "pages/recipient_panel.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "pages/sms_individuation_send_page.h"
#include "pages/sms_send_page.h"
#include "personal_fixture.h"
#include "platform/file_io.h"

namespace quillon::send_hold_table {
namespace {

// Function-local static, so TRegister objects in other translation units, which run during static
// initialization, always find it constructed whatever order those files initialize in.
std::vector<TSendPage>& Pages() {
  static std::vector<TSendPage> pages;
  return pages;
}

// The comma-joined list that the day-notice and address-book hand-offs carry, and that the
// non-personal add-in file holds; HandOffLanded looks only for its first number.
const char kHandedNumbers[] = "13900000003,13700000004";

// Shared by HandOffDuring and HandOffLanded. `personal` chooses which page is inspected, and
// `from_file` says the add-in's file must be consumed first; the day-notice and address-book
// hand-offs leave both false, so they are checked on the group-send page.
struct TLastHandOff {
  bool personal = false;
  bool from_file = false;
} last_hand_off;

}  // namespace

// Runs during static initialization: `make` is called once and its page copied in, so registration
// order is the order of SendPageNames.
TRegister::TRegister(TSendPage (*make)()) { Pages().push_back(make()); }

const std::vector<const char*>& SendPageNames() {
  // Built once on first call from each page's Name. The pointers point into Pages(), so this must
  // first be called after every TRegister has run; a later push_back could move the strings and
  // would also be missing from the list.
  static std::vector<const char*> names = [] {
    std::vector<const char*> out;
    for (const TSendPage& p : Pages()) out.push_back(p.Name.c_str());
    return out;
  }();
  return names;
}

// Linear search by name; an unknown name throws, failing the test instead of returning a reference
// to nothing.
const TSendPage& SendPage(const std::string& name) {
  for (const TSendPage& p : Pages()) {
    if (p.Name == name) return p;
  }
  throw std::logic_error("no send page " + name);
}

// In enum order. The test skips any non-hand-off change missing from a page's Changes, so pages
// without a title field are unaffected by kTitle.
std::vector<TChange> AllChanges() {
  return {TChange::kTick,   TChange::kUntick, TChange::kText,  TChange::kSignature, TChange::kTitle,
          TChange::kReplace, TChange::kClear,  TChange::kNumber, TChange::kAddIn,     TChange::kDayNotice,
          TChange::kAddressBook};
}

// The shared personal fixture plus 孙九 in GroupID 2, the number the simulator's blacklist holds;
// the birthday page later moves his birth date to today.
void FillTableAddressBook(TEnv& e) {
  db::Connection& db = e.window->DataModule()->ASQLite3DB();
  testing::FillPersonalFixture(db);
  TCustInfo black;
  black.GroupID = 2;
  black.CustName = "孙九";
  black.PhoneNum = "13900000000";
  black.CustBirth = "1980-01-01";
  InsertCustomer(db, black);
}

// const_cast only reaches Tasks(), and the messages are only read. Each message is flattened to
// one pair per number, e.g. numbers A,B with text T give (A,T) and (B,T). Sorting keeps the
// comparison with TSendPage::Sent independent of packet order.
std::vector<Submission> AcceptedMessages(const sim::ProviderSimulator& sim) {
  std::vector<Submission> out;
  for (const sim::TSimMessage& m : const_cast<sim::ProviderSimulator&>(sim).Tasks().All()) {
    for (const std::string& n : m.Numbers) out.emplace_back(n, m.Content);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Submission> AgentSubmissions(const sim::ProviderSimulator& sim) {
  std::vector<Submission> out = testing_support::AgentNumbersAndTexts(sim);
  std::sort(out.begin(), out.end());
  return out;
}

// Only DoAction 100 calls, the agent submissions, are read; RevMobile is taken whole. A text "hi"
// sent at once reads "hi @".
std::vector<Submission> ScheduledAgentSubmissions(const sim::ProviderSimulator& sim) {
  std::vector<Submission> out;
  for (const auto& call : sim.Calls()) {
    if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
    const testing_support::TAgentSubmission sent(call.ActionXML);
    out.emplace_back(sent.Field("RevMobile"), sent.Field("Content") + " @" + sent.Field("ScheduleDate"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string NewestRecordContent(TEnv& e, const std::string& table) {
  // The table's name comes from the table of pages, never from data.
  db::Statement st =
      e.window->DataModule()->ASQLite3DB().Prepare("select Content from " + table + " order by rowid desc limit 1");
  // Empty string when the table has no rows; rowid desc picks the last inserted row.
  return st.Step() ? st.Text(0) : std::string();
}

// Every set is named even when empty, for assertion messages, e.g. " sent: A not sent: uncertain:
// B".
std::string Describe(const TRecordStates& states) {
  std::string out;
  const auto list = [&out](const char* name, const std::set<std::string>& numbers) {
    out += std::string(" ") + name + ":";
    for (const std::string& n : numbers) out += " " + n;
  };
  list("sent", states.Sent);
  list("not sent", states.NotSent);
  list("uncertain", states.Uncertain);
  return out;
}

namespace {

// The logged-in user's folder, under which task files and send lists live.
std::string UserDir(TEnv& e) { return e.context->LoginState().Snapshot().UserDir; }

// The rest of `numbers`, neither sent nor uncertain, are not sent.
TRecordStates WithTheRestNotSent(TRecordStates states, const std::vector<std::string>& numbers) {
  // E.g. numbers {A,B,C} with Sent {A} and Uncertain {B}: C is added to NotSent.
  for (const std::string& n : numbers) {
    if (!states.Sent.count(n) && !states.Uncertain.count(n)) states.NotSent.insert(n);
  }
  return states;
}

}  // namespace

TRecordStates GroupRecord(TEnv& e, const std::vector<std::string>& numbers) {
  db::Connection& db = e.window->DataModule()->ASQLite3DB();
  TSMSDataLog log(db, UserDir(e));
  // The subselect takes the GroupID of the newest row, so every row of that send group is read;
  // distinct keeps a task file from being counted twice.
  db::Statement st = db.Prepare(
      "select distinct TaskFile, IsSend, sms_Type from v_SMS_SendNew where GroupID ="
      " (select GroupID from v_SMS_SendNew order by rowid desc limit 1)");
  TRecordStates states;
  while (st.Step()) {
    std::string text;
    // EXPECT rather than ASSERT: a missing file fails the row, but reading goes on with empty
    // text.
    EXPECT_EQ(platform::ReadWholeFile(log.TaskFilePath(st.Text(0)), text), platform::FileRead::kOk);
    const int is_send = st.Int(1);
    // The row's sms_Type tells TaskFileNumbers whether to read the market layout; numbers are
    // CRLF-separated.
    for (std::string_view n : SplitString(TaskFileNumbers(text, st.Text(2) == kSmsTypeMarket), "\r\n")) {
      if (n.empty()) continue;
      // Written and never settled, the job is over: the provider may or may
      // not have the packet.
      (is_send == kIsSendSubmitted ? states.Sent : is_send == kIsSendFailed ? states.NotSent : states.Uncertain)
          .emplace(n);
    }
  }
  return WithTheRestNotSent(std::move(states), numbers);
}

TRecordStates AgentRecord(TEnv& e, const std::vector<std::string>& numbers) {
  db::Statement st =
      e.window->DataModule()->ASQLite3DB().Prepare("select phone_file from v_SMS_Send order by rowid desc limit 1");
  // No record at all means every number counts as not sent.
  if (!st.Step()) return WithTheRestNotSent({}, numbers);
  const std::string list = TUserFiles(UserDir(e)).SendListPath(st.Text(0));
  TRecordStates states;
  for (const std::string& n : GetSentNumbers(list)) states.Sent.insert(n);
  for (const std::string& n : GetUncertainNumbers(list)) states.Uncertain.insert(n);
  return WithTheRestNotSent(std::move(states), numbers);
}

TRecordStates MmsRecord(TEnv& e, const std::vector<std::string>& numbers) {
  db::Statement st = e.window->DataModule()->ASQLite3DB().Prepare(
      "select phone_file from v_SMS_Send where sms_type = 'mmsSend' order by rowid desc limit 1");
  if (!st.Step()) return WithTheRestNotSent({}, numbers);
  // The MMS task list sits beside phone_file with ".lst"; its SendMobile and UncertainMobile
  // sections hold comma lists under Mobile.
  const std::string list = st.Text(0) + ".lst";
  TRecordStates states;
  for (std::string_view n : SplitString(ReadIniString(list, "SendMobile", "Mobile"), ",")) {
    if (!n.empty()) states.Sent.emplace(n);
  }
  for (std::string_view n : SplitString(ReadIniString(list, "UncertainMobile", "Mobile"), ",")) {
    if (!n.empty()) states.Uncertain.emplace(n);
  }
  return WithTheRestNotSent(std::move(states), numbers);
}

TRecordStates ProviderStates(const sim::ProviderSimulator& sim, const std::vector<std::string>& numbers) {
  std::set<std::string> taken, unanswered;
  // Only submission calls count: agent DoAction 100 (RevMobile comma list), MMS DoAction 110, and
  // group-send DoActionEx 100 (CRLF numbers). Every other call, such as a check, is skipped.
  for (const auto& call : sim.Calls()) {
    std::vector<std::string> carried;
    if (call.Operation == "DoAction" && call.ActionCode == 100) {
      for (std::string_view n : SplitString(testing_support::TAgentSubmission(call.ActionXML).Field("RevMobile"), ",")) {
        carried.emplace_back(n);
      }
    } else if (call.Operation == "DoAction" && call.ActionCode == 110) {
      carried = mms_testing::Decode(call.ActionXML).Numbers;
    } else if (call.Operation == "DoActionEx" && call.ActionCode == 100) {
      // A dropped call was recorded before the simulator unpacked it.
      TSendPacket packet;
      std::string_view number_text = call.PacketNumbers;
      if (number_text.empty() && ReadSendPacket(call.ActionBytes, packet)) number_text = packet.Numbers;
      for (std::string_view n : SplitString(number_text, "\r\n")) {
        if (!n.empty()) carried.emplace_back(n);
      }
    } else {
      continue;
    }
    for (const std::string& n : carried) {
      // Answer code 100 marks taken, and 0 marks unanswered; any other code marks neither, so a
      // refused number ends as not sent.
      if (call.AnsweredCode == 100) taken.insert(n);
      if (!call.AnsweredCode) unanswered.insert(n);
    }
  }
  TRecordStates states;
  for (const std::string& n : numbers) {
    // Taken wins over unanswered, so a number whose first call went unanswered and a later one was
    // taken counts as sent.
    if (taken.count(n)) {
      states.Sent.insert(n);
    } else if (unanswered.count(n)) {
      states.Uncertain.insert(n);
    } else {
      states.NotSent.insert(n);
    }
  }
  return states;
}

void HandOffDuring(TEnv& e, TChange change, bool personal) {
  // Reset first so that state from an earlier row cannot make HandOffLanded wait for a file or
  // look at the personalised page.
  last_hand_off = {};
  switch (change) {
    case TChange::kAddIn: {
      const std::filesystem::path file = std::filesystem::path(e.program) / kHandOffFileName;
      // The personalised hand-off carries rows: number, name and text.
      const std::string text = personal ? "13900000003\\^@^\\王五\\^@^\\王五您好" : kHandedNumbers;
      EXPECT_TRUE(platform::WriteFileBytes(file, text));
      last_hand_off = {personal, true};
      // The file is written before the message, so the window finds it when it handles the
      // message; the message's last argument is 1 for the personalised kind.
      e.window->HandleMessage(kMsgExcelHandOff, 0, personal ? 1 : 0);
      break;
    }
    case TChange::kDayNotice:
      // The day notice hands over a greeting with the numbers; the address book hands over numbers
      // only.
      e.window->HandOff({THandOff::TSource::kGiven, false, kHandedNumbers, "生日快乐"});
      break;
    case TChange::kAddressBook:
      e.window->HandOff({THandOff::TSource::kGiven, false, kHandedNumbers, {}});
      break;
    default:
      break;
  }
}

bool HandOffLanded(TEnv& e) {
  // While the add-in's file still exists, the window has not taken it, so the hand-off has not
  // landed.
  if (last_hand_off.from_file &&
      std::filesystem::exists(std::filesystem::path(e.program) / kHandOffFileName)) {
    return false;
  }
  if (last_hand_off.personal) {
    // Pages are found by object name; a page never created gives null, and so false.
    auto* page = dynamic_cast<TfrmSMSIndividuationSend*>(e.window->findChild<QWidget*>("frmSMSIndividuationSend"));
    return page && page->Controller().HandOffState() &&
           page->Controller().HandOffText().find("13900000003") != std::string::npos;
  }
  auto* page = dynamic_cast<TfrmSmsSend*>(e.window->findChild<QWidget*>("frmSmsSend"));
  return page && page->MemoSendList->toPlainText().contains(QStringLiteral("13900000003"));
}

bool ToggleTreeItem(QTreeView* tree, const QModelIndex& root, const QString& caption) {
  QAbstractItemModel* model = tree->model();
  // Only direct children of `root` in column 0 are compared by display text; the first match is
  // toggled. False when nothing matches, e.g. when the tree is not loaded yet.
  for (int i = 0; i < model->rowCount(root); ++i) {
    const QModelIndex item = model->index(i, 0, root);
    if (item.data().toString() != caption) continue;
    tree->setCurrentIndex(item);
    QTest::keyClick(tree, Qt::Key_Space);
    return true;
  }
  return false;
}

// The recipient panel of the group-send and WAP-push pages: its tree
// loaded, 老客户 ticked, the list holding its two numbers.
bool FillRecipients(TRecipientPanel& panel, TLineListEdit& list) {
  panel.LoadTree();
  // The tree fills after LoadTree returns, so ticking waits for a valid root.
  if (!QTest::qWaitFor([&] { return panel.TreeModel().RootIndex().isValid(); }, 10000)) return false;
  if (!ToggleTreeItem(panel.TWGroup, panel.TreeModel().RootIndex(), QStringLiteral("老客户"))) return false;
  // Requires the exact two lines: a leftover or extra number fails the fill.
  return QTest::qWaitFor(
      [&] { return !panel.List().Busy() && list.toPlainText() == QStringLiteral("13800000001\n13800000002"); },
      10000);
}

// What a user can do with the recipient panel.
void AddPanelChanges(std::map<TChange, std::function<void(TEnv&)>>& changes,
                     std::function<TRecipientPanel&(TEnv&)> panel) {
  // `panel` is called on each use rather than once at setup, so each change acts on the panel of
  // the window `e` holds at that moment. Tick adds 新客户, and untick removes 老客户, the group that
  // FillRecipients ticked.
  changes[TChange::kTick] = [panel](TEnv& e) {
    ToggleTreeItem(panel(e).TWGroup, panel(e).TreeModel().RootIndex(), QStringLiteral("新客户"));
  };
  changes[TChange::kUntick] = [panel](TEnv& e) {
    ToggleTreeItem(panel(e).TWGroup, panel(e).TreeModel().RootIndex(), QStringLiteral("老客户"));
  };
  changes[TChange::kClear] = [panel](TEnv& e) { QTest::mouseClick(panel(e).btnClear, Qt::LeftButton); };
  changes[TChange::kNumber] = [panel](TEnv& e) {
    // 王五's number, typed and then added with the button as a user would.
    QTest::keyClicks(panel(e).edtMobileNo, "13900000003");
    QTest::mouseClick(panel(e).btnAddNo, Qt::LeftButton);
  };
}

}  // namespace quillon::send_hold_table
