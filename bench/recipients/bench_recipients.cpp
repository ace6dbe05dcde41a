// bench_recipients: the recipient panel of the group-send page over an
// address book of 100000 customers in 200 groups, one number in ten shared
// by two customers.
//
//  1. Ticking the root "所有客户": every number read, appended to the list,
//     de-duplicated (sorted) and shown in the list's edit. Against it, the
//     sqlite3 shell selects the numbers and pipes them into
//     `LC_ALL=C sort -u`, written to /dev/null.
//     Also printed: the list's edit taking the finished list, and one key
//     typed into it.
//  2. Expanding a group of 10000 customers: its customer nodes read and
//     shown in the tree. Against it, the sqlite3 shell prints the same
//     select to /dev/null.
//
// Each time is the median of 3 runs, all in this run; the shell's times
// include starting the processes. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
//
//   bench_recipients     (exit status 1 when a ratio is above 3)
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/db/data_module.h"
#include "core/db/group_tree.h"
#include "core/ui/dispatcher.h"
#include "gui/group_tree_model.h"
#include "gui/line_list_edit.h"
#include "pages/recipient_panel.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr double kMaxRatio = 3.0;
constexpr int kRuns = 3;
constexpr int kCustomers = 100000;
constexpr int kGroups = 200;
constexpr int kBigGroup = 1;
constexpr int kBigGroupCustomers = 10000;
constexpr int kDistinctNumbers = kCustomers * 9 / 10;

QModelIndex GroupIndex(TGroupTreeModel& model, int id) {
  const QModelIndex root = model.RootIndex();
  for (int row = 0; row < model.rowCount(root); ++row) {
    const QModelIndex index = model.index(row, 0, root);
    if (model.Node(index)->Data.ID == std::to_string(id)) return index;
  }
  return {};
}

// Counts the paints of a widget: the list is shown once its view has
// painted after it was filled.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

int Report(const char* what, double ours, const char* shell_what, double shell) {
  const double ratio = ours / shell;
  std::printf("%-58s %8.2f ms\n", what, ours);
  std::printf("%-58s %8.2f ms\n", shell_what, shell);
  std::printf("ratio %.2f %s\n", ratio, ratio <= kMaxRatio ? "(ok)" : "(ABOVE 3)");
  return ratio <= kMaxRatio ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);

  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const std::string user = (home / "user").string() + "/";
  int status = 0;
  {
    TDataM data(user, home.string() + "/");
    if (!data.ExtractDbTemplate() || !data.OpenDatabase(data.ASQLite3DB(), TDataM::kUserDbName, false)) return 2;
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
        insert.BindAll({g, "客户" + std::to_string(i), std::to_string(13000000000LL + i % kDistinctNumbers)});
        insert.Execute();
      }
      tx.Commit();
    }
    db.Checkpoint();

    QueueDispatcher window;
    TRecipientList::Services services;
    services.Data = &data;
    TRecipientPanel panel(GroupSendRecipients(), std::move(services), {}, window);
    panel.resize(400, 700);
    panel.show();
    panel.StartTreeLoad();
    panel.LoadTree();

    // 1. The root ticked, from an empty list each time.
    TGroupTreeModel& model = panel.TreeModel();
    PaintCounter list_paints;
    panel.MemoSendList->viewport()->installEventFilter(&list_paints);
    int lines = 0;
    bool shown_each_time = true;
    const double tick = bench::MedianMs(
        kRuns,
        [&] {
          model.SetNodeChecked(model.RootIndex(), false);
          panel.MemoSendList->clear();
          QApplication::processEvents();
          list_paints.paints = 0;
        },
        [&] {
          model.setData(model.RootIndex(), Qt::Checked, Qt::CheckStateRole);
          QApplication::processEvents();
          lines = panel.MemoSendList->lineCount();
          shown_each_time = shown_each_time && list_paints.paints > 0 &&
                            panel.lbListCount->text() == QStringLiteral("已选客户: %1").arg(kDistinctNumbers);
        });
    // Of that, the list's edit taking the finished list and showing it.
    const QString finished = panel.MemoSendList->toPlainText();
    const double edit_only = bench::MedianMs(
        kRuns, [&] { panel.MemoSendList->clear(); },
        [&] {
          panel.MemoSendList->setPlainText(finished);
          QApplication::processEvents();
        });
    // A digit typed in the middle of the full list, until it shows with
    // the count: what each key costs a user editing a long list.
    panel.MemoSendList->setCursorPosition(static_cast<int>(finished.size() / 2));
    const double keystroke = bench::MedianMs(kRuns, [] {}, [&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
      QApplication::sendEvent(panel.MemoSendList, &press);
      QApplication::processEvents();
    });
    if (lines != kDistinctNumbers) {
      std::fprintf(stderr, "the list holds %d lines, not %d\n", lines, kDistinctNumbers);
      status = 2;
    }
    if (!shown_each_time) {
      std::fprintf(stderr, "the list was not painted, or its count not shown, after a tick\n");
      status = 2;
    }
    const std::string db_file = user + TDataM::kUserDbName;
    bool shell_ok = true;
    const double sorted = bench::MedianMs(kRuns, [] {}, [&] {
      shell_ok = bench::RunQuiet({"sh", "-c",
                                  "sqlite3 '" + db_file + "' 'select PhoneNum from t_PhoneList' | LC_ALL=C sort -u"}) &&
                 shell_ok;
    });

    // 2. The big group expanded, from a tree loaded afresh each time.
    int shown = 0;
    const double expand = bench::MedianMs(
        kRuns, [&] { panel.LoadTree(); },
        [&] {
          const QModelIndex big = GroupIndex(model, kBigGroup);
          panel.TWGroup->expand(big);
          QApplication::processEvents();
          shown = model.rowCount(big);
        });
    if (shown != kBigGroupCustomers) {
      std::fprintf(stderr, "the group shows %d customers, not %d\n", shown, kBigGroupCustomers);
      status = 2;
    }
    const double select = bench::MedianMs(kRuns, [] {}, [&] {
      shell_ok = bench::RunSqliteShell(db_file, "select id, Cust_Name, GroupID, PhoneNum from t_PhoneList where "
                                                "GroupID = " + std::to_string(kBigGroup) + " order by id") &&
                 shell_ok;
    });
    if (!shell_ok) {
      std::fprintf(stderr, "the sqlite3 shell failed\n");
      status = 2;
    }
    const int first = Report("tick the root: 100000 numbers listed, de-duplicated, shown", tick,
                             "sqlite3 shell | LC_ALL=C sort -u, the same numbers", sorted);
    std::printf("%-58s %8.2f ms\n", "  of which the list's edit taking the finished list", edit_only);
    std::printf("%-58s %8.2f ms\n", "a key typed into the list of 90000 numbers", keystroke);
    const int second = Report("expand a group of 10000 customers", expand, "sqlite3 shell, the same select", select);
    if (status == 0 && (first || second)) status = 1;
  }
  fs::remove_all(home);
  return status;
}
