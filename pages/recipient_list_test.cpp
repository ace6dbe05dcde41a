// The recipient list without a window, over a small address book.
#include "pages/recipient_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/config/strings.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/ui/dispatcher.h"
#include "platform/temp_dir.h"
#include "recipient_fixture.h"

namespace quillon {
namespace {

// Test data files are found under QUILLON_SOURCE_DIR, or relative to the working directory when it
// is not set.
std::string SourceFile(const std::string& relative) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/" + relative;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  ForEachLine(text, [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

// The order in which rows come from a query is not fixed, so number lists are compared sorted.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Stands in for the window: each view call is recorded in a public field that the tests read.
class FakeView : public TRecipientView {
 public:
  std::string ListText() const override { return list; }
  void SetListText(const std::string& text) override { list = text; }
  bool AutoSame() const override { return auto_same; }
  void FocusTypedNumber(bool clear) override { typed_cleared = clear; }
  void ShowLoading(bool on, std::size_t, std::size_t) override { loading = on; }
  void SetBusy(bool on) override { busy = on; }
  // Only shown progress is recorded, so progress holds every (done, total) pair and progress_shown
  // tells whether the bar is still up.
  void ShowProgress(bool on, std::size_t done, std::size_t total) override {
    if (on) progress.emplace_back(done, total);
    progress_shown = on;
  }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void RefreshTree() override { ++refreshes; }

  std::string list;
  bool auto_same = true;
  std::optional<bool> typed_cleared;
  bool loading = false;
  bool busy = false;
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  bool progress_shown = false;
  std::vector<std::string> statuses;
  int refreshes = 0;
};

class RecipientListTest : public ::testing::Test {
 protected:
  // Each test starts from the database template with the fixture book loaded and the group tree
  // built from it.
  void SetUp() override {
    ASSERT_TRUE(data_.ExtractDbTemplate());
    ASSERT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
    auto& db = data_.ASQLite3DB();
    testing::FillRecipientFixture(db);
    tree_ = FillGroupTree(LoadGroupRows(db), false);
  }

  TRecipientList::Services BaseServices() {
    TRecipientList::Services s;
    s.Data = &data_;
    s.Login = [] { return T3GInfo{}; };
    // Every message text is recorded and answer_ returned; the tests use 1 for the first button
    // (确定) and 2 for 取消.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return answer_;
    };
    // group_name_ empty stands for the user cancelling the name box.
    s.InputBox = [this](const std::string&, const std::string&) { return group_name_; };
    s.SetCustomerDataChanged = [this] { ++changed_; };
    return s;
  }
  std::unique_ptr<TRecipientList> Make(TRecipientVariant variant = GroupSendRecipients()) {
    return std::make_unique<TRecipientList>(std::move(variant), BaseServices(), window_, view_);
  }
  // Runs the window thread's queue until the list's work is done.
  void Settle(const TRecipientList& list) {
    // Fails when the dispatcher queue runs out while the list is still busy, and checks that the
    // view's busy state was cleared too.
    ASSERT_TRUE(window_.RunUntil([&] { return !list.Busy(); }));
    EXPECT_FALSE(view_.busy);
  }

  const TTreeNode* Group(const std::string& id) const {
    // Depth-first search for a group node by its ID text; customer nodes with the same ID are
    // skipped.
    std::vector<const TTreeNode*> stack{tree_.get()};
    while (!stack.empty()) {
      const TTreeNode* n = stack.back();
      stack.pop_back();
      if (n->IsGroup() && n->Data.ID == id) return n;
      for (const auto& c : n->Children) stack.push_back(c.get());
    }
    return nullptr;
  }
  // The customer node as the tree loads it on expansion.
  std::unique_ptr<TTreeNode> Customer(const std::string& name) {
    // Reads customer nodes the way tree expansion does, so AddCustomerNode and NodeNumbers see the
    // same Data as in the program.
    auto nodes = ReadCustomerNodes(data_.ASQLite3DB(),
                                   "select id, Cust_Name, GroupID, PhoneNum from t_PhoneList where Cust_Name = ?",
                                   {name});
    return nodes.empty() ? nullptr : std::move(nodes.front());
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Members are built in declaration order, so home_ exists before data_ takes its paths from it.
  platform::TempDir home_{"quillon-recipients"};
  TDataM data_{home_.path().string() + "/user/", home_.path().string() + "/"};
  std::unique_ptr<TTreeNode> tree_;
  QueueDispatcher window_;
  FakeView view_;
  std::vector<std::string> boxes_;
  int answer_ = 1;
  std::optional<std::string> group_name_;
  int changed_ = 0;
};

TEST_F(RecipientListTest, NumbersOfANode) {
  auto customer = Customer("李四");
  ASSERT_TRUE(customer);
  TTreeNode not_a_number;
  // A group node whose ID is SQL text; NodeId turns it into -1 and it must read no numbers.
  not_a_number.Data = {"1 or 1=1", "坏的", "0", kKindGroup, "", ""};
  struct Case {
    const char* what;
    const TTreeNode* node;
    std::vector<std::string> numbers;
  };
  // The root lists 13800000001 twice because two customers share it, and 无号码 adds nothing. Group 9
  // holds group 2, which holds group 5, and must still read all three.
  const Case cases[] = {
      {"root: every customer with a number", tree_.get(),
       {"13700000004", "13800000001", "13800000001", "13800000002", "13900000003"}},
      {"group with its subgroup", Group("1"), {"13800000001", "13800000002"}},
      {"group whose subgroup was read before it", Group("9"), {"13700000004", "13800000001", "13900000003"}},
      {"customer", customer.get(), {"13900000003"}},
      {"an ID that is no number stands for nobody", &not_a_number, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.node) << c.what;
    EXPECT_EQ(Sorted(NodeNumbers(data_.ASQLite3DB(), *c.node)), c.numbers) << c.what;
  }
}

TEST_F(RecipientListTest, TickingTheRootAddsAllAndUntickingTakesOneOfEach) {
  struct Case {
    const char* what;
    bool auto_same;
    std::string typed;
    std::vector<std::string> after_tick;
    std::string after_untick;
  };
  // First case: the typed repeat and the root's numbers are de-duplicated to five sorted lines;
  // the untick takes one of each root number, and since 13800000001 was already kept once, only
  // 13600000009 remains.
  const Case cases[] = {
      // The typed repeat goes with the de-duplication; the untick then
      // leaves the typed number once.
      {"forced de-duplication", true, "13600000009\r\n13600000009",
       {"13600000009", "13700000004", "13800000001", "13800000002", "13900000003"}, "13600000009"},
      // A number typed by hand and also in the address book stays once (the
      // first occurrence goes).
      {"free list", false, "13800000002\r\n13600000009",
       {"13800000002", "13600000009", "13800000001", "13800000002", "13900000003", "13800000001", "13700000004"},
       "13600000009\r\n13800000002"},
  };
  for (const Case& c : cases) {
    view_.auto_same = c.auto_same;
    view_.list = c.typed;
    auto list = Make();
    list->AddNodeNumbers(tree_.get());
    Settle(*list);
    EXPECT_EQ(Lines(view_.list), c.after_tick) << c.what;
    list->RemoveNodeNumbers(tree_.get());
    Settle(*list);
    EXPECT_EQ(view_.list, c.after_untick) << c.what;
  }
  // No node selected.
  auto list = Make();
  list->AddNodeNumbers(nullptr);
  EXPECT_EQ(boxes_, std::vector<std::string>{kChooseNodeText});
}

TEST_F(RecipientListTest, ForcedDeduplicationLeavesThreeSortedLines) {
  // Five lines with two repeated give three, and the result is sorted, not in first-seen order.
  view_.list = "13900000003\r\n13800000001\r\n13900000003\r\n13700000004\r\n13800000001";
  Make()->AutoSameTicked();
  EXPECT_EQ(view_.list, "13700000004\r\n13800000001\r\n13900000003");
}

TEST_F(RecipientListTest, DoubleClickOnACustomerAsksBeforeAddingItAgain) {
  auto li = Customer("李四");
  auto none = Customer("无号码");
  auto list = Make();
  EXPECT_TRUE(list->AddCustomerNode(li.get()));
  EXPECT_EQ(view_.list, "13900000003");
  EXPECT_TRUE(boxes_.empty());
  // With 取消 the repeat is asked about but not added; with 确定 the same number goes in a second
  // time.
  answer_ = 2;  // 取消
  EXPECT_TRUE(list->AddCustomerNode(li.get()));
  EXPECT_EQ(view_.list, "13900000003");
  EXPECT_EQ(boxes_.back(), "客户【李四】的号码【13900000003】已经存在,是否再次添加?");
  answer_ = 1;
  list->AddCustomerNode(li.get());
  EXPECT_EQ(view_.list, "13900000003\r\n13900000003");
  list->AddCustomerNode(none.get());
  EXPECT_EQ(boxes_.back(), kCustomerNoNumberText);
  // A group changes nothing in the list.
  list->AddCustomerNode(Group("1"));
  EXPECT_EQ(view_.list, "13900000003\r\n13900000003");
}

TEST_F(RecipientListTest, SearchBindsItsTextAndEachVariantAppendsItsWay) {
  std::vector<std::string> picked_names;
  auto make = [&](TRecipientVariant variant) {
    TRecipientList::Services s = BaseServices();
    s.PickCustomers = [&](const TCustQuery& query, const std::string& title) {
      EXPECT_EQ(title, "所有客户");
      // The query as the picker runs it.
      TSmsCustSelectList rows;
      EXPECT_TRUE(rows.Load(data_, query));
      picked_names.clear();
      std::vector<std::string> numbers;
      for (const auto& r : rows.Rows()) {
        picked_names.push_back(r.CustName);
        numbers.push_back(r.PhoneNum);
      }
      return std::optional(numbers);
    };
    return std::make_unique<TRecipientList>(std::move(variant), std::move(s), window_, view_);
  };
  auto group_send = make(GroupSendRecipients());
  group_send->SearchCustomers("  ");
  EXPECT_EQ(boxes_.back(), kEnterConditionText);

  // The group-send variant searches with AutoSame on: the picked 13800000002 is already listed, so
  // the de-duplication removes one and says so.
  view_.list = "13800000002";
  group_send->SearchCustomers(" O'Brien ");
  EXPECT_EQ(picked_names, std::vector<std::string>{"O'Brien \"Bob\""});
  EXPECT_EQ(view_.list, "13800000002");
  EXPECT_EQ(boxes_.back(), "过滤出1个重复号码，还剩1个号码！");

  // A text that would end a quoted SQL string finds nobody and breaks nothing.
  group_send->SearchCustomers("') or ('1'='1");
  EXPECT_TRUE(picked_names.empty());

  // The WAP-push page appends only what is new, without a message.
  boxes_.clear();
  view_.list = "13800000001";
  auto wap = make(WapPushRecipients("1"));
  view_.auto_same = false;
  wap->SearchCustomers("1380000");
  EXPECT_EQ(Sorted(picked_names), Sorted({"张三", "O'Brien \"Bob\"", "王五"}));
  EXPECT_EQ(Sorted(Lines(view_.list)), Sorted({"13800000001", "13800000002"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RecipientListTest, SavingToAGroup) {
  struct Case {
    const char* what;
    std::string list;
    std::optional<std::string> name;
    bool started;  // the group is written off the window thread
    std::string box;
    bool saved;
  };
  // Checks done before the worker starts return false and never set busy; "existing name" starts,
  // and ImportGroup refuses it in the worker.
  const Case cases[] = {
      {"empty list", "", "新组", false, kEmptyListText, false},
      {"invalid number", "13800000001\r\n12345", "新组", false, kInvalidInListText, false},
      {"cancelled name", "13800000001", std::nullopt, false, "", false},
      {"empty name", "13800000001", "  ", false, kEnterGroupNameText, false},
      {"existing name", "13800000001", "老客户", true, "分组【老客户】已经存在!", false},
      {"apostrophe", "13800000001\r\n13900000003", "O'Brien", true, "号码列表已成功保存至分组【O'Brien】!", true},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    changed_ = 0;
    view_.refreshes = 0;
    view_.list = c.list;
    group_name_ = c.name;
    auto list = Make();
    // The return value and the busy view are checked before Settle, while the save may still be
    // running.
    EXPECT_EQ(list->SaveToGroup(), c.started) << c.what;
    EXPECT_EQ(view_.busy, c.started) << c.what;
    Settle(*list);
    EXPECT_EQ(boxes_.empty() ? std::string() : boxes_.back(), c.box) << c.what;
    EXPECT_EQ(changed_, c.saved ? 1 : 0) << c.what;
    EXPECT_EQ(view_.refreshes, c.saved ? 1 : 0) << c.what;
    EXPECT_FALSE(view_.progress_shown) << c.what;
  }
  // The apostrophe name was bound, so both numbers are found under the group named exactly
  // "O'Brien".
  auto& db = data_.ASQLite3DB();
  auto st = db.Prepare(
      "select count(*) from t_PhoneList p join t_PhoneListGroup g on p.GroupID = g.ID where g.group_Name = ?");
  st.Bind(1, "O'Brien");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 2);
}

TEST_F(RecipientListTest, ALargeSaveShowsItsProgressAndKeepsTheListUntilItEnds) {
  std::vector<std::string> numbers;
  // 2500 numbers are enough to give several progress reports between the first and the last.
  for (int i = 0; i < 2500; ++i) numbers.push_back(std::to_string(13500000000LL + i));
  view_.list = JoinLines(numbers);
  group_name_ = "大组";
  auto list = Make();
  ASSERT_TRUE(list->SaveToGroup());
  // Meanwhile the list takes nothing: it is what goes into the group.
  EXPECT_TRUE(view_.busy);
  // AddTypedNumber and ClearList both refuse while the save is running.
  EXPECT_FALSE(list->AddTypedNumber("13900000009"));
  EXPECT_FALSE(list->ClearList());
  Settle(*list);
  EXPECT_EQ(boxes_.back(), "号码列表已成功保存至分组【大组】!");
  ASSERT_FALSE(view_.progress.empty());
  EXPECT_EQ(view_.progress.front(), std::make_pair(std::size_t{0}, std::size_t{2500}));
  EXPECT_EQ(view_.progress.back(), std::make_pair(std::size_t{2500}, std::size_t{2500}));
  // Reports posted from the worker reach the view in order, so the pairs never go backwards.
  EXPECT_TRUE(std::is_sorted(view_.progress.begin(), view_.progress.end()));
  EXPECT_FALSE(view_.progress_shown);
  EXPECT_EQ(view_.list, JoinLines(numbers));
  auto st = data_.ASQLite3DB().Prepare(
      "select count(*), min(PhoneNum), max(PhoneNum) from t_PhoneList p join t_PhoneListGroup g on p.GroupID = g.ID "
      "where g.group_Name = ?");
  st.Bind(1, "大组");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 2500);
  EXPECT_EQ(st.Text(1), numbers.front());
  EXPECT_EQ(st.Text(2), numbers.back());
}

TEST_F(RecipientListTest, TicksAreReadOffTheWindowThreadAndFollowInTheirOrder) {
  view_.list = "13600000009";
  auto list = Make();
  // Three ticks queued at once: only the first starts, the other two wait in the queue.
  list->AddNodeNumbers(Group("1"));
  list->AddNodeNumbers(Group("9"));
  list->RemoveNodeNumbers(Group("1"));
  // Nothing has reached the list yet, and it takes no input meanwhile.
  EXPECT_EQ(view_.list, "13600000009");
  EXPECT_TRUE(view_.busy);
  EXPECT_TRUE(list->Busy());
  EXPECT_FALSE(list->AddTypedNumber("13900000009"));
  EXPECT_FALSE(list->AddCustomerNode(Customer("李四").get()));
  EXPECT_EQ(view_.statuses.front(), kReadingNumbersText);
  Settle(*list);
  // 1 then 9 added, each time de-duplicated, then 1 taken out: one
  // occurrence of each of its numbers, so 13800000001 (in both groups, kept
  // once) goes too.
  EXPECT_EQ(view_.list, "13600000009\r\n13700000004\r\n13900000003");
  // The runner's last status is empty, so the status line is cleared when the queue is done.
  EXPECT_TRUE(view_.statuses.back().empty());

  // A database that cannot be read says so and leaves the list.
  data_.ASQLite3DB().Execute("alter table t_PhoneList rename to t_Gone");
  list->AddNodeNumbers(Group("9"));
  Settle(*list);
  EXPECT_NE(boxes_.back().find("读取客户号码失败"), std::string::npos) << boxes_.back();
  EXPECT_EQ(view_.list, "13600000009\r\n13700000004\r\n13900000003");
}

TEST_F(RecipientListTest, ImportQuestionAfterATextFileAndAWorksheet) {
  const std::string text = home_.path().string() + "/n.TXT";
  // "abc" is no number, so two numbers are read; with 确定 and AutoSame they join the two listed
  // ones and one repeat is reported.
  WriteFile(text, "13900000003\r\nabc\r\n13700000004\r\n");
  const std::string broken = home_.path().string() + "/broken.xlsx";
  WriteFile(broken, "PK\x03\x04 no workbook here");
  const std::vector<bool> worksheet_loading = {true, false};
  struct Case {
    const char* what;
    std::string file;
    int answer;
    std::string list;
    std::string box;
    // The program's import flag (and navigation) while the file loads.
    std::vector<bool> loading;
  };
  // Only worksheets switch the loading flag, on then off; text files are read without it. The
  // broken worksheet shows just its read error, with no append question.
  const Case cases[] = {
      {"text, 确定 appends and de-duplicates", text, 1, "13700000004\r\n13800000001\r\n13900000003",
       "导入成功,共导入2个号码!\r\n过滤出1个重复号码,当前列表中3个号码!", {}},
      {"text, 取消 keeps", text, 2, "13900000003\r\n13800000001", "", {}},
      {"worksheet, 确定 appends", SourceFile("core/sheet/testdata/customers.xlsx"), 1,
       "13800000001\r\n13800138000\r\n13900000003\r\n13912345678", "导入成功,共导入2个号码!", worksheet_loading},
      {"worksheet, 取消 keeps", SourceFile("core/sheet/testdata/customers.xlsx"), 2, "13900000003\r\n13800000001",
       "", worksheet_loading},
      {"worksheet that cannot be read", broken, 1, "13900000003\r\n13800000001", "", worksheet_loading},
  };
  for (const Case& c : cases) {
    TRecipientList::Services s = BaseServices();
    s.ChooseOpenFile = [&] { return std::optional(c.file); };
    std::vector<bool> loading;
    bool loading_seen_by_question = false;
    s.WorksheetLoading = [&](bool on) { loading.push_back(on); };
    s.MsgBox = [&](const std::string& text, int, int) {
      boxes_.push_back(text);
      // Records whether the loading flag was still on when any box opened; it must always be off
      // by then.
      loading_seen_by_question = loading_seen_by_question || (!loading.empty() && loading.back());
      return answer_;
    };
    answer_ = c.answer;
    boxes_.clear();
    view_.list = "13900000003\r\n13800000001";
    TRecipientList list(GroupSendRecipients(), std::move(s), window_, view_);
    list.ImportNumbers();
    ASSERT_TRUE(window_.RunUntil([&] { return !list.Busy(); })) << c.what;
    EXPECT_FALSE(view_.loading) << c.what;
    EXPECT_EQ(loading, c.loading) << c.what;
    EXPECT_FALSE(loading_seen_by_question) << c.what << ": the flag is back before any message";
    ASSERT_FALSE(boxes_.empty()) << c.what;
    if (c.file == broken) {
      EXPECT_EQ(boxes_.size(), 1u) << c.what;
    } else {
      EXPECT_EQ(boxes_.front(), kAppendQuestionText) << c.what;
      EXPECT_EQ(boxes_.size() > 1 ? boxes_.back() : std::string(), c.box) << c.what;
    }
    EXPECT_EQ(view_.list, c.list) << c.what;
  }
}

TEST_F(RecipientListTest, ATextFileWithoutNumbersSaysSo) {
  const std::string text = home_.path().string() + "/none.txt";
  WriteFile(text, "张三\r\n李四\r\n");
  TRecipientList::Services s = BaseServices();
  s.ChooseOpenFile = [&] { return std::optional(text); };
  view_.list = "13900000003";
  TRecipientList(GroupSendRecipients(), std::move(s), window_, view_).ImportNumbers();
  // The append question still comes first, then the warning that no number was read.
  EXPECT_EQ(boxes_, (std::vector<std::string>{kAppendQuestionText, kNoNumbersReadText}));
  EXPECT_EQ(view_.list, "13900000003");
}

// Files made by other programs: LibreOffice's workbooks and CSV, and the
// text list converted by iconv and sed.
TEST_F(RecipientListTest, EveryFileKindGivesTheSameNumbers) {
  // Each listed file must give the same two numbers through ReadNumbersFile, whatever its kind,
  // encoding or line ends.
  const std::vector<std::string> expected = {"13800138000", "13912345678"};
  for (const char* file : {"core/sheet/testdata/customers.xls", "core/sheet/testdata/customers.xlsx",
                           "core/sheet/testdata/customers.csv", "core/sheet/testdata/customers-gbk.csv",
                           "pages/testdata/numbers-gbk.txt", "pages/testdata/numbers-crlf.txt"}) {
    EXPECT_EQ(ReadNumbersFile(SourceFile(file), T3GInfo{}), expected) << file;
  }
}

TEST_F(RecipientListTest, TypedNumberOnEachVariant) {
  struct Case {
    const char* what;
    TRecipientVariant variant;
    std::string typed;
    bool taken;
    std::string box;
  };
  // China Unicom numbers pass the group-send variant, whose types are "0", and the MMS variant
  // with types "1,2,3", but not variants limited to type "1".
  const Case cases[] = {
      {"group send, China Mobile", GroupSendRecipients(), "13800000001", true, ""},
      {"group send, China Unicom", GroupSendRecipients(), " 13012345678 ", true, ""},
      {"group send, garbage", GroupSendRecipients(), "1234", false, "您输入的手机号码有误，请重新输入！"},
      {"WAP push, China Mobile", WapPushRecipients("1"), "13800000001", true, ""},
      {"WAP push, China Unicom", WapPushRecipients("1"), "13012345678", false,
       "您输入的手机号码有误，请重新输入！\r\n(注：目前只支持移动手机号用户！)"},
      {"MMS, China Mobile", MmsRecipients("1"), "13800000001", true, ""},
      {"MMS, China Unicom", MmsRecipients("1"), "13012345678", false,
       "您输入的手机号码有误，请重新输入！\r\n(注：目前只支持移动手机号用户！)"},
      {"MMS, every operator", MmsRecipients("1,2,3"), "13012345678", true, ""},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    view_.list = "13900000003";
    view_.typed_cleared.reset();
    EXPECT_EQ(Make(c.variant)->AddTypedNumber(c.typed), c.taken) << c.what;
    // An accepted number is appended trimmed, and the typed field is cleared only when the number
    // was taken.
    EXPECT_EQ(view_.list, c.taken ? "13900000003\r\n" + std::string(Trim(c.typed)) : "13900000003") << c.what;
    EXPECT_EQ(boxes_.empty() ? std::string() : boxes_.back(), c.box) << c.what;
    EXPECT_EQ(view_.typed_cleared, std::optional<bool>(c.taken)) << c.what;
  }
  // Nothing typed: nothing happens.
  boxes_.clear();
  EXPECT_FALSE(Make()->AddTypedNumber("  "));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RecipientListTest, VariantTable) {
  const TRecipientVariant group = GroupSendRecipients();
  const TRecipientVariant wap = WapPushRecipients("1");
  EXPECT_EQ(RecipientCaption(group), "收件人");
  EXPECT_EQ(RecipientCaption(wap), "收件人(目前只支持移动手机号用户)");
  EXPECT_EQ(RecipientCaption(WapPushRecipients("0")), "收件人");
  EXPECT_EQ(group.OperatorTypes, "0");
  EXPECT_EQ(wap.OperatorTypes, "1");
  EXPECT_TRUE(group.SearchDeduplicates && group.AutoSameFixed && group.ListTools);
  EXPECT_FALSE(group.WorksheetProgress || group.OperatorNote);
  EXPECT_FALSE(wap.SearchDeduplicates || wap.AutoSameFixed || wap.ListTools);
  EXPECT_TRUE(wap.WorksheetProgress && wap.OperatorNote);
  const TRecipientVariant mms = MmsRecipients(" 1 ");
  EXPECT_EQ(RecipientCaption(mms), "收件人(目前只支持移动手机号用户)");
  EXPECT_EQ(mms.OperatorTypes, "1");
  // MMS keeps search de-duplication but not forced de-duplication, and is the only variant here
  // with the blacklist button.
  EXPECT_TRUE(mms.SearchDeduplicates && mms.WorksheetProgress && mms.OperatorNote && mms.BlackCheckShown);
  EXPECT_FALSE(mms.AutoSameFixed);
  EXPECT_FALSE(group.BlackCheckShown || wap.BlackCheckShown);
}

TEST_F(RecipientListTest, ListTools) {
  auto list = Make();
  // The format filter, with and without something to remove.
  view_.list = "";
  list->FilterList();
  EXPECT_EQ(boxes_.back(), kNothingToFilterText);
  // "12345" is no mobile number and is removed; a second filter then finds nothing to do.
  view_.list = "13800000001\r\n12345\r\n13900000003";
  list->FilterList();
  EXPECT_EQ(view_.list, "13800000001\r\n13900000003");
  EXPECT_EQ(boxes_.back(), "号码过滤完毕：\r\n总共过滤出1个不正确的手机号码\r\n当前号码列表还有2个手机号码！");
  list->FilterList();
  EXPECT_EQ(boxes_.back(), kNoFilterNeededText);
  // Clearing asks first.
  answer_ = 2;
  EXPECT_FALSE(list->ClearList());
  EXPECT_EQ(view_.list, "13800000001\r\n13900000003");
  answer_ = 1;
  EXPECT_TRUE(list->ClearList());
  EXPECT_EQ(view_.list, "");
  // A file of numbers taken out of the list, every occurrence.
  const std::string drop = home_.path().string() + "/drop.txt";
  WriteFile(drop, "13800000001\n");
  TRecipientList::Services s = BaseServices();
  s.ChooseOpenFile = [&] { return std::optional(drop); };
  TRecipientList with_file(GroupSendRecipients(), std::move(s), window_, view_);
  // Unlike a node untick, the file removes every occurrence: both 13800000001 lines go and the
  // count is 2.
  view_.list = "13800000001\r\n13900000003\r\n13800000001";
  with_file.RemoveFileNumbers();
  EXPECT_EQ(view_.list, "13900000003");
  EXPECT_EQ(boxes_.back(), "数据过滤完毕,过滤出2个号码!");
}

TEST_F(RecipientListTest, SavingToAFileAddsTheExtension) {
  TRecipientList::Services s = BaseServices();
  const std::string base = home_.path().string() + "/list";
  s.ChooseSaveFile = [&] { return std::optional(base); };
  TRecipientList list(GroupSendRecipients(), std::move(s), window_, view_);
  view_.list = "";
  EXPECT_FALSE(list.SaveToFile());
  EXPECT_EQ(boxes_.back(), kEmptyListText);
  // List() trims the trailing CRLF, so the file holds the two numbers followed by exactly one line
  // end.
  view_.list = "13800000001\r\n13900000003\r\n";
  ASSERT_TRUE(list.SaveToFile());
  EXPECT_EQ(ReadNumbersFile(base + ".txt", T3GInfo{}), (std::vector<std::string>{"13800000001", "13900000003"}));
}

}  // namespace
}  // namespace quillon
