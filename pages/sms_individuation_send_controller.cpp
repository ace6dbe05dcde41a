/*
 * Drives the personalized send page, whose two tabs send to selected customers or to the rows of
 * an imported sheet, each text filled from the recipient's own fields. The selection is a shared
 * list, indexed by trimmed number and copied before a change while a worker still reads it; the
 * sheet is an immutable shared grid seen through a row map and a table of edits. Previews and
 * every provider check run off the window thread through RunOwn and answer in callbacks. A send
 * snapshots the form into hold_ and walks StartSend, the blacklist, content, rebuilt rows, batched
 * content, balance, ping and Submit, any step ending in Refuse. TOwnWork guards, a loading sheet
 * and busy checks keep outside hand-offs waiting.
 */
#include "pages/sms_individuation_send_controller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "core/config/command_line.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_store.h"
#include "core/sheet/grid_import.h"
#include "core/ui/dispatcher.h"
#include "core/ui/msg_box_kinds.h"
#include "pages/cust_birth_controller.h"
#include "pages/recipient_list.h"

namespace quillon {
namespace {

// What the add-in puts between a line's number and its text.
constexpr std::string_view kSeparator = kHandOffRowSeparator;

// The trimmed number is the one key for a customer: duplicates in the selection, removals, the
// index and blacklist matches all compare it, so " 123 " and "123" count as one customer.
std::string NumberKey(std::string_view number) { return std::string(Trim(number)); }

}  // namespace

// The labels' order is the order of the values array in FillCustomerLabels. A label's position
// picks its value, so a new label needs a value at the same place. The last label is filled with
// the current time's text.
const std::vector<std::string>& PersonalLabels() {
  static const std::vector<std::string> labels = {"客户名称", "手机号码", "电话号码", "电子邮箱",
                                                  "公司名称", "公司地址", "发送时间"};
  return labels;
}

// A blank mark gives no signature at all; otherwise the trimmed mark is bracketed, so "  shop "
// becomes "[shop]".
std::string PerSignature(std::string_view mark) {
  const std::string_view m = Trim(mark);
  return m.empty() ? std::string() : "[" + std::string(m) + "]";
}

// No rows gives the bare caption, while five rows give it followed by "(5)".
std::string PerPreviewCaption(std::size_t rows) {
  return rows == 0 ? std::string("内容预览") : "内容预览(" + std::to_string(rows) + ")";
}

// An empty selection gives an empty text rather than a zero count.
std::string PerSelectedText(std::size_t count) {
  return count == 0 ? std::string() : "已选客户: " + std::to_string(count);
}

// FillLabels asks the lambda about each label name it meets. A known name returns a pointer into
// values at the label's position, and any other name gets nullptr. The pointers point at c's
// fields and at now_text, which all outlive the call. The filled text is then trimmed.
std::string FillCustomerLabels(std::string_view text, const TSMSSelectData& c, const std::string& now_text) {
  const std::string* values[] = {&c.CustName, &c.PhoneNum, &c.CustTel, &c.CustEMail,
                                 &c.CustComp, &c.CustAddr, &now_text};
  const std::vector<std::string>& labels = PersonalLabels();
  const std::string out = FillLabels(text, [&](std::string_view name) -> const std::string* {
    const auto label = std::find(labels.begin(), labels.end(), name);
    return label == labels.end() ? nullptr : values[label - labels.begin()];
  });
  return std::string(Trim(out));
}

// Rows are made here so that Length and Pages agree with Content; ReplaceButton goes through it
// again after changing a text for that reason.
TPerSendInfo MakePerSendInfo(std::string number, std::string name, std::string content, int page_length) {
  TPerSendInfo row;
  row.PhoneNum = std::move(number);
  row.CustName = std::move(name);
  row.Content = std::move(content);
  const SMSCount count = CountSMS(row.Content, page_length);
  row.Length = count.length;
  row.Pages = count.parts;
  return row;
}

// A customer is skipped without a trace when his trimmed number is not a mobile number under
// input.Prefixes, so the preview may hold fewer rows than the selection. Labels are filled before
// the word replacements run, so a replacement also reaches the values the labels brought in.
std::vector<TPerSendInfo> BuildCustomerPreview(const std::vector<TSMSSelectData>& selection,
                                               const TPerPreviewInput& input) {
  // The signature is joined before filling, so labels written inside the mark are filled too.
  const std::string source = std::string(Trim(input.Content)) + PerSignature(input.Mark);
  const std::string now_text = FormatDateTime(input.Now);
  std::vector<TPerSendInfo> rows;
  rows.reserve(selection.size());
  for (const TSMSSelectData& c : selection) {
    if (!IsMobileOfType(Trim(c.PhoneNum), kAnyOperator, input.Prefixes)) continue;
    std::string content = ApplyWordReplacements(FillCustomerLabels(source, c, now_text), input.Replacements);
    rows.push_back(MakePerSendInfo(NumberKey(c.PhoneNum), std::string(Trim(c.CustName)), std::move(content),
                                   input.PageLength));
  }
  return rows;
}

// Each line is split at the first separator into a number and a ready text, which is not
// label-filled and gets no customer name. Every line counts toward Lines. A line with no
// separator, an empty text, an empty number or a non-mobile number only raises Bad. Blank lines at
// either end are trimmed away first and never counted.
THandOffPreview BuildHandOffPreview(std::string_view text, const TPerPreviewInput& input) {
  THandOffPreview out;
  const std::string mark = PerSignature(input.Mark);
  ForEachLine(Trim(text), [&](std::string_view line) {
    ++out.Lines;
    const std::size_t at = line.find(kSeparator);
    const std::string_view number = at == std::string_view::npos ? std::string_view() : Trim(line.substr(0, at));
    const std::string_view rest =
        at == std::string_view::npos ? Trim(line) : Trim(line.substr(at + kSeparator.size()));
    if (rest.empty() || number.empty() || !IsMobileOfType(number, kAnyOperator, input.Prefixes)) {
      ++out.Bad;
      return;
    }
    // The signature goes on before the replacements run, so a replaced word inside the mark
    // changes too.
    std::string content = ApplyWordReplacements(std::string(rest) + mark, input.Replacements);
    out.Rows.push_back(MakePerSendInfo(std::string(number), {}, std::move(content), input.PageLength));
  });
  return out;
}

std::string HandOffCountText(const THandOffPreview& preview) {
  if (preview.Bad == 0) return "Excel导入号码" + std::to_string(preview.Lines) + "个。";
  return "Excel导入号码" + std::to_string(preview.Lines) + "个，过滤出不正确号码" + std::to_string(preview.Bad) +
         "个。";
}

// Each entry holds one number, a trimmed name, the trimmed content with its control characters
// replaced, and the page count as text.
std::vector<TSMSSendInfo> PerSendEntries(const std::vector<TPerSendInfo>& rows) {
  std::vector<TSMSSendInfo> entries;
  entries.reserve(rows.size());
  for (const TPerSendInfo& row : rows) {
    TSMSSendInfo e;
    e.Numbers = row.PhoneNum;
    e.CustName = std::string(Trim(row.CustName));
    e.Content = ReplaceControlChars(Trim(row.Content));
    e.PartCount = std::to_string(row.Pages);
    entries.push_back(std::move(e));
  }
  return entries;
}

// The task is reset to a default before filling, so nothing from an earlier send on the same agent
// carries over. The send list has one entry per row, and NumberCount is the row count.
void FillAgent(TSMSAppagent& agent, const std::string& record_id, const std::vector<TPerSendInfo>& rows,
               const TPerJob& job, const std::string& log_file) {
  agent.SetLogFile(log_file);
  agent.SetRecordID(record_id);
  TSMSTask& task = agent.Task;
  task = TSMSTask{};
  task.NumberCount = static_cast<long long>(rows.size());
  task.Mode = TSendMode::PerEntry;
  task.SendKind = job.SendKind;
  task.SMSType = "1";
  task.Content = job.Content;
  task.Schedule = job.Schedule;
  task.Mark = job.Mark;
  task.SendList = PerSendEntries(rows);
}

// ------------------------------------------------------------ Excel tab

TPerSheet::TPerSheet(TSheet sheet) : sheet_(std::make_shared<const TSheet>(std::move(sheet))) {
  // rows_ maps each shown row to a row of the shared sheet and starts as the identity. Deleting
  // only shrinks this map: the sheet itself never changes, so copies of a TPerSheet handed to
  // workers share it.
  rows_.resize(sheet_->RowCount());
  for (std::size_t r = 0; r < rows_.size(); ++r) rows_[r] = r;
  // columns_ starts at the sheet's width and can grow through SetCell.
  columns_ = sheet_->ColumnCount();
}

// A row past the end reads as empty. Edits are keyed by the sheet row, not the shown row, so an
// edit follows its row when earlier rows are deleted; a cell with no edit reads the merged cell's
// text.
std::string TPerSheet::Cell(std::size_t row, std::size_t col) const {
  if (!sheet_ || row >= rows_.size()) return {};
  if (!edits_.empty()) {
    const auto edited = edits_.find({rows_[row], col});
    if (edited != edits_.end()) return edited->second;
  }
  return std::string(MergedCellText(*sheet_, rows_[row], col));
}

// Editing a column past the last one widens columns_, so Titles reports that column as well.
void TPerSheet::SetCell(std::size_t row, std::size_t col, std::string text) {
  if (!sheet_ || row >= rows_.size()) return;
  edits_[{rows_[row], col}] = std::move(text);
  columns_ = std::max(columns_, col + 1);
}

// drop is called with each row's shown position, because the counter advances once per call while
// erase_if walks the map from the front. The return value is how many rows went, 0 when drop
// refuses every row.
std::size_t TPerSheet::DeleteRows(const std::function<bool(std::size_t row)>& drop) {
  std::size_t at = 0;
  const std::size_t before = rows_.size();
  std::erase_if(rows_, [&](std::size_t) { return drop(at++); });
  return before - rows_.size();
}

// Shown row 0 is the title row. An empty sheet has no titles, and titles are read through Cell, so
// edits to the title row count.
std::vector<std::string> TPerSheet::Titles() const {
  std::vector<std::string> titles;
  if (rows_.empty()) return titles;
  titles.reserve(columns_);
  for (std::size_t c = 0; c < columns_; ++c) titles.push_back(Cell(0, c));
  return titles;
}

// Reads the column number written before " - ", so "3 - 姓名" gives 3. A text with no dash, a dash
// at the start, or anything but digits before it gives -1.
int MappingEntryColumn(std::string_view entry) {
  const std::size_t dash = entry.find(" - ");
  if (dash == std::string_view::npos || dash == 0) return -1;
  const std::string_view digits = entry.substr(0, dash);
  if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return -1;
  return ToIntDef(digits, -1);
}

// Columns with an empty title are left out of the box, so Columns[i] records which sheet column
// the box's i-th entry stands for. The choose methods read item k at Columns[k-1].
TMappingItems MappingBoxItems(const std::vector<std::string>& titles) {
  TMappingItems items;
  for (std::size_t c = 0; c < titles.size(); ++c) {
    if (titles[c].empty()) continue;
    items.Items.push_back(titles[c]);
    items.Columns.push_back(static_cast<int>(c));
  }
  return items;
}

// Each label is a column title. Its cell value is shaped once, cached in shaped and reused for
// later occurrences; shaped is never resized, so the returned pointers stay valid. A name column's
// value loses blanks and question marks, a phone column's value loses question marks, and any
// other value is taken as it is.
std::string FillColumnLabels(std::string_view text, const std::vector<std::string>& titles,
                             const std::vector<std::string>& values, std::string_view name_entry,
                             std::string_view phone_entry) {
  std::vector<std::string> shaped(titles.size());
  std::vector<bool> made(titles.size(), false);
  const std::string out = FillLabels(text, [&](std::string_view name) -> const std::string* {
    const auto title = std::find(titles.begin(), titles.end(), name);
    if (title == titles.end()) return nullptr;
    const auto c = static_cast<std::size_t>(title - titles.begin());
    if (!made[c]) {
      const std::string_view v = c < values.size() ? std::string_view(values[c]) : std::string_view();
      // The mapping's text carries the column's number beside its title
      // ("1 - 姓名"), so a title is looked for inside it; a shorter title
      // found there (名) is shaped as the name too.
      if (name_entry.find(*title) != std::string_view::npos) {
        shaped[c] = TrimBlankAndQuestion(v);
      } else if (phone_entry.find(*title) != std::string_view::npos) {
        shaped[c] = RemoveQuestionMarks(v);
      } else {
        shaped[c] = std::string(v);
      }
      made[c] = true;
    }
    return &shaped[c];
  });
  return std::string(Trim(out));
}

// Row 0 holds the titles and is skipped. A phone or name entry that names no column gives an empty
// preview. When sheet_rows is given, its i-th entry is the shown sheet row of preview row i, which
// DeletePreviewRow relies on.
std::vector<TPerSendInfo> BuildExcelPreview(const TPerSheet& sheet, const TExcelPreviewInput& input,
                                            std::vector<std::size_t>* sheet_rows) {
  if (sheet_rows) sheet_rows->clear();
  std::vector<TPerSendInfo> rows;
  const int phone = MappingEntryColumn(input.PhoneEntry);
  const int name = MappingEntryColumn(input.NameEntry);
  if (phone < 0 || name < 0) return rows;
  const std::string source = std::string(Trim(input.Text.Content)) + PerSignature(input.Text.Mark);
  // Only as many cells as there are titles are read per row, into a vector reused from row to row.
  std::vector<std::string> values(input.Titles.size());
  for (std::size_t r = 1; r < sheet.RowCount(); ++r) {
    // Numbers are cleaned the same way in ExcelNumbers and the blacklist filter, so all three
    // agree on which row holds a number.
    std::string number = RemoveQuestionMarks(Trim(sheet.Cell(r, static_cast<std::size_t>(phone))));
    if (!IsMobileOfType(number, kAnyOperator, input.Text.Prefixes)) continue;
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = sheet.Cell(r, c);
    std::string content = ApplyWordReplacements(
        FillColumnLabels(source, input.Titles, values, input.NameEntry, input.PhoneEntry), input.Text.Replacements);
    rows.push_back(MakePerSendInfo(std::move(number), TrimBlankAndQuestion(sheet.Cell(r, static_cast<std::size_t>(name))),
                                   std::move(content), input.Text.PageLength));
    if (sheet_rows) sheet_rows->push_back(r);
  }
  return rows;
}

// ------------------------------------------------------------ controller

TSMSIndividuationSendController::TSMSIndividuationSendController(Services services, Dispatcher& dispatcher,
                                                                 TSMSIndividuationSendView& view)
    : services_(std::move(services)),
      dispatcher_(dispatcher),
      view_(view),
      hold_(TSendHoldHooks{[&view](bool locked) { view.SetFormLocked(locked); }, services_.SetNavigationEnabled}),
      checks_(dispatcher, {}),
      runner_(dispatcher, [this](const std::string& text) { view_.ShowStatus(TPerTab::kCustomer, text); }),
      failure_(dispatcher, TAgentFailureDialog::Hooks{
                               services_.Ping, services_.MsgBox, [this](const std::string& line) {
                                 // Failure lines reach the page only while a send runs; with no
                                 // running tab they are dropped.
                                 if (running_tab_) view_.AddSendInfo(*running_tab_, line);
                               }}),
      hand_offs_(services_.HoldHandOffs) {}

// A scoped guard. While any guard lives, own_work_ is above zero and hand-offs are held; guards
// may nest, and each construction and destruction updates the hold at once.
TSMSIndividuationSendController::TOwnWork::TOwnWork(TSMSIndividuationSendController& page) : page_(page) {
  ++page_.own_work_;
  page_.UpdateHandOffs();
}

TSMSIndividuationSendController::TOwnWork::~TOwnWork() {
  --page_.own_work_;
  page_.UpdateHandOffs();
}

// True while a guard lives, a check or preview runs, Working() holds or a sheet loads;
// UpdateHandOffs passes each change on to hand_offs_.
bool TSMSIndividuationSendController::OwnWork() const {
  return own_work_ > 0 || checks_.Busy() || Working() || loading_;
}

void TSMSIndividuationSendController::UpdateHandOffs() { hand_offs_.Update(OwnWork()); }

TSMSIndividuationSendController::~TSMSIndividuationSendController() {
  // The agent is aborted and joined before the page's state goes: the
  // worker never outlives what its callbacks would reach.
  token_.reset();
  // Resetting the token above expires its weak copies, so tasks the loader already posted do
  // nothing. The loader is then asked to stop and joined.
  if (loader_.joinable()) {
    loader_.request_stop();
    loader_.join();
  }
  if (agent_) agent_->Abort();
  agent_.reset();
  // The sending flags are cleared here only if this page's Submit set them.
  if (holding_) {
    if (services_.SetSending) services_.SetSending(false);
    if (services_.SetAgentSendRunning) services_.SetAgentSendRunning(false);
  }
}

// A missing service gives a default-built login; Settings does the same for settings.
T3GInfo TSMSIndividuationSendController::Login() const { return services_.Login ? services_.Login() : T3GInfo{}; }

TServerSettings TSMSIndividuationSendController::Settings() const {
  return services_.Settings ? services_.Settings() : TServerSettings{};
}

// Read from the login on each call, so a changed login applies to the next check.
TOperatorPrefixes TSMSIndividuationSendController::Prefixes() const { return TOperatorPrefixes::FromLogin(Login()); }

int TSMSIndividuationSendController::PageLength() const { return PageLengthOf(Settings().CharLimit); }

bool TSMSIndividuationSendController::HandOffMode() const { return hand_off_state_; }

// A by-value snapshot of the tab's text, mark and replacements, plus the clock, page length and
// prefixes, so a worker reading it never sees later edits.
TPerPreviewInput TSMSIndividuationSendController::PreviewInput(TPerTab tab) const {
  TPerPreviewInput input;
  input.Content = Content[Index(tab)];
  input.Mark = Mark[Index(tab)];
  input.Replacements = replaces_[Index(tab)];
  input.Now = services_.Clock ? services_.Clock() : LocalNow();
  input.PageLength = PageLength();
  input.Prefixes = Prefixes();
  return input;
}

void TSMSIndividuationSendController::Warn(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconWarning);
}

void TSMSIndividuationSendController::Inform(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconInformation);
}

// Without a message box, every question counts as answered with the first button.
int TSMSIndividuationSendController::Ask(const std::string& text, int preset) {
  return services_.MsgBox ? services_.MsgBox(text, preset, kMsgIconQuestion) : kMsgFirstButton;
}

// Resets both tabs' previews, replacements, status, replace panel, schedule and progress. It then
// empties the selection, its index and the filtered list, and reloads the marks when that service
// exists.
void TSMSIndividuationSendController::Start() {
  for (TPerTab tab : {TPerTab::kCustomer, TPerTab::kExcel}) {
    preview_[Index(tab)].clear();
    replaces_[Index(tab)].clear();
    view_.PreviewChanged(tab, PerPreviewCaption(0));
    view_.ShowPreviewTab(tab);
    view_.ShowStatus(tab, {});
    view_.ShowReplacePanel(tab, {});
    view_.SetSchedule(tab, {});
    view_.SetProgress(tab, 0, 0);
  }
  MutableSelection().clear();
  by_number_.clear();
  filtered_.clear();
  view_.SelectionChanged({});
  if (services_.LoadMarks) view_.SetMarks(services_.LoadMarks());
}

// ------------------------------------------------------------ selection

std::vector<TSMSSelectData>& TSMSIndividuationSendController::MutableSelection() {
  // A preview being built still reads the old list: the change goes to a copy.
  if (selection_.use_count() > 1) selection_ = std::make_shared<std::vector<TSMSSelectData>>(*selection_);
  return *selection_;
}

// Positions shift after an erase, so the index is rebuilt from scratch, each trimmed number
// mapping to its position in the list.
void TSMSIndividuationSendController::RebuildIndex() {
  by_number_.clear();
  by_number_.reserve((*selection_).size());
  for (std::size_t i = 0; i < (*selection_).size(); ++i) by_number_.emplace(NumberKey((*selection_)[i].PhoneNum), i);
}

void TSMSIndividuationSendController::SelectionChanged() { view_.SelectionChanged(PerSelectedText((*selection_).size())); }

// A customer is dropped when his number is empty, already listed, or met earlier in the same
// batch, since the index takes each new entry before the next customer is looked at. The stored
// position is the list's size before the push.
void TSMSIndividuationSendController::AddSelection(std::vector<TSMSSelectData> customers) {
  std::vector<TSMSSelectData>& selection = MutableSelection();
  selection.reserve(selection.size() + customers.size());
  by_number_.reserve(selection.size() + customers.size());
  for (TSMSSelectData& c : customers) {
    std::string key = NumberKey(c.PhoneNum);
    if (key.empty() || by_number_.count(key)) continue;
    by_number_.emplace(std::move(key), selection.size());
    selection.push_back(std::move(c));
  }
  SelectionChanged();
}

// Numbers are trimmed to keys first, so they match however they were spaced.
void TSMSIndividuationSendController::RemoveNumbers(const std::vector<std::string>& numbers) {
  std::unordered_set<std::string> drop;
  drop.reserve(numbers.size());
  for (const std::string& n : numbers) drop.insert(NumberKey(n));
  RemoveKeys(drop);
}

// When there is nothing to drop or nothing held, it returns before MutableSelection, so a shared
// list is not copied for nothing.
void TSMSIndividuationSendController::RemoveKeys(const std::unordered_set<std::string>& drop) {
  if (drop.empty() || (*selection_).empty()) return;
  std::erase_if(MutableSelection(), [&](const TSMSSelectData& c) { return drop.count(NumberKey(c.PhoneNum)) > 0; });
  RebuildIndex();
  SelectionChanged();
}

// Node jobs queue and run one at a time in order, so adding a node and then removing it ends with
// its customers removed.
void TSMSIndividuationSendController::AddNodeCustomers(const TTreeNode* node) {
  if (FormLocked()) return;
  if (!node) return Warn(kChooseNodeText);
  node_jobs_.push_back({NodeCustomersQuery(*node), true});
  RunNodeJobs();
}

void TSMSIndividuationSendController::RemoveNodeCustomers(const TTreeNode* node) {
  if (!node || FormLocked()) return;
  node_jobs_.push_back({NodeCustomersQuery(*node), false});
  RunNodeJobs();
}

// True means the node should stay ticked: its customer was queued or was already selected. No
// node, or a node that is not a customer, gives false.
bool TSMSIndividuationSendController::AddCustomerNode(const TTreeNode* node) {
  if (FormLocked()) return false;
  if (!node) {
    Warn(kChooseNodeText);
    return false;
  }
  if (!node->IsCustomer()) return false;
  // A customer selected already is named, and his node ticked all the same.
  if (IsSelected(NumberKey(node->Data.PhoneNum))) {
    Warn(kPerCustomerExistsText);
    return true;
  }
  // The whole card, as for the same customer added through its group.
  node_jobs_.push_back({NodeCustomersQuery(*node), true});
  RunNodeJobs();
  return true;
}

// The front job starts only when the runner is idle. Each job's completion starts the next, as
// SaveAsGroup's completion does, so jobs queued behind a save still run. Without OpenWorkerDb the
// whole queue is dropped.
void TSMSIndividuationSendController::RunNodeJobs() {
  if (runner_.Busy() || node_jobs_.empty() || !services_.OpenWorkerDb) {
    if (!services_.OpenWorkerDb) node_jobs_.clear();
    return;
  }
  TNodeCustomersJob job = std::move(node_jobs_.front());
  node_jobs_.pop_front();
  struct Read {
    std::vector<TSMSSelectData> customers;
    std::unordered_set<std::string> keys;  // the numbers to take out
    bool failed = false;
  };
  view_.SetBusy(true);
  RunOwn<Read>(
      runner_, kPerReadingCustomersText,
      [open = services_.OpenWorkerDb, query = job.Query, add = job.Add](std::stop_token stop) {
        Read r;
        try {
          db::Connection db = open();
          // A page closed during a read of the whole address book ends
          // it at once rather than waiting for its last row.
          db.InterruptOn(stop);
          r.customers = QueryCustomers(db, query);
          if (!add) {
            // Hashed here, so that the window thread only looks them up.
            r.keys.reserve(r.customers.size());
            for (const TSMSSelectData& c : r.customers) r.keys.insert(NumberKey(c.PhoneNum));
            r.customers.clear();
          }
        } catch (const std::exception&) {
          // A database error adds nothing and shows nothing.
          r.failed = true;
        }
        return r;
      },
      [this, add = job.Add](Read r) {
        // A failed read leaves the selection as it was; the next queued job runs either way.
        view_.SetBusy(false);
        if (!r.failed) {
          if (add) {
            AddSelection(std::move(r.customers));
          } else {
            RemoveKeys(r.keys);
          }
        }
        RunNodeJobs();
      });
}

// A picked customer lacking a name or a number is skipped. The rest are added unchecked, and
// numbers already selected fall away in AddSelection.
void TSMSIndividuationSendController::Search(const std::string& text) {
  if (FormLocked()) return;
  if (Trim(text).empty()) return Warn(kEnterConditionText);
  if (!services_.PickCustomers) return;
  std::optional<std::vector<TSMSSelectData>> picked = services_.PickCustomers(CustomerSearchQuery(text));
  if (!picked) return;
  std::vector<TSMSSelectData> take;
  for (TSMSSelectData& c : *picked) {
    if (Trim(c.CustName).empty() || Trim(c.PhoneNum).empty()) continue;
    c.Checked = 0;
    take.push_back(std::move(c));
  }
  AddSelection(std::move(take));
}

// Positions are turned into numbers before anything is removed, since removing shifts positions;
// positions past the list are ignored.
void TSMSIndividuationSendController::RemoveSelected(std::vector<std::size_t> rows) {
  if (FormLocked()) return;
  std::vector<std::string> numbers;
  for (std::size_t row : rows) {
    if (row < (*selection_).size()) numbers.push_back((*selection_)[row].PhoneNum);
  }
  RemoveNumbers(numbers);
}

// The list is emptied and the tree's ticks cleared only after the user confirms.
void TSMSIndividuationSendController::ClearSelection() {
  if ((*selection_).empty() || FormLocked()) return;
  if (Ask(kPerClearListText, kMsgPresetClearCancel) != kMsgFirstButton) return;
  MutableSelection().clear();
  by_number_.clear();
  view_.SelectionChanged({});
  view_.UncheckTree();
}

// The entries are copied on the window thread, so the worker reads no page state. A success
// reloads the tree and reports changed customer data; a failure shows the worker's message.
void TSMSIndividuationSendController::SaveAsGroup() {
  if ((*selection_).empty()) return Warn(kPerEmptyListText);
  if (!services_.AskGroupName || runner_.Busy() || FormLocked()) return;
  const std::optional<std::string> typed = services_.AskGroupName();
  if (!typed) return;
  // Kept as typed: every value is bound, so an apostrophe needs no care.
  std::string name(Trim(*typed));
  if (name.empty()) return Warn(kPerEnterGroupNameText);
  if (!services_.OpenWorkerDb) return;
  ArraySMSInfo entries;
  entries.reserve((*selection_).size());
  for (const TSMSSelectData& c : (*selection_)) entries.push_back({c.PhoneNum, c.CustName, {}, {}});
  struct Saved {
    bool ok = false;
    std::string message;
  };
  view_.SetBusy(true);
  RunOwn<Saved>(
      runner_, kSavingGroupText,
      [open = services_.OpenWorkerDb, entries = std::move(entries), name](std::stop_token) {
        Saved s;
        try {
          db::Connection db = open();
          s.ok = ImportGroup(db, entries, name, s.message);
        } catch (const std::exception& e) {
          s.message = e.what();
        }
        return s;
      },
      [this, name](Saved s) {
        view_.SetBusy(false);
        if (!s.ok) {
          Warn(s.message);
        } else {
          Inform("号码列表已成功保存至分组【" + name + "】!");
          view_.ReloadTree();
          if (services_.CustomerDataChanged) services_.CustomerDataChanged();
        }
        // Node jobs that queued behind the save start now.
        RunNodeJobs();
      });
}

// ------------------------------------------------------------ previews

void TSMSIndividuationSendController::SetPreview(TPerTab tab, std::vector<TPerSendInfo> rows) {
  preview_[Index(tab)] = std::move(rows);
  view_.PreviewChanged(tab, PerPreviewCaption(preview_[Index(tab)].size()));
}

// While a check runs, the page is busy and the tab's send buttons are off.
void TSMSIndividuationSendController::SetChecking(TPerTab tab, bool on) {
  view_.SetBusy(on);
  view_.SetSendButtonsEnabled(tab, !on);
}

// The numbers come ready-made, or from the shared selection read on the worker. Non-mobile numbers
// are dropped before the provider is asked. With no check service, or nothing left to check, the
// answer is a pass with the clean text.
void TSMSIndividuationSendController::RunBlacklistCheck(TPerTab tab, std::vector<std::string> numbers,
                                                        std::shared_ptr<const std::vector<TSMSSelectData>> selection,
                                                        std::function<void(TBlacklistCheck)> answer) {
  SetChecking(tab, true);
  RunOwn<TBlacklistCheck>(
      checks_, {},
      [check = services_.CheckBlacklist, numbers = std::move(numbers), selection,
       prefixes = Prefixes()](std::stop_token stop) mutable {
        if (selection) {
          numbers.reserve(selection->size());
          for (const TSMSSelectData& c : *selection) numbers.push_back(NumberKey(c.PhoneNum));
        }
        // Only numbers a message can go to reach the provider: the others
        // are never sent, and a stored number may hold anything.
        std::erase_if(numbers, [&](const std::string& n) { return !IsMobileOfType(n, kAnyOperator, prefixes); });
        return check && !numbers.empty() ? check(stop, numbers) : TBlacklistCheck{true, kPerBlackCleanText, ""};
      },
      [this, tab, answer = std::move(answer)](TBlacklistCheck r) {
        SetChecking(tab, false);
        view_.ShowStatus(tab, {});
        answer(std::move(r));
      });
  // The checking status is shown once the check is under way; the answer clears it.
  view_.ShowStatus(tab, kPerBlackCheckingText);
}

// Calls done with kPassed when the numbers are clean, kFiltered when customers were taken out, and
// kStopped otherwise. The numbers come from the sheet, the hand-off preview or the selection,
// chosen by tab and mode.
void TSMSIndividuationSendController::CheckBlackList(TPerTab tab, bool success_message, bool offer_filter,
                                                     std::function<void(TBlackOutcome)> done) {
  std::vector<std::string> numbers;
  if (tab == TPerTab::kExcel) {
    if (!CheckExcelMapping()) return done(TBlackOutcome::kStopped);
    numbers = ExcelNumbers(sheet_, phone_entry_);
    if (numbers.empty()) {
      Warn(kPerNoExcelNumbersText);
      return done(TBlackOutcome::kStopped);
    }
  } else if (HandOffMode()) {
    for (const TPerSendInfo& row : preview_[Index(tab)]) numbers.push_back(row.PhoneNum);
  } else if ((*selection_).empty()) {
    Warn(kPerChooseCustomersText);
    return done(TBlackOutcome::kStopped);
  }
  // The selection's numbers are read on the worker, from the list as it
  // stands now (a change meanwhile goes to a copy).
  std::shared_ptr<const std::vector<TSMSSelectData>> selection;
  if (tab == TPerTab::kCustomer && !HandOffMode()) selection = selection_;
  RunBlacklistCheck(tab, std::move(numbers), std::move(selection), [this, tab, success_message, offer_filter,
                                                                     done = std::move(done)](TBlacklistCheck r) {
    if (r.Passed) {
      if (success_message) Inform(kPerBlackCleanText);
      return done(TBlackOutcome::kPassed);
    }
    // A failure that names no numbers is a service error, and its message is shown.
    if (r.BlackNumbers.empty()) {
      Warn(r.Message);
      return done(TBlackOutcome::kStopped);
    }
    // Every caller in this file offers the filter; without it, only a warning is shown.
    if (!offer_filter) {
      Warn(kPerBlackInListText);
      return done(TBlackOutcome::kStopped);
    }
    // The notice returns true when the user chooses to filter the black numbers out.
    if (!services_.ShowBlacklistNotice || !services_.ShowBlacklistNotice(r.BlackNumbers)) {
      return done(TBlackOutcome::kStopped);
    }
    std::unordered_set<std::string> black;
    // The answer lists the black numbers as words, which are matched against trimmed keys and
    // preview numbers.
    for (std::string& n : SplitWords(r.BlackNumbers)) black.insert(std::move(n));
    if (tab == TPerTab::kExcel) {
      // The sheet's rows of black numbers go, and with them their texts.
      const int phone = MappingEntryColumn(phone_entry_);
      const TOperatorPrefixes prefixes = Prefixes();
      // The title row always stays. A row goes when its cleaned number is a mobile number on the
      // blacklist, so rows with malformed numbers are kept.
      const std::size_t deleted = sheet_.DeleteRows([&](std::size_t row) {
        if (row == 0) return false;
        const std::string n = RemoveQuestionMarks(Trim(sheet_.Cell(row, static_cast<std::size_t>(phone))));
        return IsMobileOfType(n, kAnyOperator, prefixes) && black.count(n) > 0;
      });
      // The preview's rows no longer match the sheet's: it is built anew.
      preview_[Index(tab)].clear();
      excel_rows_.clear();
      view_.SheetChanged();
      view_.PreviewChanged(tab, PerPreviewCaption(preview_[Index(tab)].size()));
      if (deleted > 0) Inform("黑名单过滤完毕，共过滤出" + std::to_string(deleted) + "个黑名单号码！");
      // Filtering the sheet always stops the flow, because the preview was cleared and must be
      // built again.
      return done(TBlackOutcome::kStopped);
    }
    std::vector<TPerSendInfo>& preview = preview_[Index(tab)];
    // A hand-off counts preview rows and a selection counts customers, so the report names what
    // actually left: 12 customers with 3 black gives 3.
    const std::size_t before = HandOffMode() ? preview.size() : (*selection_).size();
    // Preview rows with black numbers go in both modes, so a customer preview shown earlier loses
    // them too.
    std::erase_if(preview, [&](const TPerSendInfo& row) { return black.count(row.PhoneNum) > 0; });
    if (!HandOffMode()) {
      std::vector<std::string> drop;
      for (const TSMSSelectData& c : (*selection_)) {
        if (black.count(NumberKey(c.PhoneNum))) drop.push_back(c.PhoneNum);
      }
      RemoveNumbers(drop);
    }
    const std::size_t after = HandOffMode() ? preview.size() : (*selection_).size();
    view_.PreviewChanged(tab, PerPreviewCaption(preview.size()));
    // When none of the black numbers were held, nothing is reported and the flow stops.
    if (after == before) return done(TBlackOutcome::kStopped);
    Inform("黑名单过滤完毕，共过滤出" + std::to_string(before - after) + "个黑名单号码！");
    // A hand-off's preview is what it sends: its rows went. The customers
    // left are previewed by whoever asked.
    done(HandOffMode() ? TBlackOutcome::kStopped : TBlackOutcome::kFiltered);
  });
}

// The outcome is ignored, and the selected count is refreshed whatever happened.
void TSMSIndividuationSendController::BlacklistButton() {
  if (Checking() || Working() || FormLocked()) return;
  CheckBlackList(TPerTab::kCustomer, true, true, [this](TBlackOutcome) { SelectionChanged(); });
}

// The provider checks text, which is the content with its signature. memo, the content alone, is
// where the first illegal word is looked for to place the cursor. Only the Excel tab keeps a
// status line after a failure.
void TSMSIndividuationSendController::CheckContent(TPerTab tab, const std::string& text, const std::string& memo,
                                                   std::function<void(bool)> done) {
  SetChecking(tab, true);
  view_.ShowStatus(tab, kPerPreviewingText);
  RunOwn<TContentCheck>(
      checks_, {},
      [check = services_.CheckContent, text](std::stop_token stop) {
        return check ? check(stop, text) : TContentCheck{true, "", ""};
      },
      [this, tab, memo, done = std::move(done)](TContentCheck r) {
        SetChecking(tab, false);
        if (r.Passed) return done(true);
        Warn(r.Message);
        view_.FocusContent(tab, FindIllegalWord(memo, r.IllegalWords));
        view_.ShowStatus(tab, tab == TPerTab::kExcel ? std::string(kPerIllegalContentText) : std::string());
        done(false);
      });
}

// ------------------------------------------------------------ Excel tab

void TSMSIndividuationSendController::SelectFile(const std::string& path) {
  if (loading_ || path.empty() || FormLocked()) return;
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (ext != ".XLS" && ext != ".XLSX" && ext != ".CSV") return Warn("您选择的Excel文件格式不正确!");
  // The tab is locked from here until the sheet is in (or the chooser is
  // cancelled, or the file refused): even the sheet names of a large
  // workbook take a while to read.
  loading_ = true;
  UpdateHandOffs();
  view_.ShowSheetLoading(true, 0, 0);
  LoadOffThread(path, ext == ".CSV" ? std::optional<std::size_t>(0) : std::nullopt);
}

// The previous loader is joined first; it has already ended or only posted its last task. The page
// is reached only through posted tasks that check the weak token, so nothing posted after the page
// is gone runs. It is also called from the window thread with the sheet the user picked.
void TSMSIndividuationSendController::LoadOffThread(const std::string& path, std::optional<std::size_t> index) {
  if (loader_.joinable()) loader_.join();
  std::weak_ptr<int> alive = token_;
  Dispatcher* dispatcher = &dispatcher_;
  loader_ = std::jthread([this, alive, dispatcher, path, index](std::stop_token stop) {
    // Ends loading and shows any error on the window thread, under a TOwnWork, so hand-offs wait
    // while the warning is up.
    const auto end_with = [&](std::string error) {
      dispatcher->Post([this, alive, error] {
        if (!alive.lock()) return;
        const TOwnWork answering(*this);
        EndLoading();
        if (!error.empty()) Warn(error);
      });
    };
    std::size_t chosen = index.value_or(0);
    if (!index) {
      std::vector<std::string> names;
      try {
        names = GetExcelSheetNames(path);
      } catch (const std::exception& e) {
        return end_with(e.what());
      }
      // A workbook with one sheet or none is read at index 0 without asking.
      if (names.size() > 1) {
        // The chooser is the window's: the sheet is read after it.
        dispatcher->Post([this, alive, path, names] {
          if (!alive.lock()) return;
          // Without a chooser, the first sheet is taken. A cancel, or an index outside the names,
          // ends loading with nothing read.
          const std::optional<int> pick = services_.ChooseWorksheet ? services_.ChooseWorksheet(names) : 0;
          if (!pick || *pick < 0 || static_cast<std::size_t>(*pick) >= names.size()) return EndLoading();
          LoadOffThread(path, static_cast<std::size_t>(*pick));
        });
        return;
      }
    }
    TSheetLoad load;
    load.Stop = stop;
    // Starting a second in the past lets the first progress report through at once.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    load.Progress = [&](std::size_t done, std::size_t total) {
      // Often enough for the bar, not once per row.
      const auto now = std::chrono::steady_clock::now();
      // A report less than 100 ms after the last one is dropped unless the load is complete. A
      // call 40 ms after the last with 500 of 1000 rows is skipped, while 1000 of 1000 always
      // posts.
      if (now - last < std::chrono::milliseconds(100) && done < total) return;
      last = now;
      dispatcher->Post([this, alive, done, total] {
        // A report that arrives after loading ended does not bring the bar back.
        if (alive.lock() && loading_) view_.ShowSheetLoading(true, done, total);
      });
    };
    std::shared_ptr<TSheet> sheet;
    try {
      sheet = std::make_shared<TSheet>(ReadSheet(path, chosen, load));
    } catch (const SheetStopped&) {
      // A stop request from the page closing ends the load without posting anything.
      return;
    } catch (const std::exception& e) {
      return end_with(e.what());
    }
    // Loading ends before the sheet is set, under a TOwnWork, so hand-offs wait until the page
    // holds the sheet.
    dispatcher->Post([this, alive, path, sheet] {
      if (!alive.lock()) return;
      const TOwnWork answering(*this);
      EndLoading();
      SetSheet(path, std::move(*sheet));
    });
  });
}

void TSMSIndividuationSendController::EndLoading() {
  loading_ = false;
  UpdateHandOffs();
  view_.ShowSheetLoading(false, 0, 0);
}

// A new sheet clears the Excel preview and text and resets both chosen items to 0.
// CheckExcelMapping then refuses until the user picks columns, even though the phone and name
// entries are preselected from the titles below.
void TSMSIndividuationSendController::SetSheet(std::string path, TSheet sheet) {
  sheet_ = TPerSheet(std::move(sheet));
  sheet_path_ = std::move(path);
  SetPreview(TPerTab::kExcel, {});
  Content[Index(TPerTab::kExcel)].clear();
  view_.SetContent(TPerTab::kExcel, {});
  const std::vector<std::string> titles = sheet_.Titles();
  TMappingItems items = MappingBoxItems(titles);
  box_columns_ = std::move(items.Columns);
  phone_item_ = name_item_ = 0;
  // The hidden mapping grid: the rows whose title occurs in a column title
  // are preselected, as FillColumnMapping does.
  std::vector<std::string> picks;
  // Each pair names a keyword; FillColumnMapping writes the chosen entry text into Pick, which is
  // read back for phone first and name second.
  TColumnMapping mapping = {{"手机", {}}, {"姓名", {}}};
  TSheet titles_only(SheetRows{titles});
  FillColumnMapping(titles_only, picks, mapping);
  phone_entry_ = mapping[0].Pick;
  name_entry_ = mapping[1].Pick;
  view_.SheetChanged();
  view_.SetSheetColumns(items.Items, titles);
}

// False tells the caller the edit was not taken because the form is locked.
bool TSMSIndividuationSendController::SetCell(std::size_t row, std::size_t col, std::string text) {
  if (FormLocked()) return false;
  sheet_.SetCell(row, col, std::move(text));
  return true;
}

// The item is recorded even when it is 0 or out of range, but then the phone entry keeps its
// earlier text. Otherwise item k stands for column Columns[k-1], and the entry is rebuilt from
// that column's number and title, in the form MappingEntryColumn reads back.
void TSMSIndividuationSendController::ChoosePhoneColumn(int item) {
  if (FormLocked()) return;
  phone_item_ = item;
  if (item <= 0 || static_cast<std::size_t>(item) > box_columns_.size()) return;
  const int column = box_columns_[static_cast<std::size_t>(item - 1)];
  phone_entry_ = ColumnPickText(static_cast<std::size_t>(column), sheet_.Cell(0, static_cast<std::size_t>(column)));
}

// Works as ChoosePhoneColumn does, for the name column.
void TSMSIndividuationSendController::ChooseNameColumn(int item) {
  if (FormLocked()) return;
  name_item_ = item;
  if (item <= 0 || static_cast<std::size_t>(item) > box_columns_.size()) return;
  const int column = box_columns_[static_cast<std::size_t>(item - 1)];
  name_entry_ = ColumnPickText(static_cast<std::size_t>(column), sheet_.Cell(0, static_cast<std::size_t>(column)));
}

// Checks in order: a sheet loaded from a path, both items chosen, both entries non-empty, and both
// entries naming a column. The first failure warns and returns false.
bool TSMSIndividuationSendController::CheckExcelMapping() {
  if (!sheet_.Loaded() || sheet_path_.empty()) {
    Warn("请您先导入Excel数据！");
    return false;
  }
  if (phone_item_ <= 0 || name_item_ <= 0) {
    Warn("请您先选择手机和姓名的列名对应!");
    return false;
  }
  if (phone_entry_.empty() || name_entry_.empty()) {
    Warn("列名信息对应有误,请您重新选择对应关系!");
    return false;
  }
  if (MappingEntryColumn(phone_entry_) < 0 || MappingEntryColumn(name_entry_) < 0) {
    Warn("Excel文件列名对应出错,请您重新导入!");
    return false;
  }
  return true;
}

// Callers run CheckExcelMapping first, so the phone entry names a column. Rows from 1 on are
// cleaned as in BuildExcelPreview, and a number is kept only when it is mobile.
std::vector<std::string> TSMSIndividuationSendController::ExcelNumbers(const TPerSheet& sheet,
                                                                      const std::string& phone_entry) const {
  std::vector<std::string> numbers;
  const auto phone = static_cast<std::size_t>(MappingEntryColumn(phone_entry));
  const TOperatorPrefixes prefixes = Prefixes();
  for (std::size_t r = 1; r < sheet.RowCount(); ++r) {
    std::string n = RemoveQuestionMarks(Trim(sheet.Cell(r, phone)));
    if (!n.empty() && IsMobileOfType(n, kAnyOperator, prefixes)) numbers.push_back(std::move(n));
  }
  return numbers;
}

// A snapshot of the Excel tab's text, titles and both entries, carried with a preview or a held
// send.
TExcelPreviewInput TSMSIndividuationSendController::ExcelInput() const {
  TExcelPreviewInput input;
  input.Text = PreviewInput(TPerTab::kExcel);
  input.Titles = sheet_.Titles();
  input.NameEntry = name_entry_;
  input.PhoneEntry = phone_entry_;
  return input;
}

// A cancelled or empty path does nothing, and a failed save warns. A saved file is opened only if
// the user agrees and the service exists.
void TSMSIndividuationSendController::CreateModelButton() {
  if (!services_.ChooseTemplatePath || !services_.SaveTemplate) return;
  const std::optional<std::string> chosen = services_.ChooseTemplatePath();
  if (!chosen || chosen->empty()) return;
  const std::optional<std::string> written = services_.SaveTemplate(*chosen);
  if (!written) return Warn("模板文件保存失败,请检查文件是否被占用!");
  if (Ask("下载模板成功,是否打开模板Excel文件?", kMsgPresetOkCancel) == kMsgFirstButton && services_.OpenFile) {
    services_.OpenFile(*written);
  }
}

void TSMSIndividuationSendController::ExcelBlacklistButton() {
  if (Checking() || Working() || loading_ || FormLocked()) return;
  CheckBlackList(TPerTab::kExcel, true, true, [](TBlackOutcome) {});
}

// The blacklist runs first with the filter offered; filtering a sheet always stops, so a filtered
// sheet needs another press. Then the sheet, text and mapping are checked, the blacklist asked
// again and the text checked. The preview is built on a worker from a copy of sheet_ that shares
// its data.
void TSMSIndividuationSendController::ExcelPreviewButton() {
  if (Checking() || Working() || loading_ || Running() || FormLocked()) return;
  TPerTab tab = TPerTab::kExcel;  // not const: a constant needs no capture for one compiler and one for another
  CheckBlackList(tab, false, true, [this, tab](TBlackOutcome outcome) {
    if (outcome != TBlackOutcome::kPassed) return;
    if (!sheet_.Loaded()) return Warn("请您先导入Excel数据！");
    if (Content[Index(tab)].empty()) {
      Warn(kEnterContentText);
      return view_.FocusContent(tab, std::nullopt);
    }
    if (!CheckExcelMapping()) return;
    // The provider is asked again right before the preview is built: its
    // blacklist may have changed since the first answer.
    CheckBlackList(tab, false, true, [this, tab](TBlackOutcome again) {
      if (again != TBlackOutcome::kPassed) return;
      const std::string& memo = Content[Index(tab)];
      CheckContent(tab, memo + PerSignature(Mark[Index(tab)]), memo, [this, tab](bool clean) {
        if (!clean) return;
        SetChecking(tab, true);
        view_.ShowStatus(tab, kPerPreviewingText);
        using Built = std::pair<std::vector<TPerSendInfo>, std::vector<std::size_t>>;
        RunOwn<Built>(
            checks_, {},
            [sheet = sheet_, input = ExcelInput()](std::stop_token) {
              Built b;
              b.first = BuildExcelPreview(sheet, input, &b.second);
              return b;
            },
            [this, tab](Built built) {
              SetChecking(tab, false);
              // excel_rows_ is kept in step with the new preview's rows.
              excel_rows_ = std::move(built.second);
              SetPreview(tab, std::move(built.first));
              view_.ShowPreviewTab(tab);
              view_.ShowStatus(tab, {});
              if (preview_[Index(tab)].empty()) {
                Warn("内容预览无数据,请检查您的Excel文档数据或手机列名对应关系是否正确！");
              }
            });
      });
    });
  });
}

// On kFiltered the whole button runs again on the customers left; this repeats until a check
// passes or stops.
void TSMSIndividuationSendController::PreviewButton() {
  if (Checking() || Working() || Running() || FormLocked()) return;
  TPerTab tab = TPerTab::kCustomer;  // not const, as in ExcelPreviewButton
  CheckBlackList(tab, false, true, [this, tab](TBlackOutcome outcome) {
    // The customers left after "过滤" are previewed at once.
    if (outcome == TBlackOutcome::kFiltered) return PreviewButton();
    if (outcome != TBlackOutcome::kPassed) return;
    if (Content[Index(tab)].empty()) {
      Warn(kEnterContentText);
      return view_.FocusContent(tab, std::nullopt);
    }
    // A hand-off needs no selection, because its preview is already built.
    if (!HandOffMode() && (*selection_).empty()) return Warn(kPerChooseCustomersText);
    const std::string& memo = Content[Index(tab)];
    CheckContent(tab, memo + PerSignature(Mark[Index(tab)]), memo, [this, tab](bool clean) {
      if (!clean) return;
      // A large selection is filled off the window thread.
      SetChecking(tab, true);
      view_.ShowStatus(tab, kPerPreviewingText);
      RunOwn<std::vector<TPerSendInfo>>(
          checks_, {},
          [selection = selection_, input = PreviewInput(tab)](std::stop_token) {
            return BuildCustomerPreview(*selection, input);
          },
          [this, tab](std::vector<TPerSendInfo> rows) {
            SetChecking(tab, false);
            SetPreview(tab, std::move(rows));
            view_.ShowStatus(tab, {});
            view_.ShowPreviewTab(tab);
          });
    });
  });
}

// A chosen template replaces the tab's text outright and takes the focus.
void TSMSIndividuationSendController::TemplateButton(TPerTab tab) {
  if (!services_.ChooseTemplate || FormLocked()) return;
  if (std::optional<std::string> text = services_.ChooseTemplate()) {
    Content[Index(tab)] = *text;
    view_.SetContent(tab, *text);
    view_.FocusContent(tab, std::nullopt);
  }
}

// Only a non-empty text is asked about, and it is cleared only after the user confirms.
void TSMSIndividuationSendController::ClearContentButton(TPerTab tab) {
  if (Content[Index(tab)].empty() || FormLocked()) return;
  if (Ask(kPerClearContentText, kMsgPresetClearCancel) != kMsgFirstButton) return;
  Content[Index(tab)].clear();
  view_.SetContent(tab, {});
}

// Refused for a row past the end, during a run, or while the form is locked.
void TSMSIndividuationSendController::DeletePreviewRow(TPerTab tab, std::size_t row) {
  std::vector<TPerSendInfo>& preview = preview_[Index(tab)];
  if (row >= preview.size() || Running() || FormLocked()) return;
  const std::string number = preview[row].PhoneNum;
  preview.erase(preview.begin() + static_cast<std::ptrdiff_t>(row));
  view_.PreviewChanged(tab, PerPreviewCaption(preview.size()));
  // The send builds the preview again from the selection or the sheet: the
  // customer or the sheet row goes too. A hand-off sends its preview as it
  // stands.
  if (tab == TPerTab::kCustomer && !HandOffMode()) RemoveNumbers({number});
  // Preview row i stands for shown sheet row excel_rows_[i]. That row is deleted and later entries
  // step down by one: with {1, 3, 4}, deleting preview row 1 removes sheet row 3 and leaves {1,
  // 3}.
  if (tab == TPerTab::kExcel && row < excel_rows_.size()) {
    const std::size_t sheet_row = excel_rows_[row];
    sheet_.DeleteRows([sheet_row](std::size_t r) { return r == sheet_row; });
    excel_rows_.erase(excel_rows_.begin() + static_cast<std::ptrdiff_t>(row));
    for (std::size_t& r : excel_rows_) r -= r > sheet_row ? 1 : 0;
    view_.SheetChanged();
  }
}

// The preview is cleared only after the user confirms.
void TSMSIndividuationSendController::ClearPreviewButton(TPerTab tab) {
  if (preview_[Index(tab)].empty() || Running() || FormLocked()) return;
  // The question is about the rows shown now: a hand-off waits for it.
  const TOwnWork asking(*this);
  if (Ask(kPerClearPreviewText, kMsgPresetClearCancel) != kMsgFirstButton) return;
  SetPreview(tab, {});
}

// Removes customer preview rows whose number is not mobile and records each removed number once in
// filtered_. With 10 rows and 2 bad, 2 go and 8 are reported; the message also appears when the
// preview is left empty.
void TSMSIndividuationSendController::FilterPreviewButton() {
  std::vector<TPerSendInfo>& preview = preview_[Index(TPerTab::kCustomer)];
  if (preview.empty() || Running() || FormLocked()) return;
  const TOperatorPrefixes prefixes = Prefixes();
  int deleted = 0;
  std::erase_if(preview, [&](const TPerSendInfo& row) {
    if (IsMobileOfType(row.PhoneNum, kAnyOperator, prefixes)) return false;
    if (std::find(filtered_.begin(), filtered_.end(), row.PhoneNum) == filtered_.end()) {
      filtered_.push_back(row.PhoneNum);
    }
    ++deleted;
    return true;
  });
  view_.PreviewChanged(TPerTab::kCustomer, PerPreviewCaption(preview.size()));
  if (preview.empty() || deleted > 0) {
    Inform("共过滤出" + std::to_string(deleted) + "个不正确的手机号码，当前列表总共还有" +
           std::to_string(preview.size()) + "个发送号码！");
  }
}

// Each word of the trimmed list is replaced in every preview row holding it, and that row's counts
// are rebuilt. A pair is recorded only when some row held the word. The recorded pairs go into
// every later rebuild of the tab's rows, the send's included.
void TSMSIndividuationSendController::ReplaceButton(TPerTab tab, const std::string& words,
                                                    const std::string& replacement) {
  // The rows a send checks are the ones it submits.
  if (FormLocked() || Running()) return;
  // The question is about the rows shown now: a hand-off waits for it.
  const TOwnWork asking(*this);
  const std::string label(Trim(words));
  const std::string with(Trim(replacement));
  // The question shows the words as typed and the replacement trimmed.
  if (Ask(BirthReplaceQuestion(words, with), kMsgPresetOkCancel) != kMsgFirstButton) return;
  const int page_length = PageLength();
  std::vector<TSerWordInfo>& pairs = replaces_[Index(tab)];
  for (const std::string& word : SplitWords(label)) {
    bool found = false;
    for (TPerSendInfo& row : preview_[Index(tab)]) {
      if (row.Content.find(word) == std::string::npos) continue;
      found = true;
      row = MakePerSendInfo(std::move(row.PhoneNum), std::move(row.CustName), ReplaceAllOf(row.Content, word, with),
                            page_length);
    }
    if (found) pairs.push_back({word, with});
  }
  view_.PreviewChanged(tab, PerPreviewCaption(preview_[Index(tab)].size()));
  view_.ShowReplacePanel(tab, {});
}

// ------------------------------------------------------------ hand-off

bool TSMSIndividuationSendController::LoadExcelText(const std::string& text) {
  if (FormLocked() || Running() || OwnWork()) return false;
  filtered_.clear();
  Mark[Index(TPerTab::kCustomer)].clear();
  view_.ClearMark(TPerTab::kCustomer);
  hand_off_state_ = true;
  view_.SetHandOffState(true);
  hand_off_text_ = text;
  const TPerTab tab = TPerTab::kCustomer;
  SetPreview(tab, {});
  THandOffPreview preview = BuildHandOffPreview(text, PreviewInput(tab));
  const std::string count = HandOffCountText(preview);
  SetPreview(tab, std::move(preview.Rows));
  view_.ShowStatus(tab, count);
  view_.ShowPreviewTab(tab);
  return true;
}

// Leaves hand-off mode, tells the service, and empties the customer preview and the filtered list.
void TSMSIndividuationSendController::ClearSendList() {
  if (FormLocked()) return;
  const TPerTab tab = TPerTab::kCustomer;
  view_.ShowStatus(tab, {});
  hand_off_text_.clear();
  hand_off_state_ = false;
  view_.SetHandOffState(false);
  if (services_.ClearHandOffMode) services_.ClearHandOffMode();
  filtered_.clear();
  SetPreview(tab, {});
}

// Does nothing outside hand-off mode, and unlike ClearSendList it leaves the preview alone.
void TSMSIndividuationSendController::EndHandOff() {
  if (!hand_off_state_) return;
  hand_off_text_.clear();
  hand_off_state_ = false;
  view_.SetHandOffState(false);
  if (services_.ClearHandOffMode) services_.ClearHandOffMode();
}

// ------------------------------------------------------------ send

TPerJob TSMSIndividuationSendController::JobOf(TPerTab tab, const std::string& content, const std::string& mark,
                                               const std::string& schedule) {
  TPerJob job;
  job.SendKind = tab == TPerTab::kCustomer ? kPerCustomerKind : kPerExcelKind;
  job.Content = ReplaceControlChars(Trim(content));
  job.Mark = PerSignature(mark);
  job.Schedule = schedule;
  return job;
}

// Sums the pages, so rows of 1, 2 and 1 pages give 4 messages.
std::int64_t TSMSIndividuationSendController::MessageCount(const std::vector<TPerSendInfo>& rows) {
  std::int64_t pages = 0;
  for (const TPerSendInfo& row : rows) pages += row.Pages;
  return pages;
}

// In hand-off mode an empty selection passes. When every number is bad the send is refused. When
// only some are, they are listed and removed only if the user agrees to send to the rest.
bool TSMSIndividuationSendController::CheckSelectedNumbers() {
  if (!HandOffMode() && (*selection_).empty()) {
    Warn(kPerChooseCustomersText);
    return false;
  }
  const TOperatorPrefixes prefixes = Prefixes();
  std::vector<std::string> invalid;
  for (const TSMSSelectData& c : (*selection_)) {
    if (!IsMobileOfType(Trim(c.PhoneNum), kAnyOperator, prefixes)) invalid.push_back(NumberKey(c.PhoneNum));
  }
  if (invalid.empty()) return true;
  if (invalid.size() == (*selection_).size()) {
    Warn(kPerBadSelectionText);
    return false;
  }
  if (!services_.ShowInvalidNumbers || !services_.ShowInvalidNumbers(JoinLines(invalid))) return false;
  std::erase_if(MutableSelection(),
                [&](const TSMSSelectData& c) { return !IsMobileOfType(Trim(c.PhoneNum), kAnyOperator, prefixes); });
  RebuildIndex();
  SelectionChanged();
  return true;
}

// The checks run in order: service on, no other send running, customer numbers, signature,
// schedule, module right. Only then is the form held and the check chain started with record ID
// "0".
void TSMSIndividuationSendController::SendButton(TPerTab tab, bool timed) {
  if (Checking() || Working() || FormLocked()) return;
  // The questions before the first check (the invalid numbers, the
  // schedule) end in the form being held: a hand-off waits for them.
  const TOwnWork asking(*this);
  if (tab == TPerTab::kExcel && loading_) return;
  const T3GInfo login = Login();
  if (login.SMSService == 0) return Warn(kServiceStoppedText);
  if (Running() || (agent_ && agent_->Sending()) || (services_.AgentSendRunning && services_.AgentSendRunning())) {
    return Warn(kPerAgentRunningText);
  }
  if (tab == TPerTab::kCustomer && !CheckSelectedNumbers()) return;
  const TServerSettings settings = Settings();
  const std::string mark(Trim(Mark[Index(tab)]));
  // A hand-off's texts come ready, without the signature row (which is
  // hidden): asking for a signature there would refuse every hand-off.
  const bool mark_checked = settings.MarkMin > 0 && !(tab == TPerTab::kCustomer && HandOffMode());
  if (mark_checked && mark.empty()) {
    Warn(kMarkMissingText);
    return view_.FocusMark(tab);
  }
  if (mark_checked && SMSTextLength(mark) < settings.MarkMin) {
    Warn("签名最少录入" + std::to_string(settings.MarkMin) + "个字，请您先填写完整，谢谢！");
    return view_.FocusMark(tab);
  }
  std::string schedule;
  if (timed) {
    if (!services_.ChooseSendTime) return;
    const std::optional<std::string> chosen = services_.ChooseSendTime();
    if (!chosen) return;
    // Compared as texts, as the dialog words them: the current second passes.
    if (*chosen < FormatDateTime(services_.Clock ? services_.Clock() : LocalNow())) return Warn(kSchedulePastText);
    schedule = *chosen;
    view_.SetSchedule(tab, std::string(tab == TPerTab::kExcel ? " " : "") + "定时发送时间：" + schedule);
  } else {
    view_.SetSchedule(tab, {});
  }
  // A refused send leaves no schedule shown.
  if (Login().HasModule2 == "N") {
    view_.SetSchedule(tab, {});
    return Warn(NoRightText(Settings()));
  }
  if (BeginSend(tab, "0", schedule)) StartSend();
}

// Copies into the hold what the checks and the send must see: always the text, mark and
// replacements. Then a copy of the sheet sharing its data for Excel, the preview rows for a
// hand-off, or a share of the selection. False means the hold refused.
bool TSMSIndividuationSendController::BeginSend(TPerTab tab, const std::string& record_id,
                                                const std::string& schedule) {
  TSendForm h;
  h.Tab = tab;
  h.RecordID = record_id;
  h.Schedule = schedule;
  h.Content = Content[Index(tab)];
  h.Mark = Mark[Index(tab)];
  h.Replacements = replaces_[Index(tab)];
  h.HandOff = tab == TPerTab::kCustomer && HandOffMode();
  if (tab == TPerTab::kExcel) {
    h.Sheet = sheet_;
    h.Excel = ExcelInput();
  } else if (h.HandOff) {
    h.Rows = preview_[Index(tab)];
  } else {
    h.Selection = selection_;
  }
  // The view locked, and hand-offs and module switches wait from here
  // (the main window's navigation).
  return hold_.Begin(std::move(h));
}

// Releases the hold and clears the held tab's schedule; an empty text refuses without a message.
void TSMSIndividuationSendController::Refuse(const std::string& text) {
  const TPerTab tab = hold_.Held() ? hold_.Checked().Tab : TPerTab::kCustomer;
  hold_.Refuse();
  view_.SetSchedule(tab, {});
  if (!text.empty()) Warn(text);
}

// Text, mark and replacements come from the held form, not from the page's current fields; the
// clock, page length and prefixes are read now.
TPerPreviewInput TSMSIndividuationSendController::HeldInput() const {
  TPerPreviewInput input;
  const TSendForm& h = hold_.Checked();
  input.Content = h.Content;
  input.Mark = h.Mark;
  input.Replacements = h.Replacements;
  input.Now = services_.Clock ? services_.Clock() : LocalNow();
  input.PageLength = PageLength();
  input.Prefixes = Prefixes();
  return input;
}

// The first step of the chain. The blacklist's numbers come from the held sheet, from the held
// hand-off rows, or from the held selection read on the worker.
void TSMSIndividuationSendController::StartSend() {
  const TSendForm& h = hold_.Checked();
  std::vector<std::string> numbers;
  if (h.Tab == TPerTab::kExcel) {
    if (!CheckExcelMapping()) return Refuse({});
    numbers = ExcelNumbers(h.Sheet, h.Excel.PhoneEntry);
    if (numbers.empty()) return Refuse(kPerNoExcelNumbersText);
  } else if (h.HandOff) {
    for (const TPerSendInfo& row : h.Rows) numbers.push_back(row.PhoneNum);
  } else if (!h.Selection || h.Selection->empty()) {
    return Refuse(kPerChooseCustomersText);
  }
  RunBlacklistCheck(h.Tab, std::move(numbers), h.Selection, [this](TBlacklistCheck r) {
    // A refusal that names black numbers shows the generic text.
    if (!r.Passed) return Refuse(r.BlackNumbers.empty() ? r.Message : std::string(kPerBlackInListText));
    // A hand-off's texts come ready: its rows are checked as they are.
    if (hold_.Checked().HandOff) return BuildHeldRows();
    CheckHeldContent();
  });
}

// An empty held text refuses and focuses the content; otherwise the text with its signature is
// checked before the rows are built.
void TSMSIndividuationSendController::CheckHeldContent() {
  const TSendForm& h = hold_.Checked();
  const TPerTab tab = h.Tab;
  if (Trim(h.Content).empty()) {
    Refuse(kEnterContentText);
    return view_.FocusContent(tab, std::nullopt);
  }
  CheckContent(tab, h.Content + PerSignature(h.Mark), h.Content, [this](bool clean) {
    if (!clean) return Refuse({});
    BuildHeldRows();
  });
}

// A hand-off's held rows are sent as they are, but a single non-mobile number refuses the whole
// send.
void TSMSIndividuationSendController::BuildHeldRows() {
  const TSendForm& h = hold_.Checked();
  const TPerTab tab = h.Tab;
  if (h.HandOff) {
    const std::vector<TPerSendInfo>& rows = h.Rows;
    if (rows.empty()) return Refuse(kPerChooseCustomersText);
    const TOperatorPrefixes prefixes = Prefixes();
    for (const TPerSendInfo& row : rows) {
      if (!IsMobileOfType(row.PhoneNum, kAnyOperator, prefixes)) return Refuse(kPerBadHandOffText);
    }
    return CheckRows();
  }
  // The rows of the held selection or sheet with the held text, built off
  // the window thread (a large selection takes a while); they are the ones
  // the checks read and the send takes.
  using Built = std::pair<std::vector<TPerSendInfo>, std::vector<std::size_t>>;
  SetChecking(tab, true);
  RunOwn<Built>(
      checks_, {},
      [selection = h.Selection, sheet = h.Sheet, excel = h.Excel, input = HeldInput(), tab](std::stop_token) {
        Built b;
        if (tab == TPerTab::kCustomer) {
          b.first = BuildCustomerPreview(*selection, input);
        } else {
          TExcelPreviewInput with_text = excel;
          with_text.Text = input;
          b.first = BuildExcelPreview(sheet, with_text, &b.second);
        }
        return b;
      },
      [this, tab](Built built) {
        SetChecking(tab, false);
        if (tab == TPerTab::kExcel) excel_rows_ = std::move(built.second);
        // The held rows become what the preview shows, so the user sees what the later checks read
        // and the agent sends.
        hold_.Checked().Rows = built.first;
        SetPreview(tab, std::move(built.first));
        if (hold_.Checked().Rows.empty()) {
          // When no rows were built the send is refused, and the Excel tab does so without a
          // message.
          return Refuse(tab == TPerTab::kCustomer ? kPerChooseCustomersText : std::string());
        }
        CheckRows();
      });
}

// Every row text goes to the provider in one batched call. A failure releases the hold. When the
// failure names words, the replace panel offers them with a hint, so the user can replace them and
// send again.
void TSMSIndividuationSendController::CheckRows() {
  const std::vector<TPerSendInfo>& rows = hold_.Checked().Rows;
  const TPerTab tab = hold_.Checked().Tab;
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const TPerSendInfo& row : rows) texts.push_back(row.Content);
  SetChecking(tab, true);
  view_.ShowStatus(tab, kContentCheckingText);
  RunOwn<TBatchedContentCheck>(
      checks_, {},
      [check = services_.CheckContentBatched, texts = std::move(texts)](std::stop_token stop) {
        return check ? check(stop, texts) : TBatchedContentCheck{true, "", ""};
      },
      [this, tab](TBatchedContentCheck r) {
        SetChecking(tab, false);
        if (r.Passed) return CheckBalance();
        Refuse({});
        std::string message = r.Message;
        if (!r.Words.empty()) {
          message += std::string("\r\n") + kPerReplaceHintText;
          view_.ShowReplacePanel(tab, r.Words);
        }
        view_.ShowStatus(tab, r.Message);
        Warn(message);
      });
}

// The balance is checked against the total page count of the held rows.
void TSMSIndividuationSendController::CheckBalance() {
  const TPerTab tab = hold_.Checked().Tab;
  SetChecking(tab, true);
  view_.ShowStatus(tab, kPerBalanceCheckingText);
  RunOwn<TBalanceCheck>(
      checks_, {},
      [check = services_.CheckBalance, count = MessageCount(hold_.Checked().Rows)](std::stop_token stop) {
        return check ? check(stop, count) : TBalanceCheck{true, ""};
      },
      [this, tab](TBalanceCheck r) {
        SetChecking(tab, false);
        view_.ShowStatus(tab, {});
        if (!r.Passed) return Refuse(r.Message);
        PrepareAgent();
      });
}

// A sending agent refuses. An idle one is aborted and replaced by a new one. The provider is
// pinged on a worker, and a failed ping or a missing agent refuses. A fresh send with record ID
// "0" is confirmed with its number and message counts.
void TSMSIndividuationSendController::PrepareAgent() {
  const TPerTab tab = hold_.Checked().Tab;
  if (agent_ && agent_->Sending()) return Refuse(kPerAgentBusyText);
  if (agent_) agent_->Abort();
  agent_.reset();
  if (services_.NewAgent) agent_ = services_.NewAgent();
  SetChecking(tab, true);
  RunOwn<bool>(
      checks_, {}, [ping = services_.Ping](std::stop_token stop) { return ping && ping(stop); },
      [this, tab](bool reached) {
        SetChecking(tab, false);
        if (!reached || !agent_) return Refuse(kPingFailedText);
        const TSendForm& h = hold_.Checked();
        if (h.RecordID == "0") {
          const std::string question = "一共提交" + std::to_string(h.Rows.size()) +
                                       "个号码，您确认对发送列表中的联系人进行个性化短信发送？\r\n(注：共提交" +
                                       std::to_string(MessageCount(h.Rows)) + "条短信)";
          if (Ask(question, kMsgPresetSendCancel) != kMsgFirstButton) return Refuse({});
        }
        Submit();
      });
}

void TSMSIndividuationSendController::Submit() {
  // Exactly what the checks read: the rows, the text and the signature
  // held since the first check. The view takes edits again; the
  // navigation stays off until the send ends.
  const TSendForm h = hold_.Submit();
  const TPerTab tab = h.Tab;
  const TLocalTime now = services_.Clock ? services_.Clock() : LocalNow();
  TSMSAppagent& agent = *agent_;
  total_ = static_cast<long long>(h.Rows.size());
  view_.ShowStatus(tab, kPerSendingText);
  view_.ClearSendInfo(tab);
  for (const std::string& line : AgentSendStartLines(now, h.Schedule)) view_.AddSendInfo(tab, line);

  FillAgent(agent, h.RecordID, h.Rows, JobOf(tab, h.Content, h.Mark, h.Schedule),
            NewSendListPath(services_.SendListPath, now));
  // The callbacks hold the controller through the page's token: once the
  // page is gone the agent drops them.
  agent.Task.Owner = token_;
  // position counts rows handled and sent counts those that succeeded, so the failures are the
  // difference: position 10 with 8 sent passes 2.
  agent.Task.OnSucc = [this](TSMSAppagent&, const std::string&, const std::string& report, long long position,
                             long long sent, int) { OnAgentProgress(report, position, sent, position - sent); };
  agent.Task.OnFinish = [this](TSMSAppagent&) { OnAgentFinish(); };
  agent.Task.OnFail = [this](TSMSAppagent& a, const std::string& message, long long sent) {
    OnAgentFail(a, message, sent);
  };

  view_.SetProgress(tab, 0, total_);
  const std::string mark(Trim(h.Mark));
  if (!mark.empty() && services_.AddMark) services_.AddMark(mark);
  view_.ShowSendTab(tab);
  if (services_.LoadMarks) view_.SetMarks(services_.LoadMarks());
  // The submitted replacements are spent, so the tab's next send starts without them.
  replaces_[Index(tab)].clear();
  running_tab_ = tab;
  // holding_ marks that this page set the sending flags, so EndRun and the destructor clear them
  // only then.
  holding_ = true;
  view_.SetSendRunning(tab, true);
  if (services_.SetAgentSendRunning) services_.SetAgentSendRunning(true);
  if (services_.SetSending) services_.SetSending(true);
  // An agent that fails to start ends the run at once and releases the hold.
  if (!agent.Start()) {
    EndRun();
    hold_.Ended();
  }
}

// Reports are dropped when no send runs. The end lines are written once position reaches total_,
// and the bar never goes below 0.
void TSMSIndividuationSendController::OnAgentProgress(const std::string& report, long long position,
                                                      long long succeeded, long long failed) {
  if (!running_tab_) return;
  const TPerTab tab = *running_tab_;
  view_.AddSendInfo(tab, report);
  if (position >= total_) {
    view_.ShowStatus(tab, {});
    const TLocalTime end = services_.Clock ? services_.Clock() : LocalNow();
    for (const std::string& line : AgentSendEndLines(end, total_, succeeded, failed)) view_.AddSendInfo(tab, line);
  }
  view_.SetProgress(tab, std::max(position, 0LL), total_);
}

// Leaves hand-off mode, clears the sending flags if this page set them, and marks the history
// changed. It then resets the running tab's buttons, progress, status and preview.
void TSMSIndividuationSendController::EndRun() {
  EndHandOff();
  if (holding_) {
    holding_ = false;
    if (services_.SetSending) services_.SetSending(false);
    if (services_.SetAgentSendRunning) services_.SetAgentSendRunning(false);
  }
  if (services_.SetHistoryChanged) services_.SetHistoryChanged();
  if (running_tab_) {
    const TPerTab tab = *running_tab_;
    running_tab_.reset();
    view_.SetSendRunning(tab, false);
    view_.SetSendButtonsEnabled(tab, true);
    view_.SetProgress(tab, 0, 0);
    view_.ShowStatus(tab, {});
    view_.ShowSendTab(tab);
    SetPreview(tab, {});
  }
}

// A finish after the run has already ended is ignored.
void TSMSIndividuationSendController::OnAgentFinish() {
  if (!running_tab_) return;
  EndRun();
  if (services_.RefreshBalance) services_.RefreshBalance();
  // Last, so that a hand-off that waited lands on the page as the send
  // left it.
  hold_.Ended();
}

// The failure dialog decides what happens, with StopSend as its continuation; the agent is
// captured by reference.
void TSMSIndividuationSendController::OnAgentFail(TSMSAppagent& agent, const std::string& message,
                                                  long long succeeded) {
  if (!running_tab_) return;
  failure_.OnFail(agent, [this, &agent, message, succeeded] { StopSend(agent, message, succeeded); });
}

// The agent is stopped and the run ended before the stop lines are written; those lines count the
// successes and the uncertain sends.
void TSMSIndividuationSendController::StopSend(TSMSAppagent& agent, const std::string& message,
                                               long long succeeded) {
  if (!running_tab_) return;
  const TPerTab tab = *running_tab_;
  agent.Stop();
  EndRun();
  for (const std::string& line : AgentSendStopLines(message, BirthFailureText(message), kPerResendLaterText, total_,
                                                    succeeded, agent.Uncertain())) {
    view_.AddSendInfo(tab, line);
  }
  if (services_.RefreshBalance) services_.RefreshBalance();
  hold_.Ended();
}

}  // namespace quillon
