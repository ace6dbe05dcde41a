/*
 * Builds the receive page's widgets and wires them to TSmsReceive. The constructor fills empty
 * dialog hooks with the program's dialogs, copies the Db hook and WAP address into the plan
 * services, then moves the hooks into the controller. Rebuild fills the tree; a change of current
 * node goes to OnBoxChosen, which asks the controller which grid the box uses and starts that
 * model's load. The pop-up menu asks the controller for its commands each time it opens, and add
 * and delete read the tree again afterwards.
 */
#include "app/receive/sms_receive_page.h"

#include <QAction>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "core/config/error_log.h"
#include "app/receive/sms_regulation_dialog.h"
#include "gui/desktop.h"
#include "gui/folder_tree.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "platform/process.h"

namespace quillon {
namespace {

// Rebuild stores both roles on column 0 of every tree item; NodeBox reads them back.
constexpr int kBoxRole = Qt::UserRole;       // the box id
constexpr int kRootRole = Qt::UserRole + 1;  // true on the root

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Dialog hooks the caller left empty get the program's dialogs over `owner`.
void FillDialogs(TSmsReceive::Services& s, QWidget* owner) {
  // Each dialog lambda captures `owner`, the page, which owns the controller holding them.
  if (!s.InputBox) {
    s.InputBox = [owner](const std::string& caption, const std::string& prompt, std::string& value) {
      // The current value seeds the box, so AddBox's retry shows the name typed before.
      QString answer = Q(value);
      if (!InputBox(Q(caption), Q(prompt), answer, 0, false, owner)) return false;
      value = answer.toStdString();
      return true;
    };
  }
  if (!s.ErrorBox) {
    s.ErrorBox = [owner](const std::string& text, const std::string& caption) {
      MessageDlgButtons(Q(text), Q(caption), kMsgIconError, 0, 0, MsgBoxCaptions(0), owner);
    };
  }
  if (!s.Question) {
    s.Question = [owner](const std::string& text) {
      // Any result but Yes counts as No.
      return ShowNoticeBox(Q(text), kNoticeYesNo | kNoticeIconQuestion, owner) == kNoticeIdYes;
    };
  }
  if (!s.Notice) {
    s.Notice = [owner](const std::string& text) { ShowNoticeBox(Q(text), kNoticeOk | kNoticeIconError, owner); };
  }
  if (!s.StartProgram) {
    s.StartProgram = [](const std::string& program, std::string& error) {
      // A non-negative result counts as started; the reason arrives in `error` through the
      // pointer.
      return platform::StartDetached(program, {}, &error) >= 0;
    };
  }
}

// Appends a text-only flat button to the bar's layout, so the bar needs its layout before the
// first call.
QToolButton* ToolButton(QWidget* bar, const char* name, const char* caption, const char* hint) {
  auto* button = new QToolButton(bar);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromUtf8(caption));
  button->setToolTip(QString::fromUtf8(hint));
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setMinimumWidth(56);
  bar->layout()->addWidget(button);
  return button;
}

}  // namespace

TfrmSmsReceive::TfrmSmsReceive(TSmsReceive::Services services, TQueryRowsModel::Opener open_worker,
                               Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("frmSmsReceive"));
  setWindowTitle(QStringLiteral("客户互动"));
  resize(711, 471);
  // Hooks are filled before the move; afterwards only Controller().services() reaches them.
  FillDialogs(services, this);
  // The plan list shares the Db hook and WAP address only; its dialog hooks stay empty here.
  plan_services_.Db = services.Db;
  plan_services_.WapAddr = services.PlanWapAddr;
  controller_ = std::make_unique<TSmsReceive>(std::move(services));

  pnlToolBtn = new QFrame(this);
  pnlToolBtn->setObjectName(QStringLiteral("pnlToolBtn"));
  pnlToolBtn->setFrameShape(QFrame::StyledPanel);
  // The captions a size up from the window's text: at 12 pixels a character
  // such as the 复 of "回复" loses its strokes and reads as another one.
  QFont captions = pnlToolBtn->font();
  // A 12-pixel font becomes 14 pixels; a font already larger is kept.
  captions.setPixelSize(std::max(QFontInfo(captions).pixelSize(), 14));
  pnlToolBtn->setFont(captions);
  auto* bar = new QHBoxLayout(pnlToolBtn);
  bar->setContentsMargins(4, 2, 4, 2);
  btnRecv = ToolButton(pnlToolBtn, "btnRecv", "接收", "接收信息");
  btnPlan = ToolButton(pnlToolBtn, "btnPlan", "互动", "互动方案");
  btnLottery = ToolButton(pnlToolBtn, "btnLottery", "抽奖", "抽奖系统");
  btnTransfer = ToolButton(pnlToolBtn, "btnTransfer", "转发", "信息转发");
  btnReply = ToolButton(pnlToolBtn, "btnReply", "回复", "自动回复/ 回复信息");
  btnSave = ToolButton(pnlToolBtn, "btnSave", "另存", "信息另存为");
  btnRefresh = ToolButton(pnlToolBtn, "btnRefresh", "刷新", "刷新信息");
  btnClear = ToolButton(pnlToolBtn, "btnClear", "清理", "信箱清理");
  bar->addStretch();
  popRecv = new QMenu(this);
  popRecv->setObjectName(QStringLiteral("popRecv"));
  popRecv->addAction(QStringLiteral("自动回复"));
  popRecv->addAction(QStringLiteral("回复信息"));
  btnReply->setMenu(popRecv);
  btnReply->setPopupMode(QToolButton::MenuButtonPopup);
  // Its caption beside the menu's arrow, both whole.
  btnReply->setMinimumWidth(std::max(btnReply->minimumWidth(), btnReply->sizeHint().width()));

  TVRecv = new QTreeWidget(this);
  TVRecv->setObjectName(QStringLiteral("TVRecv"));
  TVRecv->setHeaderHidden(true);
  TVRecv->setColumnCount(1);
  TVRecv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Right-clicks go to ShowContextMenu instead of a default menu.
  TVRecv->setContextMenuPolicy(Qt::CustomContextMenu);
  popInfoMgr = new QMenu(this);
  popInfoMgr->setObjectName(QStringLiteral("popInfoMgr"));
  nAdd = popInfoMgr->addAction(QStringLiteral("增加"));
  nAdd->setObjectName(QStringLiteral("nAdd"));
  nDel = popInfoMgr->addAction(QStringLiteral("删除"));
  nDel->setObjectName(QStringLiteral("nDel"));
  nSave = popInfoMgr->addAction(QStringLiteral("保存"));
  nSave->setObjectName(QStringLiteral("nSave"));
  nRefresh = popInfoMgr->addAction(QStringLiteral("刷新"));
  nRefresh->setObjectName(QStringLiteral("nRefresh"));

  pnlGrids = new QStackedWidget(this);
  pnlGrids->setObjectName(QStringLiteral("pnlGrids"));
  // MakeGrid sets the view, model and count label through its reference parameters; the object
  // names follow once it returns.
  pnlRecv = MakeGrid(TBoxGrid::kReceive, GridRecv, RecvModel, lblRecvCount, open_worker, dispatcher);
  pnlSend = MakeGrid(TBoxGrid::kSend, GridSend, SendModel, lblSendCount, open_worker, dispatcher);
  GridRecv->setObjectName(QStringLiteral("GridRecv"));
  GridSend->setObjectName(QStringLiteral("GridSend"));
  pnlNoGrid = new QWidget(pnlGrids);
  pnlGrids->addWidget(pnlRecv);
  pnlGrids->addWidget(pnlSend);
  pnlGrids->addWidget(pnlNoGrid);
  // The received grid shows first, as OnBoxChosen shows it for the root.
  pnlGrids->setCurrentWidget(pnlRecv);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(TVRecv);
  split->addWidget(pnlGrids);
  split->setStretchFactor(1, 1);
  // 180 plus 531 fills the 711-pixel width set above.
  split->setSizes({180, 531});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(pnlToolBtn);
  layout->addWidget(split, 1);

  // Grid loads follow the current node; Rebuild blocks this signal while it refills the tree.
  connect(TVRecv, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { OnBoxChosen(item); });
  // The folder image follows the expanded state; the root flag picks its image.
  connect(TVRecv, &QTreeWidget::itemExpanded, this,
          [](QTreeWidgetItem* item) { UpdateFolderImage(item, item->data(0, kRootRole).toBool()); });
  connect(TVRecv, &QTreeWidget::itemCollapsed, this,
          [](QTreeWidgetItem* item) { UpdateFolderImage(item, item->data(0, kRootRole).toBool()); });
  connect(TVRecv, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
  // Commands are worked out each time the menu opens, so Delete follows the box's read-only flag
  // at that moment.
  connect(popInfoMgr, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
  connect(nAdd, &QAction::triggered, this, [this] { OnAdd(); });
  connect(nDel, &QAction::triggered, this, [this] { OnDelete(); });
  // Refresh keeps the current box if it is still there after reading, otherwise the root.
  connect(nRefresh, &QAction::triggered, this, [this] {
    Rebuild(NodeBox(TVRecv->currentItem()));
  });
  connect(btnLottery, &QToolButton::clicked, this, [this] { controller_->StartLottery(); });
  connect(btnPlan, &QToolButton::clicked, this, [this] {
    // A modal plan list with its own copy of plan_services_, destroyed when exec returns.
    TFrmSmsRegulation plans(plan_services_, this);
    plans.exec();
  });

  // The first build selects the root, which loads nothing and shows the empty received grid.
  Rebuild();
}

// Stops running loads before the models, children of the page, go with it.
TfrmSmsReceive::~TfrmSmsReceive() { ClosePage(); }

QWidget* TfrmSmsReceive::MakeGrid(TBoxGrid grid, QTableView*& view, TQueryRowsModel*& model, QLabel*& count,
                                  TQueryRowsModel::Opener open_worker, Dispatcher& dispatcher) {
  // Parented to pnlGrids at once; the constructor adds it to the stack afterwards.
  auto* panel = new QWidget(pnlGrids);
  view = new QTableView(panel);
  // Each grid has its own model, parented to the page, and its own copy of the opener.
  model = new TQueryRowsModel(std::move(open_worker), dispatcher, this);
  std::vector<TQueryRowsModel::Column> columns;
  // Model columns follow BoxGridColumns, so view column i is fields[i] in the width loop below.
  for (const TGridColumn& c : BoxGridColumns(grid)) columns.push_back({c.Name, QString::fromUtf8(c.Caption)});
  model->SetColumns(std::move(columns));
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setAlternatingRowColors(true);
  view->setWordWrap(false);
  // Rows of one height, so that a grid of many rows never measures them.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A font height of 16 pixels gives rows of 22.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  view->horizontalHeader()->setDefaultSectionSize(96);
  const auto fields = BoxGridColumns(grid);
  // In the received grid, content (column 2) gets 220 and receive_time (column 1) 140; in the sent
  // grid content is column 2 and send_time column 5.
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string_view name = fields[i].Name;
    if (name == "content") view->setColumnWidth(static_cast<int>(i), 220);
    if (name.ends_with("_time")) view->setColumnWidth(static_cast<int>(i), 140);  // "yyyy-mm-dd hh:nn:ss" whole
  }

  count = new QLabel(panel);
  count->setFrameShape(QFrame::StyledPanel);
  count->setContentsMargins(6, 1, 6, 1);
  // The lambdas capture plain pointers, not the reference parameters.
  QLabel* line = count;
  TQueryRowsModel* rows = model;
  // Connections use the label as context, so they end with it; a new load blanks the count first.
  connect(model, &TQueryRowsModel::loading, line, [line] { line->clear(); });
  // The count grows as chunks arrive.
  connect(model, &QAbstractItemModel::rowsInserted, line,
          [line, rows] { line->setText(QString::number(rows->RowCount())); });
  // After a reset the count shows only while rows remain, so a cleared grid shows a blank line,
  // not "0".
  connect(model, &QAbstractItemModel::modelReset, line,
          [line, rows] { line->setText(rows->RowCount() ? QString::number(rows->RowCount()) : QString()); });
  // The final count shows even when it is 0, for an empty box.
  connect(model, &TQueryRowsModel::loaded, line, [line](int n) { line->setText(QString::number(n)); });
  // The failure goes to Error.Log and into the count line in place of a number.
  connect(model, &TQueryRowsModel::failed, line, [line](const QString& message) {
    WriteErrorLog("客户互动: 加载短信失败: " + message.toStdString());
    line->setText(QStringLiteral("读取失败：") + message);
  });

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view, 1);
  layout->addWidget(count);
  return panel;
}

// The root flag is checked first because the root also carries an id in kBoxRole.
std::optional<std::int64_t> TfrmSmsReceive::NodeBox(const QTreeWidgetItem* item) {
  if (!item || item->data(0, kRootRole).toBool()) return std::nullopt;
  return item->data(0, kBoxRole).toLongLong();
}

// Walks every item depth-first; the first item with that box id wins.
QTreeWidgetItem* TfrmSmsReceive::FindBox(std::int64_t id) const {
  for (QTreeWidgetItemIterator it(TVRecv); *it; ++it) {
    if (NodeBox(*it) == id) return *it;
  }
  return nullptr;
}

void TfrmSmsReceive::Rebuild(std::optional<std::int64_t> select) {
  const std::vector<TBoxNode> tree = controller_->LoadTree();
  std::vector<QTreeWidgetItem*> items;
  {
    // The nodes come and go quietly; the choice below is the one change.
    const QSignalBlocker quiet(TVRecv);
    TVRecv->clear();
    items.reserve(tree.size());
    // Each node's Parent is the index of an earlier node in `tree`, or negative for the root, so
    // its parent item already exists in `items`.
    for (const TBoxNode& node : tree) {
      QTreeWidgetItem* item = node.Parent < 0 ? new QTreeWidgetItem(TVRecv)
                                              : new QTreeWidgetItem(items[static_cast<size_t>(node.Parent)]);
      item->setText(0, Q(node.Caption));
      item->setData(0, kBoxRole, QVariant::fromValue<qlonglong>(node.ID));
      item->setData(0, kRootRole, node.Parent < 0);
      items.push_back(item);
    }
    // items.front() is the root, which LoadTree returns even when the boxes cannot be read.
    items.front()->setExpanded(true);
    for (QTreeWidgetItem* item : items) UpdateFolderImage(item, item->data(0, kRootRole).toBool());
  }
  // Selecting box 7 after it was deleted finds nothing and falls back to the root.
  QTreeWidgetItem* chosen = select ? FindBox(*select) : nullptr;
  if (!chosen) chosen = items.front();
  // setCurrentItem emits nothing for the item already current, so the grid is reloaded by calling
  // OnBoxChosen directly.
  if (TVRecv->currentItem() == chosen) {
    OnBoxChosen(chosen);
  } else {
    TVRecv->setCurrentItem(chosen);
  }
}

void TfrmSmsReceive::OnBoxChosen(QTreeWidgetItem* item) {
  if (!item) return;
  item->setExpanded(true);
  const std::optional<std::int64_t> box = NodeBox(item);
  // The root is no box: the empty received-message grid, as at the start.
  const TBoxGrid grid = box ? controller_->GridFor(*box) : TBoxGrid::kNone;
  // The grid not in use is cleared so a box switch leaves no old rows behind; the one in use is
  // left to Load.
  if (grid != TBoxGrid::kReceive) RecvModel->Clear();
  if (grid != TBoxGrid::kSend) SendModel->Clear();
  switch (grid) {
    case TBoxGrid::kReceive:
      RecvModel->Load(TSmsReceive::GridSql(grid), {*box});
      pnlGrids->setCurrentWidget(pnlRecv);
      break;
    case TBoxGrid::kSend:
      SendModel->Load(TSmsReceive::GridSql(grid), {*box});
      pnlGrids->setCurrentWidget(pnlSend);
      break;
    case TBoxGrid::kNone:
      // A box of neither table, or one that cannot be read, shows the blank panel; the root shows
      // the cleared received grid.
      pnlGrids->setCurrentWidget(box ? pnlNoGrid : pnlRecv);
      break;
  }
}

void TfrmSmsReceive::UpdateMenu() {
  QTreeWidgetItem* item = TVRecv->currentItem();
  const std::optional<std::int64_t> box = NodeBox(item);
  // For the root the 0 is ignored, since MenuFor returns no commands for it.
  const TBoxMenu menu = controller_->MenuFor(!box, box.value_or(0));
  nAdd->setEnabled(menu.Add);
  nDel->setEnabled(menu.Del);
  nSave->setEnabled(menu.Save);
}

void TfrmSmsReceive::ShowContextMenu(const QPoint& pos) {
  // A right-click on an item makes it current first, so the menu acts on it; on empty space the
  // current item stays.
  if (QTreeWidgetItem* item = TVRecv->itemAt(pos)) TVRecv->setCurrentItem(item);
  popInfoMgr->popup(TVRecv->viewport()->mapToGlobal(pos));
}

void TfrmSmsReceive::OnAdd() {
  // Nothing is rebuilt on cancel or failure; otherwise the new box is selected after the reread.
  if (const auto id = controller_->AddBox()) Rebuild(*id);
}

void TfrmSmsReceive::OnDelete() {
  QTreeWidgetItem* item = TVRecv->currentItem();
  const std::optional<std::int64_t> box = NodeBox(item);
  // The root is no box and cannot be deleted.
  if (!box) return;
  // The question names the box by its tree text; after a delete, the root is selected since the
  // box is gone.
  if (controller_->DeleteBox(*box, item->text(0).toStdString())) Rebuild();
}

// Called from the destructor and when the main window closes; stops both grids' loads.
void TfrmSmsReceive::ClosePage() {
  RecvModel->Stop();
  SendModel->Stop();
}

}  // namespace quillon
