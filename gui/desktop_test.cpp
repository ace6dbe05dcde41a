/*
 * Tests the desktop helpers: notice boxes built from flag sets and the answer each button gives,
 * grid export to an xlsx file through replaceable hooks, stretching a bitmap onto a label, and
 * reading the pointer position. The export tests call ExportGridToExcel with GridExportHooks whose
 * lambdas store the suggested name, the opened path and the error text in fixture fields. They
 * then run the event loop until the done callback fires. Modal dialogs are answered through
 * WithModal, which takes an action on the shown widget and the call that shows it. Several tests
 * check that no override cursor or modal widget is left once an export ends.
 */
#include "gui/desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "core/sheet/workbook.h"
#include "modal_helper.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::WithModal;

// Each case pairs a flag set with the captions it must produce, the answer each caption's button
// returns in the same order, the answer when the box is dismissed, the index of the default
// button's caption, and the icon.
TEST(NoticeBox, ButtonSetsAndTheirAnswers) {
  struct Case {
    unsigned flags;
    QStringList captions;
    std::vector<int> results;
    int negative;
    int default_index;
    QMessageBox::Icon icon;
  } cases[] = {
      {kNoticeOk | kNoticeIconWarning, {"确定"}, {1}, 1, 0, QMessageBox::Warning},
      {kNoticeOkCancel | kNoticeIconInformation, {"确定", "取消"}, {1, 2}, 2, 0, QMessageBox::Information},
      {kNoticeYesNo | kNoticeIconQuestion, {"是(&Y)", "否(&N)"}, {6, 7}, 7, 0, QMessageBox::Question},
      {kNoticeYesNo | kNoticeIconQuestion | kNoticeDefaultButton2, {"是(&Y)", "否(&N)"}, {6, 7}, 7, 1,
       QMessageBox::Question},
      {kNoticeYesNoCancel, {"是(&Y)", "否(&N)", "取消"}, {6, 7, 2}, 2, 0, QMessageBox::NoIcon},
      {kNoticeRetryCancel | kNoticeIconError, {"重试(&R)", "取消"}, {4, 2}, 2, 0, QMessageBox::Critical},
      {kNoticeAbortRetryIgnore | kNoticeDefaultButton3, {"中止(&A)", "重试(&R)", "忽略(&I)"}, {3, 4, 5}, 3, 2,
       QMessageBox::NoIcon},
  };
  // For every case the built box is inspected first. It is then shown and answered once per
  // button, and shown twice more to check Escape and closing.
  for (const auto& c : cases) {
    // The flags value is printed with any failure, so the failing case can be told apart.
    SCOPED_TRACE(c.flags);
    // This box is only inspected; every answer below comes from a separate ShowNoticeBox call.
    auto box = CreateNoticeBox("号码不合法!", c.flags);
    EXPECT_EQ(box->windowTitle(), "提示");
    EXPECT_EQ(box->text(), "号码不合法!");
    EXPECT_EQ(box->icon(), c.icon);
    const auto buttons = box->buttons();
    // Qt lays buttons out by role; the set is what matters.
    QStringList captions;
    for (auto* b : buttons) captions << b->text();
    EXPECT_THAT(captions, ::testing::UnorderedElementsAreArray(c.captions));
    // default_index picks the caption expected on the default button; e.g. with
    // kNoticeDefaultButton3 and the three captions of the abort/retry/ignore set, it is 2, the
    // third one.
    EXPECT_EQ(box->defaultButton()->text(), c.captions[c.default_index]);

    // Button i is found by caption and must yield results[i]; e.g. in the yes/no/cancel case,
    // clicking the second caption must make ShowNoticeBox return 7.
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      int result = WithModal(
          [&](QWidget* w) {
            // WithModal hands over the shown widget; the buttons are matched by caption because Qt
            // places them by role.
            auto* shown = qobject_cast<QMessageBox*>(w);
            for (auto* b : shown->buttons())
              if (b->text() == c.captions[static_cast<int>(i)]) QTest::mouseClick(b, Qt::LeftButton);
          },
          [&] { return ShowNoticeBox("号码不合法!", c.flags); });
      EXPECT_EQ(result, c.results[i]) << c.captions[static_cast<int>(i)].toStdString();
    }
    // Escape and closing the window must both give the case's negative answer, which for a lone OK
    // button is that button's own answer, 1.
    EXPECT_EQ(WithModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); },
                        [&] { return ShowNoticeBox("x", c.flags); }),
              c.negative);
    EXPECT_EQ(WithModal([](QWidget* w) { w->close(); }, [&] { return ShowNoticeBox("x", c.flags); }), c.negative);
  }
}

// Fixture: a four-column model of three rows shown in a table view, and a temporary folder for the
// written files.
class GridExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart, and the folder is removed first so
    // files from an earlier run cannot satisfy a check.
    dir_ = fs::temp_directory_path() / ("quillon_gui_export_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    model_.setHorizontalHeaderLabels({"姓名", "手机号码", "地址", "备注"});
    // The second row's number has a leading zero and its last cell is empty; the tests check that
    // both come back as text.
    const char* rows[][4] = {{"张三", "13800138000", "北京", "a"},
                             {"李四", "013900139000", "上海", ""},
                             {"王五", "13700137000", "广州", "c"}};
    for (const auto& r : rows) {
      QList<QStandardItem*> items;
      // appendRow hands the items to the model, which owns them from then on.
      for (const char* cell : r) items << new QStandardItem(QString::fromUtf8(cell));
      model_.appendRow(items);
    }
    view_.setModel(&model_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // ask_file stores the suggested name and answers with path, open_file stores the opened path,
  // and show_error stores the message.
  GridExportHooks Hooks(const QString& path) {
    GridExportHooks hooks;
    hooks.ask_file = [this, path](QWidget*, const QString& name) {
      asked_name_ = name;
      return path;
    };
    hooks.open_file = [this](const QString& p) { opened_ = p; };
    hooks.show_error = [this](QWidget*, const QString& message) { error_ = message; };
    return hooks;
  }

  // Runs an export to its end as the window would: whether a file was
  // written (false too when none was started).
  bool ExportAndWait(const QString& name, QTableView& view, bool open, const GridExportHooks& hooks) {
    // The flag is shared, so the done callback still has somewhere to write if the wait below
    // times out and this frame returns.
    auto written = std::make_shared<std::optional<bool>>();
    // A false return means no export started, so there is nothing to wait for.
    if (!ExportGridToExcel(name, view, open, hooks, [written](bool w) { *written = w; })) return false;
    // The done callback arrives through the event loop, so qWaitFor keeps handling events for up
    // to 60 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return written->has_value(); }, 60000));
    // A timeout counts as not written.
    return written->value_or(false);
  }

  QString PathOf(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

  fs::path dir_;
  QStandardItemModel model_;
  QTableView view_;
  // Filled by the hooks; tests read them after the export.
  QString asked_name_, opened_, error_;
};

// Hidden columns and rows are left out, and columns follow their order on screen. With column 2
// hidden, column 3 moved to the front and row 1 hidden, the sheet holds a header and two rows of
// three cells.
TEST_F(GridExportTest, WritesWhatTheViewShows) {
  view_.setColumnHidden(2, true);
  view_.horizontalHeader()->moveSection(3, 0);  // 备注 shown first
  view_.setRowHidden(1, true);
  const QString path = PathOf("客户资料.xlsx");

  // open is true, so the written path must reach open_file.
  EXPECT_TRUE(ExportAndWait("客户资料", view_, true, Hooks(path)));
  EXPECT_EQ(asked_name_, "客户资料");
  EXPECT_EQ(opened_, path);
  EXPECT_TRUE(error_.isEmpty());
  // No override cursor may remain once the export is over.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_THAT(ReadSheetRows(path.toStdString(), 0),
              ElementsAre(ElementsAre("备注", "姓名", "手机号码"), ElementsAre("a", "张三", "13800138000"),
                          ElementsAre("c", "王五", "13700137000")));

  opened_.clear();
  view_.setRowHidden(1, false);
  // With the row shown again and open false, the file is written again and nothing is opened. The
  // row then comes third in the sheet with its empty note and its leading zero.
  EXPECT_TRUE(ExportAndWait("客户资料", view_, false, Hooks(path)));
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_EQ(ReadSheetRows(path.toStdString(), 0)[2], (SheetRow{"", "李四", "013900139000"}));
}

TEST_F(GridExportTest, NothingToExportOrCancelledWritesNothing) {
  bool asked = false;
  // An empty name from ask_file stands for a cancelled file choice.
  GridExportHooks hooks = Hooks(QString());
  hooks.ask_file = [&](QWidget*, const QString&) {
    asked = true;
    return QString();
  };
  // A cancelled choice ends the export with nothing written and nothing opened.
  EXPECT_FALSE(ExportAndWait("x", view_, true, hooks));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(opened_.isEmpty());

  asked = false;
  // A model with a header but no rows must end the export before any file is asked for, leaving
  // the folder empty.
  QStandardItemModel empty;
  empty.setHorizontalHeaderLabels({"姓名"});
  view_.setModel(&empty);
  EXPECT_FALSE(ExportAndWait("x", view_, true, hooks));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(GridExportTest, ErrorIsShownAndTheCursorRestored) {
  // The folder does not exist, so writing fails. The error shown must name the file, and nothing
  // is opened.
  const QString path = PathOf("no/such/folder/out.xlsx");
  EXPECT_FALSE(ExportAndWait("x", view_, true, Hooks(path)));
  EXPECT_THAT(error_.toStdString(), HasSubstr("out.xlsx"));
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The file is written off the window thread: the window's events go on
// meanwhile, behind a busy dialog that keeps the user's input away.
TEST_F(GridExportTest, WindowGoesOnWhileTheFileIsWritten) {
  // Written on the window thread and read on the writer thread, hence atomic.
  std::atomic<bool> window_ran{false};
  bool writer_waited_in_vain = false;
  QString busy_title;
  GridExportHooks hooks = Hooks(PathOf("busy.xlsx"));
  // The writer posts a call to the window thread and spins for up to five seconds until it runs.
  // It can run only if the window thread keeps handling events while the file is written.
  hooks.write_file = [&](const std::string& path, const std::vector<std::string>& headers, const SheetRows& rows) {
    QMetaObject::invokeMethod(&view_, [&] {
      // The modal widget active at that moment is the busy dialog, whose title is checked below.
      if (QWidget* busy = QApplication::activeModalWidget()) busy_title = busy->windowTitle();
      window_ran = true;
    }, Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!window_ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // True only if the posted call never ran within the deadline.
    writer_waited_in_vain = !window_ran;
    WriteGridToXlsx(path, headers, rows);
  };
  EXPECT_TRUE(ExportAndWait("x", view_, false, hooks));
  EXPECT_FALSE(writer_waited_in_vain);
  EXPECT_EQ(busy_title, "提示");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The header plus three rows.
  EXPECT_EQ(ReadSheetRows(PathOf("busy.xlsx").toStdString(), 0).size(), 4u);

  // A failure on the worker reaches the user.
  hooks.write_file = [](const std::string&, const std::vector<std::string>&, const SheetRows&) {
    throw SheetError("磁盘已满");
  };
  // A SheetError thrown by the writer must reach show_error with its message, and with nothing
  // written open_file is not called.
  EXPECT_FALSE(ExportAndWait("x", view_, true, hooks));
  EXPECT_EQ(error_, "磁盘已满");
  EXPECT_TRUE(opened_.isEmpty());
}

// A model that hands out its rows in pages as views scroll to them.
class PagedModel : public QAbstractTableModel {
 public:
  // loaded_ starts at 10 and grows by up to 10 per fetchMore until it reaches 25: 10, 20, 25.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : loaded_; }
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Each row shows its 1-based number, so the last of 25 rows shows 25.
    return role == Qt::DisplayRole ? QVariant(QString::number(index.row() + 1)) : QVariant();
  }
  QVariant headerData(int, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant("序号") : QVariant();
  }
  // Only the top level can fetch, and only while fewer than 25 rows are loaded.
  bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && loaded_ < 25; }
  void fetchMore(const QModelIndex&) override {
    // e.g. with 20 loaded, more is 5, and rows 20 to 24 are inserted.
    const int more = std::min(10, 25 - loaded_);
    beginInsertRows({}, loaded_, loaded_ + more - 1);
    loaded_ += more;
    endInsertRows();
  }

 private:
  int loaded_ = 10;
};

// The view sees only 10 rows when the export starts. The sheet must still hold all 25 plus the
// header, 26 rows, ending with 25.
TEST_F(GridExportTest, ExportsRowsNotYetFetched) {
  PagedModel paged;
  view_.setModel(&paged);
  const QString path = PathOf("paged.xlsx");
  ASSERT_TRUE(ExportAndWait("x", view_, false, Hooks(path)));
  SheetRows rows = ReadSheetRows(path.toStdString(), 0);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_THAT(rows.back(), ElementsAre("25"));
}

// A grid of many rows that notes at which turn of the window's event loop
// each row was read.
class LargeModel : public QAbstractTableModel {
 public:
  // turn is held by reference, so each read records the caller's counter as it is at that moment.
  // read_at_ starts at -1, which marks rows never read.
  explicit LargeModel(int rows, const int& turn) : rows_(rows), turn_(turn), read_at_(rows, -1) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& = {}) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // data is const yet records the turn, which is why read_at_ is mutable.
    read_at_[static_cast<std::size_t>(index.row())] = turn_;
    return index.column() == 0 ? QVariant(QString::number(index.row())) : QVariant(QStringLiteral("客户"));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(section == 0 ? "序号" : "姓名") : QVariant();
  }
  int ReadAt(int row) const { return read_at_[static_cast<std::size_t>(row)]; }

 private:
  int rows_;
  const int& turn_;
  mutable std::vector<int> read_at_;
};

// The export returns at once; the window thread copies the grid a slice at
// a time, going on with its events in between, and the file is whole when
// it says so.
TEST_F(GridExportTest, ReturnsAtOnceAndTheWindowGoesOnWhileALargeGridIsExported) {
  // A zero-interval timer increments turn on every pass of the event loop, so the turns stored by
  // reads show whether copying was spread over several passes.
  constexpr int kRows = 20000;
  int turn = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turn; });
  ticker.start(0);
  LargeModel large(kRows, turn);
  view_.setModel(&large);
  const QString path = PathOf("large.xlsx");
  std::optional<bool> written;
  std::optional<bool> file_there_when_done;

  // The done callback also records whether the file already exists when it is called.
  ASSERT_TRUE(ExportGridToExcel("x", view_, false, Hooks(path), [&](bool w) {
    written = w;
    file_there_when_done = fs::exists(path.toStdString());
  }));
  // Right after the call, the callback must not have run and the last row must not have been read.
  EXPECT_FALSE(written.has_value()) << "returned only when the export was over";
  EXPECT_LT(large.ReadAt(kRows - 1), 0) << "the whole grid was copied before returning";
  ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 60000));
  EXPECT_TRUE(*written);
  EXPECT_TRUE(*file_there_when_done);
  // Row 0 being read at an earlier turn than the last row shows the copy was spread over several
  // event loop passes.
  EXPECT_LT(large.ReadAt(0), large.ReadAt(kRows - 1)) << "the window waited while the whole grid was copied";
  const SheetRows rows = ReadSheetRows(path.toStdString(), 0);
  // 20000 rows plus the header.
  ASSERT_EQ(rows.size(), kRows + 1u);
  EXPECT_THAT(rows.front(), ElementsAre("序号", "姓名"));
  EXPECT_THAT(rows.back(), ElementsAre(std::to_string(kRows - 1), "客户"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// While the grid is copied, its model may be swapped (a reload) or the
// window closed: the first is an error told to the user, the second ends
// the export quietly.
TEST_F(GridExportTest, GridChangedOrGoneMidwayEndsTheExport) {
  int turn = 0;
  LargeModel large(20000, turn);
  view_.setModel(&large);
  std::optional<bool> written;
  // The model is swapped right after the export starts. The export must then fail with the error
  // message checked below, open nothing and write no file.
  ASSERT_TRUE(ExportGridToExcel("x", view_, true, Hooks(PathOf("swapped.xlsx")), [&](bool w) { written = w; }));
  view_.setModel(&model_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 60000));
  EXPECT_FALSE(*written);
  EXPECT_EQ(error_, "没有可导出的数据");
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_FALSE(fs::exists(dir_ / "swapped.xlsx"));

  // Second case: destroying the view mid-export must end it without calling the callback, and must
  // leave no override cursor.
  bool called = false;
  auto view = std::make_unique<QTableView>();
  view->setModel(&large);
  ASSERT_TRUE(ExportGridToExcel("x", *view, true, Hooks(PathOf("gone.xlsx")), [&](bool) { called = true; }));
  // One pass of the event loop lets the copy begin before the view is destroyed.
  QCoreApplication::processEvents();
  view.reset();
  // The wait gives any queued work still pending a chance to run.
  QTest::qWait(50);
  EXPECT_FALSE(called);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A 4x3 half-transparent blue bitmap with a red first column is drawn onto a 40x30 label.
TEST(StretchBitmap, FillsTheImageWithAnOpaqueCopy) {
  QLabel image;
  image.resize(40, 30);
  QImage bitmap(4, 3, QImage::Format_ARGB32);
  bitmap.fill(QColor(0, 0, 255, 128));
  for (int y = 0; y < 3; ++y) bitmap.setPixelColor(0, y, Qt::red);

  StretchBitmapToImage(&image, bitmap);
  const QImage shown = image.pixmap().toImage();
  EXPECT_EQ(shown.size(), QSize(40, 30));
  // The copy shown is opaque: it has no alpha channel.
  EXPECT_FALSE(shown.hasAlphaChannel());
  // Pixel (0,15) lies in the stretched first column, so it is red; the right edge is blue at 255.
  EXPECT_EQ(shown.pixelColor(0, 15), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(39, 15).blue(), 255);
  EXPECT_EQ(image.size(), QSize(40, 30));

  // No picture: the image keeps what it shows.
  StretchBitmapToImage(&image, QImage());
  // An empty image leaves the label with its earlier 40x30 picture, and the null label in the call
  // that follows must be handled too.
  EXPECT_EQ(image.pixmap().size(), QSize(40, 30));
  StretchBitmapToImage(nullptr, bitmap);
}

TEST(CursorPos, ReadsThePointer) {
  // The pointer is moved first, so GetCursorPosSafe must return true and report exactly that
  // point.
  QCursor::setPos(12, 34);
  QPoint point(-1, -1);
  EXPECT_TRUE(GetCursorPosSafe(point));
  EXPECT_EQ(point, QPoint(12, 34));
}

}  // namespace
}  // namespace quillon
