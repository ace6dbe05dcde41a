#include "pages/sms_cust_select_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/config/error_log.h"
#include "core/db/data_module.h"
#include "gui/my_listview.h"
#include "gui/qt_dispatcher.h"

namespace quillon {
namespace {

// The first chunk is small so that the first rows show at once; later ones
// grow, up to what the list takes in well under a frame.
constexpr std::size_t kFirstChunk = 64;
constexpr std::size_t kLargestChunk = 4096;
// Chunks sent and not yet taken: the worker waits rather than flooding the
// window's queue, so that paints and input come between the chunks.
constexpr int kChunksInFlight = 2;

}  // namespace

struct TfrmSmsCustSelect::Chunk {
  std::vector<TSMSSelectData> Rows;
  bool Last = false;
  std::optional<std::string> Error;
};

// The worker that reads the rows, and the way its chunks come back. The
// dispatcher goes after the worker: a chunk still queued when the dialog
// closes is dropped, never run.
struct TfrmSmsCustSelect::Loader {
  QtDispatcher dispatcher;
  std::mutex mutex;
  std::condition_variable_any taken;
  int in_flight = 0;
  bool running = true;  // read and written on the window thread only
  std::jthread worker;  // last: stopped and joined first
};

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
  // A query under way is interrupted and its chunks dropped.
  loader_.reset();
  // The list and its model read the rows, which go before the child widgets.
  delete lstView;
  delete model_;
}

void TfrmSmsCustSelect::Load() {
  if (loaded_) return;
  loaded_ = true;
  model_->BeginReload();
  rows_.Clear();
  model_->EndReload();
  pnlCount->setText(QString::fromStdString(rows_.CounterText()));
  setWindowTitle("当前分组：" + title_);
  btnCustSend->setEnabled(false);
  loader_ = std::make_unique<Loader>();
  Loader* loader = loader_.get();
  auto send = [this, loader](std::stop_token& stop, Chunk chunk) {
    {
      std::unique_lock lock(loader->mutex);
      if (!loader->taken.wait(lock, stop, [&] { return loader->in_flight < kChunksInFlight; })) return false;
      ++loader->in_flight;
    }
    loader->dispatcher.Post([this, loader, chunk = std::move(chunk)]() mutable {
      {
        std::lock_guard lock(loader->mutex);
        --loader->in_flight;
      }
      loader->taken.notify_one();
      Take(std::move(chunk));
    });
    return true;
  };
  loader->worker = std::jthread([open = [data = &data_] { return data->OpenWorkerConnection(); }, query = query_,
                                 send](std::stop_token stop) {
    Chunk chunk;
    try {
      db::Connection db = open();
      db.InterruptOn(stop);
      db::Statement st = db.Prepare(query.Sql);
      st.BindAll(query.Values);
      TCustRowReader reader(st);
      std::size_t most = kFirstChunk;
      while (reader.Read(chunk.Rows, most)) {
        if (!send(stop, std::move(chunk))) return;
        chunk = Chunk();
        most = std::min(most * 4, kLargestChunk);
      }
    } catch (const std::exception& e) {
      if (stop.stop_requested()) return;  // the interrupt of a close, not a failure
      chunk.Error = e.what();
    }
    if (stop.stop_requested()) return;
    chunk.Last = true;
    send(stop, std::move(chunk));
  });
}

bool TfrmSmsCustSelect::Loading() const { return loader_ && loader_->running; }

void TfrmSmsCustSelect::Take(Chunk chunk) {
  if (!chunk.Rows.empty()) {
    model_->BeginAppend(static_cast<int>(chunk.Rows.size()));
    rows_.Append(std::move(chunk.Rows));
    model_->EndAppend();
    pnlCount->setText(QString::fromStdString(rows_.CounterText()));
  }
  if (chunk.Error) WriteErrorLog("客户选择查询失败: " + *chunk.Error);
  if (!chunk.Last) return;
  loader_->running = false;
  btnCustSend->setEnabled(true);
}

void TfrmSmsCustSelect::showEvent(QShowEvent* event) {
  if (!loaded_) Load();
  QDialog::showEvent(event);
}

std::vector<TSMSSelectData> TfrmSmsCustSelect::Selected() {
  model_->BeginReload();
  std::vector<TSMSSelectData> ticked = rows_.TakeTicked();
  model_->EndReload();
  pnlCount->setText(QString::fromStdString(rows_.CounterText()));
  return ticked;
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
