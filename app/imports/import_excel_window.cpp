/*
 * Builds the dialog that imports a spreadsheet into a customer group, as a Qt shell around
 * TImportExcelController. The window's buttons and links call controller methods. The controller
 * answers through the TImportExcelView lambdas built here, which update the labels, the mapping
 * grid, the preview list and message boxes. The mapping grid edits its second column with a combo
 * of the sheet's column picks and forwards each edit to the controller. The preview list reads the
 * controller's rows through TCustPreviewModel, which adds them in chunks on a zero-delay timer.
 * Dialog hooks default to desktop dialogs and can be replaced, closing is refused while the
 * controller is busy, and an embedded template workbook can be saved and opened.
 */
#include "app/imports/import_excel_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/worksheet_chooser.h"

// The embedded template workbook and its length in bytes, defined outside C++ with C linkage.
extern "C" const unsigned char quillon_modal_cust_info[];
extern "C" const unsigned long quillon_modal_cust_info_size;

namespace quillon {
namespace {

// fromStdString decodes UTF-8, so the controller's strings are taken as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Column 1 of the mapping grid: a fixed list of the sheet's columns.
class PickDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference to the window's picks_ list, not a copy. Each refill by FillMapping
  // therefore shows in editors opened afterwards, and the list must outlive the delegate.
  PickDelegate(const QStringList& picks, QObject* parent) : QStyledItemDelegate(parent), picks_(picks) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* combo = new QComboBox(parent);
    // The blank first item lets the user clear a mapping.
    combo->addItem(QString());
    combo->addItems(picks_);
    return combo;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* combo = static_cast<QComboBox*>(editor);
    // Text not in the list, including a blank one, gives -1 from findText, which is clamped to the
    // blank item 0.
    combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // Writing the text makes the model emit itemChanged, and the window forwards that as a pick to
    // the controller.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }

 private:
  const QStringList& picks_;
};

QLabel* LinkLabel(const QString& text, QWidget* parent) {
  // The href is never followed; the window reacts only to the linkActivated signal.
  auto* label = new QLabel(QString("<a href=\"#\">%1</a>").arg(text), parent);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  return label;
}

}  // namespace

std::string_view ModalCustInfoTemplate() {
  // A view over the linked bytes, with nothing copied; it is empty when the size is zero.
  return {reinterpret_cast<const char*>(quillon_modal_cust_info), quillon_modal_cust_info_size};
}

std::optional<QString> SaveModalCustInfoTemplate(const QString& path) {
  const QFileInfo info(path);
  // The extension is forced to .xls whatever was typed, because the bytes are an xls workbook. For
  // example, 我的模板.xlsx becomes 我的模板.xls in the same folder, since completeBaseName drops only the
  // last suffix.
  const QString target = info.dir().filePath(info.completeBaseName() + ".xls");
  QFile file(target);
  const auto bytes = ModalCustInfoTemplate();
  // A failed open and a short write both give nullopt, and the caller then shows a warning.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    return std::nullopt;
  return target;
}

// ChooseGroup gets no desktop hook here; without one, the choose link and double-click do nothing.
TImportExcelDialogs TImportExcelDialogs::Desktop() {
  TImportExcelDialogs d;
  d.PickFile = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        "Excel文件(*.xls *.xlsx);;Csv文件(*.csv)");
  };
  d.ChooseSheet = [](const QStringList& names, QWidget* parent) { return ChooseWorksheet(names, parent); };
  d.AskGroupName = [](QWidget* parent) -> std::optional<QString> {
    QString name = "新建组";
    // A cancelled input box gives nullopt, so no group is created.
    if (!InputBox("新建组", "请输入分组名称", name, 30, false, parent)) return std::nullopt;
    return name;
  };
  d.PickTemplatePath = [](QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, "请输入要建立的模板文件名", QString(), "Excel2000文件(*.xls)");
  };
  // Opens the file with whatever program the desktop associates with it.
  d.OpenFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  return d;
}

// ---- Preview model

TCustPreviewModel::TCustPreviewModel(std::function<const TImportPreview&()> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {
  // The timer is single-shot, so each chunk schedules the next one only while rows remain.
  more_.setSingleShot(true);
  connect(&more_, &QTimer::timeout, this, [this] { ShowMore(); });
}

int TCustPreviewModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table: only the invisible root has rows, and only shown_ of them, not the
  // full preview.
  return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int TCustPreviewModel::columnCount(const QModelIndex& parent) const {
  // The extra first column holds the row number.
  return parent.isValid() ? 0 : 1 + static_cast<int>(ImportFieldTitles().size());
}

QVariant TCustPreviewModel::data(const QModelIndex& index, int role) const {
  // The rows are fetched through the callback on every call, so the model always reads the
  // controller's current preview. Rows past its end give an empty value.
  const TImportPreview& rows = rows_();
  if (role != Qt::DisplayRole || !index.isValid() || static_cast<std::size_t>(index.row()) >= rows.Size()) return {};
  // Column 0 shows the row's 1-based number; the fields start at column 1.
  if (index.column() == 0) return index.row() + 1;
  const auto field = static_cast<std::size_t>(index.column() - 1);
  return field < ImportFieldTitles().size() ? Q(rows.Field(static_cast<std::size_t>(index.row()), field)) : QVariant();
}

QVariant TCustPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QString("序号");
  const auto field = static_cast<std::size_t>(section - 1);
  return field < ImportFieldTitles().size() ? Q(ImportFieldTitles()[field]) : QVariant();
}

void TCustPreviewModel::Reload() {
  beginResetModel();
  // Shows at most kRowsPerTurn rows at once and leaves the rest to ShowMore. For example,
  // kRowsPerTurn + 1000 rows show kRowsPerTurn now, and one timer turn adds the other 1000.
  shown_ = std::min(rows_().Size(), kRowsPerTurn);
  endResetModel();
  if (shown_ < rows_().Size()) more_.start(0);
}

// A view takes new rows in time that grows with their number: a million
// at once would hold the window thread for longer than a user waits.
void TCustPreviewModel::ShowMore() {
  const std::size_t total = rows_().Size();
  // The size is read again on each turn, so a Reload between turns, which lowers shown_, is
  // followed from the new count.
  if (shown_ >= total) return;
  const std::size_t add = std::min(total - shown_, kRowsPerTurn);
  // The last index is inclusive, so the chunk covers rows shown_ through shown_ + add - 1.
  beginInsertRows({}, static_cast<int>(shown_), static_cast<int>(shown_ + add - 1));
  shown_ += add;
  endInsertRows();
  // A zero-delay restart returns to the event loop between chunks, so the window keeps painting
  // and taking input.
  if (shown_ < total) more_.start(0);
}

// ---- Window

TFrmImportExcelToCust::TFrmImportExcelToCust(Dispatcher& dispatcher, TImportExcelServices services,
                                             TImportExcelDialogs dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(std::move(dialogs)) {
  // Any hook the caller left empty falls back to the desktop one; ChooseGroup has no desktop hook
  // and stays as given.
  const TImportExcelDialogs desktop = TImportExcelDialogs::Desktop();
  if (!dialogs_.PickFile) dialogs_.PickFile = desktop.PickFile;
  if (!dialogs_.ChooseSheet) dialogs_.ChooseSheet = desktop.ChooseSheet;
  if (!dialogs_.AskGroupName) dialogs_.AskGroupName = desktop.AskGroupName;
  if (!dialogs_.PickTemplatePath) dialogs_.PickTemplatePath = desktop.PickTemplatePath;
  if (!dialogs_.OpenFile) dialogs_.OpenFile = desktop.OpenFile;

  setWindowTitle("导入资料到分组：");
  resize(860, 600);
  auto* layout = new QVBoxLayout(this);

  auto* file_line = new QHBoxLayout;
  file_line->addWidget(new QLabel("Excel文件：", this));
  edtExcel = new QLineEdit(this);
  edtExcel->setReadOnly(true);
  btnOpen = new QPushButton("…", this);
  btnOpen->setFixedWidth(32);
  file_line->addWidget(edtExcel, 1);
  file_line->addWidget(btnOpen);
  layout->addLayout(file_line);

  auto* middle = new QHBoxLayout;
  grdRelate = new QTableView(this);
  mapping_model_ = new QStandardItemModel(0, 2, this);
  mapping_model_->setHorizontalHeaderLabels({"列  名", "Excel文件中的列名"});
  grdRelate->setModel(mapping_model_);
  // The delegate takes picks_ by reference; FillMapping refills that list in place.
  grdRelate->setItemDelegateForColumn(1, new PickDelegate(picks_, grdRelate));
  grdRelate->setEditTriggers(QAbstractItemView::AllEditTriggers);
  grdRelate->verticalHeader()->hide();
  grdRelate->verticalHeader()->setDefaultSectionSize(22);
  grdRelate->horizontalHeader()->setStretchLastSection(true);
  grdRelate->setColumnWidth(0, 90);
  grdRelate->setFixedWidth(300);
  middle->addWidget(grdRelate);

  // The view lambdas capture this and read the widget pointers only when called, not when built.
  controller_ = std::make_unique<TImportExcelController>(dispatcher, std::move(services), View());
  lvView = new QTableView(this);
  // The model reaches the rows through the controller, so controller_ must be set before the model
  // is first asked for data.
  preview_model_ = new TCustPreviewModel([this]() -> const TImportPreview& { return controller_->PreviewRows(); }, this);
  lvView->setModel(preview_model_);
  lvView->verticalHeader()->hide();
  lvView->verticalHeader()->setDefaultSectionSize(22);
  lvView->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  middle->addWidget(lvView, 1);
  layout->addLayout(middle, 1);

  auto* group_line = new QHBoxLayout;
  group_line->addWidget(new QLabel("导入到分组：", this));
  edtGrpName = new QLineEdit(this);
  edtGrpName->setReadOnly(true);
  edtGrpName->setToolTip("双击可以选择分组");
  // Lets eventFilter catch double-clicks on the read-only group field.
  edtGrpName->installEventFilter(this);
  lblChooseGroup = LinkLabel("选择", this);
  lblNewGroup = LinkLabel("新建分组", this);
  group_line->addWidget(edtGrpName, 1);
  group_line->addWidget(lblChooseGroup);
  group_line->addWidget(lblNewGroup);
  group_line->addSpacing(20);
  btnPreview = new QPushButton("预 览", this);
  btnFilter = new QPushButton("过滤", this);
  btnFilter->setToolTip("过滤非手机号码");
  btnTemplate = new QPushButton("下载模板", this);
  btnTemplate->setToolTip("创建模板");
  btnImport = new QPushButton("确认导入", this);
  for (auto* b : {btnPreview, btnFilter, btnTemplate, btnImport}) group_line->addWidget(b);
  layout->addLayout(group_line);

  auto* status_line = new QHBoxLayout;
  lblStatus = new QLabel(this);
  pbImport = new QProgressBar(this);
  pbImport->hide();
  status_line->addWidget(lblStatus, 1);
  status_line->addWidget(pbImport, 1);
  layout->addLayout(status_line);

  connect(btnOpen, &QPushButton::clicked, this, [this] { PickFileClicked(); });
  connect(btnPreview, &QPushButton::clicked, this, [this] { controller_->Preview(); });
  connect(btnFilter, &QPushButton::clicked, this, [this] { controller_->Filter(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { controller_->Import(); });
  connect(btnTemplate, &QPushButton::clicked, this, [this] { TemplateClicked(); });
  connect(lblChooseGroup, &QLabel::linkActivated, this, [this] { ChooseGroupClicked(); });
  connect(lblNewGroup, &QLabel::linkActivated, this, [this] { NewGroupClicked(); });
  connect(mapping_model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    // filling_mapping_ drops changes made while FillMapping rebuilds the grid. Only edits in
    // column 1 go on, and the row number is the field's index in the mapping.
    if (!filling_mapping_ && item->column() == 1)
      controller_->SetMappingPick(static_cast<std::size_t>(item->row()), item->text().toStdString());
  });
  // The grid starts with every field title and no column picks, because no file has been read yet.
  FillMapping({}, controller_->Mapping());
  edtExcel->setFocus();
}

TFrmImportExcelToCust::~TFrmImportExcelToCust() = default;

void TFrmImportExcelToCust::SetTargetGroup(int group_id, const QString& name) {
  controller_->SetTargetGroup(group_id, name.toStdString());
}

// Escape ends up here; while the controller is busy the dialog stays open.
void TFrmImportExcelToCust::reject() {
  if (controller_->Busy()) return;
  QDialog::reject();
}

void TFrmImportExcelToCust::closeEvent(QCloseEvent* event) {
  // A close by the window manager, or a close() call, is ignored while the controller is busy.
  if (controller_->Busy()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool TFrmImportExcelToCust::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtGrpName && event->type() == QEvent::MouseButtonDblClick) {
    ChooseGroupClicked();
    // Returning true consumes the double-click, so the read-only field gets no selection of its
    // own.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmImportExcelToCust::PickFileClicked() {
  const QString path = dialogs_.PickFile(this);
  // An empty path means the file dialog was cancelled, and nothing is sent to the controller.
  if (!path.isEmpty()) controller_->PickFile(path.toStdString());
}

void TFrmImportExcelToCust::ChooseGroupClicked() {
  if (!dialogs_.ChooseGroup || controller_->Busy()) return;
  if (auto group = dialogs_.ChooseGroup(this)) controller_->SetTargetGroup(group->first, group->second.toStdString());
}

void TFrmImportExcelToCust::NewGroupClicked() {
  if (controller_->Busy()) return;
  if (auto name = dialogs_.AskGroupName(this)) controller_->NewGroup(name->toStdString());
}

void TFrmImportExcelToCust::TemplateClicked() {
  // With no embedded bytes there is nothing to save, so the path dialog is not shown either.
  if (ModalCustInfoTemplate().empty()) return;
  const QString chosen = dialogs_.PickTemplatePath(this);
  if (chosen.isEmpty()) return;
  const auto written = SaveModalCustInfoTemplate(chosen);
  if (!written) {
    MsgBox("模板文件保存失败,请检查文件是否被占用!", 0, kMsgIconWarning, 0, this);
    return;
  }
  // The path actually written, with its .xls extension, is the one opened, not the one typed.
  if (MsgBox("下载模板成功,是否打开模板Excel文件?", 3, kMsgIconQuestion, 0, this) == 1) dialogs_.OpenFile(*written);
}

TImportExcelView TFrmImportExcelToCust::View() {
  TImportExcelView view;
  view.SetButtonsEnabled = [this](bool enabled) {
    // The group links are not in this list; their handlers check Busy() themselves.
    for (auto* b : {btnOpen, btnPreview, btnFilter, btnTemplate, btnImport}) b->setEnabled(enabled);
  };
  view.ShowStatus = [this](const std::string& text) { lblStatus->setText(Q(text)); };
  view.ShowProgress = [this](bool visible, std::size_t position, std::size_t total) {
    pbImport->setVisible(visible);
    // The bar counts in thousandths: a large sheet's totals pass int.
    pbImport->setRange(0, 1000);
    // For example, position 250 of total 1000 gives 250, and a total of 0 gives 0. The
    // multiplication is done in size_t before the division.
    pbImport->setValue(total ? static_cast<int>(position * 1000 / total) : 0);
  };
  view.ShowFileName = [this](const std::string& path) { edtExcel->setText(Q(path)); };
  view.ShowMapping = [this](const std::vector<std::string>& picks, const TColumnMapping& mapping) {
    FillMapping(picks, mapping);
  };
  view.ShowPreview = [this] { preview_model_->Reload(); };
  view.ShowGroup = [this](int, const std::string& name) {
    edtGrpName->setText(Q(name));
    // The window title carries the group's name after the fixed prefix.
    setWindowTitle("导入资料到分组：" + Q(name));
  };
  view.Warn = [this](const std::string& text) { MsgBox(Q(text), 0, kMsgIconWarning, 0, this); };
  view.Inform = [this](const std::string& text) { MsgBox(Q(text), 0, kMsgIconInformation, 0, this); };
  view.ChooseSheet = [this](const std::vector<std::string>& names) -> std::optional<std::size_t> {
    QStringList list;
    for (const auto& n : names) list << Q(n);
    auto chosen = dialogs_.ChooseSheet(list, this);
    // A nullopt or a negative index from the dialog both count as a cancel.
    if (!chosen || *chosen < 0) return std::nullopt;
    return static_cast<std::size_t>(*chosen);
  };
  // accept() ends the modal exec with Accepted, which OpenExcelImport reports.
  view.Finish = [this] { accept(); };
  return view;
}

void TFrmImportExcelToCust::FillMapping(const std::vector<std::string>& picks, const TColumnMapping& mapping) {
  // The flag stays set while the rows are rebuilt; the itemChanged handler ignores changes made in
  // that span.
  filling_mapping_ = true;
  picks_.clear();
  for (const auto& p : picks) picks_ << Q(p);
  mapping_model_->setRowCount(0);
  for (const auto& row : mapping) {
    auto* name = new QStandardItem(Q(row.FieldName));
    // Field names are fixed; only the pick column can be edited.
    name->setEditable(false);
    mapping_model_->appendRow({name, new QStandardItem(Q(row.Pick))});
  }
  filling_mapping_ = false;
}

TImportResult OpenExcelImport(QWidget* parent, int group_id, const QString& group_name, Dispatcher& dispatcher,
                              TImportExcelServices services, TImportExcelDialogs dialogs) {
  // The dialog lives on the stack and runs modally. The group is set before exec, so the name and
  // title show when the dialog opens.
  TFrmImportExcelToCust window(dispatcher, std::move(services), std::move(dialogs), parent);
  window.SetTargetGroup(group_id, group_name);
  TImportResult result;
  result.accepted = window.exec() == QDialog::Accepted;
  // The controller still exists after exec returns, so the last import group can be read whether
  // or not the dialog was accepted.
  result.last_import_group_id = window.Controller().LastImportGroupID();
  return result;
}

}  // namespace quillon
