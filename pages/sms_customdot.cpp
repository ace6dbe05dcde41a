/*
 * Two modal dialogs for SMS templates. TfrmSmsContent edits one text and is run by
 * EditTemplateText. TfrmSMSCustomdot has two tabs. The first shows fixed templates as a tree and a
 * grid, and loads a group's types only on its first expansion. The second shows the user's own
 * templates, whose categories, texts and selection live in a TTemplateLibrary. Menu actions call
 * the library and then redraw both own lists from it. Widget selection signals report back to the
 * library, guarded by showing_ so that a redraw is not sent back. ChooseTemplateText runs the
 * dialog and returns the text picked, if any.
 */
#include "pages/sms_customdot.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/my_listview.h"
#include "gui/wait_cursor.h"
#include "gui/widget_text.h"

namespace quillon {
namespace {

// Which node of the fixed tree: a group, or a type within one.
constexpr int kLevelRole = Qt::UserRole + 1;

// Adds a menu entry and gives it an object name, by which findChild can locate it.
QAction* Item(QMenu* menu, const char* text, const char* name) {
  QAction* action = menu->addAction(QString::fromUtf8(text));
  action->setObjectName(name);
  return action;
}

// InstantPopup opens the menu on any press. The button triggers no action of its own, only the
// menu's entries.
QToolButton* DropButton(const char* text, QMenu* menu, const char* name, QWidget* parent) {
  auto* button = Named(new QToolButton(parent), name);
  button->setText(QString::fromUtf8(text));
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

// Closed, open and leaf pictures of a node: the style's own.
void SetNodeIcon(QTreeView* tree, QStandardItem* item) {
  QStyle* style = tree->style();
  QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
  if (item->hasChildren()) {
    // The open picture shows only while the node is expanded. For that reason the expand handler
    // (through ExpandFixed) and the collapse handler call this again.
    pixmap = tree->isExpanded(item->index()) ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
  }
  item->setIcon(style->standardIcon(pixmap));
}

// A group that has not been filled yet still holds the blank child added when the tree was built:
// no text and no level. Every loaded type has level 1, so it is never taken for the blank child,
// even with empty text.
bool HasPlaceholder(const QStandardItem* item) {
  return item->rowCount() > 0 && item->child(0)->text().isEmpty() && item->child(0)->data(kLevelRole).isNull();
}

}  // namespace

TfrmSmsContent::TfrmSmsContent(const QString& caption, const QString& category, const QString& text,
                               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("当前选择的分类:"), this));
  lbCategory = Named(new QLabel(category, this), "lbCategory");
  row->addWidget(lbCategory, 1);
  layout->addLayout(row);
  MemoContent = Named(new QPlainTextEdit(this), "MemoContent");
  MemoContent->setPlainText(text);
  // A text given in full is selected, so typing replaces it at once. An empty one has nothing to
  // select.
  if (!text.isEmpty()) MemoContent->selectAll();
  layout->addWidget(MemoContent, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = Named(new QPushButton(QStringLiteral("确 定"), this), "btnOK");
  btnCancel = Named(new QPushButton(QStringLiteral("取 消"), this), "btnCancel");
  btnOK->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, 260);
  // Focus starts in the edit rather than on a button, ready for typing.
  MemoContent->setFocus();
}

// `text` is both the starting text and, on OK only, the result. On cancel it is left untouched and
// false is returned.
bool EditTemplateText(const QString& caption, const QString& category, QString& text, QWidget* parent) {
  TfrmSmsContent editor(caption, category, text, parent);
  if (editor.exec() != QDialog::Accepted) return false;
  text = editor.MemoContent->toPlainText();
  return true;
}

TfrmSMSCustomdot::TfrmSMSCustomdot(TTemplateStore& store, QWidget* parent, TTemplateLibrary::Services services)
    : QDialog(parent), store_(store) {
  setWindowTitle(QStringLiteral("短信模板"));
  setModal(true);
  // Each of these four services the caller left empty falls back to a dialog on this window. A
  // caller that passes its own keeps it.
  if (!services.AskName) {
    services.AskName = [this](const std::string& caption, const std::string& prompt) -> std::optional<std::string> {
      QString value;
      // Cancel gives nullopt. The name typed is limited to kCategoryNameMaxLength characters.
      if (!InputBox(Q(caption), Q(prompt), value, kCategoryNameMaxLength, false, this)) return std::nullopt;
      return S(value);
    };
  }
  if (!services.EditText) {
    services.EditText = [this](const std::string& caption, const std::string& category,
                               const std::string& text) -> std::optional<std::string> {
      QString value = Q(text);
      if (!EditTemplateText(Q(caption), Q(category), value, this)) return std::nullopt;
      return S(value);
    };
  }
  if (!services.ConfirmDelete) {
    services.ConfirmDelete = [this](const std::string& text) {
      // Only a result of 1 from the box counts as a confirmed delete. Any other answer refuses it.
      return MsgBox(Q(text), 2, kMsgIconQuestion, 0, this) == 1;
    };
  }
  if (!services.Warn) {
    services.Warn = [this](const std::string& text) { MsgBox(Q(text), 0, kMsgIconWarning, 0, this); };
  }
  // The library is made only after the defaults are filled in, so none of these four services it
  // holds is empty.
  library_ = std::make_unique<TTemplateLibrary>(store_, std::move(services));

  auto* layout = new QVBoxLayout(this);

  // The three buttons above the tabs, each dropping down its menu.
  auto* add_menu = new QMenu(this);
  popAddClass = Item(add_menu, "新增分类", "popAddClass");
  popAddContent = Item(add_menu, "新增短信模板", "popAddContent");
  auto* edit_menu = new QMenu(this);
  popEditClass = Item(edit_menu, "编辑类名", "popEditClass");
  popEditContent = Item(edit_menu, "编辑短信模板", "popEditContent");
  auto* del_menu = new QMenu(this);
  popDelClass = Item(del_menu, "删除分类", "popDelClass");
  popDelContent = Item(del_menu, "删除短信模板", "popDelContent");
  auto* bar = new QHBoxLayout;
  btnAddClass = DropButton("增加", add_menu, "btnAddClass", this);
  btnEditClass = DropButton("编辑", edit_menu, "btnEditClass", this);
  btnDelClass = DropButton("删除", del_menu, "btnDelClass", this);
  btnDelClass->setToolTip(QStringLiteral("删除选中的分类"));
  bar->addWidget(btnAddClass);
  bar->addWidget(btnEditClass);
  bar->addWidget(btnDelClass);
  bar->addStretch(1);
  layout->addLayout(bar);

  pcSmsContent = Named(new QTabWidget(this), "pcSmsContent");
  layout->addWidget(pcSmsContent, 1);

  // Fixed templates.
  cxTabSheet1 = Named(new QWidget(pcSmsContent), "cxTabSheet1");
  // Each tab pairs a list on the left (stretch 2) with its texts on the right (stretch 5).
  auto* fixed = new QVBoxLayout(cxTabSheet1);
  auto* fixed_row = new QHBoxLayout;
  TV = Named(new QTreeView(cxTabSheet1), "TV");
  TVModel = new QStandardItemModel(this);
  TV->setModel(TVModel);
  TV->setHeaderHidden(true);
  TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1 = Named(new QTableView(cxTabSheet1), "DBGrid1");
  // The grid has one column. Each row is one fixed text, with the whole text as its tooltip, since
  // the grid does not wrap.
  GridModel = new QStandardItemModel(0, 1, this);
  GridModel->setHorizontalHeaderLabels({QStringLiteral("短信内容")});
  DBGrid1->setModel(GridModel);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setWordWrap(false);
  fixed_row->addWidget(TV, 2);
  fixed_row->addWidget(DBGrid1, 5);
  fixed->addLayout(fixed_row, 1);
  auto* fixed_foot = new QHBoxLayout;
  fixed_foot->addWidget(new QLabel(QStringLiteral("注：固定模板不能进行编辑，可双击内容进行选择"), cxTabSheet1), 1);
  AdvGlowButton1 = Named(new QPushButton(QStringLiteral("确  定"), cxTabSheet1), "AdvGlowButton1");
  AdvGlowButton1->setAutoDefault(false);
  fixed_foot->addWidget(AdvGlowButton1);
  fixed->addLayout(fixed_foot);
  pcSmsContent->addTab(cxTabSheet1, QStringLiteral("固定模板"));

  // Own templates.
  cxTabSheet2 = Named(new QWidget(pcSmsContent), "cxTabSheet2");
  auto* own = new QVBoxLayout(cxTabSheet2);
  auto* own_row = new QHBoxLayout;
  ListBoxGroup = Named(new QListWidget(cxTabSheet2), "ListBoxGroup");
  ListBoxGroup->setContextMenuPolicy(Qt::CustomContextMenu);
  popTemplateGrp = Named(new QMenu(this), "popTemplateGrp");
  popAddG = Item(popTemplateGrp, "增加组", "popAddG");
  popEdtG = Item(popTemplateGrp, "编辑当前组", "popEdtG");
  popDelG = Item(popTemplateGrp, "删除选定组", "popDelG");
  lstCustom = Named(new TMyListview(cxTabSheet2), "lstCustom");
  // Columns: a blank one, the content and the id. The blank column and the id are hidden, so only
  // the content shows. The id is kept as text in column 2.
  CustomModel = new QStandardItemModel(0, 3, this);
  CustomModel->setHorizontalHeaderLabels({QString(), QStringLiteral("内容"), QStringLiteral("id")});
  lstCustom->SetSourceModel(CustomModel);
  lstCustom->setColumnHidden(0, true);
  lstCustom->setColumnHidden(2, true);
  lstCustom->setRootIsDecorated(false);
  lstCustom->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstCustom->setSelectionMode(QAbstractItemView::SingleSelection);
  lstCustom->setContextMenuPolicy(Qt::CustomContextMenu);
  popTemplateList = Named(new QMenu(this), "popTemplateList");
  popAddMemo = Item(popTemplateList, "增加内容", "popAddMemo");
  popEdtMemo = Item(popTemplateList, "编辑内容", "popEdtMemo");
  popDelMemo = Item(popTemplateList, "删除内容", "popDelMemo");
  own_row->addWidget(ListBoxGroup, 2);
  own_row->addWidget(lstCustom, 5);
  own->addLayout(own_row, 1);
  auto* own_foot = new QHBoxLayout;
  own_foot->addWidget(new QLabel(QStringLiteral("注：可双击内容进行选择"), cxTabSheet2), 1);
  btnBrowse = Named(new QPushButton(QStringLiteral("确  定"), cxTabSheet2), "btnBrowse");
  btnBrowse->setAutoDefault(false);
  own_foot->addWidget(btnBrowse);
  own->addLayout(own_foot);
  pcSmsContent->addTab(cxTabSheet2, QStringLiteral("自定义内容"));

  // Fixed tree: one node per group, its types loaded on first expansion.
  for (const std::string& group : store_.FixedGroups()) {
    auto* item = new QStandardItem(Q(group));
    // Level 0 marks a group. ExpandFixed gives types level 1, and LoadFixedGroup uses the level to
    // choose which texts to list.
    item->setData(0, kLevelRole);
    item->appendRow(new QStandardItem());
    TVModel->appendRow(item);
    SetNodeIcon(TV, item);
  }
  connect(TV, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    ExpandFixed(TVModel->itemFromIndex(index));
  });
  connect(TV, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { SetNodeIcon(TV, TVModel->itemFromIndex(index)); });
  // Making a node current refills the grid. A group shows all its texts, a type only its own.
  connect(TV->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { LoadFixedGroup(TVModel->itemFromIndex(index)); });
  connect(DBGrid1, &QTableView::doubleClicked, this, [this] { ChooseFixed(); });
  connect(AdvGlowButton1, &QPushButton::clicked, this, [this] { ChooseFixed(); });

  // Own templates.
  connect(ListBoxGroup, &QListWidget::currentRowChanged, this, [this](int row) {
    // During ShowOwn's rebuild the list's signals are blocked as well, so a row change is reported
    // only when the user makes it.
    if (showing_) return;
    library_->SelectCategory(row);
    ShowTexts();
  });
  connect(lstCustom->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (showing_) return;
    const QModelIndex source = lstCustom->SortProxy()->mapToSource(index);
    // The view row is mapped through the sort proxy, so the library gets the model row, or -1 when
    // nothing is current.
    library_->SelectRow(source.isValid() ? source.row() : -1);
    UpdatePopups();
  });
  connect(lstCustom, &QTreeView::doubleClicked, this, [this] { ChooseOwn(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { ChooseOwn(); });
  connect(ListBoxGroup, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdatePopups();
    popTemplateGrp->popup(ListBoxGroup->viewport()->mapToGlobal(pos));
  });
  connect(lstCustom, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdatePopups();
    popTemplateList->popup(lstCustom->viewport()->mapToGlobal(pos));
  });
  // The drop-down menu entries above the tabs and the right-click entries run the same library
  // actions.
  for (QAction* action : {popAddClass, popAddG}) {
    connect(action, &QAction::triggered, this, [this] { RunAction(&TTemplateLibrary::NewCategory); });
  }
  for (QAction* action : {popEditClass, popEdtG}) {
    connect(action, &QAction::triggered, this, [this] { RunAction(&TTemplateLibrary::RenameCategory); });
  }
  for (QAction* action : {popDelClass, popDelG}) {
    connect(action, &QAction::triggered, this, [this] { RunAction(&TTemplateLibrary::DeleteCategory); });
  }
  for (QAction* action : {popAddContent, popAddMemo}) {
    connect(action, &QAction::triggered, this, [this] {
      RunAction(&TTemplateLibrary::NewText);
      // After a new text is added, focus goes to the text list, where ShowTexts has made the
      // library's current row current.
      lstCustom->setFocus();
    });
  }
  for (QAction* action : {popEditContent, popEdtMemo}) {
    connect(action, &QAction::triggered, this, [this] { RunAction(&TTemplateLibrary::EditText); });
  }
  for (QAction* action : {popDelContent, popDelMemo}) {
    connect(action, &QAction::triggered, this, [this] { RunAction(&TTemplateLibrary::DeleteText); });
  }

  connect(pcSmsContent, &QTabWidget::currentChanged, this, [this](int index) { TabChanged(index); });
  // The tab widget is already on tab 0 after its first addTab, so setting 0 emits no
  // currentChanged. TabChanged is therefore called directly to set the buttons.
  pcSmsContent->setCurrentIndex(0);
  TabChanged(0);
  // The first group is selected and its texts are shown.
  if (TVModel->rowCount() > 0) TV->setCurrentIndex(TVModel->index(0, 0));
  UpdatePopups();
  resize(640, 420);
}

TfrmSMSCustomdot::~TfrmSMSCustomdot() = default;

// Only a group (level 0) that still holds its blank child is filled. Later expansions keep the
// types already loaded. The icon is refreshed in every case, to show the node open.
void TfrmSMSCustomdot::ExpandFixed(QStandardItem* item) {
  if (!item) return;
  if (HasPlaceholder(item) && item->data(kLevelRole).toInt() == 0) {
    WaitCursor wait;
    item->removeRows(0, item->rowCount());
    // Types are looked up by the group's shown name, converted back from the tree's text.
    for (const std::string& type : store_.FixedTypes(S(item->text()))) {
      auto* child = new QStandardItem(Q(type));
      child->setData(1, kLevelRole);
      item->appendRow(child);
      SetNodeIcon(TV, child);
    }
  }
  SetNodeIcon(TV, item);
}

// The grid is emptied first, so a null item leaves it empty. The first row is made current, so OK
// or Enter has a text to choose without a click.
void TfrmSMSCustomdot::LoadFixedGroup(QStandardItem* item) {
  GridModel->removeRows(0, GridModel->rowCount());
  if (!item) return;
  const std::string name = S(item->text());
  const auto texts =
      item->data(kLevelRole).toInt() == 0 ? store_.FixedTextsOfGroup(name) : store_.FixedTextsOfType(name);
  for (const std::string& text : texts) {
    auto* cell = new QStandardItem(Q(text));
    cell->setToolTip(Q(text));
    GridModel->appendRow(cell);
  }
  if (GridModel->rowCount() > 0) DBGrid1->setCurrentIndex(GridModel->index(0, 0));
}

// With no current row nothing is chosen, and the dialog stays open.
void TfrmSMSCustomdot::ChooseFixed() {
  const QModelIndex current = DBGrid1->currentIndex();
  if (!current.isValid()) return;
  chosen_ = GridModel->item(current.row(), 0)->text();
  accept();
}

// Asks the library for its selected text rather than reading the view. When there is none, the
// dialog stays open.
void TfrmSMSCustomdot::ChooseOwn() {
  const std::optional<std::string> text = library_->SelectedText();
  if (!text) return;
  chosen_ = Q(*text);
  accept();
}

// Only the own-templates tab enables the add, edit and delete buttons. The fixed templates cannot
// be edited. Its categories load when the tab is shown with an empty category list, so a library
// with no categories at all is asked again on each visit.
void TfrmSMSCustomdot::TabChanged(int index) {
  const bool own = index == 1;
  btnAddClass->setEnabled(own);
  btnEditClass->setEnabled(own);
  btnDelClass->setEnabled(own);
  if (own && library_->CategoryList().empty()) {
    WaitCursor wait;
    library_->LoadCategories();
    ShowOwn();
  }
}

// Calls the chosen library action through the member pointer, then redraws the whole own tab,
// since an action may change the categories, the texts and the selection.
void TfrmSMSCustomdot::RunAction(void (TTemplateLibrary::*action)()) {
  (library_.get()->*action)();
  ShowOwn();
}

void TfrmSMSCustomdot::ShowOwn() {
  {
    // Clearing and refilling the list would report row changes. The blocker and showing_ keep
    // those from reaching the library, whose category index is then shown as it stands.
    QSignalBlocker block(ListBoxGroup);
    showing_ = true;
    ListBoxGroup->clear();
    for (const std::string& name : library_->CategoryList()) ListBoxGroup->addItem(Q(name));
    ListBoxGroup->setCurrentRow(library_->CategoryIndex());
    showing_ = false;
  }
  ShowTexts();
}

void TfrmSMSCustomdot::ShowTexts() {
  // Removing and re-adding rows moves the current index. showing_ stops lstCustom's
  // current-changed handler from reporting those moves to the library.
  showing_ = true;
  CustomModel->removeRows(0, CustomModel->rowCount());
  for (const TTemplateText& text : library_->TextList()) {
    auto* content = new QStandardItem(Q(text.Content));
    content->setToolTip(Q(text.Content));
    CustomModel->appendRow({new QStandardItem(), content, new QStandardItem(QString::number(text.Id))});
  }
  const int row = library_->RowIndex();
  if (row >= 0) {
    // The library's row is a model row. It is mapped through the sort proxy to the place where the
    // sorted view shows it, then scrolled into view.
    const QModelIndex index = lstCustom->SortProxy()->mapFromSource(CustomModel->index(row, 1));
    lstCustom->setCurrentIndex(index);
    lstCustom->scrollTo(index);
  } else {
    // A library with no current row (-1) leaves the view with no current row too.
    lstCustom->setCurrentIndex(QModelIndex());
  }
  showing_ = false;
  UpdatePopups();
}

void TfrmSMSCustomdot::UpdatePopups() {
  // Only the right-click entries follow the library's flags. The entries in the drop-down menus
  // above the tabs are never disabled here; only their buttons are, outside the own tab.
  const TTemplatePopups p = library_->Popups();
  popAddG->setEnabled(p.AddGroup);
  popEdtG->setEnabled(p.EditGroup);
  popDelG->setEnabled(p.DeleteGroup);
  popAddMemo->setEnabled(p.AddText);
  popEdtMemo->setEnabled(p.EditText);
  popDelMemo->setEnabled(p.DeleteText);
}

// The store lives only for this call. The result is nullopt when the dialog is cancelled or
// closed, otherwise the text chosen on either tab.
std::optional<std::string> ChooseTemplateText(TDataM& data, QWidget* parent) {
  TTemplateStore store(data);
  TfrmSMSCustomdot library(store, parent);
  if (library.exec() != QDialog::Accepted) return std::nullopt;
  return S(library.ChosenText());
}

}  // namespace quillon
