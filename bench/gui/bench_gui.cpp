// bench_gui [rows]: exports a generated grid (8 columns of customer-like
// texts) to .xlsx through the table view, then reads the names and cells
// back, and prints the time of each step (median of 5 runs).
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

#include "core/sheet/workbook.h"
#include "gui/desktop.h"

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

double MedianMs(const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[2];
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

  const double export_ms = MedianMs([&] { quillon::ExportViewToXlsx(view, QString::fromStdString(path)); });
  const auto size = std::filesystem::file_size(path);
  const double names_ms = MedianMs([&] { quillon::GetExcelSheetNames(path); });
  std::size_t read_rows = 0;
  const double read_ms = MedianMs([&] { read_rows = quillon::ReadSheetRows(path, 0).size(); });
  std::filesystem::remove(path);

  std::printf("grid of %d rows x 8 columns (%.1f MB .xlsx)\n", rows, static_cast<double>(size) / 1e6);
  std::printf("  export to .xlsx   %8.1f ms\n", export_ms);
  std::printf("  sheet names       %8.1f ms\n", names_ms);
  std::printf("  read all cells    %8.1f ms (%zu rows)\n", read_ms, read_rows);
  return read_rows == static_cast<std::size_t>(rows) + 1 ? 0 : 1;
}
