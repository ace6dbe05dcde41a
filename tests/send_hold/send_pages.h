// The send pages as the table drives them: each opens in the real main
// window with the same recipients (张三 13800000001 and 李四 13800000002, the
// customers of 老客户) and a text, names the provider calls its checks make,
// and does what a user can do on it while a send is checked.
#pragma once

#include <QTest>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "core/config/app_context.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
class QtDispatcher;
class TLineListEdit;
class TRecipientPanel;
}

namespace quillon::send_hold_table {

// What a user (or another program) does while a send is checked.
enum class TChange {
  kTick,         // a customer or group ticked
  kUntick,       // one unticked
  kText,         // the text edited
  kSignature,    // the signature edited
  kTitle,        // an MMS message's title edited
  kReplace,      // "替换" of the illegal-word panel
  kClear,        // "清空"
  kNumber,       // a number typed into the list
  kAddIn,        // the add-in hands its selection over
  kDayNotice,    // the day notice's "发送生日祝福"
  kAddressBook,  // the address book's "发送短信"
};
std::vector<TChange> AllChanges();
inline bool IsHandOff(TChange c) {
  return c == TChange::kAddIn || c == TChange::kDayNotice || c == TChange::kAddressBook;
}

// The check that is held while the change is made.
enum class THeldCheck { kPing, kBlacklist, kContent, kBalance, kConfirmation };

struct TCall {
  std::string Operation;
  int Action = 0;
};

// What a row works with.
struct TEnv {
  sim::ProviderSimulator* sim = nullptr;
  AppContext* context = nullptr;
  QtDispatcher* dispatcher = nullptr;
  std::string program;  // the program folder
  std::unique_ptr<TfrmQuillon> window;
  // Whatever the page keeps between its steps (a window of its own).
  std::shared_ptr<void> page_state;
};

using Submission = std::pair<std::string, std::string>;  // number, text

// What became of each number of a send: as its record keeps it, or as the
// provider's side saw it.
struct TRecordStates {
  std::set<std::string> Sent, NotSent, Uncertain;
  bool operator==(const TRecordStates&) const = default;
};
std::string Describe(const TRecordStates& states);

struct TSendPage {
  std::string Name;
  // Switches to the page (or opens its window) and fills it; false when it
  // could not.
  std::function<bool(TEnv&)> Open;
  // "立即发送".
  std::function<void(TEnv&)> Send;
  // No check, question or send of the page is under way.
  std::function<bool(TEnv&)> Idle;
  // The page's own work on its form (a group's numbers being read) is done.
  std::function<bool(TEnv&)> Ready = [](TEnv&) { return true; };
  // A ticked group's numbers come into the list off the window thread.
  bool ListWork = false;
  // The provider calls the page's checks make, by the check.
  std::map<THeldCheck, TCall> Calls;
  // The changes a user can make on the page.
  std::map<TChange, std::function<void(TEnv&)>> Changes;
  // The add-in's hand-off it meets is the personalised one.
  bool PersonalHandOff = false;
  // The confirmation's first words, and what it says of the count.
  std::string Confirmation = "一共提交";
  std::string ConfirmedCount;
  // What reached the provider, sorted; what must have.
  std::function<std::vector<Submission>(TEnv&)> Submitted;
  std::vector<Submission> Sent;
  // The Content of the send log's newest record, and its table: group
  // jobs log a row per page and packet, personalised sends one record.
  std::string RecordContent;
  std::string RecordTable = "v_SMS_Send";
  // The provider call of one submission of the page's send.
  TCall SubmissionCall;
  // The newest send's record as the page's road keeps it.
  std::function<TRecordStates(TEnv&)> Record;
};

// Every page of the table, by name.
const std::vector<const char*>& SendPageNames();
const TSendPage& SendPage(const std::string& name);

// Each page registers itself (send_pages_*.cpp).
struct TRegister {
  explicit TRegister(TSendPage (*make)());
};

// The table's address book: 老客户 (张三 13800000001, 李四 13800000002),
// 新客户 (王五 13900000003, 赵六 13700000004, 钱七 13600000005), and 孙九
// 13900000000, whom the simulator's blacklist holds, in 新客户.
void FillTableAddressBook(TEnv& e);
// What the simulator accepted: each number with its message's text, sorted.
std::vector<Submission> AcceptedMessages(const sim::ProviderSimulator& sim);
// What the personalised-send agent submitted, one number each: its number
// and text, sorted.
std::vector<Submission> AgentSubmissions(const sim::ProviderSimulator& sim);
// The same with the time each is to go out at after its text, " @" and
// the time (nothing after " @" for a message sent at once).
std::vector<Submission> ScheduledAgentSubmissions(const sim::ProviderSimulator& sim);
// The Content of the newest row of a send-log table.
std::string NewestRecordContent(TEnv& e, const std::string& table);

// The records of the three send roads: the newest send group of the send
// log (v_SMS_SendNew), the newest personalised record's send-list file,
// the newest MMS record's task list. `numbers` are the send's numbers.
TRecordStates GroupRecord(TEnv& e, const std::vector<std::string>& numbers);
TRecordStates AgentRecord(TEnv& e, const std::vector<std::string>& numbers);
TRecordStates MmsRecord(TEnv& e, const std::vector<std::string>& numbers);
// What the provider did with each of `numbers`: sent when it answered that
// it took a submission of it, uncertain when a submission of it reached it
// and got no answer, not sent otherwise (never received, or refused).
TRecordStates ProviderStates(const sim::ProviderSimulator& sim, const std::vector<std::string>& numbers);

// The hand-offs, made as their programs make them; the numbers handed
// over are 王五's and 赵六's.
void HandOffDuring(TEnv& e, TChange change, bool personal);
// The last hand-off reached a page: it is not waiting, and its numbers are
// on the page it went to.
bool HandOffLanded(TEnv& e);

// Helpers for the pages.
template <typename Page>
Page* FindPage(TEnv& e, int module, const char* object_name) {
  if (!e.window->SwitchModule(module) && e.window->findChild<QWidget*>(object_name) == nullptr) return nullptr;
  return dynamic_cast<Page*>(e.window->findChild<QWidget*>(object_name));
}
// Ticks or unticks the tree's item with `caption` under `root` as a user
// does: the item made current, then the space bar.
bool ToggleTreeItem(QTreeView* tree, const QModelIndex& root, const QString& caption);

// The recipient panel of the group-send, WAP-push and MMS pages: its tree
// loaded, 老客户 ticked, the list holding its two numbers.
bool FillRecipients(TRecipientPanel& panel, TLineListEdit& list);
// What a user can do with that panel: tick 新客户, untick 老客户, "清空",
// a number typed in.
void AddPanelChanges(std::map<TChange, std::function<void(TEnv&)>>& changes,
                     std::function<TRecipientPanel&(TEnv&)> panel);

}  // namespace quillon::send_hold_table
