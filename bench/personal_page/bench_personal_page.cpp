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
// For both the longest stall of the window thread (bench/support/
// window_stall.h) is printed against its goal of 100 ms. Every figure is
// the median of 5 runs, ours and the yardstick's in turns.
//
//   bench_personal_page     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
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
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);

  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const std::string user = (home / "user").string() + "/";
  const fs::path csv = home / "customers.csv";
  const fs::path awk_out = home / "awk.txt";
  bench::Verdicts verdicts;
  bool ok = true;
  {
    TDataM data(user, home.string() + "/");
    if (!data.ExtractDbTemplate() || !data.OpenDatabase(data.ASQLite3DB(), TDataM::kUserDbName, false)) return 2;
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
    if (!platform::WriteFileBytes(csv, rows)) return 2;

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
    s.CheckBlacklist = [](const std::vector<std::string>&) { return TBlacklistCheck{true, "", ""}; };
    s.CheckContent = [](const std::string&) { return TContentCheck{true, "", ""}; };
    s.MsgBox = [](const std::string&, int, int) { return 1; };
    TfrmSMSIndividuationSend page(std::move(services), dispatcher);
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
      ok = bench::RunQuiet({"awk", "-F,",
                            "{ if (length($2) == 11 && $2 ~ /^1[3-9][0-9]+$/) {"
                            " t = \"尊敬的\" $1 \"，\" $3 \"邀您参加年终答谢会。[华彩]\"; n = length(t);"
                            " print $2 \"\\t\" $1 \"\\t\" t \"\\t\" n \"\\t\" int((n + 69) / 70) } }",
                            csv.string()},
                           awk_out.c_str(), {"LC_ALL=C.UTF-8"}) &&
           ok;
      awk_ms.push_back(ms_since(start));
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
    verdicts.TimeRatio("preview of 100000 customers (labels, number check, count) through the window", preview,
                       "awk, the same template from the same rows as CSV (a process)", bench::Median(awk_ms),
                       kMaxPreviewRatio);
    verdicts.AtMost("preview of 100000 customers: longest window-thread stall", bench::Median(preview_stall),
                    bench::kStallGoalMs, "ms");
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return verdicts.ExitStatus();
}
