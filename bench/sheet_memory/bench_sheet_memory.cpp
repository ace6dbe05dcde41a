// bench_sheet_memory: a workbook of one long shared string in many cells,
// kept once in the file, must cost about what the file holds, not the text
// of every cell it shows.
//
// The files: 32000 rows of one string of 32000 characters (column A) and
// the row's number (column B), as LibreOffice writes them to .xls and to
// .xlsx (soffice --convert-to, from an .xlsx of the same cells written here
// with libxlsxwriter): 1.7 MB and 0.2 MB, a GB of text to whoever copies
// the string into every cell.
//
// Each file is read, each time in a fresh process of this program:
//   - alone (ReadSheet, as both windows call it),
//   - through the personalised page's Excel tab ("…" until the grid shows
//     the sheet), offscreen,
//   - through the customer import window ("…" until the sheet is in),
//     offscreen;
// and its peak memory is the process's own (VmHWM) plus that of the reader
// program it started (RUSAGE_CHILDREN: .xls files are read there).
// Yardstick: LibreOffice converting the same file to CSV (soffice
// --headless --convert-to csv), its peak the same way.
// Goals: every peak under 300 MB and at most 3 times LibreOffice's; every
// read done within 5 s (the median of 5 runs).
//
//   bench_sheet_memory     (exit status 1 when a goal is missed, 2 when the
//                           files cannot be made: soffice is needed)
#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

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
#include "app/imports/import_excel_window.h"
#include "core/db/data_module.h"
#include "core/sheet/workbook.h"
#include "gui/msg_box.h"
#include "gui/qt_dispatcher.h"
#include "pages/sms_individuation_send_page.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;

constexpr std::size_t kCells = 32000, kTextLength = 32000;
constexpr int kRuns = bench::kMinRuns;
constexpr double kMaxPeakMb = 300.0, kMaxToLibreOffice = 3.0, kMaxReadMs = 5000.0;

const std::string& Text() {
  static const std::string text(kTextLength, 'x');
  return text;
}

// ---- The files

// kCells rows of the one text and the row's number: libxlsxwriter keeps a
// text once in the shared strings however many cells show it.
bool WriteSource(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) return false;
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  for (std::size_t r = 0; r < kCells; ++r) {
    worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, Text().c_str(), nullptr);
    worksheet_write_number(ws, static_cast<lxw_row_t>(r), 1, static_cast<double>(r + 1), nullptr);
  }
  return workbook_close(wb) == LXW_NO_ERROR;
}

// soffice with a profile of its own under `dir`, so that a user's running
// LibreOffice neither serves the request nor sees it.
std::vector<std::string> Soffice(const fs::path& dir, const std::string& filter, const fs::path& out,
                                 const std::string& file) {
  return {"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless", "--convert-to",
          filter, "--outdir", out.string(), file};
}

// ---- Modes of the child: each prints "<ms> <own peak MB> <reader peak MB>"

double ChildrenPeakMB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int Report(double ms) {
  std::printf("%.1f %.1f %.1f\n", ms, bench::PeakMB(), ChildrenPeakMB());
  return 0;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Whether the sheet is the file's: every row the text and its number.
template <typename Sheet>
bool IsTheFile(const Sheet& sheet) {
  const auto row_is_its = [&](std::size_t r) {
    return sheet.Cell(r, 0) == Text() && sheet.Cell(r, 1) == std::to_string(r + 1);
  };
  if (sheet.RowCount() != kCells) return false;
  for (std::size_t r = 0; r < kCells; r += 997) {
    if (!row_is_its(r)) return false;
  }
  return row_is_its(kCells - 1);
}

// "read <file>": ReadSheet alone.
int ReadOnce(const std::string& file) {
  const auto start = std::chrono::steady_clock::now();
  const TSheet sheet = ReadSheet(file, 0);
  const double ms = MsSince(start);
  return IsTheFile(sheet) ? Report(ms) : 1;
}

// What both window modes start with: quiet offscreen windows (the
// platform's notes would bury the figures), a scratch program folder with
// the user's database, the window thread's dispatcher.
struct WindowRun {
  WindowRun(int argc, char** argv) : argc_(argc), app_((Quiet(), argc_), argv) {}
  static void Quiet() {
    bench::UseOffscreenPlatform();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
  }

  int argc_;
  QApplication app_;
  bench::BenchHome home;
  bool ready = home.OpenTemplateDb();
  TDataM& data = home.Data();
  QtDispatcher dispatcher;
};

// "page <file>": the personalised page's Excel tab picks the file; done
// when the grid shows the sheet.
int PageOnce(int argc, char** argv, const std::string& file) {
  WindowRun run(argc, argv);
  if (!run.ready) return 2;
  TDataM& data = run.data;
  TfrmSMSIndividuationSend::Services services;
  services.Db = [&data] { return &data.ASQLite3DB(); };
  TSMSIndividuationSendController::Services& s = services.Controller;
  s.Login = [] {
    T3GInfo login;
    login.SMSService = 1;
    return login;
  };
  s.OpenWorkerDb = [&data] { return data.OpenWorkerConnection(); };
  std::string warned;
  s.MsgBox = [&warned](const std::string& text, int, int) {
    warned = text;
    return 1;
  };
  services.PickSheetFile = [&file] { return QString::fromStdString(file); };
  TfrmSMSIndividuationSend page(std::move(services), run.dispatcher);
  page.resize(1000, 640);
  page.show();
  page.PCSMS->setCurrentWidget(page.cxTabSheet4);
  QCoreApplication::processEvents();
  const TSMSIndividuationSendController& c = page.Controller();
  const auto start = std::chrono::steady_clock::now();
  page.btnSelect->click();
  const bool loaded = bench::WaitInEventLoop([&] { return !c.Loading(); });
  // The grid paints the cells in sight.
  QCoreApplication::processEvents();
  const double ms = MsSince(start);
  if (!loaded || !warned.empty() || !page.AGrdSource->isVisible() || !IsTheFile(c.Sheet())) {
    std::fprintf(stderr, "the Excel tab did not show the sheet: %s\n", warned.c_str());
    return 1;
  }
  return Report(ms);
}

// "import <file>": the customer import window picks the file; done when
// the sheet is in and the window idle.
int ImportOnce(int argc, char** argv, const std::string& file) {
  WindowRun run(argc, argv);
  if (!run.ready) return 2;
  TDataM& data = run.data;
  TImportExcelServices services;
  services.Db = &data.ASQLite3DB();
  services.OpenWorkerDb = [&data] { return data.OpenWorkerConnection(); };
  TImportExcelDialogs dialogs;
  dialogs.PickFile = [&](QWidget*) { return QString::fromStdString(file); };
  TFrmImportExcelToCust window(run.dispatcher, std::move(services), std::move(dialogs));
  window.SetTargetGroup(1, "导入");
  window.show();
  QCoreApplication::processEvents();
  // Messages are answered. The sheet's titles name no field, so its
  // preview asks for the mapping; any other message (the file refused)
  // fails the run.
  const QString kAsksForMapping = QStringLiteral("请先选择手机和姓名的列名对应！");
  QString refused;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget())) {
      if (box->MessageLabel()->text() != kAsksForMapping) refused = box->MessageLabel()->text();
      box->Buttons().front()->click();
    }
  });
  answer.start();
  const TImportExcelController& c = window.Controller();
  const auto start = std::chrono::steady_clock::now();
  window.btnOpen->click();
  const bool loaded =
      bench::WaitInEventLoop([&] { return !refused.isEmpty() || (!c.Busy() && c.Sheet().RowCount() > 0); });
  QCoreApplication::processEvents();
  const double ms = MsSince(start);
  if (!loaded || !refused.isEmpty() || !IsTheFile(c.Sheet())) {
    std::fprintf(stderr, "the import window did not read the sheet: %s\n", qPrintable(refused.left(200)));
    return 1;
  }
  return Report(ms);
}

// "libreoffice <file> <folder>": soffice converts the file to CSV in the
// folder; the CSV must hold every cell.
int LibreOfficeOnce(const std::string& file, const fs::path& dir) {
  const fs::path out = dir / "csv";
  fs::remove_all(out);
  const auto start = std::chrono::steady_clock::now();
  const bool ran = bench::RunQuiet(Soffice(dir, "csv", out, file));
  const double ms = MsSince(start);
  const fs::path csv = out / (fs::path(file).stem().string() + ".csv");
  std::error_code ignored;
  const auto size = fs::file_size(csv, ignored);
  fs::remove_all(out);
  if (!ran || size < kCells * (kTextLength + 1)) {
    std::fprintf(stderr, "soffice did not convert %s\n", file.c_str());
    return 1;
  }
  std::printf("%.1f 0 %.1f\n", ms, ChildrenPeakMB());
  return 0;
}

// ---- The parent

struct Figures {
  std::vector<double> ms;
  double peak_mb = 0;  // the largest of the runs, the process's and its reader's
};

bool RunMode(const std::string& mode, const std::string& file, const fs::path& dir, int runs, Figures& figures) {
  for (int i = 0; i < runs; ++i) {
    const fs::path out_file = dir / "figures.out";
    std::vector<std::string> args{mode, file};
    if (mode == "libreoffice") args.push_back(dir.string());
    const bool ran = bench::RunSelf(args, out_file.c_str());
    std::ifstream in(out_file);
    double ms = 0, own = 0, reader = 0;
    if (!ran || !(in >> ms >> own >> reader)) {
      std::fprintf(stderr, "%s of %s failed\n", mode.c_str(), file.c_str());
      return false;
    }
    figures.ms.push_back(ms);
    figures.peak_mb = std::max(figures.peak_mb, own + reader);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "read") return ReadOnce(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "page") return PageOnce(argc, argv, argv[2]);
  if (argc == 3 && std::string(argv[1]) == "import") return ImportOnce(argc, argv, argv[2]);
  if (argc == 4 && std::string(argv[1]) == "libreoffice") return LibreOfficeOnce(argv[2], argv[3]);

  const fs::path dir = fs::temp_directory_path() / ("bench_sheet_memory_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string source = (dir / "source.xlsx").string();
  const fs::path made = dir / "made";
  const std::string xls = (made / "source.xls").string(), xlsx = (made / "source.xlsx").string();
  std::printf("making the files: %zu cells of one text of %zu characters, written by LibreOffice\n", kCells,
              kTextLength);
  std::fflush(stdout);
  if (!WriteSource(source) || !bench::RunQuiet(Soffice(dir, "xls:MS Excel 97", made, source)) ||
      !bench::RunQuiet(Soffice(dir, "xlsx:Calc MS Excel 2007 XML", made, source)) || !fs::exists(xls) ||
      !fs::exists(xlsx)) {
    std::fprintf(stderr, "the files could not be made (LibreOffice's soffice is needed)\n");
    fs::remove_all(dir);
    return 2;
  }

  bench::Verdicts verdicts;
  bool ok = true;
  for (const std::string& file : {xls, xlsx}) {
    const std::string kind = fs::path(file).extension().string();
    std::printf("%s file: %.2f MB\n", kind.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
    std::fflush(stdout);
    Figures libreoffice;
    if (!RunMode("libreoffice", file, dir, 1, libreoffice)) {
      ok = false;
      continue;
    }
    std::printf("LibreOffice --convert-to csv: %.0f ms, peak %.1f MB\n", libreoffice.ms[0], libreoffice.peak_mb);
    const struct {
      const char* mode;
      const char* what;
    } paths[] = {{"read", "read alone"},
                 {"page", "the personalised page's Excel tab"},
                 {"import", "the customer import window"}};
    for (const auto& path : paths) {
      Figures ours;
      if (!RunMode(path.mode, file, dir, kRuns, ours)) {
        ok = false;
        continue;
      }
      const std::string what = kind + ", " + path.what;
      verdicts.AtMost(what + ": peak memory with the reader program's", ours.peak_mb, kMaxPeakMb, "MB");
      verdicts.AtMost(what + ": peak memory against LibreOffice's (ratio)", ours.peak_mb / libreoffice.peak_mb,
                      kMaxToLibreOffice, "x");
      verdicts.AtMost(what + ": time", bench::Median(ours.ms), kMaxReadMs, "ms");
    }
  }
  fs::remove_all(dir);
  if (!ok) return 2;
  return verdicts.ExitStatus();
}
