/*
 * Keeps the blacklist shown in a window. TCustBlackList holds two TBlackEntries lists: full_ with
 * every listed number and displayed_ with those matching the current filter. It drives the view
 * and services it is given. Each user action is checked locally, then passed to
 * services_.StartRequest as a comma-joined number list plus an operation name, and busy_ refuses a
 * second request until Ready runs. Answers come back through Queried, Added, Deleted or Failed.
 * Names for numbers are read from t_PhoneList through services_.RunOnDatabase, and the lists
 * change only in its completion callback, just before Ready refreshes the view.
 */
#include "app/customers/cust_black_list.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/config/strings.h"
#include "core/send/blacklist.h"

namespace quillon {
namespace {

// Replaces the first %d in format with a; format must contain one, since replace throws
// std::out_of_range when find gives npos.
std::string Format1(const char* format, std::size_t a) {
  std::string text = format;
  text.replace(text.find("%d"), 2, std::to_string(a));
  return text;
}

// Splits on commas, trims each piece and drops empty ones: " 1, ,2 ," gives 1 and 2. Once no comma
// is left, substr(0, npos) takes the rest and the loop ends.
std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> out;
  std::string_view rest = Trim(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = Trim(rest.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

}  // namespace

// --- TBlackEntries

bool TBlackEntries::Has(std::string_view number) const {
  // With keep_numbers_ set the lookup uses the numbers_ hash set; without it, every call scans
  // items_ from the start.
  if (keep_numbers_) return numbers_.count(std::string(number)) > 0;
  return std::any_of(items_.begin(), items_.end(), [&](const TCustAddInfo& e) { return e.PhoneNum == number; });
}

// numbers_ is rebuilt from scratch on every assignment so it always mirrors items_; repeated
// numbers stay repeated in items_ but collapse in the set.
void TBlackEntries::Assign(std::vector<TCustAddInfo> items) {
  items_ = std::move(items);
  numbers_.clear();
  if (!keep_numbers_) return;
  numbers_.reserve(items_.size());
  for (const TCustAddInfo& e : items_) numbers_.insert(e.PhoneNum);
}

// No duplicate check is made here; callers test Has first.
void TBlackEntries::Add(TCustAddInfo entry) {
  if (keep_numbers_) numbers_.insert(entry.PhoneNum);
  items_.push_back(std::move(entry));
}

void TBlackEntries::Remove(const std::unordered_set<std::string>& numbers) {
  // Every entry whose number is in numbers goes, repeats included; numbers that are not listed are
  // ignored.
  std::erase_if(items_, [&](const TCustAddInfo& e) { return numbers.count(e.PhoneNum) > 0; });
  if (!keep_numbers_) return;
  for (const std::string& n : numbers) numbers_.erase(n);
}

// --- Free routines

std::vector<std::string> CustomerNamesOf(db::Connection& db, const std::vector<std::string>& numbers) {
  // Returns one name per input position, empty where t_PhoneList has no row for that number. Rows
  // are read in id order and the first row for a number wins, because the number leaves wanted
  // once it is named; the scan stops as soon as wanted is empty. The string_view keys point into
  // numbers, which outlives the map.
  std::vector<std::string> names(numbers.size());
  // Each number's positions in the answer (a number may come twice).
  std::unordered_map<std::string_view, std::vector<std::size_t>> wanted;
  wanted.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) wanted[numbers[i]].push_back(i);
  db::Statement st = db.Prepare("select PhoneNum, Cust_Name from t_PhoneList order by id");
  while (!wanted.empty() && st.Step()) {
    const auto found = wanted.find(st.Text(0));
    if (found == wanted.end()) continue;
    const std::string name(Trim(st.Text(1)));
    for (std::size_t i : found->second) names[i] = name;
    wanted.erase(found);
  }
  return names;
}

// Case-sensitive substring test on the number or the name; an empty filter matches every entry,
// since find("") returns 0.
bool MatchesFilter(const TCustAddInfo& entry, std::string_view filter) {
  return entry.PhoneNum.find(filter) != std::string::npos || entry.CustName.find(filter) != std::string::npos;
}

// Builds both lists in the order of numbers: Full gets every entry and Shown only those matching
// filter. A null db or a db::Error leaves names empty, so entries are kept without names rather
// than lost.
TNamedAnswer NameAnswer(db::Connection* db, std::vector<std::string> numbers, const std::string& filter) {
  std::vector<std::string> names;
  try {
    if (db) names = CustomerNamesOf(*db, numbers);
  } catch (const db::Error&) {
    names.clear();
  }
  std::vector<TCustAddInfo> entries;
  entries.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The size check covers a naming that failed and left names empty.
    entries.push_back({std::move(numbers[i]), i < names.size() ? std::move(names[i]) : std::string()});
  }
  TNamedAnswer answer;
  if (filter.empty()) {
    // entries is copied here because Full still takes it afterwards.
    answer.Shown.Assign(entries);
  } else {
    std::vector<TCustAddInfo> shown;
    for (const TCustAddInfo& e : entries) {
      if (MatchesFilter(e, filter)) shown.push_back(e);
    }
    answer.Shown.Assign(std::move(shown));
  }
  answer.Full.Assign(std::move(entries));
  return answer;
}

// Lines counts every line of the original text. Kept holds the trimmed, non-empty lines of the
// surviving text: the whole trimmed text when FilterMobileNumbers returns true, otherwise the text
// it wrote into kept.
TBlackImport CountBlackImport(std::string_view text, const TOperatorPrefixes& prefixes) {
  TBlackImport import;
  import.Lines = SplitTextLines(text).size();
  std::string kept, message;
  const std::string_view trimmed = Trim(text);
  if (FilterMobileNumbers(trimmed, kept, message, "0", prefixes)) kept = std::string(trimmed);
  for (std::string_view line : SplitTextLines(kept)) {
    if (!Trim(line).empty()) import.Kept.emplace_back(Trim(line));
  }
  return import;
}

// Returns empty when nothing is kept, which ImportCounted treats as nothing to ask. For 10 lines
// with 7 kept, the three %d of the some-format become 10, 3 and 7; for 7 lines with 7 kept, the
// all-format gets 7.
std::string BlackImportQuestion(const TBlackImport& import) {
  const std::size_t n = import.Lines, m = import.Kept.size();
  if (m == 0) return {};
  if (m == n) return Format1(kBlackImportAllFormat, n);
  std::string text = kBlackImportSomeFormat;
  for (std::size_t value : {n, n - m, m}) text.replace(text.find("%d"), 2, std::to_string(value));
  return text;
}

// Writes only the numbers, one per line with CRLF endings; names are left out.
std::string BlackExportText(const std::vector<TCustAddInfo>& entries) {
  std::string text;
  text.reserve(entries.size() * 13);
  for (const TCustAddInfo& e : entries) {
    text += e.PhoneNum;
    text += "\r\n";
  }
  return text;
}

// --- TCustBlackList

TCustBlackList::TCustBlackList(TCustBlackListServices services, TCustBlackListView& view)
    : services_(std::move(services)), view_(view) {}

// Counts the displayed list, so a filter changes the caption.
std::string TCustBlackList::Caption() const { return Format1(kBlackCaptionFormat, displayed_.size()); }

void TCustBlackList::Start(const std::string& numbers, const std::string& operation, const char* info) {
  // One request at a time: the answer of the first, and its names, would
  // otherwise land after the second began.
  if (busy_) return;
  busy_ = true;
  view_.ShowState(true, info);
  services_.StartRequest(numbers, operation);
}

// Every answer path ends here: clearing busy_ lets the next Start through, and ListChanged
// repaints from the current lists.
void TCustBlackList::Ready(const std::string& info) {
  busy_ = false;
  view_.ShowState(false, info);
  view_.ListChanged();
}

void TCustBlackList::Query() { Start({}, "query", kBlackQuerying); }

// The number is refused when it is empty, fails FilterMobileNumbers or is already in full_. A
// refusal alerts the user and puts focus back in the entry, and no request is sent.
void TCustBlackList::AddNumber(std::string_view text) {
  const std::string number(Trim(text));
  std::string kept, message;
  const char* refusal = nullptr;
  if (number.empty() || !FilterMobileNumbers(number, kept, message, "0", services_.Prefixes)) {
    refusal = kBlackInvalidNumber;
  } else if (full_.Has(number)) {
    refusal = kBlackNumberListed;
  }
  if (refusal) {
    view_.Alert(refusal);
    view_.FocusAddEntry();
    return;
  }
  Start(number, "add", kBlackAdding);
}

void TCustBlackList::DropCustomers(const std::vector<std::string>& numbers) {
  // Only a drop of exactly one customer is handled; any other count is ignored without a message.
  // Unlike AddNumber, the already-listed test comes before the validity test, each with its own
  // message.
  if (numbers.size() != 1) return;
  const std::string number(Trim(numbers.front()));
  std::string kept, message;
  if (full_.Has(number)) {
    view_.Alert(kBlackDropListed);
  } else if (number.empty() || !FilterMobileNumbers(number, kept, message, "0", services_.Prefixes)) {
    view_.Alert(kBlackDropInvalid);
  } else {
    Start(number, "add", kBlackAdding);
  }
}

void TCustBlackList::DeleteRows(const std::vector<int>& rows) {
  std::vector<std::string> numbers;
  // Rows are read from last to first and out-of-range indexes skipped; after one confirmation all
  // numbers go out as a single comma-joined delete.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it >= 0 && static_cast<std::size_t>(*it) < displayed_.size()) {
      numbers.push_back(displayed_.Items()[static_cast<std::size_t>(*it)].PhoneNum);
    }
  }
  if (numbers.empty() || !view_.Ask(kBlackDeleteConfirm, 3)) return;
  Start(Join(numbers, ","), "delete", kBlackDeleting);
}

void TCustBlackList::ImportCounted(const TBlackImport& import) {
  const std::string question = BlackImportQuestion(import);
  // When nothing is kept there is no question and no request.
  if (question.empty() || !view_.Ask(question, 6)) return;
  Start(Join(import.Kept, ","), "add", kBlackAdding);
}

void TCustBlackList::Queried(const std::vector<std::string>& numbers) {
  // An empty answer leaves both lists as they were.
  if (numbers.empty()) {
    Ready({});
    return;
  }
  auto answer = std::make_shared<TNamedAnswer>();
  // The filter in force now is captured, so the done callback can tell whether the user changed
  // filter_ while naming ran.
  auto work = [answer, numbers, filter = filter_](db::Connection& db) mutable {
    *answer = NameAnswer(&db, std::move(numbers), filter);
  };
  services_.RunOnDatabase(std::move(work), [this, answer, filter = filter_] {
    // After the swaps, answer holds the previous lists, and the disposer thread takes them over.
    std::swap(full_, answer->Full);
    std::swap(displayed_, answer->Shown);
    if (filter != filter_) Refilter();
    Ready({});
    // Freeing the previous lists (100000 entries and their sets) would hold
    // the window as long as building them did.
    if (disposer_.joinable()) disposer_.join();
    // Joining first means at most one disposer runs at a time; the thread owns the moved-out lists
    // and drops them away from the window thread.
    disposer_ = std::jthread([old = std::move(*answer)]() mutable { old = TNamedAnswer(); });
  });
}

void TCustBlackList::Added(const std::string& text) {
  // Keeps numbers that are neither listed already nor repeated in the answer: "5,5,6" with 6
  // listed leaves only 5. When nothing is left there is nothing to name.
  std::vector<std::string> fresh;
  std::unordered_set<std::string> seen;
  for (std::string& number : SplitCommaText(text)) {
    if (!full_.Has(number) && seen.insert(number).second) fresh.push_back(std::move(number));
  }
  if (fresh.empty()) {
    Ready({});
    return;
  }
  AddNamed(std::move(fresh));
}

void TCustBlackList::AddNamed(std::vector<std::string> numbers) {
  auto named = std::make_shared<std::vector<TCustAddInfo>>();
  auto work = [named, numbers = std::move(numbers)](db::Connection& db) {
    *named = NameAnswer(&db, numbers, {}).Full.Items();
  };
  // Numbers full_ already holds by the time the names arrive are skipped; the others are appended
  // to both lists.
  services_.RunOnDatabase(std::move(work), [this, named] {
    for (TCustAddInfo& entry : *named) {
      if (full_.Has(entry.PhoneNum)) continue;
      full_.Add(entry);
      displayed_.Add(std::move(entry));
    }
    Ready({});
  });
}

void TCustBlackList::Deleted(const std::string& text) {
  // Removes the numbers from both lists directly, without a new query.
  std::unordered_set<std::string> numbers;
  for (std::string& number : SplitCommaText(text)) numbers.insert(std::move(number));
  full_.Remove(numbers);
  displayed_.Remove(numbers);
  Ready({});
}

void TCustBlackList::Failed() { Ready(kBlackFailed); }


void TCustBlackList::Refilter() {
  // Rebuilds displayed_ by copying from full_; an empty filter shows every entry.
  if (filter_.empty()) {
    displayed_.Assign(full_.Items());
    return;
  }
  std::vector<TCustAddInfo> shown;
  for (const TCustAddInfo& e : full_.Items()) {
    if (MatchesFilter(e, filter_)) shown.push_back(e);
  }
  displayed_.Assign(std::move(shown));
}

void TCustBlackList::SetFilter(std::string_view text) {
  // Trimmed, so text made only of spaces means no filter.
  filter_ = std::string(Trim(text));
  Refilter();
  view_.ListChanged();
}

void TCustBlackList::SendDisplayed() {
  // An unset MaySend allows sending. Only the displayed list is sent, each number trimmed and the
  // numbers joined by CRLF.
  if (services_.MaySend && !services_.MaySend()) {
    view_.Alert(services_.NoRightText);
    return;
  }
  if (displayed_.size() == 0) {
    view_.Alert(kBlackSendEmpty);
    return;
  }
  std::vector<std::string> numbers;
  numbers.reserve(displayed_.size());
  for (const TCustAddInfo& e : displayed_.Items()) numbers.emplace_back(Trim(e.PhoneNum));
  if (services_.SendToGroupPage) services_.SendToGroupPage(Join(numbers, "\r\n"));
}

void TCustBlackList::PersonalSendDisplayed() {
  if (services_.MaySend && !services_.MaySend()) {
    view_.Alert(services_.NoRightText);
    return;
  }
  if (displayed_.size() == 0) {
    view_.Alert(kBlackPersonalEmpty);
    return;
  }
  std::vector<TImportDataInfo> rows;
  rows.reserve(displayed_.size());
  // Each row carries the number and then the name.
  for (const TCustAddInfo& e : displayed_.Items()) rows.push_back({{e.PhoneNum, e.CustName}});
  if (services_.PersonalSend) services_.PersonalSend(rows);
}

}  // namespace quillon
