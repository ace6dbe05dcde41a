/*
 * Runs the customer page: a group tree on the left, a customer grid in the middle and the
 * blacklist panel on the right, under a tool bar of pop-up menus. Choosing a tree node builds that
 * group's statement and hands it to TQueryRowsModel, which fills the grid in pieces.
 * TCustGridModel sits between those rows and the table: it puts group names in place of group ids,
 * shows the label captions, and lets rows be dragged out as customer-row data. The grid_ record,
 * grid_cut_ and when_loaded_ hold commands back until the rows they act on are fully loaded, and
 * writes run on a TBatchWorker through RunBatch. The first ShowPage call starts the first load
 * from a timer, ClosePage stops all work, and the destructor ends the moves before the batch.
 */
#include "app/customers/sms_cust_page.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

#include "app/customers/cust_info_dialog.h"
#include "app/customers/customer_drag.h"
#include "app/customers/sms_cust_page_moves.h"
#include "app/customers/sms_query_dialog.h"
#include "core/config/app_context.h"
#include "core/config/strings.h"
#include "core/db/customer_store.h"
#include "core/db/customer_table.h"
#include "core/db/data_module.h"
#include "core/db/group_tree.h"
#include "core/db/user_files.h"
#include "gui/batch_worker.h"
#include "gui/grid_layout.h"
#include "gui/group_tree_model.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/query_rows_model.h"
#include "gui/widget_text.h"

namespace quillon {

namespace {

constexpr int kGroupColumn = kCustGroupColumn;
constexpr int kIdColumn = kCustIdColumn;
// Section name under which RestoreGridLayout looks up the saved header layout of the grid.
constexpr const char* kLayoutSection = "CustGrid";

// Replaces only the first "%s" and returns the format unchanged if it has none; for example,
// format "a%sb%s" with value "X" gives "aXb%s".
std::string Fmt(const char* format, std::string_view value) {
  std::string text = format;
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// The grid's face over the rows: the group's name in "组名" and the
// captions the card labels give.
class TCustGridModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // Repaints only the group column across all rows, so the names show without a reload; an empty
  // model emits nothing.
  void SetGroupNames(std::unordered_map<std::int64_t, QString> names) {
    names_ = std::move(names);
    if (rowCount() > 0) emit dataChanged(index(0, kGroupColumn), index(rowCount() - 1, kGroupColumn));
  }
  // An empty caption list emits nothing, and headerData then falls back to the source's captions
  // for every section.
  void SetCaptions(std::vector<QString> captions) {
    captions_ = std::move(captions);
    if (!captions_.empty()) emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(captions_.size()) - 1);
  }

  // The group column holds a group id. If it converts to an integer that is a key of names_, the
  // name is shown; otherwise the raw value is. For example, id 7 with names_ {7: "A"} shows "A",
  // and id 9 with no entry shows 9.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == kGroupColumn) {
      const QVariant id = QIdentityProxyModel::data(index, role);
      bool ok = false;
      const auto found = names_.find(id.toLongLong(&ok));
      return ok && found != names_.end() ? QVariant(found->second) : id;
    }
    return QIdentityProxyModel::data(index, role);
  }
  // Rows leave the grid in a drag as the customer rows the blacklist panel
  // (and a group of the tree) take, in grid order.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Every valid cell can start a drag; the table is set to DragOnly, so nothing is dropped back
    // on it.
    return QIdentityProxyModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
  }
  QStringList mimeTypes() const override { return {QString::fromLatin1(kCustomerRowsMime)}; }
  // The static_cast holds only because the constructor makes rows_, a TQueryRowsModel, the source
  // of this proxy.
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    return CustomerRowsData(*static_cast<const TQueryRowsModel*>(sourceModel()), indexes);
  }
  // Captions apply only to horizontal display text, and only for sections within captions_; every
  // other request goes to the source.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(captions_.size())) {
      return captions_[static_cast<std::size_t>(section)];
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
  }

 private:
  // Group id to display name, rebuilt whole by ReloadNames.
  std::unordered_map<std::int64_t, QString> names_;
  // One caption per grid column, in column order, built by ApplyLabels.
  std::vector<QString> captions_;
};

namespace {

// A text-only, flat button at least 56 pixels wide. With a menu it uses InstantPopup, so a click
// opens the menu at once instead of needing the arrow.
QToolButton* ToolButton(QWidget* parent, const char* name, const char* caption, QMenu* menu = nullptr) {
  auto* b = Named(new QToolButton(parent), name);
  b->setText(QString::fromUtf8(caption));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  b->setMinimumWidth(56);
  if (menu) {
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
  }
  return b;
}

// Items added with visible false stay connected to their handlers but are not shown.
QAction* Item(QMenu* menu, const char* name, const char* caption, bool visible = true) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(QString::fromLatin1(name));
  a->setVisible(visible);
  return a;
}

}  // namespace

// Any service left empty by the caller is filled first with a default backed by this widget's
// dialogs, because the lambdas and the panel built below call them without checking.
TfrmSmsCust::TfrmSmsCust(Services services, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("frmSmsCust"));
  setWindowTitle(QStringLiteral("客户管理"));
  if (!services_.MsgBox) {
    services_.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!services_.InputBox) {
    // The value goes both ways: it seeds the box, and it is overwritten only on acceptance. A
    // cancel returns false and leaves the value as it was.
    services_.InputBox = [this](const std::string& caption, const std::string& prompt, std::string& value,
                                int max_length) {
      QString text = Q(value);
      if (!quillon::InputBox(Q(caption), Q(prompt), text, max_length, false, this)) return false;
      value = S(text);
      return true;
    };
  }
  if (!services_.AskSearch) {
    // A cancelled query dialog yields nullopt, and Search then loads nothing.
    services_.AskSearch = [this]() -> std::optional<TCustSearch> {
      TfrmSmsQuery dialog(this);
      if (dialog.exec() != QDialog::Accepted) return std::nullopt;
      const TSmsQuery q = dialog.Query();
      return TCustSearch{q.CustName, q.Mobile, q.Precise};
    };
  }
  // The card default needs both a context and a data module; without them ShowCard stays empty,
  // and NewCustomer and EditCustomer return at once.
  if (!services_.ShowCard && services_.Context && services_.Data) {
    services_.ShowCard = [this](TCustInfoSetup setup) {
      return ShowCustomerCard(this, *services_.Context, *services_.Data, std::move(setup));
    };
  }
  TDataM* data = services_.Data;
  // Connection factory shared by the row model and the batch worker. Without a data module it
  // throws instead of returning a connection.
  auto open = [data]() -> db::Connection {
    if (!data) throw std::runtime_error("用户数据库未打开");
    return data->OpenWorkerConnection();
  };
  // Clears the cancel flag that ClosePage sets, so batches of a page opened again are not
  // cancelled from the start.
  if (services_.Context) services_.Context->flags().CustomerBatchCancel = false;

  // The tool bar.
  pnlTop = Named(new QWidget(this), "pnlTop");
  popAddNew = Named(new QMenu(this), "popAddNew");
  popNewCust = Item(popAddNew, "popNewCust", "新建客户");
  popNewGroup = Item(popAddNew, "popNewGroup", "新建分组");
  popImport = Named(new QMenu(this), "popImport");
  popNumImport = Item(popImport, "popNumImport", "只导入号码");
  popExcelImport = Item(popImport, "popExcelImport", "Excel导入");
  // The two legacy imports are hidden but still wired to their hooks below.
  popOlderImport = Item(popImport, "popOlderImport", "Brenlo1.0导入", false);
  popAccessImport = Item(popImport, "popAccessImport", "Sarvane企业版导入", false);
  popdelete = Named(new QMenu(this), "popdelete");
  popDelSel = Item(popdelete, "popDelSel", "删除选中记录");
  popDelAll = Item(popdelete, "popDelAll", "删除全部记录");
  popgroup = Named(new QMenu(this), "popgroup");
  grpNewCust = Item(popgroup, "grpNewCust", "新建客户", false);
  grpAdd = Item(popgroup, "grpAdd", "添加组");
  grpDelete = Item(popgroup, "grpDelete", "删除组");
  grpRename = Item(popgroup, "grpRename", "更改组名称");
  grpRefresh = Item(popgroup, "grpRefresh", "刷新");
  grpSend = Item(popgroup, "grpSend", "向该组群发送短信");
  Item(popgroup, "grpHidden1", "-", false);
  Item(popgroup, "grpHidden2", "-", false);
  Popsend = Named(new QMenu(this), "Popsend");
  sendRecord = Item(Popsend, "sendRecord", "发送普通短信");
  sendPersonal = Item(Popsend, "sendPersonal", "发送个性化短信", false);
  sendGroup = Item(Popsend, "sendGroup", "向该组群发送短信");

  btnNew = ToolButton(pnlTop, "btnNew", "新建", popAddNew);
  btnImport = ToolButton(pnlTop, "btnImport", "导入", popImport);
  btnDelete = ToolButton(pnlTop, "btnDelete", "删除", popdelete);
  btngroup = ToolButton(pnlTop, "btngroup", "组操作", popgroup);
  btnSend = ToolButton(pnlTop, "btnSend", "发送", Popsend);
  btnMove = ToolButton(pnlTop, "btnMove", "移动");
  btnfind = ToolButton(pnlTop, "btnfind", "搜索");
  btnedit = ToolButton(pnlTop, "btnedit", "编辑");
  btnSave = ToolButton(pnlTop, "btnSave", "另存");
  btnUp = ToolButton(pnlTop, "btnUp", "上传");
  btnDown = ToolButton(pnlTop, "btnDown", "下载");
  // Upload and download only forward to the blacklist panel and start hidden.
  btnUp->setVisible(false);
  btnDown->setVisible(false);
  auto* bar = new QHBoxLayout(pnlTop);
  bar->setContentsMargins(4, 2, 4, 2);
  for (QToolButton* b : {btnNew, btnImport, btnDelete, btngroup, btnSend, btnMove, btnfind, btnedit, btnSave, btnUp,
                         btnDown}) {
    bar->addWidget(b);
  }
  bar->addStretch(1);

  // The tree, the grid and the blacklist.
  splitter = Named(new QSplitter(Qt::Horizontal, this), "splitter");
  TWGroup = Named(new QTreeView(splitter), "TWGroup");
  // The tree model is owned by this page. ReloadTree fills it, and the grid follows whichever node
  // is current.
  groups_ = new TGroupTreeModel(this);
  TWGroup->setModel(groups_);
  TWGroup->setHeaderHidden(true);
  TWGroup->setContextMenuPolicy(Qt::CustomContextMenu);
  TWGroup->setMinimumWidth(160);

  auto* middle = new QWidget(splitter);
  auto* middle_layout = new QVBoxLayout(middle);
  middle_layout->setContentsMargins(0, 0, 0, 0);
  middle_layout->setSpacing(0);
  cxGrid = Named(new QTableView(middle), "cxGrid");
  // The row model loads in pieces through the worker connection. It signals rowsInserted as rows
  // arrive, then loaded or failed.
  rows_ = new TQueryRowsModel(open, dispatcher, this);
  std::vector<TQueryRowsModel::Column> columns;
  // fields_ and captions_ stay parallel to the grid columns, so ApplyLabels can swap captions by
  // position.
  for (const TCustGridColumn& c : CustGridColumns()) {
    fields_.emplace_back(c.Field);
    captions_.emplace_back(c.Caption);
    columns.push_back({c.Field, QString::fromUtf8(c.Caption)});
  }
  rows_->SetColumns(std::move(columns));
  grid_model_ = new TCustGridModel(this);
  // Rows flow from rows_ through grid_model_ into cxGrid; column indexes are the same in all
  // three.
  grid_model_->setSourceModel(rows_);
  cxGrid->setModel(grid_model_);
  cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  cxGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cxGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  cxGrid->setDragEnabled(true);
  cxGrid->setDragDropMode(QAbstractItemView::DragOnly);
  cxGrid->verticalHeader()->setVisible(false);
  cxGrid->verticalHeader()->setDefaultSectionSize(22);
  cxGrid->horizontalHeader()->setSectionsMovable(true);
  cxGrid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  cxGrid->horizontalHeader()->setDefaultSectionSize(90);
  // Fixed widths: measuring 100000 rows would hold the window.
  constexpr int kWidths[] = {80, 72, 100, 44, 84, 130, 100, 130, 150, 150, 150, 40, 90, 90, 90, 90, 90};
  // Seventeen fixed widths are applied by position; any column past them keeps the default of 90.
  for (int c = 0; c < static_cast<int>(std::size(kWidths)); ++c) cxGrid->setColumnWidth(c, kWidths[c]);
  // The group column starts hidden but can be shown from the header menu; the id column is never
  // offered there.
  cxGrid->setColumnHidden(kGroupColumn, true);
  cxGrid->setColumnHidden(kIdColumn, true);
  if (!services_.GridLayoutPath.empty()) {
    RestoreGridLayout(*cxGrid->horizontalHeader(), services_.GridLayoutPath, kLayoutSection);
  }
  // The restored layout may show any column, so the id column is hidden again after it; the group
  // column is not.
  cxGrid->setColumnHidden(kIdColumn, true);
  lbFooter = Named(new QLabel(middle), "lbFooter");
  lbFooter->setContentsMargins(6, 2, 6, 2);
  middle_layout->addWidget(cxGrid, 1);
  middle_layout->addWidget(lbFooter);

  popcxgrid = Named(new QMenu(this), "popcxgrid");
  cxSendRecord = Item(popcxgrid, "cxSendRecord", "向该客户发送短信");
  cxNewCust = Item(popcxgrid, "cxNewCust", "新建客户");
  cxEdit = Item(popcxgrid, "cxEdit", "编辑当前客户");
  cxDelSel = Item(popcxgrid, "cxDelSel", "删除选中客户");
  cxDelAll = Item(popcxgrid, "cxDelAll", "删除整组客户信息");
  cxRefresh = Item(popcxgrid, "cxRefresh", "刷新");
  // Move and copy share this sub-menu, which UpdateHookItems enables only when a hook is set and
  // rows exist.
  cxChangeGroup = Named(popcxgrid->addMenu(QStringLiteral("更改所属组")), "cxChangeGroup");
  cxMove = Item(cxChangeGroup, "cxMove", "移动");
  cxCopy = Item(cxChangeGroup, "cxCopy", "复制");
  cxCert = Item(popcxgrid, "cxCert", "身份证号批量分析");
  cxView = Item(popcxgrid, "cxView", "查看客户属性");
  Item(popcxgrid, "cxHidden1", "-", false);
  Item(popcxgrid, "cxHidden2", "-", false);

  // Callbacks the blacklist panel uses to reach the page, the group page and the database state.
  TCustBlackListHost host;
  host.SendToGroupPage = [this](const std::string& numbers) {
    if (services_.SendToGroupPage) services_.SendToGroupPage(numbers);
  };
  host.ShowRootAndReloadGroups = [this] { RefreshGroups(); };
  host.StopDatabaseWork = [this] {
    // The database is about to be replaced: what waited for the grid acts
    // on nothing, and the groups (with a grid) are loaded again afterwards.
    StopGrid();
    grid_cut_ = false;
    when_loaded_.clear();
  };
  // The panel treats the database as busy while the grid loads, a batch or move runs, or the host
  // reports it in use.
  host.DatabaseInUse = [this] {
    return Loading() || BatchRunning() || (services_.DatabaseInUse && services_.DatabaseInUse());
  };
  host.PersonalSend = services_.PersonalSend;
  panel_ = new TCustBlackListPanel(services_.BlackList, std::move(host), splitter);
  splitter->addWidget(TWGroup);
  splitter->addWidget(middle);
  splitter->addWidget(panel_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 0);
  // Initial widths of tree, grid and panel; only the grid takes extra space on resize.
  splitter->setSizes({190, 600, 230});

  lbLoadInfo = Named(new QLabel(this), "lbLoadInfo");
  pbDispose = Named(new QProgressBar(this), "pbDispose");
  pbDispose->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(pnlTop);
  layout->addWidget(splitter, 1);
  layout->addWidget(lbLoadInfo);
  layout->addWidget(pbDispose);

  // The single-shot 100 ms timer runs FirstLoad from the event loop after ShowPage has returned.
  TimerCustLoad = Named(new QTimer(this), "TimerCustLoad");
  TimerCustLoad->setSingleShot(true);
  TimerCustLoad->setInterval(100);
  connect(TimerCustLoad, &QTimer::timeout, this, [this] { FirstLoad(); });

  // Without a data module there is no batch worker, and RunBatch and DeleteSelected do nothing.
  if (data) batch_ = std::make_unique<TBatchWorker>(open, dispatcher, "客户管理批量操作");

  // Wiring.
  connect(popNewCust, &QAction::triggered, this, [this] { NewCustomer(); });
  connect(grpNewCust, &QAction::triggered, this, [this] { NewCustomer(); });
  connect(cxNewCust, &QAction::triggered, this, [this] { NewCustomer(); });
  connect(popNewGroup, &QAction::triggered, this, [this] { AddGroup(); });
  connect(grpAdd, &QAction::triggered, this, [this] { AddGroup(); });
  connect(grpDelete, &QAction::triggered, this, [this] { DeleteGroup(); });
  connect(grpRename, &QAction::triggered, this, [this] { RenameGroup(); });
  connect(grpRefresh, &QAction::triggered, this, [this] { RefreshGroups(); });
  for (QAction* a : {grpSend, sendGroup}) connect(a, &QAction::triggered, this, [this] { SendGroup(); });
  for (QAction* a : {sendRecord, cxSendRecord}) connect(a, &QAction::triggered, this, [this] { SendRecord(); });
  for (QAction* a : {popDelSel, cxDelSel}) connect(a, &QAction::triggered, this, [this] { DeleteSelected(); });
  for (QAction* a : {popDelAll, cxDelAll}) connect(a, &QAction::triggered, this, [this] { DeleteAll(); });
  connect(cxEdit, &QAction::triggered, this, [this] { EditCustomer(false); });
  connect(cxView, &QAction::triggered, this, [this] { EditCustomer(true); });
  connect(cxRefresh, &QAction::triggered, this, [this] { RefreshCustomerGrid(); });
  connect(btnfind, &QToolButton::clicked, this, [this] { Search(); });
  // Editing needs at least one row; FocusedRow then picks the row.
  connect(btnedit, &QToolButton::clicked, this, [this] {
    if (rows_->RowCount() > 0) EditCustomer(false);
  });
  connect(btnSave, &QToolButton::clicked, this, [this] { SaveToExcel(); });
  connect(btnUp, &QToolButton::clicked, this, [this] { panel_->Upload(); });
  connect(btnDown, &QToolButton::clicked, this, [this] { panel_->Download(); });
  // The moves, the imports and the ID-card analysis: through their hooks.
  connect(btnMove, &QToolButton::clicked, this, [this] {
    if (MoveOrCopySelected) MoveOrCopySelected(false);
  });
  connect(cxMove, &QAction::triggered, this, [this] {
    if (MoveOrCopySelected) MoveOrCopySelected(false);
  });
  connect(cxCopy, &QAction::triggered, this, [this] {
    if (MoveOrCopySelected) MoveOrCopySelected(true);
  });
  // Each entry pairs an action with a hook member. The lambda reads the member when triggered, so
  // a hook assigned after construction still takes effect.
  const std::pair<QAction*, std::function<void()> TfrmSmsCust::*> hooked[] = {
      {popNumImport, &TfrmSmsCust::NumberImport}, {popExcelImport, &TfrmSmsCust::ExcelImport},
      {popOlderImport, &TfrmSmsCust::OlderImport}, {popAccessImport, &TfrmSmsCust::AccessImport},
      {cxCert, &TfrmSmsCust::CertAnalysis}};
  for (const auto& [action, hook] : hooked) {
    connect(action, &QAction::triggered, this, [this, hook = hook] {
      if (this->*hook) (this->*hook)();
    });
  }
  // Enables only the items whose hooks are set; it runs again each time the grid or delete menu
  // opens.
  UpdateHookItems();

  // Menus set their enabled state just before they show, from the row count and the controller's
  // rules.
  connect(popcxgrid, &QMenu::aboutToShow, this, [this] { UpdateGridMenu(); });
  connect(popdelete, &QMenu::aboutToShow, this, [this] { UpdateGridMenu(); });
  connect(popgroup, &QMenu::aboutToShow, this, [this] { UpdateGroupMenu(); });
  connect(cxGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { popcxgrid->popup(cxGrid->viewport()->mapToGlobal(pos)); });
  connect(cxGrid->horizontalHeader(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowColumnMenu(pos); });
  connect(cxGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
    if (rows_->RowCount() > 0) EditCustomer(false);
  });
  connect(TWGroup, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A right-button press selects the node under the cursor.
    const QModelIndex at = TWGroup->indexAt(pos);
    if (at.isValid() && at != TWGroup->currentIndex()) TWGroup->setCurrentIndex(at);
    popgroup->popup(TWGroup->viewport()->mapToGlobal(pos));
  });
  // selecting_ is true only while SelectNode moves the current index itself, so that change does
  // not load the grid a second time.
  connect(TWGroup->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!selecting_ && current.isValid()) SelectNode(current);
          });
  // A click on the node already selected changes no current node.
  connect(TWGroup, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { NodeClicked(index); });
  // Counts named customers for the footer as each piece of rows arrives.
  connect(rows_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { RowsCame(first, last); });
  // Both outcomes end the load; only a complete one runs the waiting commands.
  connect(rows_, &TQueryRowsModel::loaded, this, [this](int) { GridLoadEnded(true); });
  connect(rows_, &TQueryRowsModel::failed, this, [this](const QString&) { GridLoadEnded(false); });

  // The card labels, program-wide.
  if (data && services_.Context) {
    TFieldLabels labels;
    if (LoadCardLabels(data->ASQLite3DB(), labels)) services_.Context->FieldLabels().Set(std::move(labels));
  }
  ApplyLabels();
  ShowFooter();
  // Made last, since it takes the fully built page.
  moves_ = std::make_unique<TSmsCustMoves>(*this, dispatcher);
}

TfrmSmsCust::~TfrmSmsCust() {
  // The batches report to the page: they end first.
  moves_.reset();
  batch_.reset();
}

QHeaderView& TfrmSmsCust::GridHeader() const { return *cxGrid->horizontalHeader(); }

int TfrmSmsCust::Ask(const std::string& text, int preset, int icon) { return services_.MsgBox(text, preset, icon); }

// The first call only starts the timer and FirstLoad does the work. Later calls reload the groups
// only if the customer data changed and the first load is no longer pending.
void TfrmSmsCust::ShowPage(bool customer_data_changed) {
  if (first_show_) {
    first_show_ = false;
    TimerCustLoad->start();
    return;
  }
  if (customer_data_changed && !TimerCustLoad->isActive()) RefreshGroups();
}

// closed_ makes LoadGrid and ReloadGrid return from now on. Resetting the batch worker makes
// RunBatch a no-op, and clearing the waiting commands means none of them runs.
void TfrmSmsCust::ClosePage() {
  closed_ = true;
  TimerCustLoad->stop();
  if (services_.Context) services_.Context->flags().CustomerBatchCancel = true;
  when_loaded_.clear();
  rows_->Clear();
  moves_->Close();
  batch_.reset();
}

// The groups' refresh also loads the first group's grid; the blacklist panel queries its own list.
void TfrmSmsCust::FirstLoad() {
  lbLoadInfo->setText(QString::fromUtf8(kLoadingCustomers));
  RefreshGroups();
  panel_->Query();
}

// Reloads the tree and the group names but selects no node, so the grid is left as it was.
void TfrmSmsCust::ReloadTree() {
  if (!services_.Data) return;
  db::Connection& db = services_.Data->ASQLite3DB();
  groups_->LoadGroupTree(db, false);
  ReloadNames();
}

// Navigation is off while the tree is rebuilt. The root is expanded and its first group selected,
// which starts that group's grid load.
void TfrmSmsCust::RefreshGroups() {
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(false);
  ReloadTree();
  if (groups_->rowCount(groups_->RootIndex()) > 0) {
    TWGroup->expand(groups_->RootIndex());
    SelectFirstGroup();
  }
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(true);
  // A grid load started above keeps its message; otherwise the message is cleared.
  if (!Loading()) lbLoadInfo->clear();
}

// With no group under the root, the root itself is selected.
void TfrmSmsCust::SelectFirstGroup() {
  const QModelIndex root = groups_->RootIndex();
  const QModelIndex first = groups_->index(0, 0, root);
  SelectNode(first.isValid() ? first : root);
}

// Moves the tree's current index, loads the grid for that node's group under a message naming it,
// and tells the controller a group is shown.
void TfrmSmsCust::SelectNode(const QModelIndex& index) {
  if (!index.isValid()) return;
  selecting_ = true;
  TWGroup->setCurrentIndex(index);
  selecting_ = false;
  const TTreeNode* node = groups_->Node(index);
  const int group = GroupIdOf(node->Data.ID);
  const TCustStatement st = GridStatement(group);
  LoadGrid(st.Sql, st.Values, Q(Fmt(kLoadingGroupFormat, node->Data.Caption)), group);
  controller_.GroupLoaded();
}

// A click that changes the node is handled by currentChanged, so only clicks on the current node
// reach the check. The grid reloads if it holds another group or a search, was cut short, or the
// controller is in search mode.
void TfrmSmsCust::NodeClicked(const QModelIndex& index) {
  const TTreeNode* node = groups_->Node(index);
  if (!node || index != TWGroup->currentIndex()) return;
  const bool holds_group = grid_.Group == GroupIdOf(node->Data.ID) && !grid_cut_;
  if (!holds_group || controller_.SearchMode()) SelectNode(index);
}

// Reloading the same group keeps the view number, so commands waiting on the grid still run after
// this load.
void TfrmSmsCust::RefreshCustomerGrid() {
  const QModelIndex node = SelectedNode();
  if (node.isValid()) SelectNode(node);
}

void TfrmSmsCust::SelectGroupById(int id) {
  // The root's grid (every customer) is not loaded on the way: the wanted
  // group's follows at once.
  if (services_.Context && services_.Context->TakeCustomerDataChanged(AppContext::TreePage::kAddressBook)) {
    RefreshGroups();
  }
  // Depth-first walk: children are pushed last-first, so nodes are visited top to bottom. IDs are
  // compared as decimal text, and a missing id selects nothing.
  const std::string wanted = std::to_string(id);
  std::vector<QModelIndex> todo{groups_->RootIndex()};
  while (!todo.empty()) {
    const QModelIndex at = todo.back();
    todo.pop_back();
    if (!at.isValid()) continue;
    if (groups_->Node(at)->Data.ID == wanted) {
      TWGroup->scrollTo(at);
      SelectNode(at);
      return;
    }
    for (int r = groups_->rowCount(at) - 1; r >= 0; --r) todo.push_back(groups_->index(r, 0, at));
  }
}

// An index with no node behind it counts as no selection.
QModelIndex TfrmSmsCust::SelectedNode() const {
  const QModelIndex current = TWGroup->currentIndex();
  return groups_->Node(current) ? current : QModelIndex();
}

std::optional<int> TfrmSmsCust::SelectedGroup() const {
  const QModelIndex node = SelectedNode();
  if (!node.isValid()) return std::nullopt;
  return GroupIdOf(groups_->Node(node)->Data.ID);
}

bool TfrmSmsCust::Loading() const { return rows_->IsLoading(); }
// Either worker still running counts as a batch.
bool TfrmSmsCust::BatchRunning() const { return (batch_ && batch_->Running()) || (moves_ && moves_->Running()); }

// The view number goes up when the group changes and on every search. For example, reloading group
// 3 keeps the view; then loading group 4 or a search raises it by one.
void TfrmSmsCust::LoadGrid(const std::string& sql, db::Values values, const QString& info,
                           std::optional<int> group) {
  if (closed_) return;
  // Another group, or any search, is another view: what waited for the
  // rows shown so far will not act on these.
  if (!group || group != grid_.Group) ++grid_.View;
  grid_.Group = group;
  grid_.Sql = sql;
  grid_.Values = std::move(values);
  grid_.Info = info;
  ReloadGrid();
}

// Clears the count and the cached name field, which RowsCame fills again as the new rows arrive.
void TfrmSmsCust::ReloadGrid() {
  if (closed_) return;
  grid_cut_ = false;
  lbLoadInfo->setText(grid_.Info);
  cxGrid->setCursor(Qt::BusyCursor);
  named_rows_ = 0;
  name_field_ = -1;
  rows_->Load(grid_.Sql, grid_.Values);
  ShowFooter();
}

// Does nothing when no load runs. Otherwise grid_cut_ marks the rows as partial, so WhenLoaded
// holds commands back and NodeClicked reloads.
void TfrmSmsCust::StopGrid() {
  if (!Loading()) return;
  rows_->Stop();
  grid_cut_ = true;
  lbLoadInfo->clear();
  cxGrid->unsetCursor();
}

// Focuses column 1 of the first row when no cell is current.
void TfrmSmsCust::GridLoadEnded(bool complete) {
  lbLoadInfo->clear();
  cxGrid->unsetCursor();
  ShowFooter();
  if (rows_->RowCount() > 0 && !cxGrid->currentIndex().isValid()) {
    cxGrid->setCurrentIndex(grid_model_->index(0, 1));
  }
  // A command acts on the rows it was given for, all of them, or not at all.
  auto waiting = std::move(when_loaded_);
  when_loaded_.clear();
  if (!complete) return;
  for (TWaiting& w : waiting) {
    if (w.View == grid_.View) w.Command();
  }
}

// A command runs at once on a finished, whole grid; otherwise it waits, tagged with the current
// view.
void TfrmSmsCust::WhenLoaded(std::function<void()> command) {
  if (Loading() || grid_cut_) {
    when_loaded_.push_back({grid_.View, std::move(command)});
  } else {
    command();
  }
}

// The name column is looked up on the first arrival after each load. If the column is absent the
// count stays zero, and rows whose name is null are not counted.
void TfrmSmsCust::RowsCame(int first, int last) {
  if (name_field_ < 0) name_field_ = rows_->FieldIndex("cust_name");
  if (name_field_ < 0) return;
  for (int r = first; r <= last; ++r) named_rows_ += rows_->Field(r, name_field_).has_value();
  ShowFooter();
}

void TfrmSmsCust::ShowFooter() { lbFooter->setText(QStringLiteral("客户数：%1").arg(named_rows_)); }

// Captions come from the column defaults, overlaid with the context's labels when a context
// exists.
void TfrmSmsCust::ApplyLabels() {
  TFieldLabels labels;
  if (services_.Context) labels = services_.Context->FieldLabels().Snapshot();
  std::vector<QString> captions;
  for (const std::string& c : LabelledCaptions(fields_, captions_, labels)) captions.push_back(Q(c));
  grid_model_->SetCaptions(std::move(captions));
}

// Sets the changed flag for the other pages, then takes back this page's own share of it at once.
void TfrmSmsCust::DataChanged() {
  if (services_.Context) {
    services_.Context->SetCustomerDataChanged(true);
    // This page shows the change already.
    services_.Context->TakeCustomerDataChanged(AppContext::TreePage::kAddressBook);
  }
  if (services_.Data) TUserFiles(services_.Data->UserDir()).FlagCustomerUpload(services_.Data->ASQLite3DB());
}

// Row numbers of the selected rows, ascending, whatever order they were picked in.
std::vector<int> TfrmSmsCust::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : cxGrid->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Returns -1 when no cell is current or the current row is past the loaded rows.
int TfrmSmsCust::FocusedRow() const {
  const int row = cxGrid->currentIndex().row();
  return row >= 0 && row < rows_->RowCount() ? row : -1;
}

// Every grid-menu item first gets the row rule, then the delete-all and new-customer items get
// their own rules.
void TfrmSmsCust::UpdateGridMenu() {
  const TGridMenuRules r = controller_.GridMenu(rows_->RowCount() > 0);
  for (QAction* a : popcxgrid->actions()) a->setEnabled(r.RowItems);
  cxDelAll->setEnabled(r.DeleteAllItems);
  cxNewCust->setEnabled(r.NewCustomer);
  popDelSel->setEnabled(r.RowItems);
  popDelAll->setEnabled(r.DeleteAllItems);
  UpdateHookItems();
}

void TfrmSmsCust::UpdateGroupMenu() {
  const TGroupMenuRules r = GroupMenuRules(SelectedGroup());
  grpDelete->setVisible(r.DeleteGroupVisible);
  // The hidden "新建客户" stays hidden whatever the rule says.
  grpNewCust->setVisible(false);
}

// Menu items whose hooks are unset stay disabled; move/copy and ID-card analysis also need rows in
// the grid.
void TfrmSmsCust::UpdateHookItems() {
  const bool rows = rows_->RowCount() > 0;
  cxChangeGroup->setEnabled(MoveOrCopySelected && rows);
  btnMove->setEnabled(static_cast<bool>(MoveOrCopySelected));
  popNumImport->setEnabled(static_cast<bool>(NumberImport));
  popExcelImport->setEnabled(static_cast<bool>(ExcelImport));
  popOlderImport->setEnabled(static_cast<bool>(OlderImport));
  popAccessImport->setEnabled(static_cast<bool>(AccessImport));
  cxCert->setEnabled(CertAnalysis && rows);
}

// Each column other than the id column is listed with its visibility checked, and toggling one
// shows or hides it at once. The menu and its actions live only while exec runs.
void TfrmSmsCust::ShowColumnMenu(const QPoint& pos) {
  QMenu menu(this);
  QHeaderView* header = cxGrid->horizontalHeader();
  for (int c = 0; c < grid_model_->columnCount(); ++c) {
    if (c == kIdColumn) continue;  // never offered
    QAction* a = menu.addAction(grid_model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    a->setCheckable(true);
    a->setChecked(!header->isSectionHidden(c));
    connect(a, &QAction::toggled, this, [header, c](bool on) { header->setSectionHidden(c, !on); });
  }
  menu.exec(header->viewport()->mapToGlobal(pos));
}

// Does nothing without a worker or while one runs. Range 0..0 shows a busy bar, and the tool bar,
// tree and grid stay disabled until the completion callback turns them back on and calls done.
void TfrmSmsCust::RunBatch(std::function<int(db::Connection&)> work, std::function<void(bool ok)> done) {
  if (!batch_ || batch_->Running()) return;
  pbDispose->setRange(0, 0);
  pbDispose->setVisible(true);
  for (QWidget* w : {pnlTop, static_cast<QWidget*>(TWGroup), static_cast<QWidget*>(cxGrid)}) w->setEnabled(false);
  batch_->Start([work = std::move(work)](db::Connection& db, const std::function<void(int)>&) { return work(db); },
                {},
                [this, done = std::move(done)](bool ok, int) {
                  pbDispose->setVisible(false);
                  for (QWidget* w : {pnlTop, static_cast<QWidget*>(TWGroup), static_cast<QWidget*>(cxGrid)}) {
                    w->setEnabled(true);
                  }
                  done(ok);
                });
}

// --- Group commands

void TfrmSmsCust::AddGroup() {
  // The new group goes under the selected node, so a node must be selected.
  const QModelIndex node = SelectedNode();
  if (!node.isValid() || !services_.Data) return Alert(kChooseGroup);
  std::string name = "新建组";
  if (!services_.InputBox("新建组", "请输入分组名称", name, 30)) return;
  const std::string trimmed(Trim(name));
  if (trimmed.empty()) return Alert(kEnterGroupName);
  db::Connection& db = services_.Data->ASQLite3DB();
  // A duplicate name is refused before an id is taken.
  if (GroupNameExists(db, trimmed)) return Alert(Fmt(kGroupExistsFormat, trimmed));
  int id = 0;
  // A database error taking the next id ends the command without a message.
  try {
    id = NextTableID(db, "t_PhoneListGroup", "id");
  } catch (const db::Error&) {
    return;
  }
  const int parent = GroupIdOf(groups_->Node(node)->Data.ID);
  // A node whose id maps to a negative group cannot be a parent.
  if (parent < 0) return Alert(kChooseGroup);
  if (!InsertGroup(db, id, parent, trimmed)) return;
  // The tree is rebuilt and the new group selected, which loads its empty grid.
  ReloadTree();
  SelectGroupById(id);
  DataChanged();
}

void TfrmSmsCust::RenameGroup() {
  const QModelIndex node = SelectedNode();
  // The root is no group of the database: its name cannot change.
  if (!node.isValid() || !services_.Data || groups_->Node(node)->IsRoot()) return Alert(kChooseGroup);
  std::string name = groups_->Node(node)->Data.Caption;
  if (!services_.InputBox("编辑组", "请输入分组名称", name, 30)) return;
  // Only the emptiness check uses the trimmed text; the name is saved as typed.
  if (Trim(name).empty()) return Alert(kEnterGroupName);
  const int id = GroupIdOf(groups_->Node(node)->Data.ID);
  if (!quillon::RenameGroup(services_.Data->ASQLite3DB(), id, name)) return Alert(kRenameGroupFailed);
  // The node's caption is changed in place, and the names are reloaded so the grid's group column
  // shows the new name.
  NotifyGroupRenamed();
  groups_->SetNodeCaption(node, name);
  ReloadNames();
  DataChanged();
}

void TfrmSmsCust::DeleteGroup() {
  const QModelIndex node = SelectedNode();
  if (!node.isValid() || !services_.Data) return;
  const TTreeNode* n = groups_->Node(node);
  const int id = GroupIdOf(n->Data.ID);
  // Group 0 is never deleted.
  if (id == 0) return Alert(kKeepTopGroup);
  const std::string question = n->Children.empty() ? Fmt(kDeleteGroupConfirmFormat, n->Data.Caption)
                                                   : std::string(kDeleteTreeConfirm);
  // Only an answer of 1 goes on.
  if (Ask(question, 2, kMsgIconQuestion) != 1) return;
  // The store takes the group with every group below it and their
  // customers, whichever question was asked; a big group's customers are
  // many, so this runs off the window thread.
  const QPersistentModelIndex removed(node);
  RunBatch(
      [id](db::Connection& db) {
        DeleteGroupUnchecked(db, id);
        return 1;
      },
      [this, removed](bool ok) {
        if (!ok) return;
        if (removed.isValid()) groups_->RemoveNode(removed);
        ReloadNames();
        SelectFirstGroup();
        DataChanged();
      });
}

// On a database error the map stays empty, and the grid shows raw group ids.
void TfrmSmsCust::ReloadNames() {
  if (!services_.Data) return;
  std::unordered_map<std::int64_t, QString> names;
  try {
    for (const TGroupRow& row : LoadGroupRows(services_.Data->ASQLite3DB())) names.emplace(row.ID, Q(row.GroupName));
  } catch (const db::Error&) {
  }
  grid_model_->SetGroupNames(std::move(names));
}

// --- Customer commands

void TfrmSmsCust::NewCustomer() {
  if (!services_.Data || !services_.ShowCard) return;
  const QModelIndex node = SelectedNode();
  std::optional<std::string> selected;
  if (node.isValid()) selected = groups_->Node(node)->Data.ID;
  // An empty result from NewCustomerGroup means no group could be found or made for the new
  // customer.
  const std::string group = NewCustomerGroup(services_.Data->ASQLite3DB(), selected);
  if (group.empty()) return Alert(kNewCustomerFailed);
  // The card gets the group id as an integer, falling back to 1 if the text does not parse.
  const int group_id = ToIntDef(group, 1);
  TCustInfoSetup setup;
  setup.Mode = TCardMode::kAdd;
  setup.GroupID = group_id;
  setup.Caption = kCardAddCaption;
  setup.OnSaved = [this] { RefreshCustomerGrid(); };
  services_.ShowCard(std::move(setup));
  ApplyLabels();
  DataChanged();
  // With no node or the root selected, the customer went to a group the tree may not show yet, so
  // the tree is rebuilt and that group selected.
  if (!selected || *selected == "0") {
    ReloadTree();
    SelectGroupById(group_id);
  }
}

void TfrmSmsCust::EditCustomer(bool view_only) {
  const int row = FocusedRow();
  if (row < 0 || !services_.Data || !services_.ShowCard) return;
  TCustInfoSetup setup;
  // The card is filled from the database row with this id; if that row cannot be loaded, no card
  // opens.
  if (!LoadCustInfo(services_.Data->ASQLite3DB(), ToIntDef(rows_->Text(row, "id"), 0), setup.Info)) return;
  setup.Mode = view_only ? TCardMode::kView : TCardMode::kEdit;
  setup.GroupID = setup.Info.GroupID;
  setup.OpenedName = rows_->Text(row, "cust_name");
  setup.OpenedNumber = rows_->Text(row, "phonenum");
  setup.Caption = view_only ? kCardViewCaption : kCardEditCaption;
  setup.OnSaved = [this] { RefreshCustomerGrid(); };
  // Only a card that reports a save marks the data changed; captions are reapplied either way.
  if (services_.ShowCard(std::move(setup))) DataChanged();
  ApplyLabels();
}

void TfrmSmsCust::DeleteSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return Alert(kChooseCustomer);
  std::vector<std::int64_t> ids;
  // Ids are read as text and become 0 if they do not parse.
  for (int r : rows) ids.push_back(ToIntDef(rows_->Text(r, "id"), 0));
  const std::string question =
      rows.size() == 1 ? Fmt(kDeleteOneConfirmFormat, rows_->Text(rows.front(), "cust_name")) : kDeleteSomeConfirm;
  if (Ask(question, 2, kMsgIconQuestion) != 1) return;
  // Checked again after the question, and before StopGrid, so a busy worker leaves the load
  // running.
  if (!batch_ || batch_->Running()) return;
  // A load under way stops for the delete and starts again after it; what
  // waits for the grid waits for that load.
  StopGrid();
  // A single deleted row can be removed locally; several rows mean a reload.
  const int single = rows.size() == 1 ? rows.front() : -1;
  RunBatch(
      [ids](db::Connection& db) {
        db::Statement st = db.Prepare(kDeleteCustomerSql);
        for (std::int64_t id : ids) {
          st.Bind(1, db::Value(id));
          st.Execute();
        }
        return static_cast<int>(ids.size());
      },
      [this, single](bool ok) {
        // Local removal needs an intact, finished grid. Otherwise a success reloads, and a load
        // cut by StopGrid reloads even after a failure so the grid is whole again.
        if (ok && single >= 0 && !grid_cut_ && !Loading()) {
          named_rows_ -= rows_->Field(single, "cust_name").has_value();
          rows_->RemoveRow(single);
          ShowFooter();
        } else if (ok || grid_cut_) {
          ReloadGrid();
        }
        if (ok) DataChanged();
      });
}

void TfrmSmsCust::DeleteAll() {
  WhenLoaded([this] {
    // The rule is checked again once the rows are in, since the menu state may have changed while
    // waiting.
    if (!controller_.GridMenu(rows_->RowCount() > 0).DeleteAllItems) return;
    const QModelIndex node = SelectedNode();
    if (!node.isValid()) return Alert(kChooseGroup);
    const TTreeNode* n = groups_->Node(node);
    const TCustStatement st = DeleteAllStatement(GroupIdOf(n->Data.ID));
    if (Ask(Fmt(kDeleteAllConfirmFormat, n->Data.Caption), 2, kMsgIconQuestion) != 1) return;
    RunBatch([st](db::Connection& db) { return db.Execute(st.Sql, st.Values); },
             [this](bool ok) {
               if (!ok) return;
               RefreshCustomerGrid();
               DataChanged();
             });
  });
}

// The controller is told the search ended even when the dialog is cancelled.
void TfrmSmsCust::Search() {
  const std::optional<TCustSearch> search = services_.AskSearch();
  if (search) {
    const TCustStatement st = SearchStatement(*search);
    LoadGrid(st.Sql, st.Values, QString::fromUtf8(kLoadingCustomers), std::nullopt);
  }
  controller_.SearchDone();
}

// Waits for the whole group so every number is sent. A null number becomes an empty string, and an
// empty join sends nothing.
void TfrmSmsCust::SendGroup() {
  WhenLoaded([this] {
    if (!SelectedNode().isValid()) return;
    if (rows_->RowCount() == 0) return Alert(kGroupEmpty);
    std::vector<std::string> numbers;
    numbers.reserve(static_cast<std::size_t>(rows_->RowCount()));
    const int field = rows_->FieldIndex("phonenum");
    for (int r = 0; r < rows_->RowCount(); ++r) {
      numbers.emplace_back(rows_->Field(r, field).value_or(std::string_view()));
    }
    const std::string joined = JoinSendNumbers(numbers);
    if (!joined.empty() && services_.SendToGroupPage) services_.SendToGroupPage(joined);
  });
}

// Sends only the focused row's number, trimmed; an empty number sends nothing.
void TfrmSmsCust::SendRecord() {
  const int row = FocusedRow();
  if (row < 0) return;
  const std::string number(Trim(rows_->Text(row, "phonenum")));
  if (!number.empty() && services_.SendToGroupPage) services_.SendToGroupPage(number);
}

// Exports only a fully loaded grid, as shown, with its visible columns; an answer of 1 opens the
// file afterwards.
void TfrmSmsCust::SaveToExcel() {
  WhenLoaded([this] {
    if (rows_->RowCount() == 0) return Alert(kGroupEmpty);
    const bool open = Ask(kExportOpenQuestion, 3, kMsgIconQuestion) == 1;
    ExportGridToExcel(QStringLiteral("客户资料"), *cxGrid, open, services_.Export);
  });
}

}  // namespace quillon
