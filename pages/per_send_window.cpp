/*
 * A modal dialog for sending personalised SMS. Its upper tabs take either greeting texts (a head
 * and a tail placed around the name) or an Excel file whose titles are mapped to sheet columns.
 * Below them sit a send panel, a progress bar, and tabs for the preview list, the live send log
 * and the history log. Three table models read the controller's Preview, Log and Mapping vectors
 * by reference and keep no copies, so each vector change must be followed by the matching Reset
 * before a view reads again. The window passes itself to TPerSendController, forwards every
 * button, menu and text edit to it, and offers methods that refresh views, status, progress and
 * enabled state. ShowPersonalSendWindow checks the module right and the row list before running
 * the dialog.
 */
#include "pages/per_send_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "gui/cust_info_template.h"
#include "gui/msg_box.h"
#include "gui/widget_text.h"
#include "pages/sms_send_controller.h"
#include "pages/time_send_dialog.h"
#include "send_view_parts.h"

namespace quillon {
namespace {

// Headers of the history grid, indexed by column; TPerSendLogModel's hard-coded column count of 4
// must stay equal to this array's length.
const char* const kLogTitles[] = {"发送类型", "发送时间", "成功个数", "失败个数"};

}  // namespace

// Read-only view of the controller's Preview() vector; cell texts and headers come from
// PerPreviewCell and PerPreviewTitle, so this class only maps indices.
class TPerPreviewRowsModel : public QAbstractTableModel {
 public:
  TPerPreviewRowsModel(TPerSendController& c, QObject* parent) : QAbstractTableModel(parent), c_(c) {}
  // A valid parent gets zero rows, which keeps the model a flat table with no child items.
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(c_.Preview().size()); }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : kPerPreviewColumns; }
  QVariant data(const QModelIndex& i, int role) const override {
    // The row guard covers a Preview() that has shrunk while a view still holds older indices,
    // before Reset has run.
    if (!i.isValid() || i.row() >= rowCount()) return {};
    return PerPreviewCell(c_.Preview()[static_cast<std::size_t>(i.row())], i.column(), role);
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override { return PerPreviewTitle(s, o, role); }
  // The model holds no data of its own: an empty begin/end reset pair makes attached views re-read
  // rowCount and every cell from the controller's current vector.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TPerSendController& c_;
};

// Read-only history grid over the controller's Log(); columns are send type, send time, succeeded
// count and failed count.
class TPerSendLogModel : public QAbstractTableModel {
 public:
  TPerSendLogModel(TPerSendController& c, QObject* parent) : QAbstractTableModel(parent), c_(c) {}
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(c_.Log().size()); }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& i, int role) const override {
    // Only DisplayRole is answered, so the grid has no edit, alignment or tooltip data.
    if (!i.isValid() || role != Qt::DisplayRole || i.row() >= rowCount()) return {};
    const TPerSendRecord& r = c_.Log()[static_cast<std::size_t>(i.row())];
    switch (i.column()) {
      case 0: return Q(r.SType);
      case 1: return Q(r.SendTime);
      // The counts are widened to qlonglong, so the views sort and show them as numbers rather
      // than text.
      case 2: return QVariant::fromValue(static_cast<qlonglong>(r.Succeeded));
      // The default branch serves column 3; columnCount keeps any other column from reaching here.
      default: return QVariant::fromValue(static_cast<qlonglong>(r.Failed));
    }
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    // The bounds check keeps s inside kLogTitles.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || s < 0 || s >= 4) return {};
    return QString::fromUtf8(kLogTitles[s]);
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TPerSendController& c_;
};

// The visible mapping grid: each title with its pick, which the user edits.
class TPerMappingModel : public QAbstractTableModel {
 public:
  TPerMappingModel(TPerSendController& c, QObject* parent) : QAbstractTableModel(parent), c_(c) {}
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(c_.Mapping().size()); }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || i.row() >= rowCount()) return {};
    const TColumnMappingRow& r = c_.Mapping()[static_cast<std::size_t>(i.row())];
    // Column 0 is the title and column 1 the current pick; EditRole gives the same text, which the
    // pick delegate uses to preselect its drop-down.
    return Q(i.column() == 0 ? r.FieldName : r.Pick);
  }
  // Only the pick column under EditRole is written, and the write goes straight into the
  // controller's Mapping() vector, so the controller sees the user's choice at once.
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (!i.isValid() || i.column() != 1 || role != Qt::EditRole) return false;
    // The pick is stored as the drop-down's text, e.g. "1 - 手机号码", or as an empty string when the
    // blank entry is chosen.
    c_.Mapping()[static_cast<std::size_t>(i.row())].Pick = S(v.toString());
    // Only the edited cell is redrawn; the row count is unchanged, so no reset is needed.
    emit dataChanged(i, i);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(i);
    // Titles stay fixed; only the pick column accepts an editor.
    if (i.column() == 1) f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || s < 0 || s >= 2) return {};
    return s == 0 ? QStringLiteral("列  名") : QStringLiteral("Excel文件中的列名");
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TPerSendController& c_;
};

// The mapping grid's pick cell: a drop-down of the sheet's columns
// ("n - title"), with an empty entry for a title left unmapped.
class TPerPickDelegate : public QStyledItemDelegate {
 public:
  TPerPickDelegate(TPerSendController& c, QObject* parent) : QStyledItemDelegate(parent), c_(c) {}
  // Entry 0 is always blank, and the rest are the controller's MappingPicks() in their given
  // order, so a sheet with ten columns gives eleven entries.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->addItem(QString());
    for (const std::string& pick : c_.MappingPicks()) box->addItem(Q(pick));
    // A choice counts at once, as in the grid's pick cells.
    connect(box, &QComboBox::activated, this, [this, box] { emit const_cast<TPerPickDelegate*>(this)->commitData(box); });
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    // findText returns -1 for a pick not among the current entries; clamping to 0 shows such a
    // pick as the blank entry instead of leaving no selection.
    box->setCurrentIndex(std::max(0, box->findText(index.data(Qt::EditRole).toString())));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The drop-down covers exactly the cell, which matters because the editors are opened
    // persistently by MappingChanged.
    editor->setGeometry(option.rect);
  }

 private:
  TPerSendController& c_;
};

Tfrmpersend::Tfrmpersend(TPerSendController::Services services, Dispatcher& dispatcher,
                         std::vector<TImportDataInfo> rows, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmpersend"));
  setWindowTitle(QStringLiteral("发送个性化短信(短信内容不限制长度，超过部分自动按多条处理。)"));
  // Without a supplied message box, the application's own is used, parented to this dialog and
  // with a fixed fourth argument of 0.
  if (!services.MsgBox) {
    services.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!services.ChooseSendTime) {
    // The clock is captured by value here because services is moved into the controller on the
    // next statement; with no clock, LocalNow is used.
    services.ChooseSendTime = [this, clock = services.Clock] { return ChooseSendTime(this, clock ? clock : LocalNow); };
  }
  // The controller is built and given its rows before any widget, because the models and the pick
  // delegate bind to *controller_ by reference, and the mapping grid's height is taken from its
  // Mapping() size.
  controller_ = std::make_unique<TPerSendController>(std::move(services), dispatcher, *this);
  controller_->SetRows(std::move(rows));

  pagePerson = Named(new QTabWidget(this), "pagePerson");
  auto* greet = Named(new QWidget(pagePerson), "cxTabSheet1");
  auto* g = new QVBoxLayout(greet);
  g->addWidget(new QLabel(QStringLiteral("自定义短信内容"), greet));
  mmo_head = Named(new QPlainTextEdit(greet), "mmo_head");
  mmo_back = Named(new QPlainTextEdit(greet), "mmo_back");
  lbheadCount = Named(new QLabel(greet), "lbheadCount");
  lbBackCount = Named(new QLabel(greet), "lbBackCount");
  btnper = Named(new QPushButton(QStringLiteral("预 览"), greet), "btnper");
  btnper->setToolTip(QStringLiteral("预览效果"));
  // Both greeting memos are capped at 60 pixels so the text boxes stay short beside the name
  // placeholder label.
  for (QPlainTextEdit* m : {mmo_head, mmo_back}) m->setMaximumHeight(60);
  auto* row = new QHBoxLayout;
  // The head gets one share of the width and the tail two, with the name-field label between them
  // showing where the name is inserted.
  row->addWidget(mmo_head, 1);
  row->addWidget(new QLabel(QStringLiteral("【姓名字段】"), greet));
  row->addWidget(mmo_back, 2);
  g->addLayout(row);
  auto* counts = new QHBoxLayout;
  counts->addWidget(lbheadCount);
  counts->addStretch(1);
  counts->addWidget(lbBackCount);
  counts->addWidget(btnper);
  g->addLayout(counts);
  // The tab is as tall as the worksheet's mapping; the greeting stays at
  // its top.
  g->addStretch(1);
  pagePerson->addTab(greet, QStringLiteral("自定义称呼"));
  auto* sheet = Named(new QWidget(pagePerson), "cxTabSheet2");
  auto* sh = new QVBoxLayout(sheet);
  auto* file = new QHBoxLayout;
  file->addWidget(new QLabel(QStringLiteral("Excel文件："), sheet));
  edtExcel = Named(new QLineEdit(sheet), "edtExcel");
  // Read-only: the path shown is only ever set by MappingChanged from the controller's
  // SheetPath().
  edtExcel->setReadOnly(true);
  btnSelect = Named(new QPushButton(QStringLiteral("…"), sheet), "btnSelect");
  btnCreateModel = Named(new QPushButton(QStringLiteral("创建模板"), sheet), "btnCreateModel");
  btnBrowse = Named(new QPushButton(QStringLiteral("预 览"), sheet), "btnBrowse");
  file->addWidget(edtExcel, 1);
  for (QPushButton* b : {btnSelect, btnCreateModel, btnBrowse}) file->addWidget(b);
  sh->addLayout(file);
  AGrdRelate = Named(new QTableView(sheet), "AGrdRelate");
  // The model is parented to the grid, but the destructor deletes it explicitly after detaching
  // the grid from it.
  mapping_model_ = new TPerMappingModel(*controller_, AGrdRelate);
  AGrdRelate->setModel(mapping_model_);
  AGrdRelate->setItemDelegateForColumn(1, new TPerPickDelegate(*controller_, AGrdRelate));
  AGrdRelate->horizontalHeader()->setStretchLastSection(true);
  AGrdRelate->verticalHeader()->setVisible(false);
  // Rows are ten pixels taller than the font, leaving room for the persistent drop-down editors.
  AGrdRelate->verticalHeader()->setDefaultSectionSize(AGrdRelate->fontMetrics().height() + 10);
  AGrdRelate->setColumnWidth(0, 120);
  // Every title of the mapping in sight: the grid is as tall as its ten
  // rows, without scrolling.
  AGrdRelate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The minimum height is the header plus one row height per mapping title plus the top and bottom
  // frame; for example a 25-pixel header, ten 30-pixel rows and a 1-pixel frame give 25 + 300 + 2
  // = 327. The mapping size is read once, here.
  AGrdRelate->setMinimumHeight(AGrdRelate->horizontalHeader()->sizeHint().height() +
                               AGrdRelate->verticalHeader()->defaultSectionSize() *
                                   static_cast<int>(controller_->Mapping().size()) +
                               2 * AGrdRelate->frameWidth());
  sh->addWidget(AGrdRelate, 1);
  pagePerson->addTab(sheet, QStringLiteral("从Excel导入"));

  auto* panel = new QHBoxLayout;
  lbTotalCount = Named(new QLabel(this), "lbTotalCount");
  btnSend = Named(new QPushButton(QStringLiteral("立即发送"), this), "btnSend");
  btnSendByTime = Named(new QPushButton(QStringLiteral("定时发送"), this), "btnSendByTime");
  btnSendAgain = Named(new QPushButton(QStringLiteral("断线重发"), this), "btnSendAgain");
  // The resend button stays hidden until the history tab is current; see the currentChanged
  // handler.
  btnSendAgain->setVisible(false);
  panel->addWidget(lbTotalCount, 1);
  panel->addWidget(btnSendAgain);
  panel->addWidget(btnSend);
  panel->addWidget(btnSendByTime);
  pbImport = Named(new QProgressBar(this), "pbImport");
  // The bar stays hidden until SetProgress receives a positive maximum.
  pbImport->setVisible(false);

  pageSend = Named(new QTabWidget(this), "pageSend");
  lvView = Named(new QTableView(pageSend), "lvView");
  preview_model_ = new TPerPreviewRowsModel(*controller_, lvView);
  lvView->setModel(preview_model_);
  lvView->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvView->verticalHeader()->setVisible(false);
  // Fixed widths for every column except 2, which stretches to take the remaining width.
  for (auto [column, width] : {std::pair{0, 95}, {1, 60}, {3, 40}, {4, 40}}) lvView->setColumnWidth(column, width);
  lvView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  pageSend->addTab(lvView, QStringLiteral("预览列表"));
  MemoStatus = Named(new QPlainTextEdit(pageSend), "MemoStatus");
  MemoStatus->setReadOnly(true);
  pageSend->addTab(MemoStatus, QStringLiteral("发送日志"));
  auto* history = Named(new QWidget(pageSend), "cxTabSheet5");
  auto* h = new QHBoxLayout(history);
  auto* grid = new QVBoxLayout;
  GridSMSLogDB = Named(new QTableView(history), "GridSMSLogDB");
  log_model_ = new TPerSendLogModel(*controller_, GridSMSLogDB);
  GridSMSLogDB->setModel(log_model_);
  GridSMSLogDB->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Single selection, because resend and log deletion act on the current row only.
  GridSMSLogDB->setSelectionMode(QAbstractItemView::SingleSelection);
  GridSMSLogDB->verticalHeader()->setVisible(false);
  GridSMSLogDB->horizontalHeader()->setStretchLastSection(true);
  // A send time ("yyyy-mm-dd hh:nn:ss") on one line, whole, and the other
  // columns as wide as their longest texts, side by side without scrolling.
  GridSMSLogDB->setWordWrap(false);
  const QFontMetrics log_font = GridSMSLogDB->fontMetrics();
  // Three average character widths of padding are added to each measured sample text.
  const int air = log_font.averageCharWidth() * 3;
  // Columns 0 to 2 are sized from sample texts; the last column takes the rest through
  // stretchLastSection.
  GridSMSLogDB->setColumnWidth(0, log_font.horizontalAdvance(QStringLiteral("Excel导入发送")) + air);
  GridSMSLogDB->setColumnWidth(1, log_font.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + air);
  GridSMSLogDB->setColumnWidth(2, log_font.horizontalAdvance(QStringLiteral("成功个数")) + air);
  lbLogCount = Named(new QLabel(history), "lbLogCount");
  grid->addWidget(GridSMSLogDB, 1);
  grid->addWidget(lbLogCount);
  MemoLog = Named(new QPlainTextEdit(history), "MemoLog");
  MemoLog->setReadOnly(true);
  h->addLayout(grid, 3);
  h->addWidget(MemoLog, 2);
  pageSend->addTab(history, QStringLiteral("历史日志"));
  // Both context menus are only popped up while the controller does not report the form locked.
  popOp1 = Named(new QMenu(lvView), "popOp1");
  QAction* popDel = popOp1->addAction(QStringLiteral("删除"));
  popDel->setObjectName(QStringLiteral("popDel"));
  lvView->setContextMenuPolicy(Qt::CustomContextMenu);
  popSMSLog = Named(new QMenu(GridSMSLogDB), "popSMSLog");
  QAction* popDelLog = popSMSLog->addAction(QStringLiteral("删除"));
  QAction* popRefLog = popSMSLog->addAction(QStringLiteral("刷新"));
  QAction* popClearLog = popSMSLog->addAction(QStringLiteral("清空"));
  popDelLog->setObjectName(QStringLiteral("popDelLog"));
  popRefLog->setObjectName(QStringLiteral("popRefLog"));
  popClearLog->setObjectName(QStringLiteral("popClearLog"));
  GridSMSLogDB->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* layout = new QVBoxLayout(this);
  // The input tabs and the result tabs share the height 2 : 3, with the send panel and progress
  // bar between them at their natural height.
  layout->addWidget(pagePerson, 2);
  layout->addLayout(panel);
  layout->addWidget(pbImport);
  layout->addWidget(pageSend, 3);
  resize(780, 680);

  // Every edit pushes the whole text to the controller, then refreshes the character counts;
  // SetGreeting's programmatic texts pass this way too.
  connect(mmo_head, &QPlainTextEdit::textChanged, this, [this] {
    controller_->SetHead(S(mmo_head->toPlainText()));
    UpdateCounts();
  });
  connect(mmo_back, &QPlainTextEdit::textChanged, this, [this] {
    controller_->SetTail(S(mmo_back->toPlainText()));
    UpdateCounts();
  });
  connect(btnper, &QPushButton::clicked, this, [this] { controller_->GreetingPreview(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { controller_->SheetPreview(); });
  connect(btnSelect, &QPushButton::clicked, this, [this] {
    // A cancelled dialog returns an empty path, which the following check turns into a no-op.
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Excel文件(*.xls *.xlsx)"));
    if (!path.isEmpty()) controller_->SelectFile(S(path));
  });
  connect(btnCreateModel, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("请输入要建立的模板文件名"), QString(),
                                                      QStringLiteral("Excel2000文件(*.xls)"));
    if (path.isEmpty()) return;
    // SaveModalCustInfoTemplate yields the written path, or no value on failure, which is reported
    // and ends the handler.
    const std::optional<QString> written = SaveModalCustInfoTemplate(path);
    if (!written) {
      MsgBox(QStringLiteral("模板文件保存失败,请检查文件是否被占用!"), 0, 0, 0, this);
      return;
    }
    // An answer of 1 opens the written file with the desktop's default handler; any other answer
    // leaves it closed.
    if (MsgBox(QStringLiteral("下载模板成功,是否打开模板Excel文件?"), 3, 3, 0, this) == 1) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(*written));
    }
  });
  connect(btnSend, &QPushButton::clicked, this, [this] { controller_->SendNow(); });
  connect(btnSendByTime, &QPushButton::clicked, this, [this] { controller_->SendByTime(); });
  connect(btnSendAgain, &QPushButton::clicked, this, [this] {
    const QModelIndex current = GridSMSLogDB->currentIndex();
    // Resend acts on the history grid's current row; with no current row nothing is sent.
    if (current.isValid()) controller_->Resend(static_cast<std::size_t>(current.row()));
  });
  connect(pageSend, &QTabWidget::currentChanged, this, [this](int index) {
    // Tab 2 is the history page, the only one showing the resend button; returning to tab 0
    // refreshes its caption from PreviewCaption().
    btnSendAgain->setVisible(index == 2);
    if (index == 0) pageSend->setTabText(0, Q(controller_->PreviewCaption()));
  });
  connect(GridSMSLogDB->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowDetails(); });
  connect(lvView, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (!controller_->FormLocked()) popOp1->popup(lvView->viewport()->mapToGlobal(pos));
  });
  connect(popDel, &QAction::triggered, this, [this] {
    std::vector<std::size_t> rows;
    // selectedRows gives one index per fully selected row, so a multi-row selection passes every
    // chosen row index to the controller in one call.
    for (const QModelIndex& i : lvView->selectionModel()->selectedRows()) rows.push_back(static_cast<std::size_t>(i.row()));
    controller_->DeletePreviewRows(std::move(rows));
  });
  connect(GridSMSLogDB, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (!controller_->FormLocked()) popSMSLog->popup(GridSMSLogDB->viewport()->mapToGlobal(pos));
  });
  connect(popDelLog, &QAction::triggered, this, [this] {
    const QModelIndex current = GridSMSLogDB->currentIndex();
    if (current.isValid()) controller_->DeleteLogRecord(static_cast<std::size_t>(current.row()));
  });
  connect(popRefLog, &QAction::triggered, this, [this] { controller_->ReloadLog(); });
  connect(popClearLog, &QAction::triggered, this, [this] { controller_->ClearLog(); });

  // Start runs last, so anything it reports back can already reach every widget and connection.
  controller_->Start();
}

// The order matters: views are detached before their models are deleted, and the models, which
// hold references to the controller, are deleted before the controller is.
Tfrmpersend::~Tfrmpersend() {
  lvView->setModel(nullptr);
  GridSMSLogDB->setModel(nullptr);
  AGrdRelate->setModel(nullptr);
  delete preview_model_;
  delete log_model_;
  delete mapping_model_;
  controller_.reset();
  // The wait cursor set through SetBusy is an application-wide override, so one still active when
  // the window goes is removed here.
  if (busy_) QApplication::restoreOverrideCursor();
}

void Tfrmpersend::closeEvent(QCloseEvent* event) {
  // The controller decides whether the window may close; an ignored event keeps the dialog and any
  // running send.
  if (!controller_->MayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Tfrmpersend::UpdateCounts() {
  for (auto [memo, label] : {std::pair{mmo_head, lbheadCount}, std::pair{mmo_back, lbBackCount}}) {
    // Lengths are counted on trimmed text with SMSTextLength, so surrounding blanks add nothing; a
    // memo that is blank after trimming hides its label.
    const std::string text(Trim(S(memo->toPlainText())));
    label->setText(QStringLiteral("已输入%1字").arg(SMSTextLength(text)));
    label->setVisible(!text.empty());
  }
}

void Tfrmpersend::ShowDetails() {
  const QModelIndex current = GridSMSLogDB->currentIndex();
  // With no current row, the details pane is emptied.
  MemoLog->setPlainText(current.isValid() ? Q(controller_->Details(static_cast<std::size_t>(current.row())))
                                          : QString());
  QTextCursor cursor = MemoLog->textCursor();
  // The cursor is put back at the start so long details are shown from their first line.
  cursor.movePosition(QTextCursor::Start);
  MemoLog->setTextCursor(cursor);
}

// Resets the preview grid to the controller's current Preview() and sets the preview tab's
// caption, e.g. the row count in brackets.
void Tfrmpersend::PreviewChanged(const std::string& caption) {
  preview_model_->Reset();
  pageSend->setTabText(0, Q(caption));
}

void Tfrmpersend::ShowStatus(const std::string& text) {
  lbTotalCount->setText(Q(text));
  // An empty status text hides the label instead of leaving a blank gap.
  lbTotalCount->setVisible(!text.empty());
}

void Tfrmpersend::AddSendLog(const std::string& line) { MemoStatus->appendPlainText(Q(line)); }

void Tfrmpersend::ClearSendLog() { MemoStatus->clear(); }

void Tfrmpersend::SetProgress(long long position, long long maximum) {
  // A maximum of zero or less is the signal to hide and reset the bar; otherwise the position is
  // clamped so it never exceeds the maximum.
  if (maximum <= 0) {
    pbImport->setVisible(false);
    pbImport->reset();
    return;
  }
  pbImport->setMaximum(static_cast<int>(maximum));
  pbImport->setValue(static_cast<int>(std::min(position, maximum)));
  pbImport->setVisible(true);
}

void Tfrmpersend::SetSending(bool on) {
  sending_ = on;
  ApplyState();
}

void Tfrmpersend::SetFormLocked(bool locked) {
  locked_ = locked;
  ApplyState();
}

// Two independent flags feed one state: the six action buttons are off if either is set, while the
// editors, the mapping and the resend button follow only locked_.
void Tfrmpersend::ApplyState() {
  const bool off = sending_ || locked_;
  for (QPushButton* b : {btnper, btnSelect, btnBrowse, btnCreateModel, btnSend, btnSendByTime}) b->setEnabled(!off);
  // The texts, the mapping and the log wait for the checks; once the job
  // holds its own rows they are free again.
  for (QWidget* w : std::initializer_list<QWidget*>{mmo_head, mmo_back, AGrdRelate, btnSendAgain}) {
    w->setEnabled(!locked_);
  }
}

void Tfrmpersend::ShowSendLogPage() { pageSend->setCurrentWidget(MemoStatus); }

void Tfrmpersend::ShowPreviewPage() { pageSend->setCurrentWidget(lvView); }

// After the reset, the count label takes the new row count, and the details are cleared because
// the former current row may no longer exist.
void Tfrmpersend::LogChanged() {
  log_model_->Reset();
  lbLogCount->setText(QStringLiteral("共%1条记录").arg(log_model_->rowCount()));
  MemoLog->clear();
}

// Tab 0 is the greeting page and tab 1 the worksheet page.
void Tfrmpersend::ShowGreetingTab(bool greeting) { pagePerson->setCurrentIndex(greeting ? 0 : 1); }

// setPlainText emits textChanged, so these texts flow back to the controller and the counts update
// through the handlers connected in the constructor.
void Tfrmpersend::SetGreeting(const std::string& head, const std::string& tail) {
  mmo_head->setPlainText(Q(head));
  mmo_back->setPlainText(Q(tail));
}

// The row is selected, scrolled into view and the grid focused, so the user sees which row is
// meant.
void Tfrmpersend::SelectPreviewRow(int row) {
  lvView->selectRow(row);
  lvView->scrollTo(preview_model_->index(row, 0));
  lvView->setFocus();
}

// ShowWaitCursor keeps its state in busy_, which the destructor reads to remove a cursor still
// active.
void Tfrmpersend::SetBusy(bool busy) { ShowWaitCursor(busy_, busy); }

void Tfrmpersend::MappingChanged() {
  // The file of the sheet mapped: a file refused leaves the one before.
  edtExcel->setText(Q(controller_->SheetPath()));
  mapping_model_->Reset();
  // Every pick cell shows its drop-down once there are columns to pick.
  for (int row = 0; row < mapping_model_->rowCount(); ++row) {
    const QModelIndex pick = mapping_model_->index(row, 1);
    // Each editor is closed before any is reopened, so no cell ends up with two editors and every
    // reopened drop-down is built from the current picks; with no picks the cells stay plain.
    AGrdRelate->closePersistentEditor(pick);
    if (!controller_->MappingPicks().empty()) AGrdRelate->openPersistentEditor(pick);
  }
}

void ShowPersonalSendWindow(QWidget* parent, std::vector<TImportDataInfo> rows, TPerSendController::Services services,
                            Dispatcher& dispatcher) {
  // Without a Login service an empty login is used, and only a HasModule2 of exactly "N" is
  // refused, so an empty value passes.
  const T3GInfo login = services.Login ? services.Login() : T3GInfo{};
  // Refusals use the supplied message box when there is one; otherwise the application's box is
  // used over the parent.
  const auto refuse = [&](const std::string& text) {
    if (services.MsgBox) {
      services.MsgBox(text, 0, 0);
    } else {
      MsgBox(Q(text), 0, 0, 0, parent);
    }
  };
  if (login.HasModule2 == "N") {
    return refuse(NoRightText(services.Settings ? services.Settings() : TServerSettings{}));
  }
  // The module check comes first, so a user without the right never sees the empty-list message.
  if (rows.empty()) return refuse(kPerSendNoListText);
  // The dialog lives on the stack, and exec blocks until it closes.
  Tfrmpersend window(std::move(services), dispatcher, std::move(rows), parent);
  window.exec();
}

}  // namespace quillon
