/*
 * Builds the recipient list of a send page, a CRLF-separated text of numbers, from address-book
 * tree nodes, customer searches, files and typed input, and runs list tools over it. The free
 * functions build parameterized queries over t_PhoneList and set up the three page variants.
 * TRecipientList keeps no copy of the list: it reads the view's text with List() and writes it
 * back whole with SetList(). Slow work (node ticks, worksheets, the group save, the blacklist
 * check) goes through RunOff on runner_, one job at a time. Most list actions check Busy() and
 * return unchanged meanwhile, while node ticks wait in node_jobs_ and run in order as each job
 * ends.
 */
#include "pages/recipient_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <unordered_set>
#include <utility>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/sheet/grid_import.h"
#include "core/sheet/workbook.h"
#include "core/ui/msg_box_kinds.h"

namespace quillon {
namespace {

// The customer columns the picker reads.
constexpr const char* kPickerSelect =
    "select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, "
    "cast(Cust_Birth as varchar(50)) as Cust_Birth, Cust_EMail, Cust_Certi_ID from t_PhoneList";

// An ID that is not a number gives -1, so a node such as "1 or 1=1" matches no row instead of
// reaching the SQL text.
std::int64_t NodeId(const TTreeNode& node) { return ToIntDef(Trim(node.Data.ID), -1); }

// Counts the lines ForEachLine reports, so a before and after count around de-duplication gives
// the number of lines removed.
long long LineCount(std::string_view text) {
  long long n = 0;
  ForEachLine(text, [&n](std::string_view) { ++n; });
  return n;
}

std::string Joined(const std::vector<std::string>& numbers) { return JoinLines(numbers); }

}  // namespace

// Every field keeps its default; the variant table test reads these as OperatorTypes "0", search
// and forced de-duplication on, list tools shown, and no operator note, worksheet progress or
// blacklist button.
TRecipientVariant GroupSendRecipients() { return {}; }

// The operator types are trimmed, so " 1 " and "1" give the same variant and caption.
TRecipientVariant WapPushRecipients(std::string_view operator_types) {
  TRecipientVariant v;
  v.OperatorTypes = std::string(Trim(operator_types));
  v.OperatorNote = true;
  v.SearchDeduplicates = false;
  v.AutoSameFixed = false;
  v.WorksheetProgress = true;
  v.ListTools = false;
  return v;
}

TRecipientVariant MmsRecipients(std::string_view operator_types) {
  TRecipientVariant v;
  v.OperatorTypes = std::string(Trim(operator_types));
  v.OperatorNote = true;
  v.AutoSameFixed = false;
  v.WorksheetProgress = true;
  v.BlackCheckShown = true;
  return v;
}

// A support text only shows when the variant carries an operator note and OperatorSupportText
// gives something for its types; with types "0" the caption stays "收件人".
std::string RecipientCaption(const TRecipientVariant& variant) {
  const std::string support = variant.OperatorNote ? OperatorSupportText(variant.OperatorTypes) : std::string();
  return support.empty() ? std::string("收件人") : "收件人(" + support + ")";
}

// With types "1" the refusal gains the line "(注：目前只支持移动手机号用户！)" after a CRLF; the group-send
// variant keeps only the first sentence.
std::string TypedNumberRefusal(const TRecipientVariant& variant) {
  std::string text = "您输入的手机号码有误，请重新输入！";
  const std::string support = variant.OperatorNote ? OperatorSupportText(variant.OperatorTypes) : std::string();
  if (!support.empty()) text += "\r\n(注：" + support + "！)";
  return text;
}

// The condition that picks a node's customers from t_PhoneList, with its
// values: nothing for the root, the customer itself, or a group with every
// group below it, as one bound JSON array (a tree may hold more groups
// than a statement takes parameters).
static TNumberQuery NodeCondition(const TTreeNode& node) {
  // ID 0 is the root and gets no condition, so it reads every customer.
  const std::int64_t id = NodeId(node);
  if (id == 0) return {};
  if (node.IsCustomer()) return {" where id = ?", {id}};
  std::vector<std::string> groups;
  // The array holds the node's own id first, then each id CollectGroupZUr puts into groups, parsed
  // as NodeId does; for group 9 of the test book the numbers of groups 2 and 5 are read with it.
  CollectGroupZUr(node, groups);
  std::string ids = "[" + std::to_string(id);
  for (const std::string& g : groups) ids += "," + std::to_string(ToIntDef(Trim(g), -1));
  ids += "]";
  // json_each turns the one bound text into rows, so any number of groups costs a single
  // parameter.
  return {" where GroupID in (select value from json_each(?))", {ids}};
}

TNumberQuery NodeNumbersQuery(const TTreeNode& node) {
  TNumberQuery where = NodeCondition(node);
  return {"select PhoneNum from t_PhoneList" + where.Sql, std::move(where.Values)};
}

TCustQuery NodeCustomersQuery(const TTreeNode& node) {
  TNumberQuery where = NodeCondition(node);
  return {kPickerSelect + where.Sql, std::move(where.Values)};
}

// Any query may be passed, but its result must have a PhoneNum column; without one a db::Error
// with SQLITE_ERROR is thrown before any row is read.
std::vector<std::string> QueryNumbers(db::Connection& db, const TNumberQuery& query) {
  std::vector<std::string> numbers;
  db::Statement st = db.Prepare(query.Sql);
  st.BindAll(query.Values);
  const int column = st.ColumnIndex("PhoneNum");
  if (column < 0) throw db::Error(SQLITE_ERROR, "a number list needs the column PhoneNum");
  while (st.Step()) {
    // A customer without a number would leave a blank line in the list.
    std::string number = st.Text(column);
    // Only the test is trimmed; the number is kept as stored.
    if (!Trim(number).empty()) numbers.push_back(std::move(number));
  }
  return numbers;
}

std::vector<std::string> NodeNumbers(db::Connection& db, const TTreeNode& node) {
  return QueryNumbers(db, NodeNumbersQuery(node));
}

TCustQuery CustomerSearchQuery(std::string_view text) {
  // The same pattern is bound to both LIKE operands, so the text matches inside a name or a
  // number, and quotes in it stay data (the test searches "') or ('1'='1" and finds nobody).
  const std::string pattern = "%" + std::string(Trim(text)) + "%";
  return {std::string(kPickerSelect) + " where (Cust_Name like ?) or (PhoneNum like ?)", {pattern, pattern}};
}

TCustQuery GroupCustomersQuery(const TTreeNode& node) {
  // Unlike NodeCondition this reads only the customers placed directly in the group, without the
  // groups below it.
  if (node.IsRoot()) return {kPickerSelect, {}};
  return {std::string(kPickerSelect) + " where GroupID = ?", {NodeId(node)}};
}

// Joins the trimmed list and the new numbers with CRLF. With dedup the whole text goes through
// RemoveDuplicateNumbers, which the tests show also sorts it; message is written only when that
// call returns true and a message pointer is given.
std::string AppendNumbers(std::string_view list, const std::vector<std::string>& numbers, bool dedup,
                          std::string* message) {
  std::string text(Trim(list));
  for (const std::string& n : numbers) {
    if (!text.empty()) text += "\r\n";
    text += n;
  }
  if (!dedup || text.empty()) return text;
  std::string said, unique;
  if (RemoveDuplicateNumbers(text, said, unique) && message) *message = said;
  return unique;
}

bool IsTextFileName(std::string_view path) {
  // Case is ignored, so "n.TXT" takes the text route; every other name is read as a worksheet.
  return path.size() >= 4 && EqualsIgnoringAsciiCase(path.substr(path.size() - 4), ".txt");
}

std::vector<std::string> NumbersOfTextBytes(std::string_view bytes) {
  return ExtractMobileNumbers(DecodeTextFile(bytes));
}

std::vector<std::string> ReadNumbersFile(const std::string& path, const T3GInfo& login,
                                         const std::function<void(std::size_t, std::size_t)>& progress,
                                         std::stop_token stop) {
  // Text files are read whole without progress or stop; worksheets read sheet 0 and filter by the
  // operator prefixes of the login.
  if (IsTextFileName(path)) return ExtractMobileNumbers(ReadTextFile(path));
  const TSheet sheet = ReadSheet(path, 0, TSheetLoad{progress, std::move(stop)});
  return CollectMobileNumbersFromGrid(sheet, TOperatorPrefixes::FromLogin(login));
}

TRecipientList::TRecipientList(TRecipientVariant variant, Services services, Dispatcher& dispatcher,
                               TRecipientView& view)
    : variant_(std::move(variant)),
      services_(std::move(services)),
      dispatcher_(dispatcher),
      view_(view),
      alive_(std::make_shared<bool>(true)),
      hand_offs_(services_.HoldHandOffs),
      runner_(dispatcher, [this](const std::string& text) { view_.ShowStatus(text); }) {}

// Clearing the shared flag makes closures already posted by ProgressPoster or ReadFileThen skip
// the view once this object is gone.
TRecipientList::~TRecipientList() { *alive_ = false; }

std::string TRecipientList::List() const { return std::string(Trim(view_.ListText())); }
void TRecipientList::SetList(const std::string& text) { view_.SetListText(text); }
void TRecipientList::Warn(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconWarning);
}
void TRecipientList::Inform(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconInformation);
}
T3GInfo TRecipientList::Login() const { return services_.Login ? services_.Login() : T3GInfo{}; }

template <typename R>
bool TRecipientList::RunOff(const std::string& status, std::function<R(std::stop_token)> work,
                            std::function<void(R)> done) {
  // The completion clears busy first, then hands the result on, then starts the next queued tick;
  // HoldHandOffs is told Busy() afterwards, which is true again if RunNodeJobs started a job.
  const bool started = runner_.Run<R>(status, std::move(work), [this, done = std::move(done)](R result) {
    view_.SetBusy(false);
    done(std::move(result));
    // Ticks made meanwhile come now.
    RunNodeJobs();
    hand_offs_.Update(Busy());
  });
  // Busy is only set when the runner accepted the job; a refused job leaves view and hand-offs as
  // they were.
  if (started) {
    view_.SetBusy(true);
    hand_offs_.Update(true);
  }
  return started;
}

std::function<void(std::size_t, std::size_t)> TRecipientList::ProgressPoster() {
  // Captures the flag weakly and the dispatcher and view by pointer, so the poster can be copied
  // into worker code and called from any thread; each call posts one ShowProgress to the window
  // thread.
  return [alive = std::weak_ptr<bool>(alive_), dispatcher = &dispatcher_, view = &view_](std::size_t done,
                                                                                        std::size_t total) {
    dispatcher->Post([alive, view, done, total] {
      auto held = alive.lock();
      if (held && *held) view->ShowProgress(true, done, total);
    });
  };
}

void TRecipientList::AddNodeNumbers(const TTreeNode* node) {
  if (!node) return Warn(kChooseNodeText);
  if (!services_.Data) return;
  // Ticks are queued rather than run, so several ticks made while a read is going on are applied
  // in the order they were made.
  node_jobs_.push_back({NodeNumbersQuery(*node), true});
  RunNodeJobs();
}

void TRecipientList::RemoveNodeNumbers(const TTreeNode* node) {
  if (!node || !services_.Data) return;
  node_jobs_.push_back({NodeNumbersQuery(*node), false});
  RunNodeJobs();
}

// Starts at most one job per call; the rest stay queued and RunOff's completion calls back here
// for the next one.
void TRecipientList::RunNodeJobs() {
  if (runner_.Busy()) return;
  while (!node_jobs_.empty()) {
    TNodeJob job = std::move(node_jobs_.front());
    node_jobs_.pop_front();
    // The list as the earlier ticks left it; it takes no input until this
    // one is done.
    std::string list = List();
    // Taking numbers out of an empty list changes nothing, so that job is dropped and the loop
    // moves to the next one.
    if (!job.Add && list.empty()) continue;
    struct Done {
      std::string list;
      std::optional<std::string> error;
    };
    // The worker gets copies of the job, the list and the AutoSame state, so it touches neither
    // the view nor this object.
    std::function<Done(std::stop_token)> work = [data = services_.Data, job = std::move(job), list = std::move(list),
                                                 dedup = view_.AutoSame()](std::stop_token stop) {
      Done d;
      try {
        db::Connection db = data->OpenWorkerConnection();
        db.InterruptOn(stop);
        const std::vector<std::string> numbers = QueryNumbers(db, job.Query);
        // Removal takes one occurrence per number read: in the free-list test "13800000002" typed
        // by hand and also read from the root leaves one copy, the first one going.
        d.list = job.Add ? AppendNumbers(list, numbers, dedup) : SubtractLines(Joined(numbers), list);
      } catch (const db::Error& e) {
        d.error = e.what();
      }
      return d;
    };
    RunOff<Done>(kReadingNumbersText, std::move(work), [this](Done d) {
      // On a database error the list stays as it was before this job.
      if (d.error) return Warn("读取客户号码失败：" + *d.error);
      SetList(d.list);
    });
    return;
  }
}

// Returns false only when no node is given or a job is running; a group, a customer without a
// number and a cancelled repeat all return true.
bool TRecipientList::AddCustomerNode(const TTreeNode* node) {
  if (!node) {
    Warn(kChooseNodeText);
    return false;
  }
  if (Busy()) return false;
  if (!node->IsCustomer()) return true;
  const std::string number(Trim(node->Data.PhoneNum));
  if (number.empty()) {
    Warn(kCustomerNoNumberText);
    return true;
  }
  const std::string list = List();
  bool present = false;
  // Lines are compared trimmed with the trimmed stored number.
  ForEachLine(list, [&](std::string_view line) { return !(present = Trim(line) == number); });
  if (present) {
    const std::string question = "客户【" + node->Data.Caption + "】的号码【" + number + "】已经存在,是否再次添加?";
    // Without a message box a repeat is never added; only the first button adds it again.
    if (!services_.MsgBox || services_.MsgBox(question, kMsgPresetOkCancel, kMsgIconQuestion) != kMsgFirstButton)
      return true;
  }
  SetList(AppendNumbers(list, {number}, false));
  return true;
}

bool TRecipientList::ClearList() {
  // Returns true only when the list was not empty and the user confirmed with the first button.
  if (Busy() || List().empty()) return false;
  if (!services_.MsgBox ||
      services_.MsgBox(kClearQuestionText, kMsgPresetClearCancel, kMsgIconQuestion) != kMsgFirstButton) {
    return false;
  }
  SetList({});
  return true;
}

void TRecipientList::SearchCustomers(std::string_view text) {
  if (Busy()) return;
  if (Trim(text).empty()) return Warn(kEnterConditionText);
  if (!services_.PickCustomers) return;
  const std::optional<std::vector<std::string>> picked =
      services_.PickCustomers(CustomerSearchQuery(text), "所有客户");
  if (!picked) return;
  std::vector<std::string> numbers;
  const std::string list = List();
  // In this branch picked numbers are appended as they come and, with AutoSame on, the whole list
  // is de-duplicated; searching "O'Brien" with "13800000002" already listed gives two lines, one
  // after, and the message "过滤出1个重复号码，还剩1个号码！".
  if (variant_.SearchDeduplicates) {
    for (const std::string& n : *picked) {
      if (!Trim(n).empty()) numbers.emplace_back(Trim(n));
    }
    std::string appended = AppendNumbers(list, numbers, false);
    if (view_.AutoSame() && !appended.empty()) {
      const long long before = LineCount(appended);
      std::string message, unique;
      RemoveDuplicateNumbers(appended, message, unique);
      const long long after = LineCount(unique);
      SetList(unique);
      // The message only shows when a line was really removed.
      if (after < before) {
        Inform("过滤出" + std::to_string(before - after) + "个重复号码，还剩" + std::to_string(after) + "个号码！");
      }
      return;
    }
    SetList(appended);
    return;
  }
  // The other branch appends only numbers not yet in the list and not repeated among the picked
  // ones, and says nothing.
  std::unordered_set<std::string> present;
  ForEachLine(list, [&](std::string_view line) { present.emplace(Trim(line)); });
  for (const std::string& n : *picked) {
    const std::string number(Trim(n));
    if (!number.empty() && present.insert(number).second) numbers.push_back(number);
  }
  SetList(AppendNumbers(list, numbers, false));
}

void TRecipientList::SelectiveAdd(const TTreeNode* node) {
  if (!node) return Warn(kChooseNodeText);
  if (Busy()) return;
  if (!node->IsGroup() && !node->IsRoot()) return;
  // For a real group the row must still exist in t_PhoneListGroup; the root, ID 0, skips this
  // check.
  if (NodeId(*node) >= 1 && services_.Data &&
      services_.Data->GetSQLValue("select Parent_id from t_PhoneListGroup where id = ?", {NodeId(*node)}).empty()) {
    return Warn(kBadGroupText);
  }
  if (!services_.PickCustomers) return;
  const std::optional<std::vector<std::string>> picked =
      services_.PickCustomers(GroupCustomersQuery(*node), node->Data.Caption);
  if (!picked) return;
  std::vector<std::string> numbers;
  for (const std::string& n : *picked) {
    if (!Trim(n).empty()) numbers.emplace_back(Trim(n));
  }
  // Picked numbers are trimmed, blank ones dropped, and the list de-duplicated when AutoSame is
  // on.
  SetList(AppendNumbers(List(), numbers, view_.AutoSame()));
}

void TRecipientList::ReadFileThen(const std::string& path, std::function<void(std::vector<std::string>)> then) {
  // Text files are read at once on this thread, so then runs before ReadFileThen returns; only a
  // SheetError is turned into a warning.
  if (IsTextFileName(path)) {
    std::vector<std::string> numbers;
    try {
      numbers = ReadNumbersFile(path, Login());
    } catch (const SheetError& e) {
      return Warn(e.what());
    }
    return then(std::move(numbers));
  }
  struct Read {
    std::vector<std::string> numbers;
    std::optional<std::string> error;
  };
  std::weak_ptr<bool> alive = alive_;
  Dispatcher* dispatcher = &dispatcher_;
  TRecipientView* view = &view_;
  auto progress = [alive, dispatcher, view](std::size_t done, std::size_t total) {
    dispatcher->Post([alive, view, done, total] {
      auto held = alive.lock();
      if (held && *held) view->ShowLoading(true, done, total);
    });
  };
  std::function<Read(std::stop_token)> work = [path, login = Login(), progress](std::stop_token stop) {
    Read r;
    try {
      r.numbers = ReadNumbersFile(path, login, progress, stop);
    } catch (const SheetError& e) {
      r.error = e.what();
    }
    return r;
  };
  // Turns both the view's loading state and the program's WorksheetLoading flag on or off
  // together.
  auto loading = [this](bool on) {
    view_.ShowLoading(on, 0, 0);
    if (services_.WorksheetLoading) services_.WorksheetLoading(on);
  };
  loading(true);
  // The empty status leaves the status line unchanged while the worksheet loads; progress arrives
  // through ShowLoading instead.
  const bool started = RunOff<Read>({}, std::move(work), [loading, then = std::move(then), this](Read r) {
    // Undone before any message, also when the file could not be read.
    loading(false);
    if (r.error) return Warn(*r.error);
    then(std::move(r.numbers));
  });
  // A job the runner refuses must not leave the loading state on.
  if (!started) loading(false);
}

void TRecipientList::ImportNumbers() {
  if (Busy() || !services_.ChooseOpenFile) return;
  const std::optional<std::string> path = services_.ChooseOpenFile();
  if (!path || path->empty()) return;
  ReadFileThen(*path, [this](std::vector<std::string> numbers) { FinishImport(numbers); });
}

void TRecipientList::FinishImport(const std::vector<std::string>& numbers) {
  // "取消" keeps the list as it stands, whatever kind of file was read.
  if (!services_.MsgBox ||
      services_.MsgBox(kAppendQuestionText, kMsgPresetOkCancel, kMsgIconQuestion) != kMsgFirstButton) {
    return;
  }
  // The question comes before this check, so an empty file still asks first and then warns.
  if (numbers.empty()) return Warn(kNoNumbersReadText);
  std::string message;
  SetList(AppendNumbers(List(), numbers, view_.AutoSame(), &message));
  // The count is of numbers read from the file, not of lines the list gained.
  std::string text = "导入成功,共导入" + std::to_string(numbers.size()) + "个号码!";
  if (!message.empty()) text += "\r\n" + message;
  Inform(text);
}

bool TRecipientList::AddTypedNumber(std::string_view text) {
  const std::string number(Trim(text));
  if (number.empty() || Busy()) return false;
  std::string kept, message;
  // The typed text is checked as a one-line list: FilterMobileNumbers returns true when nothing
  // had to be filtered out, so false means the number is refused.
  if (!FilterMobileNumbers(number, kept, message, variant_.OperatorTypes, TOperatorPrefixes::FromLogin(Login()))) {
    Warn(TypedNumberRefusal(variant_));
    // On refusal the field keeps its text; on success it is cleared.
    view_.FocusTypedNumber(false);
    return false;
  }
  SetList(AppendNumbers(List(), {number}, false));
  view_.FocusTypedNumber(true);
  return true;
}

void TRecipientList::FilterList() {
  if (Busy()) return;
  const std::string list = List();
  if (list.empty()) return Warn(kNothingToFilterText);
  std::string kept, message;
  // True means every line passed, so the list is left alone and only kNoFilterNeededText is shown.
  if (FilterMobileNumbers(list, kept, message, variant_.OperatorTypes, TOperatorPrefixes::FromLogin(Login()))) {
    return Inform(kNoFilterNeededText);
  }
  SetList(kept);
  Inform(message);
}

void TRecipientList::RemoveDuplicates() {
  if (Busy()) return;
  const std::string list = List();
  if (list.empty()) return Warn(kNothingToFilterText);
  std::string message, unique;
  RemoveDuplicateNumbers(list, message, unique);
  SetList(unique);
  Inform(message);
}

void TRecipientList::AutoSameTicked() {
  if (Busy()) return;
  const std::string list = List();
  if (!view_.AutoSame() || list.empty()) return;
  // Appending no numbers with dedup set just de-duplicates and sorts the existing list.
  SetList(AppendNumbers(list, {}, true));
}

bool TRecipientList::SaveToFile() {
  const std::string list = List();
  if (list.empty()) {
    Warn(kEmptyListText);
    return false;
  }
  const std::optional<std::string> chosen = services_.ChooseSaveFile ? services_.ChooseSaveFile() : std::nullopt;
  if (!chosen || chosen->empty()) return false;
  // AddFileExt gives the name ".txt", and binary mode writes the list's CRLF line ends unchanged
  // with one more after the last line.
  const std::string path = AddFileExt(*chosen, ".txt");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << list << "\r\n";
  out.close();
  // Closing flushes, so a failed write also shows here.
  if (!out) {
    Warn("保存失败: " + path);
    return false;
  }
  return true;
}

bool TRecipientList::SaveToGroup() {
  if (Busy()) return false;
  std::string list = List();
  if (list.empty()) {
    Warn(kEmptyListText);
    return false;
  }
  if (!AllMobileNumbersValid(list)) {
    Warn(kInvalidInListText);
    return false;
  }
  if (!services_.InputBox || !services_.Data) return false;
  const std::optional<std::string> typed = services_.InputBox("保存到分组", "请输入分组名称");
  if (!typed) return false;
  // Bound into the statements, the name is stored exactly as typed.
  const std::string name(Trim(*typed));
  if (name.empty()) {
    Warn(kEnterGroupNameText);
    return false;
  }
  struct Saved {
    bool ok = false;
    std::string message;
  };
  // The save is finished even when the page closes meanwhile: the user asked
  // for the group, and it is written in one transaction on this machine.
  std::function<Saved(std::stop_token)> work = [data = services_.Data, list = std::move(list), name,
                                                progress = ProgressPoster()](std::stop_token) {
    ArraySMSInfo entries;
    // One entry per line: the newline count plus one reserves enough room for the last line
    // without a line end.
    entries.reserve(static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')) + 1);
    ForEachLine(list, [&](std::string_view line) {
      const std::string number(Trim(line));
      // Each number is also used as the second field of the entry; the two other fields stay
      // empty.
      entries.push_back({number, number, {}, {}});
    });
    const std::size_t total = entries.size();
    // A first report of zero shows the bar before the first row is written; the test expects (0,
    // total) first and (total, total) last.
    progress(0, total);
    Saved saved;
    try {
      db::Connection db = data->OpenWorkerConnection();
      saved.ok = ImportGroup(db, entries, name, saved.message, [&](std::size_t done) { progress(done, total); });
    } catch (const db::Error&) {
      // Any database error gives the same retry text; a refused name such as an existing group
      // comes back in saved.message from ImportGroup.
      saved.message = kSaveFailedRetry;
    }
    return saved;
  };
  // Returns whether the save was started, not whether it succeeded; the result is only known in
  // the completion.
  return RunOff<Saved>(kSavingGroupText, std::move(work), [this, name](Saved saved) {
    // The bar is hidden before any message box.
    view_.ShowProgress(false, 0, 0);
    if (!saved.ok) return Warn(saved.message);
    Inform("号码列表已成功保存至分组【" + name + "】!");
    if (services_.SetCustomerDataChanged) services_.SetCustomerDataChanged();
    view_.RefreshTree();
  });
}

void TRecipientList::AddSegments() {
  if (Busy() || !services_.ChooseSegments) return;
  const std::optional<std::string> numbers = services_.ChooseSegments();
  if (!numbers) return;
  const std::string_view trimmed = Trim(*numbers);
  if (trimmed.empty()) return;
  std::string list = List();
  // The chosen text goes in as it is, without checking or de-duplication.
  if (!list.empty()) list += "\r\n";
  SetList(list + std::string(trimmed));
}

void TRecipientList::RemoveFileNumbers() {
  if (Busy()) return;
  if (List().empty()) return Warn("请您添加手机号码！");
  if (!services_.ChooseOpenFile) return;
  const std::optional<std::string> path = services_.ChooseOpenFile();
  if (!path || path->empty()) return;
  ReadFileThen(*path, [this](std::vector<std::string> numbers) {
    int removed = 0;
    // Each listed number is taken out of the list as it stands when the file has been read, every
    // occurrence of it, and removed counts the lines that went.
    SetList(JoinLines(RemoveListedNumbers(numbers, List(), removed)));
    Inform("数据过滤完毕,过滤出" + std::to_string(removed) + "个号码!");
  });
}

void TRecipientList::CheckBlacklist() {
  if (Busy()) return;
  const std::string list = List();
  if (list.empty()) return Warn(kEmptyListText);
  if (!services_.CheckBlacklist) return;
  std::vector<std::string> numbers;
  // The numbers are taken from the list when the check starts; the filter later runs over the list
  // as it then is.
  ForEachLine(list, [&](std::string_view line) { numbers.emplace_back(Trim(line)); });
  std::function<TBlacklistAnswer(std::stop_token)> work = [check = services_.CheckBlacklist,
                                                           numbers = std::move(numbers)](std::stop_token stop) {
    return check(stop, numbers);
  };
  RunOff<TBlacklistAnswer>(kBlackCheckingText, std::move(work), [this](TBlacklistAnswer answer) {
    // Three outcomes: passed, failed without black numbers (Message explains), or black numbers
    // that the user must confirm through ShowBlackNotice before they are filtered.
    if (answer.Passed) return Inform(kBlackCleanText);
    if (answer.BlackNumbers.empty()) return Warn(answer.Message);
    if (!services_.ShowBlackNotice || !services_.ShowBlackNotice(answer.BlackNumbers)) return;
    std::string message;
    SetList(FilterBlacklistNumbers(answer.BlackNumbers, List(), message));
    if (!message.empty()) Inform(message);
  });
}

TBlacklistAnswerCheck ProviderBlacklistCheck(TSendEnv env) {
  return [env = std::move(env)](std::stop_token stop, const std::vector<std::string>& numbers) {
    TBlacklistAnswer answer;
    // Passed is what CheckBlacklistBatched returns; Message and BlackNumbers are filled through
    // its out parameters.
    answer.Passed = CheckBlacklistBatched(env, numbers, answer.Message, answer.BlackNumbers, std::move(stop));
    return answer;
  };
}

}  // namespace quillon
