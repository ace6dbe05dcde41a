/*
 * Tests the number-to-customer import controller against a fake dialog and a test customer
 * database holding two groups. Each case builds a fresh fixture and runs Import on a memo. It
 * pumps the queue dispatcher until the controller stops importing. It then checks the target
 * group's rows, the untouched other group, the last message, the progress reports and whether the
 * dialog was finished. The cases cover repeats with and without the no-repeat box, blank lines,
 * quotes, a failed insert, an empty memo, a declined confirmation and the progress cadence.
 */
#include "app/customers/import_num_to_cust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ui/dispatcher.h"
#include "customer_db_test_support.h"

namespace quillon {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The dialog as the controller sees it: every question answered with
// `confirm`, every message and the close recorded.
struct FakeView : TImportNumView {
  bool confirm = true;
  std::vector<std::string> messages;
  std::vector<int> progress;
  int line_count = -1;
  bool importing = false;
  // Stays empty until Finish is called, so a test can tell "never closed" apart from "closed with
  // false".
  std::optional<bool> finished;

  void Alert(const std::string& text) override { messages.push_back(text); }
  void Inform(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    messages.push_back(text);
    return confirm;
  }
  bool ConfirmLeave(const std::string& text) override {
    messages.push_back(text);
    return true;
  }
  void SetImporting(bool on, int lines) override {
    importing = on;
    // The count is kept only when importing turns on, so it survives the final SetImporting(false)
    // for the progress check.
    if (on) line_count = lines;
  }
  void SetProgress(int done) override { progress.push_back(done); }
  void Finish(bool ok) override { finished = ok; }
};

constexpr int kGroup = 3;

// A group holding one customer, beside another group.
struct ImportFixture {
  ImportFixture() {
    db.Group(kGroup, 0, "客户");
    db.Group(4, 0, "别组");
    db.Customer(kGroup, "老客户", "13800000003");
    db.Customer(4, "别组客户", "13800000001");  // another group's number is no repeat
  }

  // Imports the memo as the dialog would and waits for the end.
  void Import(const std::string& memo, bool no_dup) {
    // A new controller is built for each Import; the database, dispatcher and view it is given
    // belong to the fixture and outlive it.
    TImportNumToCust controller(db.Data(), dispatcher, view);
    controller.GroupID = kGroup;
    controller.Import(memo, no_dup);
    // The import finishes through queued work, so the dispatcher is pumped until Importing() turns
    // false. Count is read while the controller still exists.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return !controller.Importing(); }));
    count = controller.Count();
  }

  testing::CustomerDb db;
  QueueDispatcher dispatcher;
  FakeView view;
  // -1 means Import never reached the point of reading the count.
  int count = -1;
};

TEST(NumImportTest, StoresTheLinesAsTheBoxSays) {
  const Rows before = {{"老客户", "13800000003"}};
  struct Case {
    const char* name;
    const char* memo;
    bool no_dup;
    Rows added;  // after the group's customer
    const char* message;
    const char* trigger = nullptr;  // fails the import when set
  };
  const Case cases[] = {
      {"repeats dropped with the box",
       "13800000002\r\n13800000001\r\n13800000002",
       true,
       {{"13800000001", "13800000001"}, {"13800000002", "13800000002"}},
       "资料导入完成,共导入2条客户信息!"},
      {"repeats kept without it",
       "13800000002\r\n13800000001\r\n13800000002",
       false,
       {{"13800000002", "13800000002"}, {"13800000001", "13800000001"}, {"13800000002", "13800000002"}},
       "资料导入完成,共导入3条客户信息!"},
      {"a number of the group skipped with the box",
       "13800000003\r\n13800000004",
       true,
       {{"13800000004", "13800000004"}},
       "资料导入完成,共导入1条客户信息!"},
      {"a number of the group stored again without it",
       "13800000003\r\n13800000004",
       false,
       {{"13800000003", "13800000003"}, {"13800000004", "13800000004"}},
       "资料导入完成,共导入2条客户信息!"},
      {"blank and blank-only lines skipped",
       "\r\n13800000005\r\n\r\n   \r\n\t\n13800000006\r\n\r\n",
       false,
       {{"13800000005", "13800000005"}, {"13800000006", "13800000006"}},
       "资料导入完成,共导入2条客户信息!"},
      {"blank lines skipped with the box too",
       "13800000006\r\n \r\n\r\n13800000005",
       true,
       {{"13800000005", "13800000005"}, {"13800000006", "13800000006"}},
       "资料导入完成,共导入2条客户信息!"},
      {"quotes and apostrophes stored as typed",
       "138\"0000'0007\r\nO'Brien \"x\"); drop table t_PhoneList; --",
       false,
       {{"138\"0000'0007", "138\"0000'0007"},
        {"O'Brien \"x\"); drop table t_PhoneList; --", "O'Brien \"x\"); drop table t_PhoneList; --"}},
       "资料导入完成,共导入2条客户信息!"},
      {"a failing insert stores nothing",
       "13800000008\r\n13800000009\r\n13800000010",
       false,
       {},
       "资料导入失败,请您稍候重试!",
       "create trigger refuse before insert on t_PhoneList when new.PhoneNum = '13800000009'"
       " begin select raise(abort, 'refused'); end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    // The trigger aborts only the insert of 13800000009, the second line. The case still expects
    // no added rows, so the first line is not kept either.
    if (c.trigger) f.db.Db().ExecScript(c.trigger);
    f.Import(c.memo, c.no_dup);
    // The expected rows are the fixture's customer followed by the case's rows. With the box the
    // added numbers come out in number order (memo 02, 01, 02 gives 01, 02); without it they
    // follow memo order.
    Rows expected = before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(f.db.Customers(kGroup), expected);
    // 13800000001 already exists in group 4, yet the first case still imports it into group 3. A
    // number is a repeat only within the target group.
    EXPECT_EQ(f.db.Customers(4), Rows({{"别组客户", "13800000001"}}));
    ASSERT_FALSE(f.view.messages.empty());
    EXPECT_EQ(f.view.messages.back(), c.message);
    EXPECT_FALSE(f.view.importing) << "the button and the memo are back";
    if (c.trigger) {
      EXPECT_FALSE(f.view.finished.has_value()) << "the dialog stays open after a failure";
    } else {
      EXPECT_EQ(f.view.finished, std::optional<bool>(true));
      // The count is the number of rows actually added, for example 2 when one repeat was dropped
      // from three lines.
      EXPECT_EQ(f.count, static_cast<int>(c.added.size()));
      // The bar ends at the last line it was given.
      ASSERT_FALSE(f.view.progress.empty());
      EXPECT_EQ(f.view.progress.back(), f.view.line_count);
    }
  }
}

TEST(NumImportTest, NothingHappensWithoutNumbersOrWithoutConfirmation) {
  struct Case {
    const char* name;
    const char* memo;
    bool confirm;
    std::vector<std::string> messages;
  };
  // A memo of only whitespace stops before the confirmation, so the no-numbers text is the one
  // message.
  const Case cases[] = {
      {"an empty memo", " \r\n \t", true, {kNumImportNoNumbers}},
      {"取消 at the confirmation", "13800000004", false, {kNumImportConfirm}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    f.view.confirm = c.confirm;
    TImportNumToCust controller(f.db.Data(), f.dispatcher, f.view);
    controller.GroupID = kGroup;
    // No dispatcher pumping is needed here: both paths end inside Import itself, so nothing is
    // left importing.
    controller.Import(c.memo, true);
    EXPECT_FALSE(controller.Importing());
    EXPECT_EQ(f.view.messages, c.messages);
    EXPECT_EQ(f.db.Customers(kGroup).size(), 1u);
    EXPECT_FALSE(f.view.finished.has_value());
  }
}

// The progress of a long list reaches the window every tenth line, not
// with every line.
TEST(NumImportTest, ProgressEveryTenthLine) {
  ImportFixture f;
  std::string memo;
  // This builds 25 lines, 13900000010 to 13900000034, each eleven digits.
  for (int i = 0; i < 25; ++i) memo += "139000000" + std::to_string(10 + i) + "\r\n";
  f.Import(memo, false);
  EXPECT_EQ(f.view.progress, std::vector<int>({10, 20, 25}));
  EXPECT_EQ(f.count, 25);
}

}  // namespace
}  // namespace quillon
