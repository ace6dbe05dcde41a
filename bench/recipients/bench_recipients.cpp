// bench_recipients: the recipient panel of the group-send page, driven
// through the real window on the offscreen platform, over an address book
// of 200000 customers in 200 groups: group 1 holds 100000 of them, and one
// number in ten is shared by two customers.
//
//  1. Ticking the root "所有客户" (Space on it, as a user would) until the
//     list shows every number once, sorted. Yardstick: the sqlite3 shell's
//     select of the numbers, sorted without repeats (sort -u), in this
//     process. Goal: at most 3 times the yardstick.
//  2. Expanding group 1 until its 100000 customers show in the tree.
//     Yardstick: the shell's select of that group's customers, in this
//     process. Goal: at most 2 times the yardstick.
//  3. Ticking and unticking group 1, expanded (its 100000 customers shown)
//     and collapsed, each until the list has followed.
//  4. "保存到一个组" of a list of 100000 numbers, until the group is
//     written. Yardstick: the same 100000 customers inserted through one
//     prepared statement in one transaction, as the shell's .import does.
//     Goal: at most 2 times the yardstick (the save also reads and checks
//     the list).
//  5. The list's edit taking a finished list of 100000 numbers, and a key
//     typed into it.
//
// For 2 to 5 the longest stall of the window thread (bench/support/
// window_stall.h) is printed against its goal of 100 ms. Every figure is
// the median of 5 runs, ours and the yardstick's in turns.
//
//   bench_recipients     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/strings.h"
#include "core/db/data_module.h"
#include "core/db/group_tree.h"
#include "gui/group_tree_model.h"
#include "gui/line_list_edit.h"
#include "gui/qt_dispatcher.h"
#include "pages/recipient_panel.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr int kRuns = bench::kMinRuns;
constexpr int kCustomers = 200000;
constexpr int kGroups = 200;
constexpr int kBigGroup = 1;
constexpr int kBigGroupCustomers = 100000;
constexpr int kDistinctNumbers = kCustomers * 9 / 10;
constexpr int kSavedNumbers = 100000;
constexpr int kSavedGroupFirstId = 1000;  // groups the save makes are removed between runs

std::string Number(long long i) { return std::to_string(13000000000LL + i); }

QModelIndex GroupIndex(TGroupTreeModel& model, int id) {
  const QModelIndex root = model.RootIndex();
  for (int row = 0; row < model.rowCount(root); ++row) {
    const QModelIndex index = model.index(row, 0, root);
    if (model.Node(index)->Data.ID == std::to_string(id)) return index;
  }
  return {};
}

// Space on a node of the tree: the check box follows, as with a click.
void ToggleWithSpace(TRecipientPanel& panel, const QModelIndex& index) {
  panel.TWGroup->setCurrentIndex(index);
  QTest::keyClick(panel.TWGroup, Qt::Key_Space);
}

int ListLines(TRecipientPanel& panel) {
  int lines = panel.MemoSendList->lineCount();
  if (lines > 0 && panel.MemoSendList->lineText(lines - 1).trimmed().isEmpty()) --lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  bench::BenchHome home;
  bench::Verdicts verdicts;
  bool ok = true;
  {
    TDataM& data = home.Data();
    if (!home.OpenTemplateDb()) return 2;
    auto& db = data.ASQLite3DB();
    {
      db::Transaction tx(db);
      db.Execute("delete from t_PhoneListGroup");
      db.Execute("delete from t_PhoneList");
      auto group = db.Prepare("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (?, ?, ?)");
      for (int g = 1; g <= kGroups; ++g) {
        // Groups 11 and up sit below one of groups 2 to 10; group 1 (the
        // big one) holds customers only.
        group.BindAll({g, g > 10 ? g % 9 + 2 : 0, "分组" + std::to_string(g)});
        group.Execute();
      }
      auto insert = db.Prepare("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (?, ?, ?)");
      for (int i = 0; i < kCustomers; ++i) {
        const int g = i < kBigGroupCustomers ? kBigGroup : 2 + i % (kGroups - 1);
        insert.BindAll({g, "客户" + std::to_string(i), Number(i % kDistinctNumbers)});
        insert.Execute();
      }
      tx.Commit();
    }
    db.Checkpoint();
    const std::string db_file = home.DbFile();

    QtDispatcher window;
    int saved_group = kSavedGroupFirstId;
    TRecipientList::Services services;
    services.Data = &data;
    services.MsgBox = [](const std::string&, int, int) { return 1; };
    services.InputBox = [&saved_group](const std::string&, const std::string&) {
      return std::optional<std::string>("保存组" + std::to_string(saved_group));
    };
    TRecipientPanel panel(GroupSendRecipients(), std::move(services), {}, window);
    panel.resize(400, 700);
    panel.show();
    panel.StartTreeLoad();
    panel.LoadTree();
    TGroupTreeModel& model = panel.TreeModel();
    bench::WindowStallProbe probe;
    auto idle = [&] { return !panel.List().Busy() && !model.LoadingCustomers(); };
    auto settle = [&] {
      ok = bench::WaitInEventLoop(idle) && ok;
      QApplication::processEvents();
    };

    // 1. The root ticked, from an empty list each time.
    std::vector<double> root_stalls;
    bool root_shown = true;
    const bench::MedianPair root = bench::InterleavedMedianMs(
        kRuns,
        [&] {
          model.SetNodeChecked(model.RootIndex(), false);
          panel.MemoSendList->clear();
          settle();
        },
        [&] {
          root_stalls.push_back(bench::StallOf(
              probe, [&] { ToggleWithSpace(panel, model.RootIndex()); },
              [&] { return idle() && ListLines(panel) == kDistinctNumbers; }, ok));
          root_shown = root_shown && panel.lbListCount->text() == QStringLiteral("已选客户: %1").arg(kDistinctNumbers);
        },
        [&] {
          std::vector<std::string> numbers;
          numbers.reserve(kCustomers);
          ok = bench::SqliteShellSelect(db_file, "select PhoneNum from t_PhoneList",
                                        [&](std::string_view n) { numbers.emplace_back(n); }) == kCustomers &&
               ok;
          std::sort(numbers.begin(), numbers.end());
          numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
          std::FILE* out = std::fopen("/dev/null", "w");
          for (const std::string& n : numbers) std::fprintf(out, "%s\n", n.c_str());
          std::fclose(out);
        });
    model.SetNodeChecked(model.RootIndex(), false);
    panel.MemoSendList->clear();

    // 2. The big group expanded, from a tree loaded afresh each time.
    std::vector<double> expand_stalls;
    QModelIndex big;
    const std::string group_select = std::string("select id, Cust_Name, GroupID, PhoneNum from t_PhoneList where ") +
                                     "GroupID = " + std::to_string(kBigGroup) + " order by id";
    const bench::MedianPair expand = bench::InterleavedMedianMs(
        kRuns,
        [&] {
          panel.LoadTree();
          QApplication::processEvents();
          big = GroupIndex(model, kBigGroup);
        },
        [&] {
          expand_stalls.push_back(bench::StallOf(
              probe, [&] { panel.TWGroup->expand(big); },
              [&] { return !model.LoadingCustomers() && model.rowCount(big) == kBigGroupCustomers; }, ok));
        },
        [&] { ok = bench::SqliteShellSelect(db_file, group_select) == kBigGroupCustomers && ok; });

    // 3. Ticks of the big group, expanded (its customers shown) and
    // collapsed, each until the list followed.
    std::vector<double> tick_open, untick_open, tick_shut, untick_shut;
    const int group_numbers = kBigGroupCustomers;  // all distinct: i < kDistinctNumbers
    for (int run = 0; run < kRuns; ++run) {
      panel.TWGroup->expand(big);
      settle();
      tick_open.push_back(bench::StallOf(
          probe, [&] { ToggleWithSpace(panel, big); },
          [&] { return idle() && ListLines(panel) == group_numbers; }, ok));
      untick_open.push_back(bench::StallOf(
          probe, [&] { ToggleWithSpace(panel, big); }, [&] { return idle() && ListLines(panel) == 0; }, ok));
      panel.TWGroup->collapse(big);
      settle();
      tick_shut.push_back(bench::StallOf(
          probe, [&] { ToggleWithSpace(panel, big); },
          [&] { return idle() && ListLines(panel) == group_numbers; }, ok));
      untick_shut.push_back(bench::StallOf(
          probe, [&] { ToggleWithSpace(panel, big); }, [&] { return idle() && ListLines(panel) == 0; }, ok));
    }
    const bool ticks_right = model.Node(model.index(kBigGroupCustomers - 1, 0, big)) &&
                             !model.Node(model.index(kBigGroupCustomers - 1, 0, big))->Checked;

    // 4. "保存到一个组" of 100000 numbers.
    std::vector<std::string> numbers;
    for (int i = 0; i < kSavedNumbers; ++i) numbers.push_back(Number(500000 + i));
    const QString list_text = QString::fromStdString(JoinLines(numbers));
    std::vector<double> save_stalls;
    bool saved_all = true;
    const bench::MedianPair save = bench::InterleavedMedianMs(
        kRuns,
        [&] {
          db.Execute("delete from t_PhoneList where GroupID >= ?", {kSavedGroupFirstId});
          db.Execute("delete from t_PhoneListGroup where ID >= ?", {kSavedGroupFirstId});
          db.Checkpoint();
          ++saved_group;
          panel.MemoSendList->setPlainText(list_text);
          // The tree that the last save loads again, loaded.
          ok = bench::WaitInEventLoop([&] { return !panel.Timer1->isActive(); }) && ok;
          settle();
        },
        [&] {
          panel.N5->trigger();
          ok = bench::WaitInEventLoop(idle) && ok;
          const std::string name = "保存组" + std::to_string(saved_group);
          saved_all = saved_all && data.GetSQLValue("select count(*) from t_PhoneList p join t_PhoneListGroup g on "
                                                    "p.GroupID = g.ID where g.group_Name = ?",
                                                    {name}) == std::to_string(kSavedNumbers);
        },
        [&] {
          sqlite3* raw = nullptr;
          sqlite3_open_v2(db_file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
          sqlite3_busy_timeout(raw, 5000);
          sqlite3_exec(raw, "begin", nullptr, nullptr, nullptr);
          sqlite3_stmt* st = nullptr;
          sqlite3_prepare_v2(raw,
                             "insert into t_PhoneList (id, groupid, cust_name, phonenum, cust_gender, cust_tel, "
                             "cust_addr, cust_homeadd, cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, "
                             "send_birth, Field_Value1, Field_Value2, Field_Value3, Field_Value4, Field_Value5) "
                             "values (null, ?, ?, ?, '', '', '', '', '', '', '', '', '', -1, '', '', '', '', '')",
                             -1, &st, nullptr);
          for (const std::string& n : numbers) {
            sqlite3_bind_int(st, 1, 99999);
            sqlite3_bind_text(st, 2, n.data(), static_cast<int>(n.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, n.data(), static_cast<int>(n.size()), SQLITE_STATIC);
            ok = sqlite3_step(st) == SQLITE_DONE && ok;
            sqlite3_reset(st);
          }
          sqlite3_finalize(st);
          ok = sqlite3_exec(raw, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
          sqlite3_close(raw);
        });
    // The stall of each save, until the tree shows its new group.
    for (int run = 0; run < kRuns; ++run) {
      db.Execute("delete from t_PhoneList where GroupID >= ?", {kSavedGroupFirstId});
      db.Execute("delete from t_PhoneListGroup where ID >= ?", {kSavedGroupFirstId});
      ++saved_group;
      panel.MemoSendList->setPlainText(list_text);
      settle();
      const std::string name = "保存组" + std::to_string(saved_group);
      save_stalls.push_back(bench::StallOf(
          probe, [&] { panel.N5->trigger(); },
          [&] {
            if (!idle() || panel.Timer1->isActive()) return false;
            const QModelIndex root = model.RootIndex();
            for (int row = 0; row < model.rowCount(root); ++row) {
              if (model.Node(model.index(row, 0, root))->Data.Caption == name) return true;
            }
            return false;
          },
          ok));
    }
    db.Execute("delete from t_PhoneList where GroupID >= ?", {kSavedGroupFirstId});

    // 5. The list's edit taking a finished list, and one key typed into it.
    const double edit_only = bench::MedianMs(
        kRuns, [&] { panel.MemoSendList->clear(); },
        [&] {
          panel.MemoSendList->setPlainText(list_text);
          QApplication::processEvents();
        });
    panel.MemoSendList->setCursorPosition(static_cast<int>(list_text.size() / 2));
    const double keystroke = bench::MedianMs(kRuns, [] {}, [&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
      QApplication::sendEvent(panel.MemoSendList, &press);
      QApplication::processEvents();
    });

    verdicts.Holds("every step ended, and every yardstick read or wrote all its rows", ok);
    verdicts.Holds("the root's tick showed its count of numbers", root_shown);
    verdicts.Holds("unticking left the group's customers unticked", ticks_right);
    verdicts.Holds("every save wrote all its customers", saved_all);
    verdicts.TimeRatio("tick the root: 180000 numbers listed once, sorted, shown", root.ours_ms,
                       "sqlite3 select + sort -u, in process", root.yardstick_ms, 3.0);
    verdicts.AtMost("  longest window stall meanwhile", bench::Median(root_stalls), bench::kStallGoalMs, "ms");
    verdicts.TimeRatio("expand a group of 100000 customers until all show", expand.ours_ms,
                       "sqlite3 shell's select of them, in process", expand.yardstick_ms, 2.0);
    verdicts.AtMost("  longest window stall meanwhile", bench::Median(expand_stalls), bench::kStallGoalMs, "ms");
    verdicts.AtMost("tick the expanded 100000-customer group: longest window stall", bench::Median(tick_open),
                    bench::kStallGoalMs, "ms");
    verdicts.AtMost("untick the expanded 100000-customer group: longest window stall", bench::Median(untick_open),
                    bench::kStallGoalMs, "ms");
    verdicts.AtMost("tick the collapsed 100000-customer group: longest window stall", bench::Median(tick_shut),
                    bench::kStallGoalMs, "ms");
    verdicts.AtMost("untick the collapsed 100000-customer group: longest window stall", bench::Median(untick_shut),
                    bench::kStallGoalMs, "ms");
    verdicts.TimeRatio("save 100000 numbers to a new group", save.ours_ms,
                       "sqlite3 inserting the same customers, one transaction", save.yardstick_ms, 2.0);
    verdicts.AtMost("  longest window stall, until the tree shows the group", bench::Median(save_stalls),
                    bench::kStallGoalMs, "ms");
    verdicts.AtMost("the list's edit taking a finished list of 100000 numbers", edit_only, bench::kStallGoalMs,
                    "ms");
    verdicts.AtMost("a key typed into that list", keystroke, bench::kStallGoalMs, "ms");
  }
  return verdicts.ExitStatus();
}
