/*
 * Tests the black-list controller TCustBlackList through FakeBlackView, which records every
 * message, question, preset and focus request, and through services whose callbacks record
 * requests, group sends and personal sends. RunOnDatabase runs the name-reading work and its
 * completion at once, or parks them in held when hold_names is set, so a test can look at the
 * state between an answer and its names. The fixture data has a padded name and a number shared by
 * two customers, to check trimming and which customer names a number. Free helpers are also
 * covered here: import counting, export text, the customer-row drag format and CustomerNamesOf.
 */
#include "app/customers/cust_black_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/customers/customer_drag.h"
#include "core/sheet/workbook.h"
#include "customer_db_test_support.h"

namespace quillon {
namespace {

using Numbers = std::vector<std::string>;

// Test data is read relative to QUILLON_SOURCE_DIR, or relative to the current directory when that
// variable is unset.
std::string SourceFile(const std::string& relative) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/" + relative;
}

// Alert, Inform and Ask all append to said, so the order of every message shown can be checked.
// Ask returns answer, which lets a test turn down a confirmation.
class FakeBlackView : public TCustBlackListView {
 public:
  void ListChanged() override { ++changes; }
  void ShowState(bool is_busy, const std::string& text) override {
    busy = is_busy;
    info = text;
  }
  void Alert(const std::string& text) override { said.push_back(text); }
  void Inform(const std::string& text) override { said.push_back(text); }
  bool Ask(const std::string& text, int preset) override {
    said.push_back(text);
    presets.push_back(preset);
    return answer;
  }
  void FocusAddEntry() override { ++entry_focused; }

  int changes = 0, entry_focused = 0;
  bool busy = false, answer = true;
  std::string info;
  std::vector<std::string> said;
  std::vector<int> presets;
};

class CustBlackListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Group(1, 0, "客户");
    // The spaces around the name let the tests check that names come back trimmed, as "张三".
    db_.Customer(1, "  张三 ", "13800000001");
    db_.Customer(1, "张三丰", "13800000002");
    db_.Customer(1, "第二个张三", "13800000001");  // a later customer with the same number
    db_.Customer(1, "李四", "13900000003");
    TCustBlackListServices s;
    s.StartRequest = [this](const std::string& numbers, const std::string& operation) {
      requests.push_back(operation + ":" + numbers);
    };
    // With hold_names set, both the work and done are deferred until the test calls held, which
    // keeps the controller busy in between.
    s.RunOnDatabase = [this](std::function<void(db::Connection&)> work, std::function<void()> done) {
      auto run = [this, work, done] {
        work(db_.Db());
        done();
      };
      if (hold_names) {
        held = run;
      } else {
        run();
      }
    };
    s.MaySend = [this] { return may_send; };
    // Giving the refusal text here lets the tests compare the message literally.
    s.NoRightText = "对不起，您暂时无权使用此功能！";
    s.SendToGroupPage = [this](const std::string& numbers) { sent.push_back(numbers); };
    s.PersonalSend = [this](const std::vector<TImportDataInfo>& rows) {
      // Each personal row is recorded as its first value, the number, then "=" and its second
      // value, the name.
      for (const TImportDataInfo& row : rows) personal.push_back(row.Values.at(0) + "=" + row.Values.at(1));
    };
    list_ = std::make_unique<TCustBlackList>(std::move(s), view_);
  }

  // A query answered with these numbers.
  void Load(const Numbers& numbers) {
    list_->Query();
    list_->Queried(numbers);
  }
  static Numbers NumbersOf(const TBlackEntries& entries) {
    Numbers out;
    for (const TCustAddInfo& e : entries.Items()) out.push_back(e.PhoneNum);
    return out;
  }
  static Numbers Named(const TBlackEntries& entries) {
    Numbers out;
    for (const TCustAddInfo& e : entries.Items()) out.push_back(e.PhoneNum + "=" + e.CustName);
    return out;
  }

  testing::CustomerDb db_;
  FakeBlackView view_;
  std::unique_ptr<TCustBlackList> list_;
  Numbers requests, sent, personal;
  bool hold_names = false, may_send = true;
  std::function<void()> held;
};

// The number 13700000000 has no customer and gets an empty name. 13800000001 takes its name from
// the first customer who holds it. An empty answer keeps both lists, while a non-empty one
// replaces them.
TEST_F(CustBlackListTest, AQueryNamesAndReplacesBothListsAndAnEmptyAnswerKeepsThem) {
  Load({"13900000003", "13800000001", "13700000000"});
  EXPECT_EQ(requests, Numbers({"query:"}));
  EXPECT_EQ(Named(list_->Full()), Numbers({"13900000003=李四", "13800000001=张三", "13700000000="}));
  EXPECT_EQ(Named(list_->Displayed()), Named(list_->Full()));
  EXPECT_EQ(list_->Caption(), "企业黑名单(3)");
  EXPECT_FALSE(view_.busy);

  Load({});
  EXPECT_EQ(list_->Full().size(), 3u);
  Load({"13800000002"});
  EXPECT_EQ(Named(list_->Displayed()), Numbers({"13800000002=张三丰"}));
}

// After Queried the list is still empty and busy; only running the held work fills it and clears
// the status text.
TEST_F(CustBlackListTest, TheBusyStateLastsUntilTheNamesAreIn) {
  hold_names = true;
  list_->Query();
  EXPECT_TRUE(view_.busy);
  EXPECT_EQ(view_.info, kBlackQuerying);
  list_->Queried({"13800000001"});
  EXPECT_TRUE(view_.busy) << "the answer is in, its names are not";
  EXPECT_EQ(list_->Full().size(), 0u);
  held();
  EXPECT_FALSE(view_.busy);
  EXPECT_EQ(view_.info, "");
  EXPECT_EQ(list_->Full().size(), 1u);
}

// The unary + turns each captureless lambda into a plain function pointer, so the braced list has
// a single element type. Query, add and delete each set the busy state, and Failed clears it and
// leaves the full list as it was.
TEST_F(CustBlackListTest, AFailedRequestKeepsTheListsAndSaysSo) {
  Load({"13800000001"});
  for (auto start : {+[](TCustBlackList& l) { l.Query(); }, +[](TCustBlackList& l) { l.AddNumber("13600000000"); },
                     +[](TCustBlackList& l) { l.DeleteRows({0}); }}) {
    start(*list_);
    EXPECT_TRUE(view_.busy);
    list_->Failed();
    EXPECT_FALSE(view_.busy);
    EXPECT_EQ(view_.info, kBlackFailed);
    EXPECT_EQ(NumbersOf(list_->Full()), Numbers({"13800000001"}));
  }
}

// Duplicates are checked against Full, not Displayed: 13800000001 is hidden by the filter and is
// still refused. Typed spaces are trimmed before the check. Each refusal shows one message and
// focuses the add entry once.
TEST_F(CustBlackListTest, AddingOneNumberChecksItAgainstTheFullList) {
  Load({"13800000001", "13900000003"});
  list_->SetFilter("李四");
  ASSERT_EQ(NumbersOf(list_->Displayed()), Numbers({"13900000003"}));
  struct Case {
    const char* typed;
    const char* refusal;  // nullptr: the add starts
  } cases[] = {
      {"", kBlackInvalidNumber},
      {"1380000000", kBlackInvalidNumber},
      {"12345678901", kBlackInvalidNumber},
      {"13900000003", kBlackNumberListed},   // displayed
      {" 13800000001 ", kBlackNumberListed}, // hidden by the filter, but listed
      {" 13600000000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view_.said.clear();
    view_.entry_focused = 0;
    requests.clear();
    list_->AddNumber(c.typed);
    if (c.refusal) {
      EXPECT_EQ(view_.said, Numbers({c.refusal}));
      EXPECT_EQ(view_.entry_focused, 1);
      EXPECT_TRUE(requests.empty());
    } else {
      EXPECT_TRUE(view_.said.empty());
      EXPECT_EQ(requests, Numbers({"add:13600000000"}));
      EXPECT_EQ(view_.info, kBlackAdding);
    }
  }
}

// Added trims each comma-separated number and skips any already listed or repeated within the
// answer. New numbers go into Displayed whatever the filter says, so with the filter 李四 the
// caption reads 2. Clearing the filter then shows three entries, with no number twice.
TEST_F(CustBlackListTest, AddedAppendsOnlyNumbersNotListedYet) {
  Load({"13800000001"});
  list_->SetFilter("李四");
  list_->AddNumber("13900000003");
  list_->Added(" 13800000001,13900000003, 13800000002,13900000003 ");
  EXPECT_EQ(Named(list_->Full()), Numbers({"13800000001=张三", "13900000003=李四", "13800000002=张三丰"}));
  EXPECT_EQ(list_->Caption(), "企业黑名单(2)");
  list_->SetFilter("");
  EXPECT_EQ(list_->Displayed().size(), 3u) << "no number twice after the filter is cleared";
}

// Turning down the confirmation sends nothing, and so does an empty selection. The delete request
// lists the rows from the last selected to the first, and the question uses preset 3. Deleted
// removes the numbers from both lists, so a blank filter afterwards shows only the remaining
// number.
TEST_F(CustBlackListTest, ADeleteRemovesFromBothListsForGood) {
  Load({"13800000001", "13800000002", "13900000003"});
  list_->SetFilter("张三");
  ASSERT_EQ(list_->Displayed().size(), 2u);
  view_.answer = false;
  list_->DeleteRows({0, 1});
  EXPECT_EQ(requests.size(), 1u) << "取消 sends nothing";
  view_.answer = true;
  list_->DeleteRows({});
  list_->DeleteRows({0, 1});
  EXPECT_EQ(requests.back(), "delete:13800000002,13800000001") << "from the last selected to the first";
  EXPECT_EQ(view_.said.back(), kBlackDeleteConfirm);
  EXPECT_EQ(view_.presets.back(), 3);
  list_->Deleted("13800000002,13800000001");
  EXPECT_EQ(list_->Displayed().size(), 0u);
  list_->SetFilter(" ");
  EXPECT_EQ(NumbersOf(list_->Displayed()), Numbers({"13900000003"}));
}

// A filter matches any part of a name or of a number, and a filter of only spaces shows every
// entry.
TEST_F(CustBlackListTest, TheFilterMatchesPartOfANameOrOfANumber) {
  Load({"13800000001", "13800000002", "13900000003"});
  const struct {
    const char* filter;
    Numbers shown;
  } cases[] = {
      {"张三", {"13800000001", "13800000002"}},
      {"三丰", {"13800000002"}},
      {"0003", {"13900000003"}},
      {"138", {"13800000001", "13800000002"}},
      {"王五", {}},
      {"  ", {"13800000001", "13800000002", "13900000003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    list_->SetFilter(c.filter);
    EXPECT_EQ(NumbersOf(list_->Displayed()), c.shown);
    EXPECT_EQ(list_->Caption(), "企业黑名单(" + std::to_string(c.shown.size()) + ")");
  }
}

// The two suffixed forms of each file must give the same question and request. The question states
// the total count, and also the filtered and remaining counts when some numbers were dropped, and
// it always uses preset 6. A file with no number to add asks nothing and sends nothing.
TEST_F(CustBlackListTest, AnImportFileAsksWithItsCountsAndAddsTheKeptNumbers) {
  struct Case {
    const char* file;
    const char* question;  // nullptr: nothing asked
    const char* added;
  } cases[] = {
      {"blacklist-some",
       "总共导入10个黑名单号码，过滤出3个不正确的号码，剩余7个号码，\r\n您确认将号码添加到企业黑名单中？",
       "add:13800000001,13800000002,13900000004,15000000005,18600000007,13700000008,13600000009"},
      {"blacklist-all", "总共导入10个黑名单号码，您确认将号码添加到企业黑名单中？",
       "add:13800000001,13800000002,13800000003,13900000004,13900000005,15000000006,18600000007,13700000008,"
       "13600000009,13500000010"},
      {"blacklist-none", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    for (const char* suffix : {".txt.in", "-gbk.txt"}) {
      SCOPED_TRACE(std::string(c.file) + suffix);
      view_.said.clear();
      view_.presets.clear();
      requests.clear();
      const std::string text = ReadTextFile(SourceFile(std::string("app/customers/testdata/") + c.file + suffix));
      list_->ImportCounted(CountBlackImport(text, TOperatorPrefixes::Defaults()));
      if (!c.question) {
        EXPECT_TRUE(view_.said.empty());
        EXPECT_TRUE(requests.empty());
        continue;
      }
      EXPECT_EQ(view_.said, Numbers({c.question}));
      EXPECT_EQ(view_.presets, std::vector<int>({6}));
      EXPECT_EQ(requests, Numbers({c.added}));
      // Answering the add ends the pending request, so the next file starts from an idle
      // controller.
      list_->Added("");  // the answer ends the request
    }
  }
}

// Every number, the last one included, ends with CRLF, and an empty list gives an empty text.
TEST_F(CustBlackListTest, TheExportWritesTheDisplayedNumbersOneALine) {
  Load({"13800000001", "13800000002", "13900000003"});
  list_->SetFilter("张三");
  EXPECT_EQ(BlackExportText(list_->Displayed().Items()), "13800000001\r\n13800000002\r\n");
  EXPECT_EQ(BlackExportText({}), "");
}

// A listed number and an invalid one each get their own message. Two rows at once are ignored
// without any message or request. The leading space is trimmed before the add.
TEST_F(CustBlackListTest, ADropOfOneGridRowAddsItsNumber) {
  Load({"13800000001"});
  list_->DropCustomers({"13800000001"});
  list_->DropCustomers({"1380000000x"});
  list_->DropCustomers({"13800000001", "13900000003"});
  EXPECT_EQ(view_.said, Numbers({kBlackDropListed, kBlackDropInvalid}));
  EXPECT_EQ(requests, Numbers({"query:"}));
  list_->DropCustomers({" 13900000003"});
  EXPECT_EQ(requests.back(), "add:13900000003");
}

// The round trip keeps a number holding %, a tab and a newline, so the format escapes them.
// AcceptsDrag is true for zero or one row and false for two. Each malformed payload reads as
// nullopt: a wrong header, a row cut short, a missing or extra field, a non-numeric or overflowing
// id, or a bad % escape.
TEST_F(CustBlackListTest, TheDragRuleAndTheRowReader) {
  const std::vector<TCustomerDragRow> two = {{7, 1, "13800000001"}, {8, 1, "1%\t\n"}};
  const std::string written = WriteCustomerRows(two);
  ASSERT_EQ(ReadCustomerRows(written), two);
  for (std::size_t rows : {0u, 1u, 2u}) {
    const std::vector<TCustomerDragRow> some(two.begin(), two.begin() + std::min<std::size_t>(rows, 2));
    auto read = ReadCustomerRows(WriteCustomerRows(some));
    ASSERT_TRUE(read);
    EXPECT_EQ(TCustBlackList::AcceptsDrag(read->size()), rows < 2) << rows;
  }
  const std::string malformed[] = {
      "",
      "group-tree\n",
      written.substr(0, written.size() - 1),  // the last row cut short
      "quillon-customer-rows 1\n7\t1\n",
      "quillon-customer-rows 1\nx\t1\t13800000001\n",
      "quillon-customer-rows 1\n7\t1\t138%4\n",
      "quillon-customer-rows 1\n7\t1\t138%zz1\n",
      "quillon-customer-rows 1\n7\t1\t13\t8\n",
      "quillon-customer-rows 1\n99999999999999999999\t1\t13800000001\n",
  };
  for (const std::string& payload : malformed) EXPECT_EQ(ReadCustomerRows(payload), std::nullopt) << payload;
}

// One name per number, in order: unknown numbers give an empty name, a repeated number is named
// each time, and a shared number takes the trimmed name of its first customer.
TEST_F(CustBlackListTest, TheNamesOfAnAnswer) {
  EXPECT_EQ(CustomerNamesOf(db_.Db(), {"13800000001", "13700000000", "13900000003", "13800000001"}),
            Numbers({"张三", "", "李四", "张三"}));
  EXPECT_EQ(CustomerNamesOf(db_.Db(), {}), Numbers{});
}

TEST_F(CustBlackListTest, TheHiddenSendButtons) {
  list_->SendDisplayed();
  list_->PersonalSendDisplayed();
  EXPECT_EQ(view_.said, Numbers({kBlackSendEmpty, kBlackPersonalEmpty}));
  Load({"13800000001", "13900000003"});
  list_->SendDisplayed();
  list_->PersonalSendDisplayed();
  EXPECT_EQ(sent, Numbers({"13800000001\r\n13900000003"}));
  EXPECT_EQ(personal, Numbers({"13800000001=张三", "13900000003=李四"}));
  may_send = false;
  view_.said.clear();
  list_->SendDisplayed();
  list_->PersonalSendDisplayed();
  EXPECT_EQ(view_.said, Numbers({"对不起，您暂时无权使用此功能！", "对不起，您暂时无权使用此功能！"}));
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace quillon
