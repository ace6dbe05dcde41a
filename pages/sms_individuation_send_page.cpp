/*
 * Builds the individualized-sending window and wires it to a TSMSIndividuationSendController. The
 * window has two tabs: one picks customers from a group tree, the other imports rows from an Excel
 * or CSV sheet, and each tab has its own editor, sign row, preview table and send log. The
 * constructor first fills any empty dialog callbacks in the services with defaults, then creates
 * the controller, builds the widgets, connects their signals to controller calls and finally
 * starts the controller. The three table models read the controller's lists on demand, and the
 * controller calls the view methods below to reset those models and refresh control states.
 * Teardown detaches and deletes the models before the controller is destroyed.
 */
#include "pages/sms_individuation_send_page.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/config/strings.h"
#include "gui/cust_info_template.h"
#include "gui/group_tree_model.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/widget_text.h"
#include "gui/worksheet_chooser.h"
#include "pages/black_info_dialog.h"
#include "pages/time_send_dialog.h"
#include "send_view_parts.h"

// The embedded picture data and its byte count, linked with C linkage; SheetPlaceholder passes
// both to EmbeddedSvgPicture.
extern "C" const unsigned char quillon_sheet_placeholder[];
extern "C" const unsigned long quillon_sheet_placeholder_size;

namespace quillon {
namespace {

// Column captions of the selected-customer table. Their count also sets TPerSelectionModel's
// column count, so adding a title adds a column. Column 0 shows the name and column 1 the number.
const char* const kSelectionTitles[] = {"姓       名", "号       码"};

// Makes a menu action with a UTF-8 caption and an object name. ShowTreePopup finds the group
// menu's actions by these names, so renaming one stops its enabling rule from applying.
QAction* Action(const char* text, const char* name, QObject* parent) {
  auto* action = new QAction(QString::fromUtf8(text), parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

// Makes a push button with a UTF-8 caption and tooltip; Named gives it the object name.
QPushButton* Button(const char* text, const char* hint, const char* name, QWidget* parent) {
  auto* button = Named(new QPushButton(QString::fromUtf8(text), parent), name);
  button->setToolTip(QString::fromUtf8(hint));
  return button;
}

// The hand-off tint (TColor 15660535) and the plain white of the edits.
const char kHandOffTint[] = "background-color: #F7F5EE;";

// The Excel tab's picture until a sheet is loaded: a worksheet turning
// into messages, with the hint under it.
QPixmap SheetPlaceholder(const QFont& font, qreal ratio) {
  // The picture is rendered for the screen's pixel ratio, while its device-independent size keeps
  // the layout arithmetic below in logical pixels.
  const QImage svg = EmbeddedSvgPicture(quillon_sheet_placeholder, quillon_sheet_placeholder_size, ratio);
  const QSize picture = svg.deviceIndependentSize().toSize();
  const QString hint = QStringLiteral("请点击“…”选择Excel文件(*.xls;*.xlsx)或Csv文件(*.csv)");
  const QFontMetrics metrics(font);
  // The pixmap takes the wider of the picture and the hint text, with 8 px of slack. For example,
  // a 200 px picture and a 260 px hint give a width of 268, and the picture is drawn at x = (268 -
  // 200) / 2 = 34.
  const int width = std::max(picture.width(), metrics.horizontalAdvance(hint) + 8);
  // The height is the picture, a 12 px gap, and one line of text.
  const QSize size(width, picture.height() + 12 + metrics.height());
  // The backing store is scaled by the ratio and then tagged with it, so it paints at logical size
  // and stays sharp. With a ratio of 2, a 268 px width becomes 536 device pixels.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // The transparent fill lets the group box background show around the picture and the text.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(QRectF(QPointF((width - picture.width()) / 2.0, 0), QSizeF(picture)), svg);
  painter.setFont(font);
  painter.setPen(QColor(0x55, 0x60, 0x70));
  painter.drawText(QRect(0, picture.height() + 12, width, metrics.height()), Qt::AlignCenter, hint);
  return pixmap;
}

}  // namespace

// ------------------------------------------------------------------ label

void TElidedLabel::SetFullText(const QString& text) {
  // Keeps the untrimmed text: the tooltip shows it whole while the label shows the elided form.
  // ReplaceButton reads it back through FullText.
  full_ = text;
  setToolTip(text);
  Elide();
}

// A 20 px minimum width lets layouts shrink the label below its text width; the height still comes
// from QLabel.
QSize TElidedLabel::minimumSizeHint() const { return QSize(20, QLabel::minimumSizeHint().height()); }

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // The fit depends on the current width, so the text is elided again after every resize.
  Elide();
}

// The width is clamped to at least 20 px, so a label not yet laid out (width 0) still gets a short
// elided form.
void TElidedLabel::Elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 20))); }

// ------------------------------------------------------------------ models

int TPerSelectionModel::rowCount(const QModelIndex& parent) const {
  // A flat table with rows only under the invalid root. The row count is the live size of the
  // controller's selection, so the model must be reset (SelectionChanged) whenever that list
  // changes.
  return parent.isValid() ? 0 : static_cast<int>(controller_.Selection().size());
}

int TPerSelectionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kSelectionTitles));
}

QVariant TPerSelectionModel::data(const QModelIndex& index, int role) const {
  // Invalid indexes, rows past the end and any role other than display give an empty value.
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  const TSMSSelectData& c = controller_.Selection()[static_cast<std::size_t>(index.row())];
  // Column 0 shows the customer name; any other column shows the phone number.
  return index.column() == 0 ? Q(c.CustName) : Q(c.PhoneNum);
}

QVariant TPerSelectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display-role headers within the title range get a caption.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(std::size(kSelectionTitles))) {
    return {};
  }
  return QString::fromUtf8(kSelectionTitles[section]);
}

int TPerPreviewModel::rowCount(const QModelIndex& parent) const {
  // Each preview model is bound to one tab's preview list; PreviewChanged resets it when that list
  // changes.
  return parent.isValid() ? 0 : static_cast<int>(controller_.Preview(tab_).size());
}

int TPerPreviewModel::columnCount(const QModelIndex& parent) const {
  // BuildTabRight sets fixed widths for columns 0, 1, 3 and 4 and stretches column 2 of this
  // table.
  return parent.isValid() ? 0 : kPerPreviewColumns;
}

QVariant TPerPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Cell text and every role are decided by PerPreviewCell, which receives the role unfiltered.
  return PerPreviewCell(controller_.Preview(tab_)[static_cast<std::size_t>(index.row())], index.column(), role);
}

QVariant TPerPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return PerPreviewTitle(section, orientation, role);
}

int TPerSheetModel::rowCount(const QModelIndex& parent) const {
  // The row and column counts follow the controller's sheet, so SheetChanged resets the model
  // after a load.
  return parent.isValid() ? 0 : static_cast<int>(controller_.Sheet().RowCount());
}

int TPerSheetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(controller_.Sheet().ColumnCount());
}

QVariant TPerSheetModel::data(const QModelIndex& index, int role) const {
  // Display and edit roles both return the cell text, so an editor opens showing the current
  // value.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return Q(controller_.Sheet().Cell(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column())));
}

bool TPerSheetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // The controller decides whether an edit is accepted. On refusal, no change is announced and the
  // typed value is dropped.
  if (!controller_.SetCell(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()),
                           S(value.toString()))) {
    return false;
  }
  // Only the edited cell is announced, so the view repaints just that one cell.
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags TPerSheetModel::flags(const QModelIndex& index) const {
  // Every cell is editable, on top of the default selectable and enabled flags.
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant TPerSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers show the zero-based section number itself.
  if (orientation == Qt::Vertical) return section;
  // Column letters, as the spreadsheet shows them.
  QString name;
  // Bijective base 26. Section 27 gives n = 28, which yields 'B'; then n = 27 / 26 = 1, which
  // yields 'A', giving "AB". Section 25 gives n = 26, which yields just "Z".
  for (int n = section + 1; n > 0; n = (n - 1) / 26) name.prepend(QChar('A' + (n - 1) % 26));
  return name;
}

// ------------------------------------------------------------------ window

TfrmSMSIndividuationSend::TfrmSMSIndividuationSend(Services services, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), dispatcher_(dispatcher) {
  setObjectName(QStringLiteral("frmSMSIndividuationSend"));
  setWindowTitle(QStringLiteral("个性化发送"));
  TSMSIndividuationSendController::Services& s = services_.Controller;
  // Each callback the caller left empty gets a default that opens a dialog owned by this window; a
  // callback the caller supplied is kept as given.
  if (!s.MsgBox) {
    s.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!s.ShowBlacklistNotice) {
    s.ShowBlacklistNotice = [this](const std::string& numbers) { return ShowBlackListNumbers(numbers, this); };
  }
  if (!s.ShowInvalidNumbers) {
    s.ShowInvalidNumbers = [this](const std::string& numbers) { return quillon::ShowInvalidNumbers(numbers, this); };
  }
  if (!s.ChooseSendTime) {
    // The clock is captured once, here: the service's clock if it has one, otherwise LocalNow.
    s.ChooseSendTime = [this, clock = s.Clock] { return ChooseSendTime(this, clock ? clock : LocalNow); };
  }
  if (!s.ChooseWorksheet) {
    s.ChooseWorksheet = [this](const std::vector<std::string>& names) -> std::optional<int> {
      QStringList list;
      for (const std::string& n : names) list << Q(n);
      return quillon::ChooseWorksheet(list, this);
    };
  }
  if (!s.ChooseTemplatePath) {
    s.ChooseTemplatePath = [this]() -> std::optional<std::string> {
      const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("请输入要建立的模板文件名"), QString(),
                                                        QStringLiteral("Excel2000文件(*.xls)"));
      // A cancelled save dialog returns an empty path, which becomes nullopt so that no template
      // is written.
      if (path.isEmpty()) return std::nullopt;
      return S(path);
    };
  }
  if (!s.SaveTemplate) {
    s.SaveTemplate = [](const std::string& path) -> std::optional<std::string> {
      // SaveModalCustInfoTemplate gives the path it wrote, or nothing; the result is passed on as
      // a std::string.
      const std::optional<QString> written = SaveModalCustInfoTemplate(Q(path));
      if (!written) return std::nullopt;
      return S(*written);
    };
  }
  if (!s.OpenFile) {
    s.OpenFile = [](const std::string& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path))); };
  }
  if (!s.AskGroupName) {
    s.AskGroupName = [this]() -> std::optional<std::string> {
      QString name;
      // A cancelled input box gives nullopt, so no group is created.
      if (!InputBox(QStringLiteral("保存到分组"), QStringLiteral("请输入分组名称"), name, 30, false, this)) return std::nullopt;
      return S(name);
    };
  }
  const int mark_max = s.Settings ? s.Settings().MarkMax : -1;
  // The controller must exist before the builders run, because the models and lambdas they create
  // hold *controller_.
  controller_ = std::make_unique<TSMSIndividuationSendController>(s, dispatcher, *this);

  PCSMS = Named(new QTabWidget(this), "PCSMS");
  // The customer tab.
  cxTabSheet3 = Named(new QWidget(PCSMS), "cxTabSheet3");
  auto* customer = new QHBoxLayout(cxTabSheet3);
  auto* left = Named(new QWidget(cxTabSheet3), "pnlCustSendPer");
  BuildCustomerLeft(left);
  auto* right = new QWidget(cxTabSheet3);
  // The tab's left part is recorded so ApplyState can disable it while that tab is sending.
  Controls(TPerTab::kCustomer).Left = left;
  BuildTabRight(TPerTab::kCustomer, right);
  // The left and right halves share the width 2:3.
  customer->addWidget(left, 2);
  customer->addWidget(right, 3);
  PCSMS->addTab(cxTabSheet3, QStringLiteral("选择客户信息发送"));
  // The Excel tab.
  cxTabSheet4 = Named(new QWidget(PCSMS), "cxTabSheet4");
  auto* excel = new QHBoxLayout(cxTabSheet4);
  QWidget* excel_left = BuildExcelLeft(cxTabSheet4);
  Controls(TPerTab::kExcel).Left = excel_left;
  auto* excel_right = new QWidget(cxTabSheet4);
  BuildTabRight(TPerTab::kExcel, excel_right);
  excel->addWidget(excel_left, 2);
  excel->addWidget(excel_right, 3);
  PCSMS->addTab(cxTabSheet4, QStringLiteral("Excel导入客户发送"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PCSMS);

  // This runs only after both tabs are built, because ConnectTab wires btnCancel and
  // btnSendFilter, which exist only once the customer tab's right side has been made.
  for (TPerTab tab : {TPerTab::kCustomer, TPerTab::kExcel}) {
    TPerTabControls& c = Controls(tab);
    if (mark_max > 0) c.Mark->lineEdit()->setMaxLength(mark_max);
    ConnectTab(tab);
  }
  // A single-shot 500 ms timer: ShowPage starts it to load the tree after the page appears, and
  // LoadTree stops it, so a direct reload cancels a pending one.
  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, [this] { LoadTree(); });
  // Start runs only once every widget and model exists, since the view methods it may reach use
  // them.
  controller_->Start();
  PCSMS->setCurrentIndex(0);
}

TfrmSMSIndividuationSend::~TfrmSMSIndividuationSend() {
  // The models read the controller's lists: they go before it.
  ListNum->setModel(nullptr);
  delete SelectionModel;
  AGrdSource->setModel(nullptr);
  delete SheetModel;
  for (TPerTabControls& c : tabs_) {
    c.Preview->setModel(nullptr);
    delete c.PreviewModel;
  }
  // The controller goes first of the rest: it aborts the agent and waits for
  // its worker and for work under way.
  controller_.reset();
  // busy_ is the flag SetBusy hands to ShowWaitCursor. If it is still set, the override cursor is
  // restored here so it does not outlive the window.
  if (busy_) QApplication::restoreOverrideCursor();
}

void TfrmSMSIndividuationSend::BuildCustomerLeft(QWidget* left) {
  auto* l = new QVBoxLayout(left);
  l->setContentsMargins(0, 0, 0, 0);
  grpCustGrp = Named(new QGroupBox(QStringLiteral(" 客户分组(选择分组后鼠标右键)"), left), "grpCustGrp");
  auto* g = new QVBoxLayout(grpCustGrp);
  auto* search = new QHBoxLayout;
  edtMobileNo = Named(new QLineEdit(grpCustGrp), "edtMobileNo");
  edtMobileNo->setToolTip(QStringLiteral("可根据客户名称和手机查询"));
  btnFilter = Button("查询", "查询指定条件的客户", "btnFilter", grpCustGrp);
  search->addWidget(edtMobileNo, 1);
  search->addWidget(btnFilter);
  g->addLayout(search);
  TWGroup = Named(new QTreeView(grpCustGrp), "TWGroup");
  TWGroup->setHeaderHidden(true);
  TWGroup->setContextMenuPolicy(Qt::CustomContextMenu);
  // Double-click is used to add a customer, so it does not also expand or collapse nodes.
  TWGroup->setExpandsOnDoubleClick(false);
  TWGroup->setUniformRowHeights(true);
  tree_model_ = new TGroupTreeModel(TWGroup);
  // Check boxes drive the selection: checking a node adds its customers and unchecking removes
  // them.
  tree_model_->OnNodeChecked = [this](const QModelIndex& index, bool checked) {
    if (checked) {
      controller_->AddNodeCustomers(tree_model_->Node(index));
    } else {
      controller_->RemoveNodeCustomers(tree_model_->Node(index));
    }
  };
  // Customers are loaded on a worker through the dispatcher only when an OpenWorkerDb service is
  // supplied.
  if (services_.Controller.OpenWorkerDb) tree_model_->LoadCustomersOffThread(services_.Controller.OpenWorkerDb, dispatcher_);
  TWGroup->setModel(tree_model_);
  g->addWidget(TWGroup, 1);
  popCustGrp = Named(new QMenu(TWGroup), "popCustGrp");
  QAction* popAddMan = Action("添加号码到列表", "popAddMan", popCustGrp);
  QAction* popAdd = Action("直接添加该组号码", "popAdd", popCustGrp);
  QAction* popDelSelect = Action("从列表中移除选中组号码 ", "popDelSelect", popCustGrp);
  QAction* popDelAll = Action("从列表中移除全部", "popDelAll", popCustGrp);
  QAction* refresh = Action("刷新", "N6", popCustGrp);
  popCustGrp->addActions({popAddMan, popAdd, popDelSelect, popDelAll});
  popCustGrp->addSeparator();
  popCustGrp->addAction(refresh);
  connect(popAddMan, &QAction::triggered, this, [this] {
    // The node is ticked only when AddCustomerNode reports that it added the customer.
    if (controller_->AddCustomerNode(CurrentNode())) tree_model_->SetNodeChecked(TWGroup->currentIndex(), true);
  });
  connect(TWGroup, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (controller_->AddCustomerNode(tree_model_->Node(index))) tree_model_->SetNodeChecked(index, true);
  });
  // The controller receives the node even when it is null; the tick is set only for a real node.
  connect(popAdd, &QAction::triggered, this, [this] {
    const TTreeNode* node = CurrentNode();
    controller_->AddNodeCustomers(node);
    if (node) tree_model_->SetNodeChecked(TWGroup->currentIndex(), true);
  });
  connect(popDelSelect, &QAction::triggered, this, [this] {
    const TTreeNode* node = CurrentNode();
    // With no current node there is nothing to remove or untick.
    if (!node) return;
    controller_->RemoveNodeCustomers(node);
    tree_model_->SetNodeChecked(TWGroup->currentIndex(), false);
  });
  connect(popDelAll, &QAction::triggered, this, [this] { controller_->ClearSelection(); });
  connect(refresh, &QAction::triggered, this, [this] { LoadTree(); });
  connect(TWGroup, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) { ShowTreePopup(pos); });
  connect(btnFilter, &QPushButton::clicked, this, [this] { controller_->Search(S(edtMobileNo->text())); });
  // Pressing Enter in the search field runs the same query as clicking the button.
  connect(edtMobileNo, &QLineEdit::returnPressed, btnFilter, &QPushButton::click);

  GrpSelect = Named(new QGroupBox(QStringLiteral(" 已选择的客户信息"), left), "GrpSelect");
  auto* sel = new QVBoxLayout(GrpSelect);
  ListNum = Named(new QTableView(GrpSelect), "ListNum");
  // The model reads controller_->Selection(), so it is created only after the controller exists.
  SelectionModel = new TPerSelectionModel(*controller_, ListNum);
  ListNum->setModel(SelectionModel);
  ListNum->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListNum->verticalHeader()->setVisible(false);
  // Rows are one text line high plus 6 px.
  ListNum->verticalHeader()->setDefaultSectionSize(ListNum->fontMetrics().height() + 6);
  ListNum->horizontalHeader()->setStretchLastSection(true);
  ListNum->setContextMenuPolicy(Qt::CustomContextMenu);
  sel->addWidget(ListNum, 1);
  poplistnum = Named(new QMenu(ListNum), "poplistnum");
  QAction* popdelsel = Action("删除选中记录", "popdelsel", poplistnum);
  QAction* popclear = Action("清空", "popclear", poplistnum);
  poplistnum->addActions({popdelsel, popclear});
  connect(ListNum, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& pos) { poplistnum->popup(ListNum->viewport()->mapToGlobal(pos)); });
  connect(popdelsel, &QAction::triggered, this, [this] {
    std::vector<std::size_t> rows;
    // Whole selected rows are collected first. If none are selected, the current row is used. An
    // empty list is still handed to the controller.
    for (const QModelIndex& i : ListNum->selectionModel()->selectedRows()) rows.push_back(static_cast<std::size_t>(i.row()));
    if (rows.empty() && ListNum->currentIndex().isValid()) rows.push_back(static_cast<std::size_t>(ListNum->currentIndex().row()));
    controller_->RemoveSelected(std::move(rows));
  });
  connect(popclear, &QAction::triggered, this, [this] { controller_->ClearSelection(); });
  auto* foot = new QHBoxLayout;
  // The caption is a link so that linkActivated fires; ApplyState swaps it to plain text when the
  // label is disabled.
  lbAddToGrp = Named(new QLabel(QStringLiteral("<a href=\"#\">保存到一个分组</a>"), GrpSelect), "lbAddToGrp");

  lbTotal = Named(new QLabel(GrpSelect), "lbTotal");
  foot->addWidget(lbAddToGrp);
  foot->addStretch(1);
  foot->addWidget(lbTotal);
  sel->addLayout(foot);
  connect(lbAddToGrp, &QLabel::linkActivated, this, [this] { controller_->SaveAsGroup(); });

  l->addWidget(grpCustGrp, 3);
  l->addWidget(GrpSelect, 2);
}

QWidget* TfrmSMSIndividuationSend::BuildExcelLeft(QWidget* parent) {
  auto* left = Named(new QWidget(parent), "pnlExcelLeft");
  auto* l = new QVBoxLayout(left);
  l->setContentsMargins(0, 0, 0, 0);
  auto* grp2 = Named(new QGroupBox(QStringLiteral("选择Excel文件"), left), "grp2");
  auto* file = new QHBoxLayout(grp2);
  edtExcel = Named(new QLineEdit(grp2), "edtExcel");
  // Read-only, because SheetChanged sets the path from the controller after a file is chosen.
  edtExcel->setReadOnly(true);
  btnSelect = Named(new QPushButton(QStringLiteral("…"), grp2), "btnSelect");
  btnCreateModel = Named(new QPushButton(QStringLiteral("下载模板"), grp2), "btnCreateModel");
  file->addWidget(edtExcel, 1);
  file->addWidget(btnSelect);
  file->addWidget(btnCreateModel);
  auto* box1 = Named(new QGroupBox(QStringLiteral(" Excel预览(可编辑)"), left), "GroupBox1");
  auto* b1 = new QVBoxLayout(box1);
  imgExcel = Named(new QLabel(box1), "imgExcel");
  imgExcel->setAlignment(Qt::AlignCenter);
  // The placeholder is drawn once, at the label's font and the window's pixel ratio at build time.
  imgExcel->setPixmap(SheetPlaceholder(imgExcel->font(), devicePixelRatioF()));
  // A 1 px minimum stops the large picture from forcing the group box wider.
  imgExcel->setMinimumSize(1, 1);
  b1->addWidget(imgExcel, 1);
  AGrdSource = Named(new QTableView(box1), "AGrdSource");
  SheetModel = new TPerSheetModel(*controller_, AGrdSource);
  AGrdSource->setModel(SheetModel);
  AGrdSource->verticalHeader()->setDefaultSectionSize(AGrdSource->fontMetrics().height() + 6);
  // The grid stays hidden until a sheet is loaded; SheetChanged swaps it with the placeholder
  // picture.
  AGrdSource->setVisible(false);
  b1->addWidget(AGrdSource, 1);
  pnlImportBar = Named(new QWidget(box1), "pnlImportBar");
  auto* bar = new QHBoxLayout(pnlImportBar);
  bar->setContentsMargins(0, 0, 0, 0);
  lbImportInfo = Named(new QLabel(QStringLiteral("正在导入Excel文件,请稍后..."), pnlImportBar), "lbImportInfo");
  pbImport1 = Named(new QProgressBar(pnlImportBar), "pbImport1");
  bar->addWidget(lbImportInfo);
  bar->addWidget(pbImport1, 1);
  // A zero height hides the import bar while keeping it in the layout; ShowSheetLoading raises it
  // to 24 px.
  pnlImportBar->setFixedHeight(0);
  b1->addWidget(pnlImportBar);
  auto* box2 = Named(new QGroupBox(QStringLiteral("列名对应"), left), "GroupBox2");
  auto* b2 = new QVBoxLayout(box2);
  auto* map = new QHBoxLayout;
  cboPhonNumList = Named(new QComboBox(box2), "cboPhonNumList");
  cboSMSNameList = Named(new QComboBox(box2), "cboSMSNameList");
  // Item 0 is a prompt, so item k + 1 stands for the k-th column entry. SetSheetColumns keeps that
  // offset when it rebuilds the lists.
  cboPhonNumList->addItem(QStringLiteral("--请选择手机所对应的列--"));
  cboSMSNameList->addItem(QStringLiteral("--请选择姓名所对应的列--"));
  map->addWidget(new QLabel(QStringLiteral("手机对应："), box2));
  map->addWidget(cboPhonNumList, 1);
  map->addWidget(new QLabel(QStringLiteral("姓名对应："), box2));
  map->addWidget(cboSMSNameList, 1);
  b2->addLayout(map);
  auto* note = new QLabel(QStringLiteral("注：手机对应的数据列中必须有一个正确的手机号码，否则将不会对其发送短信。"), box2);
  note->setWordWrap(true);
  b2->addWidget(note);
  l->addWidget(grp2);
  l->addWidget(box1, 1);
  l->addWidget(box2);
  connect(btnSelect, &QPushButton::clicked, this, [this] {
    // A PickSheetFile service replaces the file dialog when one is supplied. An empty path means
    // the user cancelled, and nothing happens.
    const QString path = services_.PickSheetFile
                             ? services_.PickSheetFile()
                             : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                            QStringLiteral("Excel文件(*.xls *.xlsx);;Csv文件(*.csv)"));
    if (!path.isEmpty()) controller_->SelectFile(S(path));
  });
  connect(btnCreateModel, &QPushButton::clicked, this, [this] { controller_->CreateModelButton(); });
  // activated fires only on a user's choice, so the programmatic rebuild in SetSheetColumns does
  // not reach the controller.
  connect(cboPhonNumList, &QComboBox::activated, this, [this](int item) { controller_->ChoosePhoneColumn(item); });
  connect(cboSMSNameList, &QComboBox::activated, this, [this](int item) { controller_->ChooseNameColumn(item); });
  return left;
}

void TfrmSMSIndividuationSend::BuildTabRight(TPerTab tab, QWidget* right) {
  TPerTabControls& c = Controls(tab);
  const bool customer = tab == TPerTab::kCustomer;
  auto* r = new QVBoxLayout(right);
  r->setContentsMargins(0, 0, 0, 0);
  c.Memo = Named(new QPlainTextEdit(right), customer ? "MemoInput" : "MemoExcelInput");
  r->addWidget(c.Memo, 2);
  auto* tools = new QHBoxLayout;
  c.Template = Named(new QPushButton(QStringLiteral("模板"), right), customer ? "btnSMSDot" : "btnSMSDot1");
  // The template button is usable only when a ChooseTemplate service exists; ApplyState applies
  // the same rule again.
  c.Template->setEnabled(static_cast<bool>(services_.Controller.ChooseTemplate));
  c.Clear = Named(new QPushButton(QStringLiteral("清空"), right), customer ? "btnClear" : "AdvGlowButton3");
  c.InsertLabel = Named(new QComboBox(right), customer ? "cboInsertLabel" : "cboExcelInsert");
  c.InsertLabel->addItem(QStringLiteral("--插入标签--"));
  // Only the customer tab gets the fixed personal labels; the Excel tab's labels are the sheet's
  // column titles, filled in by SetSheetColumns.
  if (customer) {
    for (const std::string& label : PersonalLabels()) c.InsertLabel->addItem(Q(label));
  }
  c.BlackCheck = Named(new QPushButton(QString::fromUtf8(customer ? "黑名单检查" : "黑名单检测"), right),
                       customer ? "btnBlackCheck" : "btnExcelBlackCheck");
  tools->addWidget(c.Template);
  tools->addWidget(c.Clear);
  tools->addWidget(c.InsertLabel);
  tools->addWidget(c.BlackCheck);
  tools->addStretch(1);
  r->addLayout(tools);
  c.SignPanel = Named(new QWidget(right), customer ? "pnlSign" : "pnlExcelSign");
  auto* sign = new QHBoxLayout(c.SignPanel);
  sign->setContentsMargins(0, 0, 0, 0);
  c.Mark = AddMarkRow(sign, c.SignPanel, -1, 120);
  c.Mark->setObjectName(QString::fromUtf8(customer ? "cboMark" : "cboExcelMark"));
  r->addWidget(c.SignPanel);
  auto* send = new QHBoxLayout;
  send->addStretch(1);
  c.Browse = Named(new QPushButton(QStringLiteral("内容预览"), right), customer ? "btnBrowse" : "btnCustExcelBrowse");
  send->addWidget(c.Browse);
  if (customer) {
    // Takes the preview button's place during a hand-off.
    btnCancel = Named(new QPushButton(QStringLiteral("取消"), right), "btnCancel");
    btnCancel->setVisible(false);
    send->addWidget(btnCancel);
  }
  c.Send = Named(new QPushButton(QStringLiteral("立即发送"), right), customer ? "btnSend" : "btnExcelSend");
  c.SendByTime =
      Named(new QPushButton(QStringLiteral("定时发送"), right), customer ? "btnSendByTime" : "btnExcelSendByTime");
  send->addWidget(c.Send);
  send->addWidget(c.SendByTime);
  r->addLayout(send);
  c.Advise = Named(new QLabel(right), customer ? "pnlAdvise" : "pnlExcelAdvise");
  // Zero height hides the schedule notice; SetSchedule shows it at 20 px.
  c.Advise->setFixedHeight(0);
  r->addWidget(c.Advise);

  c.Pages = Named(new QTabWidget(right), customer ? "PCCustPerson" : "PCCustExcel");
  c.PreviewPage = Named(new QWidget(c.Pages), customer ? "cxTabSheet7" : "cxTabSheet10");
  auto* p = new QVBoxLayout(c.PreviewPage);
  c.Preview = Named(new QTableView(c.PreviewPage), customer ? "lvView" : "lvExcelView");
  // Each tab has its own preview model, bound to that tab's list.
  c.PreviewModel = new TPerPreviewModel(*controller_, tab, c.Preview);
  c.Preview->setModel(c.PreviewModel);
  c.Preview->setSelectionBehavior(QAbstractItemView::SelectRows);
  c.Preview->setSelectionMode(QAbstractItemView::SingleSelection);
  c.Preview->verticalHeader()->setVisible(false);
  c.Preview->verticalHeader()->setDefaultSectionSize(c.Preview->fontMetrics().height() + 6);
  c.Preview->setContextMenuPolicy(Qt::CustomContextMenu);
  // Fixed widths for the narrow columns; column 2 takes the remaining space.
  for (auto [column, width] : {std::pair{0, 95}, {1, 60}, {3, 40}, {4, 40}}) c.Preview->setColumnWidth(column, width);
  c.Preview->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  p->addWidget(c.Preview, 1);
  c.ReplacePanel = Named(new QWidget(c.PreviewPage), customer ? "pnlReplacePerson" : "pnlReplaceExcel");
  auto* rep = new QHBoxLayout(c.ReplacePanel);
  rep->setContentsMargins(0, 0, 0, 0);
  rep->addWidget(new QLabel(QStringLiteral("非法字符替换：将非法字符"), c.ReplacePanel));
  c.Word = Named(new TElidedLabel(c.ReplacePanel), customer ? "lbPersonWord" : "lbExcelWord");
  c.Word->setStyleSheet(QStringLiteral("color: rgb(255,0,0);"));
  rep->addWidget(c.Word, 1);
  rep->addWidget(new QLabel(QStringLiteral("全部替换为"), c.ReplacePanel));
  c.Replace = Named(new QLineEdit(c.ReplacePanel), customer ? "edtReplace" : "edtExcelReplace");
  rep->addWidget(c.Replace, 1);
  c.ReplaceButton = Named(new QPushButton(QStringLiteral("替换"), c.ReplacePanel), customer ? "BitBtn1" : "BitBtn2");
  rep->addWidget(c.ReplaceButton);
  c.CloseTips = Named(new QToolButton(c.ReplacePanel), customer ? "btnCloseTips" : "SpeedButton1");
  c.CloseTips->setText(QStringLiteral("×"));
  rep->addWidget(c.CloseTips);
  // The replace panel stays hidden until ShowReplacePanel receives a non-empty word list.
  c.ReplacePanel->setVisible(false);
  p->addWidget(c.ReplacePanel);
  auto* foot = new QHBoxLayout;
  c.TotalCount = Named(new QLabel(c.PreviewPage), customer ? "lbTotalCount" : "lbTotalCount1");
  foot->addWidget(c.TotalCount, 1);
  if (customer) {
    btnSendFilter = Named(new QPushButton(QStringLiteral("过 滤"), c.PreviewPage), "btnSendFilter");
    foot->addWidget(btnSendFilter);
  }
  c.ClearPreview =
      Named(new QPushButton(QStringLiteral("清 空"), c.PreviewPage), customer ? "AdvGlowButton5" : "AdvGlowButton1");
  foot->addWidget(c.ClearPreview);
  p->addLayout(foot);
  c.Pages->addTab(c.PreviewPage, QStringLiteral("内容预览"));
  c.SendPage = Named(new QWidget(c.Pages), customer ? "cxTabSheet2" : "cxTabSheet11");
  auto* s = new QVBoxLayout(c.SendPage);
  c.SendLog = Named(new QPlainTextEdit(c.SendPage), customer ? "MemoCustPerson" : "MemoCustExcel");
  c.SendLog->setReadOnly(true);
  c.Progress = Named(new QProgressBar(c.SendPage), customer ? "pbImport" : "pbExcelImport");
  // The send progress bar is hidden until SetProgress gets a positive maximum.
  c.Progress->setVisible(false);
  s->addWidget(c.SendLog, 1);
  s->addWidget(c.Progress);
  c.Pages->addTab(c.SendPage, QStringLiteral("发送状态"));
  r->addWidget(c.Pages, 3);
  // The preview's context menu; its actions are added in ConnectTab.
  c.PreviewMenu = Named(new QMenu(c.Preview), customer ? "AdvPopupMenu1" : "AdvPopupMenu2");
}

void TfrmSMSIndividuationSend::ConnectTab(TPerTab tab) {
  TPerTabControls& c = Controls(tab);
  const int i = static_cast<int>(tab);
  // Each edit copies the memo's text into the controller's Content slot for the tab, whose index
  // is the enum value. The lambdas hold c by reference to its entry in tabs_, so those entries
  // must stay in place for the window's lifetime.
  connect(c.Memo, &QPlainTextEdit::textChanged, this, [this, &c, i] { controller_->Content[i] = S(c.Memo->toPlainText()); });
  // The sign text is mirrored whether it was typed or set from the drop-down list.
  connect(c.Mark, &QComboBox::editTextChanged, this, [this, i](const QString& t) { controller_->Mark[i] = S(t); });
  connect(c.InsertLabel, &QComboBox::activated, this, [this, tab](int index) { InsertLabel(tab, index); });
  connect(c.Template, &QPushButton::clicked, this, [this, tab] { controller_->TemplateButton(tab); });
  connect(c.Clear, &QPushButton::clicked, this, [this, tab] { controller_->ClearContentButton(tab); });
  connect(c.Send, &QPushButton::clicked, this, [this, tab] { controller_->SendNow(tab); });
  connect(c.SendByTime, &QPushButton::clicked, this, [this, tab] { controller_->SendByTime(tab); });
  connect(c.ClearPreview, &QPushButton::clicked, this, [this, tab] { controller_->ClearPreviewButton(tab); });
  connect(c.ReplaceButton, &QPushButton::clicked, this,
          [this, tab, &c] { controller_->ReplaceButton(tab, S(c.Word->FullText()), S(c.Replace->text())); });
  // An empty word list hides the panel and clears the replacement field.
  connect(c.CloseTips, &QToolButton::clicked, this, [this, tab] { ShowReplacePanel(tab, {}); });
  QAction* remove = Action("删除选中记录", tab == TPerTab::kCustomer ? "MenuItem1" : "MenuItem3", c.PreviewMenu);
  QAction* clear = Action("清空", tab == TPerTab::kCustomer ? "MenuItem2" : "MenuItem4", c.PreviewMenu);
  c.PreviewMenu->addActions({remove, clear});
  connect(c.Preview, &QTableView::customContextMenuRequested, this, [this, &c](const QPoint& pos) {
    // No menu appears while the controller reports the form as locked.
    if (!controller_->FormLocked()) c.PreviewMenu->popup(c.Preview->viewport()->mapToGlobal(pos));
  });
  connect(remove, &QAction::triggered, this, [this, tab, &c] {
    const QModelIndex current = c.Preview->currentIndex();
    // Only the current row is deleted; nothing happens when there is no current row.
    if (current.isValid()) controller_->DeletePreviewRow(tab, static_cast<std::size_t>(current.row()));
  });
  connect(clear, &QAction::triggered, this, [this, tab] { controller_->ClearPreviewButton(tab); });
  // The blacklist and preview buttons call different controller methods per tab; the cancel and
  // filter buttons exist only on the customer tab.
  if (tab == TPerTab::kExcel) {
    connect(c.BlackCheck, &QPushButton::clicked, this, [this] { controller_->ExcelBlacklistButton(); });
    connect(c.Browse, &QPushButton::clicked, this, [this] { controller_->ExcelPreviewButton(); });
  }
  if (tab == TPerTab::kCustomer) {
    connect(c.BlackCheck, &QPushButton::clicked, this, [this] { controller_->BlacklistButton(); });
    connect(c.Browse, &QPushButton::clicked, this, [this] { controller_->PreviewButton(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { controller_->ClearSendList(); });
    connect(btnSendFilter, &QPushButton::clicked, this, [this] { controller_->FilterPreviewButton(); });
  }
}

void TfrmSMSIndividuationSend::ShowPage() {
  // Check boxes are turned on once. The tree loads 500 ms after the page is shown, and each
  // ShowPage before the load completes restarts that delay.
  if (!tree_model_->CheckBoxes()) EnableTreeCheckBoxes(*TWGroup);
  if (!tree_loaded_) Timer1->start();
}

void TfrmSMSIndividuationSend::ReloadGroupTree() { LoadTree(); }

void TfrmSMSIndividuationSend::LoadTree() {
  // Stopping the timer keeps a direct reload and a pending timed one from both loading the tree.
  Timer1->stop();
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  // Without a database the tree is left as it is and tree_loaded_ stays false, so the next
  // ShowPage tries again.
  if (!db) return;
  tree_model_->SetCheckBoxes(true);
  tree_model_->LoadGroupTree(*db, true);
  tree_loaded_ = true;
  TWGroup->expand(tree_model_->RootIndex());
}

const TTreeNode* TfrmSMSIndividuationSend::CurrentNode() const { return tree_model_->Node(TWGroup->currentIndex()); }

void TfrmSMSIndividuationSend::ShowTreePopup(const QPoint& pos) {
  const QModelIndex index = TWGroup->indexAt(pos);
  // A right-click on a row makes it current first, so the menu acts on that row. A click on empty
  // space keeps the previous current row.
  if (index.isValid()) TWGroup->setCurrentIndex(index);
  const TTreeNode* node = CurrentNode();
  const QList<QAction*> actions = popCustGrp->actions();
  // A customer node enables adding that one number; group nodes enable adding and removing the
  // whole group. Clearing all needs a non-empty selection, and refresh stays as it was.
  const bool customer = node && node->IsCustomer();
  for (QAction* a : actions) {
    const QString name = a->objectName();
    if (name == QLatin1String("popAddMan")) a->setEnabled(customer);
    if (name == QLatin1String("popAdd") || name == QLatin1String("popDelSelect")) a->setEnabled(node && !customer);
    if (name == QLatin1String("popDelAll")) a->setEnabled(!controller_->Selection().empty());
  }
  popCustGrp->popup(TWGroup->viewport()->mapToGlobal(pos));
}

void TfrmSMSIndividuationSend::InsertLabel(TPerTab tab, int index) {
  TPerTabControls& c = Controls(tab);
  // Index 0 is the prompt, so choosing it inserts nothing. The list is reset to the prompt
  // afterwards, so the same label can be chosen again. For example, label text X is inserted as
  // "{X}".
  if (index <= 0) return;
  // The label replaces a selection and the caret goes to the end.
  QTextCursor cursor = c.Memo->textCursor();
  cursor.insertText(QStringLiteral("{") + c.InsertLabel->itemText(index) + QStringLiteral("}"));
  cursor.movePosition(QTextCursor::End);
  c.Memo->setTextCursor(cursor);
  c.Memo->setFocus();
  c.InsertLabel->setCurrentIndex(0);
}

// ------------------------------------------------------------------ view

void TfrmSMSIndividuationSend::SelectionChanged(const std::string& count_text) {
  // The selection list has changed underneath the model, so the view is reset before the count
  // caption is updated.
  SelectionModel->Reset();
  lbTotal->setText(Q(count_text));
}

void TfrmSMSIndividuationSend::UncheckTree() {
  // Unticking the root clears the tree's checks; when no tree is loaded, the root is invalid and
  // nothing is done.
  if (tree_model_->RootIndex().isValid()) tree_model_->SetNodeChecked(tree_model_->RootIndex(), false);
}

void TfrmSMSIndividuationSend::ReloadTree() { LoadTree(); }

void TfrmSMSIndividuationSend::PreviewChanged(TPerTab tab, const std::string& caption) {
  TPerTabControls& c = Controls(tab);
  c.PreviewModel->Reset();
  // The caption goes on the preview page's own tab, wherever that tab sits.
  c.Pages->setTabText(c.Pages->indexOf(c.PreviewPage), Q(caption));
}

void TfrmSMSIndividuationSend::ShowPreviewTab(TPerTab tab) { Controls(tab).Pages->setCurrentWidget(Controls(tab).PreviewPage); }

void TfrmSMSIndividuationSend::ShowSendTab(TPerTab tab) {
  // PCSMS page indexes equal the tab enum values because the customer tab was added first and the
  // Excel tab second.
  PCSMS->setCurrentIndex(static_cast<int>(tab));
  Controls(tab).Pages->setCurrentWidget(Controls(tab).SendPage);
}

void TfrmSMSIndividuationSend::ShowStatus(TPerTab tab, const std::string& text) { Controls(tab).TotalCount->setText(Q(text)); }

void TfrmSMSIndividuationSend::SetContent(TPerTab tab, const std::string& text) {
  // The edit's change signal brings the text back to the controller.
  QPlainTextEdit* memo = Controls(tab).Memo;
  // Writing only when the text differs avoids a needless textChanged round trip and keeps the
  // caret in place when nothing has changed.
  if (S(memo->toPlainText()) != text) memo->setPlainText(Q(text));
}

void TfrmSMSIndividuationSend::FocusContent(TPerTab tab, std::optional<TWordSelection> selection) {
  FocusContentIn(Controls(tab).Memo, selection);
}

void TfrmSMSIndividuationSend::FocusMark(TPerTab tab) { Controls(tab).Mark->setFocus(); }

void TfrmSMSIndividuationSend::SetMarks(const std::vector<std::string>& marks) {
  for (TPerTabControls& c : tabs_) ShowMarksIn(c.Mark, marks);
}

void TfrmSMSIndividuationSend::ClearMark(TPerTab tab) { Controls(tab).Mark->setEditText({}); }

void TfrmSMSIndividuationSend::ShowReplacePanel(TPerTab tab, const std::string& words) {
  TPerTabControls& c = Controls(tab);
  // The full word list goes to the label, which elides it to fit and shows it whole in its
  // tooltip.
  c.Word->SetFullText(Q(words));
  if (words.empty()) c.Replace->clear();
  c.ReplacePanel->setVisible(!words.empty());
  // New words bring the preview page forward, so the replace panel can be seen.
  if (!words.empty()) c.Pages->setCurrentWidget(c.PreviewPage);
}

void TfrmSMSIndividuationSend::AddSendInfo(TPerTab tab, const std::string& line) {
  Controls(tab).SendLog->appendPlainText(Q(line));
}

void TfrmSMSIndividuationSend::ClearSendInfo(TPerTab tab) { Controls(tab).SendLog->clear(); }

void TfrmSMSIndividuationSend::SetProgress(TPerTab tab, long long position, long long maximum) {
  QProgressBar* bar = Controls(tab).Progress;
  // A maximum of zero or less hides the bar and resets it.
  if (maximum <= 0) {
    bar->setVisible(false);
    bar->reset();
    return;
  }
  // The maximum is clamped to the int range, and the position is clamped to the maximum. For
  // example, position 12 with maximum 10 shows 10.
  bar->setMaximum(static_cast<int>(std::min<long long>(maximum, INT32_MAX)));
  bar->setValue(static_cast<int>(std::min(position, maximum)));
  bar->setVisible(true);
}

void TfrmSMSIndividuationSend::SetSchedule(TPerTab tab, const std::string& text) {
  QLabel* advise = Controls(tab).Advise;
  advise->setText(Q(text));
  // Empty text hides the notice through a zero height; any text shows it at 20 px.
  advise->setFixedHeight(text.empty() ? 0 : 20);
}

void TfrmSMSIndividuationSend::SetSendButtonsEnabled(TPerTab tab, bool on) {
  // checking_ holds the inverse of "on"; ApplyState uses it to disable only that tab's send
  // buttons.
  checking_[static_cast<int>(tab)] = !on;
  ApplyState();
}

// ApplyState reads which tab is sending from the controller's RunningTab itself.
void TfrmSMSIndividuationSend::SetSendRunning(TPerTab, bool) { ApplyState(); }

void TfrmSMSIndividuationSend::SetFormLocked(bool locked) {
  locked_ = locked;
  ApplyState();
}

void TfrmSMSIndividuationSend::SetHandOffState(bool on) {
  hand_off_ = on;
  TPerTabControls& c = Controls(TPerTab::kCustomer);
  // During a hand-off the cancel button takes the place of the sign row, the filter button and the
  // preview button.
  c.SignPanel->setVisible(!on);
  btnSendFilter->setVisible(!on);
  c.Browse->setVisible(!on);
  btnCancel->setVisible(on);
  // The tint marks the tree, the selection list and the memo; an empty style sheet restores their
  // normal look.
  const QString tint = on ? QString::fromLatin1(kHandOffTint) : QString();
  TWGroup->setStyleSheet(tint);
  ListNum->setStyleSheet(tint);
  c.Memo->setStyleSheet(tint);
  // A hand-off always brings the customer tab forward.
  if (on) PCSMS->setCurrentWidget(cxTabSheet3);
  ApplyState();
}

void TfrmSMSIndividuationSend::ApplyState() {
  // A control that is off looks off as the style draws it (a grey caption
  // and frame): a style sheet of its own would draw it as one that is on.
  const bool templates = static_cast<bool>(services_.Controller.ChooseTemplate);
  for (TPerTab tab : {TPerTab::kCustomer, TPerTab::kExcel}) {
    TPerTabControls& c = Controls(tab);
    const bool customer = tab == TPerTab::kCustomer;
    // The sending tab locks its left part, its preview buttons and its send buttons, while the
    // other tab stays usable. For example, if the customer tab is sending and the form is
    // unlocked, the Excel tab's Send button is on unless checking_[1] is set.
    const bool running = controller_->RunningTab() == tab;
    // What the tab's memo and its tools may do: a hand-off's texts come ready.
    const bool edit = !locked_ && !(customer && hand_off_);
    c.Left->setEnabled(!locked_ && !running);
    for (QWidget* w : std::initializer_list<QWidget*>{c.Memo, c.InsertLabel, c.Clear}) w->setEnabled(edit);
    // The template button also needs a ChooseTemplate service.
    c.Template->setEnabled(edit && templates);
    for (QWidget* w : std::initializer_list<QWidget*>{c.SignPanel, c.BlackCheck, c.ReplacePanel}) {
      w->setEnabled(!locked_);
    }
    c.Browse->setEnabled(!locked_ && !running);
    c.ClearPreview->setEnabled(!locked_ && !running);
    const bool send = !locked_ && !running && !checking_[static_cast<int>(tab)];
    c.Send->setEnabled(send);
    c.SendByTime->setEnabled(send);
  }
  // The cancel and filter buttons belong to the customer tab, so only that tab's running state
  // disables them.
  const bool customer_running = controller_->RunningTab() == TPerTab::kCustomer;
  btnCancel->setEnabled(!locked_ && !customer_running);
  btnSendFilter->setEnabled(!locked_ && !customer_running);
  // The hand-off's list is its preview: the tree, the selection and the
  // Excel tab wait until it ends.
  grpCustGrp->setEnabled(!hand_off_);
  GrpSelect->setEnabled(!hand_off_);
  cxTabSheet4->setEnabled(!hand_off_);
  // A disabled label keeps a link's colour: the link is plain text while it
  // does nothing.
  lbAddToGrp->setText(lbAddToGrp->isEnabledTo(this) ? QStringLiteral("<a href=\"#\">保存到一个分组</a>")
                                                    : QStringLiteral("保存到一个分组"));
}

// The cursor state is tracked in busy_, which the destructor reads when the window is destroyed.
void TfrmSMSIndividuationSend::SetBusy(bool busy) { ShowWaitCursor(busy_, busy); }

void TfrmSMSIndividuationSend::ShowSheetLoading(bool on, std::size_t done, std::size_t total) {
  pnlImportBar->setFixedHeight(on ? 24 : 0);
  pbImport1->setRange(0, 1000);
  // Progress is shown in thousandths. For example, 250 of 1000 rows gives 250, and 1 of 3 gives
  // 333. A total of 0 shows 0 rather than dividing by zero.
  pbImport1->setValue(on && total > 0 ? static_cast<int>(done * 1000 / total) : 0);
  // The tab and its file buttons wait for the load; they come back
  // whatever its outcome.
  for (QWidget* w : std::initializer_list<QWidget*>{PCSMS->tabBar(), btnSelect, btnCreateModel}) w->setEnabled(!on);
}

void TfrmSMSIndividuationSend::SheetChanged() {
  // The grid's shape may have changed, so the model is reset before anything is read from it.
  SheetModel->Reset();
  // The file of the sheet shown: a file refused or a chooser cancelled
  // leaves the name of the one before.
  edtExcel->setText(Q(controller_->SheetPath()));
  // The placeholder picture and the grid swap places depending on whether a sheet is loaded.
  const bool loaded = controller_->Sheet().Loaded();
  imgExcel->setVisible(!loaded);
  AGrdSource->setVisible(loaded);
}

void TfrmSMSIndividuationSend::SetSheetColumns(const std::vector<std::string>& mapping_items,
                                               const std::vector<std::string>& titles) {
  // Both lists are rebuilt with the prompt at index 0, so item k + 1 again stands for the k-th
  // entry of mapping_items, matching what the controller receives.
  cboPhonNumList->clear();
  cboSMSNameList->clear();
  cboPhonNumList->addItem(QStringLiteral("--请选择手机所对应的列--"));
  cboSMSNameList->addItem(QStringLiteral("--请选择姓名所对应的列--"));
  for (const std::string& item : mapping_items) {
    cboPhonNumList->addItem(Q(item));
    cboSMSNameList->addItem(Q(item));
  }
  // The Excel tab's insertable labels are the sheet's column titles, replacing any from a previous
  // sheet.
  QComboBox* labels = Controls(TPerTab::kExcel).InsertLabel;
  labels->clear();
  labels->addItem(QStringLiteral("--插入标签--"));
  for (const std::string& t : titles) labels->addItem(Q(t));
  labels->setCurrentIndex(0);
}

}  // namespace quillon
