/*
 * Builds the birthday-greeting SMS page and links its widgets to a TCustBirthController that owns
 * the customer rows, the preview list and the form state. The two table models hold no data of
 * their own: each call reads the controller's lists by reference, so the controller must outlive
 * them and each list change needs a Reset or dataChanged to reach the views. User edits go to the
 * controller, and a refused edit is put back from the controller's values on a queued call. The
 * window is handed to the controller at construction, and the setters below turn its state into
 * widget state. Two flags, form_locked_ and send_controls_off_, together decide in UpdateControls
 * which controls are enabled.
 */
#include "pages/cust_birth_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "gui/msg_box.h"
#include "gui/widget_text.h"
#include "pages/black_info_dialog.h"
#include "send_view_parts.h"

namespace quillon {
namespace {

// Column order of the result grid: column 0 holds only the tick box and column 6 the hidden ID.
// kCompanyColumn and kIdColumn index this array, so reordering it means changing those constants
// and every switch in data().
const char* const kGridTitles[] = {"选择", "所在分组", "姓名", "手机号码", "生日", "公司名称", "ID"};
constexpr int kCompanyColumn = 5;
constexpr int kIdColumn = 6;

// The style gives a caption longer than four characters no more room
// than its glyphs need; it gets a character's width on either side, about
// what the shorter captions have within a button's least width.
void GiveCaptionRoom(QPushButton* button) {
  const QFontMetrics metrics = button->fontMetrics();
  // The least width is the larger of the style's size hint and the caption's advance plus two CJK
  // character widths. For example, a 60 px caption with 12 px glyphs needs 84 px unless the size
  // hint is already wider.
  button->setMinimumWidth(std::max(button->sizeHint().width(), metrics.horizontalAdvance(button->text()) +
                                                                    2 * metrics.horizontalAdvance(QChar(0x4E00))));
}

// The chrono fields are cast straight into QDate's year, month and day; a day that does not exist
// gives an invalid QDate rather than a moved date.
QDate ToQDate(std::chrono::year_month_day d) {
  return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
               static_cast<int>(static_cast<unsigned>(d.day())));
}

std::optional<std::chrono::year_month_day> FromQDate(const QDate& d) {
  // An unset or invalid date reaches the controller as nullopt instead of a made-up day.
  if (!d.isValid()) return std::nullopt;
  return std::chrono::year_month_day{std::chrono::year{d.year()}, std::chrono::month{static_cast<unsigned>(d.month())},
                                     std::chrono::day{static_cast<unsigned>(d.day())}};
}

}  // namespace

// ------------------------------------------------------------------ models

int TCustBirthGridModel::rowCount(const QModelIndex& parent) const {
  // A valid parent gets no children, which keeps the model a flat table; the count follows the
  // controller's list as it stands at this moment.
  return parent.isValid() ? 0 : static_cast<int>(controller_.Rows().size());
}

int TCustBirthGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kGridTitles));
}

QVariant TCustBirthGridModel::data(const QModelIndex& index, int role) const {
  // The row check guards against an index left over from before the controller shrank its rows and
  // before Reset was called.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TBirthRow& r = controller_.Rows()[static_cast<std::size_t>(index.row())];
  if (index.column() == 0) {
    // The tick column has no text, only a check state taken from the row's IsChk.
    if (role == Qt::CheckStateRole) return r.IsChk ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  // The names sit in narrow columns: cut off there, they read whole in
  // their tooltips.
  if (role == Qt::ToolTipRole) {
    switch (index.column()) {
      case 1: return WholeTextTip(r.GroupName);
      case 2: return WholeTextTip(r.CustName);
      case kCompanyColumn: return WholeTextTip(r.CustComp);
      default: return {};
    }
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 1: return Q(r.GroupName);
    case 2: return Q(r.CustName);
    case 3: return Q(r.PhoneNum);
    case 4: return Q(r.CustBirth);
    case kCompanyColumn: return Q(r.CustComp);
    // The ID goes out as qlonglong so that RowsReset can find a customer again by comparing
    // toLongLong values.
    case kIdColumn: return QVariant::fromValue(static_cast<qlonglong>(r.ID));
    default: return {};
  }
}

bool TCustBirthGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the tick column accepts edits. The controller may refuse a tick, for example while the
  // form is locked; the model then returns false and emits nothing, so the view keeps the old
  // state.
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  if (!controller_.SetTicked(static_cast<std::size_t>(index.row()), value.toInt() == Qt::Checked)) return false;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TCustBirthGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() != 0) return f;
  // While a send holds the ticks they show greyed; the rows stay readable.
  if (controller_.FormLocked()) return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
  return f | Qt::ItemIsUserCheckable;
}

QVariant TCustBirthGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(std::size(kGridTitles))) {
    return {};
  }
  return QString::fromUtf8(kGridTitles[section]);
}

void TCustBirthGridModel::TicksChanged() {
  // The signal covers the whole tick column so that the view re-reads both check states and flags
  // after a bulk tick or a lock change. An empty grid is skipped because index(-1, 0) would be
  // invalid.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

int TBirthPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(controller_.Preview().size());
}

int TBirthPreviewModel::columnCount(const QModelIndex& parent) const {
  // kPerPreviewColumns comes from the shared send view parts; data() fills columns 0 to 4 and
  // leaves any other column empty.
  return parent.isValid() ? 0 : kPerPreviewColumns;
}

QVariant TBirthPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TBirthInfo& info = controller_.Preview()[static_cast<std::size_t>(index.row())];
  // Every column gets a tooltip built from the recipient's name and content, so the cut-off text
  // in the stretched content column can still be read in full.
  if (role == Qt::ToolTipRole) return PreviewCellTip(index.column(), info.CustName, info.Content);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return Q(info.PhoneNum);
    case 1: return Q(info.CustName);
    case 2: return Q(info.Content);
    case 3: return info.ContentLength;
    case 4: return info.PartCount;
    default: return {};
  }
}

QVariant TBirthPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return PerPreviewTitle(section, orientation, role);
}

// ------------------------------------------------------------------ window

TFrmSMSCustBirth::TFrmSMSCustBirth(TCustBirthController::Services services, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("FrmSMSCustBirth"));
  setWindowTitle(QStringLiteral("生日短信"));
  // Missing message box and blacklist services fall back to ones that use this window as their
  // parent; both lambdas capture this, so they are only valid while the window lives.
  if (!services.MsgBox) {
    services.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!services.ShowBlacklistNotice) {
    services.ShowBlacklistNotice = [this](const std::string& numbers) { return ShowBlackListNumbers(numbers, this); };
  }
  // MarkMax is read before services is moved into the controller, and falls back to -1 when no
  // Settings service is given.
  const int mark_max = services.Settings ? services.Settings().MarkMax : -1;
  // The controller is built before any widget because the models take a reference to it and the
  // template button's state asks it for TemplatesAvailable.
  controller_ = std::make_unique<TCustBirthController>(std::move(services), dispatcher, *this);

  // Left: the search and what it found.
  PCQuery = Named(new QTabWidget(this), "PCQuery");
  auto* query = new QWidget(PCQuery);
  auto* q = new QGridLayout(query);
  DateBegin = Named(new QDateEdit(query), "DateBegin");
  DateEnd = Named(new QDateEdit(query), "DateEnd");
  for (QDateEdit* d : {DateBegin, DateEnd}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  cboCustGrp = Named(new QComboBox(query), "cboCustGrp");
  btnQuery = Named(new QPushButton(QStringLiteral("搜  索"), query), "btnQuery");
  lbQueryHelp = Named(new QLabel(QStringLiteral("说明：生日日期的跨度不能大于6个月，起始日期不能小于当天日期。"), query),
                      "lbQueryHelp");
  lbQueryHelp->setWordWrap(true);
  q->addWidget(new QLabel(QStringLiteral("日期选择："), query), 0, 0);
  q->addWidget(DateBegin, 0, 1);
  q->addWidget(new QLabel(QStringLiteral("至："), query), 0, 2);
  q->addWidget(DateEnd, 0, 3);
  q->addWidget(new QLabel(QStringLiteral("客户组："), query), 1, 0);
  q->addWidget(cboCustGrp, 1, 1);
  q->addWidget(btnQuery, 1, 3);
  q->addWidget(lbQueryHelp, 2, 0, 1, 4);
  PCQuery->addTab(query, QStringLiteral("查询条件"));

  PCResult = Named(new QTabWidget(this), "PCResult");
  auto* result = new QWidget(PCResult);
  auto* r = new QVBoxLayout(result);
  cxGrid = Named(new QTableView(result), "cxGrid");
  // The grid model is parented to cxGrid but deleted explicitly in the destructor, so that it goes
  // before the controller it reads.
  GridModel = new TCustBirthGridModel(*controller_, cxGrid);
  cxGrid->setModel(GridModel);
  // The ID column stays in the model although it is hidden: RowsReset uses it to find the current
  // customer again.
  cxGrid->setColumnHidden(kIdColumn, true);
  cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  cxGrid->verticalHeader()->setVisible(false);
  // Fixed widths: measuring a hundred thousand rows would hold the window.
  // The company names take what is left; the last section is the hidden
  // ID, so stretching the last section would stretch nothing.
  int fixed = 0;
  for (auto [column, width] : {std::pair{0, 40}, {1, 80}, {2, 70}, {3, 100}, {4, 90}}) {
    cxGrid->setColumnWidth(column, width);
    fixed += width;
  }
  cxGrid->horizontalHeader()->setStretchLastSection(false);
  cxGrid->horizontalHeader()->setSectionResizeMode(kCompanyColumn, QHeaderView::Stretch);
  // Room for the company column's title beside the vertical scroll bar that
  // a long result shows.
  cxGrid->setMinimumWidth(fixed + cxGrid->horizontalHeader()->sectionSizeHint(kCompanyColumn) +
                          cxGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, cxGrid) +
                          2 * cxGrid->frameWidth());
  r->addWidget(cxGrid, 1);
  auto* ticks = new QHBoxLayout;
  chkFilter = Named(new QCheckBox(QStringLiteral("去重"), result), "chkFilter");
  chkSelectALL = Named(new QCheckBox(QStringLiteral("全选 / 全不选"), result), "chkSelectALL");
  lbSelectInfo = Named(new QLabel(result), "lbSelectInfo");
  ticks->addWidget(chkFilter);
  ticks->addWidget(chkSelectALL);
  ticks->addStretch(1);
  ticks->addWidget(lbSelectInfo);
  r->addLayout(ticks);
  PCResult->addTab(result, QStringLiteral("查找结果"));

  // Right: the greeting, then the preview and the send status.
  PCContent = Named(new QTabWidget(this), "PCContent");
  auto* content = new QWidget(PCContent);
  auto* c = new QVBoxLayout(content);
  MemoInput = Named(new QPlainTextEdit(content), "MemoInput");
  c->addWidget(MemoInput, 1);
  auto* tools = new QHBoxLayout;
  btnSMSDot = Named(new QPushButton(QStringLiteral("模板"), content), "btnSMSDot");
  btnSMSDot->setEnabled(controller_->TemplatesAvailable());
  btnClear = Named(new QPushButton(QStringLiteral("清空"), content), "btnClear");
  cboInsertLabel = Named(new QComboBox(content), "cboInsertLabel");
  cboInsertLabel->addItem(QStringLiteral("--插入标签--"));
  // Entry 0 is a placeholder; InsertLabel ignores index 0, so only the labels that follow insert
  // text.
  for (const std::string& label : BirthLabels()) cboInsertLabel->addItem(Q(label));
  btnBlackCheck = Named(new QPushButton(QStringLiteral("黑名单检查"), content), "btnBlackCheck");
  tools->addWidget(btnSMSDot);
  tools->addWidget(btnClear);
  tools->addWidget(cboInsertLabel);
  tools->addWidget(btnBlackCheck);
  tools->addStretch(1);
  c->addLayout(tools);
  auto* mark = new QHBoxLayout;
  cboMark = AddMarkRow(mark, content, mark_max, 120);
  c->addLayout(mark);
  // The send buttons on a row of their own: beside the signature they
  // would make the page wider than the main window gives it.
  auto* send = new QHBoxLayout;
  send->addStretch(1);
  btnBrowse = Named(new QPushButton(QStringLiteral("内容预览"), content), "btnBrowse");
  btnSend = Named(new QPushButton(QStringLiteral("立即发送"), content), "btnSend");
  btnSendByTime = Named(new QPushButton(QStringLiteral("生日当天发送"), content), "btnSendByTime");
  for (QPushButton* button : {btnBrowse, btnSend, btnSendByTime}) {
    GiveCaptionRoom(button);
    send->addWidget(button);
  }
  c->addLayout(send);
  PCContent->addTab(content, QStringLiteral("短信内容"));

  PCBottom = Named(new QTabWidget(this), "PCBottom");
  PCBrowser = Named(new QWidget(PCBottom), "PCBrowser");
  auto* b = new QVBoxLayout(PCBrowser);
  lvView = Named(new QTableView(PCBrowser), "lvView");
  PreviewModel = new TBirthPreviewModel(*controller_, lvView);
  lvView->setModel(PreviewModel);
  lvView->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvView->verticalHeader()->setVisible(false);
  for (auto [column, width] : {std::pair{0, 100}, {1, 70}, {3, 40}, {4, 40}}) lvView->setColumnWidth(column, width);
  lvView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  b->addWidget(lvView, 1);
  pnlReplace = Named(new QWidget(PCBrowser), "pnlReplace");
  auto* rep = new QHBoxLayout(pnlReplace);
  rep->setContentsMargins(0, 0, 0, 0);
  rep->addWidget(new QLabel(QStringLiteral("非法字符替换：将非法字符"), pnlReplace));
  lbPersonWord = Named(new QLabel(pnlReplace), "lbPersonWord");
  lbPersonWord->setStyleSheet(QStringLiteral("color: rgb(255,0,0);"));
  rep->addWidget(lbPersonWord);
  rep->addWidget(new QLabel(QStringLiteral("全部替换为"), pnlReplace));
  edtReplace = Named(new QLineEdit(pnlReplace), "edtReplace");
  rep->addWidget(edtReplace, 1);
  btnReplace = Named(new QPushButton(QStringLiteral("替换"), pnlReplace), "btnReplace");
  rep->addWidget(btnReplace);
  btnReplaceClose = Named(new QToolButton(pnlReplace), "btnReplaceClose");
  btnReplaceClose->setText(QStringLiteral("×"));
  rep->addWidget(btnReplaceClose);
  b->addWidget(pnlReplace);
  auto* foot = new QHBoxLayout;
  lbTotalCount = Named(new QLabel(PCBrowser), "lbTotalCount");
  btnViewClear = Named(new QPushButton(QStringLiteral("清 空"), PCBrowser), "btnViewClear");
  btnSendFilter = Named(new QPushButton(QStringLiteral("过 滤"), PCBrowser), "btnSendFilter");
  btnSendFilter->setVisible(false);
  foot->addWidget(lbTotalCount, 1);
  foot->addWidget(btnSendFilter);
  foot->addWidget(btnViewClear);
  b->addLayout(foot);
  PCBottom->addTab(PCBrowser, QStringLiteral("内容预览"));
  tsSendInfo = Named(new QWidget(PCBottom), "tsSendInfo");
  auto* s = new QVBoxLayout(tsSendInfo);
  MemoSendInfo = Named(new QPlainTextEdit(tsSendInfo), "MemoSendInfo");
  MemoSendInfo->setReadOnly(true);
  pbImport = Named(new QProgressBar(tsSendInfo), "pbImport");
  // The progress bar stays hidden until SetProgress receives a positive maximum.
  pbImport->setVisible(false);
  s->addWidget(MemoSendInfo, 1);
  s->addWidget(pbImport);
  PCBottom->addTab(tsSendInfo, QStringLiteral("发送状态"));

  auto* left = new QVBoxLayout;
  left->addWidget(PCQuery);
  left->addWidget(PCResult, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(PCContent, 2);
  right->addWidget(PCBottom, 3);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right, 1);

  connect(btnQuery, &QPushButton::clicked, this, [this] {
    // A group index of 0, or -1 when the list is empty, sends an empty group name; only later
    // entries pass their text to the query.
    controller_->Query(FromQDate(DateBegin->date()), FromQDate(DateEnd->date()),
                       cboCustGrp->currentIndex() <= 0 ? std::string() : S(cboCustGrp->currentText()));
  });
  // An edit the controller refuses (a send holds the form) is put back
  // once the widget has finished with it: the page shows what is sent.
  connect(chkSelectALL, &QCheckBox::clicked, this, [this](bool on) {
    if (!controller_->SetAllTicked(on)) chkSelectALL->setChecked(!on);
  });
  connect(chkFilter, &QCheckBox::toggled, this, [this](bool on) {
    if (!controller_->SetDedup(on)) PutBackForm();
  });
  connect(MemoInput, &QPlainTextEdit::textChanged, this, [this] {
    if (!controller_->SetContent(S(MemoInput->toPlainText()))) PutBackForm();
  });
  connect(cboMark, &QComboBox::editTextChanged, this, [this](const QString& t) {
    if (!controller_->SetMark(S(t))) PutBackForm();
  });
  connect(cboInsertLabel, &QComboBox::activated, this, [this](int index) { InsertLabel(index); });
  connect(btnSMSDot, &QPushButton::clicked, this, [this] { controller_->TemplateButton(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { controller_->ClearContentButton(); });
  connect(btnBlackCheck, &QPushButton::clicked, this, [this] { controller_->BlacklistButton(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { controller_->PreviewButton(); });
  connect(btnSend, &QPushButton::clicked, this, [this] { controller_->SendNow(); });
  connect(btnSendByTime, &QPushButton::clicked, this, [this] { controller_->SendOnBirthdays(); });
  connect(btnViewClear, &QPushButton::clicked, this, [this] { controller_->ClearPreviewButton(); });
  connect(btnReplace, &QPushButton::clicked, this,
          [this] { controller_->ReplaceButton(S(lbPersonWord->text()), S(edtReplace->text())); });
  // An empty word list hides the replace panel and clears the replacement text.
  connect(btnReplaceClose, &QToolButton::clicked, this, [this] { ShowReplacePanel({}); });

  // Start runs last, after every widget and connection exists, so anything the controller pushes
  // to the window at start finds its targets.
  controller_->Start();
}

TFrmSMSCustBirth::~TFrmSMSCustBirth() {
  // The models read the controller's lists: they go before it, since the
  // window still lays out its views while it closes.
  cxGrid->setModel(nullptr);
  lvView->setModel(nullptr);
  delete GridModel;
  delete PreviewModel;
  // The controller goes first of the rest: it stops the agent and waits for
  // its worker and for a check under way.
  controller_.reset();
  // A wait cursor still set by SetBusy is taken off, so the application is not left with an
  // override cursor after the page closes.
  if (busy_) QApplication::restoreOverrideCursor();
}

void TFrmSMSCustBirth::ShowPage() { MemoInput->setFocus(); }

void TFrmSMSCustBirth::PutBackForm() {
  // The queued call runs after the widget has finished handling its own change. Rewriting the
  // widget inside its change signal would call the same handler again in the middle of the edit.
  QMetaObject::invokeMethod(
      this,
      [this] {
        SetContent(controller_->Content());
        // The text is compared first, because setEditText fires editTextChanged, which would pass
        // the same mark to the controller again.
        if (S(cboMark->currentText()) != controller_->Mark()) cboMark->setEditText(Q(controller_->Mark()));
        // setChecked with the state the box already has emits no toggled, so this call only
        // signals when the box has to move back.
        chkFilter->setChecked(controller_->Dedup());
      },
      Qt::QueuedConnection);
}

void TFrmSMSCustBirth::InsertLabel(int index) {
  // The placeholder entry and a locked form both leave the text unchanged.
  if (index <= 0 || controller_->FormLocked()) return;
  // The label replaces a selection and the caret goes to the end.
  QTextCursor cursor = MemoInput->textCursor();
  // A label X goes in as {X} at the caret, replacing any selected text; textChanged then passes
  // the new text to the controller.
  cursor.insertText(QStringLiteral("{") + cboInsertLabel->itemText(index) + QStringLiteral("}"));
  cursor.movePosition(QTextCursor::End);
  MemoInput->setTextCursor(cursor);
  MemoInput->setFocus();
  // The combo goes back to the placeholder, so it never shows a label as though it were still
  // chosen.
  cboInsertLabel->setCurrentIndex(0);
}

void TFrmSMSCustBirth::SetGroups(const std::vector<std::string>& items) {
  cboCustGrp->clear();
  for (const std::string& item : items) cboCustGrp->addItem(Q(item));
  // The first entry is selected, and Query treats that entry as no group.
  cboCustGrp->setCurrentIndex(0);
}

void TFrmSMSCustBirth::RowsReset() {
  // The current row stays where it was when the same customer is still
  // listed.
  const QModelIndex current = cxGrid->currentIndex();
  // With no current row, id is -1 and the search below falls back to row 0.
  const qlonglong id = current.isValid() ? GridModel->index(current.row(), kIdColumn).data().toLongLong() : -1;
  GridModel->Reset();
  int row = 0;
  for (int i = 0; i < GridModel->rowCount(); ++i) {
    if (GridModel->index(i, kIdColumn).data().toLongLong() == id) {
      row = i;
      break;
    }
  }
  // For example, if customer 42 was on row 3 and now sits on row 7, the current row becomes row 7;
  // if that customer is gone, it becomes row 0. Column 1 is used because column 0 holds only the
  // tick box.
  if (GridModel->rowCount() > 0) cxGrid->setCurrentIndex(GridModel->index(row, 1));
}

void TFrmSMSCustBirth::TicksChanged() { GridModel->TicksChanged(); }

void TFrmSMSCustBirth::SetSelectInfo(const std::string& text) { lbSelectInfo->setText(Q(text)); }

void TFrmSMSCustBirth::SetSelectAll(bool on) { chkSelectALL->setChecked(on); }

void TFrmSMSCustBirth::SetDates(std::chrono::year_month_day begin, std::chrono::year_month_day end) {
  DateBegin->setDate(ToQDate(begin));
  DateEnd->setDate(ToQDate(end));
}

void TFrmSMSCustBirth::FocusQuery() { btnQuery->setFocus(); }

void TFrmSMSCustBirth::ShowStatus(const std::string& text) { lbTotalCount->setText(Q(text)); }

void TFrmSMSCustBirth::SetContent(const std::string& text) {
  // The edit's change signal brings the text back to the controller.
  if (S(MemoInput->toPlainText()) != text) MemoInput->setPlainText(Q(text));
}

void TFrmSMSCustBirth::FocusContent(std::optional<TWordSelection> selection) {
  FocusContentIn(MemoInput, selection);
}

void TFrmSMSCustBirth::SetMarks(const std::vector<std::string>& marks) {
  ShowMarksIn(cboMark, marks);
}

void TFrmSMSCustBirth::PreviewChanged(const std::string& caption) {
  PreviewModel->Reset();
  // The preview tab's caption is replaced by whatever text the controller supplies.
  PCBottom->setTabText(PCBottom->indexOf(PCBrowser), Q(caption));
}

void TFrmSMSCustBirth::ShowPreviewTab() { PCBottom->setCurrentWidget(PCBrowser); }

void TFrmSMSCustBirth::ShowReplacePanel(const std::string& words) {
  lbPersonWord->setText(Q(words));
  // An empty word list hides the panel and clears the replacement. A non-empty one shows the panel
  // and brings the preview tab forward so the panel can be seen.
  if (words.empty()) edtReplace->clear();
  pnlReplace->setVisible(!words.empty());
  if (!words.empty()) PCBottom->setCurrentWidget(PCBrowser);
}

void TFrmSMSCustBirth::ShowSendTab() { PCBottom->setCurrentWidget(tsSendInfo); }

void TFrmSMSCustBirth::AddSendInfo(const std::string& line) { MemoSendInfo->appendPlainText(Q(line)); }

void TFrmSMSCustBirth::ClearSendInfo() { MemoSendInfo->clear(); }

void TFrmSMSCustBirth::SetProgress(long long position, long long maximum) {
  // A maximum of zero or less hides the bar and resets it; position and maximum are then ignored.
  if (maximum <= 0) {
    pbImport->setVisible(false);
    pbImport->reset();
    return;
  }
  pbImport->setMaximum(static_cast<int>(maximum));
  pbImport->setValue(static_cast<int>(position));
  pbImport->setVisible(true);
}

void TFrmSMSCustBirth::SetSendControlsEnabled(bool on) {
  // The flag is stored rather than applied directly, because UpdateControls combines it with the
  // form lock and either one alone can keep the send buttons off.
  send_controls_off_ = !on;
  UpdateControls();
}

void TFrmSMSCustBirth::SetFormLocked(bool locked) {
  form_locked_ = locked;
  UpdateControls();
  // The ticks' flags follow the lock.
  GridModel->TicksChanged();
}

void TFrmSMSCustBirth::UpdateControls() {
  const bool locked = form_locked_;
  // The form lock covers the content editor, the template button (also limited by whether
  // templates are available) and the listed search, tick and mark controls.
  LockSendForm(locked, MemoInput, btnSMSDot, controller_->TemplatesAvailable(),
               {DateBegin, DateEnd, cboCustGrp, btnQuery, chkFilter, chkSelectALL, btnClear, cboMark,
                btnBlackCheck, pnlReplace});
  // While the agent sends, what would start another send or change the
  // preview it was built from stays off too.
  const bool send_controls = !locked && !send_controls_off_;
  for (QWidget* w : std::initializer_list<QWidget*>{cboInsertLabel, btnBrowse, btnSend, btnSendByTime, btnViewClear}) {
    w->setEnabled(send_controls);
  }
}

void TFrmSMSCustBirth::SetBusy(bool busy) {
  // busy_ holds the cursor state that the destructor checks before it restores the override
  // cursor.
  ShowWaitCursor(busy_, busy);
}

}  // namespace quillon
