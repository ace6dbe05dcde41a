// bench_personal_page: the personalised page driven through the real window
// on the offscreen platform, over an address book whose group 1 holds
// 100000 customers with whole cards (the provider's checks answer at once).
//
//  1. Ticking group 1 in the tree until the selection holds its 100000
//     customers (rows/s).
//  2. "内容预览" until the preview shows one text per customer: two labels
//     and a signature filled, the numbers checked, each text counted
//     (rows/s). Yardstick: awk filling the same template from the same rows
//     written as CSV, with the same number check and count (a process).
//     Goal: at most 3 times the yardstick.
//
//  3. The Excel tab: "…" on a 100000-row .xlsx of the same customers
//     (written here by libxlsxwriter), until the grid shows the sheet
//     (rows/s), with the longest wait between two progress reports to the
//     window (goal: half a second).
//  4. Its "内容预览" after mapping the phone and name columns: the same
//     text per row (rows/s), against awk as in 2. Goal: at most 3 times
//     the yardstick.
//
// For each the longest stall of the window thread (bench/support/
// window_stall.h) is printed against its goal of 100 ms. Every figure is
// the median of 5 runs, ours and the yardstick's in turns.
//
//   bench_personal_page     (exit status 1 when a goal is missed)
#include <stdlib.h>
#include <xlsxwriter.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "gui/group_tree_model.h"
#include "gui/qt_dispatcher.h"
#include "pages/sms_individuation_send_page.h"
#include "platform/file_io.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr int kRuns = bench::kMinRuns;
constexpr int kCustomers = 100000;
constexpr double kMaxPreviewRatio = 3.0;
const char kTemplate[] = "尊敬的{客户名称}，{公司名称}邀您参加年终答谢会。";

std::string Number(long long i) { return std::to_string(13800000000LL + i); }
constexpr double kMaxProgressGapMs = 500.0;

// The customers as a workbook a user would bring: titles, then the name,
// the mobile number (a number cell, as spreadsheets keep it) and the
// company of each.
bool WriteXlsx(const std::string& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (!wb) return false;
  lxw_worksheet* ws = workbook_add_worksheet(wb, "客户");
  const char* titles[] = {"客户名称", "手机号码", "公司名称"};
  for (lxw_col_t c = 0; c < 3; ++c) worksheet_write_string(ws, 0, c, titles[c], nullptr);
  for (int i = 0; i < kCustomers; ++i) {
    const auto r = static_cast<lxw_row_t>(i + 1);
    worksheet_write_string(ws, r, 0, ("客户" + std::to_string(i)).c_str(), nullptr);
    worksheet_write_number(ws, r, 1, static_cast<double>(13800000000LL + i), nullptr);
    worksheet_write_string(ws, r, 2, ("华彩商贸" + std::to_string(i % 100)).c_str(), nullptr);
  }
  return workbook_close(wb) == LXW_NO_ERROR;
}

// The page, noting when the Excel tab's load reports to it.
class TimedPage : public TfrmSMSIndividuationSend {
 public:
  using TfrmSMSIndividuationSend::TfrmSMSIndividuationSend;
  void ShowSheetLoading(bool on, std::size_t done, std::size_t total) override {
    reports.push_back(std::chrono::steady_clock::now());
    TfrmSMSIndividuationSend::ShowSheetLoading(on, done, total);
  }
  // The longest wait between two reports, from the load's start to its end.
  double LongestGapMs() const {
    double longest = 0;
    for (std::size_t i = 1; i < reports.size(); ++i) {
      longest = std::max(longest, std::chrono::duration<double, std::milli>(reports[i] - reports[i - 1]).count());
    }
    return longest;
  }
  std::vector<std::chrono::steady_clock::time_point> reports;
};

void Pick(QComboBox* box, int item) {
  box->setCurrentIndex(item);
  emit box->activated(item);
}

QModelIndex GroupIndex(TGroupTreeModel& model, int id) {
  const QModelIndex root = model.RootIndex();
  for (int row = 0; row < model.rowCount(root); ++row) {
    const QModelIndex index = model.index(row, 0, root);
    if (model.Node(index)->Data.ID == std::to_string(id)) return index;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  bench::BenchHome home;
  const fs::path csv = home / "customers.csv";
  const fs::path awk_out = home / "awk.txt";
  const fs::path xlsx = home / "customers.xlsx";
  bench::Verdicts verdicts;
  bool ok = true;
  {
    TDataM& data = home.Data();
    if (!home.OpenTemplateDb()) return 2;
    db::Connection& db = data.ASQLite3DB();
    std::string rows;
    {
      db::Transaction tx(db);
      db.Execute("delete from t_PhoneListGroup");
      db.Execute("delete from t_PhoneList");
      db.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '大客户'), (2, 0, '其他')");
      TCustomerInserter insert(db);
      for (int i = 0; i < kCustomers; ++i) {
        TCustInfo c;
        c.GroupID = 1;
        c.CustName = "客户" + std::to_string(i);
        c.PhoneNum = Number(i);
        c.CustComp = "华彩商贸" + std::to_string(i % 100);
        c.CustTel = "010-6111" + std::to_string(i % 10000);
        c.CustAddr = "北京路" + std::to_string(i % 500) + "号";
        insert.Insert(c);
        rows += c.CustName + "," + c.PhoneNum + "," + c.CustComp + "\n";
      }
      tx.Commit();
    }
    if (!platform::WriteFileBytes(csv, rows) || !WriteXlsx(xlsx.string())) return 2;

    QtDispatcher dispatcher;
    TfrmSMSIndividuationSend::Services services;
    services.Db = [&data] { return &data.ASQLite3DB(); };
    TSMSIndividuationSendController::Services& s = services.Controller;
    s.Login = [] {
      T3GInfo login;
      login.SMSService = 1;
      return login;
    };
    s.Settings = [] {
      TServerSettings settings;
      settings.CharLimit = "70";
      return settings;
    };
    s.OpenWorkerDb = [&data] { return data.OpenWorkerConnection(); };
    s.CheckBlacklist = [](std::stop_token, const std::vector<std::string>&) { return TBlacklistCheck{true, "", ""}; };
    s.CheckContent = [](std::stop_token, const std::string&) { return TContentCheck{true, "", ""}; };
    s.MsgBox = [](const std::string&, int, int) { return 1; };
    services.PickSheetFile = [&xlsx] { return QString::fromStdString(xlsx.string()); };
    TimedPage page(std::move(services), dispatcher);
    page.resize(1000, 640);
    page.show();
    page.ReloadGroupTree();
    TSMSIndividuationSendController& c = page.Controller();
    TGroupTreeModel& tree = *page.TreeModel();
    const QModelIndex big = GroupIndex(tree, 1);
    if (!big.isValid()) return 2;
    page.Tab(TPerTab::kCustomer).Memo->setPlainText(QString::fromUtf8(kTemplate));
    page.Tab(TPerTab::kCustomer).Mark->setEditText(QStringLiteral("华彩"));

    bench::WindowStallProbe probe;
    std::vector<double> select_ms, select_stall, preview_ms, awk_ms, preview_stall, untick_stall;
    const auto ms_since = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    // awk filling the template from the CSV rows, as yardstick of both previews.
    const auto awk = [&] {
      return bench::RunQuiet({"awk", "-F,",
                              "{ if (length($2) == 11 && $2 ~ /^1[3-9][0-9]+$/) {"
                              " t = \"尊敬的\" $1 \"，\" $3 \"邀您参加年终答谢会。[华彩]\"; n = length(t);"
                              " print $2 \"\\t\" $1 \"\\t\" t \"\\t\" n \"\\t\" int((n + 69) / 70) } }",
                              csv.string()},
                             awk_out.c_str(), {"LC_ALL=C.UTF-8"});
    };
    for (int run = 0; run < kRuns; ++run) {
      // 1. The group's customers into the selection (out of it first, as
      // the last run left them in).
      if (!c.Selection().empty()) {
        untick_stall.push_back(bench::StallOf(
            probe, [&] { tree.setData(big, Qt::Unchecked, Qt::CheckStateRole); },
            [&] { return c.Selection().empty() && !c.Working(); }, ok));
      }
      auto start = std::chrono::steady_clock::now();
      select_stall.push_back(bench::StallOf(
          probe, [&] { tree.setData(big, Qt::Checked, Qt::CheckStateRole); },
          [&] { return c.Selection().size() == static_cast<std::size_t>(kCustomers) && !c.Working(); }, ok));
      select_ms.push_back(ms_since(start));

      // 2. Their preview, then awk's.
      start = std::chrono::steady_clock::now();
      preview_stall.push_back(bench::StallOf(
          probe, [&] { page.Tab(TPerTab::kCustomer).Browse->click(); },
          [&] { return c.Preview(TPerTab::kCustomer).size() == static_cast<std::size_t>(kCustomers) && !c.Checking(); },
          ok));
      preview_ms.push_back(ms_since(start));
      start = std::chrono::steady_clock::now();
      ok = awk() && ok;
      awk_ms.push_back(ms_since(start));
    }

    // 3. and 4. The Excel tab.
    page.PCSMS->setCurrentWidget(page.cxTabSheet4);
    const TPerTabControls& excel = page.Tab(TPerTab::kExcel);
    std::vector<double> load_ms, load_stall, load_gap, sheet_ms, sheet_stall, sheet_awk_ms;
    for (int run = 0; run < kRuns; ++run) {
      page.reports.clear();
      auto start = std::chrono::steady_clock::now();
      load_stall.push_back(bench::StallOf(
          probe, [&] { page.btnSelect->click(); },
          [&] { return !c.Loading() && c.Sheet().RowCount() == static_cast<std::size_t>(kCustomers) + 1; }, ok));
      load_ms.push_back(ms_since(start));
      load_gap.push_back(page.LongestGapMs());
      // A new sheet empties the text and the mapping: the user sets them.
      Pick(page.cboPhonNumList, 2);
      Pick(page.cboSMSNameList, 1);
      excel.Memo->setPlainText(QString::fromUtf8(kTemplate));
      excel.Mark->setEditText(QStringLiteral("华彩"));
      start = std::chrono::steady_clock::now();
      sheet_stall.push_back(bench::StallOf(
          probe, [&] { excel.Browse->click(); },
          [&] { return c.Preview(TPerTab::kExcel).size() == static_cast<std::size_t>(kCustomers) && !c.Checking(); },
          ok));
      sheet_ms.push_back(ms_since(start));
      start = std::chrono::steady_clock::now();
      ok = awk() && ok;
      sheet_awk_ms.push_back(ms_since(start));
    }
    const TPerSendInfo& last = c.Preview(TPerTab::kCustomer).back();
    verdicts.Holds("preview of " + std::to_string(c.Preview(TPerTab::kCustomer).size()) + " rows, the last \"" +
                       last.Content + "\"",
                   ok && last.Content == "尊敬的客户99999，华彩商贸99邀您参加年终答谢会。[华彩]");
    const double select = bench::Median(select_ms);
    const double preview = bench::Median(preview_ms);
    std::printf("selection: %.0f rows/s; preview: %.0f rows/s\n", kCustomers / select * 1000.0,
                kCustomers / preview * 1000.0);
    verdicts.AtMost("ticking a group of 100000 customers: longest window-thread stall",
                    bench::Median(select_stall), bench::kStallGoalMs, "ms");
    if (!untick_stall.empty()) {
      verdicts.AtMost("unticking the group: longest window-thread stall", bench::Median(untick_stall),
                      bench::kStallGoalMs, "ms");
    }
    // A preview's time against awk's, and its stall.
    const auto preview_figures = [&](const std::string& what, double ms, const std::vector<double>& yardstick,
                                     const std::vector<double>& stall) {
      verdicts.TimeRatio(what + " (labels, number check, count) through the window", ms,
                         "awk, the same template from the same rows as CSV (a process)", bench::Median(yardstick),
                         kMaxPreviewRatio);
      verdicts.AtMost(what + ": longest window-thread stall", bench::Median(stall), bench::kStallGoalMs, "ms");
    };
    preview_figures("preview of 100000 customers", preview, awk_ms, preview_stall);

    const std::vector<TPerSendInfo>& sheet_rows = c.Preview(TPerTab::kExcel);
    verdicts.Holds("Excel preview of " + std::to_string(sheet_rows.size()) + " rows, the last \"" +
                       (sheet_rows.empty() ? std::string() : sheet_rows.back().PhoneNum + " " + sheet_rows.back().Content) +
                       "\"",
                   ok && !sheet_rows.empty() && sheet_rows.back().PhoneNum == Number(kCustomers - 1) &&
                       sheet_rows.back().Content == "尊敬的客户99999，华彩商贸99邀您参加年终答谢会。[华彩]");
    const double load = bench::Median(load_ms);
    const double sheet = bench::Median(sheet_ms);
    std::printf("Excel tab: load %.0f rows/s; preview %.0f rows/s\n", kCustomers / load * 1000.0,
                kCustomers / sheet * 1000.0);
    verdicts.AtMost("loading a 100000-row .xlsx: longest wait between two progress reports to the window",
                    bench::Median(load_gap), kMaxProgressGapMs, "ms");
    verdicts.AtMost("loading a 100000-row .xlsx: longest window-thread stall", bench::Median(load_stall),
                    bench::kStallGoalMs, "ms");
    preview_figures("Excel preview of 100000 rows", sheet, sheet_awk_ms, sheet_stall);
  }
  return verdicts.ExitStatus();
}
