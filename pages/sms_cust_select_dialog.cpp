#include "pages/sms_cust_select_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/config/error_log.h"
#include "gui/my_listview.h"

namespace quillon {

int TSmsCustSelectModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.Count();
}

int TSmsCustSelectModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TSmsCustSelectModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.Count()) return {};
  const TSMSSelectData& row = rows_.Rows()[static_cast<size_t>(index.row())];
  if (index.column() == 0 && role == Qt::CheckStateRole) return row.Checked == 1 ? Qt::Checked : Qt::Unchecked;
  if (role != Qt::DisplayRole) return {};
  if (index.column() == 1) return QString::fromStdString(row.CustName);
  if (index.column() == 2) return QString::fromStdString(row.PhoneNum);
  return {};
}

QVariant TSmsCustSelectModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 1: return QStringLiteral("姓名");
    case 2: return QStringLiteral("号码");
    default: return QString();
  }
}

void TSmsCustSelectModel::TicksChanged() {
  if (rows_.Count() > 0) emit dataChanged(index(0, 0), index(rows_.Count() - 1, 0), {Qt::CheckStateRole});
}

TfrmSmsCustSelect::TfrmSmsCustSelect(TDataM& data, TCustQuery query, QString title, QWidget* parent)
    : QDialog(parent), data_(data), query_(std::move(query)), title_(std::move(title)) {
  setWindowTitle("选择号码");
  resize(360, 420);
  auto* layout = new QVBoxLayout(this);

  model_ = new TSmsCustSelectModel(rows_, this);
  lstView = new TMyListview(this);
  lstView->SetSourceModel(model_);
  lstView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstView->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstView->setContextMenuPolicy(Qt::CustomContextMenu);
  lstView->header()->resizeSection(0, 28);
  lstView->header()->resizeSection(1, 120);
  layout->addWidget(lstView, 1);

  // A press anywhere on the state cell toggles the tick (the view itself
  // never edits: the cells are not user-checkable).
  connect(lstView, &QAbstractItemView::pressed, this, [this](const QModelIndex& at) {
    if (at.column() != 0) return;
    const QModelIndex source = lstView->SortProxy()->mapToSource(at);
    if (source.isValid()) ToggleRow(source.row());
  });

  popImport = new QMenu(this);
  popImport->addAction("选择全部", this, &TfrmSmsCustSelect::SelectAll)->setObjectName("popSelect");
  popImport->addAction("反向选择", this, &TfrmSmsCustSelect::Invert)->setObjectName("popReverse");
  popImport->addAction("全不选", this, &TfrmSmsCustSelect::SelectNone)->setObjectName("popUnSelect");
  connect(lstView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popImport->popup(lstView->viewport()->mapToGlobal(at)); });

  pnlCount = new QLabel(this);
  lbCustListCount = new QLabel("已导入xx条", this);
  lbCustListCount->hide();
  layout->addWidget(pnlCount);

  auto* buttons = new QHBoxLayout;
  chkSelect = new QCheckBox("全选/全不选", this);
  connect(chkSelect, &QCheckBox::clicked, this, [this](bool on) {
    rows_.SetAll(on);
    TicksChanged();
  });
  buttons->addWidget(chkSelect);
  buttons->addStretch();
  btnCustSend = new QPushButton("确定", this);
  btnCustTimeSend = new QPushButton("取消", this);
  buttons->addWidget(btnCustSend);
  buttons->addWidget(btnCustTimeSend);
  layout->addLayout(buttons);
  connect(btnCustSend, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCustTimeSend, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSmsCustSelect::~TfrmSmsCustSelect() {
  // The list and its model read the rows, which go before the child widgets.
  delete lstView;
  delete model_;
}

void TfrmSmsCustSelect::Load() {
  loaded_ = true;
  std::string error;
  model_->BeginReload();
  const bool ok = rows_.Load(data_, query_, &error);
  model_->EndReload();
  if (!ok) WriteErrorLog("the customer picker's query failed: " + error);
  pnlCount->setText(QString::fromStdString(rows_.CounterText()));
  setWindowTitle("当前分组：" + title_);
}

void TfrmSmsCustSelect::showEvent(QShowEvent* event) {
  if (!loaded_) Load();
  QDialog::showEvent(event);
}

void TfrmSmsCustSelect::SelectAll() {
  rows_.SetAll(true);
  TicksChanged();
}

void TfrmSmsCustSelect::SelectNone() {
  rows_.SetAll(false);
  TicksChanged();
}

void TfrmSmsCustSelect::Invert() {
  rows_.Invert();
  TicksChanged();
}

void TfrmSmsCustSelect::ToggleRow(int row) {
  rows_.Toggle(row);
  TicksChanged();
}

void TfrmSmsCustSelect::TicksChanged() {
  model_->TicksChanged();
  pnlCount->setText(QString::fromStdString(rows_.CounterText()));
}

}  // namespace quillon
