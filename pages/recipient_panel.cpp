/*
 * Builds the recipient side of a send page: a tool bar with import and save menus, a customer
 * search, a checkable group tree, a typed-number row and the number list. Every command is routed
 * to a TRecipientList controller created in the constructor. Before the controller gets the
 * services, the panel fills any the caller left empty with dialogs parented to itself. The tree
 * loads half a second after StartTreeLoad through Timer1, and each check change in the tree model
 * adds or removes that node's numbers through the controller. The panel also offers ShowLoading,
 * SetBusy, ShowProgress and ShowStatus, which lock the inputs and show progress; the controller
 * receives the panel by reference at construction.
 */
#include "pages/recipient_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

#include "core/config/strings.h"
#include "core/db/data_module.h"
#include "gui/group_tree_model.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/wait_cursor.h"
#include "gui/widget_text.h"
#include "pages/black_info_dialog.h"
#include "pages/sms_cust_select_dialog.h"
#include "pages/sms_sect_dialog.h"
#include "send_view_parts.h"

namespace quillon {
namespace {

// Creates an action owned by parent. The visible text is read as UTF-8 and the object name as
// Latin-1.
QAction* Action(const char* text, const char* name, QObject* parent) {
  auto* action = new QAction(QString::fromUtf8(text), parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

// Push button with a tooltip, given its object name through Named so tests and styles can find it
// by name.
QPushButton* Button(const char* text, const char* hint, const char* name, QWidget* parent) {
  auto* button = Named(new QPushButton(QString::fromUtf8(text), parent), name);
  button->setToolTip(QString::fromUtf8(hint));
  return button;
}

// The window's own dialogs for the services the caller left empty.
void FillWindowServices(TRecipientList::Services& s, QWidget* owner) {
  // Each service is filled only when it is still null, so a caller (such as a test) that sets one
  // keeps its own. Every dialog here is parented to owner.
  if (!s.MsgBox) {
    // preset and icon go straight to MsgBox with a fourth argument of 0, and its result becomes
    // the service's result.
    s.MsgBox = [owner](const std::string& text, int preset, int icon) {
      return MsgBox(Q(text), preset, icon, 0, owner);
    };
  }
  if (!s.InputBox) {
    s.InputBox = [owner](const std::string& caption, const std::string& prompt) -> std::optional<std::string> {
      QString value;
      // A cancelled input box yields nullopt. An accepted one returns the text, which may be
      // empty.
      if (!InputBox(Q(caption), Q(prompt), value, 0, false, owner)) return std::nullopt;
      return S(value);
    };
  }
  if (!s.ChooseOpenFile) {
    s.ChooseOpenFile = [owner]() -> std::optional<std::string> {
      // An empty name means the dialog was cancelled and becomes nullopt.
      const QString name = QFileDialog::getOpenFileName(owner, QString(), QString(), QString::fromUtf8(kImportFileFilter));
      if (name.isEmpty()) return std::nullopt;
      return S(name);
    };
  }
  if (!s.ChooseSaveFile) {
    s.ChooseSaveFile = [owner]() -> std::optional<std::string> {
      // The save dialog proposes a default file name and offers a text filter and an all-files
      // filter.
      const QString name = QFileDialog::getSaveFileName(owner, QString(), QStringLiteral("号码列表.txt"),
                                                        QStringLiteral("Text文件(*.txt);;所有文件(*)"));
      if (name.isEmpty()) return std::nullopt;
      return S(name);
    };
  }
  // The picker and segment services need the database, so they stay unset when Data is null. The
  // lambdas capture the TDataM pointer, which must outlive the controller that holds them.
  if (!s.PickCustomers && s.Data) {
    s.PickCustomers = [owner, data = s.Data](const TCustQuery& query,
                                             const std::string& title) -> std::optional<std::vector<std::string>> {
      TfrmSmsCustSelect picker(*data, query, Q(title), owner);
      if (picker.exec() != QDialog::Accepted) return std::nullopt;
      std::vector<std::string> numbers;
      // Only the phone numbers of the selected rows are returned, in the order the picker gives
      // them.
      for (const TSMSSelectData& row : picker.Selected()) numbers.push_back(row.PhoneNum);
      return numbers;
    };
  }
  if (!s.ChooseSegments && s.Data) {
    s.ChooseSegments = [data = s.Data]() -> std::optional<std::string> {
      // The segment dialog works on the segment database, not the user database the other services
      // use.
      TfrmKZSmsSect sect(data->ASQLite3DBSect());
      if (sect.exec() != QDialog::Accepted) return std::nullopt;
      return S(sect.Numbers());
    };
  }
  if (!s.ShowBlackNotice) {
    // The numbers arrive as one string, and the service returns whatever ShowBlackListNumbers
    // returns.
    s.ShowBlackNotice = [owner](const std::string& numbers) { return ShowBlackListNumbers(numbers, owner); };
  }
}

}  // namespace

// services is filled before it is moved into the controller. The variant flags are copied to
// locals because variant is moved as well, later in this constructor.
TRecipientPanel::TRecipientPanel(TRecipientVariant variant, TRecipientList::Services services,
                                 TImportOpeners openers, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), openers_(std::move(openers)), dispatcher_(dispatcher) {
  setObjectName(QStringLiteral("pnlRecipients"));
  FillWindowServices(services, this);
  const bool tools = variant.ListTools;
  const bool auto_same_fixed = variant.AutoSameFixed;

  // The tool bar.
  pnlToolBtn = Named(new QWidget(this), "pnlToolBtn");
  auto* bar = new QHBoxLayout(pnlToolBtn);
  bar->setContentsMargins(0, 0, 0, 0);
  btnImport = Named(new QToolButton(pnlToolBtn), "btnImport");
  btnImport->setText(QStringLiteral("导入"));
  btnImport->setToolTip(QStringLiteral("从文件打开号码"));
  // InstantPopup opens the menu on any press, so the button has no click action of its own.
  btnImport->setPopupMode(QToolButton::InstantPopup);
  popImport = Named(new QMenu(btnImport), "popImport");
  popOpenTxt = Action("只导入号码(导入到发送列表)", "popOpenTxt", popImport);
  Excel1 = Action("Excel文件导入(导入到客户分组)", "Excel1", popImport);
  N1 = Action("Brenlo1.0导入", "N1", popImport);
  popSVImport = Action("Sarvane企业版导入", "popSVImport", popImport);
  // Two import entries stay in the menu but are hidden from it.
  N1->setVisible(false);
  popSVImport->setVisible(false);
  popImport->addActions({popOpenTxt, Excel1, N1, popSVImport});
  btnImport->setMenu(popImport);
  btnFilter = Button("过滤", "过滤不符合格式的号码", "btnFilter", pnlToolBtn);
  btnClear = Button("清空", "清空号码列表", "btnClear", pnlToolBtn);
  btnSave = Named(new QToolButton(pnlToolBtn), "btnSave");
  btnSave->setText(QStringLiteral("保存"));
  btnSave->setToolTip(QStringLiteral("保存号码列表"));
  btnSave->setPopupMode(QToolButton::InstantPopup);
  popSave = Named(new QMenu(btnSave), "popSave");
  MenuItem1 = Action("保存号码列表", "MenuItem1", popSave);
  N5 = Action("保存到一个组", "N5", popSave);
  popSave->addActions({MenuItem1, N5});
  btnSave->setMenu(popSave);
  chkAutoSame = Named(new QCheckBox(QStringLiteral("去重"), pnlToolBtn), "chkAutoSame");
  chkAutoSame->setToolTip(QStringLiteral("系统强制去重"));
  // Deduplication starts ticked. When the variant fixes it, the box is disabled so it cannot be
  // unticked.
  chkAutoSame->setChecked(true);
  chkAutoSame->setEnabled(!auto_same_fixed);
  btnSect = Button("号段", "自动生成号码段", "btnSect", pnlToolBtn);
  btnSame = Button("去重", "去除重复的号码", "btnSame", pnlToolBtn);
  btnBlock = Button("黑名单", "过滤出黑名单中的号码", "btnBlock", pnlToolBtn);
  btnBlackCheck = Button("黑名单检查", "检测发送列表中是否含有黑名单号码", "btnBlackCheck", pnlToolBtn);
  // Present in the forms and never shown.
  for (QWidget* hidden : {static_cast<QWidget*>(btnSect), static_cast<QWidget*>(btnSame),
                          static_cast<QWidget*>(btnBlock), static_cast<QWidget*>(btnBlackCheck)}) {
    hidden->setVisible(false);
  }
  // The blacklist-check button is the only hidden tool a variant can reveal, and it gets a shorter
  // label when shown.
  if (variant.BlackCheckShown) {
    btnBlackCheck->setText(QStringLiteral("黑名单"));
    btnBlackCheck->setVisible(true);
  }
  bar->addWidget(btnImport);
  bar->addWidget(btnFilter);
  bar->addWidget(btnClear);
  bar->addWidget(btnSave);
  bar->addWidget(btnSect);
  bar->addWidget(btnSame);
  bar->addWidget(btnBlock);
  bar->addWidget(btnBlackCheck);
  // The stretch pushes the deduplication box to the right end of the bar.
  bar->addStretch(1);
  bar->addWidget(chkAutoSame);

  // The search.
  auto* search = new QHBoxLayout;
  edtCsutFilter = Named(new QLineEdit(this), "edtCsutFilter");
  edtCsutFilter->setToolTip(QStringLiteral("可根据客户名称和手机查询"));
  btnCustFilter = Button("查询", "查询指定条件的客户", "btnCustFilter", this);
  search->addWidget(edtCsutFilter, 1);
  search->addWidget(btnCustFilter);

  // The group tree.
  TWGroup = Named(new QTreeView(this), "TWGroup");
  TWGroup->setHeaderHidden(true);
  // Right clicks reach ShowPopup through customContextMenuRequested instead of opening a default
  // menu.
  TWGroup->setContextMenuPolicy(Qt::CustomContextMenu);
  // Double click adds a customer (see the doubleClicked connection) instead of toggling expansion.
  TWGroup->setExpandsOnDoubleClick(false);
  // Every node is one line of the same height: a tick of an expanded group
  // of 100000 customers then costs the view no measuring of each row.
  TWGroup->setUniformRowHeights(true);
  // Shown by ShowTreeLoading only while a large group's customers are arriving.
  pbTreeLoad = Named(new QProgressBar(this), "pbTreeLoad");
  pbTreeLoad->setVisible(false);
  pbTreeLoad->setMaximumHeight(18);
  popCustGrp = Named(new QMenu(TWGroup), "popCustGrp");
  popAddMan = Action("添加号码到列表", "popAddMan", popCustGrp);
  popAdd = Action("直接添加该组号码", "popAdd", popCustGrp);
  popDelSelect = Action("从列表中移除选中组号码 ", "popDelSelect", popCustGrp);
  popDelAll = Action("从列表中移除全部", "popDelAll", popCustGrp);
  popChkAdd = Action("选择性添加该组号码", "popChkAdd", popCustGrp);
  N6 = Action("刷新", "N6", popCustGrp);
  // Selective add stays in the menu but hidden. UpdatePopup still sets its enabled state.
  popChkAdd->setVisible(false);
  popCustGrp->addActions({popAddMan, popAdd, popDelSelect, popDelAll, popChkAdd});
  popCustGrp->addSeparator();
  popCustGrp->addAction(N6);

  // The typed number and the list.
  auto* typed = new QHBoxLayout;
  typed->addWidget(new QLabel(QStringLiteral("手机号码："), this));
  edtMobileNo = Named(new QLineEdit(this), "edtMobileNo");
  // A typed number is limited to 20 characters.
  edtMobileNo->setMaxLength(20);
  btnAddNo = Button("添加", "添加号码至下方列表(Enter键)", "btnAddNo", this);
  typed->addWidget(edtMobileNo, 1);
  typed->addWidget(btnAddNo);
  MemoSendList = Named(new TLineListEdit(this), "MemoSendList");
  lbListCount = Named(new QLabel(this), "lbListCount");
  // Hidden as on the form; when shown it saves the list as "保存到一个组" does.
  lbAddToGrp = Named(new QLabel(QStringLiteral("<a href=\"#\">保存到一个分组</a>"), this), "lbAddToGrp");
  lbAddToGrp->setVisible(false);
  ProBar = Named(new QProgressBar(this), "ProBar");
  ProBar->setVisible(false);
  ProBar->setMaximumHeight(18);

  // The tree and the number list share the spare height equally, with stretch 1 each.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnlToolBtn);
  layout->addLayout(search);
  layout->addWidget(TWGroup, 1);
  layout->addWidget(pbTreeLoad);
  layout->addLayout(typed);
  layout->addWidget(MemoSendList, 1);
  auto* count_row = new QHBoxLayout;
  count_row->addWidget(lbListCount, 1);
  count_row->addWidget(lbAddToGrp);
  layout->addLayout(count_row);
  layout->addWidget(ProBar);

  // Single-shot 500 ms timer. StartTreeLoad arms it and its timeout runs LoadTree once. Starting
  // it again within the interval only delays that one load.
  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(500);

  // The controller is created after every widget exists because it receives the panel by
  // reference. It must also come before the model, because NewModel reads list_->services().
  list_ = std::make_unique<TRecipientList>(std::move(variant), std::move(services), dispatcher, *this);
  model_ = NewModel();
  TWGroup->setModel(model_);
  if (!tools) {
    // The WAP-push form has none of these.
    for (QPushButton* b : {btnSect, btnBlock, btnBlackCheck}) b->setEnabled(false);
  }

  connect(Timer1, &QTimer::timeout, this, [this] { LoadTree(); });
  connect(TWGroup, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // The node is ticked in the tree only when the controller reports that it added the customer.
    if (list_->AddCustomerNode(model_->Node(index))) model_->SetNodeChecked(index, true);
  });
  connect(TWGroup, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) { ShowPopup(pos); });
  connect(popAddMan, &QAction::triggered, this, [this] {
    // Same as a double click, applied to the current node.
    if (list_->AddCustomerNode(CurrentNode())) model_->SetNodeChecked(TWGroup->currentIndex(), true);
  });
  connect(popAdd, &QAction::triggered, this, [this] {
    // With no current node the controller is still called, with nullptr, and nothing is ticked.
    // Otherwise the node's numbers are added and its row ticked.
    if (!CurrentNode()) return list_->AddNodeNumbers(nullptr);
    list_->AddNodeNumbers(CurrentNode());
    TickCurrent(true);
  });
  connect(popDelSelect, &QAction::triggered, this, [this] {
    // Removing needs a node. The current row is unticked after its numbers leave the list.
    if (!CurrentNode()) return;
    list_->RemoveNodeNumbers(CurrentNode());
    TickCurrent(false);
  });
  connect(popDelAll, &QAction::triggered, this, [this] {
    // The whole tree is unticked from the root only when ClearList reports that the list was
    // cleared.
    if (list_->ClearList()) model_->SetNodeChecked(model_->RootIndex(), false);
  });
  connect(popChkAdd, &QAction::triggered, this, [this] { list_->SelectiveAdd(CurrentNode()); });
  connect(N6, &QAction::triggered, this, [this] { Refresh(); });

  connect(popOpenTxt, &QAction::triggered, this, [this] { list_->ImportNumbers(); });
  // A null Excel opener makes the entry do nothing; it is also disabled below.
  connect(Excel1, &QAction::triggered, this, [this] {
    if (!openers_.excel) return;
    const TTreeNode* node = CurrentNode();
    const bool group = node && node->IsGroup();
    const TImportResult result =
        openers_.excel(this, group ? ToIntDef(node->Data.ID, -1) : -1, group ? Q(node->Data.Caption) : QString());
    // After an accepted import the customer data is marked changed and the tree is reloaded
    // through Refresh.
    if (result.accepted) {
      if (list_->services().SetCustomerDataChanged) list_->services().SetCustomerDataChanged();
      Refresh();
    }
  });
  // Shared handler for the two other importers. A null opener does nothing, and a rejected import
  // leaves the tree as it is.
  auto import_then_refresh = [this](const std::function<TImportResult(QWidget*)>& open) {
    if (!open) return;
    if (open(this).accepted) {
      if (list_->services().SetCustomerDataChanged) list_->services().SetCustomerDataChanged();
      Refresh();
    }
  };
  connect(N1, &QAction::triggered, this, [this, import_then_refresh] { import_then_refresh(openers_.older_installation); });
  connect(popSVImport, &QAction::triggered, this, [this, import_then_refresh] { import_then_refresh(openers_.access); });
  // Excel1 is disabled when no Excel opener was supplied.
  Excel1->setEnabled(static_cast<bool>(openers_.excel));

  connect(btnFilter, &QPushButton::clicked, this, [this] { list_->FilterList(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { list_->ClearList(); });
  connect(MenuItem1, &QAction::triggered, this, [this] { list_->SaveToFile(); });
  connect(N5, &QAction::triggered, this, [this] { list_->SaveToGroup(); });
  connect(lbAddToGrp, &QLabel::linkActivated, this, [this] { list_->SaveToGroup(); });
  connect(chkAutoSame, &QCheckBox::clicked, this, [this] { list_->AutoSameTicked(); });
  connect(btnSect, &QPushButton::clicked, this, [this] { list_->AddSegments(); });
  connect(btnSame, &QPushButton::clicked, this, [this] { list_->RemoveDuplicates(); });
  connect(btnBlock, &QPushButton::clicked, this, [this] { list_->RemoveFileNumbers(); });
  connect(btnBlackCheck, &QPushButton::clicked, this, [this] { list_->CheckBlacklist(); });
  connect(btnCustFilter, &QPushButton::clicked, this, [this] { list_->SearchCustomers(S(edtCsutFilter->text())); });
  // Enter in the search field, or in the number field below, clicks the matching button, so keys
  // and clicks take the same path.
  connect(edtCsutFilter, &QLineEdit::returnPressed, btnCustFilter, &QPushButton::click);
  connect(btnAddNo, &QPushButton::clicked, this, [this] { list_->AddTypedNumber(S(edtMobileNo->text())); });
  connect(edtMobileNo, &QLineEdit::returnPressed, btnAddNo, &QPushButton::click);
  // The count follows every text change, including the controller's own replacements of the whole
  // text.
  connect(MemoSendList, &TLineListEdit::textChanged, this, [this] { UpdateListCount(); });
  // Sets the initial label for the empty list, which is a blank label.
  UpdateListCount();
}

TRecipientPanel::~TRecipientPanel() {
  // The controller goes first: a worksheet or check under way ends with it.
  list_.reset();
  // If a load is still marked as running, the override cursor that went with it is restored so it
  // does not outlive the panel.
  if (loading_) QApplication::restoreOverrideCursor();
}

// Turns on the tree's check boxes and arms Timer1. The tree itself loads 500 ms later, in
// LoadTree.
void TRecipientPanel::StartTreeLoad() {
  EnableTreeCheckBoxes(*TWGroup);
  Timer1->start();
}

void TRecipientPanel::LoadTree() {
  // Stopping the timer means a direct call, as the tests make, is not followed by a second load
  // from the timer.
  Timer1->stop();
  TDataM* data = list_->services().Data;
  // Without a database there is nothing to load, and the tree stays as it was.
  if (!data) return;
  {
    // The wait cursor lasts only for the synchronous group load. The inner scope ends it before
    // the root is expanded.
    WaitCursor wait;
    model_->SetCheckBoxes(true);
    model_->LoadGroupTree(data->ASQLite3DB(), true);
  }
  TWGroup->expand(model_->RootIndex());
}

void TRecipientPanel::Refresh() {
  // Clears the data-changed mark first, then reloads through the same delayed path as the first
  // show.
  if (list_->services().ClearCustomerDataChanged) list_->services().ClearCustomerDataChanged();
  StartTreeLoad();
}

// The check callback adds a node's numbers on tick and removes them on untick. It looks nodes up
// through model_, not through the new model, so a new model must become model_ before it reports a
// check.
TGroupTreeModel* TRecipientPanel::NewModel() {
  auto* model = new TGroupTreeModel(TWGroup);
  model->OnNodeChecked = [this](const QModelIndex& index, bool checked) {
    if (checked) {
      list_->AddNodeNumbers(model_->Node(index));
    } else {
      list_->RemoveNodeNumbers(model_->Node(index));
    }
  };
  if (TDataM* data = list_->services().Data) {
    // With a database, the customers under a group are read off the window thread on a separate
    // worker connection. Progress goes through OnCustomersLoading to ShowTreeLoading.
    model->LoadCustomersOffThread([data] { return data->OpenWorkerConnection(); }, dispatcher_);
    model->OnCustomersLoading = [this](bool on, std::size_t done, std::size_t total) {
      ShowTreeLoading(on, done, total);
    };
  }
  return model;
}

void TRecipientPanel::ClearTree() {
  Timer1->stop();
  // A fresh model holds no node; the old one goes with its records.
  TGroupTreeModel* empty = NewModel();
  // The new model keeps the old model's check-box setting.
  empty->SetCheckBoxes(model_->CheckBoxes());
  // The view switches to the new model before the old one is deleted, so the view never holds a
  // deleted model.
  TWGroup->setModel(empty);
  delete model_;
  model_ = empty;
  // Hides the tree's progress bar in case a load was under way.
  ShowTreeLoading(false, 0, 0);
}

void TRecipientPanel::ShowTreeLoading(bool on, std::size_t done, std::size_t total) {
  // A small group comes at once; only a large one shows how far it is.
  constexpr std::size_t kLargeGroup = 5000;
  // Example: 25002 customers with 12000 done shows 479 of 1000. Under 5000 customers the bar stays
  // hidden and the function returns before dividing.
  const bool show = on && total >= kLargeGroup;
  pbTreeLoad->setVisible(show);
  if (!show) return;
  // The range is in thousandths, so counts larger than an int still fit the bar.
  pbTreeLoad->setRange(0, 1000);
  pbTreeLoad->setValue(static_cast<int>(done * 1000 / total));
  pbTreeLoad->setFormat(QStringLiteral("正在加载客户 %1/%2").arg(done).arg(total));
}

const TTreeNode* TRecipientPanel::NodeAt(const QModelIndex& index) const { return model_->Node(index); }

const TTreeNode* TRecipientPanel::CurrentNode() const { return model_->Node(TWGroup->currentIndex()); }

void TRecipientPanel::UpdatePopup(const TTreeNode* node) {
  // While the list is busy only the ticks of groups are taken (they wait
  // their turn).
  const bool busy = list_->Busy();
  // With no node, the node-specific items keep their previous enabled state. Only popDelAll is
  // updated in every case.
  if (node) {
    const bool customer = node->IsCustomer();
    popAddMan->setEnabled(customer && !busy);
    // Adding or removing a group's numbers stays enabled while busy, because its tick waits its
    // turn.
    popAdd->setEnabled(!customer);
    popChkAdd->setEnabled(!customer && !busy);
    popDelSelect->setEnabled(!customer);
  }
  // Clearing everything needs an idle list that holds more than whitespace.
  popDelAll->setEnabled(!busy && !Trim(S(MemoSendList->toPlainText())).empty());
}

void TRecipientPanel::ShowPopup(const QPoint& pos) {
  const QModelIndex index = TWGroup->indexAt(pos);
  // A right click on a row makes that row current first. A click on empty space keeps the previous
  // current node.
  if (index.isValid()) TWGroup->setCurrentIndex(index);
  UpdatePopup(CurrentNode());
  // pos is in viewport coordinates, so it is mapped from the viewport to global coordinates.
  popCustGrp->popup(TWGroup->viewport()->mapToGlobal(pos));
}

void TRecipientPanel::TickCurrent(bool on) {
  const QModelIndex index = TWGroup->currentIndex();
  // Ticks only when the current index maps to a node.
  if (model_->Node(index)) model_->SetNodeChecked(index, on);
}

void TRecipientPanel::UpdateListCount() {
  // Counted from the edit's line starts: the list may hold a million lines.
  int lines = MemoSendList->lineCount();
  // A trailing blank line, such as the one the caret stands on after Enter, is not counted:
  // "a\nb\n" counts 2.
  if (lines > 0 && MemoSendList->lineText(lines - 1).trimmed().isEmpty()) --lines;
  // Zero lines gives an empty label rather than a count of 0.
  lbListCount->setText(lines > 0 ? QStringLiteral("已选客户: %1").arg(lines) : QString());
}

std::string TRecipientPanel::ListText() const { return S(MemoSendList->toPlainText()); }

void TRecipientPanel::SetListText(const std::string& text) { MemoSendList->setPlainText(Q(text)); }

bool TRecipientPanel::AutoSame() const { return chkAutoSame->isChecked(); }

// With clear false, the typed text stays and only the focus moves.
void TRecipientPanel::FocusTypedNumber(bool clear) {
  if (clear) edtMobileNo->clear();
  edtMobileNo->setFocus();
}

void TRecipientPanel::ShowLoading(bool on, std::size_t done, std::size_t total) {
  // The wait cursor follows every change between on and off; ShowWaitCursor receives the loading_
  // flag along with the new state.
  if (on != loading_) ShowWaitCursor(loading_, on);
  // The null check covers calls after the destructor has reset list_. The bar is shown only in
  // variants with WorksheetProgress.
  if (!list_ || !list_->Variant().WorksheetProgress) return;
  ProBar->setVisible(on);
  if (!on) return;
  // The reader's units can exceed an int: shown as a share of 1000.
  ProBar->setRange(0, 1000);
  // A zero total shows 0 instead of dividing. Example: 300 done of 1200 shows 250.
  ProBar->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
}

void TRecipientPanel::SetBusy(bool on) {
  // The tree stays: its ticks wait their turn.
  MemoSendList->setReadOnly(on);
  pnlToolBtn->setEnabled(!on);
  for (QWidget* w : {static_cast<QWidget*>(edtMobileNo), static_cast<QWidget*>(btnAddNo),
                     static_cast<QWidget*>(edtCsutFilter), static_cast<QWidget*>(btnCustFilter)}) {
    w->setEnabled(!on);
  }
  // OnBusy lets the owning page react to the same state.
  if (OnBusy) OnBusy(on);
}

// Same bar as ShowLoading, but with no cursor and no variant check.
void TRecipientPanel::ShowProgress(bool on, std::size_t done, std::size_t total) {
  ProBar->setVisible(on);
  if (!on) return;
  // Counted in thousandths, as the import windows count.
  ProBar->setRange(0, 1000);
  ProBar->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
}

void TRecipientPanel::ShowStatus(const std::string& text) {
  // Dropped when no OnStatus handler is set.
  if (OnStatus) OnStatus(text);
}

}  // namespace quillon
