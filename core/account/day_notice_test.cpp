/*
 * Tests the day notice in three layers: the birthday queries, the notice that gathers them with
 * today's festival, and the worker that delivers the notice. Each test writes a fresh customer
 * database from the program's template, fills it through short-lived connections, and then reads
 * it through one connection of its own. The worker test sets a fixed clock through the account
 * environment. It receives callbacks only while it pumps the window dispatcher on its own thread.
 */
#include "core/account/day_notice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/account/account_threads.h"
#include "core/db/data_module.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A user database made from the program's own template, with customers
// born on the given dates ("" stores NULL).
class CustomerDb {
 public:
  CustomerDb() {
    // The name joins the process id and a counter that grows with each object, so CustomerDb
    // objects in one run, or in test processes running side by side, never share a file.
    path_ = fs::temp_directory_path() /
            ("quillon-day-notice-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".db");
    // The temporary stream writes the template bytes as the whole file and closes at the end of
    // the statement, so the file is complete before any Open.
    std::ofstream(path_, std::ios::binary) << TemplateDatabase();
  }
  ~CustomerDb() {
    // Removes the database together with the write-ahead-log and shared-memory files that SQLite
    // may leave beside it; removing a file that is not there only returns false.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path_.string() + suffix);
  }

  db::Connection Open() const { return db::Connection::Open(path_.string(), db::OpenMode::ReadWrite); }

  // Each Add opens and drops its own connection, so the row is written before the test opens the
  // connection it queries through.
  void Add(const std::string& name, const std::string& number, const std::string& birth) {
    db::Connection db = Open();
    // An empty `birth` becomes a default db::Value, which gives the NULL that the class comment
    // names.
    db.Execute("insert into t_PhoneList (GroupID, PhoneNum, Cust_name, Cust_birth) values (0, ?, ?, ?)",
               {number, name, birth.empty() ? db::Value() : db::Value(birth)});
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(DayNotice, BirthdaysOfTodayTomorrowAndNextWeek) {
  CustomerDb customers;
  customers.Add("Today", "13800000001", "1980-03-15");
  // The stored time of day is ignored, since only month and day are compared: 03.16 is tomorrow.
  customers.Add("Tomorrow", "13800000002", "1990-03-16 08:30:00");
  // Its day matches 03.15, but the year 1899 marks the empty date, so it must stay out of today's
  // list.
  customers.Add("EmptyDate", "13800000003", "1899-03-15");
  customers.Add("NoDate", "13800000004", "");
  // Monday 18 and Sunday 24 March are the edges of the week; After (25) and Before (17) fall just
  // outside it, and EmptyInWeek lies inside it but is dated 1899.
  customers.Add("Monday", "13800000005", "1970-03-18");
  customers.Add("Sunday", "13800000006", "2001-03-24");
  customers.Add("After", "13800000007", "1975-03-25");
  customers.Add("Before", "13800000008", "1975-03-17");
  customers.Add("EmptyInWeek", "13800000009", "1899-03-20");
  db::Connection db = customers.Open();

  // Friday 2024-03-15: seven days ahead lies in the week of 18 to 24 March.
  const year_month_day today{2024y, March, 15d};
  TNamesAndNumbers t = QueryBirthdays(db, TBirthdayKind::Today, today);
  EXPECT_EQ(t.Names, "Today");
  EXPECT_EQ(t.Numbers, "13800000001");
  EXPECT_EQ(QueryBirthdays(db, TBirthdayKind::NextDay, today).Names, "Tomorrow");
  TNamesAndNumbers week = QueryBirthdays(db, TBirthdayKind::NextWeek, today);
  // The list is comma-separated with no spaces, and Numbers follows the same order as Names.
  EXPECT_EQ(week.Names, "Monday,Sunday");
  EXPECT_EQ(week.Numbers, "13800000005,13800000006");
}

TEST(DayNotice, NextWeekAcrossNewYear) {
  CustomerDb customers;
  customers.Add("Dec29", "1", "1980-12-29");
  customers.Add("Dec30", "2", "1980-12-30");
  customers.Add("Dec31", "3", "1980-12-31");
  customers.Add("Jan01", "4", "1980-01-01");
  customers.Add("Jan05", "5", "1980-01-05");
  customers.Add("Jan06", "6", "1980-01-06");
  customers.Add("Jun15", "7", "1980-06-15");
  customers.Add("EmptyJan", "8", "1899-12-30");
  db::Connection db = customers.Open();
  struct Case {
    year_month_day today;
    const char* names;
  } cases[] = {
      // Seven days ahead is 2025-01-02: the week of 30 December to 5 January.
      {{2024y, December, 26d}, "Dec30,Dec31,Jan01,Jan05"},
      // Seven days ahead is Friday 2027-01-01, in the week that began on 28 December.
      {{2026y, December, 25d}, "Dec29,Dec30,Dec31,Jan01"},
  };
  for (const Case& c : cases) {
    // The year goes into the failure message to show which case failed.
    EXPECT_EQ(QueryBirthdays(db, TBirthdayKind::NextWeek, c.today).Names, c.names)
        << static_cast<int>(c.today.year());
  }
}

TEST(DayNotice, FestivalAndFlags) {
  CustomerDb customers;
  customers.Add("Li", "13800000001", "1980-01-01");
  db::Connection db = customers.Open();

  // Li's 01.01 is today. Seven days from Monday 1 January is 8 January, so the week runs from 8 to
  // 14 January and holds nobody; tomorrow (01.02) holds nobody either.
  TNoticeInfo notice = CollectDayNotice(db, {2024y, January, 1d});
  EXPECT_TRUE(notice.HasFestival);
  EXPECT_EQ(notice.FestivalText, "元旦");
  EXPECT_TRUE(notice.HasBirthdaysToday);
  EXPECT_EQ(notice.TodayNames, "Li");
  EXPECT_FALSE(notice.HasBirthdaysTomorrow);
  EXPECT_FALSE(notice.HasBirthdaysNextWeek);

  notice = CollectDayNotice(db, {2024y, February, 10d});
  EXPECT_EQ(notice.FestivalText, "春节");
  EXPECT_FALSE(notice.HasBirthdaysToday);

  // Tuesday 5 March is not a festival. Li's 05.20 is neither today nor tomorrow, and it falls
  // outside the week of 11 to 17 March, so every flag is false.
  EXPECT_FALSE(CollectDayNotice(db, {2024y, March, 5d}).Any());
}

TEST(DayNoticeThread, CallsBackOnlyWhenItFoundSomething) {
  CustomerDb customers;
  customers.Add("Li", "13800000001", "1980-05-20");
  Shared<T3GInfo> login;
  Shared<TServerSettings> settings;
  TStatusNameList states;
  QueueDispatcher window;
  TLocalTime now{2024, 5, 20, 9, 0, 0};
  TAccountEnv env{login, settings, states, window, [&] { return customers.Open(); }};
  // The clock reads `now` by reference, so a worker started after `now` changes sees the new day.
  env.Clock = [&] { return now; };

  TAccountThreads threads(env);
  std::optional<TNoticeInfo> found;
  auto run = [&] {
    found.reset();
    // A start replaces any earlier day-notice worker; the callback only records what it is given.
    threads.StartDayNoticeThread([&](const TNoticeInfo& n) { found = n; });
  };
  run();
  // The callback arrives through the dispatcher, so `found` is written on this thread and only
  // while RunUntil runs the queued work.
  ASSERT_TRUE(window.RunUntil([&] { return found.has_value(); }));
  EXPECT_EQ(found->TodayNames, "Li");
  // The record is updated before the callback runs, so it already holds the same names.
  EXPECT_EQ(threads.Notice().TodayNames, "Li");

  // A plain day: the worker ends without a call.
  now = {2024, 3, 5, 9, 0, 0};
  bool called = false;
  // A worker starts at construction; this one is built directly to check its own Finished().
  TDayNoticeThread plain(env, [&](const TNoticeInfo&) { called = true; });
  ASSERT_TRUE(window.RunUntil([&] { return plain.Finished(); }));
  // Any delivery the worker queued before it finished runs here, so `called` staying false shows
  // that nothing was queued at all.
  window.RunPending();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quillon
