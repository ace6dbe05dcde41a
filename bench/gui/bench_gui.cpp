// bench_gui [rows]: exports a generated grid (8 columns of customer-like
// texts) to .xlsx through the table view, then reads the names and cells
// back. Yardsticks, in this process as our steps: libxlsxwriter writing the
// same texts in its constant-memory mode (what the export writes with), and
// for the read, the workbook's parts unpacked with libarchive and parsed
// into a pugixml document, the least a DOM reader does. Medians of 5
// interleaved runs. Goals: the export within 2 times libxlsxwriter's own
// time, the read within 2 times the unpack and parse. Then the export as the
// grid's "另存" runs it (ExportGridToExcel): the longest window-thread stall
// while it runs, median of 5, against kStallGoalMs.
#include <QAbstractTableModel>
#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <pugixml.hpp>
#include <xlsxwriter.h>

#include "core/sheet/workbook.h"
#include "gui/desktop.h"
#include "support/bench_support.h"
#include "support/window_stall.h"

namespace {

class CustomerModel : public QAbstractTableModel {
 public:
  explicit CustomerModel(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& = {}) const override { return rows_; }
  int columnCount(const QModelIndex& = {}) const override { return 8; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const int r = index.row();
    switch (index.column()) {
      case 0: return QStringLiteral("客户%1").arg(r);
      case 1: return QString::number(13800000000LL + r);
      case 2: return r % 2 ? QStringLiteral("男") : QStringLiteral("女");
      case 3: return QStringLiteral("北京市海淀区中关村大街%1号").arg(r % 300);
      case 4: return QStringLiteral("某某科技有限公司");
      case 5: return QStringLiteral("010-6%1").arg(r % 10000000, 7, 10, QLatin1Char('0'));
      case 6: return QStringLiteral("user%1@example.com").arg(r);
      default: return QStringLiteral("1990-01-%1").arg(r % 28 + 1, 2, 10, QLatin1Char('0'));
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const char* titles[] = {"姓名", "手机号码", "性别", "地址", "单位", "电话", "电子邮件", "生日"};
    return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QString::fromUtf8(titles[section])) : QVariant();
  }

 private:
  int rows_;
};

constexpr double kMaxExportRatio = 2.0;
constexpr double kMaxReadRatio = 2.0;
constexpr int kRuns = 5;

// The model's texts as UTF-8, header first: what libxlsxwriter is given.
std::vector<std::vector<std::string>> Texts(const CustomerModel& model) {
  std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(model.rowCount()) + 1);
  for (int c = 0; c < model.columnCount(); ++c)
    rows[0].push_back(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  for (int r = 0; r < model.rowCount(); ++r) {
    for (int c = 0; c < model.columnCount(); ++c)
      rows[static_cast<std::size_t>(r) + 1].push_back(model.data(model.index(r, c), Qt::DisplayRole).toString().toStdString());
  }
  return rows;
}

bool WriteWithLibxlsxwriter(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (!wb) return false;
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(), nullptr);
  }
  return workbook_close(wb) == LXW_NO_ERROR;
}

// Every XML part of the workbook unpacked and, with `parse`, parsed; the
// number of parts.
int UnpackAndParse(const std::string& path, bool parse = true) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  int parts = 0;
  if (archive_read_open_filename(a, path.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    std::string bytes;
    char chunk[1 << 16];
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      // A streamed part's size is not known before its data.
      bytes.clear();
      la_ssize_t n = 0;
      while ((n = archive_read_data(a, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
      if (n < 0) break;
      pugi::xml_document doc;
      if (!parse || doc.load_buffer(bytes.data(), bytes.size())) ++parts;
    }
  }
  archive_read_free(a);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  CustomerModel model(rows);
  QTableView view;
  view.setModel(&model);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_gui_" + std::to_string(::getpid()) + ".xlsx")).string();

  const std::string yardstick_path = path + ".libxlsxwriter.xlsx";
  const auto texts = Texts(model);
  bool written = true;
  const auto export_times = quillon::bench::InterleavedMedianMs(
      kRuns, [] {}, [&] { quillon::ExportViewToXlsx(view, QString::fromStdString(path)); },
      [&] { written = WriteWithLibxlsxwriter(yardstick_path, texts) && written; });
  const auto size = std::filesystem::file_size(path);

  // The same grid through the window's export: the window goes on meanwhile.
  quillon::GridExportHooks hooks;
  hooks.ask_file = [&](QWidget*, const QString&) { return QString::fromStdString(path); };
  hooks.show_error = [](QWidget*, const QString&) {};
  std::vector<double> stalls;
  bool exported = true;
  for (int i = 0; i < kRuns; ++i) {
    quillon::bench::WindowStallProbe probe;
    bool done = false, written = false;
    probe.Start();
    quillon::ExportGridToExcel("x", view, false, hooks, [&](bool w) {
      written = w;
      done = true;
    });
    exported = quillon::bench::WaitInEventLoop([&] { return done; }) && written && exported;
    probe.Stop();
    stalls.push_back(probe.LongestMs());
  }

  const double names_ms = quillon::bench::MedianMs(kRuns, [] {}, [&] { quillon::GetExcelSheetNames(path); });
  std::size_t read_rows = 0;
  int parts = 0;
  const auto read_times = quillon::bench::InterleavedMedianMs(
      kRuns, [] {}, [&] { read_rows = quillon::ReadSheetRows(path, 0).size(); },
      [&] { parts = UnpackAndParse(path); });
  // Beside it, for reference: the unpacking alone, the floor of any reader.
  const double unpack_ms = quillon::bench::MedianMs(kRuns, [] {}, [&] { UnpackAndParse(path, false); });
  std::filesystem::remove(path);
  std::filesystem::remove(yardstick_path);

  std::printf("grid of %d rows x 8 columns (%.1f MB .xlsx); sheet names in %.1f ms\n", rows,
              static_cast<double>(size) / 1e6, names_ms);
  quillon::bench::Verdicts verdicts;
  verdicts.Holds("the export read back with every row, libxlsxwriter wrote, the parts parsed",
                 read_rows == static_cast<std::size_t>(rows) + 1 && written && parts > 0);
  verdicts.TimeRatio("export through the table view to .xlsx", export_times.ours_ms,
                     "libxlsxwriter writing the same texts, in process", export_times.yardstick_ms, kMaxExportRatio);
  verdicts.Holds("the window's export wrote the file every run", exported);
  verdicts.AtMost("longest window-thread stall while the window's export runs", quillon::bench::Median(stalls),
                  quillon::bench::kStallGoalMs, "ms");
  verdicts.TimeRatio("read every cell of the .xlsx", read_times.ours_ms,
                     "unpack (libarchive) and parse (pugixml) its parts, in process", read_times.yardstick_ms,
                     kMaxReadRatio);
  std::printf("for reference: unpacking the parts alone (libarchive) %.1f ms, %.2f of the read\n", unpack_ms,
              unpack_ms / read_times.ours_ms);
  return verdicts.ExitStatus();
}
