/*
 * Drives the real import dialog under Qt, with a Qt dispatcher, so worker results return through
 * the event loop. Modal windows are answered by a timer that acts on each new modal window as it
 * becomes active, and waits poll Busy() with QTest::qWaitFor. The tests cover the full path from
 * the file pick through the worksheet chooser, hand mapping, preview and import. They also cover
 * refusing an existing group name, refusing to close during a blocked load, a screenshot, chunked
 * preview loading and saving the embedded template.
 */
#include "app/imports/import_excel_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

#include "qt_test_support.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/sheet/grid_import.h"
#include "gui/qt_dispatcher.h"
#include "gui/worksheet_chooser.h"
#include "platform/temp_dir.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;

// Same lookup as in the controller tests: QUILLON_SOURCE_DIR, or the working directory when unset.
std::string Fixture(const std::string& name) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/core/sheet/testdata/" + name;
}

using testing::PressFirst;

// As testing::WithModals, for the windows that open over `below`, a modal
// window already open.
template <class Call>
auto WithModalsOver(QWidget* below, std::deque<std::function<void(QWidget*)>> acts, Call call, QStringList* seen) {
  // The timer polls every millisecond while call() runs its nested event loops, and the timeout
  // lambda fires inside those loops.
  QTimer timer;
  QPointer<QWidget> last;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Skips a tick when there is no new modal to act on: none is active, it is the one below, it
    // is hidden, or it was already acted on. A QPointer is used, so a deleted window reads as
    // null. Ticks are also skipped once all acts are used.
    if (!modal || modal == below || !modal->isVisible() || modal == last.data() || acts.empty()) return;
    last = modal;
    // Message box texts are collected, so a test can check which messages appeared, in what order.
    if (auto* box = dynamic_cast<TMessageDialog*>(modal)) *seen << box->MessageLabel()->text();
    auto act = std::move(acts.front());
    acts.pop_front();
    act(modal);
  });
  timer.start();
  auto result = call();
  // Acts left over mean fewer modal windows opened than the test expected.
  EXPECT_TRUE(acts.empty()) << acts.size() << " windows expected did not open";
  return result;
}

class ImportExcelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = (dir_.path() / "quillon.db").string();
    std::ofstream(db_path_, std::ios::binary) << TemplateDatabase();
    db_ = db::Connection::Open(db_path_);
    // Group 3 is the target the tests choose or set.
    db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (3, 0, '老客户')");
  }

  TImportExcelServices Services() {
    TImportExcelServices s;
    s.Db = &db_;
    s.OpenWorkerDb = [path = db_path_] { return db::Connection::Open(path, db::OpenMode::ReadWrite); };
    return s;
  }

  static bool WaitIdle(TFrmImportExcelToCust& w) {
    // Gives up after ten seconds; a false return means the controller was still busy.
    return QTest::qWaitFor([&] { return !w.Controller().Busy(); }, 10000);
  }

  int CustomerCount(int group) {
    auto st = db_.Prepare("select count(*) from t_phonelist where groupid = ?");
    st.Bind(1, group);
    st.Step();
    return static_cast<int>(st.Int(0));
  }

  platform::TempDir dir_{"quillon-import-window"};
  std::string db_path_;
  db::Connection db_;
  QtDispatcher dispatcher_;
};

// Opened as the pages open it: through TImportOpeners. The user picks the
// two-sheet workbook, takes the second sheet in the real chooser, maps the
// name by hand, sees the preview, picks the group and imports.
TEST_F(ImportExcelWindowTest, FromPickThroughChooserToImport) {
  TImportOpeners openers;
  openers.excel = [&](QWidget* parent, int group_id, const QString& name) {
    TImportExcelDialogs dialogs;
    dialogs.PickFile = [](QWidget*) { return QString::fromStdString(Fixture("customers.xlsx")); };
    // Stands in for the group picker and returns group 3 at once.
    dialogs.ChooseGroup = [](QWidget*) { return std::optional<std::pair<int, QString>>({3, "老客户"}); };
    return OpenExcelImport(parent, group_id, name, dispatcher_, Services(), std::move(dialogs));
  };

  testing::ModalWatchdog watchdog(30000);
  QStringList seen;
  bool checked = false;
  auto act_on_window = [&](QWidget* modal) {
    auto* w = dynamic_cast<TFrmImportExcelToCust*>(modal);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "导入资料到分组：");
    // Deferred through singleShot so the act returns and exec's event loop is running before the
    // test clicks inside the window.
    QTimer::singleShot(0, w, [&, w] {
      // The chooser opens from the pick; take "第二页".
      WithModalsOver(
          w,
          {[](QWidget* m) {
            auto* chooser = dynamic_cast<TfrmQuillonSheet*>(m);
            ASSERT_NE(chooser, nullptr);
            // The chooser opens on the first sheet.
            EXPECT_EQ(chooser->cboSheet->currentIndex(), 0);
            chooser->cboSheet->setCurrentIndex(1);
            chooser->btnOK->click();
          },
           // "姓名"/"手机" are no field titles: the preview asks for a mapping.
           PressFirst},
          [&] {
            w->btnOpen->click();
            return WaitIdle(*w);
          },
          &seen);
      EXPECT_EQ(w->edtExcel->text().toStdString(), Fixture("customers.xlsx"));
      EXPECT_EQ(w->lblStatus->text(), "信息读取完毕");
      EXPECT_TRUE(w->btnImport->isEnabled());
      EXPECT_FALSE(w->pbImport->isVisible());
      // Without a name and number mapping the preview stays empty; PressFirst dismissed the
      // warning that says so.
      EXPECT_EQ(w->lvView->model()->rowCount(), 0);

      // The user maps both columns through the combo of column 1.
      auto* delegate = w->grdRelate->itemDelegateForColumn(1);
      auto pick = [&](int row, int item) {
        const QModelIndex index = w->grdRelate->model()->index(row, 1);
        // Uses the delegate directly, as the grid would on an edit. createEditor lists a blank
        // item and then the picks; setModelData writes the text, which passes the pick on to the
        // controller.
        std::unique_ptr<QWidget> editor(delegate->createEditor(w->grdRelate->viewport(), {}, index));
        auto* combo = dynamic_cast<QComboBox*>(editor.get());
        ASSERT_NE(combo, nullptr);
        EXPECT_THAT(QStringList({combo->itemText(0), combo->itemText(1), combo->itemText(2)}),
                    ElementsAre("", "0 - 姓名", "1 - 手机"));
        combo->setCurrentIndex(item);
        delegate->setModelData(combo, w->grdRelate->model(), index);
      };
      pick(0, 1);
      pick(1, 2);
      w->btnPreview->click();
      // The buttons are disabled at once, before the worker has built the preview.
      EXPECT_FALSE(w->btnImport->isEnabled()) << "the preview is built on the worker";
      ASSERT_TRUE(WaitIdle(*w));
      auto* model = w->lvView->model();
      EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "序号");
      EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "手机号码");
      ASSERT_EQ(model->rowCount(), 1);
      EXPECT_EQ(model->index(0, 0).data().toInt(), 1);
      EXPECT_EQ(model->index(0, 1).data().toString(), "李四");
      EXPECT_EQ(model->index(0, 2).data().toString(), "13700001111");

      // Emits the signal directly; the injected ChooseGroup answers at once with group 3.
      w->lblChooseGroup->linkActivated("#");
      EXPECT_EQ(w->edtGrpName->text(), "老客户");
      EXPECT_EQ(w->windowTitle(), "导入资料到分组：老客户");
      WithModalsOver(w, {PressFirst}, [&] {
        w->btnImport->click();
        // The import's Finish accepts the dialog, and a hidden window shows that it has ended.
        return QTest::qWaitFor([&] { return !w->isVisible(); }, 10000);
      }, &seen);
      checked = true;
    });
  };
  const TImportResult result = testing::WithModals({act_on_window}, [&] { return openers.excel(nullptr, -1, ""); });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.last_import_group_id, 3);
  // Two message boxes in order: the mapping warning during the pick, then the import's completion
  // text.
  EXPECT_EQ(seen, QStringList({"请先选择手机和姓名的列名对应！", "数据导入完成，成功导入1条数据！"}));
  EXPECT_EQ(CustomerCount(3), 1);
}

TEST_F(ImportExcelWindowTest, NewGroupWithANameThatExists) {
  TImportExcelDialogs dialogs;
  dialogs.AskGroupName = [](QWidget*) { return std::optional<QString>("老客户"); };
  TFrmImportExcelToCust w(dispatcher_, Services(), std::move(dialogs));
  QStringList seen;
  testing::WithModals({PressFirst}, [&] {
    w.lblNewGroup->linkActivated("#");
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList({"分组【老客户】已经存在!"}));
  // A refused name leaves the group field empty and no group set.
  EXPECT_EQ(w.edtGrpName->text(), "");
  EXPECT_EQ(w.Controller().GroupId(), -1);
}

TEST_F(ImportExcelWindowTest, ClosingRefusedWhileBusy) {
  // A load that waits on a stop: the worker reads a FIFO that nobody writes.
  const std::string fifo = (dir_.path() / "slow.xlsx").string();
  // Opening a FIFO for reading blocks until a writer opens it, so the load's worker stays busy.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TImportExcelDialogs dialogs;
  dialogs.PickFile = [&](QWidget*) { return QString::fromStdString(fifo); };
  auto w = std::make_unique<TFrmImportExcelToCust>(dispatcher_, Services(), std::move(dialogs));
  w->show();
  w->btnOpen->click();
  ASSERT_TRUE(w->Controller().Busy());
  EXPECT_FALSE(w->btnOpen->isEnabled());
  EXPECT_FALSE(w->btnImport->isEnabled());
  EXPECT_TRUE(w->pbImport->isVisible());
  EXPECT_EQ(w->lblStatus->text(), "正在读取Excel文档信息,请稍候...");
  // close() returns false while the controller is busy.
  EXPECT_FALSE(w->close());
  // Escape goes through reject(), which is also refused while busy.
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  // Unblock the reader: an empty file, whose error ends the load.
  { std::ofstream(fifo) << ""; }
  QStringList seen;
  testing::WithModals({PressFirst}, [&] { return WaitIdle(*w); }, &seen);
  EXPECT_TRUE(w->close());
}

TEST_F(ImportExcelWindowTest, ScreenshotWithAPreview) {
  TImportExcelDialogs dialogs;
  dialogs.PickFile = [](QWidget*) { return QString::fromStdString(Fixture("customers.xls")); };
  dialogs.ChooseSheet = [](const QStringList&, QWidget*) { return std::optional<int>(0); };
  TFrmImportExcelToCust w(dispatcher_, Services(), std::move(dialogs));
  w.SetTargetGroup(3, "老客户");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.btnOpen->click();
  ASSERT_TRUE(WaitIdle(w));
  ASSERT_EQ(w.lvView->model()->rowCount(), 3);
  w.lvView->resizeColumnsToContents();
  testing::SaveAndCheckScreenshot(w, testing::ScreenshotDir() / "import-excel-to-cust.png");
}

// A preview larger than the list takes at once reaches it in chunks, to
// the last row.
TEST_F(ImportExcelWindowTest, ALargePreviewReachesTheListInChunks) {
  // One full chunk plus 1000 rows, so at least one timer turn must add the rest.
  const std::size_t rows = TCustPreviewModel::kRowsPerTurn + 1000;
  const std::string path = (dir_.path() / "large.csv").string();
  {
    std::ofstream out(path);
    out << "客户名称,手机号码\n";
    // Each row gets a distinct number: 13800000000 plus the row index.
    for (std::size_t i = 0; i < rows; ++i) out << "客户" << i << "," << 13800000000ULL + i << "\n";
  }
  TImportExcelDialogs dialogs;
  dialogs.PickFile = [&](QWidget*) { return QString::fromStdString(path); };
  TFrmImportExcelToCust w(dispatcher_, Services(), std::move(dialogs));
  w.show();
  w.btnOpen->click();
  ASSERT_TRUE(WaitIdle(w));
  auto* model = w.lvView->model();
  // Waits for the timer turns that add the remaining rows after the load ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == static_cast<int>(rows); }, 10000))
      << model->rowCount();
  EXPECT_EQ(model->index(static_cast<int>(rows) - 1, 0).data().toInt(), static_cast<int>(rows));
  EXPECT_EQ(model->index(static_cast<int>(rows) - 1, 1).data().toString().toStdString(),
            "客户" + std::to_string(rows - 1));
}

TEST_F(ImportExcelWindowTest, DownloadTemplateSavesAnXlsAndOffersToOpenIt) {
  // The typed .xlsx name must be saved as .xls.
  const QString chosen = QString::fromStdString((dir_.path() / "我的模板.xlsx").string());
  QStringList opened;
  TImportExcelDialogs dialogs;
  dialogs.PickTemplatePath = [&](QWidget*) { return chosen; };
  dialogs.OpenFile = [&](const QString& path) { opened << path; };
  TFrmImportExcelToCust w(dispatcher_, Services(), std::move(dialogs));
  QStringList seen;
  testing::WithModals({PressFirst}, [&] {
    w.btnTemplate->click();
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList({"下载模板成功,是否打开模板Excel文件?"}));
  const QString written = QString::fromStdString((dir_.path() / "我的模板.xls").string());
  EXPECT_EQ(opened, QStringList({written}));
  // The first row of the saved workbook must be exactly the field titles.
  EXPECT_EQ(ReadSheetRows(written.toStdString(), 0).at(0), ImportFieldTitles());
}

TEST(ModalCustInfo, TemplateReadsBackWithEveryField) {
  platform::TempDir dir("quillon-template");
  const auto written = SaveModalCustInfoTemplate(QString::fromStdString((dir.path() / "模板.xlsx").string()));
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->endsWith("/模板.xls"));
  const TSheet sheet = ReadSheet(written->toStdString(), 0);
  ASSERT_EQ(sheet.Rows().size(), 1u);
  EXPECT_EQ(sheet.Rows()[0], ImportFieldTitles());
  std::vector<std::string> picks;
  TColumnMapping mapping;
  for (const auto& f : ImportFieldTitles()) mapping.push_back({f, ""});
  FillColumnMapping(sheet, picks, mapping);
  // Every field maps to its own template column: field i gets the pick for column i under its own
  // title.
  for (std::size_t i = 0; i < mapping.size(); ++i) EXPECT_EQ(mapping[i].Pick, ColumnPickText(i, mapping[i].FieldName));
}

}  // namespace
}  // namespace quillon
