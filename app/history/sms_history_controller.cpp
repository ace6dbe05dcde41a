/*
 * Builds the history list's query from the filter bar, decides what each row allows, writes a
 * row's details and the GBK export, and drives all of it from TSMSHistoryController. The
 * controller turns filter and view events into a query that the view loads. Each row change starts
 * a worker that opens its own connection, folds any leftover journal into an "Old" record, builds
 * the details and posts a closure back through the Dispatcher. RunOnWorker counts results not yet
 * delivered and drops them once the controller is gone, or once details_generation_ has moved on.
 * While exporting_ or refreshing_ is set, details and footer clearing are held back until
 * EndExport or the status query's callback clears them.
 */
#include "app/history/sms_history_controller.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "core/config/error_log.h"
#include "core/config/numbers.h"
#include "core/config/status_names.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/user_files.h"
#include "core/send/send_log.h"
#include "core/send/send_status.h"
#include "core/send/submit_state.h"
#include "core/ui/dispatcher.h"
#include "core/ui/msg_box_kinds.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;
using std::chrono::year_month_day_last;

// Every line of the details and of the export ends with this pair, including the blank separator
// lines.
constexpr const char* kCrLf = "\r\n";

// The list: "Old" rows of the older per-send table and "New" rows of the
// send log, one per send group, newest first. Only constants are written
// here; the period (?1 first day, ?2 last day, ?3 the day after), the kinds
// (?4, ?5) and the content pattern (?6) are bound. The period is compared
// on SendTime's text first, which an index on SendTime could answer and
// which rules most rows out without parsing them, and then as
// date(SendTime), so that only times SQLite reads as those days count.
// Both tables are listed whole ("union all"): no row of one can equal a
// row of the other, so there is nothing to remove. A record whose
// SendResult is NULL (never marked resent) is listed.
constexpr const char* kHistorySql =
    "select * from ("
    "select ID,"
    " (case cast(content as varchar) when '' then '       请参看详细信息' else cast(content as varchar) end)"
    " as ShowContent,"
    " (case when (sms_Type = 'GroupSend' or sms_Type = 'CustSend') then '短信发送'"
    " when sms_Type = 'mmsSend' then '彩信发送' when sms_Type = 'WapPush' then 'WapPush'"
    " when sms_Type = 'CustBirth' then '生日短信' else '个性化' end) as Types,"
    " (cnt_success + cnt_Fail) as SendMobiles, cnt_success as SuccMobiles, cnt_Fail as FailMobiles,"
    " 0 as UndealtMobiles, SendTime, 'Old' as SendMark, sms_type, Mark, phone_file"
    " from v_sms_send"
    " where SendTime >= ?1 and SendTime < ?3 and date(SendTime) between ?1 and ?2"
    " and (?4 is null or sms_type = ?4 or sms_type = ?5)"
    " and (?6 is null or content like ?6 escape '\\')"
    " and (SendResult is null or SendResult <> 2)"
    " union all "
    "select GroupID as ID,"
    " (case cast(Content as varchar) when '' then '       请参看详细信息' else cast(Content as varchar) end)"
    " as ShowContent,"
    " (case when (sms_Type = 'GroupSend' or sms_Type = 'CustSend') then '短信发送'"
    " when sms_Type = 'mmsSend' then '彩信发送' when sms_Type = 'WapPush' then 'WapPush'"
    " when sms_Type = 'Market' then '数据营销' else '个性化' end) as Types,"
    " sum(SendMobiles) as SendMobiles, sum(SuccMobiles) as SuccMobiles, sum(FailMobiles) as FailMobiles,"
    " sum(UndealtMobiles) as UndealtMobiles, SendTime, 'New' as SendMark, sms_type, '' as Mark, '' as phone_file"
    " from v_SMS_SendNew"
    " where SendTime >= ?1 and SendTime < ?3 and date(SendTime) between ?1 and ?2"
    " and (?4 is null or sms_type = ?4 or sms_type = ?5)"
    " and (?6 is null or Content like ?6 escape '\\')"
    " group by ID, ShowContent, Types, SendTime, SendMark, sms_type"
    ") order by SendTime desc, SendMark desc, ID desc";

// The sms_type values of each kind of cboType (index 0: every kind).
constexpr std::pair<const char*, const char*> kTypeValues[] = {
    {nullptr, nullptr},          {"CustSend", "GroupSend"}, {"CustPerson", "CustExcel"}, {"mmsSend", "mmsSend"},
    {"WapPush", "WapPush"},      {"Market", "Market"},      {"CustBirth", "CustBirth"},
};

// Zero-padded "%04d-%02u-%02u", the form SQLite's date() returns. Text order therefore equals day
// order, which lets the bound days compare both with date(SendTime) and, as text, with SendTime
// itself.
std::string DayText(year_month_day d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

// '%' + the text with "\", "%" and "_" escaped by "\" + '%'.
std::string LikePattern(std::string_view text) {
  // A literal match anywhere in the text: "50%_a" becomes "%50\%\_a%", and the query's "escape
  // '\'" makes the escaped characters match themselves. Empty content never comes here;
  // BuildHistoryQuery binds NULL instead.
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// A whole decimal number (sign allowed, blanks around ignored).
std::optional<long long> NumberOf(std::string_view text) {
  // from_chars rejects a leading '+', so it is removed first; a '-' is parsed by from_chars. " +12
  // " gives 12. "12a" gives nullopt, because `end` stops at 'a'. "", "+" and out-of-range values
  // give nullopt as well.
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

long long CountOf(std::string_view text, long long fallback) { return NumberOf(text).value_or(fallback); }

}  // namespace

// The public form of CountOf, for code outside this file.
long long HistoryNumber(std::string_view text, long long fallback) { return CountOf(text, fallback); }

namespace {

void Line(std::string& text, std::string_view line) {
  text += line;
  text += kCrLf;
}

// A text of several lines, each ended with CR LF (nothing for an empty one).
void Lines(std::string& text, std::string_view lines) {
  ForEachLine(lines, [&](std::string_view line) { Line(text, line); });
}

void NumberLines(std::string& text, const std::vector<std::string>& numbers) {
  // Each stored number is trimmed, so blanks around a number in a file never reach the pane or the
  // export.
  for (const std::string& n : numbers) Line(text, Trim(n));
}

// CountLine("[失败号码]", 3) gives "[失败号码] = 3 个".
std::string CountLine(const char* label, long long count) {
  return std::string(label) + " = " + std::to_string(count) + " 个";
}

// Group and customer sends list bare numbers; the other kinds list described items.
bool IsGroupSend(std::string_view sms_type) { return sms_type == "GroupSend" || sms_type == "CustSend"; }

std::string SendListOf(const THistoryRow& row, const std::string& user_dir) {
  return TUserFiles(user_dir).SendListPath(row.PhoneFile);
}

bool FileExists(const std::string& path) {
  // An empty path is false without touching the filesystem. The error_code overload makes a
  // failing lookup give false instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// An MMS record's numbers as its task list keeps them: "," between them.
std::vector<std::string> MmsNumbers(const std::string& path, const char* section) {
  // A missing file gives an empty list. Otherwise the section's "Mobile" key is split on ",", and
  // each piece is trimmed with empty ones dropped, so " 1, ,2" gives {"1","2"}.
  std::vector<std::string> out;
  if (!FileExists(path)) return out;
  for (std::string_view n : SplitString(ReadIniString(path, section, "Mobile"), ",")) {
    n = Trim(n);
    if (!n.empty()) out.emplace_back(n);
  }
  return out;
}

std::string NewDetails(const THistoryRow& row, TSMSDataLog& log, const TStatusNameList& names) {
  std::string text;
  // Numbers of an uncertain submission count as failed until the status
  // query settles them, and have no failed-number file yet: first of all,
  // where the pane shows it without scrolling, say why the list shows none
  // and offers no resend.
  if (log.HasUncertainTasks(row.ID)) {
    Line(text, kInterruptedHeading);
    Lines(text, kInterruptedText);
    Line(text, "");
  }
  Line(text, "[发送内容]");
  Lines(text, row.ShowContent);
  Line(text, "");
  Line(text, "[定时时间]");
  Line(text, log.GetScheduleDate(row.ID, "New"));
  Line(text, "");
  Line(text, "[PushURL]");
  Line(text, log.GetSendURL(row.ID));
  Line(text, "");
  // A FailMobiles that is not a number counts as 0, so no failed-number section is written.
  const long long failed = CountOf(row.FailMobiles, 0);
  if (failed > 0) {
    Line(text, CountLine("[失败号码]", failed));
    // Every fail file of the group is listed in the log's order, each number described by
    // LoadNumberStates using the row's kind and the status names.
    for (const std::string& path : log.ListFailFilePaths(row.ID)) Lines(text, LoadNumberStates(path, row.Types, names));
  }
  return text;
}

std::string UncertainHeading() { return std::string("[") + kUncertainLabel + "]"; }

// How a record's numbers are listed: one a line (group and customer
// sends), or each with its stored name and text (personalised and birthday
// sends), as it is or trimmed as a whole.
enum class TListing { kNumbers, kItems, kTrimmedItems };

// `items` is a callback so that the file is described only for the item listings; kNumbers never
// calls it.
void AddListing(std::string& text, TListing listing, const std::vector<std::string>& numbers,
                const std::function<std::string()>& items) {
  switch (listing) {
    case TListing::kNumbers:
      NumberLines(text, numbers);
      break;
    case TListing::kItems:
      text += items();
      break;
    case TListing::kTrimmedItems:
      Lines(text, Trim(items()));
      break;
  }
}

std::vector<std::string> UncertainNumbers(const TRecordNumbers& record) {
  std::vector<std::string> out;
  // Runs are joined in their stored order, and each run's numbers keep their order.
  for (const TUncertainNumbers& run : record.Uncertain) out.insert(out.end(), run.Numbers.begin(), run.Numbers.end());
  return out;
}

// The numbers of a record that are not known to be sent, as its send-list
// file and journal tell: those not sent under `failed_label`, then the
// uncertain ones (left with the provider and no answer) apart under
// "[结果不确定]", each with its count. False, with nothing added, when the
// file gives none.
bool AddUnsettled(std::string& text, const char* failed_label, const std::string& path, TListing listing) {
  // An unreadable record, or one with nothing unsent or uncertain, adds nothing. Callers then
  // write only the count line from the row.
  const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  if (!record || (record->NotSent.empty() && record->Uncertain.empty())) return false;
  if (!record->NotSent.empty()) {
    Line(text, CountLine(failed_label, static_cast<long long>(record->NotSent.size())));
    AddListing(text, listing, record->NotSent, [&] { return DescribeUnsentItems(path); });
  }
  if (!record->Uncertain.empty()) {
    Line(text, CountLine(UncertainHeading().c_str(), record->UncertainCount()));
    AddListing(text, listing, UncertainNumbers(*record), [&] { return DescribeUncertainItems(path); });
  }
  return true;
}

// An MMS record's failed count holds its uncertain numbers too (batches
// that left without an answer, UncertainMobile/Mobile of its task list):
// they are listed apart.
void AddMmsUnsettled(std::string& text, long long failed, const std::string& path) {
  // The uncertain numbers are taken out of the row's failed count. With failed 5 and 2 uncertain,
  // not_sent is 3: "[未成功的号码] = 3 个" with the FailMobile numbers, then the uncertain heading with 2
  // numbers. If the uncertain numbers reach or exceed the count, max keeps not_sent at 0 and the
  // first section is skipped. The first section is also written with no uncertain numbers at all.
  const std::vector<std::string> uncertain = MmsNumbers(path, "UncertainMobile");
  const long long not_sent = std::max(0LL, failed - static_cast<long long>(uncertain.size()));
  if (not_sent > 0 || uncertain.empty()) {
    Line(text, CountLine("[未成功的号码]", not_sent));
    NumberLines(text, MmsNumbers(path, "FailMobile"));
  }
  if (!uncertain.empty()) {
    Line(text, CountLine(UncertainHeading().c_str(), static_cast<long long>(uncertain.size())));
    NumberLines(text, uncertain);
  }
}

// The schedule section appears only when the task list's SchDate/Date is not blank. A failed count
// of 0 or less, or one that is not a number, lists the sent numbers.
std::string MmsDetails(const THistoryRow& row, const std::string& user_dir) {
  std::string text;
  Line(text, "[彩信标题]");
  Lines(text, row.ShowContent);
  Line(text, "");
  const std::string path = SendListOf(row, user_dir);
  const std::string schedule = FileExists(path) ? ReadIniString(path, "SchDate", "Date") : std::string();
  if (!Trim(schedule).empty()) {
    Line(text, "[定时发送]");
    Line(text, schedule);
    Line(text, "");
  }
  if (CountOf(row.FailMobiles, 0) <= 0) {
    Line(text, CountLine("[发送号码]", CountOf(row.SuccMobiles, 0)));
    NumberLines(text, MmsNumbers(path, "SendMobile"));
  } else {
    AddMmsUnsettled(text, CountOf(row.FailMobiles, 0), path);
  }
  Line(text, "");
  return text;
}

// A journal that a send which died left beside the row's send-list file
// goes into its record; true when that changed the row's counts, which
// `row` then shows.
bool FoldRecord(db::Connection& db, const std::string& user_dir, THistoryRow& row, std::stop_token stop) {
  // The fold gets the worker's connection and stop token, so it writes the record on that
  // connection and can be cut short along with the worker.
  const std::string path = SendListOf(row, user_dir);
  if (path.empty()) return false;
  const TFoldResult fold = FoldSentJournal(path, row.ID, &db, stop);
  if (!fold.Counts) return false;
  // The row counts as WriteRecordCounts stores them: failed are the numbers
  // not known to be sent, uncertain ones included; the details tell them
  // apart.
  const TSendListCounts& c = *fold.Counts;
  const std::string sent = std::to_string(c.Sent);
  const std::string failed = std::to_string(c.Unsent + c.Uncertain);
  // The counts are compared as text. With Sent 8, Unsent 1 and Uncertain 1, the row gets
  // SuccMobiles "8", FailMobiles "2" and SendMobiles "10". If the row already had "8" and "2",
  // this returns false and no reload follows.
  const bool changed = sent != row.SuccMobiles || failed != row.FailMobiles;
  row.SuccMobiles = sent;
  row.FailMobiles = failed;
  row.SendMobiles = std::to_string(c.Sent + c.Unsent + c.Uncertain);
  return changed;
}

// The text used whenever a row's details cannot be read, set off by a blank line before and after.
std::string LogFileFailed() { return std::string(kCrLf) + "读取日志文件失败!" + kCrLf; }

// A negative count, "-1" for example, gives the read-failure text. Otherwise the failed section
// comes first, and the sent items always follow, from the same send-list file.
std::string BirthdayDetails(const THistoryRow& row, const std::string& user_dir) {
  const long long failed = CountOf(row.FailMobiles, 0);
  if (failed < 0) return LogFileFailed();
  std::string text;
  Line(text, "[生日内容]");
  Lines(text, row.ShowContent);
  Line(text, "");
  Line(text, "[短信签名]");
  Line(text, row.Mark);
  Line(text, "");
  const std::string path = SendListOf(row, user_dir);
  if (failed > 0 && !AddUnsettled(text, "[失败号码]", path, TListing::kItems)) {
    Line(text, CountLine("[失败号码]", failed));
  }
  Line(text, CountLine("[成功号码]", CountOf(row.SuccMobiles, 0)));
  text += DescribeSentItems(path);
  return text;
}

// With no failures the record must have its send-list file. Without it the text stops after the
// header sections with a read-failure line. With failures, a record that gives no unsettled
// numbers shows the count and a load-failure note.
std::string OldDetails(const THistoryRow& row, TSMSDataLog& log, const std::string& user_dir) {
  const long long failed = CountOf(row.FailMobiles, 0);
  if (failed < 0) return LogFileFailed();
  std::string text;
  Line(text, "[短信内容]");
  Lines(text, row.ShowContent);
  Line(text, "");
  Line(text, "[定时时间]");
  Line(text, log.GetScheduleDate(row.ID, "Old"));
  Line(text, "");
  Line(text, "[短信签名]");
  Line(text, row.Mark);
  Line(text, "");
  const std::string path = SendListOf(row, user_dir);
  const bool group = IsGroupSend(row.SmsType);
  if (failed == 0) {
    if (!FileExists(path)) {
      Line(text, "[日志文件读取失败]");
      return text;
    }
    Line(text, CountLine("[发送号码]", CountOf(row.SuccMobiles, 0)));
    if (group) {
      NumberLines(text, GetSentNumbers(path));
    } else {
      text += DescribeSentItems(path);
    }
    return text;
  }
  if (!AddUnsettled(text, "[失败号码]", path, group ? TListing::kNumbers : TListing::kItems)) {
    Line(text, CountLine("[失败号码]", failed));
    Line(text, "");
    Line(text, "[读取未成功号码出错,日志文件加载失败]");
  }
  return text;
}

// The clock's local date, used as "today" for the period.
year_month_day DayOf(const TLocalTime& t) {
  return year_month_day{year{t.Year}, month{static_cast<unsigned>(t.Month)}, day{static_cast<unsigned>(t.Day)}};
}

// A function-local static, built once on first use and kept for the program's life, so a worker
// may keep a pointer to it after the call.
const TStatusNameList& NoNames() {
  static const TStatusNameList names;
  return names;
}

}  // namespace

// ------------------------------------------------------------------ query

THistoryQueryResult BuildHistoryQuery(const THistoryFilter& filter, year_month_day today) {
  // A refusal leaves Query empty; callers act only on a result that has a Query.
  THistoryQueryResult result;
  // kToday keeps begin and end on today.
  year_month_day begin = today, end = today;
  switch (filter.Period) {
    case THistoryPeriod::kToday:
      break;
    case THistoryPeriod::kThisWeek: {
      // Weeks run Monday to Sunday.
      const sys_days day_of = sys_days(today);
      // c_encoding counts Sunday as 0, so (c + 6) % 7 counts Monday as 0 and Sunday as 6. On a
      // Wednesday (3) the week begins 2 days back and ends 6 days after that Monday.
      const unsigned since_monday = (std::chrono::weekday(day_of).c_encoding() + 6) % 7;
      begin = year_month_day(day_of - days(since_monday));
      end = year_month_day(sys_days(begin) + days(6));
      break;
    }
    case THistoryPeriod::kThisMonth:
      begin = today.year() / today.month() / day(1);
      // year_month_day_last gives the month's real last day, including February of a leap year.
      end = year_month_day(year_month_day_last(today.year(), std::chrono::month_day_last(today.month())));
      break;
    case THistoryPeriod::kRange:
      // A date that is not ok(), such as day 31 of a 30-day month, is refused like a missing one.
      if (!filter.DateStart || !filter.DateEnd || !filter.DateStart->ok() || !filter.DateEnd->ok()) {
        result.Refusal = "请您选择时间段!";
        result.RefusedForMissingDate = true;
        return result;
      }
      // Equal dates are accepted and cover that one day.
      if (sys_days(*filter.DateEnd) < sys_days(*filter.DateStart)) {
        result.Refusal = "结束日期不能小于开始日期!";
        return result;
      }
      begin = *filter.DateStart;
      end = *filter.DateEnd;
      break;
  }
  THistoryQuery query;
  query.Sql = kHistorySql;
  query.Begin = begin;
  query.End = end;
  // ?3 is the day after the end, the exclusive bound of the text comparison, and sys_days
  // arithmetic rolls it over a month or year end. SendTime texts of the last day sort below ?3,
  // since they begin with the last day's date.
  query.Values = {DayText(begin), DayText(end), DayText(year_month_day(sys_days(end) + days(1)))};
  // An index outside kTypeValues falls back to 0, every kind.
  const int type = filter.TypeIndex >= 0 && filter.TypeIndex < static_cast<int>(std::size(kTypeValues))
                       ? filter.TypeIndex
                       : 0;
  const auto [first, second] = kTypeValues[type];
  // For index 0 both values bind NULL, so "?4 is null" passes every row. Kinds with one sms_type
  // repeat it in both slots.
  query.Values.push_back(first ? db::Value(first) : db::Value());
  query.Values.push_back(second ? db::Value(second) : db::Value());
  // Empty content binds NULL, which turns the content test off.
  query.Values.push_back(filter.Content.empty() ? db::Value() : db::Value(LikePattern(filter.Content)));
  result.Query = std::move(query);
  return result;
}

// ------------------------------------------------------------------ row rules

bool IsFailureRow(std::string_view fail_mobiles) { return NumberOf(fail_mobiles) != 0LL; }

// Only FailureStyle is set for rows whose SendMark is neither "Old" nor "New", and for "New" rows
// with uncertain tasks. For those rows resend, details and export all stay off.
THistoryButtons HistoryRowRules(const THistoryRow& row, bool uncertain_tasks) {
  THistoryButtons b;
  b.FailureStyle = IsFailureRow(row.FailMobiles);
  // A count that is not a number counts as 0 here, though IsFailureRow still styles such a row as
  // failed.
  const bool has_failures = CountOf(row.FailMobiles, 0) > 0;
  if (row.SendMark == "Old") {
    b.ExportEnabled = true;
    // No road resends an MMS record: the group road reads the numbers of
    // group and customer sends only.
    b.ResendEnabled = has_failures && row.Types != "彩信发送";
  } else if (row.SendMark == "New" && !uncertain_tasks) {
    // A blank or zero UndealtMobiles counts as nothing pending. A text that is not a number gives
    // nullopt, which is not 0, so that row cannot be resent.
    const bool nothing_undealt = Trim(row.UndealtMobiles).empty() || NumberOf(row.UndealtMobiles) == 0LL;
    b.ResendEnabled = nothing_undealt && has_failures && row.Types != "数据营销";
    b.DetailsShown = true;
  }
  return b;
}

// ------------------------------------------------------------------ details

std::string BuildHistoryDetails(const THistoryRow& row, TSMSDataLog& log, const std::string& user_dir,
                                const TStatusNameList& names) {
  // SendMark is looked at first, so a "New" row of any kind, MMS included, gets the send-log
  // details.
  if (row.SendMark == "New") return NewDetails(row, log, names);
  if (row.SmsType == "mmsSend") return MmsDetails(row, user_dir);
  if (row.SmsType == "CustBirth") return BirthdayDetails(row, user_dir);
  return OldDetails(row, log, user_dir);
}

// ------------------------------------------------------------------ export

std::string HistoryExportHeader(const TLocalTime& now) { return "导出时间：" + FormatDateTime(now) + kCrLf; }

void AppendHistoryExportRow(std::string& text, const THistoryRow& row, const std::string& user_dir) {
  // The 57 '=' characters that open each listed block.
  static const std::string kRule(57, '=');
  Line(text, "");
  // A value that is not a number counts as -1: no failures.
  const long long failed = CountOf(row.FailMobiles, -1);
  const long long succeeded = CountOf(row.SuccMobiles, 0);
  const std::string path = SendListOf(row, user_dir);
  // Rows of kind "WapPush" and "数据营销" match no branch and add only the leading blank line.
  if (row.Types == "短信发送") {
    Line(text, kRule);
    Line(text, "[发送类型]--短信发送 " + row.SendTime);
    Line(text, "[内容]");
    Lines(text, row.ShowContent);
    if (!row.Mark.empty()) {
      Line(text, "[签名]");
      Line(text, row.Mark);
    }
    if (failed <= 0) {
      Line(text, CountLine("[发送号码]", succeeded));
      NumberLines(text, GetSentNumbers(path));
    } else if (!AddUnsettled(text, "[未成功的号码]", path, TListing::kNumbers)) {
      Line(text, CountLine("[未成功的号码]", failed));
    }
  } else if (row.Types == "彩信发送") {
    Line(text, kRule);
    Line(text, "[发送类型]--彩信发送 " + row.SendTime);
    Line(text, "[彩信标题]");
    Lines(text, row.ShowContent);
    if (failed <= 0) {
      Line(text, CountLine("[发送号码]", succeeded));
      NumberLines(text, MmsNumbers(path, "SendMobile"));
    } else {
      AddMmsUnsettled(text, failed, path);
    }
  } else if (row.Types == "个性化") {
    Line(text, kRule);
    Line(text, "[发送类型]--个性化发送 " + row.SendTime);
    if (failed <= 0) {
      Line(text, CountLine("[发送号码]", succeeded));
      const std::string items = DescribeSentItems(path);
      if (items.empty()) {
        Line(text, "读取号码失败");
      } else {
        text += items;
      }
    } else if (!AddUnsettled(text, "[未成功的号码]", path, TListing::kItems)) {
      Line(text, CountLine("[未成功的号码]", failed));
      Line(text, "读取号码失败");
    }
  } else if (row.Types == "生日短信") {
    Line(text, kRule);
    Line(text, "[发送类型]--生日短信 " + row.SendTime);
    if (failed <= 0) {
      Line(text, CountLine("[成功号码]", succeeded));
      Lines(text, Trim(DescribeSentItems(path)));
    } else if (!AddUnsettled(text, "[失败号码]", path, TListing::kTrimmedItems)) {
      Line(text, CountLine("[失败号码]", failed));
    }
  }
}

// Rows are read again from the database with the same query and bound values as the list, not
// taken from the model.
int WriteHistoryExport(db::Connection& db, const THistoryQuery& query, const std::string& user_dir,
                       const TLocalTime& now, const std::string& path, const std::function<void(int)>& progress,
                       std::stop_token stop) {
  // Written aside first: the chosen file is replaced only by a whole export.
  platform::TempDir scratch("quillon-export");
  const std::filesystem::path part = scratch / "export.txt";
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + part.string());
  std::string text = HistoryExportHeader(now);
  // Each flush converts whole rows to GBK, so a multi-byte character is never split between
  // chunks.
  const auto flush = [&] {
    const std::string gbk = platform::Utf8ToGbkLossy(text);
    out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
    text.clear();
  };

  db::Statement st = db.Prepare(query.Sql);
  st.BindAll(query.Values);
  // The columns are looked up by name. One the query lacks gives -1 and reads as empty text
  // through `value`.
  int field[std::size(kHistoryFields)];
  for (std::size_t i = 0; i < std::size(kHistoryFields); ++i) field[i] = st.ColumnIndex(kHistoryFields[i]);
  int rows = 0;
  while (st.Step()) {
    // Stopping throws before the copy at the end runs, so the chosen file is never touched.
    if (stop.stop_requested()) throw std::runtime_error("export stopped");
    const auto value = [&](int i) { return field[i] < 0 ? std::string() : st.Text(field[i]); };
    THistoryRow row{value(0), value(1), value(2), value(3), value(4),  value(5),
                    value(6), value(7), value(8), value(9), value(10), value(11)};
    AppendHistoryExportRow(text, row, user_dir);
    ++rows;
    // Flushing at 1 MiB keeps memory bounded however many rows the query gives.
    if (text.size() >= (1u << 20)) flush();
    // Progress is posted every 1000 rows, with a final report after the copy.
    if (rows % 1000 == 0 && progress) progress(rows);
  }
  flush();
  // Closing before the state check makes write failures of the buffered tail show up here, before
  // anything is copied.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + part.string());
  std::string error;
  if (!platform::CopyFileAtomically(part, path, &error)) throw std::runtime_error(error);
  if (progress) progress(rows);
  return rows;
}

// ------------------------------------------------------------------ controller

struct TSMSHistoryController::Task {
  std::atomic<bool> Done{false};
  std::jthread Thread;
};

TSMSHistoryController::TSMSHistoryController(Services services, Dispatcher& dispatcher, TSMSHistoryView& view)
    : services_(std::move(services)), dispatcher_(dispatcher), view_(view) {}

// alive_ goes first, so closures already posted find no controller and return. Workers asked to
// stop post nothing more, and clearing the tasks destroys each jthread, which joins it.
TSMSHistoryController::~TSMSHistoryController() {
  alive_.reset();
  for (auto& task : tasks_) task->Thread.request_stop();
  tasks_.clear();  // joins
}

// undelivered_ rises when a worker starts and falls only in the posted closure, on the window
// thread.
bool TSMSHistoryController::Busy() const { return undelivered_ > 0; }

// Destroying a finished task's jthread joins it, which cannot block for long because Done is set
// last.
void TSMSHistoryController::Reap() {
  std::erase_if(tasks_, [](const std::unique_ptr<Task>& t) { return t->Done.load(); });
}

void TSMSHistoryController::RunOnWorker(Work work, const std::uint64_t* generation) {
  Reap();
  auto task = std::make_unique<Task>();
  std::atomic<bool>* done = &task->Done;
  std::weak_ptr<bool> alive = alive_;
  // The generation is read now, on the window thread; the posted closure compares it with the
  // counter's value when it runs.
  const std::uint64_t expected = generation ? *generation : 0;
  ++undelivered_;
  task->Thread = std::jthread([this, work = std::move(work), done, alive, generation, expected,
                               &dispatcher = dispatcher_](std::stop_token stop) {
    std::function<void()> result;
    try {
      // A throwing worker leaves `result` empty, but a closure is still posted, so undelivered_
      // still goes back down.
      result = work(stop);
    } catch (const std::exception& e) {
      if (!stop.stop_requested()) WriteErrorLog(std::string("历史日志: ") + e.what());
    }
    // Only the controller's destructor stops a worker; nothing waits then.
    if (!stop.stop_requested()) {
      dispatcher.Post([this, alive, generation, expected, result = std::move(result)] {
        // The controller, and the generation in it, are looked at only while it lives.
        if (!alive.lock()) return;
        --undelivered_;
        // A result whose generation moved on, meaning a later row change, is dropped after the
        // count is lowered.
        if (result && (!generation || *generation == expected)) result();
      });
    }
    done->store(true);
  });
  tasks_.push_back(std::move(task));
}

// Preset 0 with the given icon. Without a MsgBox the message is not shown.
void TSMSHistoryController::Inform(const std::string& text, int icon) {
  if (services_.MsgBox) services_.MsgBox(text, 0, icon);
}

void TSMSHistoryController::ShowPage(bool history_changed) {
  // The first call always loads; later calls load only when sends changed the history.
  if (shown_ && !history_changed) return;
  shown_ = true;
  const THistoryQueryResult built = BuildHistoryQuery(view_.Filter(), DayOf(services_.Clock()));
  // A range the bar cannot give yet keeps the list as it is.
  if (built.Query) Load(*built.Query, row_ ? row_->ID : std::string());
}

// A refusal is shown as a warning. A missing date also puts the focus on the start date. A loaded
// list starts at its first row.
void TSMSHistoryController::Find() {
  const THistoryQueryResult built = BuildHistoryQuery(view_.Filter(), DayOf(services_.Clock()));
  if (!built.Query) {
    Inform(built.Refusal, kMsgIconWarning);
    if (built.RefusedForMissingDate) view_.FocusDateStart();
    return;
  }
  Load(*built.Query, {});
}

// Navigation and the history buttons come back on even when no query exists yet.
void TSMSHistoryController::Reload(std::optional<std::string> id) {
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(true);
  view_.SetHistoryButtons(true);
  if (!query_) return;
  Load(*query_, id ? *id : (row_ ? row_->ID : std::string()));
}

// The status is kept in reload_status_ so that the row changes of the reload repeat it. RowsLoaded
// or RowsFailed clears it. Without a query no load follows, so it is cleared at once but still
// shown.
void TSMSHistoryController::ReloadWithStatus(const std::string& text, THistoryStatusKind kind) {
  reload_status_.emplace(text, kind);
  Reload();
  if (!query_) reload_status_.reset();
  view_.ShowHistoryStatus(text, kind);
}

// query_ is stored before the view loads, so Reload, Refresh and Export use the latest query.
void TSMSHistoryController::Load(const THistoryQuery& query, const std::string& select_id) {
  query_ = query;
  view_.ShowSendTotal("正在查询历史日志，请稍候...");
  view_.LoadRows(query, select_id);
}

// While an export or a refresh runs, the footer keeps the text they set.
void TSMSHistoryController::RowsLoaded(int) {
  reload_status_.reset();
  if (!exporting_ && !refreshing_) view_.ShowSendTotal("");
}

void TSMSHistoryController::RowsFailed(const std::string& message) {
  reload_status_.reset();
  WriteErrorLog("历史日志查询失败: " + message);
  view_.ShowSendTotal("历史日志查询失败：" + message);
}

void TSMSHistoryController::SetRowButtons(const THistoryButtons& buttons) {
  buttons_ = buttons;
  view_.SetRowButtons(buttons);
}

// row_ follows the selection even during an export, so ResendButton uses the current row. The
// details and buttons catch up only when a later row change arrives.
void TSMSHistoryController::RowChanged(const std::optional<THistoryRow>& row) {
  if (reload_status_) {
    view_.ShowHistoryStatus(reload_status_->first, reload_status_->second);
  } else {
    view_.ShowHistoryStatus("", THistoryStatusKind::kPlain);
  }
  row_ = row;
  if (exporting_) return;
  ++details_generation_;  // what an earlier row's worker finds is dropped
  if (!row) {
    SetRowButtons({});
    view_.ShowDetails("", "");
    return;
  }
  // Until the send log has told whether a group has uncertain tasks, its
  // row allows what a group with some allows.
  SetRowButtons(HistoryRowRules(*row, true));
  const std::string time = row->SendTime.empty() ? std::string() : "(" + row->SendTime + ")";
  view_.ShowDetails(time, "");
  ShowDetailsOf(*row);
}

// The service values are copied into the lambda, so the worker never reads services_ from its own
// thread.
void TSMSHistoryController::ShowDetailsOf(const THistoryRow& row) {
  const auto open = services_.OpenWorkerDb;
  const std::string user_dir = services_.UserDir;
  const TStatusNameList* names = services_.StatusNames ? services_.StatusNames : &NoNames();
  RunOnWorker(
      [this, row, open, user_dir, names](std::stop_token stop) -> std::function<void()> {
        std::string text;
        bool uncertain = false;
        THistoryRow shown = row;
        bool recounted = false;
        try {
          // The worker's own connection. InterruptOn lets the destructor's stop cut a long
          // statement short.
          db::Connection db = open();
          db.InterruptOn(stop);
          TSMSDataLog log(db, user_dir);
          if (row.SendMark == "New") uncertain = log.HasUncertainTasks(row.ID);
          // Only "Old" records are folded, and `shown` carries the counts the fold wrote.
          recounted = row.SendMark == "Old" && FoldRecord(db, user_dir, shown, stop);
          text = BuildHistoryDetails(shown, log, user_dir, *names);
        } catch (const std::exception& e) {
          // A stopped worker returns no closure, so the posted closure has nothing to run.
          if (stop.stop_requested()) return {};
          WriteErrorLog(std::string("历史日志明细: ") + e.what());
          text = LogFileFailed();
        }
        return [this, shown, text = std::move(text), uncertain, recounted] {
          // This replaces the provisional buttons with ones based on the real uncertain-task
          // answer and the folded counts.
          SetRowButtons(HistoryRowRules(shown, uncertain));
          view_.ShowDetails(shown.SendTime.empty() ? std::string() : "(" + shown.SendTime + ")", text);
          // The list shows the counts the fold gave the record.
          if (recounted && query_) Load(*query_, shown.ID);
        };
      },
      &details_generation_);
}

// Of the kinds the query yields, only "短信发送" and "WapPush" reach the status menu.
void TSMSHistoryController::StatusButton(const THistoryRow& row) {
  if (row.Types == "个性化" || row.Types == "彩信发送" || row.Types == "数据营销" || row.Types == "生日短信") {
    Inform("彩信发送，个性化发送、数据营销和生日短信请您查看本地详细信息！", kMsgIconInformation);
    return;
  }
  view_.ShowStatusMenu(row);
}

// Settings, pid and clock are read here on the window thread; the worker only looks up the ids and
// builds the link.
void TSMSHistoryController::OpenStatusPage(const THistoryRow& row, TPortalLinks::TStatusKind kind) {
  const auto open = services_.OpenWorkerDb;
  const std::string user_dir = services_.UserDir;
  const TServerSettings settings = services_.Settings ? services_.Settings() : TServerSettings{};
  const std::string pid = services_.Pid ? services_.Pid() : std::string();
  const TUnixClock clock = services_.UnixClock;
  const std::string id = row.ID;
  RunOnWorker([this, open, user_dir, settings, pid, clock, id, kind](std::stop_token stop) -> std::function<void()> {
    std::string link;
    try {
      db::Connection db = open();
      db.InterruptOn(stop);
      TSMSDataLog log(db, user_dir);
      // The service knows a send by its message ids; without them there is
      // nothing to look up.
      const std::string ids = log.GetGroupMsgZUr(id);
      if (!ids.empty()) link = TPortalLinks(settings, clock).GetStatusPageURL(pid, ids, kind);
    } catch (const std::exception& e) {
      if (stop.stop_requested()) return {};
      WriteErrorLog(std::string("历史日志状态链接: ") + e.what());
    }
    // An empty link, whether no ids or a failure, warns the user. A missing OpenLink counts as not
    // opened, and the address is offered to copy when ShowLinkNotOpened exists.
    return [this, link] {
      if (link.empty()) {
        Inform("查询失败，请稍候重试！", kMsgIconWarning);
      } else if ((!services_.OpenLink || !services_.OpenLink(link)) && services_.ShowLinkNotOpened) {
        services_.ShowLinkNotOpened(link);
      }
    };
  });
}

// Only a current "New" row with a send-status object goes ahead.
void TSMSHistoryController::FetchFailFiles() {
  if (!row_ || row_->SendMark != "New" || !services_.Status || !services_.Status()) return;
  const auto open = services_.OpenWorkerDb;
  const std::string user_dir = services_.UserDir;
  const std::string group = row_->ID;
  // Exceptions here are not caught locally; RunOnWorker logs them and posts a closure that does
  // nothing.
  RunOnWorker([this, open, user_dir, group](std::stop_token stop) -> std::function<void()> {
    db::Connection db = open();
    db.InterruptOn(stop);
    TSMSDataLog log(db, user_dir);
    if (log.GetFailFiles(group).empty()) return {};
    return [this, group] {
      // The status object is fetched again on the window thread, because it may have gone while
      // the worker ran.
      TSMSSendStatus* status = services_.Status();
      if (!status) return;
      view_.SetHistoryButtons(false);
      std::weak_ptr<bool> alive = alive_;
      // Both callbacks check the weak flag, since the status object may call them after this
      // controller is gone.
      status->SetOnFailFile([this, alive](const std::string& fetched) {
        if (!alive.lock()) return;
        // The reload makes the row with the id the callback passes the current one.
        Reload(fetched);
      });
      status->SetOnError([this, alive](const std::string& message) {
        if (!alive.lock()) return;
        view_.SetHistoryButtons(true);
        view_.ShowHistoryStatus(message, THistoryStatusKind::kFail);
      });
      // A fetch that does not start gives the buttons back at once, because no callback will.
      if (!status->FetchFailFiles(group)) view_.SetHistoryButtons(true);
    };
  });
}

void TSMSHistoryController::Refresh() {
  TSMSSendStatus* status = services_.Status ? services_.Status() : nullptr;
  // A second "刷新" while one runs, or one before any query, does nothing.
  if (!status || !query_ || refreshing_) return;
  refreshing_ = true;
  status->SetRefreshing(true);
  status->SetQueryAll(true);
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(false);
  view_.SetHistoryButtons(false);
  view_.ShowSendTotal("正在刷新纪录，请稍候...");
  std::weak_ptr<bool> alive = alive_;
  status->SetOnQueryDone([this, alive, status] {
    // The status object's settings go back to what its timer uses, even
    // when the page has gone meanwhile.
    status->SetQueryAll(false);
    status->SetRefreshing(false);
    status->SetBeginDate(std::nullopt);
    status->SetEndDate(std::nullopt);
    // The status object has been reset above before this check, so its timer's settings come back
    // even when the page is gone.
    if (!alive.lock()) return;
    refreshing_ = false;
    view_.ShowSendTotal("");
    Reload();
    if (services_.RefreshBalance) services_.RefreshBalance();
  });
  // The query's days, from 00:00:00 of the first to 23:59:59 of the last.
  const auto at = [](year_month_day d, int hour, int minute, int second) {
    return TLocalTime{static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                      static_cast<int>(static_cast<unsigned>(d.day())), hour, minute, second};
  };
  status->SetBeginDate(at(query_->Begin, 0, 0, 0));
  status->SetEndDate(at(query_->End, 23, 59, 59));
  // A query still running reports to the callback just set.
  status->StartQuery();
}

void TSMSHistoryController::Export(int rows) {
  if (exporting_) return;
  // `rows` is what the list shows now. Zero rows, or no query yet, refuses with a message.
  if (!query_ || rows <= 0) {
    Inform("请您先查询出历史日志再进行导出操作！", kMsgIconInformation);
    return;
  }
  // Without a MsgBox nothing is exported. Only the first button of the OK/Cancel preset goes on.
  if (!services_.MsgBox ||
      services_.MsgBox("您确认导出当前的历史日志信息？", kMsgPresetOkCancel, kMsgIconQuestion) != kMsgFirstButton)
    return;
  const std::optional<std::string> path = services_.AskExportFile ? services_.AskExportFile("历史日志") : std::nullopt;
  if (!path || path->empty()) return;

  exporting_ = true;
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(false);
  view_.SetHistoryButtons(false);
  view_.ShowSendTotal("正在导出资料，请稍后...");
  // The bar's maximum is the shown row count, and the worker reports progress against it.
  view_.ShowHistoryProgress(0, rows, true);
  const auto open = services_.OpenWorkerDb;
  const std::string user_dir = services_.UserDir;
  const TLocalTime now = services_.Clock();
  const THistoryQuery query = *query_;
  std::weak_ptr<bool> alive = alive_;
  RunOnWorker([this, open, user_dir, now, query, path = *path, rows, alive,
               &dispatcher = dispatcher_](std::stop_token stop) -> std::function<void()> {
    try {
      db::Connection db = open();
      db.InterruptOn(stop);
      // Progress is posted to the window thread and shown only while the controller lives and the
      // export still runs.
      const auto progress = [&](int written) {
        dispatcher.Post([this, alive, written, rows] {
          if (alive.lock() && exporting_) view_.ShowHistoryProgress(written, rows, true);
        });
      };
      WriteHistoryExport(db, query, user_dir, now, path, progress, stop);
      return [this] { EndExport({}); };
    } catch (const std::exception& e) {
      // A stopped export posts no closure; otherwise every failure ends the export with its
      // message.
      if (stop.stop_requested()) return {};
      // An exception with an empty message is reported as "未知错误".
      return [this, message = std::string(e.what())] { EndExport(message.empty() ? "未知错误" : message); };
    }
  });
}

void TSMSHistoryController::EndExport(const std::string& error) {
  // exporting_ is cleared before SelectFirstRow, so a row change it brings builds details and
  // buttons again.
  exporting_ = false;
  view_.ShowHistoryProgress(0, 0, false);
  view_.ShowSendTotal("");
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(true);
  view_.SetHistoryButtons(true);
  view_.SelectFirstRow();
  if (error.empty()) {
    Inform("历史日志导出成功！", kMsgIconInformation);
  } else {
    WriteErrorLog("历史日志导出失败: " + error);
    Inform("历史日志导出失败：" + error, kMsgIconError);
  }
}

void TSMSHistoryController::ResendButton() {
  // buttons_ may still hold the provisional rules set in RowChanged, which for a "New" row keep
  // resend off until the details worker has answered.
  if (row_ && buttons_.ResendEnabled && services_.Resend) services_.Resend(*row_);
}

}  // namespace quillon
