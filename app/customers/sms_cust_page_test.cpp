/*
 * Tests the customer page TfrmSmsCust against a small customer database of nested groups. The
 * fixture wires every page service to a lambda that records what the page did: navigation toggles,
 * numbers passed to the group-send page, message texts and blacklist operations. The same lambdas
 * answer prompts from input_ and answer_. Tests call page methods directly or click the tree, then
 * use Settle to wait until the load timer, the row load and any batch have all stopped before
 * checking tree captions, grid rows, labels and table counts. GateDispatcher can hold worker posts
 * so that a test can act while a load is half done.
 */
#include "app/customers/sms_cust_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <deque>
#include <mutex>
#include <filesystem>
#include <set>

#include "app/customers/cust_info_dialog.h"
#include "app/customers/customer_drag.h"
#include "core/config/app_context.h"
#include "core/db/customer_table.h"
#include "core/sheet/workbook.h"
#include "customer_db_test_support.h"
#include "gui/grid_layout.h"
#include "gui/group_tree_model.h"
#include "gui/input_box.h"
#include "gui/qt_dispatcher.h"
#include "gui/query_rows_model.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

using testing::PressFirst;
using testing::WithModals;

// Groups in three levels (客户 > 子组 > 孙组) beside 朋友, and their
// customers.
class SmsCustPageTest : public ::testing::Test {
 protected:
  // Group 1 holds four customers. One number is padded with spaces and one is empty, which the
  // send tests rely on. Group 2 sits under 1, group 3 under 2, and 4 is a second top group. That
  // gives seven customers in all: 4+1+1+1.
  void SetUp() override {
    db_.Group(1, 0, "客户");
    db_.Group(2, 1, "子组");
    db_.Group(3, 2, "孙组");
    db_.Group(4, 0, "朋友");
    db_.Customer(1, "张三", "13800000001");
    db_.Customer(1, "李四", " 13800000002 ");
    db_.Customer(1, "王五", "");
    db_.Customer(1, "马九", "13800000004");
    db_.Customer(2, "赵六", "13900000001");
    db_.Customer(3, "钱七", "13900000002");
    db_.Customer(4, "孙八", "13700000001");
  }

  // Each service records into a fixture member. The optional adjust runs last, so a test can
  // replace any of them. A given dispatcher replaces the fixture's for both the page and the
  // blacklist window thread. The page is shown as a widget but ShowPage is not called, so nothing
  // is read yet.
  std::unique_ptr<TfrmSmsCust> Page(const std::function<void(TfrmSmsCust::Services&)>& adjust = {},
                                    Dispatcher* dispatcher = nullptr) {
    TfrmSmsCust::Services s;
    s.Data = &db_.Data();
    s.Context = &context_;
    s.SetNavigationEnabled = [this](bool on) { navigation_.push_back(on); };
    s.SendToGroupPage = [this](const std::string& numbers) { sent_.push_back(numbers); };
    s.GridLayoutPath = LayoutPath();
    s.BlackList.Data = &db_.Data();
    s.BlackList.WindowThread = dispatcher ? dispatcher : &dispatcher_;
    s.BlackList.StartRequest = [this](const std::string&, const std::string& operation) {
      requests_.push_back(operation);
    };
    s.BlackList.Login = [] { return T3GInfo{}; };
    // Returns answer_ for every message box. The tests use 1 to accept and 2 to cancel or decline.
    s.MsgBox = [this](const std::string& text, int, int) {
      said_.push_back(text);
      return answer_;
    };
    // An empty input_ acts as a cancelled prompt. Otherwise the text is handed back untouched,
    // spaces included.
    s.InputBox = [this](const std::string&, const std::string&, std::string& value, int) {
      if (!input_) return false;
      value = *input_;
      return true;
    };
    if (adjust) adjust(s);
    auto page = std::make_unique<TfrmSmsCust>(std::move(s), dispatcher ? *dispatcher : dispatcher_);
    page->resize(1100, 600);
    page->show();
    return page;
  }
  // Shown for the first time, its first load done.
  std::unique_ptr<TfrmSmsCust> Loaded(const std::function<void(TfrmSmsCust::Services&)>& adjust = {},
                                      Dispatcher* dispatcher = nullptr) {
    // ShowPage(true) starts the first load, and Settle waits for it, so a test begins with group 1
    // on screen.
    auto page = Page(adjust, dispatcher);
    page->ShowPage(true);
    Settle(*page);
    return page;
  }
  std::string QueryId(const std::string& group_name) {
    // Returns the id as text, so tests compare it with std::to_string of the page's integer ids.
    return QueryFirstValue(db_.Db(), "select id from t_PhoneListGroup where group_name = ?", {group_name});
  }
  // The ASSERT fails the test after 10 s. Being inside a helper, it only returns from Settle, and
  // the caller goes on.
  static void Settle(TfrmSmsCust& page) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !page.TimerCustLoad->isActive() && !page.Loading() && !page.BatchRunning(); }, 10000));
  }
  std::string LayoutPath() const { return db_.Folder() + kGridLayoutFileName; }

  static std::set<std::string> Names(TfrmSmsCust& page) {
    std::set<std::string> names;
    // A set ignores grid order and folds equal names together.
    for (int r = 0; r < page.Rows().RowCount(); ++r) names.insert(page.Rows().Text(r, "cust_name"));
    return names;
  }
  static std::set<std::string> TreeCaptions(TfrmSmsCust& page) {
    std::set<std::string> captions;
    // A depth-first walk with an explicit stack. It includes the root's own caption, which the
    // tests expect to be "所有客户".
    std::vector<QModelIndex> todo{page.Groups().RootIndex()};
    while (!todo.empty()) {
      const QModelIndex at = todo.back();
      todo.pop_back();
      captions.insert(page.Groups().Node(at)->Data.Caption);
      for (int r = 0; r < page.Groups().rowCount(at); ++r) todo.push_back(page.Groups().index(r, 0, at));
    }
    return captions;
  }
  // Selects the group as a click on its node does, and waits for its rows.
  static void Select(TfrmSmsCust& page, int id) {
    // Goes through the same path as a click on the node, so search mode and pending commands see
    // it as a group change.
    page.SelectGroupById(id);
    Settle(page);
  }
  void SelectRows(TfrmSmsCust& page, std::initializer_list<int> rows) {
    // Clears the selection first, so only the listed rows end up selected. Each row is selected
    // whole from its column-1 cell.
    page.cxGrid->clearSelection();
    for (int r : rows) {
      page.cxGrid->selectionModel()->select(page.cxGrid->model()->index(r, 1),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  testing::CustomerDb db_;
  AppContext context_;
  QtDispatcher dispatcher_;
  // Holds one entry per SetNavigationEnabled call. A load shows up as false followed by true.
  std::vector<bool> navigation_;
  std::vector<std::string> sent_, said_, requests_;
  // nullopt means the next input prompt is cancelled.
  std::optional<std::string> input_;
  int answer_ = 1;
};

// The load is deferred by a 100 ms timer. Navigation is off while it runs. The first group (id 1)
// is selected rather than the root. The blacklist is queried exactly once.
TEST_F(SmsCustPageTest, TheFirstShowLoadsTheTreeAndTheFirstGroupAfterItsTimer) {
  auto page = Page();
  EXPECT_FALSE(page->Groups().RootIndex().isValid()) << "nothing is read before the page is shown";
  page->ShowPage(true);
  EXPECT_TRUE(page->TimerCustLoad->isActive());
  EXPECT_EQ(page->TimerCustLoad->interval(), 100);
  Settle(*page);
  EXPECT_EQ(navigation_, (std::vector<bool>{false, true}));
  EXPECT_EQ(TreeCaptions(*page), (std::set<std::string>{"所有客户", "客户", "子组", "孙组", "朋友"}));
  EXPECT_EQ(page->SelectedGroup(), 1);
  EXPECT_EQ(Names(*page), (std::set<std::string>{"张三", "李四", "王五", "马九"}));
  EXPECT_EQ(page->lbFooter->text(), "客户数：4");
  EXPECT_EQ(page->lbLoadInfo->text(), "");
  EXPECT_EQ(requests_, std::vector<std::string>{"query"}) << "the blacklist is asked for after the first load";
  // The hidden "组名" column shows the group's name.
  EXPECT_EQ(page->cxGrid->model()->index(0, kCustGroupColumn).data().toString(), "客户");
}

// A group added behind the page's back only appears after the page is hidden and shown again. That
// second show reloads the tree, with navigation toggled around it.
TEST_F(SmsCustPageTest, AChangeElsewhereReloadsTheTreeAtTheNextShow) {
  auto page = Loaded();
  db_.Group(9, 0, "新来的");
  page->ShowPage(false);
  EXPECT_EQ(TreeCaptions(*page).count("新来的"), 0u);
  navigation_.clear();
  page->ShowPage(true);
  Settle(*page);
  EXPECT_EQ(TreeCaptions(*page).count("新来的"), 1u);
  EXPECT_EQ(navigation_, (std::vector<bool>{false, true}));
}

// A group lists only its own customers, not its subgroups'. Group 2 shows 赵六 but not 钱七 from group
// 3, while the root shows all seven.
TEST_F(SmsCustPageTest, TheRootShowsEveryCustomerAndAGroupOnlyItsOwn) {
  auto page = Loaded();
  Select(*page, 0);
  EXPECT_EQ(page->Rows().RowCount(), 7);
  EXPECT_EQ(page->lbFooter->text(), "客户数：7");
  Select(*page, 2);
  EXPECT_EQ(Names(*page), std::set<std::string>{"赵六"});
  Select(*page, 3);
  EXPECT_EQ(Names(*page), std::set<std::string>{"钱七"});
}

// The padded name is refused, so the page trims before checking for a taken name. The new group
// gets id 5 under group 1, the group selected after the first load, and is selected with no rows.
// A blank name gets kEnterGroupName.
TEST_F(SmsCustPageTest, AddingAGroupRefusesATakenNameAndSelectsTheNewOne) {
  auto page = Loaded();
  input_ = " 朋友 ";
  page->AddGroup();
  EXPECT_EQ(said_, std::vector<std::string>{"分组【朋友】已经存在!"});
  EXPECT_EQ(db_.Count("t_PhoneListGroup"), 4);
  input_ = "同事";
  page->AddGroup();
  Settle(*page);
  EXPECT_EQ(db_.Count("t_PhoneListGroup where group_name = '同事' and parent_id = 1 and id = 5"), 1);
  EXPECT_EQ(page->SelectedGroup(), 5);
  EXPECT_EQ(page->Rows().RowCount(), 0);
  input_ = "  ";
  page->AddGroup();
  EXPECT_EQ(said_.back(), kEnterGroupName);
}

TEST_F(SmsCustPageTest, ARenameChangesTheNodeOnlyWhenTheDatabaseTookIt) {
  auto page = Loaded();
  Select(*page, 2);
  input_ = "子组改";
  page->RenameGroup();
  EXPECT_EQ(page->Groups().Node(page->TWGroup->currentIndex())->Data.Caption, "子组改");
  EXPECT_EQ(db_.Count("t_PhoneListGroup where group_name = '子组改'"), 1);
  EXPECT_TRUE(said_.empty());

  // A SQLite trigger that aborts every update makes the next rename fail in the database. The node
  // must keep its earlier caption.
  db_.Db().ExecScript(
      "create trigger no_rename before update on t_PhoneListGroup begin select raise(abort, 'refused'); end;");
  input_ = "又改";
  page->RenameGroup();
  EXPECT_EQ(said_, std::vector<std::string>{kRenameGroupFailed});
  EXPECT_EQ(page->Groups().Node(page->TWGroup->currentIndex())->Data.Caption, "子组改");
}

TEST_F(SmsCustPageTest, DeletingAGroupTakesEverythingBelowIt) {
  struct Case {
    int group;
    std::set<std::string> groups_left, names_left;
  };
  // Both cases share db_. The second deletes group 1 after group 3 is already gone. Its children
  // and their customers go with it, leaving only 朋友 and 孙八.
  const Case cases[] = {
      {3, {"所有客户", "客户", "子组", "朋友"}, {"张三", "李四", "王五", "马九", "赵六", "孙八"}},
      {1, {"所有客户", "朋友"}, {"孙八"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    auto page = Loaded();
    Select(*page, c.group);
    said_.clear();
    page->DeleteGroup();
    Settle(*page);
    ASSERT_EQ(said_.size(), 1u);
    // Only checks that the confirmation mentions "确认删除". The group name in it is not checked.
    EXPECT_EQ(said_[0].find("确认删除") != std::string::npos, true) << said_[0];
    EXPECT_EQ(TreeCaptions(*page), c.groups_left);
    Select(*page, 0);
    EXPECT_EQ(Names(*page), c.names_left);
    EXPECT_EQ(db_.Count("t_PhoneList"), static_cast<int>(c.names_left.size()));
  }
  // The root stays.
  auto page = Loaded();
  Select(*page, 0);
  said_.clear();
  page->DeleteGroup();
  // The root can never be deleted. The page says kKeepTopGroup.
  EXPECT_EQ(said_, std::vector<std::string>{kKeepTopGroup});
}

// One deleted row is removed from the model without a loading signal. Two rows cause exactly one
// reload. Counts go 7, then 6, then 4. Answering 2 at the last confirmation deletes nothing.
TEST_F(SmsCustPageTest, DeletingOneRowRemovesItInPlaceAndSeveralReload) {
  auto page = Loaded();
  QSignalSpy loads(&page->Rows(), &TQueryRowsModel::loading);
  SelectRows(*page, {1});
  page->DeleteSelected();
  Settle(*page);
  EXPECT_EQ(said_, std::vector<std::string>{"您确认删除客户【李四】的相关信息？"});
  EXPECT_EQ(Names(*page), (std::set<std::string>{"张三", "王五", "马九"}));
  EXPECT_EQ(loads.count(), 0) << "one row goes without a reload";
  EXPECT_EQ(page->lbFooter->text(), "客户数：3");

  SelectRows(*page, {0, 2});
  page->DeleteSelected();
  Settle(*page);
  EXPECT_EQ(said_.back(), kDeleteSomeConfirm);
  EXPECT_EQ(Names(*page), std::set<std::string>{"王五"});
  EXPECT_EQ(loads.count(), 1);
  EXPECT_EQ(db_.Count("t_PhoneList"), 4);

  answer_ = 2;  // 取消
  SelectRows(*page, {0});
  page->DeleteSelected();
  Settle(*page);
  EXPECT_EQ(db_.Count("t_PhoneList"), 4);
}

// In search mode, delete-all is disabled on both the toolbar and the popup, while delete-selected
// stays on. DeleteAll then asks nothing and deletes nothing. After reselecting the root, DeleteAll
// removes all seven customers and leaves the four groups.
TEST_F(SmsCustPageTest, DeleteAllUnderTheRootEmptiesTheTableAndASearchDisablesIt) {
  auto page = Loaded([](TfrmSmsCust::Services& s) {
    s.AskSearch = [] { return std::optional<TCustSearch>(TCustSearch{"", "", false}); };
  });
  Select(*page, 0);
  page->UpdateGridMenu();
  EXPECT_TRUE(page->cxDelAll->isEnabled());
  EXPECT_TRUE(page->popDelAll->isEnabled());

  page->Search();
  Settle(*page);
  EXPECT_EQ(page->Rows().RowCount(), 7) << "a search without names shows every customer";
  page->UpdateGridMenu();
  EXPECT_FALSE(page->cxDelAll->isEnabled());
  EXPECT_FALSE(page->popDelAll->isEnabled());
  EXPECT_TRUE(page->cxDelSel->isEnabled());
  page->DeleteAll();
  Settle(*page);
  EXPECT_TRUE(said_.empty());
  EXPECT_EQ(db_.Count("t_PhoneList"), 7) << "nothing deleted after a search";

  Select(*page, 0);
  page->DeleteAll();
  Settle(*page);
  EXPECT_EQ(said_, std::vector<std::string>{"您确认删除分组【所有客户】下的所有客户信息吗？"});
  EXPECT_EQ(db_.Count("t_PhoneList"), 0);
  EXPECT_EQ(page->Rows().RowCount(), 0);
  EXPECT_EQ(db_.Count("t_PhoneListGroup"), 4) << "the groups stay";
}

// An empty optional from AskSearch still turns search mode on. The next group load turns it off.
TEST_F(SmsCustPageTest, ACancelledSearchStillTurnsSearchModeOn) {
  auto page = Loaded([](TfrmSmsCust::Services& s) { s.AskSearch = [] { return std::optional<TCustSearch>(); }; });
  page->Search();
  EXPECT_TRUE(page->Controller().SearchMode());
  Select(*page, 4);
  EXPECT_FALSE(page->Controller().SearchMode()) << "the next group load ends it";
}

// Holds what the workers post while shut, so that a test can stop in the
// middle of a load; lets it through in order when opened.
class GateDispatcher final : public Dispatcher {
 public:
  // Closures are forwarded while open. While shut, they queue in FIFO order under the mutex, since
  // workers post from other threads.
  void Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (open_) return window_.Post(std::move(fn));
    held_.push_back(std::move(fn));
  }
  // Invoke is never held, so synchronous calls go through even while the gate is shut.
  void Invoke(std::function<void()> fn) override { window_.Invoke(std::move(fn)); }
  void Shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  std::size_t Held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Runs the first closure held (on the window thread).
  void RunOne() {
    // The closure runs after the lock is released, so it can Post again without deadlocking on the
    // non-recursive mutex.
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty()) return;
      fn = std::move(held_.front());
      held_.pop_front();
    }
    fn();
  }
  void Open() {
    // Forwards the held closures in their posting order, under the lock. A post arriving meanwhile
    // cannot overtake them.
    std::lock_guard lock(mutex_);
    open_ = true;
    for (auto& fn : held_) window_.Post(std::move(fn));
    held_.clear();
  }

 private:
  QtDispatcher window_;
  std::mutex mutex_;
  std::deque<std::function<void()>> held_;
  // Starts open, so the first load in Loaded runs normally before a test shuts the gate.
  bool open_ = true;
};

// A command given while a group loads waits for that group's rows, all of
// them: a delete meanwhile takes the load up again after it, and a queued
// command goes with the group it was given for, or not at all.
TEST_F(SmsCustPageTest, ACommandDuringALoadActsOnItsGroupWhole) {
  // Large enough that the load takes more than one chunk. ASSERT_LT below checks that the grid was
  // caught part way through.
  constexpr int kLarge = 1000;
  db_.Group(5, 0, "大组");
  // Deletes and refills in one transaction. It runs again after each case, because the delete case
  // leaves 999 rows.
  auto fill_large = [&] {
    db::Transaction tx(db_.Db());
    db_.Db().Execute("delete from t_PhoneList where GroupID = 5");
    for (int i = 0; i < kLarge; ++i) db_.Customer(5, "客户" + std::to_string(i), std::to_string(13600000000LL + i));
    tx.Commit();
  };
  fill_large();
  struct Case {
    const char* what;
    // After "向该组群发送短信" was queued for the large group.
    std::function<void(TfrmSmsCust&)> meanwhile;
    bool large_shown;  // at the end the grid shows the large group (else 朋友), and the command ran
  };
  const Case cases[] = {
      {"one customer deleted",
       [this](TfrmSmsCust& page) {
         SelectRows(page, {0});
         page.DeleteSelected();
       },
       true},
      {"another group clicked", [](TfrmSmsCust& page) { page.SelectGroupById(4); }, false},
  };
  // Each case gets its own gate and page. The page is declared after the gate, so it is destroyed
  // first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GateDispatcher gate;
    auto page = Loaded({}, &gate);
    sent_.clear();
    gate.Shut();
    page->SelectGroupById(5);
    // Up to the first chunk of the large group (the blacklist panel may
    // post before it).
    while (page->Rows().RowCount() == 0) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Held() > 0; }, 10000));
      gate.RunOne();
    }
    ASSERT_TRUE(page->Loading());
    ASSERT_LT(page->Rows().RowCount(), kLarge);
    // The command is queued, not run, while group 5 is still loading.
    page->SendGroup();
    EXPECT_TRUE(sent_.empty()) << "it waits for the rest of the group";
    c.meanwhile(*page);
    gate.Open();
    Settle(*page);
    EXPECT_EQ(page->lbLoadInfo->text(), "");
    // After the delete, the grid holds all 999 remaining rows. Exactly one send was made, with
    // every number in grid order joined by newlines.
    if (c.large_shown) {
      const int count = db_.Count("t_PhoneList where GroupID = 5");
      EXPECT_EQ(count, kLarge - 1);
      EXPECT_EQ(page->Rows().RowCount(), count);
      EXPECT_EQ(page->lbFooter->text(), QStringLiteral("客户数：%1").arg(count));
      std::string numbers;
      for (int r = 0; r < page->Rows().RowCount(); ++r) {
        numbers += (r ? "\n" : "") + page->Rows().Text(r, "phonenum");
      }
      EXPECT_EQ(sent_, std::vector<std::string>{numbers});
    } else {
      // Clicking 朋友 drops the command queued for group 5, so nothing was sent.
      EXPECT_EQ(Names(*page), std::set<std::string>{"孙八"});
      EXPECT_TRUE(sent_.empty());
    }
    // Nothing is left waiting to act on a later load.
    sent_.clear();
    // A later load must not trigger a command left over from this case.
    Select(*page, 1);
    EXPECT_TRUE(sent_.empty());
    // The page goes before the refill, so the next case starts from 1000 rows with no page
    // attached to the old data.
    page.reset();
    fill_large();
  }
}

// After a search, a click on the group already selected brings its
// customers back; a click on a group whose customers the grid holds loads
// nothing again.
TEST_F(SmsCustPageTest, AClickOnTheSelectedGroupAfterASearchShowsItsCustomers) {
  // A search for "孙" matches 孙八 in group 4 even though group 1 is selected. Without a search, a
  // click on group 1 reloads nothing, because the grid already holds it.
  auto page = Loaded([](TfrmSmsCust::Services& s) {
    s.AskSearch = [] { return std::optional<TCustSearch>(TCustSearch{"孙", "", false}); };
  });
  const std::set<std::string> group = Names(*page);
  ASSERT_EQ(group, (std::set<std::string>{"张三", "李四", "王五", "马九"}));
  auto click_current = [&] {
    // A real mouse click at the centre of the node's rectangle goes through the view's click
    // handling, not SelectGroupById.
    const QRect at = page->TWGroup->visualRect(page->TWGroup->currentIndex());
    QTest::mouseClick(page->TWGroup->viewport(), Qt::LeftButton, {}, at.center());
    Settle(*page);
  };
  QSignalSpy loads(&page->Rows(), &TQueryRowsModel::loading);
  click_current();
  EXPECT_EQ(loads.count(), 0) << "the grid holds the group already";

  page->Search();
  Settle(*page);
  ASSERT_EQ(Names(*page), std::set<std::string>{"孙八"});
  click_current();
  EXPECT_EQ(Names(*page), group);
  EXPECT_FALSE(page->Controller().SearchMode());
}

TEST_F(SmsCustPageTest, ANewCustomerUnderTheRootLandsInUngrouped) {
  TCustInfoSetup seen;
  auto page = Loaded([&](TfrmSmsCust::Services& s) {
    // The stub inserts a customer into whatever group the page chose and calls OnSaved, the way a
    // saved card would.
    s.ShowCard = [&](TCustInfoSetup setup) {
      seen = setup;
      db_.Customer(setup.GroupID, "新客户", "13600000001");
      if (setup.OnSaved) setup.OnSaved();
      return true;
    };
  });
  Select(*page, 0);
  page->NewCustomer();
  Settle(*page);
  EXPECT_EQ(seen.Caption, kCardAddCaption);
  EXPECT_EQ(seen.Mode, TCardMode::kAdd);
  // "未分组" is not among the groups from SetUp, so NewCustomer under the root found or made it. The
  // count check below shows it exists only once after the second call.
  const std::string ungrouped = QueryId("未分组");
  EXPECT_EQ(std::to_string(seen.GroupID), ungrouped);
  EXPECT_EQ(std::to_string(*page->SelectedGroup()), ungrouped) << "the page shows where the customer went";
  EXPECT_EQ(Names(*page), std::set<std::string>{"新客户"});
  // A selected group takes the next one.
  Select(*page, 4);
  page->NewCustomer();
  EXPECT_EQ(seen.GroupID, 4);
  EXPECT_EQ(db_.Count("t_PhoneListGroup where group_name = '未分组'"), 1);
}

TEST_F(SmsCustPageTest, EditingThroughTheCardChangesTheRowAndARenamedLabel) {
  // With ShowCard null the real card dialog opens. WithModals answers each modal that appears, in
  // order.
  auto page = Loaded([](TfrmSmsCust::Services& s) { s.ShowCard = nullptr; });
  ASSERT_EQ(page->Rows().Text(0, "cust_name"), "张三");
  page->cxGrid->setCurrentIndex(page->cxGrid->model()->index(0, 1));
  WithModals(
      {[](QWidget* w) {
         auto* card = dynamic_cast<TFrmCustInfo*>(w);
         ASSERT_NE(card, nullptr);
         EXPECT_EQ(card->windowTitle(), kCardEditCaption);
         // Deferred to the card's event loop so this handler can return first. The input form that
         // the rename opens is the next modal handled.
         QTimer::singleShot(0, card, [card] { card->RenameLabelClicked(1); });
       },
       [](QWidget* w) {
         auto* form = dynamic_cast<TfrmSmsInputForm*>(w);
         ASSERT_NE(form, nullptr);
         form->edtInput->clear();
         form->edtInput->insert("会员等级");
         QTest::mouseClick(form->btnOK, Qt::LeftButton);
       },
       [](QWidget* w) {
         auto* card = dynamic_cast<TFrmCustInfo*>(w);
         ASSERT_NE(card, nullptr);
         card->EdtCustName->setText("张三丰");
         card->chkClose->setChecked(true);
         // chkClose is checked so that saving closes the card. One more modal after that is
         // answered by PressFirst.
         QTimer::singleShot(0, card->btnSave, &QPushButton::click);
       },
       PressFirst},
      [&] {
        page->EditCustomer();
        return true;
      });
  Settle(*page);
  EXPECT_EQ(Names(*page).count("张三丰"), 1u);
  EXPECT_EQ(page->cxGrid->model()->headerData(13, Qt::Horizontal).toString(), "会员等级");
}

// Grid order of group 1 is 张三, 李四, 王五, 马九. The empty number of 王五 is left out and the padded
// number of 李四 is trimmed, giving three lines. After group 2 is emptied, SendGroup says
// kGroupEmpty.
TEST_F(SmsCustPageTest, SendGroupHandsOnTheTrimmedNumbersInGridOrder) {
  auto page = Loaded();
  page->SendGroup();
  EXPECT_EQ(sent_, std::vector<std::string>{"13800000001\n13800000002\n13800000004"});
  page->cxGrid->setCurrentIndex(page->cxGrid->model()->index(1, 1));
  page->SendRecord();
  EXPECT_EQ(sent_.back(), "13800000002");
  Select(*page, 2);
  page->DeleteAll();
  Settle(*page);
  said_.clear();
  page->SendGroup();
  EXPECT_EQ(said_, std::vector<std::string>{kGroupEmpty});
}

TEST_F(SmsCustPageTest, DraggedRowsCarryTheirIdsGroupsAndNumbers) {
  auto page = Loaded();
  SelectRows(*page, {0, 3});
  const QModelIndexList selected = page->cxGrid->selectionModel()->selectedIndexes();
  std::unique_ptr<QMimeData> mime(page->cxGrid->model()->mimeData(selected));
  ASSERT_NE(mime, nullptr);
  // selectedIndexes holds every cell of rows 0 and 3, yet the payload must hold one entry per row.
  const auto rows = ReadCustomerRows(mime->data(kCustomerRowsMime).toStdString());
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u) << "one entry per row, not per cell";
  EXPECT_EQ((*rows)[0].PhoneNum, "13800000001");
  EXPECT_EQ((*rows)[1].PhoneNum, "13800000004");
  EXPECT_EQ((*rows)[1].GroupID, 1);
  EXPECT_EQ(std::to_string((*rows)[1].ID), page->Rows().Text(3, "id"));
}

TEST_F(SmsCustPageTest, SaveToExcelWritesTheVisibleRowsInScreenOrder) {
  const std::string path = db_.Folder() + "客户资料.xlsx";
  QString opened;
  std::atomic<bool> written{false};
  auto page = Loaded([&](TfrmSmsCust::Services& s) {
    s.Export.ask_file = [&](QWidget*, const QString& name) {
      EXPECT_EQ(name, "客户资料");
      return QString::fromStdString(path);
    };
    s.Export.open_file = [&](const QString& file) { opened = file; };
    // Called off the window thread, so it sets an atomic flag that the wait below reads.
    s.Export.write_file = [&](const std::string& file, const std::vector<std::string>& headers, const SheetRows& rows) {
      WriteGridToXlsx(file, headers, rows);
      written = true;
    };
  });
  // The number first, the name second; "性别" hidden.
  QHeaderView* header = page->cxGrid->horizontalHeader();
  // Moves logical column 2 into the place of column 1, and hides column 3.
  header->moveSection(header->visualIndex(2), header->visualIndex(1));
  header->setSectionHidden(3, true);
  // The page asks whether to open the file. Answering 2 means open_file is never called.
  answer_ = 2;  // do not open
  page->SaveToExcel();
  // The file is written off the window thread; the busy dialog goes when it is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return written && !QApplication::activeModalWidget(); }, 30000));
  EXPECT_EQ(said_, std::vector<std::string>{kExportOpenQuestion});
  EXPECT_TRUE(opened.isEmpty());
  const SheetRows rows = ReadSheetRows(path, 0);
  // One header row plus the four customers of group 1, in screen order, with the hidden column
  // left out.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][0], "手机号码");
  EXPECT_EQ(rows[0][1], "客户名称");
  EXPECT_EQ(rows[0][2], "出生日期") << "the labelled birth column follows; 性别 is hidden";
  EXPECT_EQ(rows[1][0], "13800000001");
  EXPECT_EQ(rows[1][1], "张三");
  EXPECT_EQ(rows[4][1], "马九");

  answer_ = 1;
  // Answering 1 this time opens the written path.
  page->SaveToExcel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
  EXPECT_EQ(opened.toStdString(), path);
}

// The layout is saved under "CustGrid" and closing the page sets the batch stop flag. A page that
// is only constructed, never shown, already restores the column order, width and hidden column,
// keeps the id column hidden, and clears the flag.
TEST_F(SmsCustPageTest, TheLayoutKeptAtCloseComesBackAtTheNextCreation) {
  {
    auto page = Loaded();
    QHeaderView* header = &page->GridHeader();
    header->moveSection(header->visualIndex(7), 0);  // 公司名称 first
    header->resizeSection(2, 173);
    header->setSectionHidden(4, true);
    ASSERT_TRUE(SaveGridLayout(page->GridHeader(), LayoutPath(), "CustGrid"));
    page->ClosePage();
    EXPECT_TRUE(context_.flags().CustomerBatchCancel);
  }
  auto page = Page();
  const QHeaderView& header = page->GridHeader();
  EXPECT_EQ(header.logicalIndex(0), 7);
  EXPECT_EQ(header.sectionSize(2), 173);
  EXPECT_TRUE(header.isSectionHidden(4));
  EXPECT_TRUE(header.isSectionHidden(kCustIdColumn));
  EXPECT_FALSE(header.isSectionHidden(1));
  EXPECT_FALSE(context_.flags().CustomerBatchCancel) << "a new page clears the stop flag";
}

}  // namespace
}  // namespace quillon
