// The receive page "客户互动" (module 3 of the main window): the tree of
// message boxes on the left with its pop-up menu, and the messages of the
// chosen box on the right, received ones in GridRecv and sent ones in
// GridSend, each with its count line. The window shows and forwards;
// TSmsReceive decides.
//
// A box's messages load on a worker through the grid's model and reach the
// window in chunks; choosing another box replaces a load still running.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/receive/sms_receive.h"
#include "app/receive/sms_reg_setup_dialog.h"
#include "gui/query_rows_model.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QStackedWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

class Dispatcher;

class TfrmSmsReceive : public QWidget {
 public:
  // Dialog hooks left empty get the program's dialogs. The grids' loads
  // run on connections from `open_worker` (normally
  // TDataM::OpenWorkerConnection); `dispatcher` outlives the page.
  TfrmSmsReceive(TSmsReceive::Services services, TQueryRowsModel::Opener open_worker, Dispatcher& dispatcher,
                 QWidget* parent = nullptr);
  ~TfrmSmsReceive() override;

  TSmsReceive& Controller() { return *controller_; }
  // What "互动" hands the plan list; a test may set its hooks.
  TPlanServices& PlanServices() { return plan_services_; }

  // Reads the boxes again and selects the box `select` (the root when it
  // is not shown).
  void Rebuild(std::optional<std::int64_t> select = std::nullopt);
  // Sets the pop-up menu's commands for the selected node.
  void UpdateMenu();
  // Stops a grid load still running (the main window closes).
  void ClosePage();

  // The box a tree node stands for; nullopt for the root.
  static std::optional<std::int64_t> NodeBox(const QTreeWidgetItem* item);
  QTreeWidgetItem* FindBox(std::int64_t id) const;

  QFrame* pnlToolBtn;
  QToolButton* btnRecv;
  QToolButton* btnPlan;
  QToolButton* btnLottery;
  QToolButton* btnTransfer;
  QToolButton* btnReply;
  QToolButton* btnSave;
  QToolButton* btnRefresh;
  QToolButton* btnClear;
  QMenu* popRecv;
  QTreeWidget* TVRecv;
  QMenu* popInfoMgr;
  QAction* nAdd;
  QAction* nDel;
  QAction* nSave;
  QAction* nRefresh;
  QStackedWidget* pnlGrids;
  QWidget* pnlRecv;
  QWidget* pnlSend;
  QWidget* pnlNoGrid;
  QTableView* GridRecv;
  QTableView* GridSend;
  QLabel* lblRecvCount;  // the grids' footers
  QLabel* lblSendCount;
  TQueryRowsModel* RecvModel;
  TQueryRowsModel* SendModel;

 private:
  void OnBoxChosen(QTreeWidgetItem* item);
  void OnAdd();
  void OnDelete();
  void ShowContextMenu(const QPoint& pos);
  QWidget* MakeGrid(TBoxGrid grid, QTableView*& view, TQueryRowsModel*& model, QLabel*& count,
                    TQueryRowsModel::Opener open_worker, Dispatcher& dispatcher);

  std::unique_ptr<TSmsReceive> controller_;
  TPlanServices plan_services_;
};

}  // namespace quillon
