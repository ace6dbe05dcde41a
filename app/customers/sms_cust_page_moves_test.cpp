/*
 * Runs TSmsCustMoves through a real TfrmSmsCust over a test database of four groups and five
 * customers. The fixture builds the page with services whose message box records each question and
 * preset and answers from a queue. It also records navigation switches and blacklist requests.
 * Tests trigger menu actions, send synthetic drag-enter, drag-move and drop events to the views'
 * viewports, or set hooks such as ChooseNumberFile and AnalyseCertificates. Settle then waits for
 * loading and batches to end before the stored rows, grid, tree and shared AppContext flags are
 * checked.
 */
#include "app/customers/sms_cust_page_moves.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <deque>
#include <fstream>
#include <set>
#include <thread>

#include "app/customers/change_grp_dialog.h"
#include "app/customers/cust_black_list_panel.h"
#include "app/customers/import_num_to_cust_dialog.h"
#include "app/customers/sms_cust_moves.h"
#include "app/customers/sms_cust_page.h"
#include "core/config/app_context.h"
#include "customer_db_test_support.h"
#include "gui/group_tree_model.h"
#include "gui/qt_dispatcher.h"
#include "gui/query_rows_model.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

using testing::WithModals;

// Test data paths are relative to QUILLON_SOURCE_DIR, or to the working directory when it is
// unset.
std::string SourceFile(const std::string& relative) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/" + relative;
}

// 客户 (1) > 子组 (2) > 孙组 (3); 朋友 (4). 张三 and 李四 in 客户, 李四 (the
// same card) and 孙八 in 朋友, 赵六 in 子组.
class SmsCustMovesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Group(1, 0, "客户");
    db_.Group(2, 1, "子组");
    db_.Group(3, 2, "孙组");
    db_.Group(4, 0, "朋友");
    AddCustomers();
  }
  // Kept apart from SetUp so a test can empty t_PhoneList and put the same five customers back.
  void AddCustomers() {
    db_.Customer(1, "张三", "13800000001");
    db_.Customer(1, "李四", "13800000002");
    db_.Customer(4, "李四", "13800000002");
    db_.Customer(4, "孙八", "13700000001");
    db_.Customer(2, "赵六", "13900000001");
  }

  // Shown, its first load done. Real message boxes unless `answers` are
  // given (the answers of the page's questions in turn; 0 when they run
  // out).
  std::unique_ptr<TfrmSmsCust> Loaded(bool real_msg_box = false,
                                      const std::function<void(TfrmSmsCust::Services&)>& adjust = {}) {
    TfrmSmsCust::Services s;
    s.Data = &db_.Data();
    s.Context = &context_;
    s.SetNavigationEnabled = [this](bool on) { navigation_.push_back(on); };
    s.BlackList.Data = &db_.Data();
    s.BlackList.WindowThread = &dispatcher_;
    s.BlackList.StartRequest = [this](const std::string& numbers, const std::string& operation) {
      requests_.push_back(operation + " " + numbers);
    };
    s.BlackList.Login = [] { return T3GInfo{}; };
    if (!real_msg_box) {
      // Records every question and its preset; answers are consumed front first, and 0 is returned
      // once they run out.
      s.MsgBox = [this](const std::string& text, int preset, int) {
        said_.push_back(text);
        presets_.push_back(preset);
        if (answers_.empty()) return 0;
        const int a = answers_.front();
        answers_.pop_front();
        return a;
      };
    }
    // adjust runs last, so a test can add openers or replace any service set above.
    if (adjust) adjust(s);
    auto page = std::make_unique<TfrmSmsCust>(std::move(s), dispatcher_);
    // Shown and sized so the views lay out their rows; DropOnNode needs a node's visual rect and
    // tests check widget visibility.
    page->resize(1100, 600);
    page->show();
    page->ShowPage(true);
    Settle(*page);
    return page;
  }
  static void Settle(TfrmSmsCust& page) {
    // Waits up to 20 s for the load timer, the load and any batch to end; a timeout fails the
    // test.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !page.TimerCustLoad->isActive() && !page.Loading() && !page.BatchRunning(); }, 20000));
  }
  static void Select(TfrmSmsCust& page, int id) {
    page.SelectGroupById(id);
    Settle(page);
  }
  static std::set<std::string> Names(TfrmSmsCust& page) {
    std::set<std::string> names;
    for (int r = 0; r < page.Rows().RowCount(); ++r) names.insert(page.Rows().Text(r, "cust_name"));
    return names;
  }
  // Reads the database, not the grid; a multiset, since one name may be stored twice in a group.
  std::multiset<std::string> Stored(int group) {
    std::multiset<std::string> names;
    for (const auto& [name, number] : db_.Customers(group)) names.insert(name);
    return names;
  }
  static QModelIndex Node(TfrmSmsCust& page, const std::string& caption) {
    const QModelIndexList hits = page.Groups().match(page.Groups().RootIndex(), Qt::DisplayRole,
                                                     QString::fromStdString(caption), 1,
                                                     Qt::MatchExactly | Qt::MatchRecursive);
    // Exact caption, searched through the whole tree; when nothing matches, hits.value(0) returns
    // an invalid index.
    EXPECT_EQ(hits.size(), 1) << caption;
    return hits.value(0);
  }
  // What the grid hands a drag for its selected rows.
  static std::unique_ptr<QMimeData> GridDrag(TfrmSmsCust& page) {
    // The model allocates the QMimeData and unique_ptr takes ownership; selectedIndexes holds one
    // entry per cell, which CustomerRowsData folds into rows.
    return std::unique_ptr<QMimeData>(page.cxGrid->model()->mimeData(page.cxGrid->selectionModel()->selectedIndexes()));
  }
  // A drag entering `widget`'s viewport at `at` and moving there; whether
  // the drop would be taken.
  static bool DragOver(QAbstractItemView& view, QPoint at, const QMimeData& data) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // Both events must be accepted, as a real drag needs before a drop is delivered.
    return enter.isAccepted() && move.isAccepted();
  }
  static bool DropOnNode(TfrmSmsCust& page, const std::string& caption, const QMimeData& data) {
    // expandAll gives nested nodes such as 孙组 a visible rect; a refused drag returns false without
    // dropping.
    page.TWGroup->expandAll();
    const QPoint at = page.TWGroup->visualRect(Node(page, caption)).center();
    if (!DragOver(*page.TWGroup, at, data)) return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.TWGroup->viewport(), &drop);
    QApplication::processEvents();  // what the drop started waits for the drag to end
    return true;
  }
  // Every position pbDispose showed, with its maximum.
  void RecordProgress(TfrmSmsCust& page) {
    // Each value change stores (value, maximum), so a test can see the range the first report
    // used.
    QObject::connect(page.pbDispose, &QProgressBar::valueChanged, page.pbDispose,
                     [this, bar = page.pbDispose](int value) { progress_.emplace_back(value, bar->maximum()); });
  }

  testing::CustomerDb db_;
  AppContext context_;
  QtDispatcher dispatcher_;
  std::vector<bool> navigation_;
  // Questions asked, and blacklist requests as "operation numbers", in order.
  std::vector<std::string> said_, requests_;
  std::vector<int> presets_;
  std::deque<int> answers_;
  std::vector<std::pair<int, int>> progress_;
};

// Menu move of both customers of 客户 to 朋友, chosen in the picker dialog.
TEST_F(SmsCustMovesPageTest, AMenuMoveThroughThePickerShowsProgressAndReloadsTheGrid) {
  auto page = Loaded();
  Select(*page, 1);
  RecordProgress(*page);
  page->cxGrid->selectAll();
  QStringList seen;
  WithModals({[](QWidget* w) {
               auto* picker = dynamic_cast<TfrmChangeGrp*>(w);
               ASSERT_NE(picker, nullptr);
               EXPECT_TRUE(picker->pnlHint->isVisible()) << "the hint line shows";
               const auto hits = picker->TWGroup->findItems("朋友", Qt::MatchExactly | Qt::MatchRecursive);
               ASSERT_EQ(hits.size(), 1);
               picker->TWGroup->setCurrentItem(hits.front());
               QTest::mouseClick(picker->btnOK, Qt::LeftButton);
             }},
             [&] {
               page->cxMove->trigger();
               return true;
             });
  EXPECT_TRUE(page->BatchRunning());
  EXPECT_FALSE(page->pnlTop->isEnabled()) << "the commands wait for the batch";
  // The shared cancel flag reads false while the batch runs and true again once it has ended.
  EXPECT_FALSE(context_.flags().CustomerBatchCancel);
  Settle(*page);
  EXPECT_TRUE(page->pnlTop->isEnabled());
  EXPECT_FALSE(page->pbDispose->isVisible());
  EXPECT_TRUE(context_.flags().CustomerBatchCancel);
  // The first report is index 0 of the 2 selected customers.
  EXPECT_EQ(progress_.front(), (std::pair{0, 2}));
  // 李四 stays: 朋友 holds the same card already.
  EXPECT_EQ(Stored(1), (std::multiset<std::string>{"李四"}));
  EXPECT_EQ(Stored(4), (std::multiset<std::string>{"李四", "孙八", "张三"}));
  EXPECT_EQ(Names(*page), (std::set<std::string>{"李四"})) << "the grid was reloaded";
  EXPECT_EQ(page->SelectedGroup(), 1) << "the tree keeps its selection";
  // A menu move asks nothing; the picker is its only dialog.
  EXPECT_TRUE(said_.empty());
  EXPECT_TRUE(context_.CustomerDataChanged(AppContext::TreePage::kGroupSend));
  // Navigation may never have been switched, but if it was, it ends switched on.
  EXPECT_TRUE(navigation_.empty() || navigation_.back());
}

// Answers 1, 2 and 3 pick copy, move and cancel; each case resets the customers and builds a new
// page.
TEST_F(SmsCustMovesPageTest, RowsDraggedOntoAGroupAreCopiedOrMovedAsTheAnswerSays) {
  const struct {
    const char* what;
    std::string target;
    std::deque<int> answers;
    std::multiset<std::string> source, friends;  // groups 1 and 4 afterwards
    std::vector<bool> navigation;
  } cases[] = {
      // Rows already in the target are left out and the copy still succeeds.
      {"复制", "朋友", {1}, {"张三", "李四"}, {"张三", "李四", "孙八"}, {false, true}},
      {"移动", "朋友", {2}, {"李四"}, {"张三", "李四", "孙八"}, {false, true}},
      {"取消", "朋友", {3}, {"张三", "李四"}, {"李四", "孙八"}, {}},
      {"onto the root", "所有客户", {}, {"张三", "李四"}, {"李四", "孙八"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Groups stay; only the customers are reset to the fixture's five.
    db_.Db().Execute("delete from t_PhoneList");
    AddCustomers();
    auto page = Loaded();
    Select(*page, 1);
    RecordProgress(*page);
    // progress_ is a fixture member, so values from the previous case are dropped.
    progress_.clear();
    navigation_.clear();
    said_.clear();
    page->cxGrid->selectAll();
    answers_ = c.answers;
    const auto data = GridDrag(*page);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(DropOnNode(*page, c.target, *data));
    Settle(*page);
    EXPECT_EQ(Stored(1), c.source);
    EXPECT_EQ(Stored(4), c.friends);
    // A run switches navigation off then on; cancel and the root drop never touch it.
    EXPECT_EQ(navigation_, c.navigation);
    if (c.target == "所有客户") {
      // The root drop asks nothing and only says kNotIntoRootText.
      EXPECT_EQ(said_, std::vector<std::string>{kNotIntoRootText});
    } else {
      EXPECT_EQ(said_, std::vector<std::string>{CopyOrMoveQuestion("朋友")});
      // Every copy-or-move question is asked with preset 4.
      EXPECT_EQ(presets_.back(), 4);
    }
    if (!c.navigation.empty()) {
      EXPECT_FALSE(progress_.empty()) << "pbDispose moved";
      std::set<std::string> shown;
      for (const std::string& n : c.source) shown.insert(n);
      EXPECT_EQ(Names(*page), shown) << "the grid was reloaded";
    }
  }
}

// With real message boxes, Escape and the close button each dismiss the copy-or-move question
// without starting a batch.
TEST_F(SmsCustMovesPageTest, EscapeAndTheCloseButtonOnTheCopyOrMoveQuestionChangeNothing) {
  auto page = Loaded(true);
  Select(*page, 1);
  page->cxGrid->selectAll();
  const auto data = GridDrag(*page);
  for (const auto& act : {std::function<void(QWidget*)>(testing::Escape),
                          std::function<void(QWidget*)>([](QWidget* w) { w->close(); })}) {
    QStringList seen;
    // The question opens from the deferred drop handler, so the test also waits until seen holds
    // its text.
    WithModals({act}, [&] { return DropOnNode(*page, "朋友", *data) && QTest::qWaitFor([&] { return !seen.empty(); }); },
               &seen);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.front().toStdString(), CopyOrMoveQuestion("朋友"));
    EXPECT_FALSE(page->BatchRunning());
  }
  EXPECT_EQ(Stored(1), (std::multiset<std::string>{"张三", "李四"}));
  EXPECT_EQ(Stored(4), (std::multiset<std::string>{"李四", "孙八"}));
}

TEST_F(SmsCustMovesPageTest, ClosingThePageDuringABatchOf5000LeavesEveryGroupAsItWas) {
  {
    // One transaction keeps 5000 inserts quick; the batch then asks the size question first and
    // runs long enough to be closed midway.
    db::Transaction fill(db_.Db());
    for (int i = 0; i < 5000; ++i) {
      db_.Db().Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (3, ?, ?)",
                       {"客" + std::to_string(i), std::to_string(13000000000LL + i)});
    }
    fill.Commit();
  }
  auto page = Loaded();
  Select(*page, 3);
  ASSERT_EQ(page->Rows().RowCount(), 5000);
  page->cxGrid->selectAll();
  answers_ = {1, 2};  // the size question, then 移动

  // Another connection holds the database until the page has asked the
  // batch to stop, so that the batch is surely under way when it closes.
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    db::Connection other = db::Connection::Open(db_.Folder() + TDataM::kUserDbName, db::OpenMode::ReadWrite);
    // BEGIN IMMEDIATE takes the write lock, so the batch's writes wait until ROLLBACK, which comes
    // 50 ms after the page sets CustomerBatchCancel.
    other.ExecScript("BEGIN IMMEDIATE");
    locked = true;
    while (!context_.flags().CustomerBatchCancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other.ExecScript("ROLLBACK");
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto data = GridDrag(*page);
  ASSERT_TRUE(DropOnNode(*page, "朋友", *data));
  EXPECT_EQ(said_, (std::vector<std::string>{kBigBatchText, CopyOrMoveQuestion("朋友")}));
  ASSERT_TRUE(page->BatchRunning());
  // ClosePage must set the cancel flag, since the holder thread only lets go after that.
  page->ClosePage();
  holder.join();
  EXPECT_FALSE(page->BatchRunning());
  EXPECT_TRUE(context_.flags().CustomerBatchCancel);
  // Nothing was moved: group 3 keeps its 5000 and 朋友 its two.
  EXPECT_EQ(db_.Count("t_PhoneList where GroupID = 3"), 5000);
  EXPECT_EQ(db_.Count("t_PhoneList where GroupID = 4"), 2);
  EXPECT_TRUE(navigation_.back()) << "the navigation is given back";
  page.reset();
  QTest::qWait(20);  // the batch's last report finds no page
}

// Group drags: refused drags, a cancelled move, a move the database rejects, then one that
// succeeds and carries the subtree along.
TEST_F(SmsCustMovesPageTest, AGroupDraggedOntoAnotherMovesOnlyWhenTheDatabaseDid) {
  auto page = Loaded();
  const auto child = std::unique_ptr<QMimeData>(page->Groups().mimeData({Node(*page, "子组")}));
  ASSERT_NE(child, nullptr);

  // Refused while dragging: into its own subtree, and the root is never dragged.
  const auto top = std::unique_ptr<QMimeData>(page->Groups().mimeData({Node(*page, "客户")}));
  page->TWGroup->expandAll();
  // 客户 over its own descendant 孙组 is refused, over 朋友 accepted.
  EXPECT_FALSE(DragOver(*page->TWGroup, page->TWGroup->visualRect(Node(*page, "孙组")).center(), *top));
  EXPECT_TRUE(DragOver(*page->TWGroup, page->TWGroup->visualRect(Node(*page, "朋友")).center(), *top));
  EXPECT_EQ(page->Groups().mimeData({page->Groups().RootIndex()}), nullptr);

  // 取消: nothing.
  answers_ = {2};
  ASSERT_TRUE(DropOnNode(*page, "朋友", *child));
  EXPECT_EQ(said_, std::vector<std::string>{MoveGroupQuestion("子组", "朋友")});
  EXPECT_EQ(page->Groups().parent(Node(*page, "子组")), Node(*page, "客户"));

  // A move the database refuses leaves the tree as it was.
  db_.Db().Execute(
      "create trigger refuse_move before update on t_PhoneListGroup begin select raise(abort, 'refused'); end");
  said_.clear();
  answers_ = {1};
  ASSERT_TRUE(DropOnNode(*page, "朋友", *child));
  EXPECT_EQ(said_, (std::vector<std::string>{MoveGroupQuestion("子组", "朋友"), kMoveFailedText}));
  EXPECT_EQ(page->Groups().parent(Node(*page, "子组")), Node(*page, "客户"));
  EXPECT_EQ(db_.Count("t_PhoneListGroup where id = 2 and parent_id = 1"), 1);

  db_.Db().Execute("drop trigger refuse_move");
  answers_ = {1};
  ASSERT_TRUE(DropOnNode(*page, "朋友", *child));
  // After success 子组 sits under 朋友 with 孙组 still beneath it, the target is expanded and selected,
  // and the grid shows 朋友's customers.
  Settle(*page);
  EXPECT_EQ(page->Groups().parent(Node(*page, "子组")), Node(*page, "朋友"));
  EXPECT_EQ(page->Groups().parent(Node(*page, "孙组")), Node(*page, "子组"));
  EXPECT_EQ(db_.Count("t_PhoneListGroup where id = 2 and parent_id = 4"), 1);
  EXPECT_TRUE(page->TWGroup->isExpanded(Node(*page, "朋友")));
  EXPECT_EQ(page->SelectedGroup(), 4);
  EXPECT_EQ(Names(*page), (std::set<std::string>{"李四", "孙八"}));
  EXPECT_TRUE(context_.CustomerDataChanged(AppContext::TreePage::kGroupSend));
}

// The blacklist panel accepts one dragged grid row and sends one "add" request with its number;
// both rows of 朋友 are refused at drag-enter and send nothing.
TEST_F(SmsCustMovesPageTest, OneCustomerDraggedOntoTheBlacklistIsAddedAndTwoAreRefused) {
  auto page = Loaded();
  Select(*page, 4);
  // The query the first load started is answered: the panel takes drops.
  page->BlackListPanel().Controller().Queried({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->BlackListPanel().Controller().Busy(); }, 5000));
  // Clears what the first load sent, so only the drops are checked.
  requests_.clear();
  QTableView& list = *page->BlackListPanel().ListNum;
  const QPoint at = list.viewport()->rect().center();
  auto drop = [&] {
    const auto data = GridDrag(*page);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &dropped);
    // Only drag-enter's acceptance is returned; the drop event is sent either way.
    return enter.isAccepted();
  };
  page->cxGrid->selectAll();
  EXPECT_FALSE(drop());
  EXPECT_TRUE(requests_.empty());
  page->cxGrid->clearSelection();
  page->cxGrid->selectRow(1);
  EXPECT_TRUE(drop());
  EXPECT_EQ(requests_, std::vector<std::string>{"add " + page->Rows().Text(1, "phonenum")});
}

// Number import: refused for the root, then a text file and a workbook each reach the import
// dialog with the same two numbers, and a broken workbook reports an error.
TEST_F(SmsCustMovesPageTest, NumberFilesReachTheImportDialogAndAWorkbookHoldsTheProgramMeanwhile) {
  // A second CustomerDb serves only as a scratch folder for the broken file.
  testing::CustomerDb scratch;
  const std::string broken = scratch.Folder() + "broken.xls";
  std::ofstream(broken) << "not a workbook";
  auto page = Loaded();
  Select(*page, 0);
  page->Moves().NumberImport();
  EXPECT_EQ(said_, std::vector<std::string>{"请您先选择一个分组！"}) << "never into the root";
  said_.clear();
  Select(*page, 4);

  const struct {
    const char* what;
    std::string path;
    bool workbook;
  } cases[] = {
      {"text", SourceFile("pages/testdata/numbers-crlf.txt"), false},
      {"workbook", SourceFile("core/sheet/testdata/customers.xlsx"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    navigation_.clear();
    // The hook replaces the file dialog.
    page->Moves().ChooseNumberFile = [&] { return std::optional<std::string>(c.path); };
    std::set<std::string> numbers;
    QString label;
    bool held_during_read = false;
    WithModals({[&](QWidget* w) {
                 auto* dialog = dynamic_cast<TfrmImportNumToCust*>(w);
                 ASSERT_NE(dialog, nullptr);
                 label = dialog->lbImportToGroup->text();
                 for (const QString& n : dialog->MemoNums->toPlainText().split('\n', Qt::SkipEmptyParts)) {
                   numbers.insert(n.toStdString());
                 }
                 // The dialog is cancelled, so nothing is imported; only its contents are checked.
                 EXPECT_EQ(dialog->Controller().GroupID, 4);
                 QTest::mouseClick(dialog->BtnCancel, Qt::LeftButton);
               }},
               [&] {
                 page->Moves().NumberImport();
                 // Read right after NumberImport returns: only the workbook read has raised
                 // ExcelImportRunning by then.
                 held_during_read = context_.flags().ExcelImportRunning;
                 return QTest::qWaitFor([&] { return !label.isEmpty(); }, 10000);
               });
    EXPECT_EQ(label, "将号码导入朋友组");
    EXPECT_EQ(numbers, (std::set<std::string>{"13800138000", "13912345678"}));
    EXPECT_EQ(held_during_read, c.workbook);
    EXPECT_FALSE(context_.flags().ExcelImportRunning);
    // Only the workbook read switches navigation off and back on.
    EXPECT_EQ(navigation_, (c.workbook ? std::vector<bool>{false, true} : std::vector<bool>{}));
  }

  said_.clear();
  // broken.xls holds plain text: the flag is raised, then the failure clears it, hides the bar and
  // reaches said_ as an alert.
  page->Moves().ChooseNumberFile = [&] { return std::optional<std::string>(broken); };
  page->Moves().NumberImport();
  EXPECT_TRUE(context_.flags().ExcelImportRunning);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said_.empty(); }, 10000));
  EXPECT_FALSE(context_.flags().ExcelImportRunning);
  EXPECT_FALSE(page->pbDispose->isVisible());
}

// Import openers and a certificate analysis supplied by the test change the database, and the page
// must then show the change.
TEST_F(SmsCustMovesPageTest, TheImportsAndTheAnalysisShowWhatTheyChanged) {
  std::vector<std::string> opened;
  // Only excel and older_installation are given, so the page gets OlderImport but no AccessImport
  // hook.
  auto page = Loaded(false, [&](TfrmSmsCust::Services& s) {
    // Each call records its arguments, adds 新客户 to 子组 and reports 2 as the last group imported
    // into.
    s.Openers.excel = [&](QWidget*, int id, const QString& name) {
      opened.push_back("excel " + std::to_string(id) + " " + name.toStdString());
      db_.Customer(2, "新客户", "13500000001");
      return TImportResult{true, 2};
    };
    s.Openers.older_installation = [&](QWidget*) {
      opened.push_back("older");
      db_.Group(7, 0, "旧数据");
      return TImportResult{true, -1};
    };
  });
  EXPECT_TRUE(page->popExcelImport->isEnabled());
  // The hidden items are there for the openers the program has.
  EXPECT_TRUE(page->OlderImport);
  EXPECT_FALSE(page->AccessImport);

  // From the root the opener gets -1 and an empty name; the page then moves to group 2 and shows
  // its new customer.
  Select(*page, 0);
  page->popExcelImport->trigger();
  Settle(*page);
  EXPECT_EQ(page->SelectedGroup(), 2);
  EXPECT_EQ(Names(*page), (std::set<std::string>{"赵六", "新客户"}));
  Select(*page, 4);
  page->popExcelImport->trigger();
  Settle(*page);

  // older adds group 7, whose node appears because the tree is reloaded.
  page->popOlderImport->trigger();
  Settle(*page);
  EXPECT_EQ(opened, (std::vector<std::string>{"excel -1 ", "excel 4 朋友", "older"}));
  EXPECT_TRUE(Node(*page, "旧数据").isValid());

  // The ID-card analysis.
  Select(*page, 3);
  page->Moves().AnalyseCertificates = [&](int group, const std::string& label) {
    opened.push_back("cert " + std::to_string(group) + " " + label);
    return true;
  };
  page->Moves().CertAnalysis();
  EXPECT_EQ(said_, std::vector<std::string>{kGroupEmpty});
  said_.clear();
  Select(*page, 4);
  // Renamed directly in the database; only the reload after the accepted analysis can show 孙八八.
  db_.Db().Execute("update t_PhoneList set Cust_Name = '孙八八' where Cust_Name = '孙八'");
  page->Moves().CertAnalysis();
  Settle(*page);
  EXPECT_EQ(opened.back(), "cert 4 当前分组:朋友");
  EXPECT_EQ(said_, std::vector<std::string>{kCertDoneText});
  EXPECT_EQ(Names(*page), (std::set<std::string>{"李四", "孙八八"})) << "the grid was reloaded";
}

}  // namespace
}  // namespace quillon
