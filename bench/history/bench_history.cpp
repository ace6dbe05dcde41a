// bench_history: the send history page driven through the real window on
// the offscreen platform, over a user database of 1,000,000 send-log rows
// (250,000 send groups of two packets of two pages, over one year) and
// 100,000 rows of the older per-send table.
//
//  1. "本月", a one-year "任意时间段" and the year with a content filter,
//     each from the click on "查找" until the grid has painted its first
//     rows. Yardstick: the sqlite3 shell's work on the same select with the
//     same values (written into its text) on the same file, its output
//     sent to /dev/null, done in this process (support/sqlite_yardstick.h).
//     Both sides then run in one process with the same SQLite, the same
//     page cache and a connection opened afresh, and neither pays for a
//     process start: the ratio is what the page adds to the query. Goal: at
//     most 1.5 times the yardstick.
//  2. The details of an older group send whose send-list file holds
//     100,000 numbers, 50,000 of them sent, from the row becoming current
//     until the details pane shows the 50,000 unsent numbers. Yardstick:
//     `sort` of both lists and `comm -23` of the sorted lists, the unsent
//     numbers to /dev/null. Goal: no slower than the yardstick.
//
// For each step the longest stall of the window thread while the query
// ran, the model filled and the first screen painted (bench/support/
// window_stall.h) is printed against its goal of 100 ms. Every figure is
// the median of 5 runs, ours and the yardstick's in turns.
//
//   bench_history     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/history/sms_history_page.h"
#include "core/db/data_module.h"
#include "gui/line_list_edit.h"
#include "gui/qt_dispatcher.h"
#include "gui/query_rows_model.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using namespace std::chrono;
constexpr int kRuns = bench::kMinRuns;
constexpr int kGroups = 250000;
constexpr int kOldRows = 100000;
constexpr int kListNumbers = 100000;
constexpr double kQueryRatio = 1.5;
const year_month_day kToday = year{2024} / May / day{31};

std::string DayText(sys_days d) {
  const year_month_day ymd(d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// The SendTime of the n-th of `count` sends spread over the year up to today.
std::string SendTime(long long n, long long count) {
  const sys_days first = sys_days(kToday) - days(365);
  const long long seconds = n * 366LL * 86400 / count;
  const sys_days d = first + days(seconds / 86400);
  const long long s = seconds % 86400;
  char time[16];
  std::snprintf(time, sizeof time, " %02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return DayText(d) + time;
}

const char* const kContents[] = {"周末全场八折，欢迎光临", "会员日满100减20，详询门店", "新品上市，到店有礼",
                                 "您的订单已发货，请注意查收", "年中大促，全场五折起"};

void Fill(db::Connection& db) {
  db::Transaction tx(db);
  auto task = db.Prepare(
      "insert into v_SMS_SendNew (MsgID, TaskID, TaskFile, GroupID, Content, SendURL, SendTime, SchTime, sms_type,"
      " SendMobiles, SuccMobiles, FailMobiles, UndealtMobiles, SendAgainMobiles, IsSend, FailFile)"
      " values (?, ?, ?, ?, ?, '', ?, '', ?, ?, ?, ?, 0, 0, 1, '')");
  char id[48];  // room for any int in each field, which the compiler checks
  for (int g = 0; g < kGroups; ++g) {
    std::snprintf(id, sizeof id, "%032X", g);
    const std::string group = id;
    const std::string time = SendTime(g, kGroups);
    const char* type = g % 20 == 0 ? "Market" : g % 10 == 0 ? "WapPush" : "GroupSend";
    const char* content = kContents[g % std::size(kContents)];
    for (int part = 0; part < 4; ++part) {
      std::snprintf(id, sizeof id, "%030X%02d", g, part);
      const int fail = (g + part) % 7 == 0 ? 3 : 0;
      task.BindAll({id, "T" + group, id, group, content, time, type, 1000, 1000 - fail, fail});
      task.Execute();
    }
  }
  auto old = db.Prepare(
      "insert into v_SMS_Send (ID, phone_file, content, Mark, cnt_success, cnt_Fail, SendTime, Readed, sms_type,"
      " sendResult, ScheduleDate) values (?, ?, ?, '【商家】', ?, ?, ?, '1', ?, '0', '')");
  const char* old_types[] = {"GroupSend", "CustPerson", "CustBirth", "mmsSend"};
  for (int i = 1; i <= kOldRows; ++i) {
    old.BindAll({i, "list" + std::to_string(i), kContents[i % std::size(kContents)], 50, i % 9 == 0 ? 2 : 0,
                 SendTime(i, kOldRows), old_types[i % std::size(old_types)]});
    old.Execute();
  }
  tx.Commit();
}

// The numbers of the big send list, in an order that is not sorted; every
// other one was sent.
std::vector<std::string> ListNumbers() {
  std::vector<std::string> numbers;
  numbers.reserve(kListNumbers);
  for (long long i = 0; i < kListNumbers; ++i) numbers.push_back(std::to_string(13000000000LL + i * 7919 % 100003));
  return numbers;
}

// The statement with its values written into its text, as one would give
// it to the sqlite3 shell.
std::string Inline(const THistoryQuery& query) { return bench::InlineValues(query.Sql, query.Values); }

struct Step {
  std::vector<double> ours, yardstick, stalls;
};

}  // namespace

int main(int argc, char** argv) {
  bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  bench::BenchHome home;
  const std::string& user = home.User();
  bench::Verdicts verdicts;
  bool ok = true;
  {
    TDataM& data = home.Data();
    if (!home.StartDatabases()) return 2;
    auto start = steady_clock::now();
    Fill(data.ASQLite3DB());
    // The big send list of one older group send, found by its content.
    const std::vector<std::string> numbers = ListNumbers();
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < numbers.size(); i += 2) sent.push_back(numbers[i]);
    data.ASQLite3DB().Execute(
        "insert into v_SMS_Send (ID, phone_file, content, Mark, cnt_success, cnt_Fail, SendTime, Readed, sms_type,"
        " sendResult, ScheduleDate) values (?, 'big', '大名单通知', '', ?, ?, ?, '1', 'GroupSend', '0', '')",
        {kOldRows + 1, static_cast<int>(sent.size()), kListNumbers - static_cast<int>(sent.size()),
         SendTime(kOldRows / 2, kOldRows)});
    data.ASQLite3DB().Checkpoint();
    {
      fs::create_directories(user + "sms");
      std::ofstream list(user + "sms/big.lst", std::ios::binary);
      std::string all_line, sent_line;
      for (const std::string& n : numbers) (all_line += n) += ';';
      for (const std::string& n : sent) (sent_line += n) += ';';
      list << "[SMSNo]\r\nDestNo=" << all_line << "\r\n[SuccNo]\r\nDestNo=" << sent_line << "\r\n";
      std::ofstream all(home / "all.txt"), done(home / "sent.txt");
      for (const std::string& n : numbers) all << n << '\n';
      for (const std::string& n : sent) done << n << '\n';
    }
    std::printf("fixture: %d send-log rows, %d older records, made in %.1f s\n", kGroups * 4, kOldRows + 1,
                bench::SecondsSince(start));
    const std::string db_file = home.DbFile();

    QtDispatcher window;
    TSMSHistoryController::Services s;
    s.OpenWorkerDb = [&data] { return data.OpenWorkerConnection(); };
    s.UserDir = user;
    s.Clock = [] { return TLocalTime{2024, 5, 31, 12, 0, 0}; };
    s.MsgBox = [](const std::string&, int, int) { return 1; };
    TfrmSMSHistory page(std::move(s), window);
    page.resize(980, 680);
    page.show();
    ok = QTest::qWaitForWindowExposed(&page) && ok;
    page.ShowPage(false);
    auto idle = [&] { return !page.Rows().IsLoading() && !page.Controller().Busy(); };
    ok = bench::WaitInEventLoop(idle) && ok;
    bench::WindowStallProbe probe;

    // 1. The three queries.
    struct Query {
      const char* what;
      int period;
      const char* content;
    };
    const Query queries[] = {{"本月", 2, ""}, {"任意时间段, one year", 3, ""}, {"任意时间段, one year, content \"八折\"", 3, "八折"}};
    page.DateStart->setDate(QDate(2023, 6, 1));
    page.DateEnd->setDate(QDate(2024, 5, 31));
    for (const Query& q : queries) {
      page.cboTime->setCurrentIndex(q.period);
      page.edtContent->setText(QString::fromUtf8(q.content));
      const THistoryQueryResult built = BuildHistoryQuery(page.Filter(), kToday);
      if (!built.Query) return 2;
      const std::string shell_sql = Inline(*built.Query);
      Step step;
      long shell_rows = 0;
      for (int run = 0; run < kRuns; ++run) {
        QApplication::processEvents();
        probe.Start();
        const auto clicked = steady_clock::now();
        page.btnFind->click();
        ok = bench::WaitInEventLoop([&] { return page.Rows().RowCount() > 0 || !page.Rows().IsLoading(); }) && ok;
        page.GridSMSLogDB->viewport()->repaint();
        step.ours.push_back(duration<double, std::milli>(steady_clock::now() - clicked).count());
        ok = bench::WaitInEventLoop(idle) && ok;
        QApplication::processEvents();
        probe.Stop();
        step.stalls.push_back(probe.LongestMs());

        const auto shell = steady_clock::now();
        shell_rows = bench::SqliteShellSelect(db_file, shell_sql);
        step.yardstick.push_back(duration<double, std::milli>(steady_clock::now() - shell).count());
      }
      const bool same = shell_rows == page.Rows().RowCount() && shell_rows > 0;
      verdicts.Holds(std::string(q.what) + ": the list shows the shell's " + std::to_string(shell_rows) + " rows",
                     same);
      verdicts.TimeRatio(std::string(q.what) + ": click until the first rows show", bench::Median(step.ours),
                         "sqlite3 shell's select of all rows, in process", bench::Median(step.yardstick), kQueryRatio);
      verdicts.AtMost("  longest window stall until the list is whole and painted", bench::Median(step.stalls),
                      bench::kStallGoalMs, "ms");
      std::printf("  (the worst of the %d runs: %.2f ms)\n", kRuns,
                  *std::max_element(step.stalls.begin(), step.stalls.end()));
    }

    // 2. The details of the big older record.
    page.cboTime->setCurrentIndex(3);
    page.edtContent->setText(QStringLiteral("大名单"));
    page.btnFind->click();
    ok = bench::WaitInEventLoop(idle) && page.Rows().RowCount() == 1 && ok;
    const int expected_lines = 11 + kListNumbers / 2;  // the heads, the numbers, an empty last line
    Step details;
    for (int run = 0; run < kRuns; ++run) {
      page.GridSMSLogDB->setCurrentIndex({});
      ok = bench::WaitInEventLoop(idle) && ok;
      QApplication::processEvents();
      probe.Start();
      const auto chosen = steady_clock::now();
      page.GridSMSLogDB->setCurrentIndex(page.Rows().index(0, 0));
      ok = bench::WaitInEventLoop([&] { return idle() && page.MemoLog->lineCount() >= expected_lines; }, 60000) && ok;
      page.MemoLog->viewport()->repaint();
      details.ours.push_back(duration<double, std::milli>(steady_clock::now() - chosen).count());
      probe.Stop();
      details.stalls.push_back(probe.LongestMs());

      const auto yard = steady_clock::now();
      const std::vector<std::string> c{"LC_ALL=C"};
      ok = bench::RunQuiet({"sort", (home / "all.txt").string()}, (home / "all.sorted").c_str(), c) && ok;
      ok = bench::RunQuiet({"sort", (home / "sent.txt").string()}, (home / "sent.sorted").c_str(), c) && ok;
      ok = bench::RunQuiet({"comm", "-23", (home / "all.sorted").string(), (home / "sent.sorted").string()},
                           "/dev/null", c) &&
           ok;
      details.yardstick.push_back(duration<double, std::milli>(steady_clock::now() - yard).count());
    }
    const bool listed = page.MemoLog->lineCount() == expected_lines &&
                        page.MemoLog->lineText(9) == QStringLiteral("[失败号码] = 50000 个");
    verdicts.Holds("the details list the 50000 unsent numbers", listed);
    verdicts.TimeRatio("details of a send list of 100000 numbers, 50000 sent", bench::Median(details.ours),
                       "sort of both lists + comm -23", bench::Median(details.yardstick), 1.0);
    verdicts.AtMost("  longest window stall until they show", bench::Median(details.stalls), bench::kStallGoalMs,
                    "ms");
    verdicts.Holds("every step ended", ok);
  }
  return verdicts.ExitStatus();
}
