/*
 * Tests the spreadsheet import controller and its helpers against a real database and a fake view.
 * The database is written from the template bytes, and the fake view records every callback the
 * controller makes and answers the sheet chooser as each test sets. The controller's loads,
 * previews, filters and imports run as work posted to a queue dispatcher, so each step drives the
 * queue until Busy() turns false before checking the results. Plain tests cover the preview's row
 * cleaning, the file-name check and the completion texts. Fixture tests cover the chooser,
 * refusals, quoted cells, rollback on a failed insert and new groups.
 */
#include "app/imports/import_excel_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/ui/dispatcher.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Resolves a test data file under QUILLON_SOURCE_DIR, or under the working directory when the
// variable is unset; for example, customers.xls gives ./core/sheet/testdata/customers.xls.
std::string Fixture(const std::string& name) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/core/sheet/testdata/" + name;
}

// Records what the controller shows; the chooser answers as the test says.
struct FakeView {
  // Starts true, so a false value seen by a test can only come from the controller disabling the
  // buttons.
  bool buttons = true;
  std::string status, file_name;
  bool progress_visible = false;
  std::vector<std::string> warnings, infos;
  std::vector<std::vector<std::string>> chooser_calls;
  // Empty answers the chooser as a cancel; tests set 0 to take the first sheet.
  std::optional<std::size_t> chooser_answer;
  // Starts at -2, so it differs from the -1 that GroupId() reports when no group is set, and shows
  // whether ShowGroup was ever called.
  int group_id = -2;
  std::string group_name;
  bool finished = false;

  // The controller's view over these fields.
  TImportExcelView Functions() {
    // Every lambda captures this, so the view must not outlive the FakeView. Assigning a fresh
    // FakeView over view_ resets the fields in place and keeps the captured pointer valid.
    TImportExcelView v;
    v.SetButtonsEnabled = [this](bool enabled) { buttons = enabled; };
    v.ShowStatus = [this](const std::string& text) { status = text; };
    v.ShowProgress = [this](bool visible, std::size_t, std::size_t) { progress_visible = visible; };
    v.ShowFileName = [this](const std::string& path) { file_name = path; };
    // The mapping and the preview are read back through the controller's getters instead, so these
    // two callbacks record nothing.
    v.ShowMapping = [](const std::vector<std::string>&, const TColumnMapping&) {};
    v.ShowPreview = [] {};
    v.ShowGroup = [this](int id, const std::string& name) {
      group_id = id;
      group_name = name;
    };
    v.Warn = [this](const std::string& text) { warnings.push_back(text); };
    v.Inform = [this](const std::string& text) { infos.push_back(text); };
    // Each call stores the offered sheet names, letting a test check both that the chooser was
    // asked and which names it saw.
    v.ChooseSheet = [this](const std::vector<std::string>& names) {
      chooser_calls.push_back(names);
      return chooser_answer;
    };
    v.Finish = [this] { finished = true; };
    return v;
  }
};

class ImportExcelTest : public ::testing::Test {
 protected:
  // Each test gets its own database file in a fresh temp directory, plus group 5, which the import
  // tests use as their target.
  void SetUp() override {
    db_path_ = dir_.path() / "quillon.db";
    std::ofstream(db_path_, std::ios::binary) << TemplateDatabase();
    db_ = db::Connection::Open(db_path_.string());
    db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (5, 0, '老客户')");
  }

  TImportExcelServices Services() {
    TImportExcelServices s;
    s.Db = &db_;
    // Workers get a connection of their own, opened read-write on the same file, rather than
    // sharing db_.
    s.OpenWorkerDb = [path = db_path_.string()] { return db::Connection::Open(path, db::OpenMode::ReadWrite); };
    // Counts the change notifications, so a test can tell whether a refused action left the data
    // untouched.
    s.CustomerDataChanged = [this] { ++data_changed_; };
    return s;
  }

  // Picks the file and lets the workers run to the end.
  void Pick(TImportExcelController& c, const std::string& path) {
    c.PickFile(path);
    // RunUntil runs posted work until the predicate holds; a false return means it gave up first,
    // and the test stops there.
    ASSERT_TRUE(queue_.RunUntil([&] { return !c.Busy(); }));
  }
  void RunImport(TImportExcelController& c) {
    c.Import();
    ASSERT_TRUE(queue_.RunUntil([&] { return !c.Busy(); }));
  }

  // Reads the eight stored fields of every customer in the group as text, in insertion order, so
  // whole rows can be compared.
  std::vector<std::vector<std::string>> Customers(int group) {
    std::vector<std::vector<std::string>> out;
    auto st = db_.Prepare(
        "select cust_name, phonenum, cust_gender, cust_comp, cust_certi_id, cust_birth, cust_remark, send_birth"
        " from t_phonelist where groupid = ? order by id");
    st.Bind(1, group);
    while (st.Step()) {
      std::vector<std::string> row;
      for (int i = 0; i < 8; ++i) row.push_back(st.Text(i));
      out.push_back(row);
    }
    return out;
  }

  platform::TempDir dir_{"quillon-import-excel"};
  std::filesystem::path db_path_;
  db::Connection db_;
  QueueDispatcher queue_;
  FakeView view_;
  int data_changed_ = 0;
};

TEST(ImportPreview, CleansRowsAsTheyAreShown) {
  const auto sheet = std::make_shared<const TSheet>(SheetRows{{"客户名称", "手机号码", "性别"},
                                                              {"张三", "13800138000", "男"},
                                                              {"", "?13900139000 ", "女"},  // no name: the number stands in
                                                              {" ?王五? ", "13700137000?"},
                                                              {"赵六", "", "男"},  // no number: left out
                                                              {"钱七", "  "}});    // blank is a number until the import checks it
  TColumnMapping mapping;
  // Every field title starts unmapped. Only the first three fields are mapped, using the "index -
  // title" text that the controller itself produces.
  for (const auto& f : ImportFieldTitles()) mapping.push_back({f, ""});
  mapping[0].Pick = "0 - 客户名称";
  mapping[1].Pick = "1 - 手机号码";
  mapping[2].Pick = "2 - 性别";
  TImportPreview rows;
  // Five data rows give four preview rows: 赵六 has no number and is dropped at build time, while
  // 钱七's blank number is kept.
  ASSERT_TRUE(rows.Build(sheet, mapping));
  ASSERT_EQ(rows.Size(), 4u);
  struct Expect {
    const char *name, *number, *gender;
  } expected[] = {{"张三", "13800138000", "男"},
                  {"13900139000", "13900139000", "女"},
                  {"王五", "13700137000", ""},
                  {"钱七", "", ""}};
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const TCustDataInfo row = rows.Row(i);
    EXPECT_EQ(row.CustName, expected[i].name) << i;
    EXPECT_EQ(row.PhoneNum, expected[i].number) << i;
    EXPECT_EQ(row.Gender, expected[i].gender) << i;
    // What the list shows field by field is the row.
    EXPECT_EQ(rows.Field(i, 0), expected[i].name) << i;
    EXPECT_EQ(rows.Field(i, 1), expected[i].number) << i;
    EXPECT_EQ(rows.Field(i, 2), expected[i].gender) << i;
  }
  // The preview is a value type, so filtering the copy must leave the original's four rows
  // untouched.
  TImportPreview filtered = rows;
  // Filter returns how many rows it removed: one of the four here, leaving three.
  EXPECT_EQ(filtered.Filter(TOperatorPrefixes::Defaults()), 1u);
  EXPECT_EQ(filtered.Size(), 3u);
  EXPECT_EQ(rows.Size(), 4u) << "the copy filtered alone";

  // A pick text that cannot be parsed makes Build fail. It also empties the preview rather than
  // leaving the earlier rows in place.
  mapping[1].Pick = "not a pick";
  EXPECT_FALSE(rows.Build(sheet, mapping));
  EXPECT_TRUE(rows.Empty());
}

TEST(ImportFileName, ExtensionCheck) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {{"a.xls", true}, {"a.XLSX", true}, {"/x/名单.Csv", true}, {"a.txt", false},
               {"a.xls.bak", false}, {"xls", false}, {"a.xlsm", false}};
  // Only the last extension counts, in any case. .xls, .xlsx and .csv pass; a trailing .bak, a
  // bare "xls" and .xlsm do not.
  for (const auto& c : cases) EXPECT_EQ(IsImportFileName(c.path), c.ok) << c.path;
}

TEST(ImportDoneMessage, Texts) {
  // The counts are {total, imported, filtered}. When nothing was filtered, the short text is used;
  // otherwise the long text names all three numbers.
  EXPECT_EQ(ImportDoneMessage({3, 3, 0}), "数据导入完成，成功导入3条数据！");
  EXPECT_EQ(ImportDoneMessage({5, 3, 2}), "数据导入完成，共导入5条数据，其中成功导入3条数据，过滤出2条手机号码不正确的数据！");
}

// The two-sheet workbook: chooser, mapping from the titles, preview and the
// import with its counts, the cell texts stored as written.
TEST_F(ImportExcelTest, WorkbookFromChooserToImport) {
  // Both workbook formats must give the same results. A new controller is built for each file, and
  // the database and the view are reset at the end of each pass.
  for (const char* file : {"customers.xls", "customers.xlsx"}) {
    SCOPED_TRACE(file);
    TImportExcelController c(queue_, Services(), view_.Functions());
    c.SetTargetGroup(5, "老客户");
    view_.chooser_answer = 0;
    Pick(c, Fixture(file));
    ASSERT_THAT(view_.chooser_calls, ElementsAre(ElementsAre("客户资料", "第二页")));
    view_.chooser_calls.clear();
    EXPECT_TRUE(view_.warnings.empty()) << view_.warnings.front();
    EXPECT_EQ(view_.status, kImportReadDone);
    EXPECT_FALSE(view_.progress_visible);
    EXPECT_EQ(c.FileName(), Fixture(file));
    // The number in a pick is the sheet's column index, not the field's: field 4 maps to sheet
    // column 3, because the sheet has no address column.
    EXPECT_EQ(c.Mapping()[2].Pick, "2 - 客户性别");
    EXPECT_EQ(c.Mapping()[4].Pick, "3 - 公司名称");
    EXPECT_EQ(c.Mapping()[3].Pick, "");  // 客户联系地址: no such column
    ASSERT_EQ(c.PreviewRows().Size(), 3u);  // 赵六 has no number
    // The row with no name takes its number as its name.
    EXPECT_EQ(c.PreviewRows().Row(1).CustName, "13912345678");
    EXPECT_EQ(c.PreviewRows().Row(1).Company, "海川贸易公司") << "the merge's origin";

    // The preview and the filter are built on the worker: the window
    // thread only takes their result.
    for (auto step : {&TImportExcelController::Preview, &TImportExcelController::Filter}) {
      (c.*step)();
      // Right after the call, before the queue runs, the controller reports busy and the buttons
      // are already disabled.
      EXPECT_TRUE(c.Busy());
      EXPECT_FALSE(view_.buttons);
      ASSERT_TRUE(queue_.RunUntil([&] { return !c.Busy(); }));
    }
    EXPECT_EQ(c.PreviewRows().Size(), 2u) << "the filter took the short number";
    view_.infos.clear();

    RunImport(c);
    EXPECT_TRUE(view_.finished);
    EXPECT_THAT(view_.infos, ElementsAre("数据导入完成，共导入3条数据，其中成功导入2条数据，过滤出1条手机号码不正确的数据！"));
    EXPECT_EQ(c.LastImportGroupID(), 5);
    // Both stored rows carry -1 in send_birth, and the double quotes and apostrophe in the remark
    // are stored exactly as they appear in the sheet.
    EXPECT_THAT(Customers(5),
                ElementsAre(ElementsAre("张三", "13800138000", "男", "海川贸易公司", "11010519491231002X", "1990-05-17",
                                        "他说\"你好\",O'Brien", "-1"),
                            ElementsAre("13912345678", "13912345678", "女", "海川贸易公司", "", "1985-12-01", "", "-1")));
    // Empties the table and resets the view, so the next file's counts and callbacks start clean.
    db_.Execute("delete from t_phonelist");
    view_ = FakeView();
  }
}

// A workbook with a single sheet, and a CSV file (here GBK-encoded), both load without calling the
// chooser.
TEST_F(ImportExcelTest, OneSheetWorkbookAndCsvLoadWithoutAsking) {
  for (const char* file : {"one_sheet.xlsx", "customers-gbk.csv"}) {
    SCOPED_TRACE(file);
    TImportExcelController c(queue_, Services(), view_.Functions());
    Pick(c, Fixture(file));
    EXPECT_TRUE(view_.chooser_calls.empty());
    EXPECT_FALSE(c.PreviewRows().Empty());
    EXPECT_EQ(c.FileName(), Fixture(file));
  }
}

TEST_F(ImportExcelTest, CancelledChooserChangesNothing) {
  TImportExcelController c(queue_, Services(), view_.Functions());
  Pick(c, Fixture("one_sheet.xlsx"));
  const auto mapping = c.Mapping();
  const auto rows = c.Sheet().Rows();
  // A cancelled chooser must leave the earlier file's name, sheet, mapping and preview in place.
  view_.chooser_answer.reset();
  Pick(c, Fixture("customers.xlsx"));
  EXPECT_EQ(view_.chooser_calls.size(), 1u);
  // The name field had already changed to the new file, so the controller must show the old name
  // again.
  EXPECT_EQ(view_.file_name, Fixture("one_sheet.xlsx")) << "the name shown goes back too";
  EXPECT_EQ(c.FileName(), Fixture("one_sheet.xlsx"));
  EXPECT_EQ(c.Sheet().Rows(), rows);
  EXPECT_EQ(c.Mapping()[0].Pick, mapping[0].Pick);
  EXPECT_EQ(c.PreviewRows().Size(), 2u);
  EXPECT_TRUE(view_.buttons);
}

TEST_F(ImportExcelTest, RefusalsBeforeAnything) {
  TImportExcelController c(queue_, Services(), view_.Functions());
  // Four calls on a fresh controller give four warnings, in this order: wrong file type, no file
  // to preview, nothing to filter, and no name/number mapping to import.
  c.PickFile("/tmp/list.txt");
  c.Preview();
  c.Filter();
  c.Import();
  EXPECT_THAT(view_.warnings,
              ElementsAre(kImportWrongFileType, kImportNoFile, kImportNothingToFilter, kImportMapNameAndNumber));
  view_.warnings.clear();

  Pick(c, Fixture("one_sheet.xlsx"));
  c.Import();  // no group yet
  EXPECT_THAT(view_.warnings, ElementsAre(kImportChooseGroup));
  // Filter runs even when no number fails, and still reports a count of zero.
  c.Filter();
  ASSERT_TRUE(queue_.RunUntil([&] { return !c.Busy(); }));
  EXPECT_THAT(view_.infos, ElementsAre("过滤完毕,共过滤出0个不正确的手机号码!"));

  struct Refused {
    std::string path;
    const char* why;
  } refused[] = {
      {Fixture("missing.xlsx"), "文件不存在"},
      {(dir_.path() / "wide.csv").string(), "文件过大（超过16384列）"},
  };
  // A line of 20000 commas gives 20001 columns, which is past the 16384-column limit the warning
  // names.
  std::ofstream(refused[1].path) << std::string(20000, ',') << "x\n";
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    view_.warnings.clear();
    Pick(c, r.path);
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_THAT(view_.warnings[0], HasSubstr(r.why));
    // A refused load keeps the previously loaded file, both in the controller and in the shown
    // name.
    EXPECT_EQ(view_.file_name, Fixture("one_sheet.xlsx"));
    EXPECT_EQ(c.FileName(), Fixture("one_sheet.xlsx"));
  }
}

TEST_F(ImportExcelTest, QuotesInCellsAreStoredAsWritten) {
  const std::string path = (dir_.path() / "quotes.csv").string();
  // CSV doubles quotes: a field of four quote characters reads as a single quote, and "a""b" reads
  // as a"b. The SQL-looking remark must be stored as plain text.
  std::ofstream(path) << "客户名称,手机号码,备注\n"
                         "\"\"\"\",13800138000,\"'); drop table t_phonelist; --\"\n"
                         "O'Brien,13900139000,\"a\"\"b\"\n";
  TImportExcelController c(queue_, Services(), view_.Functions());
  c.SetTargetGroup(5, "老客户");
  Pick(c, path);
  RunImport(c);
  EXPECT_THAT(view_.infos, ElementsAre("数据导入完成，成功导入2条数据！"));
  const auto rows = Customers(5);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "\"");
  EXPECT_EQ(rows[0][6], "'); drop table t_phonelist; --");
  EXPECT_EQ(rows[1][0], "O'Brien");
  EXPECT_EQ(rows[1][6], "a\"b");
}

TEST_F(ImportExcelTest, FailingInsertRollsEverythingBack) {
  // The trigger aborts only the insert of the second row's number, so the first row has already
  // been written when the import fails.
  db_.Execute(
      "create trigger refuse_second before insert on t_phonelist when new.phonenum = '13912345678'"
      " begin select raise(abort, 'refused'); end");
  TImportExcelController c(queue_, Services(), view_.Functions());
  c.SetTargetGroup(5, "老客户");
  view_.chooser_answer = 0;
  Pick(c, Fixture("customers.xlsx"));
  RunImport(c);
  EXPECT_THAT(view_.warnings, ElementsAre(kImportFailed));
  EXPECT_TRUE(view_.infos.empty());
  EXPECT_FALSE(view_.finished);
  // Nothing remains, so the import runs as one unit: the first row is undone with the failure.
  EXPECT_TRUE(Customers(5).empty()) << "the first row went back too";
  // A failed import leaves LastImportGroupID at -1, and the buttons are enabled again.
  EXPECT_EQ(c.LastImportGroupID(), -1);
  EXPECT_TRUE(view_.buttons);
}

TEST_F(ImportExcelTest, NewGroup) {
  TImportExcelController c(queue_, Services(), view_.Functions());
  // A blank name and an existing name are both refused. Neither sets a group, and neither notifies
  // a data change.
  c.NewGroup("  ");
  c.NewGroup("老客户");
  EXPECT_THAT(view_.warnings, ElementsAre(kImportEnterGroupName, "分组【老客户】已经存在!"));
  EXPECT_EQ(c.GroupId(), -1);
  EXPECT_EQ(data_changed_, 0);

  c.NewGroup(" 新客户's ");
  EXPECT_EQ(c.GroupId(), 6);  // max(id) + 1
  // The name is trimmed at both ends, and its apostrophe is kept as written.
  EXPECT_EQ(view_.group_name, "新客户's");
  EXPECT_TRUE(GroupNameExists(db_, "新客户's"));
  EXPECT_EQ(data_changed_, 1);
}

}  // namespace
}  // namespace quillon
