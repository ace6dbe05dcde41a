/*
 * Tests the sheet readers and the .xlsx writer through their public calls and checks every cell as
 * the text a user sees. Input files come from four places: WriteGridToXlsx round trips,
 * libxlsxwriter workbooks, packages assembled part by part with libarchive, and the testdata
 * fixtures found under QUILLON_SOURCE_DIR, some of them copied and patched byte by byte. The tests
 * fix how numbers, dates, booleans, escapes and empty rows are shown, which limit refuses a file
 * and with what message, how memory stays small, and how merged ranges are found. Table-driven
 * tests cover date and number formatting, CSV parsing and text decoding on their own.
 */
#include "core/sheet/workbook.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stop_token>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sheet_internal.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so tests do not share files.
    // Removing it first clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() / ("quillon_sheet_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static std::string Fixture(const std::string& name) {
    const char* src = std::getenv("QUILLON_SOURCE_DIR");
    // Without the variable, fixtures are looked up under the working directory, so the tests must
    // then run from the source root.
    return std::string(src ? src : ".") + "/core/sheet/testdata/" + name;
  }

  // A zip package with the given parts, for layouts that no writer at hand
  // produces.
  std::string WriteZip(const std::string& name, const std::map<std::string, std::string>& parts) {
    // Each part becomes a regular file entry at its map key. std::map writes them in key order, so
    // readers cannot count on the workbook part coming first.
    std::string path = PathOf(name);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& [part, text] : parts) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, part.c_str());
      archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_write_header(a, e);
      archive_write_data(a, text.data(), text.size());
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
  }

  fs::path dir_;
};

TEST_F(WorkbookTest, ExportedGridReadsBackCellForCell) {
  const std::string path = PathOf("客户资料.xlsx");
  const std::vector<std::string> headers{"姓名", "手机号码", "备注"};
  // Rows are given without headers. The writer puts the headers in row 0, so the five rows read
  // back as six.
  const SheetRows rows{
      {"张三", "13800138000", "第一行\n第二行"},
      {"", "0138", ""},                   // leading zero kept: every cell is text
      {"Li Si", "13900139000", "_x0041_ 与 a<b&c"},  // looks like an escape; XML specials
      {},                                  // an empty row keeps its place
      {"末行"},
  };
  WriteGridToXlsx(path, headers, rows, "客户资料");

  EXPECT_THAT(GetExcelSheetNames(path), ElementsAre("客户资料"));
  SheetRows back = ReadSheetRows(path, 0);
  ASSERT_EQ(back.size(), 6u);
  EXPECT_EQ(back[0], headers);
  EXPECT_EQ(back[1], rows[0]);
  // Trailing empty cells are not read back, while a leading empty cell keeps its column. {"",
  // "0138", ""} therefore returns two cells, and the leading zero survives because the writer
  // stores text.
  EXPECT_THAT(back[2], ElementsAre("", "0138"));
  EXPECT_EQ(back[3], rows[2]);
  EXPECT_TRUE(back[4].empty());
  EXPECT_EQ(back[5], rows[4]);
}

TEST_F(WorkbookTest, FailedExportLeavesAnExistingFileAlone) {
  const std::string path = PathOf("keep.xlsx");
  WriteGridToXlsx(path, {"旧"}, {{"数据"}});
  // A sheet name Excel refuses.
  EXPECT_THROW(WriteGridToXlsx(path, {"新"}, {{"x"}}, "a/b"), SheetError);
  // A refused write leaves the earlier file's content in place. The directory count of one shows
  // that no temporary file is left beside it.
  EXPECT_THAT(ReadSheetRows(path, 0), ElementsAre(ElementsAre("旧"), ElementsAre("数据")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";

  EXPECT_THROW(WriteGridToXlsx(PathOf("missing/folder.xlsx"), {"a"}, {}), SheetError);
  const std::string overwrite = PathOf("keep.xlsx");
  // Overwriting the same path with headers and no rows reads back as one row.
  WriteGridToXlsx(overwrite, {"新"}, {});
  EXPECT_THAT(ReadSheetRows(overwrite, 0), ElementsAre(ElementsAre("新")));
}

// A workbook as a spreadsheet program saves it: shared strings, several
// sheets, numbers, dates in built-in and custom formats, booleans, formulas.
TEST_F(WorkbookTest, ReadsTypedCellsOfEverySheet) {
  // The workbook is closed inside the block before any read, because libxlsxwriter writes the file
  // only in workbook_close.
  const std::string path = PathOf("typed.xlsx");
  {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* first = workbook_add_worksheet(wb, "客户");
    lxw_worksheet* second = workbook_add_worksheet(wb, "空表");
    lxw_worksheet* third = workbook_add_worksheet(wb, "Sheet3");
    auto format = [&](const char* code) {
      lxw_format* f = workbook_add_format(wb);
      format_set_num_format(f, code);
      return f;
    };
    lxw_format* builtin_date = workbook_add_format(wb);
    format_set_num_format_index(builtin_date, 14);
    lxw_format* chinese_date = workbook_add_format(wb);
    format_set_num_format_index(chinese_date, 31);  // yyyy"年"m"月"d"日" in Chinese editions
    const double birthday = 32980;                   // 1990-04-17
    worksheet_write_string(first, 0, 0, "姓名", nullptr);
    worksheet_write_number(first, 0, 1, 13800138000.0, nullptr);
    worksheet_write_number(first, 0, 2, 0.1 + 0.2, nullptr);
    worksheet_write_number(first, 0, 3, -42, nullptr);
    worksheet_write_number(first, 1, 0, birthday, builtin_date);
    worksheet_write_number(first, 1, 1, birthday, chinese_date);
    worksheet_write_number(first, 1, 2, birthday, format("[$-804]yyyy\"年\"m\"月\"d\"日\";@"));
    worksheet_write_number(first, 1, 3, birthday + 0.75, format("yyyy/m/d h:mm"));
    worksheet_write_number(first, 1, 4, 0.5, format("h:mm AM/PM"));
    worksheet_write_number(first, 1, 5, 1234.5, format("[Red]#,##0.00\"元\""));
    worksheet_write_number(first, 1, 6, 12345, format("0.00E+00"));
    worksheet_write_boolean(first, 2, 0, 1, nullptr);
    worksheet_write_boolean(first, 2, 1, 0, nullptr);
    worksheet_write_formula_num(first, 2, 2, "=1+1", nullptr, 2);
    worksheet_write_formula_str(first, 2, 3, "=\"a\"&\"b\"", nullptr, "ab");
    worksheet_write_string(first, 9, 27, "AB10", nullptr);
    worksheet_write_blank(first, 12, 0, builtin_date);  // formatted but empty
    worksheet_write_string(third, 0, 0, "第三", nullptr);
    (void)second;
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }

  EXPECT_THAT(GetExcelSheetNames(path), ElementsAre("客户", "空表", "Sheet3"));
  SheetRows rows = ReadSheetRows(path, 0);
  // Rows 0 to 2 hold values, and the string at row 9 makes ten rows. The blank at row 12 has a
  // format but no value and adds nothing, and rows 3 to 8 come back empty.
  ASSERT_EQ(rows.size(), 10u);
  // 13800138000 prints as an integer. 0.1 + 0.2 is cut to 15 significant digits, giving "0.3".
  EXPECT_THAT(rows[0], ElementsAre("姓名", "13800138000", "0.3", "-42"));
  // Dates in the built-in, Chinese and custom formats all print as yyyy-mm-dd. birthday + 0.75
  // adds 64800 seconds, 18:00:00. 0.5 in a time format prints 12:00:00. The currency and exponent
  // formats give the plain number.
  EXPECT_THAT(rows[1], ElementsAre("1990-04-17", "1990-04-17", "1990-04-17", "1990-04-17 18:00:00",
                                   "12:00:00", "1234.5", "12345"));
  EXPECT_THAT(rows[2], ElementsAre("TRUE", "FALSE", "2", "ab"));
  EXPECT_TRUE(rows[3].empty());
  // Column AB is index 27 (A is 0, Z is 25, AA is 26), so the row has 28 cells, the first 27 of
  // them empty.
  ASSERT_EQ(rows[9].size(), 28u);
  EXPECT_EQ(rows[9][27], "AB10");

  // The second sheet has no cells and reads as no rows, not as an error.
  EXPECT_TRUE(ReadSheetRows(path, 1).empty());
  EXPECT_THAT(ReadSheetRows(path, 2), ElementsAre(ElementsAre("第三")));
  // Index 3 is past the three sheets. The error must name the file.
  try {
    ReadSheetRows(path, 3);
    FAIL() << "sheet 4 does not exist";
  } catch (const SheetError& e) {
    EXPECT_THAT(e.what(), HasSubstr("typed.xlsx"));
  }
}

// A sheet and shared strings of many pieces of the package's stream read
// whole, whatever falls on the pieces' edges; merged ranges follow the rows.
TEST_F(WorkbookTest, LargeSheetsReadRowForRow) {
  const std::string path = PathOf("large.xlsx");
  SheetRows expected;
  {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "大表");
    // About 1.5 MB of shared strings and 1 MB of rows, in pieces of 64 KiB.
    for (lxw_row_t r = 0; r < 8000; ++r) {
      // Texts of every length up to a few hundred bytes, most of them
      // shared once, some many times.
      SheetRow row{"客户" + std::to_string(r), std::string(r % 397, static_cast<char>('a' + r % 26)),
                   r % 3 ? "男" : "女"};
      // The text cells fill columns 0 to 2 and the number goes to column 4. The expected row is
      // widened to five cells with an empty column 3, and the number is shown as the integer that
      // to_string gives for the same value.
      for (lxw_col_t c = 0; c < row.size(); ++c) worksheet_write_string(ws, r, c, row[c].c_str(), nullptr);
      worksheet_write_number(ws, r, 4, 13800000000.0 + r, nullptr);
      row.resize(5);
      row[4] = std::to_string(13800000000ULL + r);
      expected.push_back(std::move(row));
    }
    // The range covers rows 8000 to 8001 and columns 0 to 1, with text only in its first cell. Row
    // 8001 shows nothing and is not read back, so the expected rows end at 8000.
    worksheet_merge_range(ws, 8000, 0, 8001, 1, "末尾", nullptr);
    expected.push_back({"末尾"});
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  const TSheet sheet = ReadSheet(path, 0);
  EXPECT_EQ(sheet.Rows(), expected);
  // A range is given as first row, first column, last row, last column, all counted from zero.
  EXPECT_THAT(sheet.Merges(), ElementsAre(TMergedRange{8000, 0, 8001, 1}));
}

// Writers differ from the common layout: another workbook part, prefixed
// element names, rich text with a phonetic guide, escaped characters,
// inline strings, cells without references, the 1904 date system.
TEST_F(WorkbookTest, FollowsThePackageRatherThanFixedPartNames) {
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The parts are given by hand. The workbook part sits at /book/wb.xml through _rels/.rels,
  // sheets are named by relationship id in an order other than the rels list, one target passes
  // through "..", and elements carry a prefix. The package also has a hyperlink relationship with
  // an external target.
  const std::string path = WriteZip(
      "unusual.xlsx",
      {{"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"" + rel_ns + "/officeDocument\" Target=\"/book/wb.xml\"/>"
        "</Relationships>"},
       {"book/_rels/wb.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"s2\" Type=\"" + rel_ns + "/worksheet\" Target=\"sheets/../sheets/two.xml\"/>"
        "<Relationship Id=\"s1\" Type=\"" + rel_ns + "/worksheet\" Target=\"sheets/one.xml\"/>"
        "<Relationship Id=\"ss\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"strings.xml\"/>"
        "<Relationship Id=\"st\" Type=\"" + rel_ns + "/styles\" Target=\"/book/styles.xml\"/>"
        "<Relationship Id=\"x\" Type=\"" + rel_ns + "/hyperlink\" Target=\"http://example.invalid/\" "
        "TargetMode=\"External\"/>"
        "</Relationships>"},
       {"book/wb.xml",
        "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:rel=\"" + rel_ns + "\"><x:workbookPr date1904=\"true\"/><x:sheets>"
        "<x:sheet name=\"一\" sheetId=\"1\" rel:id=\"s1\"/><x:sheet name=\"二\" sheetId=\"2\" rel:id=\"s2\"/>"
        "<x:sheet name=\"无内容\" sheetId=\"3\" rel:id=\"nowhere\"/>"
        "</x:sheets></x:workbook>"},
       {"book/strings.xml",
        "<sst><si><t>plain</t></si>"
        "<si><r><t>东</t></r><r><t xml:space=\"preserve\">京 </t></r><rPh sb=\"0\" eb=\"1\"><t>とう</t></rPh></si>"
        "<si><t>a_x000D_b_x005F_x0041_</t></si><si><t xml:space=\"preserve\"> </t></si></sst>"},
       {"book/styles.xml",
        "<styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
       {"book/sheets/one.xml",
        "<worksheet><sheetData>"
        "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>"
        "<row><c r=\"B2\" t=\"inlineStr\"><is><t>内联</t></is></c><c s=\"1\"><v>0</v></c></row>"
        "</sheetData></worksheet>"},
       {"book/sheets/two.xml", "<worksheet><sheetData><row r=\"3\"><c r=\"C3\"><v>7</v></c></row></sheetData></worksheet>"}});

  // The third sheet's relationship id matches no relationship. It is still listed by name, but
  // reading it fails below.
  EXPECT_THAT(GetExcelSheetNames(path), ElementsAre("一", "二", "无内容"));
  // Rich-text runs are joined and the phonetic run is left out. "_x000D_" becomes a CR, and
  // "_x005F_" becomes an underscore, so the following "x0041_" stays as written. A text of one
  // space is kept.
  EXPECT_THAT(ReadSheetRows(path, 0),
              ElementsAre(ElementsAre("plain", "东京 ", "a\rb_x0041_", " "), ElementsAre("", "内联", "1904-01-01")));
  // two.xml is the second sheet through workbook order, not rels order. Its only row, r="3", puts
  // two empty rows before it, and C3 puts two empty cells before 7.
  EXPECT_THAT(ReadSheetRows(path, 1), ElementsAre(ElementsAre(), ElementsAre(), ElementsAre("", "", "7")));
  EXPECT_THROW(ReadSheetRows(path, 2), SheetError);
}

TEST_F(WorkbookTest, BadFilesGiveAClearError) {
  const std::string text_file = PathOf("notes.xlsx");
  std::ofstream(text_file) << "just text, no workbook";
  const std::string empty_zip = WriteZip("other.xlsx", {{"readme.txt", "hello"}});
  const std::string broken_xml = WriteZip("broken.xlsx", {{"xl/workbook.xml", "<workbook><sheets><sheet"}});
  const std::string bad_index = WriteZip(
      "badindex.xlsx",
      {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"a\" r:id=\"r1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"s.xml\"/></Relationships>"},
       {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row></sheetData></worksheet>"}});
  std::string truncated = PathOf("truncated.xlsx");
  WriteGridToXlsx(truncated, {"a"}, {{"b"}});
  // Cut to 100 bytes, the file still starts with a zip signature but cannot be opened as a
  // package.
  fs::resize_file(truncated, 100);

  struct Case {
    std::string path;
    bool names_fail;
  } cases[] = {{PathOf("absent.xlsx"), true}, {text_file, true}, {empty_zip, true},
               {broken_xml, true},            {bad_index, false}, {truncated, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.names_fail) {
      try {
        GetExcelSheetNames(c.path);
        ADD_FAILURE() << "no error";
      } catch (const SheetError& e) {
        // Every error message carries the file name, so a user can tell which file failed.
        EXPECT_THAT(e.what(), HasSubstr(fs::path(c.path).filename().string()));
      }
    }
    EXPECT_THROW(ReadSheetRows(c.path, 0), SheetError);
  }
}

TEST_F(WorkbookTest, ReadsOldXlsWorkbooks) {
  const std::string path = Fixture("tiny.xls");
  EXPECT_THAT(GetExcelSheetNames(path), ElementsAre("客户", "Sheet2", "数字"));
  // Row order is kept: an empty birthday stays an empty cell, and a row with no cells stays as an
  // empty row between the others.
  EXPECT_THAT(ReadSheetRows(path, 0),
              ElementsAre(ElementsAre("姓名", "手机号码", "生日", "备注"),
                          ElementsAre("张三", "13800138000", "1990-04-17", "VIP"),
                          ElementsAre("Li Si", "13900139000", "", "0.5"), ElementsAre(), ElementsAre("", "末行")));
  EXPECT_TRUE(ReadSheetRows(path, 1).empty());
  SheetRows numbers = ReadSheetRows(path, 2);
  // The third sheet holds 300 rows of numbers, ending with 300.
  ASSERT_EQ(numbers.size(), 300u);
  EXPECT_THAT(numbers.back(), ElementsAre("300"));
  EXPECT_THROW(ReadSheetRows(path, 3), SheetError);

  // Told apart by content, not by name.
  const std::string renamed = PathOf("renamed.xlsx");
  // The copy has a .xlsx name over .xls bytes and is still read as .xls.
  fs::copy_file(path, renamed);
  EXPECT_THAT(GetExcelSheetNames(renamed), ElementsAre("客户", "Sheet2", "数字"));

  const std::string cut = PathOf("cut.xls");
  fs::copy_file(path, cut);
  fs::resize_file(cut, 1536);  // header, allocation table and directory only
  EXPECT_THROW(GetExcelSheetNames(cut), SheetError);
  EXPECT_THROW(ReadSheetRows(cut, 0), SheetError);
}

// Texts that run through more than two records (made by LibreOffice,
// testdata/make_long_texts.sh): shared strings of 32767 characters, the
// most a cell holds, and of which a part takes two bytes a character, and
// a formula's result of 20000. freexl alone refuses the first file
// ("（-2）") and cuts the texts of the second short; they are read whole,
// with the cells around them, and the one bound on a cell's text refuses a
// file with its message.
TEST_F(WorkbookTest, XlsCellsOfLongTextAreReadWholeUpToTheCellBound) {
  const auto text = [](std::initializer_list<std::pair<std::size_t, const char*>> runs) {
    std::string out;
    for (const auto& [count, unit] : runs) {
      for (std::size_t i = 0; i < count; ++i) out += unit;
    }
    return out;
  };
  const SheetRows long_texts = {{"text", "n"},
                                {text({{32767, "y"}}), "1"},
                                {text({{5000, "a"}, {4000, "中"}}), "2"},
                                {"short", "3.5"}};
  const SheetRows cut = {{"text"}, {text({{8000, "a"}, {2000, "中"}})}, {text({{3000, "中"}, {7000, "b"}})}};
  const SheetRows formula = {{text({{20000, "x"}}), "after"}};
  // The default cell bound, used by the cases that must read whole.
  const std::size_t any = TSheetLimits{}.MaxCellBytes;
  // long-texts.xls holds a text of exactly 32767 one-byte characters. At a bound of 32767 it is
  // read; at 32766 it is refused, and the message gives the bound in bytes because 32766 is not a
  // whole number of KB.
  struct Case {
    const char* file;
    std::size_t max_cell_bytes;
    const SheetRows* rows;  // nullptr: refused
    const char* refused;    // a part of the message
  } cases[] = {
      {"long-texts.xls", any, &long_texts, nullptr},
      {"long-texts.xls", 32767, &long_texts, nullptr},
      {"long-texts.xls", 32766, nullptr, "文件过大（一个单元格的文字超过32766字节）"},
      {"long-text-cut.xls", any, &cut, nullptr},
      {"long-formula.xls", any, &formula, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", at most " + std::to_string(c.max_cell_bytes) + " bytes a cell");
    const std::string path = Fixture(c.file);
    TSheetLoad load;
    load.Limits.MaxCellBytes = c.max_cell_bytes;
    SheetRows rows;
    std::string refused;
    try {
      // Each fixture has one sheet named after the file's stem.
      EXPECT_THAT(GetExcelSheetNames(path), ElementsAre(fs::path(c.file).stem().string()));
      rows = ReadSheet(path, 0, load).Rows();
    } catch (const SheetError& e) {
      refused = e.what();
    }
    if (c.rows) {
      EXPECT_EQ(refused, "");
      // A plain bool comparison: on failure only the message is printed, not two grids of texts
      // tens of kilobytes long.
      EXPECT_TRUE(rows == *c.rows) << "cut, or not read as written";
    } else {
      EXPECT_THAT(refused, HasSubstr(c.refused));
    }
  }
}

// A long text that the workbook keeps once and shows in 2000 cells
// (testdata/make_tiny_xls.py --shared), beside a short shared text and a
// number in every row: freexl reads the shorter one itself, the longer
// runs through more records than freexl follows. Each is read cell for
// cell and held once (2000 copies would take 24 and 120 MB), so that only
// the text held counts against the bound of text: past it, the file is
// refused.
TEST_F(WorkbookTest, XlsSharedTextIsHeldOnce) {
  // Lengths are counted in "客", three bytes in UTF-8. One copy is 12000 or 60000 bytes, so 2000
  // copies would be 24 and 120 MB.
  for (const auto& [file, length] : {std::pair{"shared-text.xls", 4000}, std::pair{"long-shared-text.xls", 20000}}) {
    SCOPED_TRACE(file);
    std::string long_text;
    for (int i = 0; i < length; ++i) long_text += "客";
    TSheetLoad load;
    // A bound of 1 MiB holds one copy of either text but far from 2000 copies.
    load.Limits.MaxTextBytes = 1 << 20;
    const TSheet sheet = ReadSheet(Fixture(file), 0, load);
    ASSERT_EQ(sheet.RowCount(), 2000u);
    for (std::size_t r = 0; r < sheet.RowCount(); ++r) {
      ASSERT_EQ(sheet.Row(r), (SheetRow{long_text, "客户", std::to_string(r + 1)})) << "row " << r;
    }
    // Memory well under the 24 MB that per-cell copies would take shows the text is held once.
    EXPECT_LT(sheet.MemoryBytes(), 1u << 20);

    // One byte less than a single copy, so the file is refused by the text bound, not the cell
    // bound.
    load.Limits.MaxTextBytes = long_text.size() - 1;
    try {
      ReadSheet(Fixture(file), 0, load);
      ADD_FAILURE() << "read";
    } catch (const SheetError& e) {
      EXPECT_THAT(e.what(), HasSubstr("文件过大（文字超过"));
    }
  }
}

TEST_F(WorkbookTest, XlsReadsLeaveNoProcessOrDescriptorBehind) {
  // .xls files are read in a child process, for good and bad files alike.
  auto open_descriptors = [] {
    // Counts the entries of /proc/self/fd, the descriptors this process has open on Linux.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = open_descriptors();
  const std::string cut = PathOf("cut.xls");
  fs::copy_file(Fixture("tiny.xls"), cut);
  fs::resize_file(cut, 1536);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ReadSheetRows(Fixture("tiny.xls"), 2).size(), 300u);
    EXPECT_THROW(ReadSheetRows(cut, 0), SheetError);
  }
  EXPECT_EQ(open_descriptors(), before);
  // With no child at all, waitpid returns -1. A finished but unreaped child would return its pid,
  // and a running one would return 0.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child, not even a finished one
}

TEST_F(WorkbookTest, RefusesXlsSheetsLargerThanTheFormat) {
  // The third sheet's dimensions record of tiny.xls: first and last row + 1
  // (32 bits each), first and last column + 1 (16 bits each).
  struct Case {
    std::uint32_t rows;
    std::uint16_t columns;
    bool read;
  };
  // 65536 rows and 256 columns are read; one more row or column is refused. The sheet keeps its
  // 300 numbers in every case, so only the patched record decides.
  for (const Case& c : {Case{300, 256, true}, Case{65536, 1, true}, Case{300, 257, false},
                        Case{300, 65535, false}, Case{65537, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    const std::string path = PathOf("large.xls");
    fs::copy_file(Fixture("tiny.xls"), path, fs::copy_options::overwrite_existing);
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // The rows value takes four bytes and the columns value two, least significant byte first,
      // with two zero bytes between them.
      const unsigned char dims[] = {static_cast<unsigned char>(c.rows), static_cast<unsigned char>(c.rows >> 8),
                                    static_cast<unsigned char>(c.rows >> 16), static_cast<unsigned char>(c.rows >> 24),
                                    0, 0, static_cast<unsigned char>(c.columns),
                                    static_cast<unsigned char>(c.columns >> 8)};
      // Writes into a fresh copy of the fixture at a fixed place, so each case changes only the
      // values of its own row.
      file.seekp(2065 + 8);
      file.write(reinterpret_cast<const char*>(dims), sizeof dims);
    }
    if (c.read) {
      EXPECT_EQ(ReadSheetRows(path, 2).size(), 300u);
    } else {
      EXPECT_THROW(ReadSheetRows(path, 2), SheetError);
    }
  }
}

TEST_F(WorkbookTest, RefusesXlsDirectoryNamesLongerThanTheirEntry) {
  // The directory sector of tiny.xls starts at byte 1024; each entry is 128
  // bytes with the length of its name at byte 64, at most 64.
  for (int entry : {0, 1, 3}) {
    SCOPED_TRACE(entry);
    const std::string path = PathOf("long-name.xls");
    fs::copy_file(Fixture("tiny.xls"), path, fs::copy_options::overwrite_existing);
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // Writes 0xFFFF into the name-length field of entries 0, 1 and 3, past the most an entry
      // holds.
      file.seekp(1024 + entry * 128 + 64);
      file.write("\xFF\xFF", 2);
    }
    // A bad entry fails both the list of names and the read, not only one of them.
    EXPECT_THROW(GetExcelSheetNames(path), SheetError);
    EXPECT_THROW(ReadSheetRows(path, 0), SheetError);
  }
}

TEST(SheetFormat, DateSerials) {
  using sheet::DateKind;
  // Cases run from day 1 over the phantom 29 February, through a time that rounds into the next
  // day and the 1904 system, to a negative serial shown as a number.
  struct Case {
    double serial;
    bool date1904;
    DateKind kind;
    const char* text;
  } cases[] = {
      {1, false, DateKind::kDate, "1900-01-01"},
      {59, false, DateKind::kDate, "1900-02-28"},
      {60, false, DateKind::kDate, "1900-02-29"},  // the phantom leap day
      {61, false, DateKind::kDate, "1900-03-01"},
      {43831, false, DateKind::kDate, "2020-01-01"},
      {43831.5, false, DateKind::kDateTime, "2020-01-01 12:00:00"},
      {43831.9999999, false, DateKind::kDateTime, "2020-01-02 00:00:00"},
      {0.25, false, DateKind::kTime, "06:00:00"},
      {0, true, DateKind::kDate, "1904-01-01"},
      {366, true, DateKind::kDate, "1905-01-01"},
      {-1, false, DateKind::kDate, "-1"},  // no date: shown as the number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sheet::FormatSerialDate(c.serial, c.date1904, c.kind), c.text) << c.serial;
  }
}

TEST(SheetFormat, NumbersAsAUserReadsThem) {
  EXPECT_EQ(sheet::FormatNumber(13800138000.0), "13800138000");
  EXPECT_EQ(sheet::FormatNumber(0.1 + 0.2), "0.3");
  EXPECT_EQ(sheet::FormatNumber(-0.0), "0");
  EXPECT_EQ(sheet::FormatNumber(2.5), "2.5");
  // Past 15 digits the general form is used, with an exponent.
  EXPECT_EQ(sheet::FormatNumber(1e20), "1e+20");
  // Whole numbers: as integers up to 15 digits, then in 15 significant digits.
  EXPECT_EQ(sheet::FormatNumber(-42.0), "-42");
  EXPECT_EQ(sheet::FormatNumber(999999999999999.0), "999999999999999");
  // 1e15 itself is not below the integer bound, so it takes the general form, "1e+15".
  EXPECT_EQ(sheet::FormatNumber(1e15), "1e+15");
  // Fifteen significant digits round ...345678 up to ...346.
  EXPECT_EQ(sheet::FormatNumber(123456789012345678.0), "1.23456789012346e+17");
}


// ---- Files made by other programs (testdata/make_customers.sh)

namespace customers {

// The column titles of the first sheet; the data rows below follow this order.
const SheetRow kTitles{"客户名称", "手机号码", "客户性别", "公司名称", "身份证号",
                       "出生日期", "登记日期", "金额",     "合计",     "备注"};
// Rows 1 to 3 of column 3, the company column, counted from zero.
const TMergedRange kCompanyMerge{1, 3, 3, 3};  // "海川贸易公司" over three rows

// The first sheet as a workbook gives it; `registered` and `born2` are the
// two dates, whose display CSV keeps.
SheetRows FirstSheet(const std::string& registered, const std::string& born2) {
  // The third data row ends after two cells and the fourth after three, since trailing empty cells
  // are not read. "#DIV/0!" is a formula's error value shown as text.
  return {kTitles,
          {"张三", "13800138000", "男", "海川贸易公司", "11010519491231002X", "1990-05-17", registered, "12.5",
           "25", "他说\"你好\",O'Brien"},
          {"", "13912345678", "女", "", "", born2, "", "0.25", "#DIV/0!"},
          {"王五?", "1381234"},
          {"赵六", "", "男"}};
}

}  // namespace customers

TEST_F(WorkbookTest, WorkbooksOfAnotherProgramReadAlikeInBothFormats) {
  for (const char* file : {"customers.xls", "customers.xlsx"}) {
    SCOPED_TRACE(file);
    const std::string path = Fixture(file);
    EXPECT_THAT(GetExcelSheetNames(path), ElementsAre("客户资料", "第二页"));
    const TSheet first = ReadSheet(path, 0);
    // Both formats give the dates as yyyy-mm-dd.
    EXPECT_EQ(first.Rows(), customers::FirstSheet("2021-03-04", "1985-12-01"));
    EXPECT_THAT(first.Merges(), ElementsAre(customers::kCompanyMerge));
    const TSheet second = ReadSheet(path, 1);
    EXPECT_EQ(second.Rows(), (SheetRows{{"姓名", "手机"}, {"李四", "13700001111"}}));
    EXPECT_TRUE(second.Merges().empty());
  }
}

// The CSV copies differ from the workbooks only where CSV cannot carry a
// thing: the merge, and a date's display ("2021年3月4日"). The Macintosh
// form ends its lines with CR alone.
TEST_F(WorkbookTest, CsvInEveryEncodingReadsAsTheWorkbook) {
  {
    std::ifstream in(Fixture("customers.csv"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Turns every LF into a CR to build the copy whose lines end with CR alone.
    std::replace(text.begin(), text.end(), '\n', '\r');
    std::ofstream(PathOf("customers-mac.csv"), std::ios::binary) << text;
  }
  for (const std::string& path : {Fixture("customers.csv"), Fixture("customers-gbk.csv"), Fixture("customers-bom.csv"),
                                 Fixture("customers-utf16.csv"), PathOf("customers-mac.csv")}) {
    SCOPED_TRACE(path);
    // A CSV file has one sheet, named after its stem.
    EXPECT_THAT(GetExcelSheetNames(path), ElementsAre(fs::path(path).stem().string()));
    const TSheet sheet = ReadSheet(path, 0);
    // CSV keeps the dates as the exporting program displayed them, so the expected rows take the
    // displayed text.
    EXPECT_EQ(sheet.Rows(), customers::FirstSheet("2021年3月4日", "1985年12月1日"));
    EXPECT_TRUE(sheet.Merges().empty());
    // A CSV file has no second sheet.
    EXPECT_THROW(ReadSheet(path, 1), SheetError);
  }
}

// Formula results as Excel stores them in .xls: a text result in the STRING
// record after its FORMULA record (testdata/make_tiny_xls.py --formulas).
TEST_F(WorkbookTest, XlsFormulaResultsAndMerges) {
  const TSheet sheet = ReadSheet(Fixture("formulas.xls"), 0);
  EXPECT_EQ(sheet.Rows(), (SheetRows{{"42.5", "合计：张三", "TRUE", "#DIV/0!"}, {"7"}}));
  // Ranges come back in the order the file lists them, not sorted by row.
  EXPECT_THAT(sheet.Merges(), ElementsAre(TMergedRange{1, 0, 2, 0}, TMergedRange{0, 3, 0, 4}));
  EXPECT_TRUE(ReadSheet(Fixture("formulas.xls"), 1).Merges().empty());
}

TEST_F(WorkbookTest, OneSheetWorkbookOfTheXlsxLibrary) {
  const std::string path = Fixture("one_sheet.xlsx");
  EXPECT_THAT(GetExcelSheetNames(path), ElementsAre("名单"));
  // The number 13600001234 and the text "13500005678" read back alike.
  EXPECT_EQ(ReadSheetRows(path, 0), (SheetRows{{"客户名称", "手机号码"}, {"孙八", "13600001234"}, {"周九", "13500005678"}}));
}

TEST_F(WorkbookTest, FilesThatAreNoWorkbookGiveAClearError) {
  std::ofstream(PathOf("notes.xlsx")) << "just some text, no workbook";
  // An empty CSV file is refused as having no data, not read as an empty sheet.
  std::ofstream(PathOf("empty.csv"));
  {
    std::ifstream in(Fixture("customers.xlsx"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Half of a real package: the zip signature is there, so the error is a damaged file, not "not
    // a workbook".
    std::ofstream(PathOf("cut.xlsx"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"notes.xlsx", "不是Excel工作簿"},
      {"empty.csv", "没有数据"},
      {"cut.xlsx", "文件已损坏"},
      {"missing.csv", "文件不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      ReadSheet(PathOf(c.file), 0);
      ADD_FAILURE() << "no error";
    } catch (const SheetError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
      EXPECT_THAT(e.what(), HasSubstr(c.file));
    }
  }
}

TEST_F(WorkbookTest, LoadReportsProgressAndStopsWhenAsked) {
  for (const char* file : {"customers.xls", "customers.xlsx", "customers.csv"}) {
    SCOPED_TRACE(file);
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    TSheetLoad load;
    load.Progress = [&](std::size_t done, std::size_t total) { reports.emplace_back(done, total); };
    ReadSheet(Fixture(file), 0, load);
    ASSERT_FALSE(reports.empty());
    // The last report has done equal to total, so a progress display ends full.
    EXPECT_EQ(reports.back().first, reports.back().second) << "the last report is the end";

    std::stop_source stop;
    stop.request_stop();
    // The token is stopped before the call. ReadSheet checks it first, so every format throws
    // SheetStopped.
    EXPECT_THROW(ReadSheet(Fixture(file), 0, {{}, stop.get_token()}), SheetStopped);
  }
}

class HostileSheetTest : public WorkbookTest {
 protected:
  std::string Xlsx(const std::string& name, const std::string& sheet, const std::string& shared = "") {
    // A minimal package with one sheet "s". Its rels always name a shared strings part, but that
    // part is written only when strings are given. Relationship types end in the usual names
    // without the usual namespace.
    std::map<std::string, std::string> parts{
        {"xl/workbook.xml", "<workbook><sheets><sheet name=\"s\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"s.xml\"/>"
         "<Relationship Id=\"r2\" Type=\"x/sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
        {"xl/s.xml", "<worksheet><sheetData>" + sheet + "</sheetData></worksheet>"}};
    if (!shared.empty()) parts["xl/strings.xml"] = "<sst>" + shared + "</sst>";
    return WriteZip(name, parts);
  }
  std::string Text(const std::string& name, const std::string& text) {
    std::ofstream(PathOf(name), std::ios::binary) << text;
    return PathOf(name);
  }
};

// Files a few hundred KB small that took gigabytes (or ended the program)
// when every cell held its own copy and rows were widened to their last
// column: each is read in little memory or refused as too large. A shared
// string is held once and counts once against the bound of text, however
// many cells show it.
TEST_F(HostileSheetTest, SmallFilesCannotExhaustMemory) {
  std::string far_right, shared_cells, many_shared_cells;
  // Each of the 3000 rows has one cell at XFD, the last column, 16384. Rows widened cell by cell
  // would take about 49 million cells.
  for (int r = 1; r <= 3000; ++r) far_right += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
  for (int r = 1; r <= 20000; ++r) {
    const std::string cell = "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
    if (r <= 2000) shared_cells += cell;
    many_shared_cells += cell;
  }
  // One shared string of 65536 bytes. shared_cells has 2000 cells and many_shared_cells has 20000,
  // every one of them pointing at index 0.
  const std::string big_string = "<si><t>" + std::string(64 << 10, 'x') + "</t></si>";
  std::string big_strings;  // twenty of them, 1.25 MB
  // Twenty strings of 65536 bytes, 1310720 in all, above a 1 MiB bound. The cells use only the
  // first string, yet the file is refused: every held string counts, whether or not a cell shows
  // it.
  for (char c = 'a'; c < 'a' + 20; ++c) big_strings += "<si><t>" + std::string(64 << 10, c) + "</t></si>";
  // One byte more than a cell may hold, kept once, in a cell of its own, in
  // a CSV field as it stands and in one joined from doubled quotes.
  const std::string long_text(std::size_t{64 << 10} + 1, 'y');
  // long_text is 65537 bytes, one past the default cell bound of 65536 bytes, which the message
  // shows as "64KB".
  const std::string long_string = "<si><t>" + long_text + "</t></si>";
  const std::string long_inline = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + long_text + "</t></is></c></row>";
  std::string quoted_quotes = "a,\"";
  // 65537 doubled quotes inside a quoted field give 65537 quote characters, so the bound must hold
  // on the joined field, not only on a field as it stands.
  for (int i = 0; i < (64 << 10) + 1; ++i) quoted_quotes += "\"\"";
  quoted_quotes += "\"\n";
  std::string grid;  // 20 rows of 10 cells
  for (int r = 0; r < 20; ++r) grid += "1,2,3,4,5,6,7,8,9,10\n";
  // A copy of the default limits with one field changed by the given function.
  const auto with = [](auto change) {
    TSheetLimits limits;
    change(limits);
    return limits;
  };

  struct Case {
    const char* name;
    std::string path;
    TSheetLimits limits;
    const char* refused;  // a part of the message; nullptr: read
  } cases[] = {
      {"3000 rows with one cell each in the last column", Xlsx("far.xlsx", far_right), {}, nullptr},
      {"a 64 KiB shared string in 2000 cells", Xlsx("shared.xlsx", shared_cells, big_string), {}, nullptr},
      {"a 64 KiB shared string in 20000 cells: 1.3 GB of text to copy",
       Xlsx("shared-many.xlsx", many_shared_cells, big_string), {}, nullptr},
      {"the same against a bound of 1 MB", PathOf("shared-many.xlsx"), with([](auto& l) { l.MaxTextBytes = 1 << 20; }),
       nullptr},
      {"twenty 64 KiB shared strings in 2000 cells against a bound of 1 MB",
       Xlsx("shared-twenty.xlsx", shared_cells, big_strings), with([](auto& l) { l.MaxTextBytes = 1 << 20; }),
       "文件过大（文字超过1MB）"},
      {"a line of 100000 commas before a text", Text("wide.csv", std::string(100000, ',') + "x"), {},
       "文件过大（超过16384列）"},
      {"more cells than the setting", Text("cells.csv", grid), with([](auto& l) { l.MaxCells = 100; }),
       "文件过大（超过100个单元格）"},
      {"more rows than the setting", Text("rows.csv", grid), with([](auto& l) { l.MaxRows = 10; }),
       "文件过大（超过10行）"},
      {"more columns than the setting", Text("columns.csv", grid), with([](auto& l) { l.MaxColumns = 5; }),
       "文件过大（超过5列）"},
      {"an .xls sheet with more cells than the setting", "", with([](auto& l) { l.MaxCells = 100; }),
       "文件过大（超过100个单元格）"},
      {"a shared string of 64 KiB and a byte", Xlsx("long-shared.xlsx", shared_cells, long_string), {},
       "文件过大（一个单元格的文字超过64KB）"},
      {"an inline string of 64 KiB and a byte", Xlsx("long-inline.xlsx", long_inline), {},
       "文件过大（一个单元格的文字超过64KB）"},
      {"a CSV field of 64 KiB and a byte", Text("long.csv", "a,b\nc," + long_text + "\n"), {},
       "文件过大（一个单元格的文字超过64KB）"},
      {"a CSV field of doubled quotes", Text("quotes.csv", quoted_quotes), {}, "文件过大（一个单元格的文字超过64KB）"},
      {"a CSV field longer than the setting", Text("cell.csv", "a,12345678901\n"),
       with([](auto& l) { l.MaxCellBytes = 10; }), "文件过大（一个单元格的文字超过10字节）"},
      {"an .xls cell longer than the setting (\"100\" of 1 to 300)", "", with([](auto& l) { l.MaxCellBytes = 2; }),
       "文件过大（一个单元格的文字超过2字节）"},
  };
  // Cases 9 and 15 are the two .xls cases. Their path is set here to a copy of tiny.xls, so adding
  // a case before them shifts these indexes.
  cases[9].path = PathOf("numbers.xls");
  fs::copy_file(Fixture("tiny.xls"), cases[9].path);
  cases[15].path = cases[9].path;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSheetLoad load;
    load.Limits = c.limits;
    // .xls cases read the third sheet of tiny.xls: its 300 numbers exceed a bound of 100 cells,
    // and "100" at three bytes exceeds a cell bound of 2.
    const std::size_t sheet = c.path.ends_with(".xls") ? 2 : 0;
    if (c.refused) {
      try {
        ReadSheet(c.path, sheet, load);
        ADD_FAILURE() << "read";
      } catch (const SheetError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.refused));
      }
      continue;
    }
    const TSheet read = ReadSheet(c.path, sheet, load);
    // Every case that reads stays under 4 MiB, though 20000 copies of the shared string would be
    // about 1.3 GB.
    EXPECT_LT(read.MemoryBytes(), 4u << 20);
    if (std::string(c.name).starts_with("3000")) {
      EXPECT_EQ(read.RowCount(), 3000u);
      // The sheet is 16384 columns wide. In row 2999 only the last column holds text and the one
      // before it is empty.
      EXPECT_EQ(read.ColumnCount(), 16384u);
      EXPECT_EQ(read.Cell(2999, 16383), "x");
      EXPECT_EQ(read.Cell(2999, 16382), "");
    } else {
      // "shared-many.xlsx" does not end with "shared.xlsx", so only the 2000-cell file takes the
      // first count.
      const std::size_t rows = c.path.ends_with("shared.xlsx") ? 2000 : 20000;
      EXPECT_EQ(read.RowCount(), rows);
      // The last row's cell holds the whole shared string of 65536 bytes.
      EXPECT_EQ(read.Cell(rows - 1, 0).size(), 64u << 10);
    }
  }
}

// Each limit holds exactly at its bound: a file that reaches it is read
// whole, one that goes one past it is refused, in a .csv file and in an
// .xlsx sheet alike.
TEST_F(HostileSheetTest, LimitsHoldExactlyAtTheirBound) {
  const auto csv = [](int rows, int columns) {
    std::string text;
    for (int r = 0; r < rows; ++r) {
      // Each cell holds r * 100 + c + 1, so every value is distinct and the last cell's value
      // shows the grid was read to its end.
      for (int c = 0; c < columns; ++c) text += (c ? "," : "") + std::to_string(r * 100 + c + 1);
      text += "\n";
    }
    return text;
  };
  const auto xlsx = [](int rows, int columns) {
    std::string sheet;
    for (int r = 1; r <= rows; ++r) {
      sheet += "<row r=\"" + std::to_string(r) + "\">";
      for (int c = 0; c < columns; ++c) {
        // Column letters are built from one character, which is enough for the eleven columns at
        // most that these cases use.
        sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\"><v>" +
                 std::to_string((r - 1) * 100 + c + 1) + "</v></c>";
      }
      sheet += "</row>";
    }
    return sheet;
  };
  const auto with = [](auto change) {
    TSheetLimits limits;
    change(limits);
    return limits;
  };
  const TSheetLimits rows = with([](auto& l) { l.MaxRows = 10; });
  const TSheetLimits columns = with([](auto& l) { l.MaxColumns = 10; });
  const TSheetLimits cells = with([](auto& l) { l.MaxCells = 100; });
  struct Case {
    const char* name;
    TSheetLimits limits;
    int rows, columns;
    const char* refused;  // nullptr: read whole
  } cases[] = {
      {"10 rows of at most 10", rows, 10, 3, nullptr},
      {"11 rows of at most 10", rows, 11, 3, "文件过大（超过10行）"},
      {"10 columns of at most 10", columns, 3, 10, nullptr},
      {"11 columns of at most 10", columns, 3, 11, "文件过大（超过10列）"},
      {"100 cells of at most 100", cells, 10, 10, nullptr},
      {"110 cells of at most 100", cells, 11, 10, "文件过大（超过100个单元格）"},
  };
  int file = 0;
  for (const Case& c : cases) {
    for (const bool is_xlsx : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (is_xlsx ? ", .xlsx" : ", .csv"));
      // Each file gets a name of its own, since all cases write into the same test directory.
      const std::string name = "bound" + std::to_string(++file);
      const std::string path = is_xlsx ? Xlsx(name + ".xlsx", xlsx(c.rows, c.columns))
                                       : Text(name + ".csv", csv(c.rows, c.columns));
      TSheetLoad load;
      load.Limits = c.limits;
      try {
        const TSheet read = ReadSheet(path, 0, load);
        EXPECT_EQ(c.refused, nullptr) << "read";
        EXPECT_EQ(read.RowCount(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(read.ColumnCount(), static_cast<std::size_t>(c.columns));
        // For 10 rows of 10 columns the last cell is (10 - 1) * 100 + 10, which is "910".
        EXPECT_EQ(read.Cell(c.rows - 1, c.columns - 1), std::to_string((c.rows - 1) * 100 + c.columns));
      } catch (const SheetError& e) {
        // A refusal counts only where the case expects one, and then the message must match.
        ASSERT_NE(c.refused, nullptr) << e.what();
        EXPECT_THAT(e.what(), HasSubstr(c.refused));
      }
    }
  }
}

// Memory that runs out part way (here a cap on this process's address
// space) refuses the file as too large instead of ending the program.
TEST_F(HostileSheetTest, RunningOutOfMemoryRefusesTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under a cap on the address space";
#else
  std::string text;
  // About twenty megabytes of text. Held as a sheet it needs far more than the 32 MB the child is
  // allowed.
  for (int r = 0; r < 400000; ++r) text += "13800138000,张三,深圳市南山区科技路" + std::to_string(r) + "号\n";
  const std::string path = Text("big.csv", text);
  // Frees the text before the fork, so the child's mapped size and cap do not include it.
  text.clear();
  text.shrink_to_fit();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the process maps now and 32 MB more: far less than the sheet.
    std::ifstream status("/proc/self/status");
    std::size_t mapped_kb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmSize:")) mapped_kb = std::stoul(line.substr(7));
    // VmSize is given in kB, so 32 << 10 adds 32 MiB and << 10 turns the sum into bytes. Only the
    // soft limit is set; the hard limit stays unlimited.
    const rlimit cap{(mapped_kb + (32 << 10)) << 10, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &cap);
    try {
      ReadSheet(path, 0);
      // _Exit leaves at once, without running exit handlers or destructors in the child. Code 0
      // means refused as too large, 1 means read, and 2 means another error.
      std::_Exit(1);
    } catch (const SheetError& e) {
      std::_Exit(std::string(e.what()).find("文件过大") != std::string::npos ? 0 : 2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Not exiting means a signal ended the child, as an uncaught std::bad_alloc would through
  // std::terminate.
  ASSERT_TRUE(WIFEXITED(status)) << "the read ended the process";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, 2: another error";
#endif
}

// Every cell of a grid tiled with ranges of random sizes finds its range
// (or none) as a look through all ranges finds it.
TEST(SheetMerges, EachCellFindsTheRangeThatHoldsIt) {
  // A fixed seed, so every run builds the same layout and a failure repeats.
  std::mt19937 random(7);
  const std::size_t rows = 300, cols = 40;
  std::vector<TMergedRange> merges;
  std::vector<std::vector<bool>> taken(rows, std::vector<bool>(cols, false));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      if (taken[r][c] || random() % 3 != 0) continue;
      // Tall, wide and single-cell ranges, as far as free cells go.
      const std::size_t want_rows = 1 + random() % (random() % 10 == 0 ? 120 : 4);
      // About one range in ten is up to 120 rows tall, and the others up to 4. Width grows while
      // the next cell is free, against a fresh draw below 6 each step, and height grows while the
      // whole span of the next row is free, so ranges never overlap.
      std::size_t last_col = c;
      while (last_col + 1 < cols && last_col - c < random() % 6 && !taken[r][last_col + 1]) ++last_col;
      std::size_t last_row = r;
      while (last_row + 1 < rows && last_row - r + 1 < want_rows &&
             std::none_of(taken[last_row + 1].begin() + c, taken[last_row + 1].begin() + last_col + 1,
                          [](bool t) { return t; }))
        ++last_row;
      for (std::size_t y = r; y <= last_row; ++y)
        for (std::size_t x = c; x <= last_col; ++x) taken[y][x] = true;
      merges.push_back({r, c, last_row, last_col});
    }
  }
  // Shuffled so that MergeAt cannot depend on the ranges being given in row order.
  std::shuffle(merges.begin(), merges.end(), random);
  const TSheet sheet({{"a"}}, merges);
  // Ranges that do not overlap come back all, in the order given.
  ASSERT_EQ(sheet.Merges(), merges);
  // Two rows and columns past the grid are checked as well, where no range holds a cell.
  for (std::size_t r = 0; r < rows + 2; ++r) {
    for (std::size_t c = 0; c < cols + 2; ++c) {
      const auto holder = std::find_if(merges.begin(), merges.end(), [&](const auto& m) { return m.Contains(r, c); });
      const TMergedRange* found = sheet.MergeAt(r, c);
      if (holder == merges.end()) {
        ASSERT_EQ(found, nullptr) << r << "," << c;
      } else {
        ASSERT_NE(found, nullptr) << r << "," << c;
        ASSERT_EQ(*found, *holder) << r << "," << c;
      }
    }
  }
}

// No spreadsheet program saves ranges that overlap; of two that do, the
// one that starts higher (or, on the same row, comes first) is kept.
TEST(SheetMerges, OverlappingRangesKeepTheFirst) {
  // a covers rows 0 to 3 and columns 0 to 1. b overlaps it at (2,1) and (3,1). c is the single
  // cell (0,3). d, on row 0, spans columns 0 to 5 over both a and c.
  const TMergedRange a{0, 0, 3, 1}, b{2, 1, 4, 2}, c{0, 3, 0, 3}, d{0, 0, 0, 5};
  const TSheet sheet({{"a"}}, {b, a, c, d});
  // Of a, c and d, which all start on row 0, a comes first in the input, and c does not overlap
  // it. d overlaps a and b starts lower, so both are dropped.
  EXPECT_THAT(sheet.Merges(), ElementsAre(a, c));
  EXPECT_EQ(*sheet.MergeAt(2, 1), a);
  // (4,2) lay only in the dropped b, so it now has no range.
  EXPECT_EQ(sheet.MergeAt(4, 2), nullptr);
}

TEST(Csv, QuotingAndLineEnds) {
  struct Case {
    const char* name;
    std::string_view text;
    SheetRows rows;
  } cases[] = {
      {"plain, LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CR LF", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}},
      {"comma and quotes inside quotes", "\"x,y\",\"say \"\"hi\"\"\"", {{"x,y", "say \"hi\""}}},
      {"line break inside quotes", "\"one\r\ntwo\",z\n", {{"one\r\ntwo", "z"}}},
      {"empty fields keep positions", ",,c\n\n,b", {{"", "", "c"}, {}, {"", "b"}}},
      {"trailing empties dropped", "a,,\n,,\n\n", {{"a"}}},
      {"CR alone ends a line", "a,b\rc\r\rd\r", {{"a", "b"}, {"c"}, {}, {"d"}}},
      {"CR LF, LF and CR mixed", "a\r\nb\nc\rd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"CR inside quotes stays", "\"x\ry\"\rz", {{"x\ry"}, {"z"}}},
      {"unclosed quote takes the rest", "\"abc,d\nx", {{"abc,d\nx"}}},
      {"text after a closing quote kept", "\"ab\"c,d", {{"abc", "d"}}},
      {"empty", "", {}},
  };
  // CR, LF and CR LF each end a line, and two CRs give an empty row. Trailing empty fields and
  // rows are dropped, an unclosed quote takes the rest of the text, and text after a closing quote
  // is added to the field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseCsv(c.text), c.rows);
  }
}

TEST(TextFile, EncodingRule) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8", "号码\n13800138000", "号码\n13800138000"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF号码", "号码"},
      {"UTF-16LE with BOM", std::string("\xFF\xFE\xF7\x53\x01\x78\x0A\x00", 8), "号码\n"},
      {"UTF-16BE with BOM", std::string("\xFE\xFF\x53\xF7\x78\x01", 6), "号码"},
      {"UTF-16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"UTF-16 odd byte at the end", std::string("\xFF\xFE\x41\x00\x42", 5), "A\xEF\xBF\xBD"},
      {"GBK", "\xBA\xC5\xC2\xEB", "号码"},
      {"ASCII", "13800138000", "13800138000"},
  };
  // A BOM selects UTF-8 or UTF-16 in either byte order. A surrogate pair becomes one four-byte
  // UTF-8 character, and a lone odd byte becomes a three-byte replacement after "A". Without a
  // BOM, the UTF-8 and ASCII bytes pass through unchanged and the GBK bytes are converted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTextFile(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace quillon
