/*
 * A modal dialog that lists the data market's search results one page at a time and lets the user
 * choose a range of row numbers to take. The dialog is the TDataMarketSelectView of a
 * TDataMarketSelectController that owns the market. The controller calls back into ShowLoading,
 * ShowTotals, ShowPage, ShowNoData, Warn, FocusRange and Accept, while the page combo, the page
 * buttons and the range edits call forward into it. The current page lives only in the page combo:
 * the buttons just move its index, and its index-changed signal asks for the page.
 * ChooseMarketNumbers builds the market from a send environment, runs the dialog, and returns its
 * numbers once accepted.
 */
#include "pages/data_market_select.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QImage>
#include <QComboBox>
#include <QFrame>
#include <QPalette>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/db/user_files.h"
#include "core/ui/dispatcher.h"
#include "gui/msg_box.h"
#include "gui/widget_text.h"
#include "skin/skin_button.h"

namespace quillon {

// The page buttons' pictures (resources/market), linked into the library.
#define QUILLON_PAGE_PICTURE(name)                 \
  extern "C" const unsigned char name[];            \
  extern "C" const unsigned long name##_size;
// For one button kind, declares the normal, hover and disabled picture arrays with their sizes,
// their names built by pasting, for example quillon_page_first_normal and
// quillon_page_first_normal_size.
#define QUILLON_PAGE_PICTURES(kind)             \
  QUILLON_PAGE_PICTURE(quillon_page_##kind##_normal) \
  QUILLON_PAGE_PICTURE(quillon_page_##kind##_hover)  \
  QUILLON_PAGE_PICTURE(quillon_page_##kind##_disabled)
QUILLON_PAGE_PICTURES(first)
QUILLON_PAGE_PICTURES(previous)
QUILLON_PAGE_PICTURES(next)
QUILLON_PAGE_PICTURES(last)

namespace {

struct TEmbedded {
  const unsigned char* data;
  unsigned long size;
};

struct TPagePictures {
  TEmbedded normal, hover, disabled;
};

// Groups the three pictures of one kind, in the order normal, hover, disabled, for page_button.
#define QUILLON_PAGE_PICTURE_SET(kind)                                       \
  TPagePictures {                                                            \
    {quillon_page_##kind##_normal, quillon_page_##kind##_normal_size},       \
        {quillon_page_##kind##_hover, quillon_page_##kind##_hover_size},     \
        {quillon_page_##kind##_disabled, quillon_page_##kind##_disabled_size} \
  }

// The list's columns, and the widths the columns but the last start with.
constexpr int kMarketColumns = 7;
// Widths for columns 0 to 5. The address has no entry because FitAddressColumn sizes it.
constexpr int kMarketColumnWidths[kMarketColumns - 1] = {50, 180, 70, 100, 100, 100};

// The address, last, fills the list's width, or is as wide as its widest
// text when that is more (the list then scrolls sideways).
void FitAddressColumn(QTableView& list) {
  const int last = kMarketColumns - 1;
  int used = 0;
  for (int i = 0; i < last; ++i) used += list.columnWidth(i);
  list.resizeColumnToContents(last);
  // Example: the starting widths add up to 600, so a viewport 800 wide gives the address at least
  // 200, or more when its contents need more.
  list.setColumnWidth(last, std::max(list.columnWidth(last), list.viewport()->width() - used));
}

// Fits the address again whenever the list's width changes.
class TAddressFitter : public QObject {
 public:
  explicit TAddressFitter(QTableView& list) : QObject(&list), list_(list) { list.viewport()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) FitAddressColumn(list_);
    // Returning false lets the resize still reach the viewport.
    return false;
  }

 private:
  QTableView& list_;
};

// A PNG that fails to decode gives a null image.
QImage Picture(const TEmbedded& e) { return QImage::fromData(e.data, static_cast<int>(e.size), "PNG"); }

}  // namespace

// The rows of the page shown: row number, company, contact, masked mobile,
// telephone, fax, address.
class TfrmuDataMarketSelect::RowModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TDataMarketInfo> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kMarketColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const TDataMarketInfo& row = rows_[static_cast<size_t>(index.row())];
    if (role == Qt::BackgroundRole) {
      // Odd rows are tinted and even rows are white, so neighbouring rows stand apart.
      return index.row() % 2 == 1 ? QColor(243, 249, 251) : QColor(Qt::white);
    }
    if (role == Qt::ForegroundRole) return QColor(Qt::black);
    // A text wider than its column (an address in a narrow window) reads
    // whole in its tooltip.
    if (role == Qt::ToolTipRole) return index.column() == 0 ? QVariant() : data(index, Qt::DisplayRole);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 0: return QString::number(row.RowNo);
      case 1: return Q(row.comp);
      case 2: return Q(row.name);
      case 3: return Q(row.mobile);
      case 4: return Q(row.tel);
      case 5: return Q(row.fax);
      default: return Q(row.addr);
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kCaptions[] = {"序号", "公司名称", "联系人", "手机", "电话", "传真", "公司地址"};
    // Only horizontal display captions for sections 0 to 6; anything else gets an empty variant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kMarketColumns) return {};
    return QString::fromUtf8(kCaptions[section]);
  }

 private:
  std::vector<TDataMarketInfo> rows_;
};

TfrmuDataMarketSelect::TfrmuDataMarketSelect(std::unique_ptr<TSMSDataMarket> market, Dispatcher& dispatcher,
                                             QWidget* parent, MsgBoxFn msg_box)
    : QDialog(parent), msg_box_(std::move(msg_box)) {
  setObjectName(QStringLiteral("frmuDataMarketSelect"));
  setWindowTitle(QStringLiteral("数据营销 － 搜索结果"));
  if (!msg_box_) {
    // With no message box passed in, warnings go to quillon::MsgBox with the dialog as parent; the
    // caller can supply its own instead.
    msg_box_ = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }

  model_ = new RowModel(this);
  lvData = Named(new QTableView(this), "lvData");
  // The hint lies over the list while a page loads.
  auto* hint_frame = Named(new QFrame(lvData), "pnlHint");
  hint_frame->setFrameShape(QFrame::Box);
  hint_frame->setAutoFillBackground(true);
  QPalette hint_colours = hint_frame->palette();
  hint_colours.setColor(QPalette::Window, QColor(255, 255, 225));
  hint_frame->setPalette(hint_colours);
  pnlHint = hint_frame;
  auto* hint = new QHBoxLayout(pnlHint);
  lblHint = Named(new QLabel(QString::fromUtf8(kMarketLoadingText), pnlHint), "lblHint");
  lblHint->setAlignment(Qt::AlignCenter);
  hint->addWidget(lblHint);
  pnlHint->resize(300, 40);
  pnlHint->setVisible(false);

  pnlNoData = Named(new QLabel(QString::fromUtf8(kMarketNoDataText), this), "pnlNoData");
  pnlNoData->setAlignment(Qt::AlignCenter);
  pnlNoData->setWordWrap(true);
  pnlNoData->setVisible(false);

  lvData->setModel(model_);
  lvData->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvData->verticalHeader()->setVisible(false);
  lvData->horizontalHeader()->setStretchLastSection(false);
  // Parented to the list, so it is deleted with the list.
  new TAddressFitter(*lvData);
  lvData->setShowGrid(false);
  for (int i = 0; i < kMarketColumns - 1; ++i) lvData->setColumnWidth(i, kMarketColumnWidths[i]);

  // The page bar.
  auto page_button = [this](const char* name, const TPagePictures& p, const char* tip) {
    using skin::TKZButtonPictures;
    auto* b = Named(new skin::TKZSkinButton(this), name);
    b->Pictures().SetPicture(TKZButtonPictures::kNormal, Picture(p.normal));
    b->Pictures().SetPicture(TKZButtonPictures::kHover, Picture(p.hover));
    b->Pictures().SetPicture(TKZButtonPictures::kDown, Picture(p.hover));
    b->Pictures().SetPicture(TKZButtonPictures::kDisabled, Picture(p.disabled));
    b->SetShowCaption(false);
    b->setFixedSize(22, 22);
    b->setToolTip(QString::fromUtf8(tip));
    // Every page button starts disabled; UpdatePageButtons turns them on once totals arrive.
    b->setEnabled(false);
    return b;
  };
  wsbtnFirst = page_button("wsbtnFirst", QUILLON_PAGE_PICTURE_SET(first), "首页");
  wsbtnUp = page_button("wsbtnUp", QUILLON_PAGE_PICTURE_SET(previous), "上一页");
  wsbtnNext = page_button("wsbtnNext", QUILLON_PAGE_PICTURE_SET(next), "下一页");
  wsbtnbtnend = page_button("wsbtnbtnend", QUILLON_PAGE_PICTURE_SET(last), "尾页");
  wscbbPage = Named(new QComboBox(this), "wscbbPage");
  wscbbPage->setMinimumWidth(60);
  lbPageInfo = Named(new QLabel(QStringLiteral("页/0页"), this), "lbPageInfo");
  auto* pages = new QHBoxLayout;
  pages->addStretch(1);
  pages->addWidget(wsbtnFirst);
  pages->addWidget(wsbtnUp);
  pages->addWidget(wscbbPage);
  pages->addWidget(lbPageInfo);
  pages->addWidget(wsbtnNext);
  pages->addWidget(wsbtnbtnend);

  // The range and the buttons.
  lblTotal = Named(new QLabel(this), "lblTotal");
  edtStartNo = Named(new QLineEdit(this), "edtStartNo");
  lbDao = Named(new QLabel(QStringLiteral("到"), this), "lbDao");
  edtEndNo = Named(new QLineEdit(this), "edtEndNo");
  lblNumber = Named(new QLabel(this), "lblNumber");
  for (QLineEdit* edit : {edtStartNo, edtEndNo}) {
    // The validator allows 0 to 999999999; ClampEdit then bounds the value by the record total.
    edit->setValidator(new QIntValidator(0, 999999999, edit));
    edit->setFixedWidth(70);
  }
  btnBrowse = Named(new QPushButton(QStringLiteral("确  定"), this), "btnBrowse");
  btnCancel = Named(new QPushButton(QStringLiteral("取 消"), this), "btnCancel");
  // Stays disabled until ShowTotals reports at least one page.
  btnBrowse->setEnabled(false);
  // Enter belongs to the edits, never to a default button.
  for (QPushButton* b : {btnBrowse, btnCancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  auto* range = new QHBoxLayout;
  range->setSpacing(5);
  range->addWidget(lblTotal);
  range->addWidget(edtStartNo);
  range->addWidget(lbDao);
  range->addWidget(edtEndNo);
  range->addWidget(lblNumber);
  range->addStretch(1);
  range->addWidget(btnBrowse);
  range->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  // The no-data label and the list share the stretch; StartQuery and ShowNoData keep exactly one
  // of them visible.
  layout->addWidget(pnlNoData, 1);
  layout->addWidget(lvData, 1);
  layout->addLayout(pages);
  layout->addLayout(range);
  resize(860, 520);

  TDataMarketSelectView& view = *this;
  // Created last, once every widget that the view methods use already exists.
  controller_ = std::make_unique<TDataMarketSelectController>(std::move(market), dispatcher, view);
  connect(wscbbPage, &QComboBox::currentIndexChanged, this, [this](int index) {
    UpdatePageButtons();
    // Clearing the combo gives index -1, which requests no page; index 0 asks for page 1.
    if (index >= 0) controller_->GoToPage(index + 1);
  });
  wsbtnFirst->OnClick = [this] { wscbbPage->setCurrentIndex(0); };
  // Up and Next stay within 0 to count - 1. Setting the index it already has emits no signal, so
  // no page is requested again.
  wsbtnUp->OnClick = [this] { wscbbPage->setCurrentIndex(std::max(0, wscbbPage->currentIndex() - 1)); };
  wsbtnNext->OnClick = [this] {
    wscbbPage->setCurrentIndex(std::min(wscbbPage->count() - 1, wscbbPage->currentIndex() + 1));
  };
  wsbtnbtnend->OnClick = [this] { wscbbPage->setCurrentIndex(wscbbPage->count() - 1); };
  // textEdited fires only on typing, so the setText calls in ShowTotals and ClampEdit do not clamp
  // again.
  connect(edtStartNo, &QLineEdit::textEdited, this, [this] { ClampEdit(edtStartNo); });
  connect(edtEndNo, &QLineEdit::textEdited, this, [this] { ClampEdit(edtEndNo); });
  connect(edtStartNo, &QLineEdit::returnPressed, this, [this] { edtEndNo->setFocus(); });
  connect(edtEndNo, &QLineEdit::returnPressed, this, [this] { btnBrowse->click(); });
  connect(btnBrowse, &QPushButton::clicked, this,
          [this] { controller_->Confirm(S(edtStartNo->text()), S(edtEndNo->text())); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmuDataMarketSelect::~TfrmuDataMarketSelect() {
  // The controller stops and joins its worker while the widgets still stand.
  controller_.reset();
}

void TfrmuDataMarketSelect::StartQuery(const TMarketQuery& query) {
  pnlNoData->setVisible(false);
  lvData->setVisible(true);
  controller_->StartQuery(query);
}

// Example: a 300x40 hint over an 800x400 list is placed at (250, 180).
void TfrmuDataMarketSelect::ShowLoading(bool on) {
  if (on) {
    model_->SetRows({});
    pnlHint->move((lvData->width() - pnlHint->width()) / 2, (lvData->height() - pnlHint->height()) / 2);
    pnlHint->raise();
  }
  pnlHint->setVisible(on);
}

void TfrmuDataMarketSelect::ShowTotals(int records, int pages) {
  lblTotal->setText(QStringLiteral("共检索数据%1条，本次选择从序号").arg(records));
  // The range starts as the whole result, 1 to `records`.
  edtStartNo->setText(QStringLiteral("1"));
  edtEndNo->setText(QString::number(records));
  UpdateCount();
  {
    // Blocked so that refilling the combo requests no page; the controller has not asked for one.
    const QSignalBlocker block(wscbbPage);
    wscbbPage->clear();
    for (int i = 1; i <= pages; ++i) wscbbPage->addItem(QString::number(i));
    wscbbPage->setCurrentIndex(pages > 0 ? 0 : -1);
  }
  lbPageInfo->setText(QStringLiteral("页/%1页").arg(pages));
  UpdatePageButtons();
  // No pages (0 records) leaves nothing to confirm.
  btnBrowse->setEnabled(pages > 0);
}

void TfrmuDataMarketSelect::ShowNoData(const std::string& text) {
  // Zero totals empty the combo and disable confirming before the text takes the list's place.
  ShowTotals(0, 0);
  pnlNoData->setText(Q(text));
  pnlNoData->setVisible(true);
  lvData->setVisible(false);
}

void TfrmuDataMarketSelect::ShowPage(int page, const std::vector<TDataMarketInfo>& rows) {
  // The controller can report a page that the combo does not show. The combo moves silently, so it
  // does not ask for that page again. A page of 0 or less leaves the combo as it is.
  if (page > 0 && page - 1 != wscbbPage->currentIndex()) {
    const QSignalBlocker block(wscbbPage);
    wscbbPage->setCurrentIndex(page - 1);
    UpdatePageButtons();
  }
  model_->SetRows(rows);
  // Every column as wide as its widest text on this page, and never below
  // its first width: telephone and fax numbers with a four-digit area
  // code, a long company name.
  for (int i = 0; i < kMarketColumns - 1; ++i) {
    lvData->resizeColumnToContents(i);
    if (lvData->columnWidth(i) < kMarketColumnWidths[i]) lvData->setColumnWidth(i, kMarketColumnWidths[i]);
  }
  FitAddressColumn(*lvData);
}

// The answer of the box is not used.
void TfrmuDataMarketSelect::Warn(const std::string& text) { msg_box_(text, kMsgPresetOk, kMsgIconWarning); }

void TfrmuDataMarketSelect::FocusRange(TRangeEdit edit) {
  (edit == TRangeEdit::Start ? edtStartNo : edtEndNo)->setFocus();
}

void TfrmuDataMarketSelect::Accept() {
  // Cancelled meanwhile: the window is closed already.
  if (isVisible()) accept();
}

void TfrmuDataMarketSelect::UpdatePageButtons() {
  // MarketPageButtons decides which buttons are on, from the page count and the current index.
  const TPageButtons b = MarketPageButtons(wscbbPage->count(), wscbbPage->currentIndex());
  wsbtnFirst->setEnabled(b.First);
  wsbtnUp->setEnabled(b.Up);
  wsbtnNext->setEnabled(b.Next);
  wsbtnbtnend->setEnabled(b.End);
}

void TfrmuDataMarketSelect::ClampEdit(QLineEdit* edit) {
  // An empty edit is left empty. Otherwise the value is clamped against the total and written back
  // only when it differs from what was typed.
  if (!edit->text().isEmpty()) {
    const QString clamped = QString::number(ClampMarketRow(edit->text().toInt(), controller_->TotalRecords()));
    if (clamped != edit->text()) edit->setText(clamped);
  }
  UpdateCount();
}

void TfrmuDataMarketSelect::UpdateCount() {
  // An empty edit reads as 0. Example: 5 to 20 gives 16; an end before the start gives no count
  // and an empty label.
  const int count = edtEndNo->text().toInt() - edtStartNo->text().toInt() + 1;
  lblNumber->setText(count > 0 ? QStringLiteral("(共计：%1条)").arg(count) : QString());
}

void TfrmuDataMarketSelect::reject() {
  // A call under way ends with the window; its answer is dropped.
  controller_->Cancel();
  // The controller is cancelled before the window closes.
  QDialog::reject();
}

std::optional<std::string> ChooseMarketNumbers(const TSendEnv& env, Dispatcher& dispatcher, QWidget* parent,
                                               const TMarketQuery& query) {
  // Each worker binds a fresh connection with its own stop token, and the cipher key comes from
  // the current settings.
  auto market = std::make_unique<TSMSDataMarket>([env](std::stop_token stop) { return env.Bind(stop); },
                                                 MakeCipherKey(env.Settings()));
  TfrmuDataMarketSelect dialog(std::move(market), dispatcher, parent);
  dialog.StartQuery(query);
  // Cancelling or closing the window gives nullopt; only an accepted dialog returns numbers.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Numbers();
}

}  // namespace quillon
