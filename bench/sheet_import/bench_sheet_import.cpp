// bench_sheet_import: customers of sixteen fields imported into a group from
// a CSV file and from an .xlsx workbook (written here by libxlsxwriter):
// reading the sheet, mapping its titles, building the preview and the
// import's one transaction, each into a fresh user database.
//
// Every side is timed as a whole process, the medians of interleaved runs:
//   - the CSV import of 100000 rows against the sqlite3 shell importing the
//     same CSV (".import --csv") into a table of the same sixteen columns;
//   - the .xlsx import of the same rows (20000 merged ranges over the
//     company column, shared strings) against openpyxl only reading the
//     workbook (read-only mode, every row's values), and against the CSV
//     import;
// and the peak memory of the .xlsx import.
//
// Then the real import window, offscreen, picks the .xlsx (read, mapping,
// preview), previews again and imports, with the window-thread stall probe
// running: for 100000 rows and for a million (inline strings, as
// spreadsheet programs write large sheets), with the peak memory of the
// million.
//
//   bench_sheet_import [window runs]   (exit status 1 when a goal is missed)
#include <unistd.h>
#include <xlsxwriter.h>

#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/imports/import_excel_controller.h"
#include "app/imports/import_excel_window.h"
#include "core/db/data_module.h"
#include "core/sheet/grid_import.h"
#include "core/sheet/workbook.h"
#include "gui/msg_box.h"
#include "gui/qt_dispatcher.h"
#include "support/bench_support.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr std::size_t kRows = 100000, kLargeRows = 1000000;
constexpr std::size_t kMergeEvery = 5;  // company cells merged over five rows: 20000 ranges
constexpr int kRuns = 5;
constexpr double kMaxCsvToShell = 3.0, kMaxXlsxToCsv = 2.0, kMinSpeedOverOpenpyxl = 5.0;
constexpr double kMaxPeakMb = 400.0, kMaxLargePeakMb = 500.0;

// openpyxl's read alone: every row's values, in its fast read-only mode.
constexpr const char* kOpenpyxlRead =
    "import sys, openpyxl\n"
    "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
    "rows = sum(1 for _ in book.worksheets[0].iter_rows(values_only=True))\n"
    "sys.exit(0 if rows == int(sys.argv[2]) else 1)\n";
// Debian's Python, where python3-openpyxl is installed.
constexpr const char* kPython = "/usr/bin/python3";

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

// `rows` customers; with `merges` the company column is merged over blocks
// of kMergeEvery rows (which needs the library's normal mode, and so shared
// strings); without, written row by row in its constant-memory mode (inline
// strings).
void WriteXlsx(const std::string& path, std::size_t rows, bool merges) {
  lxw_workbook_options options{};
  options.constant_memory = merges ? LXW_FALSE : LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "客户");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  const auto& titles = ImportFieldTitles();
  for (std::size_t c = 0; c < titles.size(); ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), titles[c].c_str(), nullptr);
  const lxw_datetime birth{1990, 5, 17, 0, 0, 0};
  for (std::size_t i = 0; i < rows; ++i) {
    const auto row = RowOf(i);
    const auto r = static_cast<lxw_row_t>(i + 1);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      if (c == 1) worksheet_write_number(ws, r, col, static_cast<double>(13800000000ULL + i), nullptr);
      else if (c == 9) worksheet_write_datetime(ws, r, col, const_cast<lxw_datetime*>(&birth), date);
      else if (c == 4 && merges) continue;
      else worksheet_write_string(ws, r, col, row[c].c_str(), nullptr);
    }
    if (merges && i % kMergeEvery == 0) {
      const auto last = static_cast<lxw_row_t>(std::min(i + kMergeEvery, rows));
      if (last > r) worksheet_merge_range(ws, r, 4, last, 4, row[4].c_str(), nullptr);
      else worksheet_write_string(ws, r, 4, row[4].c_str(), nullptr);
    }
  }
  if (workbook_close(wb) != LXW_NO_ERROR) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::exit(2);
  }
}

// A fresh user database with the group the rows go to.
std::string FreshDb(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
  std::ofstream(path, std::ios::binary) << TemplateDatabase();
  db::Connection db = db::Connection::Open(path.string());
  db.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '导入')");
  return path.string();
}

std::size_t CustomersIn(const std::string& db_path) {
  db::Connection db = db::Connection::Open(db_path, db::OpenMode::ReadOnly);
  db::Statement st = db.Prepare("select count(*) from t_phonelist where groupid = 1");
  return st.Step() ? static_cast<std::size_t>(st.Int(0)) : 0;
}

// ---- Child processes

// This program again in one of its modes, its standard output into a file:
// whether it succeeded, and what it wrote.
bool RunSelf(std::vector<std::string> args, const fs::path& out_file, std::string& out) {
  const bool ok = bench::RunSelf(std::move(args), out_file.c_str());
  std::ifstream in(out_file);
  out.assign(std::istreambuf_iterator<char>(in), {});
  return ok;
}

// ---- Modes of the child

// "import <file> <db> <rows>": read, map, preview and import; exit 0 when
// every row went in, after printing the peak memory in MB.
int ImportOnce(const std::string& file, const std::string& db_path, std::size_t rows) {
  auto sheet = std::make_shared<const TSheet>(ReadSheet(file, 0));
  std::vector<std::string> picks;
  TColumnMapping mapping;
  for (const auto& f : ImportFieldTitles()) mapping.push_back({f, ""});
  FillColumnMapping(*sheet, picks, mapping);
  TImportPreview preview;
  if (!preview.Build(sheet, mapping)) return 1;
  db::Connection db = db::Connection::Open(db_path, db::OpenMode::ReadWrite);
  if (ImportCustomers(db, 1, preview, TOperatorPrefixes::Defaults()).Imported != rows) return 1;
  std::printf("%.1f\n", bench::PeakMB());
  return 0;
}

// "window <file> <db> <rows>": the import window picks the file, previews
// and imports with the stall probe running; prints the longest stall of
// each step in ms and the peak memory in MB.
int WindowOnce(int argc, char** argv, const std::string& file, const std::string& db_path, std::size_t rows) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform's notes would bury the figures.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  QApplication app(argc, argv);
  QtDispatcher dispatcher;
  db::Connection db = db::Connection::Open(db_path, db::OpenMode::ReadWrite);
  TImportExcelServices services;
  services.Db = &db;
  services.OpenWorkerDb = [db_path] { return db::Connection::Open(db_path, db::OpenMode::ReadWrite); };
  TImportExcelDialogs dialogs;
  dialogs.PickFile = [&](QWidget*) { return QString::fromStdString(file); };
  auto window = std::make_unique<TFrmImportExcelToCust>(dispatcher, std::move(services), std::move(dialogs));
  window->SetTargetGroup(1, "导入");
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return 2;
  // Painted once (its fonts loaded) before the user's first click.
  QTest::qWait(200);
  // The message at the end of the import is answered as a user would.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget())) box->Buttons().front()->click();
  });
  answer.start();

  bench::WindowStallProbe probe;
  const auto step = [&](QPushButton* button, const std::function<bool()>& done) {
    probe.Start();
    button->click();
    const bool ok = bench::WaitInEventLoop(done);
    probe.Stop();
    return ok ? probe.LongestMs() : -1.0;
  };
  // Shown: every row in the list, and the window idle again.
  const auto shown = [&] {
    return !window->Controller().Busy() && window->lvView->model()->rowCount() == static_cast<int>(rows);
  };
  const double pick = step(window->btnOpen, shown);
  const double preview = step(window->btnPreview, shown);
  // The import ends when the window has closed and gone, as its opener
  // lets it go, with the sheet it held.
  int group = -1;
  const double import = step(window->btnImport, [&] {
    if (window && window->isVisible()) return false;
    if (window) {
      group = window->Controller().LastImportGroupID();
      window.reset();
    }
    return true;
  });
  if (pick < 0 || preview < 0 || import < 0 || group != 1 || CustomersIn(db_path) != rows) return 1;
  std::printf("%.3f %.3f %.3f %.1f\n", pick, preview, import, bench::PeakMB());
  return 0;
}

// ---- The parent

struct WindowFigures {
  std::vector<double> pick, preview, import;
  double peak_mb = 0;
};

bool RunWindow(const std::string& file, std::size_t rows, int runs, const fs::path& dir, WindowFigures& figures) {
  for (int i = 0; i < runs; ++i) {
    const std::string db_path = FreshDb(dir / "window.db");
    std::string out;
    const bool ran = RunSelf({"window", file, db_path, std::to_string(rows)}, dir / "window.out", out);
    double pick = 0, preview = 0, import = 0, peak = 0;
    if (!ran || std::sscanf(out.c_str(), "%lf %lf %lf %lf", &pick, &preview, &import, &peak) != 4) {
      std::fprintf(stderr, "the import window failed on %zu rows\n", rows);
      return false;
    }
    figures.pick.push_back(pick);
    figures.preview.push_back(preview);
    figures.import.push_back(import);
    figures.peak_mb = std::max(figures.peak_mb, peak);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "import")
    return ImportOnce(argv[2], argv[3], std::stoul(argv[4]));
  if (argc == 5 && std::string(argv[1]) == "window")
    return WindowOnce(argc, argv, argv[2], argv[3], std::stoul(argv[4]));
  const int window_runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : kRuns;

  const fs::path dir = fs::temp_directory_path() / ("bench_sheet_import_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string csv = (dir / "customers.csv").string(), xlsx = (dir / "customers.xlsx").string(),
                    large = (dir / "large.xlsx").string(), script = (dir / "read.py").string();
  WriteCsv(csv);
  WriteXlsx(xlsx, kRows, true);
  WriteXlsx(large, kLargeRows, false);
  std::ofstream(script) << kOpenpyxlRead;
  std::string columns;
  for (int i = 1; i <= 16; ++i) columns += (i > 1 ? ", f" : "f") + std::to_string(i) + " varchar";
  const std::string shell_db = (dir / "shell.db").string();

  bool ok = true;
  double xlsx_peak = 0;
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    ok = false;
  };
  const auto ours = [&](const std::string& file) {
    std::string out;
    if (!RunSelf({"import", file, FreshDb(dir / "quillon.db"), std::to_string(kRows)}, dir / "import.out", out))
      fail(file.c_str());
    if (file == xlsx) xlsx_peak = std::max(xlsx_peak, std::atof(out.c_str()));
  };
  const auto shell = [&] {
    fs::remove(shell_db);
    if (!bench::RunSqliteShell(shell_db, "create table t_import (" + columns + ")") ||
        !bench::RunSqliteShell(shell_db, ".import --csv --skip 1 " + csv + " t_import"))
      fail("the sqlite3 shell");
  };
  const auto openpyxl = [&] {
    if (!bench::RunQuiet({kPython, script, xlsx, std::to_string(kRows + 1)}))
      fail("openpyxl (the Debian package python3-openpyxl)");
  };

  std::printf("%zu customers of 16 fields; .xlsx with %zu merged ranges; medians of %d interleaved runs,"
              " each a whole process\n",
              kRows, kRows / kMergeEvery, kRuns);
  const auto csv_shell = bench::InterleavedMedianMs(kRuns, [] {}, [&] { ours(csv); }, shell);
  const auto xlsx_openpyxl = bench::InterleavedMedianMs(kRuns, [] {}, [&] { ours(xlsx); }, openpyxl);
  const auto xlsx_csv = bench::InterleavedMedianMs(kRuns, [] {}, [&] { ours(xlsx); }, [&] { ours(csv); });

  WindowFigures window, window_large;
  ok = RunWindow(xlsx, kRows, window_runs, dir, window) && ok;
  ok = RunWindow(large, kLargeRows, window_runs, dir, window_large) && ok;
  fs::remove_all(dir);
  if (!ok) return 2;

  bench::Verdicts verdicts;
  verdicts.TimeRatio("CSV import (read, preview, import)", csv_shell.ours_ms, "sqlite3 .import --csv",
                     csv_shell.yardstick_ms, kMaxCsvToShell);
  verdicts.SpeedRatio(".xlsx import (read, preview, import)", xlsx_openpyxl.ours_ms, "openpyxl read alone",
                      xlsx_openpyxl.yardstick_ms, kMinSpeedOverOpenpyxl);
  verdicts.TimeRatio(".xlsx import", xlsx_csv.ours_ms, "CSV import", xlsx_csv.yardstick_ms, kMaxXlsxToCsv);
  verdicts.AtMost("peak memory of the .xlsx import (the largest of its runs)", xlsx_peak, kMaxPeakMb, "MB");
  // Every run's stall, for the spread behind each median.
  for (const auto* figures : {&window, &window_large}) {
    std::printf("stalls of the runs, %zu rows (pick / preview / import, ms):",
                figures == &window ? kRows : kLargeRows);
    for (std::size_t i = 0; i < figures->pick.size(); ++i)
      std::printf(" %.0f/%.0f/%.0f", figures->pick[i], figures->preview[i], figures->import[i]);
    std::printf("\n");
  }
  for (const auto* figures : {&window, &window_large}) {
    const std::string rows = std::to_string(figures == &window ? kRows : kLargeRows) + "-row .xlsx";
    verdicts.AtMost("window-thread stall, " + rows + ": pick (read, mapping, preview)", bench::Median(figures->pick),
                    bench::kStallGoalMs, "ms");
    verdicts.AtMost("window-thread stall, " + rows + ": preview", bench::Median(figures->preview),
                    bench::kStallGoalMs, "ms");
    verdicts.AtMost("window-thread stall, " + rows + ": import", bench::Median(figures->import),
                    bench::kStallGoalMs, "ms");
  }
  verdicts.AtMost("peak memory of the " + std::to_string(kLargeRows) +
                      "-row import through the window (the largest of its runs)",
                  window_large.peak_mb, kMaxLargePeakMb, "MB");
  return verdicts.ExitStatus();
}
