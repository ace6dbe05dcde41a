#include "app/history/sms_history_page.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/desktop.h"
#include "gui/line_list_edit.h"
#include "gui/links.h"
#include "gui/msg_box.h"
#include "gui/query_rows_model.h"
#include "gui/widget_text.h"
#include "pages/black_info_dialog.h"

namespace quillon {
namespace {

// The shown columns; the rest of the result stays readable by name.
const TQueryRowsModel::Column kColumns[] = {
    {"Types", "发送类型"},      {"ShowContent", "短信内容"}, {"SendTime", "发送时间"}, {"SendMobiles", "发送个数"},
    {"SuccMobiles", "成功个数"}, {"FailMobiles", "失败个数"}, {"UndealtMobiles", "未处理"},
    // No result column has this name: the cell is the "详细" button.
    {"GridSMSLogbtnDetail", "详细"},
};

// The failure style: background $80FFFF and text $000080 as the desktop's
// BGR colour values give them.
const QColor kFailureBackground(0xFF, 0xFF, 0x80);
const QColor kFailureText(0x80, 0x00, 0x00);

// An invalid (null) QDate becomes nullopt, so the filter can carry "no date". Otherwise year,
// month and day are copied field by field. Month and day are cast to unsigned; a valid QDate keeps
// them within 1..12 and 1..31.
std::optional<std::chrono::year_month_day> FromQDate(const QDate& d) {
  if (!d.isValid()) return std::nullopt;
  return std::chrono::year_month_day{std::chrono::year{d.year()}, std::chrono::month{static_cast<unsigned>(d.month())},
                                     std::chrono::day{static_cast<unsigned>(d.day())}};
}

// The "详细" cell drawn as a push button.
class TDetailButtonDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Draws an enabled, raised push button over the cell, whatever the index holds. It is inset 2 px
  // left and right and 1 px top and bottom, so the grid lines still show. Clicks are not handled
  // here: the table's clicked handler checks for kDetailColumn. With no widget in the option, the
  // application style draws the button.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(2, 1, -2, -1);
    button.text = QStringLiteral("详细");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }
};

}  // namespace

TfrmSMSHistory::TfrmSMSHistory(TSMSHistoryController::Services services, Dispatcher& dispatcher, QWidget* parent,
                               THistoryResend::Services resend)
    : QWidget(parent) {
  setObjectName(QStringLiteral("frmSMSHistory"));
  setWindowTitle(QStringLiteral("历史日志"));
  // Only empty callbacks get a default tied to this page, so any callback the caller supplied is
  // kept as it is.
  if (!services.MsgBox) {
    services.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!services.AskExportFile) {
    // A save dialog with a .txt filter and suffix that preselects the suggested name. Cancelling,
    // or accepting with no file selected, yields nullopt.
    services.AskExportFile = [this](const std::string& name) -> std::optional<std::string> {
      QFileDialog dialog(this, QStringLiteral("导出历史日志"));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilter(QStringLiteral("TXT Files (*.txt)"));
      dialog.setDefaultSuffix(QStringLiteral("txt"));
      dialog.selectFile(Q(name));
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
      return S(dialog.selectedFiles().first());
    };
  }
  if (!services.OpenLink) services.OpenLink = [](const std::string& url) { return OpenWebLink(url); };
  if (!services.ShowLinkNotOpened) {
    services.ShowLinkNotOpened = [this](const std::string& url) { CreateLinkNotOpenedBox(url, this)->exec(); };
  }
  // Unless the resend helper was given its own message box, it shares the history controller's.
  if (!resend.MsgBox) resend.MsgBox = services.MsgBox;
  if (!resend.ShowBlacklistNotice) {
    resend.ShowBlacklistNotice = [this](const std::string& numbers) { return ShowBlackListNumbers(numbers, this); };
  }
  // resend_ is created only near the end of the constructor. The lambda dereferences it when
  // called, not when made, so it must not run before construction finishes.
  if (!services.Resend) services.Resend = [this](const THistoryRow& row) { resend_->Button(row); };
  // The opener is copied out before services is moved into the controller, and it is then moved
  // into the model.
  auto open = services.OpenWorkerDb;

  // The filter bar.
  auto* bar = new QHBoxLayout;
  cboTime = Named(new QComboBox(this), "cboTime");
  // Item order matters: Filter casts the index to THistoryPeriod, and the currentIndexChanged
  // handler compares it with kRange.
  for (const char* p : kHistoryPeriods) cboTime->addItem(QString::fromUtf8(p));
  pnlDate = Named(new QWidget(this), "pnlDate");
  auto* dates = new QHBoxLayout(pnlDate);
  dates->setContentsMargins(0, 0, 0, 0);
  DateStart = Named(new QDateEdit(QDate::currentDate(), pnlDate), "DateStart");
  DateEnd = Named(new QDateEdit(QDate::currentDate(), pnlDate), "DateEnd");
  for (QDateEdit* d : {DateStart, DateEnd}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  dates->addWidget(DateStart);
  dates->addWidget(new QLabel(QStringLiteral("至"), pnlDate));
  dates->addWidget(DateEnd);
  // The date-range panel starts hidden and is shown only while the kRange period is chosen.
  pnlDate->setVisible(false);
  edtContent = Named(new QLineEdit(this), "edtContent");
  edtContent->setPlaceholderText(QStringLiteral("短信内容"));
  cboType = Named(new QComboBox(this), "cboType");
  for (const char* t : kHistoryTypes) cboType->addItem(QString::fromUtf8(t));
  btnFind = Named(new QPushButton(QStringLiteral("查找"), this), "btnFind");
  btnExport = Named(new QPushButton(QStringLiteral("历史"), this), "btnExport");
  btnExport->setToolTip(QStringLiteral("导出历史日志"));
  btnRefresh = Named(new QPushButton(QStringLiteral("刷新"), this), "btnRefresh");
  btnDetailInfo = Named(new QPushButton(QStringLiteral("详细"), this), "btnDetailInfo");
  // This button is hidden, yet its click handler still opens the status for the current row.
  btnDetailInfo->setVisible(false);
  bar->addWidget(new QLabel(QStringLiteral("发送时间："), this));
  bar->addWidget(cboTime);
  bar->addWidget(pnlDate);
  bar->addWidget(new QLabel(QStringLiteral("内容："), this));
  bar->addWidget(edtContent, 1);
  bar->addWidget(new QLabel(QStringLiteral("类型："), this));
  bar->addWidget(cboType);
  bar->addWidget(btnFind);
  bar->addSpacing(12);
  bar->addWidget(btnExport);
  bar->addWidget(btnRefresh);
  bar->addWidget(btnDetailInfo);

  // The list, its footer and the progress of long work.
  grpLog = Named(new QGroupBox(QStringLiteral("注：发送失败短信以黄色显示"), this), "grpLog");
  auto* list = new QVBoxLayout(grpLog);
  GridSMSLogDB = Named(new QTableView(grpLog), "GridSMSLogDB");
  rows_ = new TQueryRowsModel(std::move(open), dispatcher, this);
  rows_->SetColumns({std::begin(kColumns), std::end(kColumns)});
  // Both the background and text roles of a row whose FailMobiles counts as a failure get the
  // failure colours. Any other role or row returns an empty QVariant, so the model's default
  // applies. A missing field is judged as an empty view.
  rows_->SetRoleHook([](const TQueryRowsModel& model, int row, int, int role) -> QVariant {
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole) return {};
    const auto fail = model.Field(row, "FailMobiles");
    if (!IsFailureRow(fail.value_or(std::string_view()))) return {};
    return role == Qt::BackgroundRole ? kFailureBackground : kFailureText;
  });
  GridSMSLogDB->setModel(rows_);
  // The delegate is parented to the table, so it is deleted with the table.
  GridSMSLogDB->setItemDelegateForColumn(kDetailColumn, new TDetailButtonDelegate(GridSMSLogDB));
  GridSMSLogDB->setSelectionBehavior(QAbstractItemView::SelectRows);
  GridSMSLogDB->setSelectionMode(QAbstractItemView::SingleSelection);
  GridSMSLogDB->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridSMSLogDB->verticalHeader()->setVisible(false);
  GridSMSLogDB->verticalHeader()->setDefaultSectionSize(22);
  // Column 1, the message content, stretches to take up the spare width.
  GridSMSLogDB->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // Fixed widths: measuring a million rows would hold the window.
  for (auto [column, width] :
       {std::pair{0, 80}, {2, 140}, {3, 70}, {4, 70}, {5, 70}, {6, 60}, {kDetailColumn, 56}}) {
    GridSMSLogDB->setColumnWidth(column, width);
  }
  list->addWidget(GridSMSLogDB, 1);
  auto* footer = new QHBoxLayout;
  lbFooter = Named(new QLabel(grpLog), "lbFooter");
  lbSendTotal = Named(new QLabel(grpLog), "lbSendTotal");
  lbSendTotal->setStyleSheet(QStringLiteral("color: #0000FF"));
  ProBarSend = Named(new QProgressBar(grpLog), "ProBarSend");
  ProBarSend->setTextVisible(true);
  // A height of 0 hides the bar while keeping it in the layout; ShowHistoryProgress sets 18 to
  // show it.
  ProBarSend->setFixedHeight(0);
  footer->addWidget(lbFooter);
  footer->addStretch(1);
  footer->addWidget(lbSendTotal);
  list->addLayout(footer);
  list->addWidget(ProBarSend);

  // The details and the send status.
  PCLog = Named(new QTabWidget(this), "PCLog");
  auto* details = new QWidget(PCLog);
  auto* d = new QVBoxLayout(details);
  lbTime = Named(new QLabel(details), "lbTime");
  MemoLog = Named(new TLineListEdit(details), "MemoLog");
  MemoLog->setReadOnly(true);
  auto* detail_buttons = new QHBoxLayout;
  btnSendAgain = Named(new QPushButton(QStringLiteral("重  发"), details), "btnSendAgain");
  btnDetails = Named(new QPushButton(QStringLiteral("查看明细"), details), "btnDetails");
  detail_buttons->addWidget(lbTime);
  detail_buttons->addStretch(1);
  detail_buttons->addWidget(btnDetails);
  detail_buttons->addWidget(btnSendAgain);
  d->addLayout(detail_buttons);
  d->addWidget(MemoLog, 1);
  PCLog->addTab(details, QStringLiteral("详细信息"));
  auto* status = new QWidget(PCLog);
  auto* s = new QVBoxLayout(status);
  MemoStatus = Named(new QPlainTextEdit(status), "MemoStatus");
  MemoStatus->setReadOnly(true);
  auto* status_bar = new QHBoxLayout;
  lbTotalCount = Named(new QLabel(status), "lbTotalCount");
  btnListClear = Named(new QPushButton(QStringLiteral("清 空"), status), "btnListClear");
  btnSaveList = Named(new QPushButton(QStringLiteral("保 存"), status), "btnSaveList");
  btnSaveList->setVisible(false);
  status_bar->addWidget(lbTotalCount, 1);
  status_bar->addWidget(btnListClear);
  status_bar->addWidget(btnSaveList);
  s->addWidget(MemoStatus, 1);
  s->addLayout(status_bar);
  PCLog->addTab(status, QStringLiteral("发送状态"));

  auto* page = new QVBoxLayout(this);
  page->addLayout(bar);
  page->addWidget(grpLog, 3);
  page->addWidget(PCLog, 2);

  popDetail = new QMenu(this);
  popDetail->setObjectName(QStringLiteral("popDetail"));
  popAll = popDetail->addAction(QStringLiteral("全部信息"));
  popSucc = popDetail->addAction(QStringLiteral("成功号码"));
  popFail = popDetail->addAction(QStringLiteral("失败号码"));
  popAll->setObjectName(QStringLiteral("popAll"));
  popSucc->setObjectName(QStringLiteral("popSucc"));
  popFail->setObjectName(QStringLiteral("popFail"));

  // Both helpers get *this as their view, so they are made only after every widget they may call
  // back into exists.
  controller_ = std::make_unique<TSMSHistoryController>(std::move(services), dispatcher, *this);
  resend_ = std::make_unique<THistoryResend>(std::move(resend), dispatcher, *this);

  connect(cboTime, &QComboBox::currentIndexChanged, this,
          [this](int index) { pnlDate->setVisible(index == static_cast<int>(THistoryPeriod::kRange)); });
  connect(btnFind, &QPushButton::clicked, this, [this] { controller_->Find(); });
  connect(edtContent, &QLineEdit::returnPressed, this, [this] { controller_->Find(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { controller_->Refresh(); });
  // Export receives the number of rows loaded so far.
  connect(btnExport, &QPushButton::clicked, this, [this] { controller_->Export(rows_->RowCount()); });
  connect(btnDetails, &QPushButton::clicked, this, [this] { controller_->FetchFailFiles(); });
  connect(btnSendAgain, &QPushButton::clicked, this, [this] { controller_->ResendButton(); });
  connect(btnListClear, &QPushButton::clicked, MemoStatus, &QPlainTextEdit::clear);
  connect(btnDetailInfo, &QPushButton::clicked, this, [this] {
    // CurrentRow returns -1 when there is no current index, and then no status is asked for.
    if (CurrentRow() >= 0) controller_->StatusButton(RowAt(CurrentRow()));
  });
  connect(GridSMSLogDB, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && index.column() == kDetailColumn) controller_->StatusButton(RowAt(index.row()));
  });
  // Each menu action gets its own handler for one status kind. The handler reads status_row_ when
  // triggered, and ShowStatusMenu sets it just before the popup opens.
  const auto open_status = [this](TPortalLinks::TStatusKind kind) {
    return [this, kind] { controller_->OpenStatusPage(status_row_, kind); };
  };
  connect(popAll, &QAction::triggered, this, open_status(TPortalLinks::TStatusKind::Total));
  connect(popSucc, &QAction::triggered, this, open_status(TPortalLinks::TStatusKind::Succeeded));
  connect(popFail, &QAction::triggered, this, open_status(TPortalLinks::TStatusKind::Failed));
  // A user click and SelectRow both land here. A cleared current index arrives as -1, which
  // CurrentChanged turns into nullopt.
  connect(GridSMSLogDB->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { CurrentChanged(current.isValid() ? current.row() : -1); });
  connect(rows_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
  // Both loaded and failed end the stream. RowsEnded first flushes the footer and settles any
  // pending selection, and only then does the controller hear the outcome.
  connect(rows_, &TQueryRowsModel::loaded, this, [this](int count) {
    RowsEnded();
    controller_->RowsLoaded(count);
  });
  connect(rows_, &TQueryRowsModel::failed, this, [this](const QString& message) {
    RowsEnded();
    controller_->RowsFailed(S(message));
  });
  lbFooter->setText(QStringLiteral("共 0 条记录    失败个数合计：0"));
}

// The controllers go first: they join their workers (the resend its
// agent's) while the view they report to still stands; the model stops its
// own worker.
TfrmSMSHistory::~TfrmSMSHistory() {
  resend_.reset();
  controller_.reset();
}

void TfrmSMSHistory::ShowPage(bool history_changed) {
  controller_->ShowPage(history_changed);
  // The memo takes focus only on the first showing, so later visits keep the user's focus.
  if (first_show_) {
    first_show_ = false;
    MemoLog->setFocus();
  }
}

THistoryRow TfrmSMSHistory::RowAt(int row) const {
  // Fields are read by name, including ones not among the shown columns (ID, SendMark, sms_type,
  // Mark, phone_file). The initializer order must match THistoryRow's member order.
  const auto text = [&](const char* name) { return rows_->Text(row, name); };
  return {text("ID"),          text("ShowContent"), text("Types"),          text("SendMobiles"),
          text("SuccMobiles"), text("FailMobiles"), text("UndealtMobiles"), text("SendTime"),
          text("SendMark"),    text("sms_type"),    text("Mark"),           text("phone_file")};
}

int TfrmSMSHistory::CurrentRow() const {
  const QModelIndex current = GridSMSLogDB->currentIndex();
  return current.isValid() ? current.row() : -1;
}

THistoryFilter TfrmSMSHistory::Filter() const {
  THistoryFilter f;
  // The clamp keeps the cast in 0..3; an empty combo's -1 becomes period 0.
  f.Period = static_cast<THistoryPeriod>(std::clamp(cboTime->currentIndex(), 0, 3));
  f.DateStart = FromQDate(DateStart->date());
  f.DateEnd = FromQDate(DateEnd->date());
  // An empty combo's -1 becomes type index 0.
  f.TypeIndex = std::max(cboType->currentIndex(), 0);
  f.Content = S(edtContent->text());
  return f;
}

// The wanted ID, the pending flag and the failure sum are reset before Load, so rows from the new
// query add onto zero. Reporting nullopt afterwards clears the details left over from the previous
// list.
void TfrmSMSHistory::LoadRows(const THistoryQuery& query, const std::string& select_id) {
  select_id_ = select_id;
  select_pending_ = true;
  fail_sum_ = 0;
  rows_->Load(query.Sql, query.Values);
  ShowFooter();
  controller_->RowChanged(std::nullopt);
}

// For each inserted chunk, adds every row's FailMobiles to fail_sum_, with 0 as HistoryNumber's
// fallback. It also notes the first row whose ID equals select_id_. Field indexes are looked up
// once per chunk. For example, rows with FailMobiles "2" and "3" raise the sum by 5.
void TfrmSMSHistory::RowsInserted(int first, int last) {
  const int fail_field = rows_->FieldIndex("FailMobiles");
  const int id_field = rows_->FieldIndex("ID");
  int found = -1;
  for (int r = first; r <= last; ++r) {
    fail_sum_ += HistoryNumber(rows_->Field(r, fail_field).value_or(std::string_view()), 0);
    if (select_pending_ && found < 0 && !select_id_.empty() && rows_->Field(r, id_field) == select_id_) found = r;
  }
  // A new text lays the page out and paints it again: while a long list
  // streams in, the count moves on a few times a second, not at each chunk.
  if (!footer_shown_.isValid() || footer_shown_.elapsed() >= 250) ShowFooter();
  // A found ID is selected at once. With no wanted ID, the first chunk's row 0 is selected.
  // Otherwise the page keeps waiting, and RowsEnded falls back to row 0.
  if (!select_pending_) return;
  if (found >= 0) {
    select_pending_ = false;
    SelectRow(found);
  } else if (select_id_.empty()) {
    select_pending_ = false;
    SelectRow(0);
  }
}

void TfrmSMSHistory::ShowFooter() {
  lbFooter->setText(QStringLiteral("共 %1 条记录    失败个数合计：%2").arg(rows_->RowCount()).arg(fail_sum_));
  // Restarting the timer makes RowsInserted wait another 250 ms before it redraws the footer.
  footer_shown_.start();
}

void TfrmSMSHistory::RowsEnded() {
  ShowFooter();
  // The row asked for never came: the first one stands in.
  if (select_pending_) {
    select_pending_ = false;
    if (rows_->RowCount() > 0) SelectRow(0);
  }
}

void TfrmSMSHistory::SelectRow(int row) {
  // Out-of-range rows are ignored, so SelectRow(0) on an empty list does nothing. Going through
  // setCurrentIndex fires currentRowChanged, so the controller hears of the change.
  if (row < 0 || row >= rows_->RowCount()) return;
  const QModelIndex index = rows_->index(row, 0);
  GridSMSLogDB->setCurrentIndex(index);
  GridSMSLogDB->scrollTo(index);
}

void TfrmSMSHistory::SelectFirstRow() {
  if (rows_->RowCount() == 0) return;
  // If row 0 is already current, setCurrentIndex would emit no currentRowChanged, so the report is
  // made directly.
  if (CurrentRow() == 0) {
    CurrentChanged(0);  // the details skipped meanwhile
  } else {
    SelectRow(0);
  }
}

void TfrmSMSHistory::CurrentChanged(int row) {
  // The range check also catches a row number that has gone stale after a reload.
  if (row < 0 || row >= rows_->RowCount()) {
    controller_->RowChanged(std::nullopt);
  } else {
    controller_->RowChanged(RowAt(row));
  }
}

void TfrmSMSHistory::SetRowButtons(const THistoryButtons& buttons) {
  row_buttons_ = buttons;
  ApplyButtons();
}

void TfrmSMSHistory::SetHistoryButtons(bool on) {
  history_on_ = on;
  ApplyButtons();
}

// history_on_ gates find, refresh, export and resend. Export also needs ExportEnabled, and resend
// needs ResendEnabled with no send running. For example, with history on and ResendEnabled true, a
// locked send still disables resend. btnDetails visibility depends only on row_buttons_.
void TfrmSMSHistory::ApplyButtons() {
  btnFind->setEnabled(history_on_);
  btnRefresh->setEnabled(history_on_);
  btnExport->setEnabled(history_on_ && row_buttons_.ExportEnabled);
  btnSendAgain->setEnabled(history_on_ && row_buttons_.ResendEnabled && !send_locked_);
  btnDetails->setVisible(row_buttons_.DetailsShown);
}

void TfrmSMSHistory::ShowDetails(const std::string& time, const std::string& text) {
  lbTime->setText(Q(time));
  MemoLog->setPlainText(Q(text));
}

void TfrmSMSHistory::ShowSendTotal(const std::string& text) { lbSendTotal->setText(Q(text)); }

void TfrmSMSHistory::ShowHistoryStatus(const std::string& text, THistoryStatusKind kind) {
  // Success shows in green, failure in red, and any other kind in black.
  const char* colour = kind == THistoryStatusKind::kSucc   ? "#008000"
                       : kind == THistoryStatusKind::kFail ? "#FF0000"
                                                           : "#000000";
  lbTotalCount->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
  lbTotalCount->setText(Q(text));
}

void TfrmSMSHistory::ShowHistoryProgress(long long position, long long maximum, bool visible) {
  ProBarSend->setFixedHeight(visible ? 18 : 0);
  // QProgressBar takes int, so the maximum is clamped to 0..INT32_MAX and the position to that new
  // maximum. For example, position 5e9 with maximum 3e9 gives 2147483647 for both.
  ProBarSend->setMaximum(static_cast<int>(std::clamp<long long>(maximum, 0, INT32_MAX)));
  ProBarSend->setValue(static_cast<int>(std::clamp<long long>(position, 0, ProBarSend->maximum())));
}

void TfrmSMSHistory::ShowStatusMenu(const THistoryRow& row) {
  // The row is kept so that menu actions, triggered later, open pages for this row.
  status_row_ = row;
  QPoint at;
  // The menu pops up at the cursor; if GetCursorPosSafe fails, it opens at the page's centre
  // instead.
  if (!GetCursorPosSafe(at)) at = mapToGlobal(rect().center());
  popDetail->popup(at);
}

void TfrmSMSHistory::FocusDateStart() { DateStart->setFocus(); }

void TfrmSMSHistory::LockHistoryForSend(bool locked) {
  // The flag also disables resend through ApplyButtons.
  send_locked_ = locked;
  // The tabs stay where the send shows its progress; the memo stays readable.
  PCLog->tabBar()->setEnabled(!locked);
  ApplyButtons();
}

void TfrmSMSHistory::ClearSendStatus() { MemoStatus->clear(); }

void TfrmSMSHistory::AddSendStatus(const std::string& line) { MemoStatus->appendPlainText(Q(line)); }

// Index 1 is the send-status tab, the second tab added in the constructor.
void TfrmSMSHistory::ShowSendStatusTab() { PCLog->setCurrentIndex(1); }

void TfrmSMSHistory::SetBusy(bool busy) {
  // The wait cursor covers this page and its children only.
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void TfrmSMSHistory::ReloadHistory(const std::string& status, THistoryStatusKind kind) {
  // The controller decides how to reload and how to show the status text.
  controller_->ReloadWithStatus(status, kind);
}

}  // namespace quillon
