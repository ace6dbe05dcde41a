/*
 * Drives the customer birthday page. It finds customers whose month-day of birth falls within a
 * date range, builds one greeting per ticked customer, and passes a checked entry list to a send
 * agent. The free functions build the SQL, check the range, fill the labels, work out each
 * greeting's send date and turn failure messages into text. TCustBirthController ties them to the
 * view and the services. Each check runs on a worker through checks_ and continues in its
 * completion callback, so a send chains Send, RunPreview, BlacklistPreCheck, CheckAllTexts,
 * CheckBalance, PrepareAgent and Submit over the form held by hold_, and every refusal calls
 * hold_.Refuse. The agent's callbacks then report progress until EndSend releases the page.
 */
#include "pages/cust_birth_controller.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

#include "core/config/numbers.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_store.h"
#include "core/services/action_codec.h"
#include "core/ui/dispatcher.h"
#include "core/ui/msg_box_kinds.h"
#include "pages/agent_failure.h"
#include "platform/memory.h"

namespace quillon {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

const char kRule[] = "====================";

// The columns every search returns, in TBirthRow's order. The month-day
// column is what the range compares: 29 February counts as 28 February in
// a year without it (bound as ?1), so that such a birthday is found on the
// day it is greeted.
const char kSelect[] =
    "select t2.group_name, t1.Cust_name, t1.PhoneNum, cast(t1.Cust_Birth as varchar(50)) as Cust_Birth,"
    " t1.Cust_Comp, t1.Cust_Tel, t1.Cust_email, t1.Cust_Addr, t1.id, md from"
    " (select *, case strftime('%m-%d', Cust_Birth) when '02-29' then ?1 else strftime('%m-%d', Cust_Birth) end"
    " as md from t_phonelist) t1, t_phonelistgroup t2 where (t1.GroupID = t2.id)";

// Zero-padded "MM-DD", for example month 3 and day 7 give "03-07"; the padding is what lets the
// SQL compare month-days as strings.
std::string MonthDay(const year_month_day& d) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}

std::string IsoDate(const year_month_day& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

// The fields are taken as they are, with no check that the date is valid.
year_month_day DateOf(const TLocalTime& t) {
  return year_month_day{year{t.Year}, month{static_cast<unsigned>(t.Month)}, day{static_cast<unsigned>(t.Day)}};
}

// Pages are summed as 64-bit values, since the balance check and the confirmation question count
// pages, not numbers.
std::int64_t PagesOf(const std::vector<TBirthInfo>& preview) {
  std::int64_t pages = 0;
  for (const TBirthInfo& info : preview) pages += info.PartCount;
  return pages;
}

}  // namespace

// The order must match the values array in FillGreeting, because a label's index picks its value
// there.
const std::vector<std::string>& BirthLabels() {
  static const std::vector<std::string> labels = {"客户名称", "手机号码", "电话号码", "电子邮箱",
                                                  "公司名称", "公司地址", "发送时间", "生日日期"};
  return labels;
}

TBirthQuery BuildBirthQuery(const TBirthSearch& search) {
  TBirthQuery q;
  q.Sql = kSelect;
  // When the range's end year is a leap year, 29 February birthdays stay "02-29"; otherwise they
  // are compared as "02-28".
  q.Values.emplace_back(search.End.year().is_leap() ? "02-29" : "02-28");
  const std::string begin = MonthDay(search.Begin);
  const std::string end = MonthDay(search.End);
  // A single-day search needs one bound only, so the group placeholder becomes ?3.
  if (begin == end) {
    q.Sql += " and (t1.md = ?2)";
    q.Values.emplace_back(begin);
  } else {
    // A range across the new year keeps the days after its beginning and
    // those before its end.
    q.Sql += begin < end ? " and (t1.md >= ?2 and t1.md <= ?3)" : " and (t1.md >= ?2 or t1.md <= ?3)";
    q.Values.emplace_back(begin);
    q.Values.emplace_back(end);
  }
  if (!search.Group.empty()) {
    // By name, as the group box lists them: groups that share a name are
    // searched together.
    q.Sql += " and (t2.group_name = ?" + std::to_string(q.Values.size() + 1) + ")";
    q.Values.emplace_back(search.Group);
  }
  return q;
}

std::vector<TBirthRow> RunBirthQuery(db::Connection& db, const TBirthSearch& search) {
  const TBirthQuery q = BuildBirthQuery(search);
  std::vector<TBirthRow> rows;
  db::Statement st = db.Prepare(q.Sql);
  st.BindAll(q.Values);
  while (st.Step()) {
    // When the vector is full, its capacity doubles, with 1024 at least, and PrefaultForWriting
    // touches the whole unused tail before rows are written into it.
    if (rows.size() == rows.capacity()) {
      // A search may find every customer: the list doubles with its new
      // room mapped at once, not page by page as the rows arrive.
      rows.reserve(std::max<std::size_t>(1024, rows.capacity() * 2));
      platform::PrefaultForWriting(rows.data() + rows.size(), (rows.capacity() - rows.size()) * sizeof(TBirthRow));
    }
    TBirthRow r;
    r.GroupName = st.Text(0);
    r.CustName = st.Text(1);
    r.PhoneNum = st.Text(2);
    r.CustBirth = st.Text(3);
    r.CustComp = st.Text(4);
    r.CustTel = st.Text(5);
    r.CustEmail = st.Text(6);
    r.CustAddr = st.Text(7);
    // Column 8 is the only one read as an integer; column 9 is the computed md.
    r.ID = st.Int(8);
    r.BirthMonthDay = st.Text(9);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::optional<std::string> CheckBirthRange(std::optional<year_month_day> begin, std::optional<year_month_day> end,
                                           year_month_day today) {
  // Both missing dates and one missing date give the same text. The checks run in order: missing,
  // begin before today, end beyond today plus kBirthMaxSpanDays, and begin after end.
  if (!begin && !end) return kBirthChooseDateText;
  if (!begin || !end) return kBirthChooseDateText;
  if (sys_days{*begin} < sys_days{today}) return kBirthBeginPastText;
  if (sys_days{*end} > sys_days{today} + days{kBirthMaxSpanDays}) return kBirthSpanText;
  if (sys_days{*begin} > sys_days{*end}) return kBirthEndBeforeBeginText;
  return std::nullopt;
}

std::string FillGreeting(std::string_view text, std::string_view mark, const TBirthRow& row, const TLocalTime& now) {
  std::string source(Trim(text));
  const std::string_view signature = Trim(mark);
  // The mark is added in brackets before the labels are filled, so labels written in the mark are
  // filled as well.
  if (!signature.empty()) source += "[" + std::string(signature) + "]";
  const std::string now_text = FormatDateTime(now);
  const std::string* values[] = {&row.CustName,  &row.PhoneNum, &row.CustTel, &row.CustEmail,
                                 &row.CustComp,  &row.CustAddr, &now_text,    &row.CustBirth};
  const std::vector<std::string>& labels = BirthLabels();
  // A name outside BirthLabels returns null, and FillLabels keeps its braces unchanged.
  const std::string out = FillLabels(source, [&](std::string_view name) -> const std::string* {
    const auto label = std::find(labels.begin(), labels.end(), name);
    return label == labels.end() ? nullptr : values[label - labels.begin()];
  });
  // The result is trimmed again, so labels at either end that were filled with empty values leave
  // no spaces.
  return std::string(Trim(out));
}

std::string BirthSendDate(std::string_view month_day, const TBirthSearch& range) {
  // Only a five-character "MM-DD" is accepted; anything else gives an empty send date.
  if (month_day.size() != 5 || month_day[2] != '-') return {};
  const int m = ToIntDef(month_day.substr(0, 2), 0);
  const int d = ToIntDef(month_day.substr(3, 2), 0);
  if (m < 1 || m > 12 || d < 1 || d > 31) return {};
  // Inside the range the birthday falls in the beginning's year when it is
  // not before the beginning's month-day, else (across the new year) in the
  // end's.
  const year y = std::string(month_day) >= MonthDay(range.Begin) ? range.Begin.year() : range.End.year();
  year_month_day date{y, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // 29 February in a non-leap year moves to the 28th; any other impossible day, such as 04-31,
  // gives an empty date.
  if (!date.ok()) {
    if (m == 2 && d == 29) {
      date = year_month_day{y, month{2}, day{28}};
    } else {
      return {};
    }
  }
  return IsoDate(date);
}

std::vector<TBirthInfo> BuildBirthPreview(const std::vector<TBirthRow>& rows, const TBirthPreviewInput& input,
                                          const TOperatorPrefixes& prefixes, const TBirthSearch& range) {
  std::vector<TBirthInfo> preview;
  // Duplicates are found by number and name together, so one number listed under two names gives
  // two greetings.
  std::set<std::pair<std::string, std::string>> listed;
  for (const TBirthRow& row : rows) {
    if (!row.IsChk) continue;
    const std::string number(Trim(row.PhoneNum));
    // Numbers that are not mobile numbers are dropped without notice, which can leave the preview
    // empty.
    if (!IsMobileOfType(number, kAnyOperator, prefixes)) continue;
    const std::string name(Trim(row.CustName));
    if (input.Dedup && !listed.emplace(number, name).second) continue;
    TBirthInfo info;
    info.PhoneNum = number;
    info.CustName = name;
    info.Content = FillGreeting(input.Content, input.Mark, row, input.Now);
    const SMSCount count = CountSMS(info.Content, input.PageLength);
    info.ContentLength = count.length;
    info.PartCount = count.parts;
    info.SendDate = BirthSendDate(row.BirthMonthDay, range);
    preview.push_back(std::move(info));
  }
  return preview;
}

bool ReplaceBirthWords(std::vector<TBirthInfo>& preview, std::string_view words, std::string_view replacement,
                       int page_length) {
  bool changed = false;
  std::vector<TSerWordInfo> pairs;
  // Each comma-separated word is replaced by the same text; an empty replacement removes the word.
  for (std::string& word : SplitWords(words)) pairs.push_back({std::move(word), std::string(replacement)});
  for (TBirthInfo& info : preview) {
    std::string text = ApplyWordReplacements(info.Content, pairs);
    // Untouched entries keep their length and part counts; only changed ones are counted again.
    if (text == info.Content) continue;
    changed = true;
    info.Content = std::move(text);
    const SMSCount count = CountSMS(info.Content, page_length);
    info.ContentLength = count.length;
    info.PartCount = count.parts;
  }
  return changed;
}

std::string BirthReplaceQuestion(std::string_view words, std::string_view replacement) {
  if (replacement.empty()) {
    return "您没有填写替换词语,确认将内容预览中的非法字符【" + std::string(words) + "】去掉?";
  }
  return "确认将内容预览中的非法字符【" + std::string(words) + "】替换为【" + std::string(replacement) + "】?";
}

std::vector<TSMSSendInfo> BirthSendEntries(const std::vector<TBirthInfo>& preview, bool on_birthday) {
  std::vector<TSMSSendInfo> entries;
  entries.reserve(preview.size());
  for (const TBirthInfo& info : preview) {
    TSMSSendInfo e;
    e.Numbers = info.PhoneNum;
    e.CustName = std::string(Trim(info.CustName));
    e.Content = ReplaceControlChars(Trim(info.Content));
    e.PartCount = std::to_string(info.PartCount);
    // Only a birthday send sets a schedule date; otherwise the entries carry none.
    if (on_birthday) e.ScheduleDate = info.SendDate;
    entries.push_back(std::move(e));
  }
  return entries;
}

int BirthFailureCode(std::string_view message) {
  constexpr int kUnknown = 200;
  const std::size_t slash = message.find('\\');
  // A message that does not contain exactly one backslash, or whose part before it is not a
  // number, gives 200: "202\\..." gives 202.
  if (slash == std::string_view::npos || message.find('\\', slash + 1) != std::string_view::npos) return kUnknown;
  return ToIntDef(Trim(message.substr(0, slash)), kUnknown);
}

std::string BirthFailureText(std::string_view message) {
  const int code = BirthFailureCode(message);
  // -1 stands for the network timeout text, which comes before the code lookup.
  if (code == -1) return kBirthNetworkTimeout;
  std::string text = SMSResultCodeText(code);
  // A code without a text of its own is shown as the agent worded it.
  return text.empty() ? std::string(message) : text;
}

// ------------------------------------------------------------ controller

TCustBirthController::TCustBirthController(Services services, Dispatcher& dispatcher, TCustBirthView& view)
    : services_(std::move(services)),
      view_(view),
      hold_(TSendHoldHooks{[&view](bool locked) { view.SetFormLocked(locked); }, services_.SetNavigationEnabled}),
      checks_(dispatcher, [this](const std::string& text) { view_.ShowStatus(text); }) {}

TCustBirthController::~TCustBirthController() {
  // Stopped and joined before the page's state goes: the worker never
  // outlives what its callbacks would reach.
  token_.reset();
  if (agent_) agent_->Abort();
  agent_.reset();
  // holding_sending_ is true only between Submit and EndSend, so these flags are cleared only if
  // this page set them.
  if (holding_sending_ && services_.SetSending) services_.SetSending(false);
  if (holding_sending_ && services_.SetAgentSendRunning) services_.SetAgentSendRunning(false);
}

int TCustBirthController::PageLength() const {
  // Without a Settings service, PageLengthOf receives an empty limit.
  return PageLengthOf(services_.Settings ? services_.Settings().CharLimit : std::string());
}

void TCustBirthController::Warn(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconWarning);
}

void TCustBirthController::Inform(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconInformation);
}

void TCustBirthController::SetChecking(bool on) { view_.SetBusy(on); }

// Resets the page to today's range with no preview and no replacements, then runs an unasked
// search: errors stay silent and the ticks are not reset.
void TCustBirthController::Start() {
  preview_.clear();
  replaces_.clear();
  view_.ShowReplacePanel({});
  view_.PreviewChanged(PreviewCaption());
  view_.ShowPreviewTab();
  view_.ShowStatus({});
  view_.SetSelectInfo({});
  view_.SetProgress(0, 0);
  if (services_.LoadMarks) view_.SetMarks(services_.LoadMarks());
  LoadGroups();
  const year_month_day today = DateOf(services_.Clock());
  search_ = {today, today, {}};
  rows_.clear();
  view_.RowsReset();
  // The date pickers span from today to today plus kBirthMaxSpanDays, the same limit
  // CheckBirthRange enforces.
  view_.SetDates(today, year_month_day{sys_days{today} + days{kBirthMaxSpanDays}});
  // A database without the tables shows an empty grid.
  Search(search_, false);
}

void TCustBirthController::Search(TBirthSearch search, bool asked) {
  // Without OpenWorkerDb no search runs and the grid keeps its rows.
  if (!services_.OpenWorkerDb) return;
  struct Found {
    std::vector<TBirthRow> rows;
    std::optional<std::string> error;
  };
  SetChecking(true);
  checks_.Run<Found>(
      {},
      [open = services_.OpenWorkerDb, search](std::stop_token stop) {
        Found found;
        try {
          db::Connection db = open();
          db.InterruptOn(stop);
          found.rows = RunBirthQuery(db, search);
        } catch (const std::exception& e) {
          found.error = e.what();
        }
        return found;
      },
      [this, search, asked](Found found) {
        SetChecking(false);
        if (found.error) {
          // Only a search the user asked for reports its error; the page's rows and search_ stay
          // as they were.
          if (asked) Warn(*found.error);
          return;
        }
        rows_ = std::move(found.rows);
        // search_ changes only together with the rows, so form.Range always describes the rows
        // that were ticked.
        search_ = search;
        view_.RowsReset();
        // An unasked search skips unticking all rows and leaves the selection text as it was.
        if (!asked) return;
        view_.SetSelectAll(false);
        UpdateSelectInfo();
      });
}

void TCustBirthController::LoadGroups() {
  // The first entry means all groups; Query maps it to an empty group, so the search adds no group
  // condition.
  std::vector<std::string> items = {kBirthAllGroups};
  if (db::Connection* db = services_.Db ? services_.Db() : nullptr) {
    for (std::string& name : ListGroupNames(*db)) items.push_back(std::move(name));
  }
  view_.SetGroups(items);
}

void TCustBirthController::Query(std::optional<year_month_day> begin, std::optional<year_month_day> end,
                                 const std::string& group) {
  // While a send holds the form, queries are ignored.
  if (hold_.Held()) return;
  const year_month_day today = DateOf(services_.Clock());
  if (std::optional<std::string> refused = CheckBirthRange(begin, end, today)) {
    Warn(*refused);
    return;
  }
  view_.FocusQuery();
  if (checks_.Busy()) return;
  // CheckBirthRange has already refused any missing date, so both dates can be dereferenced here.
  Search({*begin, *end, group == kBirthAllGroups ? std::string() : group}, true);
}

bool TCustBirthController::SetTicked(std::size_t row, bool on) {
  // A false answer for an unknown row or a held form lets the view put the tick back.
  if (row >= rows_.size() || hold_.Held()) return false;
  rows_[row].IsChk = on;
  UpdateSelectInfo();
  return true;
}

bool TCustBirthController::SetAllTicked(bool on) {
  if (hold_.Held()) return false;
  for (TBirthRow& r : rows_) r.IsChk = on;
  view_.TicksChanged();
  UpdateSelectInfo();
  return true;
}

// An edit that changes nothing is no edit: the view putting back what the
// controller holds is taken while held too.
bool TCustBirthController::SetContent(std::string text) {
  if (text == content_) return true;
  if (hold_.Held()) return false;
  content_ = std::move(text);
  return true;
}

bool TCustBirthController::SetMark(std::string mark) {
  if (mark == mark_) return true;
  if (hold_.Held()) return false;
  mark_ = std::move(mark);
  return true;
}

bool TCustBirthController::SetDedup(bool on) {
  if (on == dedup_) return true;
  if (hold_.Held()) return false;
  dedup_ = on;
  return true;
}

int TCustBirthController::TickedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const TBirthRow& r) { return r.IsChk; }));
}

void TCustBirthController::UpdateSelectInfo() {
  const int n = TickedCount();
  view_.SetSelectInfo(n > 0 ? "已选择：" + std::to_string(n) : std::string());
}

std::vector<std::string> TCustBirthController::MobileNumbers(const std::vector<TBirthRow>& rows) const {
  // Without a Login service, the prefixes come from a default-constructed login.
  const TOperatorPrefixes prefixes = TOperatorPrefixes::FromLogin(services_.Login ? services_.Login() : T3GInfo{});
  std::vector<std::string> numbers;
  for (const TBirthRow& r : rows) {
    if (!r.IsChk) continue;
    const std::string_view n = Trim(r.PhoneNum);
    // Only ticked rows whose trimmed number is a mobile number are collected.
    if (IsMobileOfType(n, kAnyOperator, prefixes)) numbers.emplace_back(n);
  }
  return numbers;
}

TBirthForm TCustBirthController::CurrentForm() const {
  TBirthForm form;
  // The ticked rows are copied into a shared vector, which the preview worker later reads while
  // the page's own rows may change.
  auto ticked = std::make_shared<std::vector<TBirthRow>>();
  std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(*ticked), [](const TBirthRow& r) { return r.IsChk; });
  form.Rows = std::move(ticked);
  form.Content = content_;
  form.Mark = mark_;
  form.Dedup = dedup_;
  form.Range = search_;
  form.Replaces = replaces_;
  return form;
}

std::string TCustBirthController::PreviewCaption() const {
  // An empty preview shows "内容预览"; three entries show "内容预览(3)".
  return preview_.empty() ? std::string("内容预览") : "内容预览(" + std::to_string(preview_.size()) + ")";
}

void TCustBirthController::SetPreview(std::vector<TBirthInfo> preview) {
  preview_ = std::move(preview);
  view_.PreviewChanged(PreviewCaption());
}

void TCustBirthController::CheckNumbers(std::vector<std::string> numbers, std::function<void(TBlacklistCheck)> done) {
  SetChecking(true);
  checks_.Run<TBlacklistCheck>(
      {},
      [check = services_.CheckBlacklist, numbers = std::move(numbers)](std::stop_token stop) {
        // Without a blacklist service, the check passes with empty texts.
        return check ? check(stop, numbers) : TBlacklistCheck{true, "", ""};
      },
      [this, done = std::move(done)](TBlacklistCheck r) {
        SetChecking(false);
        done(std::move(r));
      });
}

// The manual check is independent of any send: after the notice is accepted, blacklisted rows are
// unticked, not refused.
void TCustBirthController::BlacklistButton() {
  if (checks_.Busy() || hold_.Held()) return;
  if (TickedCount() == 0) {
    Warn(kBirthChooseCustomersText);
    return;
  }
  std::vector<std::string> numbers = MobileNumbers(rows_);
  // Ticked rows that hold no mobile number are reported as clean without asking the service.
  if (numbers.empty()) {
    Inform("黑名单检查未发现问题！");
    return;
  }
  CheckNumbers(std::move(numbers), [this](TBlacklistCheck r) {
    if (r.Passed) {
      Inform(r.Message);
      return;
    }
    if (r.BlackNumbers.empty()) {
      // The check itself failed: its own message says why.
      Warn(r.Message);
      return;
    }
    // If the notice is missing or closed without "过滤", nothing is unticked.
    if (!services_.ShowBlacklistNotice || !services_.ShowBlacklistNotice(r.BlackNumbers)) return;
    std::set<std::string> black;
    for (const std::string& n : SplitWords(r.BlackNumbers)) black.insert(n);
    int unticked = 0;
    for (TBirthRow& row : rows_) {
      // The trimmed row number is compared with the trimmed words of BlackNumbers.
      if (row.IsChk && black.count(std::string(Trim(row.PhoneNum)))) {
        row.IsChk = false;
        ++unticked;
      }
    }
    view_.TicksChanged();
    Inform("黑名单过滤完毕，共过滤出" + std::to_string(unticked) + "个黑名单号码！");
    UpdateSelectInfo();
  });
}

// Reads the held form. Unlike the button, any blacklisted number refuses the whole send without
// unticking anything.
void TCustBirthController::BlacklistPreCheck(std::function<void()> then) {
  const TBirthForm& form = hold_.Checked();
  if (form.Rows->empty()) {
    hold_.Refuse();
    Warn(kBirthChooseCustomersText);
    return;
  }
  std::vector<std::string> numbers = MobileNumbers(*form.Rows);
  // With no mobile numbers there is nothing to check and the chain goes on; the preview built
  // afterwards will be empty.
  if (numbers.empty()) {
    then();
    return;
  }
  CheckNumbers(std::move(numbers), [this, then](TBlacklistCheck r) {
    if (r.Passed) {
      then();
      return;
    }
    hold_.Refuse();
    Warn(r.BlackNumbers.empty() ? r.Message : std::string(kBirthBlackInListText));
  });
}

void TCustBirthController::RunPreview(std::function<void()> then) {
  BlacklistPreCheck([this, then = std::move(then)] {
    const TBirthForm& form = hold_.Checked();
    // The held content is checked, not content_, which the user may have edited since.
    if (Trim(form.Content).empty()) {
      hold_.Refuse();
      Warn(kEnterContentText);
      view_.FocusContent(std::nullopt);
      return;
    }
    struct Checked {
      TContentCheck check;
      std::vector<TBirthInfo> preview;
    };
    TBirthPreviewInput input;
    input.Content = form.Content;
    input.Mark = form.Mark;
    input.Dedup = form.Dedup;
    input.PageLength = PageLength();
    input.Now = services_.Clock();
    const T3GInfo login = services_.Login ? services_.Login() : T3GInfo{};
    SetChecking(true);
    // The greetings are built on the worker too, once the text passed: one
    // per ticked customer, which may be many.
    checks_.Run<Checked>(
        kContentCheckingText,
        [check = services_.CheckContent, input = std::move(input), rows = form.Rows,
         prefixes = TOperatorPrefixes::FromLogin(login), range = form.Range](std::stop_token stop) {
          Checked r;
          // Content and mark are checked as one text; a missing service passes. The preview is
          // built only when the text passes.
          r.check = check ? check(stop, input.Content + input.Mark) : TContentCheck{true, "", ""};
          if (r.check.Passed) r.preview = BuildBirthPreview(*rows, input, prefixes, range);
          return r;
        },
        [this, then](Checked r) {
          SetChecking(false);
          TBirthForm& form = hold_.Checked();
          if (!r.check.Passed) {
            const std::string content = form.Content;
            hold_.Refuse();
            Warn(r.check.Message);
            // FindIllegalWord gives the place in the content where the view puts focus.
            view_.FocusContent(FindIllegalWord(content, r.check.IllegalWords));
            return;
          }
          // The preview is kept in the held form, where the checks that follow read it, and a copy
          // is shown.
          form.Preview = std::move(r.preview);
          SetPreview(form.Preview);
          view_.ShowPreviewTab();
          then();
        });
  });
}

void TCustBirthController::PreviewButton() {
  // A preview runs the same blacklist and content checks as a send, but the login's service is not
  // checked.
  if (checks_.Busy() || hold_.Busy()) return;
  hold_.Begin(CurrentForm());
  // The preview stands: nothing more is checked, the form is the user's again.
  RunPreview([this] { hold_.Refuse(); });
}

void TCustBirthController::TemplateButton() {
  if (!services_.ChooseTemplate || hold_.Held()) return;
  // A chosen template replaces the content without asking.
  if (std::optional<std::string> text = services_.ChooseTemplate()) {
    content_ = *text;
    view_.SetContent(content_);
    view_.FocusContent(std::nullopt);
  }
}

void TCustBirthController::ClearContentButton() {
  if (hold_.Held()) return;
  // Without MsgBox the content is cleared without asking; the same applies to the preview below.
  if (services_.MsgBox &&
      services_.MsgBox(kBirthClearContentText, kMsgPresetClearCancel, kMsgIconQuestion) != kMsgFirstButton)
    return;
  content_.clear();
  view_.SetContent({});
}

void TCustBirthController::ClearPreviewButton() {
  if (hold_.Held()) return;
  if (services_.MsgBox &&
      services_.MsgBox(kBirthClearPreviewText, kMsgPresetClearCancel, kMsgIconQuestion) != kMsgFirstButton)
    return;
  replaces_.clear();
  SetPreview({});
}

void TCustBirthController::ReplaceButton(const std::string& words, const std::string& replacement) {
  if (hold_.Held()) return;
  const std::string with(Trim(replacement));
  if (services_.MsgBox &&
      services_.MsgBox(BirthReplaceQuestion(words, with), kMsgPresetOkCancel, kMsgIconQuestion) != kMsgFirstButton) {
    return;
  }
  // The replacement is applied to the shown preview and remembered, so that CheckAllTexts replays
  // it on the preview rebuilt for a send.
  ReplaceBirthWords(preview_, words, with, PageLength());
  // Each word is remembered as its own pair with the trimmed replacement.
  for (const std::string& word : SplitWords(words)) replaces_.push_back({word, with});
  view_.PreviewChanged(PreviewCaption());
  view_.ShowReplacePanel({});
}

void TCustBirthController::Send(bool on_birthday) {
  if (checks_.Busy() || hold_.Held()) return;
  // Every check from here on reads the held form and the job is built from
  // it: a tick, an edit or a replacement while the provider answers cannot
  // slip into the send unchecked.
  if (!hold_.Begin(CurrentForm())) {
    // The previous send still runs.
    Warn(kBirthAgentBusyText);
    return;
  }
  const T3GInfo login = services_.Login ? services_.Login() : T3GInfo{};
  // A login with SMSService 0 is refused before any check runs.
  if (login.SMSService == 0) {
    hold_.Refuse();
    Warn(kServiceStoppedText);
    return;
  }
  RunPreview([this, on_birthday] { CheckAllTexts(on_birthday); });
}

void TCustBirthController::CheckAllTexts(bool on_birthday) {
  TBirthForm& form = hold_.Checked();
  if (form.Preview.empty()) {
    // Every ticked number was refused as no mobile number.
    hold_.Refuse();
    Warn(kBirthChooseCustomersText);
    return;
  }
  // The words replaced earlier are replaced in this preview too, and shown.
  const int page_length = PageLength();
  // The remembered replacements are replayed in the order they were made, and the part counts are
  // recomputed.
  for (const TBirthReplace& r : form.Replaces) ReplaceBirthWords(form.Preview, r.Word, r.Replacement, page_length);
  SetPreview(form.Preview);
  std::vector<std::string> texts;
  texts.reserve(form.Preview.size());
  for (const TBirthInfo& info : form.Preview) texts.push_back(info.Content);
  SetChecking(true);
  checks_.Run<TBatchedContentCheck>(
      kContentCheckingText,
      [check = services_.CheckContentBatched, texts = std::move(texts)](std::stop_token stop) {
        // All greetings are checked in one batched call; a missing service passes.
        return check ? check(stop, texts) : TBatchedContentCheck{true, "", ""};
      },
      [this, on_birthday](TBatchedContentCheck r) {
        SetChecking(false);
        if (r.Passed) {
          CheckBalance(on_birthday);
          return;
        }
        hold_.Refuse();
        // A failure without words shows only its message. With words, the replace panel lists them
        // so the user can replace them and send again.
        if (r.Words.empty()) {
          Warn(r.Message);
          return;
        }
        view_.ShowReplacePanel(r.Words);
        Warn(r.Message + "\r\n" + kBirthReplaceHintText);
      });
}

void TCustBirthController::CheckBalance(bool on_birthday) {
  // The balance has to cover the summed parts of all greetings: three greetings of 1, 2 and 1
  // parts need 4.
  const std::int64_t pages = PagesOf(hold_.Checked().Preview);
  SetChecking(true);
  checks_.Run<TBalanceCheck>(
      kBirthBalanceCheckingText,
      [check = services_.CheckBalance, pages](std::stop_token stop) {
        return check ? check(stop, pages) : TBalanceCheck{true, ""};
      },
      [this, on_birthday](TBalanceCheck r) {
        SetChecking(false);
        if (!r.Passed) {
          hold_.Refuse();
          Warn(r.Message);
          return;
        }
        PrepareAgent(on_birthday);
      });
}

void TCustBirthController::PrepareAgent(bool on_birthday) {
  // A send that is still running refuses the new one.
  if (agent_ && agent_->Sending()) {
    hold_.Refuse();
    Warn(kBirthAgentBusyText);
    return;
  }
  // A previous agent is aborted and replaced. Without NewAgent, agent_ stays null and the ping
  // callback refuses with the ping-failed text.
  if (agent_) agent_->Abort();
  agent_.reset();
  if (services_.NewAgent) agent_ = services_.NewAgent();
  SetChecking(true);
  checks_.Run<bool>(
      {}, [ping = services_.Ping](std::stop_token stop) { return ping && ping(stop); },
      [this, on_birthday](bool reached) {
        SetChecking(false);
        if (!reached || !agent_) {
          hold_.Refuse();
          Warn(kPingFailedText);
          return;
        }
        const std::vector<TBirthInfo>& preview = hold_.Checked().Preview;
        // For example, three numbers of 1, 2 and 1 parts ask about "一共提交3个号码" and "共提交4条短信".
        const std::string question = "一共提交" + std::to_string(preview.size()) +
                                     "个号码，您确认对发送列表中的联系人进行生日短信发送？\r\n(注：共提交" +
                                     std::to_string(PagesOf(preview)) + "条短信)";
        if (services_.MsgBox && services_.MsgBox(question, kMsgPresetSendCancel, kMsgIconQuestion) != kMsgFirstButton) {
          hold_.Refuse();
          return;
        }
        Submit(on_birthday);
      });
}

void TCustBirthController::Submit(bool on_birthday) {
  // Exactly what was checked, whatever the page shows by now; the view is
  // the user's again, the navigation stays off until the send ends.
  const TBirthForm form = hold_.Submit();
  const TLocalTime now = services_.Clock();
  // PrepareAgent refused the send unless agent_ was set, so the dereference here has a target.
  TSMSAppagent& agent = *agent_;
  const std::string mark(Trim(form.Mark));
  TSMSTask& task = agent.Task;
  // The task is reset, so nothing is left over from a previous send.
  task = TSMSTask{};
  task.Owner = token_;
  task.NumberCount = static_cast<long long>(form.Preview.size());
  task.Mode = TSendMode::PerEntry;
  task.SendKind = kBirthSendKind;
  task.SMSType = "1";
  task.Content = ReplaceControlChars(Trim(form.Content));
  if (!mark.empty()) task.Mark = "[" + mark + "]";
  task.SendList = BirthSendEntries(form.Preview, on_birthday);
  // A fresh unused path for each send; it is empty when SendListPath is missing.
  agent.SetLogFile(NewSendListPath(services_.SendListPath, now));
  agent.SetRecordID("0");
  // The callbacks hold the page's controller through its token: once the
  // page is gone the agent drops them.
  task.OnSucc = [this](TSMSAppagent&, const std::string& numbers, const std::string& report, long long progress,
                       long long sent, int) { OnAgentSucc(numbers, report, progress, sent); };
  task.OnFinish = [this](TSMSAppagent&) { OnAgentFinish(); };
  task.OnFail = [this](TSMSAppagent& a, const std::string& message, long long) { OnAgentFail(a, message); };

  // The mark is saved to the list, and the marks are reloaded to show it.
  if (!mark.empty() && services_.AddMark) {
    services_.AddMark(mark);
    if (services_.LoadMarks) view_.SetMarks(services_.LoadMarks());
  }
  // Replacements apply to one send only; the next preview starts without them.
  replaces_.clear();
  total_ = task.NumberCount;
  view_.ShowSendTab();
  view_.SetProgress(0, total_);
  view_.ShowStatus(kBirthSendingText);
  view_.ClearSendInfo();
  view_.AddSendInfo("任务开始时间：" + FormatDateTime(now));
  view_.AddSendInfo(kRule);
  view_.AddSendInfo({});
  view_.SetSendControlsEnabled(false);
  // Set before the flags, so that EndSend or the destructor clears exactly what was set here.
  holding_sending_ = true;
  if (services_.SetSending) services_.SetSending(true);
  if (services_.SetAgentSendRunning) services_.SetAgentSendRunning(true);
  // A failed start ends at once, without refreshing the balance.
  if (!agent.Start()) EndSend(false);
}

void TCustBirthController::OnAgentSucc(const std::string&, const std::string& report, long long progress,
                                       long long sent) {
  view_.AddSendInfo(report);
  // When progress reaches the total, the end block is logged, counting failed as total minus sent:
  // 5 total and 4 sent give 1 failed.
  if (progress >= total_) {
    view_.ShowStatus({});
    view_.AddSendInfo({});
    view_.AddSendInfo("任务结束时间：" + FormatDateTime(services_.Clock()));
    view_.AddSendInfo({});
    view_.AddSendInfo(AgentSendSummary(total_, sent, total_ - sent));
    view_.AddSendInfo(kRule);
    view_.AddSendInfo({});
  }
  view_.SetProgress(progress, total_);
}

// Only a finished send refreshes the balance; a failure ends without doing so.
void TCustBirthController::OnAgentFinish() { EndSend(true); }

void TCustBirthController::OnAgentFail(TSMSAppagent& agent, const std::string& message) {
  // The send is over for the page: the agent must not go on retrying it.
  agent.Stop();
  // With an uncertain count, its text is added to, or replaces, the failure text, as
  // AgentStopReasons decides.
  for (const std::string& line : AgentStopReasons(message, BirthFailureText(message), agent.Uncertain())) {
    view_.AddSendInfo(line);
  }
  view_.AddSendInfo(kRule);
  EndSend(false);
}

void TCustBirthController::EndSend(bool refresh_balance) {
  // The send record and its send-list file keep the greetings for a resend
  // from the history.
  SetPreview({});
  // The content is cleared both here and in the view, so the next send starts from an empty text.
  content_.clear();
  view_.SetContent({});
  if (holding_sending_) {
    holding_sending_ = false;
    if (services_.SetSending) services_.SetSending(false);
    if (services_.SetAgentSendRunning) services_.SetAgentSendRunning(false);
  }
  view_.SetProgress(0, 0);
  view_.SetSendControlsEnabled(true);
  // The history is marked as changed whether the send finished, failed or never started.
  if (services_.SetHistoryChanged) services_.SetHistoryChanged();
  if (refresh_balance && services_.RefreshBalance) services_.RefreshBalance();
  // Last: the navigation comes back on the page as the send's end left it.
  hold_.Ended();
}

}  // namespace quillon
