/*
 * Drives TGroupTreeModel against a small SQLite database that the fixture seeds with six groups
 * and seven customers. The tests cover loading the group tree with or without customers, ticking
 * subtrees, moving and dragging groups, lazy and off-thread customer loading, icons, tooltips and
 * in-place renames and removals. Each test builds a fresh model over the fixture's connection and
 * often attaches a QTreeView to drive expansion and drag events. Results are read back through the
 * standard item-model API. Tests that install ModelTestMessages collect QAbstractItemModelTester
 * warnings and require the list to stay empty after the tester is gone, so any inconsistent signal
 * fails the test.
 */
#include "gui/group_tree_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/customer_store.h"
#include "core/ui/dispatcher.h"
#include "core/db/data_module.h"
#include "db_test_util.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// 华东区 (1) > 上海 (2) > 浦东 (4); 华东区 > 杭州 (3); 华北区 (5) > 北京 (6);
// customers in 华东区, 上海, 杭州 and 北京.
class GroupTreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copying the template database into the per-test directory gives every test the same schema,
    // and writes stay local to that test.
    quillon::testing::WriteAll(dir_ / "quillon.db", std::string(TemplateDatabase()));
    db_ = db::Connection::Open(dir_ / "quillon.db", db::OpenMode::ReadWrite);
    // Parent 0 marks a top-level group. The ids are fixed so that later checks can name them: 上海
    // is 2, 杭州 is 3 and 浦东 is 4.
    const struct {
      int id, parent;
      const char* name;
    } groups[] = {{1, 0, "华东区"}, {2, 1, "上海"}, {3, 1, "杭州"}, {4, 2, "浦东"}, {5, 0, "华北区"}, {6, 5, "北京"}};
    // An ASSERT inside SetUp stops the fixture at the first failed insert, and the test body is
    // then skipped.
    for (const auto& g : groups) ASSERT_TRUE(InsertGroup(db_, g.id, g.parent, g.name));
    // 上海 gets three customers and 杭州 two, one of them with an empty number. 北京 and 华东区 get one
    // each, and 浦东 and 华北区 get none, so those two serve as empty groups. The third 上海 name holds a
    // quote and a percent sign for the LIKE search test.
    const struct {
      int group;
      const char* name;
      const char* number;
    } customers[] = {{2, "张伟", "13800000001"}, {2, "李娜", "13800000002"}, {2, "O'Brien 100%", "13800000003"},
                     {3, "王芳", "13900000001"}, {3, "刘洋", ""},           {6, "陈静", "13700000001"},
                     {1, "赵磊", "13600000001"}};
    // Later caption checks expect each group's customers in this insertion order.
    for (const auto& c : customers) {
      TCustInfo info;
      info.GroupID = c.group;
      info.CustName = c.name;
      info.PhoneNum = c.number;
      ASSERT_TRUE(InsertCustomer(db_, info));
    }
  }

  // The group (or root) of that caption.
  QModelIndex Find(const TGroupTreeModel& model, const QString& caption) {
    // Starting the match at the root's own row lets the root caption itself be found, as the drop
    // cases do with 所有客户. The recursive search only sees rows the model already holds, so a
    // customer is findable only after its group has loaded it.
    const QModelIndexList hits =
        model.match(model.RootIndex(), Qt::DisplayRole, caption, 1, Qt::MatchExactly | Qt::MatchRecursive);
    // EXPECT rather than ASSERT because the helper returns a value. With no hit, hits.value(0)
    // yields an invalid index.
    EXPECT_EQ(hits.size(), 1) << caption.toStdString();
    return hits.value(0);
  }
  // A node with no check state gives an invalid QVariant whose toInt is 0, so it reads as
  // unticked, as does a partial state.
  static bool Ticked(const QModelIndex& index) { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
  // Caption and tick of every node below `index` that the model holds.
  static std::map<std::string, bool> TicksBelow(const QAbstractItemModel& model, const QModelIndex& index) {
    // Depth-first over rowCount, so unloaded children are absent. Keys are captions: merge keeps
    // an existing key and leaves the duplicate behind, so equal captions count once.
    std::map<std::string, bool> out;
    for (int r = 0; r < model.rowCount(index); ++r) {
      const QModelIndex child = model.index(r, 0, index);
      out[child.data().toString().toStdString()] = Ticked(child);
      out.merge(TicksBelow(model, child));
    }
    return out;
  }
  // Walks the node's owned Children rather than the Qt API, so the count is exactly what the model
  // has loaded, whatever any view has asked for.
  static int CustomersLoaded(const TTreeNode& node) {
    int n = node.IsCustomer() ? 1 : 0;
    for (const auto& c : node.Children) n += CustomersLoaded(*c);
    return n;
  }
  // Direct children only, in row order.
  static std::vector<std::string> Captions(const QAbstractItemModel& model, const QModelIndex& parent) {
    std::vector<std::string> out;
    for (int r = 0; r < model.rowCount(parent); ++r) out.push_back(model.index(r, 0, parent).data().toString().toStdString());
    return out;
  }

  // Members are destroyed in reverse order, so db_ closes before the temporary directory is
  // removed.
  quillon::testing::TempDir dir_;
  db::Connection db_;
};

// What the model tester reported while installed.
class ModelTestMessages {
 public:
  // Saves whatever handler was installed before so the destructor can put it back. Copies are
  // deleted because each instance restores that single global handler.
  ModelTestMessages() { previous_ = qInstallMessageHandler(&ModelTestMessages::Handle); }
  ~ModelTestMessages() { qInstallMessageHandler(previous_); }
  ModelTestMessages(const ModelTestMessages&) = delete;
  ModelTestMessages& operator=(const ModelTestMessages&) = delete;
  // A function-local static shared by every instance, so tests clear it right after installing the
  // handler.
  static std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only messages in the tester's category are kept. Everything else still reaches the previous
    // handler, and is dropped if there was none.
    if (context.category && std::string_view(context.category) == "qt.modeltest") {
      Seen().push_back(message.toStdString());
    } else if (previous_) {
      previous_(type, context, message);
    }
  }
  static inline QtMessageHandler previous_ = nullptr;
};

TEST_F(GroupTreeModelTest, PassesTheModelTesterThroughLoadsTicksAndFetches) {
  // The inner scope below destroys the model and tester before Seen is checked, so warnings raised
  // during teardown also count.
  ModelTestMessages messages;
  ModelTestMessages::Seen().clear();
  {
    TGroupTreeModel model;
    model.SetCheckBoxes(true);
    ASSERT_TRUE(model.LoadGroupTree(db_, true));
    // Attached after the lazy load: the tester walks the tree from its
    // modelReset handler, fetching as it goes, before its own handler marks
    // the reset finished, so it would take its fetches for inserts inside a
    // reset.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Ticks a group and then unticks one of its subgroups through setData, so both tick paths run
    // under the tester.
    model.SetNodeChecked(Find(model, "华东区"), true);
    model.setData(Find(model, "上海"), Qt::Unchecked, Qt::CheckStateRole);
    // The tester fetched every group's customers while it walked the tree.
    EXPECT_EQ(CustomersLoaded(*model.Node(model.RootIndex())), 7);
    // Loads 杭州's customers again under the root, which makes rows get inserted while the tester
    // watches.
    ASSERT_TRUE(model.LoadCustomerNodes(db_, kGroupCustomersSql, {3}, model.RootIndex()));
    // Reloading without customers resets the whole model, and ticking the root afterwards covers a
    // tree-wide tick change.
    ASSERT_TRUE(model.LoadGroupTree(db_, false));
    model.SetNodeChecked(model.RootIndex(), true);
  }
  EXPECT_THAT(ModelTestMessages::Seen(), ::testing::IsEmpty());
}

TEST_F(GroupTreeModelTest, TickingAGroupTicksEverythingBelowIt) {
  TGroupTreeModel model;
  model.SetCheckBoxes(true);
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  std::vector<std::pair<std::string, bool>> clicks;
  // Records each tick the user makes. The expectation below shows a single call for the clicked
  // node and none for the nodes the tick spreads to.
  model.OnNodeChecked = [&](const QModelIndex& index, bool on) {
    clicks.emplace_back(index.data().toString().toStdString(), on);
  };
  const QModelIndex east = Find(model, "华东区");
  model.fetchMore(Find(model, "上海"));  // 上海's customers are loaded, 杭州's not yet

  // As a click on the check box sets it.
  ASSERT_TRUE(model.setData(east, Qt::Checked, Qt::CheckStateRole));
  EXPECT_THAT(clicks, ElementsAre(std::pair{std::string("华东区"), true}));
  EXPECT_TRUE(Ticked(east));
  // The tick spreads to subgroups and to the customers already loaded. 杭州 has no customer rows
  // yet, so only 杭州 itself appears.
  EXPECT_EQ(TicksBelow(model, east),
            (std::map<std::string, bool>{
                {"上海", true}, {"浦东", true}, {"张伟", true}, {"李娜", true}, {"O'Brien 100%", true}, {"杭州", true}}));
  // The tick never spreads upward: the root stays unticked, and so does the unrelated top group
  // with its child.
  EXPECT_FALSE(Ticked(model.RootIndex()));
  EXPECT_FALSE(Ticked(Find(model, "华北区")));
  EXPECT_FALSE(Ticked(Find(model, "北京")));

  // Customers loaded later join ticked.
  const QModelIndex hangzhou = Find(model, "杭州");
  // 杭州 was ticked before its customers loaded, and they arrive ticked.
  model.fetchMore(hangzhou);
  EXPECT_EQ(TicksBelow(model, hangzhou), (std::map<std::string, bool>{{"王芳", true}, {"刘洋", true}}));

  ASSERT_TRUE(model.setData(east, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(Ticked(east));
  for (const auto& [caption, on] : TicksBelow(model, east)) EXPECT_FALSE(on) << caption;

  // Ticking the children only leaves the node itself.
  model.SetChildrenChecked(east, true);
  EXPECT_FALSE(Ticked(east));
  for (const auto& [caption, on] : TicksBelow(model, east)) EXPECT_TRUE(on) << caption;
}

TEST_F(GroupTreeModelTest, WithoutCheckBoxesNothingIsCheckable) {
  TGroupTreeModel model;
  // SetCheckBoxes was never called, so groups are neither checkable nor carry a check state, and
  // setData for that role is refused.
  ASSERT_TRUE(model.LoadGroupTree(db_, false));
  const QModelIndex east = Find(model, "华东区");
  EXPECT_FALSE(model.flags(east) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(east.data(Qt::CheckStateRole).isValid());
  EXPECT_FALSE(model.setData(east, Qt::Checked, Qt::CheckStateRole));

  QTreeView view;
  view.setModel(&model);
  // Turning check boxes on through the view's model makes groups checkable, and their state then
  // reads Unchecked instead of invalid.
  ASSERT_TRUE(EnableTreeCheckBoxes(view));
  EXPECT_TRUE(model.flags(Find(model, "华东区")) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(Find(model, "华东区").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  QTreeView bare;
  // A view with no model gets nothing enabled and reports false.
  EXPECT_FALSE(EnableTreeCheckBoxes(bare));
}

TEST_F(GroupTreeModelTest, MoveNodeCarriesAGroupWithItsSubtreeAndRefusesItsOwnSubtree) {
  ModelTestMessages messages;
  ModelTestMessages::Seen().clear();
  {
    TGroupTreeModel model;
    ASSERT_TRUE(model.LoadGroupTree(db_, true));
    // Attached before the checks so that every move below is watched. Its walk loads each group's
    // customers, which is why 华东区 later lists its own customer.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.fetchMore(Find(model, "上海"));
    // A persistent index follows the node through the move, so 上海 can still be checked under its
    // new parent.
    const QPersistentModelIndex shanghai = Find(model, "上海");

    // Into its own subtree, onto itself, the root anywhere: nothing moves.
    EXPECT_FALSE(model.MoveNode(Find(model, "华东区"), Find(model, "浦东")));
    EXPECT_FALSE(model.MoveNode(shanghai, shanghai));
    EXPECT_FALSE(model.MoveNode(model.RootIndex(), Find(model, "华北区")));
    // The refused moves changed nothing. Subgroups still come before the group's own customer.
    EXPECT_THAT(Captions(model, Find(model, "华东区")), ElementsAre("上海", "杭州", "赵磊"));

    // The moved group becomes the target's last child and takes its subgroups and customers along.
    ASSERT_TRUE(model.MoveNode(shanghai, Find(model, "华北区")));
    EXPECT_THAT(Captions(model, Find(model, "华北区")), ElementsAre("北京", "上海"));
    EXPECT_THAT(Captions(model, Find(model, "华东区")), ElementsAre("杭州", "赵磊"));
    EXPECT_EQ(shanghai.parent(), Find(model, "华北区"));
    EXPECT_THAT(Captions(model, shanghai), ElementsAre("浦东", "张伟", "李娜", "O'Brien 100%"));
    // The sibling left behind took the freed row.
    EXPECT_EQ(Find(model, "杭州").row(), 0);
    // Both the model's row and the node's stored Row were renumbered after the removal.
    EXPECT_EQ(model.Node(Find(model, "杭州"))->Row, 0);

    // Onto its own parent: the last child there.
    ASSERT_TRUE(model.MoveNode(Find(model, "北京"), Find(model, "华北区")));
    EXPECT_THAT(Captions(model, Find(model, "华北区")), ElementsAre("上海", "北京"));
    ASSERT_TRUE(model.MoveNode(Find(model, "北京"), Find(model, "华北区")));
    EXPECT_THAT(Captions(model, Find(model, "华北区")), ElementsAre("上海", "北京"));
    // 华北区 is already the root's last child, so the order stays 华东区, 华北区.
    ASSERT_TRUE(model.MoveNode(Find(model, "华北区"), model.RootIndex()));
    EXPECT_THAT(Captions(model, model.RootIndex()), ElementsAre("华东区", "华北区"));
  }
  EXPECT_THAT(ModelTestMessages::Seen(), ::testing::IsEmpty());
}

// Drags arrive as the view's drag events: the offscreen platform runs no
// real drag, so the events are sent to the viewport as a drag would.
TEST_F(GroupTreeModelTest, ADraggedGroupDropsOnlyWhereItMayAndTheDropMovesNothing) {
  TGroupTreeModel model;
  // No customers and no check boxes, so only group rows are dragged and dropped.
  ASSERT_TRUE(model.LoadGroupTree(db_, false));
  QTreeView view;
  view.setModel(&model);
  view.resize(300, 400);
  // Every node must be laid out so that visualRect gives a point to aim events at.
  view.expandAll();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  // Off until a view turns it on, as the send pages' trees stay.
  EXPECT_FALSE(model.flags(Find(model, "上海")) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model.mimeData({Find(model, "上海")}), nullptr);
  // The list names extra formats that the tree accepts on drop besides its own group format.
  ASSERT_TRUE(EnableTreeDragDrop(view, {"application/x-test-rows"}));
  EXPECT_TRUE(model.flags(Find(model, "上海")) & Qt::ItemIsDragEnabled);
  // The root can never be dragged and yields no mime data.
  EXPECT_FALSE(model.flags(model.RootIndex()) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model.mimeData({model.RootIndex()}), nullptr);

  std::vector<std::pair<std::string, std::string>> dropped;  // (format, target)
  // Records the first format and the target caption of each drop that is handed over.
  model.OnDropped = [&](const QMimeData& data, const QModelIndex& target) {
    dropped.emplace_back(data.formats().value(0).toStdString(), target.data().toString().toStdString());
  };
  // mimeData returns an owned object, held here so it is freed at the end of the test.
  std::unique_ptr<QMimeData> east(model.mimeData({Find(model, "华东区")}));
  ASSERT_NE(east, nullptr);
  // DraggedGroup resolves the group node that the mime data names.
  EXPECT_EQ(model.DraggedGroup(*east), model.Node(Find(model, "华东区")));
  QMimeData rows;
  rows.setData("application/x-test-rows", "1");
  QMimeData strange;
  strange.setData("text/plain", "1");
  QMimeData unknown_group;
  // A group format naming an id that is not in the tree.
  unknown_group.setData(kGroupNodeMime, "77");

  auto over = [&](const QString& caption) {
    // The centre of the node's row, where the drag events are aimed.
    return view.visualRect(Find(model, caption)).center();
  };
  // As a drag comes in and moves over the node.
  auto move_accepted = [&](const QMimeData& data, const QString& caption) {
    // Enter and then move are sent at the same point, as a real drag would send them, and the move
    // event's acceptance is the result.
    QDragEnterEvent enter(over(caption), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(over(caption), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    return move.isAccepted();
  };
  // A group may not land on itself or below itself, but it may land on another group or on the
  // root. A listed foreign format lands anywhere. Unlisted formats and unknown groups are refused.
  const struct {
    const QMimeData* data;
    const char* target;
    bool accepted;
  } cases[] = {
      {east.get(), "浦东", false},  // its own grandchild
      {east.get(), "上海", false},
      {east.get(), "华东区", false},
      {east.get(), "华北区", true},
      {east.get(), "所有客户", true},
      {&rows, "所有客户", true},
      {&rows, "北京", true},
      {&strange, "北京", false},
      {&unknown_group, "北京", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(move_accepted(*c.data, c.target), c.accepted) << c.target;
  }

  // The last drop, into its own subtree, does not reach OnDropped.
  for (const auto& [data, target] : {std::pair{east.get(), "北京"}, {&rows, "浦东"}, {east.get(), "上海"}}) {
    // The move is repeated first so the view has a current drag position before the drop.
    move_accepted(*data, target);
    QDropEvent drop(over(target), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
  }
  // Only the two allowed drops reach OnDropped, each with its own format and target.
  EXPECT_THAT(dropped, ElementsAre(std::pair{std::string(kGroupNodeMime), std::string("北京")},
                                   std::pair{std::string("application/x-test-rows"), std::string("浦东")}));
  // A drop only hands the data over: the tree itself did not change.
  EXPECT_THAT(Captions(model, Find(model, "华北区")), ElementsAre("北京"));
  EXPECT_THAT(Captions(model, model.RootIndex()), ElementsAre("华东区", "华北区"));
}

TEST_F(GroupTreeModelTest, AGroupsCustomersLoadOnFirstExpandAndNotBefore) {
  TGroupTreeModel model;
  // Customers are requested, but no view has expanded anything yet.
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  QTreeView view;
  view.setModel(&model);
  // Only the root is expanded, which shows the top groups without loading customers.
  view.expand(model.RootIndex());
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(CustomersLoaded(*model.Node(model.RootIndex())), 0);

  const QModelIndex east = Find(model, "华东区");
  EXPECT_THAT(Captions(model, east), ElementsAre("上海", "杭州"));
  view.expand(east);
  // The expansion loaded 华东区's one customer, placed after its subgroups.
  EXPECT_THAT(Captions(model, east), ElementsAre("上海", "杭州", "赵磊"));
  const QModelIndex hangzhou = Find(model, "杭州");
  // Until it is fetched, a group reports children so the view draws an expand button, while
  // rowCount stays 0.
  EXPECT_TRUE(model.hasChildren(hangzhou)) << "a group shows its expand button before its customers load";
  EXPECT_EQ(model.rowCount(hangzhou), 0);
  EXPECT_EQ(CustomersLoaded(*model.Node(model.RootIndex())), 1);

  view.expand(hangzhou);
  EXPECT_THAT(Captions(model, hangzhou), ElementsAre("王芳", "刘洋"));
  const TTreeNode& wang = *model.Node(model.index(0, 0, hangzhou));
  EXPECT_EQ(wang.Data.Kind, "U");
  EXPECT_EQ(wang.Data.ParentID, "3");
  EXPECT_EQ(wang.Data.PhoneNum, "13900000001");
  // 3 = 华东区's one customer plus 杭州's two.
  EXPECT_EQ(CustomersLoaded(*model.Node(model.RootIndex())), 3) << "only the expanded groups'";

  // Expanding again loads nothing twice.
  view.collapse(hangzhou);
  view.expand(hangzhou);
  // A group already fetched has nothing more to fetch, so collapsing and expanding it again adds
  // no duplicate rows.
  EXPECT_FALSE(model.canFetchMore(hangzhou));
  EXPECT_EQ(model.rowCount(hangzhou), 2);

  // A group's subgroups come before its customers; an empty group loses its
  // expand button once it is found empty.
  view.expand(Find(model, "上海"));
  EXPECT_THAT(Captions(model, Find(model, "上海")), ElementsAre("浦东", "张伟", "李娜", "O'Brien 100%"));
  const QModelIndex pudong = Find(model, "浦东");
  view.expand(pudong);
  // 浦东 holds no customers, and once fetched it reports no children.
  EXPECT_FALSE(model.hasChildren(pudong));

  // The address book's tree has no customers at all.
  ASSERT_TRUE(model.LoadGroupTree(db_, false));
  EXPECT_FALSE(model.hasChildren(Find(model, "杭州")));
  EXPECT_FALSE(model.canFetchMore(Find(model, "杭州")));
  view.expand(Find(model, "杭州"));
  EXPECT_EQ(model.rowCount(Find(model, "杭州")), 0);
}

TEST_F(GroupTreeModelTest, CustomersReadOffTheWindowThreadComeInTurnAndANewTreeDropsThem) {
  ModelTestMessages messages;
  ModelTestMessages::Seen().clear();
  // Results posted to this dispatcher run only when the test pumps it with RunUntil or RunPending.
  QueueDispatcher window;
  const std::string path = dir_ / "quillon.db";
  TGroupTreeModel model;
  model.SetCheckBoxes(true);
  // Set before any tree loads. The factory opens a separate connection to the same file for the
  // reading side.
  model.LoadCustomersOffThread([path] { return db::Connection::Open(path, db::OpenMode::ReadWrite); }, window);
  std::vector<std::tuple<bool, std::size_t, std::size_t>> reports;
  // Reports whether loading is on, plus the done and total counts, for each requested group.
  model.OnCustomersLoading = [&](bool on, std::size_t done, std::size_t total) {
    reports.emplace_back(on, done, total);
  };
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  QTreeView view;
  view.setModel(&model);
  view.expand(model.RootIndex());
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QModelIndex shanghai = Find(model, "上海");
  const QModelIndex hangzhou = Find(model, "杭州");
  view.expand(Find(model, "华东区"));
  view.expand(shanghai);
  view.expand(hangzhou);
  // Nothing came yet; both keep their expand buttons and neither loads again.
  EXPECT_TRUE(model.LoadingCustomers());
  EXPECT_THAT(Captions(model, shanghai), ElementsAre("浦东"));
  EXPECT_TRUE(model.hasChildren(hangzhou));
  EXPECT_FALSE(model.canFetchMore(hangzhou));
  // A tick before the customers came reaches them when they come.
  model.setData(hangzhou, Qt::Checked, Qt::CheckStateRole);
  ASSERT_TRUE(window.RunUntil([&] { return !model.LoadingCustomers(); }));
  EXPECT_THAT(Captions(model, Find(model, "华东区")), ElementsAre("上海", "杭州", "赵磊"));
  EXPECT_THAT(Captions(model, shanghai), ElementsAre("浦东", "张伟", "李娜", "O'Brien 100%"));
  EXPECT_THAT(Captions(model, hangzhou), ElementsAre("王芳", "刘洋"));
  EXPECT_EQ(TicksBelow(model, hangzhou), (std::map<std::string, bool>{{"王芳", true}, {"刘洋", true}}));
  // Row 1 of 上海 is a customer, and it stays unticked because only 杭州 was ticked.
  EXPECT_FALSE(Ticked(model.index(1, 0, shanghai)));
  // Each group in turn: its count, then its end.
  using R = std::tuple<bool, std::size_t, std::size_t>;
  // The groups report in the order they were expanded: 华东区 with 1 customer, 上海 with 3, 杭州 with 2.
  // Each gives (true, 0, n), (true, n, n), then (false, n, n).
  EXPECT_THAT(reports, ElementsAre(R{true, 0, 1}, R{true, 1, 1}, R{false, 1, 1}, R{true, 0, 3}, R{true, 3, 3},
                                   R{false, 3, 3}, R{true, 0, 2}, R{true, 2, 2}, R{false, 2, 2}));
  // An empty group loses its expand button once it is found empty.
  const QModelIndex pudong = Find(model, "浦东");
  view.expand(pudong);
  // Lets the view act on the expansion before the dispatcher is pumped.
  QApplication::processEvents();
  ASSERT_TRUE(window.RunUntil([&] { return !model.LoadingCustomers(); }));
  EXPECT_FALSE(model.hasChildren(pudong));

  // A new tree while customers are on their way: they are dropped, and the
  // new tree's groups load afresh.
  view.expand(Find(model, "华北区"));
  view.expand(Find(model, "北京"));
  QApplication::processEvents();
  // 北京's request is still out when the tree is replaced.
  ASSERT_TRUE(model.LoadingCustomers());
  reports.clear();
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  EXPECT_FALSE(model.LoadingCustomers());
  // Loading the new tree stops the load at once, with a single report of (false, 0, 0).
  EXPECT_THAT(reports, ElementsAre(R{false, 0, 0}));
  window.RunPending();
  // Running what the old request posted adds nothing to the new tree.
  EXPECT_EQ(CustomersLoaded(*model.Node(model.RootIndex())), 0);
  // The reset collapsed the view, so the path to 北京 is expanded again to start a fresh load.
  view.expand(model.RootIndex());
  QApplication::processEvents();
  view.expand(Find(model, "华北区"));
  view.expand(Find(model, "北京"));
  QApplication::processEvents();
  ASSERT_TRUE(window.RunUntil([&] { return !model.LoadingCustomers(); }));
  EXPECT_THAT(Captions(model, Find(model, "北京")), ElementsAre("陈静"));

  // The model tester fetches every group as it walks the tree: they all
  // come, with sound signals.
  TGroupTreeModel tested;
  tested.LoadCustomersOffThread([path] { return db::Connection::Open(path, db::OpenMode::ReadWrite); }, window);
  ASSERT_TRUE(tested.LoadGroupTree(db_, true));
  {
    // The tester's walk fetches every group. Pumping until loading ends lets all the results
    // arrive while it watches.
    QAbstractItemModelTester tester(&tested, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(window.RunUntil([&] { return !tested.LoadingCustomers(); }));
  }
  EXPECT_EQ(CustomersLoaded(*tested.Node(tested.RootIndex())), 7);
  EXPECT_THAT(ModelTestMessages::Seen(), ::testing::IsEmpty());
}

TEST_F(GroupTreeModelTest, AModelGoneWhileCustomersComeDropsThem) {
  QueueDispatcher window;
  const std::string path = dir_ / "quillon.db";
  {
    TGroupTreeModel model;
    // The model is destroyed at the end of this scope while both requests are still out.
    model.LoadCustomersOffThread([path] { return db::Connection::Open(path, db::OpenMode::ReadWrite); }, window);
    ASSERT_TRUE(model.LoadGroupTree(db_, true));
    model.fetchMore(Find(model, "上海"));
    model.fetchMore(Find(model, "杭州"));
  }
  // What the reader posted finds no model.
  window.RunPending();
}

TEST_F(GroupTreeModelTest, CollectGroupZUrOfATickedSubtree) {
  TGroupTreeModel model;
  model.SetCheckBoxes(true);
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  model.fetchMore(Find(model, "上海"));
  const QModelIndex east = Find(model, "华东区");
  // Only 上海's customers are loaded when 华东区 is ticked.
  model.setData(east, Qt::Checked, Qt::CheckStateRole);

  std::vector<std::string> ids;
  // Depth-first below the node, without the node itself: 上海 (2), its subgroup 浦东 (4), then 杭州 (3).
  CollectGroupZUr(*model.Node(east), ids);
  EXPECT_THAT(ids, ElementsAre("2", "4", "3"));
  ids.clear();
  // Customers join in after each group's subgroups. 上海 (2) and 浦东 (4) come first, then 上海's
  // customers 1, 2 and 3, then 杭州 (3). 华东区's own and 杭州's customers are missing because they were
  // never fetched.
  CollectNodeZUr(*model.Node(east), ids);
  EXPECT_THAT(ids, ElementsAre("2", "4", "1", "2", "3", "3"));  // groups and 上海's three customers
  // Every node the ids name is ticked.
  for (const auto& [caption, on] : TicksBelow(model, east)) EXPECT_TRUE(on) << caption;
}

// What the cursor looked like while SQLite ran the statement.
std::optional<Qt::CursorShape> cursor_seen;
// Registered as an SQL function. It records the override cursor at the moment SQLite evaluates it,
// or an arrow if there is none, and returns 1 so every row it sees passes the filter.
void ProbeCursor(sqlite3_context* context, int, sqlite3_value**) {
  const QCursor* cursor = QApplication::overrideCursor();
  cursor_seen = cursor ? cursor->shape() : Qt::ArrowCursor;
  sqlite3_result_int(context, 1);
}

TEST_F(GroupTreeModelTest, LoadCustomerNodesBindsItsValuesUnderTheWaitCursor) {
  // A zero-argument function registered on the fixture's connection, so the search statement can
  // call it.
  ASSERT_EQ(sqlite3_create_function(db_.Handle(), "cursor_probe", 0, SQLITE_UTF8, nullptr, ProbeCursor, nullptr,
                                    nullptr),
            SQLITE_OK);
  TGroupTreeModel model;
  model.SetCheckBoxes(true);
  // Without customers, the root starts with just the two top groups.
  ASSERT_TRUE(model.LoadGroupTree(db_, false));
  const QModelIndex root = model.RootIndex();
  // The root is ticked before the search so the rows found can be checked for an inherited tick.
  model.SetNodeChecked(root, true);
  // A view that already shows the root learns of the new rows.
  QTreeView view;
  view.setModel(&model);
  view.expand(root);
  view.resize(300, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Both patterns are bound parameters, so a quote or a percent sign in the value reaches LIKE as
  // data and never alters the statement.
  const char* search =
      "select id, Cust_Name, GroupID, PhoneNum from t_PhoneList"
      " where (Cust_Name like ? or PhoneNum like ?) and cursor_probe() order by id";

  cursor_seen.reset();
  // "%'%" matches only the one name that holds a quote.
  ASSERT_TRUE(model.LoadCustomerNodes(db_, search, {"%'%", "%'%"}, root));
  // The wait cursor was up while the statement ran, and it is gone afterwards.
  EXPECT_EQ(cursor_seen, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const QModelIndex found = model.index(model.rowCount(root) - 1, 0, root);
  EXPECT_EQ(found.data().toString(), "O'Brien 100%");
  EXPECT_EQ(found.data(Qt::ToolTipRole).toString(), "O'Brien 100%[13800000003]");
  EXPECT_TRUE(Ticked(found));
  EXPECT_EQ(model.rowCount(root), 3);  // two top groups and the one match
  // The view shows the appended row without being reset or re-expanded.
  EXPECT_TRUE(view.visualRect(found).isValid());
  EXPECT_EQ(view.indexAt(view.visualRect(found).center()), found);

  // The one number with a 6 in it. The match is appended, so repeated searches add to the root
  // rather than replace earlier results.
  ASSERT_TRUE(model.LoadCustomerNodes(db_, search, {"%6%", "%6%"}, root));  // 赵磊's number
  EXPECT_EQ(model.rowCount(root), 4);

  // A missing table and too few columns both fail. Neither leaves the wait cursor up nor adds
  // rows.
  EXPECT_FALSE(model.LoadCustomerNodes(db_, "select id from nowhere", {}, root));
  EXPECT_FALSE(model.LoadCustomerNodes(db_, "select id, Cust_Name from t_PhoneList", {}, root));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(model.rowCount(root), 4);
}

TEST_F(GroupTreeModelTest, NodesShowTheirOwnPicturesAndCustomersTheirNumbers) {
  TGroupTreeModel model;
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  const QModelIndex hangzhou = Find(model, "杭州");
  model.fetchMore(hangzhou);
  const QModelIndex root = model.RootIndex(), wang = model.index(0, 0, hangzhou), liu = model.index(1, 0, hangzhou);
  // Root, group and customer each get an icon of their own, told apart by cacheKey, and every
  // group shares the group icon.
  const QIcon pictures[] = {root.data(Qt::DecorationRole).value<QIcon>(),
                            hangzhou.data(Qt::DecorationRole).value<QIcon>(),
                            wang.data(Qt::DecorationRole).value<QIcon>()};
  for (const QIcon& p : pictures) EXPECT_FALSE(p.isNull());
  EXPECT_NE(pictures[0].cacheKey(), pictures[1].cacheKey());
  EXPECT_NE(pictures[1].cacheKey(), pictures[2].cacheKey());
  EXPECT_NE(pictures[0].cacheKey(), pictures[2].cacheKey());
  EXPECT_EQ(Find(model, "北京").data(Qt::DecorationRole).value<QIcon>().cacheKey(), pictures[1].cacheKey());

  EXPECT_EQ(root.data().toString(), "所有客户");
  // The tooltip is the name followed by the number in brackets. A customer with an empty number
  // has none, and so does a group.
  EXPECT_EQ(wang.data(Qt::ToolTipRole).toString(), "王芳[13900000001]");
  EXPECT_FALSE(liu.data(Qt::ToolTipRole).isValid()) << "no number, no hint";
  EXPECT_FALSE(hangzhou.data(Qt::ToolTipRole).isValid());
}

TEST_F(GroupTreeModelTest, ABrokenDatabaseLeavesTheRootAlone) {
  TGroupTreeModel model;
  // With the groups table renamed away, the load fails.
  db_.ExecScript("alter table t_PhoneListGroup rename to t_gone");
  EXPECT_FALSE(model.LoadGroupTree(db_, true));
  // The single root row remains, and it is empty.
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.rowCount(model.RootIndex()), 0);
}

// The tree as the send pages show it, rendered offscreen for a person to
// look at: nested groups, one ticked group, one expanded group with its
// customers.
TEST_F(GroupTreeModelTest, Screenshot) {
  TGroupTreeModel model;
  ASSERT_TRUE(model.LoadGroupTree(db_, true));
  QTreeView view;
  view.setModel(&model);
  view.header()->hide();
  // Check boxes are turned on through the view, as the send pages do.
  ASSERT_TRUE(EnableTreeCheckBoxes(view));
  view.expand(model.RootIndex());
  view.expand(Find(model, "华东区"));
  view.expand(Find(model, "上海"));
  view.expand(Find(model, "华北区"));
  // Ticking 华北区 shows a ticked group beside unticked ones.
  model.setData(Find(model, "华北区"), Qt::Checked, Qt::CheckStateRole);
  view.resize(300, 340);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  // Saves the rendered view and compares it through SaveAndCheckScreenshot.
  testing::SaveAndCheckScreenshot(view, testing::ScreenshotDir() / "group-tree.png");
}

// A group renamed or deleted by the address book changes in place; the
// nodes after a removed one keep answering for their own rows.
TEST_F(GroupTreeModelTest, ANodeRenamedOrRemovedInPlace) {
  ModelTestMessages messages;
  ModelTestMessages::Seen().clear();
  {
    TGroupTreeModel model;
    ASSERT_TRUE(model.LoadGroupTree(db_, false));
    // Attached after the load, so the tester watches the rename and the removal.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Renaming keeps the node's ID, which is group 3.
    EXPECT_TRUE(model.SetNodeCaption(Find(model, "杭州"), "杭州市"));
    EXPECT_EQ(model.Node(Find(model, "杭州市"))->Data.ID, "3");
    EXPECT_FALSE(model.SetNodeCaption(model.RootIndex(), "别的")) << "the root is no group";
    EXPECT_FALSE(model.RemoveNode(model.RootIndex()));
    // A removal of the root or of an invalid index is refused.
    EXPECT_FALSE(model.RemoveNode({}));

    // Removes the group together with its whole subtree.
    ASSERT_TRUE(model.RemoveNode(Find(model, "华东区")));  // with 上海, 浦东 and 杭州市 below
    EXPECT_THAT(Captions(model, model.RootIndex()), ElementsAre("华北区"));
    const QModelIndex north = Find(model, "华北区");
    // The following sibling now answers for row 0, and its child still resolves its parent to it.
    EXPECT_EQ(north.row(), 0);
    EXPECT_EQ(model.parent(Find(model, "北京")), north);
    // No node of the removed subtree is left anywhere in the tree.
    EXPECT_TRUE(model.match(model.RootIndex(), Qt::DisplayRole, "浦东", 1, Qt::MatchRecursive).isEmpty());
  }
  EXPECT_THAT(ModelTestMessages::Seen(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quillon
