// bench_sheet_import: 100000 customer rows of sixteen fields imported into
// a group, read from a CSV file and from an .xlsx workbook (written here by
// libxlsxwriter): reading the sheet, mapping its titles, building the
// preview and the import's one transaction, each into a fresh user
// database. The yardstick is the sqlite3 shell importing the same CSV
// (".import --csv") into a table of the same sixteen columns, in this run.
// Times are medians of 3 runs; the shell's includes starting the process.
//
//   bench_sheet_import    (exit status 1 when a goal is missed:
//                          CSV <= 3 x shell, .xlsx <= 2 x CSV, peak < 400 MB)
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/imports/import_excel_controller.h"
#include "core/db/data_module.h"
#include "core/sheet/grid_import.h"
#include "core/sheet/workbook.h"
#include "support/bench_support.h"


namespace {

namespace fs = std::filesystem;
using namespace quillon;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kRows = 100000;
constexpr int kRuns = 3;
constexpr double kMaxCsvToShell = 3.0, kMaxXlsxToCsv = 2.0, kMaxPeakMb = 400.0;

// The row's sixteen fields in the import's order.
std::vector<std::string> RowOf(std::size_t i) {
  const std::string n = std::to_string(i);
  return {"客户" + n,       std::to_string(13800000000ULL + i), i % 2 ? "男" : "女", "深圳市南山区科技路" + n + "号",
          "海川贸易公司",   "0755-" + std::to_string(8000000 + i),  "c" + n + "@example.com", "家庭地址" + n,
          "11010519491231002X", "1990-05-17", "备注，含逗号", "内容1-" + n, "内容2", "内容3", "内容4", "内容5"};
}

void WriteCsv(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const auto& titles = ImportFieldTitles();
  for (std::size_t c = 0; c < titles.size(); ++c) out << (c ? "," : "") << titles[c];
  out << "\r\n";
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto row = RowOf(i);
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out << ',';
      if (row[c].find(',') != std::string::npos) out << '"' << row[c] << '"';
      else out << row[c];
    }
    out << "\r\n";
  }
}

void WriteXlsx(const std::string& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "客户");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  const auto& titles = ImportFieldTitles();
  for (std::size_t c = 0; c < titles.size(); ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), titles[c].c_str(), nullptr);
  const lxw_datetime birth{1990, 5, 17, 0, 0, 0};
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto row = RowOf(i);
    const auto r = static_cast<lxw_row_t>(i + 1);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      if (c == 1) worksheet_write_number(ws, r, col, static_cast<double>(13800000000ULL + i), nullptr);
      else if (c == 9) worksheet_write_datetime(ws, r, col, const_cast<lxw_datetime*>(&birth), date);
      else worksheet_write_string(ws, r, col, row[c].c_str(), nullptr);
    }
  }
  if (workbook_close(wb) != LXW_NO_ERROR) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::exit(2);
  }
}

// A fresh user database with the group the rows go to.
std::string FreshDb(const fs::path& dir) {
  const fs::path path = dir / "quillon.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
  std::ofstream(path, std::ios::binary) << TemplateDatabase();
  db::Connection db = db::Connection::Open(path.string());
  db.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '导入')");
  return path.string();
}

// Read, preview and import; returns the rows imported.
std::size_t ImportFile(const std::string& file, const std::string& db_path) {
  const TSheet sheet = ReadSheet(file, 0);
  std::vector<std::string> picks;
  TColumnMapping mapping;
  for (const auto& f : ImportFieldTitles()) mapping.push_back({f, ""});
  FillColumnMapping(sheet, picks, mapping);
  std::vector<TCustDataInfo> rows;
  if (!BuildPreview(sheet, mapping, rows)) return 0;
  db::Connection db = db::Connection::Open(db_path, db::OpenMode::ReadWrite);
  return ImportCustomers(db, 1, rows, TOperatorPrefixes::Defaults()).Imported;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("bench_sheet_import_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string csv = (dir / "customers.csv").string(), xlsx = (dir / "customers.xlsx").string();
  WriteCsv(csv);
  WriteXlsx(xlsx);

  std::string db_path;
  std::size_t imported = 0;
  const double csv_ms = bench::MedianMs(kRuns, [&] { db_path = FreshDb(dir); }, [&] { imported = ImportFile(csv, db_path); });
  if (imported != kRows) {
    std::fprintf(stderr, "CSV: %zu rows imported of %zu\n", imported, kRows);
    return 2;
  }
  const double xlsx_ms = bench::MedianMs(kRuns, [&] { db_path = FreshDb(dir); }, [&] { imported = ImportFile(xlsx, db_path); });
  if (imported != kRows) {
    std::fprintf(stderr, ".xlsx: %zu rows imported of %zu\n", imported, kRows);
    return 2;
  }
  const double peak_mb = bench::PeakMB();
  if (std::getenv("BENCH_SHEET_STEPS")) {
    for (const std::string* file : {&csv, &xlsx}) {
      TSheet sheet;
      const double read = bench::MedianMs(kRuns, [] {}, [&] { sheet = ReadSheet(*file, 0); });
      std::printf("%-5s read alone %8.1f ms\n", file == &csv ? "CSV" : ".xlsx", read);
    }
  }

  std::string columns;
  for (int i = 1; i <= 16; ++i) columns += (i > 1 ? ", f" : "f") + std::to_string(i) + " varchar";
  const std::string shell_db = (dir / "shell.db").string();
  bool shell_ok = true;
  const double shell_ms = bench::MedianMs(kRuns, 
      [&] {
        fs::remove(shell_db);
        shell_ok = bench::RunSqliteShell(shell_db, "create table t_import (" + columns + ")") && shell_ok;
      },
      [&] { shell_ok = bench::RunSqliteShell(shell_db, ".import --csv --skip 1 " + csv + " t_import") && shell_ok; });
  fs::remove_all(dir);
  if (!shell_ok) {
    std::fprintf(stderr, "the sqlite3 shell failed\n");
    return 2;
  }

  auto rate = [](double ms) { return static_cast<double>(kRows) / (ms / 1000.0); };
  std::printf("rows                 %zu (16 fields)\n", kRows);
  std::printf("CSV   read+preview+import  %8.1f ms  %9.0f rows/s\n", csv_ms, rate(csv_ms));
  std::printf(".xlsx read+preview+import  %8.1f ms  %9.0f rows/s\n", xlsx_ms, rate(xlsx_ms));
  std::printf("sqlite3 .import --csv      %8.1f ms  %9.0f rows/s\n", shell_ms, rate(shell_ms));
  std::printf("CSV / shell   %.2f (goal <= %.1f)\n", csv_ms / shell_ms, kMaxCsvToShell);
  std::printf(".xlsx / CSV   %.2f (goal <= %.1f)\n", xlsx_ms / csv_ms, kMaxXlsxToCsv);
  std::printf("peak memory   %.1f MB (goal < %.0f)\n", peak_mb, kMaxPeakMb);
  const bool ok = csv_ms <= kMaxCsvToShell * shell_ms && xlsx_ms <= kMaxXlsxToCsv * csv_ms && peak_mb < kMaxPeakMb;
  return ok ? 0 : 1;
}
