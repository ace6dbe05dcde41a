#include "core/db/sent_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <stop_token>

#include "core/config/fast_ini_file.h"
#include "core/db/user_files.h"
#include "db_test_util.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quillon::testing::ReadAll;
using quillon::testing::TempDir;
using quillon::testing::WriteAll;

constexpr const char* kRun = "0123456789abcdef0123456789abcdef";
const std::string n1 = "13800000001", n2 = "13800000002", n3 = "13800000003";

std::string Head(const std::string& id, const std::string& name, const std::string& run = kRun) {
  return JournalLine('#', id + "\t" + name + "\t" + run);
}

// A file limit stands for a full disk while `f` runs: writes past `bytes`
// fail part-way.
template <typename F>
auto WithFileLimit(std::size_t bytes, F&& f) {
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto result = f();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, SIG_DFL);
  return result;
}

class SentJournalTest : public ::testing::Test {
 protected:
  // A record of three numbers, the first one sent.
  std::string NewRecord(const std::string& name = "journal.lst") {
    const std::string path = dir_.dir() + "Data/u1/sms/" + name;
    fs::remove(SentJournalPath(path));
    fs::remove(path);
    EXPECT_TRUE(WriteSendListFile(path, {{n1, "a", "x", ""}, {n2, "b", "y", ""}, {n3, "c", "z", ""}}));
    EXPECT_TRUE(WriteIniSection(path, "SuccNo", "DestNo", "1", n1));
    return path;
  }
  TempDir dir_;
};

struct States {
  std::vector<std::string> sent, not_sent, uncertain;
};

void ExpectStates(const std::string& path, const States& expect) {
  EXPECT_EQ(GetSentNumbers(path), expect.sent);
  EXPECT_EQ(GetUnsentNumbers(path), expect.not_sent);
  EXPECT_EQ(GetUncertainNumbers(path), expect.uncertain);
  const auto size = [](const std::vector<std::string>& v) { return static_cast<long long>(v.size()); };
  EXPECT_EQ(CountSendList(path), (TSendListCounts{size(expect.sent), size(expect.not_sent), size(expect.uncertain)}));
}

// Every reader of a record (the resend's numbers, the history's details and
// counts) gives each number one state, whatever the journal a send that
// died left holds: what the provider took is sent, what never left or was
// refused is not sent, and what left without an answer, or what a damaged
// line may name, is uncertain: never hidden as sent, never offered as
// unsent. Folded into the file, every number keeps its state.
TEST_F(SentJournalTest, EveryReaderGivesEachNumberOneState) {
  const std::string nul(1, '\0');
  // A whole line, then the same with one byte changed.
  const auto line = [](char kind, const std::string& text) { return JournalLine(kind, text); };
  const auto damaged = [](std::string l, std::size_t at, char to) {
    l[at] = to;
    return l;
  };
  const std::string head = Head("9", "journal.lst");
  struct Case {
    const char* name;
    std::string journal;
    States expect;  // after SuccNo's n1
  } cases[] = {
      {"no journal", "", {{n1}, {n2, n3}, {}}},
      {"a step in flight", head + line('+', n2), {{n1}, {n3}, {n2}}},
      {"a step taken", head + line('+', n2) + line('=', n2), {{n1, n2}, {n3}, {}}},
      {"a step refused or never left", head + line('+', n2) + line('-', n2), {{n1}, {n2, n3}, {}}},
      {"refused, then in flight again", head + line('+', n2) + line('-', n2) + line('+', n2), {{n1}, {n3}, {n2}}},
      {"a batch taken", head + line('+', n2 + ";" + n3) + line('=', n2 + ";" + n3), {{n1, n2, n3}, {}, {}}},
      {"a number sent stays sent", head + line('+', n1 + ";" + n3), {{n1}, {n2}, {n3}}},
      {"without a head", line('+', n2) + line('=', n2) + line('+', n3), {{n1, n2}, {}, {n3}}},
      {"a number of no record here", head + line('+', "13999999999"), {{n1}, {n2, n3}, {}}},
      {"a journal of another record", Head("9", "other.lst") + line('+', n2), {{n1}, {n2, n3}, {}}},
      {"lines under another record's head",
       head + line('+', n2) + Head("7", "other.lst") + line('+', n3), {{n1}, {n3}, {n2}}},
      {"CR LF line ends", head + line('+', n2).insert(line('+', n2).size() - 1, "\r"), {{n1}, {n3}, {n2}}},
      // Damage: what a damaged line may name is uncertain, unless a whole
      // line says it was taken.
      {"a kind byte turned into #", head + damaged(line('+', n2), 0, '#'), {{n1}, {}, {n2, n3}}},
      {"a kind byte turned into -", head + damaged(line('+', n2), 0, '-'), {{n1}, {}, {n2, n3}}},
      {"a damaged refusal", head + line('+', n2) + damaged(line('-', n2), 0, '='), {{n1}, {}, {n2, n3}}},
      {"a damaged taken line under a whole one", head + line('+', n2) + line('=', n2) + damaged(line('=', n2), 3, '7'),
       {{n1, n2}, {n3}, {}}},
      {"a damaged head", damaged(head, 2, 'X') + line('+', n2) + line('=', n2), {{n1, n2}, {n3}, {}}},
      {"a head's name changed into other bytes", damaged(head, 4, 'Q') + line('+', n2), {{n1}, {n3}, {n2}}},
      {"a ; turned into NUL", head + damaged(line('+', n2 + ";" + n3), 12, '\0'), {{n1}, {}, {n2, n3}}},
      {"a ; turned into CR", head + damaged(line('+', n2 + ";" + n3), 12, '\r'), {{n1}, {}, {n2, n3}}},
      {"a digit turned into NUL", head + damaged(line('+', n3), 8, '\0'), {{n1}, {n2}, {n3}}},
      {"a cut last line", head + line('+', n2) + line('=', n2) + line('+', n3).substr(0, 6), {{n1, n2}, {}, {n3}}},
      {"a cut in the last line's CRC", head + line('+', n3).substr(0, 14), {{n1}, {n2}, {n3}}},
      {"NULs where the last line was", head + line('+', n2) + line('=', n2) + "+13800" + std::string(40, '\0'),
       {{n1, n2}, {}, {n3}}},
      {"an older build's lines", "+13800000002\n-13800000002\n", {{n1}, {}, {n2, n3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = NewRecord();
    if (!c.journal.empty()) WriteAll(SentJournalPath(path), c.journal);
    ExpectStates(path, c.expect);
    const TFoldOutcome folded = FoldSentJournal(path, "9").Outcome;
    EXPECT_EQ(folded, c.journal.empty()                         ? TFoldOutcome::kNothing
                      : c.journal.starts_with(Head("9", "other.lst")) ? TFoldOutcome::kRefused
                                                                     : TFoldOutcome::kFolded);
    EXPECT_FALSE(fs::exists(SentJournalPath(path)));
    ExpectStates(path, c.expect);
    EXPECT_EQ(ReadIniString(path, "SMSNo", "DestNo"), n1 + ";" + n2 + ";" + n3);
  }
}

// The writer: each line whole in the file, the file the user's alone;
// emptied once its numbers are in the file, gone at the end. A send holds
// its record: a second send of it (another program instance, another
// resend) is refused at once, and nobody folds it meanwhile. The next send
// of the record, or whoever opens it, folds what a dead send left, and the
// row takes the counts of its files.
TEST_F(SentJournalTest, AJournalIsWrittenHeldAndFolded) {
  const std::string path = NewRecord("fold.lst");
  ASSERT_TRUE(WriteIniSection(path, "SuccNo", "DestNo", "1", ""));
  db::Connection db = db::Connection::Open(dir_.dir() + "user.db");
  db.Execute("create table v_SMS_Send (id integer, phone_file text, cnt_Success integer, cnt_Fail integer)");
  db.Execute("insert into v_SMS_Send values (5, ?, 0, 3)", {path});
  const auto row = [&] { return testing::Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send"); };
  {
    TSentJournal journal(path, "5");
    ASSERT_TRUE(journal.Lock());
    TSentJournal second(path, "5");
    EXPECT_FALSE(second.Lock());
    EXPECT_TRUE(second.Busy());
    EXPECT_EQ(second.Problem(), kRecordBusyText);
    ASSERT_TRUE(journal.BeginRun(kRun));
    ASSERT_TRUE(journal.Submitting(n1));
    ASSERT_TRUE(journal.Taken(n1));
    ASSERT_TRUE(journal.Submitting(n2));
    ASSERT_TRUE(journal.NotSent(n2));
    EXPECT_EQ(fs::status(SentJournalPath(path)).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(ReadAll(SentJournalPath(path)),
              Head("5", "fold.lst") + JournalLine('+', n1) + JournalLine('=', n1) + JournalLine('+', n2) +
                  JournalLine('-', n2));
    ExpectStates(path, {{n1}, {n2, n3}, {}});
    EXPECT_EQ(FoldSentJournal(path, "5", &db).Outcome, TFoldOutcome::kBusy);
    EXPECT_EQ(row(), "0/3") << "a journal in use is no one else's to fold";
    EXPECT_FALSE(journal.RemoveIfEmpty()) << "a journal that holds steps stays";
    ASSERT_TRUE(journal.Clear());
    EXPECT_EQ(ReadAll(SentJournalPath(path)), Head("5", "fold.lst"));
    ASSERT_TRUE(journal.Submitting(n3));
    ASSERT_TRUE(journal.Sync());
  }  // the process dies here, n3 in flight
  ExpectStates(path, {{}, {n1, n2}, {n3}});

  // The next send of the record folds it first.
  {
    TSentJournal journal(path, "5");
    ASSERT_TRUE(journal.Lock());
    EXPECT_EQ(ReadIniString(path, "UncertainNo", kRun), n3);
    EXPECT_EQ(ReadAll(SentJournalPath(path)), "");
    EXPECT_TRUE(journal.RemoveIfEmpty());
  }
  EXPECT_FALSE(fs::exists(SentJournalPath(path)));

  // Whoever opens the record folds it and sets the row's counts: not sent
  // and uncertain are what a resend may offer.
  WriteAll(SentJournalPath(path), Head("5", "fold.lst") + JournalLine('+', n1 + ";" + n2) + JournalLine('=', n1 + ";" + n2));
  const TFoldResult folded = FoldSentJournal(path, "5", &db);
  EXPECT_EQ(folded.Outcome, TFoldOutcome::kFolded);
  EXPECT_EQ(folded.Counts, (TSendListCounts{2, 0, 1}));
  EXPECT_EQ(row(), "2/1");
  EXPECT_FALSE(fs::exists(SentJournalPath(path)));
  EXPECT_EQ(FoldSentJournal(path, "5", &db).Outcome, TFoldOutcome::kNothing) << "nothing left to fold";

  // Without its send-list file, the journal goes with nothing to fold into.
  const std::string gone = dir_.dir() + "Data/u1/sms/gone.lst";
  WriteAll(SentJournalPath(gone), JournalLine('+', n1));
  EXPECT_EQ(FoldSentJournal(gone).Outcome, TFoldOutcome::kNothing);
  EXPECT_FALSE(fs::exists(SentJournalPath(gone)));
}

// The provider's status query settles a run's uncertain numbers: taken,
// they are sent; not taken, not sent; where its answer cannot tell, they
// stay for the user. Another run's stay as they are.
TEST_F(SentJournalTest, TheStatusQuerySettlesARunsUncertainNumbers) {
  const std::string path = NewRecord();
  TJournalRead states;
  states.Uncertain = {{kRun, {n2}}, {"feedbeef", {n3}}};
  states.Tallies = {{kRun, 4, 1}};
  ASSERT_TRUE(FileNumberStates(path, states));
  ExpectStates(path, {{n1}, {}, {n2, n3}});
  const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Tallies, (std::vector<TRunTally>{{kRun, 4, 1}, {"feedbeef", 0, 0}}));
  ASSERT_TRUE(SettleUncertainRun(path, kRun, TRunVerdict::kUnknown));
  ExpectStates(path, {{n1}, {}, {n2, n3}});
  ASSERT_TRUE(SettleUncertainRun(path, kRun, TRunVerdict::kTaken));
  ExpectStates(path, {{n1, n2}, {}, {n3}});
  EXPECT_EQ(ReadIniString(path, "RunTaken", kRun), "") << "a settled run needs its tally no more";
  ASSERT_TRUE(SettleUncertainRun(path, "feedbeef", TRunVerdict::kNotTaken));
  ExpectStates(path, {{n1, n2}, {n3}, {}});
  EXPECT_EQ(ReadIniString(path, "UncertainNo", "feedbeef"), "");
  ASSERT_TRUE(SettleUncertainRun(path, "not-a-run", TRunVerdict::kTaken)) << "nothing to settle";
  ExpectStates(path, {{n1, n2}, {n3}, {}});
}

// What the status query's answer tells of a run with 2 uncertain numbers.
TEST(JudgeRun, TheProvidersCountTellsOnlyWhereItCan) {
  struct Case {
    const char* name;
    bool known;
    long long post_num;
    TRunTally tally;
    TRunVerdict verdict;
  } cases[] = {
      {"a message it does not know", false, 0, {kRun, 5, 1}, TRunVerdict::kNotTaken},
      {"a run that had taken nothing else", true, 2, {kRun, 0, 3}, TRunVerdict::kTaken},
      {"one-page steps, only what was taken", true, 5, {kRun, 5, 1}, TRunVerdict::kNotTaken},
      {"one-page steps, the uncertain too", true, 7, {kRun, 5, 1}, TRunVerdict::kTaken},
      {"one-page steps, one of the two", true, 6, {kRun, 5, 1}, TRunVerdict::kUnknown},
      {"steps of several pages", true, 5, {kRun, 5, 2}, TRunVerdict::kUnknown},
      {"pages not known", true, 5, {kRun, 5, 0}, TRunVerdict::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeRun(c.known, c.post_num, c.tally, 2), c.verdict) << c.name;
  }
}

// A journal that names another record goes aside under a free name, never
// over an earlier one; when no name takes it (folders there, a folder that
// cannot be written, a name too long), the record is not taken and the send
// is told why: it never loops, never crashes.
TEST_F(SentJournalTest, AForeignJournalGoesAsideOrTheSendIsToldWhy) {
  const std::string path = NewRecord();
  const std::string journal = SentJournalPath(path);
  const std::string foreign = Head("7", "other.lst") + JournalLine('+', n2);
  WriteAll(journal + ".refused", "an earlier one");
  WriteAll(journal, foreign);
  {
    TSentJournal send(path, "9");
    ASSERT_TRUE(send.Lock());
    EXPECT_EQ(ReadAll(journal + ".refused"), "an earlier one");
    EXPECT_EQ(ReadAll(journal + ".refused.2"), foreign);
    EXPECT_TRUE(send.RemoveIfEmpty());
  }
  // Every free name taken by a folder of its own.
  WriteAll(journal, foreign);
  for (int n = 2; n <= 1000; ++n) {
    const std::string name = journal + ".refused." + std::to_string(n);
    fs::remove(name);
    fs::create_directories(name);
  }
  fs::remove(journal + ".refused");
  fs::create_directories(journal + ".refused");
  TSentJournal send(path, "9");
  EXPECT_FALSE(send.Lock());
  EXPECT_FALSE(send.Submitting(n2));
  EXPECT_FALSE(send.Problem().empty());
  EXPECT_EQ(ReadAll(journal), foreign) << "the other record's steps stay where they were";
  ExpectStates(path, {{n1}, {n2, n3}, {}});
}

// A line is whole in the file or not there: a write the disk refuses takes
// back what it wrote, and says why.
TEST_F(SentJournalTest, AWriteThatFailsLeavesNoPartOfItsLine) {
  const std::string path = NewRecord("full.lst");
  TSentJournal journal(path, "5");
  ASSERT_TRUE(journal.Submitting(n1));
  const std::string before = ReadAll(SentJournalPath(path));
  EXPECT_FALSE(WithFileLimit(before.size() + 10, [&] { return journal.Submitting(std::string(100, '1')); }));
  EXPECT_EQ(journal.Error(), EFBIG);
  EXPECT_EQ(ReadAll(SentJournalPath(path)), before);

  const std::string blocked = NewRecord("blocked.lst");
  fs::create_directories(SentJournalPath(blocked));
  TSentJournal other(blocked, "6");
  EXPECT_FALSE(other.Submitting(n1));
  EXPECT_EQ(other.Problem(), "同名的文件夹占用了它的位置");
}

// A fold that cannot write the send-list file keeps the journal and the
// row as they were, so the next fold can still tell.
TEST_F(SentJournalTest, AFoldThatCannotWriteTheFileKeepsTheJournal) {
  const std::string path = NewRecord();
  db::Connection db = db::Connection::Open(dir_.dir() + "user.db");
  db.Execute("create table v_SMS_Send (id integer, phone_file text, cnt_Success integer, cnt_Fail integer)");
  db.Execute("insert into v_SMS_Send values (9, ?, 1, 2)", {path});
  const std::string text = Head("9", "journal.lst") + JournalLine('+', n2) + JournalLine('=', n2);
  WriteAll(SentJournalPath(path), text);
  const std::size_t size = fs::file_size(path);
  EXPECT_EQ(WithFileLimit(size, [&] { return FoldSentJournal(path, "9", &db).Outcome; }), TFoldOutcome::kFailed);
  EXPECT_EQ(ReadAll(SentJournalPath(path)), text);
  EXPECT_EQ(testing::Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send"), "1/2");
  ExpectStates(path, {{n1, n2}, {n3}, {}});
  EXPECT_EQ(FoldSentJournal(path, "9", &db).Outcome, TFoldOutcome::kFolded);
  EXPECT_EQ(testing::Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send"), "2/1");
}

// At the program's start every journal that a send which died left in the
// user's "sms" folder goes into its record: the row whose Phone_file names
// its send-list file takes the counts of the files. One that names another
// record is moved aside; one that a send holds is left to it; a stop ends
// the walk and leaves the rest for the next start.
TEST_F(SentJournalTest, TheProgramsStartFoldsEveryJournalLeftBehind) {
  const std::string user_dir = dir_.dir() + "Data/u1/";
  const TUserFiles files(user_dir);
  db::Connection db = db::Connection::Open(dir_.dir() + "user.db");
  db.Execute("create table v_SMS_Send (id integer, phone_file text, cnt_Success integer, cnt_Fail integer)");
  const auto list = [&](const std::string& name) {
    const std::string path = files.SendListPath(name);
    EXPECT_TRUE(WriteSendListFile(path, {{n1, "a", "x", ""}, {n2, "b", "y", ""}}));
    return path;
  };
  const auto row = [&](int id) {
    return testing::Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send where id = ?", {id});
  };
  const std::string named = list("named"), bare = list("bare"), orphan = list("orphan"), other = list("other"),
                    held = list("held");
  db.Execute("insert into v_SMS_Send values (3, ?, 0, 2)", {named});
  db.Execute("insert into v_SMS_Send values (4, 'bare', 0, 2)");  // the file's name only, as older records hold it
  db.Execute("insert into v_SMS_Send values (5, ?, 0, 2)", {other});
  db.Execute("insert into v_SMS_Send values (6, ?, 0, 2)", {held});
  WriteAll(SentJournalPath(named), Head("3", "named.lst") + JournalLine('+', n1) + JournalLine('=', n1));
  WriteAll(SentJournalPath(bare), JournalLine('+', n1 + ";" + n2) + JournalLine('=', n1 + ";" + n2));
  WriteAll(SentJournalPath(orphan), Head("8", "orphan.lst") + JournalLine('+', n2));
  WriteAll(SentJournalPath(other), Head("9", "other.lst") + JournalLine('+', n2));
  TSentJournal sending(held, "6");
  ASSERT_TRUE(sending.Submitting(n1));

  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(FoldLeftJournals(db, user_dir, stopped.get_token()), 0);
  EXPECT_TRUE(fs::exists(SentJournalPath(named)));

  EXPECT_EQ(FoldLeftJournals(db, user_dir), 3);
  EXPECT_EQ(row(3), "1/1");
  EXPECT_EQ(row(4), "2/0");
  EXPECT_THAT(GetUncertainNumbers(orphan), ElementsAre(n2));
  EXPECT_EQ(row(5), "0/2");
  EXPECT_TRUE(fs::exists(SentJournalPath(other) + ".refused"));
  EXPECT_EQ(row(6), "0/2");
  EXPECT_TRUE(fs::exists(SentJournalPath(held))) << "a running send's journal was taken from it";
  for (const std::string& gone : {named, bare, orphan, other}) EXPECT_FALSE(fs::exists(SentJournalPath(gone)));
}

}  // namespace
}  // namespace quillon
