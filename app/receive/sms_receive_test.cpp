/*
 * Tests the TSmsReceive controller without widgets. Make builds it over the scratch database with
 * every dialog service replaced by a lambda that appends one line per dialog to shown_ and answers
 * from answers_ or yes_. Each test calls one controller method, usually over a table of cases
 * under SCOPED_TRACE, and compares shown_ and the database rows against what that case expects.
 * Fixture state is reset by hand between cases where a test loops.
 */
#include "app/receive/sms_receive.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "platform/temp_dir.h"
#include "receive_db_test_support.h"

namespace quillon {
namespace {

// The controller over a scratch user database, its dialogs replaced by
// scripted answers that record what they were shown.
class SmsReceiveTest : public ::testing::Test {
 protected:
  TSmsReceive Make() {
    TSmsReceive::Services s;
    s.Db = [this] { return &db_.Db(); };
    // Only a default; the lottery test replaces it through services() before starting the program.
    s.ProgramFolder = "/opt/quillon/";
    // Each call records its caption and prompt first, then takes the front answer: a string is
    // written into value and gives true, nullopt gives false.
    s.InputBox = [this](const std::string& caption, const std::string& prompt, std::string& value) {
      shown_.push_back("input " + caption + " " + prompt);
      // An empty queue also counts as cancel, so a controller that keeps asking cannot loop
      // forever in a test.
      if (answers_.empty() || !answers_.front()) {
        if (!answers_.empty()) answers_.pop_front();
        return false;
      }
      value = *answers_.front();
      answers_.pop_front();
      return true;
    };
    s.ErrorBox = [this](const std::string& text, const std::string& caption) {
      shown_.push_back("error " + caption + " " + text);
    };
    s.Question = [this](const std::string& text) {
      shown_.push_back("question " + text);
      // Answers with yes_ as it stands at the call, so a test can flip it between calls.
      return yes_;
    };
    s.Notice = [this](const std::string& text) { shown_.push_back("notice " + text); };
    return TSmsReceive(std::move(s));
  }

  testing::ReceiveDb db_;
  // Consumed front to back, one per InputBox call.
  std::deque<std::optional<std::string>> answers_;  // nullopt: cancel
  bool yes_ = true;
  // One line per dialog shown, in order: the kind, then caption and text.
  std::vector<std::string> shown_;
};

TEST_F(SmsReceiveTest, TheMenuOffersWhatTheSelectedNodeAllows) {
  // Two boxes share each name; the flags differ, so a check by name
  // would give one box the other's answer.
  db_.Box(1, 0, "客户", kReceiveTable, "True");
  // The flags differ only in letter case, so "True" and "TRUE" must both read as read-only and
  // "False" and "false" as writable.
  db_.Box(2, 0, "客户", kReceiveTable, "False");
  db_.Box(3, 0, "备份", kSendTable, "false");
  db_.Box(4, 0, "备份", kSendTable, "TRUE");
  struct Case {
    const char* what;
    bool is_root;
    std::int64_t id;
    bool add, del, save;
  };
  // A box id with no row still gets add and save but never delete.
  const Case cases[] = {
      {"the root", true, 0, false, false, false},
      {"a read-only box", false, 1, true, false, true},
      {"a writable box of the same name", false, 2, true, true, true},
      {"a writable box, flag in small letters", false, 3, true, true, true},
      {"a read-only box, flag in capitals", false, 4, true, false, true},
      {"a box that is gone", false, 99, true, false, true},
  };
  TSmsReceive page = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // MenuFor takes the node's id, not its name.
    const TBoxMenu menu = page.MenuFor(c.is_root, c.id);
    EXPECT_EQ(menu.Add, c.add);
    EXPECT_EQ(menu.Del, c.del);
    EXPECT_EQ(menu.Save, c.save);
  }
}

TEST_F(SmsReceiveTest, ABlankNameIsRefusedAndAskedAgainUntilCancelOrAName) {
  const std::string ask = std::string("input 增加 输入类别名称：");
  const std::string blank = std::string("error 错误 名称不能为空或不能为空格。");
  struct Case {
    const char* what;
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> shown;
    std::optional<std::string> added;
  };
  // A blank answer may hold tabs as well as spaces; each blank answer brings the error and then
  // the question again, and a name keeps its apostrophe and inner space.
  const Case cases[] = {
      {"a name at once", {"新箱"}, {ask}, "新箱"},
      {"empty, blanks, then a name", {"", " \t ", "it's 新"}, {ask, blank, ask, blank, ask}, "it's 新"},
      {"cancel", {std::nullopt}, {ask}, std::nullopt},
      {"blank, then cancel", {"  ", std::nullopt}, {ask, blank, ask}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is emptied per case so a count of 1 means this case added exactly one box.
    db_.Db().Execute("delete from sms_box");
    answers_ = c.answers;
    shown_.clear();
    TSmsReceive page = Make();
    const std::optional<std::int64_t> id = page.AddBox();
    EXPECT_EQ(shown_, c.shown);
    EXPECT_EQ(id.has_value(), c.added.has_value());
    EXPECT_EQ(db_.Count("sms_box"), c.added ? 1 : 0);
    // BoxInfo reads the stored row back by the returned id to check the name as saved.
    if (id && c.added) {
      const auto info = BoxInfo(db_.Db(), *id);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->BoxName, *c.added);
    }
  }
}

TEST_F(SmsReceiveTest, TheBoxsTableNameChoosesTheGrid) {
  struct Case {
    const char* table;
    TBoxGrid grid;
  };
  // The table name matches regardless of letter case but must match whole: a trailing space, an
  // empty name or another table gives no grid.
  const Case cases[] = {
      {"sms_receive", TBoxGrid::kReceive}, {"SMS_Receive", TBoxGrid::kReceive}, {"sms_send", TBoxGrid::kSend},
      {"Sms_SEND", TBoxGrid::kSend},       {"sms_box", TBoxGrid::kNone},        {"", TBoxGrid::kNone},
      {"sms_receive ", TBoxGrid::kNone},
  };
  TSmsReceive page = Make();
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // Each case gets a new id, and the single controller made above must read the table name from
    // the database on every call.
    db_.Box(++id, 0, "箱", c.table);
    EXPECT_EQ(page.GridFor(id), c.grid);
  }
  EXPECT_EQ(page.GridFor(999), TBoxGrid::kNone) << "a box that is gone";
  // The queries take the box id as their one parameter.
  EXPECT_EQ(TSmsReceive::GridSql(TBoxGrid::kReceive), "select * from sms_receive where box_id = ?");
  EXPECT_EQ(TSmsReceive::GridSql(TBoxGrid::kSend), "select * from sms_send where box_id = ?");
}

TEST_F(SmsReceiveTest, DeletingAsksForTheWritableBoxAndTakesItById) {
  // Box 1 is read-only and shares box 2's name; box 3 sits under box 2, and both 2 and 3 hold
  // messages.
  db_.Box(1, 0, "客户", kReceiveTable, "True");
  db_.Box(2, 0, "客户");
  db_.Box(3, 2, "重要");
  db_.Received(2, 2);
  db_.Received(3, 1);
  TSmsReceive page = Make();

  // The read-only box is refused before any question is asked.
  EXPECT_FALSE(page.DeleteBox(1, "客户")) << "read-only";
  EXPECT_TRUE(shown_.empty()) << "a read-only box is never offered, whatever its name";

  // Answering no leaves all three boxes and records exactly one question.
  yes_ = false;
  EXPECT_FALSE(page.DeleteBox(2, "客户"));
  EXPECT_EQ(shown_, std::vector<std::string>{"question 确定要删除'客户'吗？"});
  EXPECT_EQ(db_.Count("sms_box"), 3);

  yes_ = true;
  // Answering yes takes box 2 and its child box 3, leaving only box 1, and removes the three
  // messages of those boxes.
  EXPECT_TRUE(page.DeleteBox(2, "客户"));
  EXPECT_EQ(db_.Count("sms_box"), 1);
  EXPECT_TRUE(BoxInfo(db_.Db(), 1)) << "the read-only box of the same name stays";
  EXPECT_EQ(db_.Count("sms_receive"), 0);
}

TEST_F(SmsReceiveTest, AFailureIsShownAndTheTreeFallsBackToItsRoot) {
  db_.Box(1, 0, "收件箱");
  // The trigger aborts every delete from sms_box, which drives DeleteBox into its failure path;
  // the notice is the last thing shown.
  db_.Db().ExecScript("create trigger refuse before delete on sms_box begin select raise(abort, 'refused'); end;");
  TSmsReceive page = Make();
  EXPECT_FALSE(page.DeleteBox(1, "收件箱"));
  EXPECT_EQ(shown_.back(), std::string("notice ") + kDeleteBoxFailedText);
  EXPECT_EQ(db_.Count("sms_box"), 1);

  // With the table gone LoadTree fails, yet it still returns one node carrying the root caption
  // and shows exactly one notice.
  db_.Db().ExecScript("drop table sms_box;");
  shown_.clear();
  const auto tree = page.LoadTree();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].Caption, kBoxRootCaption);
  EXPECT_EQ(shown_, std::vector<std::string>{std::string("notice ") + kLoadBoxesFailedText});
}

TEST_F(SmsReceiveTest, TheLotteryStartsFromTheProgramFolderOrTellsWhyNotInChinese) {
  // The program folder of the lottery, with the program in it or not; the
  // system's reason (English, from the platform) belongs in Error.Log only.
  platform::TempDir folder("quillon-lottery");
  const std::string program = (folder.path() / kLotteryProgram).string();
  // The log lives in the temporary folder and is uninstalled at the end so later tests do not
  // write into it.
  TErrorLog log((folder.path() / "Error.Log").string());
  InstallErrorLog(&log);
  struct Case {
    const char* what;
    bool present;
    bool starts;
    const char* notice;  // the format of the notice, with the program's path; none when it started
  };
  const Case cases[] = {
      {"started", true, true, nullptr},
      {"missing", false, false, kLotteryMissingFormat},
      {"refused by the system", true, false, kLotteryFailedFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(program);
    // The script only has to exist; whether it starts is decided by the stubbed StartProgram
    // below.
    if (c.present) std::ofstream(program) << "#!/bin/sh\n";
    shown_.clear();
    // Removing the log lets a success case prove nothing was written.
    std::filesystem::remove(log.Path());
    std::vector<std::string> started;
    TSmsReceive page = Make();
    page.services().ProgramFolder = folder.path().string() + "/";
    // The stub always fills error, so on success the controller must ignore that text.
    page.services().StartProgram = [&](const std::string& path, std::string& error) {
      started.push_back(path);
      error = "cannot start " + path + ": Permission denied";
      return c.starts;
    };
    page.StartLottery();
    // StartProgram is called once with the full path in every case, even when the file is missing;
    // which notice follows depends on whether the file exists after the start fails.
    EXPECT_EQ(started, std::vector<std::string>{program});
    if (!c.notice) {
      EXPECT_TRUE(shown_.empty());
      EXPECT_FALSE(std::filesystem::exists(log.Path()));
      continue;
    }
    // The notice holds only the filled format with the program path, and the system's reason is
    // looked for in the log instead.
    EXPECT_EQ(shown_, std::vector<std::string>{"notice " + FillPercentS(c.notice, {program})});
    std::ifstream in(log.Path());
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("cannot start " + program + ": Permission denied"), std::string::npos) << logged;
  }
  InstallErrorLog(nullptr);
}

}  // namespace
}  // namespace quillon
