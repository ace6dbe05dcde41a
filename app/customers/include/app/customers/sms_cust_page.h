// "客户管理", the address book: the tree of customer groups on the left,
// the customers of the selected group in the middle and the company
// blacklist on the right, with the tool bar of group and customer commands
// above. The grid's rows are read off the window thread (TQueryRowsModel)
// and long deletes run as batches (TBatchWorker); TSmsCust decides what
// the statements and menus are.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/customers/cust_black_list_panel.h"
#include "app/customers/cust_info.h"
#include "app/customers/sms_cust.h"
#include "gui/desktop.h"
#include "gui/import_openers.h"

class QAction;
class QHeaderView;
class QLabel;
class QMenu;
class QModelIndex;
class QProgressBar;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;

namespace quillon {

class AppContext;
class Dispatcher;
class TBatchWorker;
class TCustGridModel;
class TDataM;
class TGroupTreeModel;
class TQueryRowsModel;
class TSmsCustMoves;

class TfrmSmsCust : public QWidget {
 public:
  struct Services {
    TDataM* Data = nullptr;        // the user database; outlives the page
    AppContext* Context = nullptr;  // flags, card labels, changed flags
    // The main window's navigation lock.
    std::function<void(bool enabled)> SetNavigationEnabled;
    // The numbers, one a line, to the group-send page (module 2), its text
    // emptied.
    std::function<void(const std::string& numbers)> SendToGroupPage;
    // The imports into a group.
    TImportOpeners Openers;
    // Where the grid's layout is kept ("QuillonGrid.ini"); read at creation.
    std::string GridLayoutPath;
    // The blacklist panel's environment; its PersonalSend goes to the host.
    TCustBlackListEnv BlackList;
    std::function<void(QWidget* parent, const std::vector<TImportDataInfo>& rows)> PersonalSend;
    // Whether anything else uses the user database now (sends, imports).
    std::function<bool()> DatabaseInUse;

    // The dialogs; an empty one shows the program's own.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& value, int max_length)>
        InputBox;
    // The query dialog; nullopt when cancelled.
    std::function<std::optional<TCustSearch>()> AskSearch;
    // The card, modal; true when it closed with OK after a save.
    std::function<bool(TCustInfoSetup setup)> ShowCard;
    GridExportHooks Export;
  };

  // The layout is read, the labels loaded and applied; nothing is loaded
  // before the first ShowPage.
  TfrmSmsCust(Services services, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TfrmSmsCust() override;

  TSmsCust& Controller() { return controller_; }
  TQueryRowsModel& Rows() { return *rows_; }
  TGroupTreeModel& Groups() { return *groups_; }
  TCustBlackListPanel& BlackListPanel() { return *panel_; }
  // Copying and moving customers, the drags, the imports (its dialogs
  // replaceable).
  TSmsCustMoves& Moves() { return *moves_; }

  // At every switch to the page: the first starts the load (after 100 ms);
  // later ones reload the groups when other pages changed customers.
  void ShowPage(bool customer_data_changed);
  // Before the main window frees the page: stops the load and any batch.
  void ClosePage();
  // The grid's header, whose layout the main window stores at exit.
  QHeaderView& GridHeader() const;

  // The tree.
  void RefreshGroups();
  // Reloads the grid for the selected node.
  void RefreshCustomerGrid();
  // Selects the group (reloading the groups first when other pages changed
  // customers) and loads its grid.
  void SelectGroupById(int id);
  // The group id of the selected node; nullopt when none is selected.
  std::optional<int> SelectedGroup() const;
  bool Loading() const;
  bool BatchRunning() const;

  // The commands.
  void AddGroup();
  void RenameGroup();
  void DeleteGroup();
  void NewCustomer();
  void EditCustomer(bool view_only = false);
  void DeleteSelected();
  void DeleteAll();
  void Search();
  void SendGroup();
  void SendRecord();
  void SaveToExcel();
  // Re-captions the grid's columns from the card labels.
  void ApplyLabels();
  // Shows the menus' state as their opening would set it.
  void UpdateGridMenu();
  void UpdateGroupMenu();

  // The copy and move of customers, the imports and the ID-card analysis
  // plug in here; until they do, their menu items stay disabled.
  std::function<void(bool copy)> MoveOrCopySelected;
  std::function<void()> NumberImport, ExcelImport, OlderImport, AccessImport, CertAnalysis;
  // Enables the items of the hooks set above.
  void UpdateHookItems();

  // Tool bar.
  QWidget* pnlTop;
  QToolButton *btnNew, *btnImport, *btnDelete, *btngroup, *btnSend, *btnMove, *btnfind, *btnedit, *btnSave, *btnUp,
      *btnDown;
  QMenu *popAddNew, *popImport, *popdelete, *popgroup, *Popsend, *popcxgrid;
  QAction *popNewCust, *popNewGroup;
  QAction *popNumImport, *popExcelImport, *popOlderImport, *popAccessImport;
  QAction *popDelSel, *popDelAll;
  QAction *grpNewCust, *grpAdd, *grpDelete, *grpRename, *grpRefresh, *grpSend;
  QAction *sendRecord, *sendPersonal, *sendGroup;
  QAction *cxSendRecord, *cxNewCust, *cxEdit, *cxDelSel, *cxDelAll, *cxRefresh, *cxMove, *cxCopy, *cxCert, *cxView;
  QMenu* cxChangeGroup;  // "更改所属组"
  // Body.
  QSplitter* splitter;
  QTreeView* TWGroup;
  QTableView* cxGrid;
  QLabel* lbFooter;
  TCustBlackListPanel* panel_ = nullptr;
  QLabel* lbLoadInfo;
  QProgressBar* pbDispose;
  QTimer* TimerCustLoad;

 private:
  friend class TSmsCustMoves;
  int Ask(const std::string& text, int preset, int icon = 0);
  void Alert(const std::string& text) { Ask(text, 0, 0); }
  void FirstLoad();
  // LoadGroupTree with the lookup names; navigation off meanwhile.
  void ReloadTree();
  // The names the grid's "组名" shows.
  void ReloadNames();
  void SelectNode(const QModelIndex& index);
  void SelectFirstGroup();
  // A click on a node: its customers are loaded unless the grid holds them
  // already (after a search it holds the search's).
  void NodeClicked(const QModelIndex& index);
  // Loads the grid with `sql`: the customers of `group`, or (nullopt) a
  // search's.
  void LoadGrid(const std::string& sql, db::Values values, const QString& info, std::optional<int> group);
  // Loads the grid's rows again from its statement, for the same view.
  void ReloadGrid();
  // Stops a load under way; the grid is then incomplete until ReloadGrid.
  void StopGrid();
  void GridLoadEnded(bool complete);
  // Runs `command` now, or once the grid's load has ended; a command that
  // waits runs only if the grid then shows what it showed when the command
  // was given (the same group's customers, or the same search's), and is
  // dropped otherwise.
  void WhenLoaded(std::function<void()> command);
  void RowsCame(int first, int last);
  void ShowFooter();
  // Marks customers changed for the other pages and the upload.
  void DataChanged();
  // Runs `work` on a worker in one transaction, the progress bar showing.
  void RunBatch(std::function<int(db::Connection&)> work, std::function<void(bool ok)> done);
  std::vector<int> SelectedRows() const;
  int FocusedRow() const;
  QModelIndex SelectedNode() const;
  void ShowColumnMenu(const QPoint& pos);

  Services services_;
  TSmsCust controller_;
  TGroupTreeModel* groups_ = nullptr;
  TQueryRowsModel* rows_ = nullptr;
  TCustGridModel* grid_model_ = nullptr;
  std::unique_ptr<TBatchWorker> batch_;
  std::unique_ptr<TSmsCustMoves> moves_;
  // What the grid shows: one group's customers or one search's rows, and
  // the statement that loads them. `View` changes with every other group
  // and every search, not with a reload of the same rows.
  struct TGridSource {
    std::uint64_t View = 0;
    std::optional<int> Group;  // nullopt: a search's rows
    std::string Sql;
    db::Values Values;
    QString Info;
  };
  TGridSource grid_;
  bool grid_cut_ = false;  // a load was stopped part-way: the grid lacks rows
  struct TWaiting {
    std::uint64_t View;
    std::function<void()> Command;
  };
  std::vector<TWaiting> when_loaded_;
  std::vector<std::string> fields_, captions_;  // the grid's columns
  int named_rows_ = 0;  // rows whose cust_name is not NULL
  int name_field_ = -1;
  bool first_show_ = true;
  bool closed_ = false;
  bool selecting_ = false;  // a selection made by the page loads its grid itself
};

}  // namespace quillon
