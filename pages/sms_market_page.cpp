/*
 * A Qt page that is the view for the marketing controller. The constructor fills in a message box
 * and a save-file chooser when the services lack them, then lays out the search tabs, the
 * recipient list, the content editor and the preview. It then creates TSmsMarketController with
 * itself as the view, and seeds the form with the starting header, footer and dedup values. Widget
 * signals write into the send form or call controller actions. The controller answers through the
 * view overrides, which update the list, labels, preview and button states. The recipient list is
 * shown only through NumberModel, which holds masked numbers.
 */
#include "pages/sms_market_page.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "gui/msg_box.h"
#include "gui/widget_text.h"
#include "send_view_parts.h"

namespace quillon {
// The recipient list as the page shows it: masked numbers only, so that
// nothing the view holds reveals one in full.
class TfrmSMSMarket::NumberModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // The reset brackets the rebuild so attached views drop their old rows. Each line of the trimmed
  // text becomes one masked row, and empty text leaves no rows.
  void SetNumbers(std::string_view numbers) {
    beginResetModel();
    masked_.clear();
    ForEachLine(Trim(numbers), [this](std::string_view n) { masked_.push_back(Q(MaskMobileNumber(n))); });
    endResetModel();
  }
  // A flat list: only the invisible root has rows.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(masked_.size());
  }
  // Only the display role has data; the row index from the view selects the masked text.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return masked_[static_cast<size_t>(index.row())];
  }
  // The same title for every section and orientation.
  QVariant headerData(int, Qt::Orientation, int role) const override {
    return role == Qt::DisplayRole ? QVariant(QStringLiteral("手机号码")) : QVariant();
  }

 private:
  std::vector<QString> masked_;
};

TfrmSMSMarket::TfrmSMSMarket(Services services, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("FrmSMSMarket"));
  setWindowTitle(QStringLiteral("数据营销"));
  TSmsMarketController::Services& market = services_.Market;
  if (!market.Send.MsgBox) {
    market.Send.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!market.ChooseSaveFile) {
    market.ChooseSaveFile = [this]() -> std::optional<std::string> {
      const QString name = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("号码列表.txt"),
                                                        QStringLiteral("Text文件(*.txt);;所有文件(*.*)"));
      // An empty name means the dialog was cancelled; SaveNumbers then stops without writing.
      if (name.isEmpty()) return std::nullopt;
      return S(name);
    };
  }
  // Read once while building; without a settings callback -1 is passed to AddMarkRow.
  const int mark_max = market.Send.Settings ? market.Send.Settings().MarkMax : -1;

  // Left: the recipients.
  PCRecipients = Named(new QTabWidget(this), "PCRecipients");
  auto* recipients = new QWidget(PCRecipients);
  auto* left = new QVBoxLayout(recipients);
  auto* tools = new QHBoxLayout;
  btnFilter = Named(new QPushButton(QStringLiteral("过滤"), recipients), "btnFilter");
  btnClear = Named(new QPushButton(QStringLiteral("清空"), recipients), "btnClear");
  btnSave = Named(new QPushButton(QStringLiteral("保存"), recipients), "btnSave");
  chkAutoSame = Named(new QCheckBox(QStringLiteral("去重"), recipients), "chkAutoSame");
  chkAutoSame->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{btnFilter, btnClear, btnSave, chkAutoSame}) tools->addWidget(w);
  tools->addStretch(1);
  left->addLayout(tools);
  auto* chosen = new QGroupBox(QStringLiteral("已选择的客户信息"), recipients);
  auto* chosen_layout = new QVBoxLayout(chosen);
  numbers_ = new NumberModel(this);
  ListNum = Named(new QListView(chosen), "ListNum");
  ListNum->setModel(numbers_);
  ListNum->setUniformItemSizes(true);
  ListNum->setEditTriggers(QAbstractItemView::NoEditTriggers);
  chosen_layout->addWidget(ListNum);
  left->addWidget(chosen, 1);
  lbTotal = Named(new QLabel(recipients), "lbTotal");
  left->addWidget(lbTotal);
  PCRecipients->addTab(recipients, QStringLiteral("收件人"));

  // Middle: the search conditions.
  PCCondition = Named(new QTabWidget(this), "PCCondition");
  auto* smart = new QWidget(PCCondition);
  auto* smart_layout = new QVBoxLayout(smart);
  auto* smart_row = new QHBoxLayout;
  edtConditions = Named(new QLineEdit(smart), "edtConditions");
  btnQuery = Named(new QPushButton(QStringLiteral("搜  索"), smart), "btnQuery");
  smart_row->addWidget(edtConditions, 1);
  smart_row->addWidget(btnQuery);
  smart_layout->addLayout(smart_row);
  auto* help = new QLabel(QStringLiteral("输入公司名称、行业、产品或地区等关键字，多个关键字之间用空格分隔。"), smart);
  help->setWordWrap(true);
  smart_layout->addWidget(help);
  smart_layout->addStretch(1);
  PCCondition->addTab(smart, QStringLiteral("智能检索"));
  auto* advanced = new QWidget(PCCondition);
  auto* form = new QFormLayout(advanced);
  edtFullkey = Named(new QLineEdit(advanced), "edtFullkey");
  edtAllKey = Named(new QLineEdit(advanced), "edtAllKey");
  edtRadomKey = Named(new QLineEdit(advanced), "edtRadomKey");
  edtNokey = Named(new QLineEdit(advanced), "edtNokey");
  form->addRow(QStringLiteral("完整关键字："), edtFullkey);
  form->addRow(QStringLiteral("全部关键字："), edtAllKey);
  form->addRow(QStringLiteral("任意关键字："), edtRadomKey);
  form->addRow(QStringLiteral("不包含关键字："), edtNokey);
  auto* trade_row = new QHBoxLayout;
  edtTrade = Named(new QLineEdit(advanced), "edtTrade");
  lbSelectTrade = Named(new QLabel(QStringLiteral("<a href=\"#\">(选择行业)</a>"), advanced), "lbSelectTrade");
  // The trade link shows only when a trade chooser exists; its handler checks again before calling
  // it.
  lbSelectTrade->setVisible(static_cast<bool>(services_.ChooseTrade));
  trade_row->addWidget(edtTrade, 1);
  trade_row->addWidget(lbSelectTrade);
  form->addRow(QStringLiteral("行业："), trade_row);
  auto* region_row = new QHBoxLayout;
  cboProvince = Named(new QComboBox(advanced), "cboProvince");
  cboCity = Named(new QComboBox(advanced), "cboCity");
  region_row->addWidget(cboProvince, 1);
  region_row->addWidget(cboCity, 1);
  form->addRow(QStringLiteral("区域："), region_row);
  btnQueryExt = Named(new QPushButton(QStringLiteral("搜  索"), advanced), "btnQueryExt");
  form->addRow(QString(), btnQueryExt);
  PCCondition->addTab(advanced, QStringLiteral("高级检索"));
  PCCondition->setCurrentIndex(0);
  // The placeholder sits at index 0. FillCities and SearchFields treat index 0 as no province.
  cboProvince->addItem(QString::fromUtf8(kProvincePlaceholder));
  if (services_.Provinces) {
    for (const std::string& p : services_.Provinces()) cboProvince->addItem(Q(p));
  }
  cboProvince->setCurrentIndex(0);
  FillCities();

  auto* search = new QGroupBox(QStringLiteral("检索条件"), this);
  auto* search_layout = new QVBoxLayout(search);
  search_layout->addWidget(PCCondition);

  // Right, top: the content.
  PCSMSContent = Named(new QTabWidget(this), "PCSMSContent");
  cxTabSheet1 = Named(new QWidget(PCSMSContent), "cxTabSheet1");
  auto* content = new QVBoxLayout(cxTabSheet1);
  MemoInput = Named(new QPlainTextEdit(cxTabSheet1), "MemoInput");
  content->addWidget(MemoInput, 1);
  auto* mark_row = new QHBoxLayout;
  cboMark = AddMarkRow(mark_row, cxTabSheet1, mark_max, 120);
  btnSMSDot = Named(new QPushButton(QStringLiteral("模板"), cxTabSheet1), "btnSMSDot");
  btnSMSDot->setEnabled(static_cast<bool>(market.Send.ChooseTemplate));
  btnSMSCheck = Named(new QPushButton(QStringLiteral("内容检查"), cxTabSheet1), "btnSMSCheck");
  mark_row->addWidget(btnSMSDot);
  mark_row->addWidget(btnSMSCheck);
  content->addLayout(mark_row);
  // The count has a line of its own that keeps its room while it is
  // hidden: its appearing at the first key moves neither the buttons below
  // (a click aimed at "立即发送" would land on "内容预览") nor the rows above.
  lbCount = Named(new QLabel(cxTabSheet1), "lbCount");
  lbCount->setVisible(false);
  KeepLineRoom(lbCount);
  content->addWidget(lbCount);
  auto* send_row = new QHBoxLayout;
  btnBrowse = Named(new QPushButton(QStringLiteral("内容预览"), cxTabSheet1), "btnBrowse");
  btnSend = Named(new QPushButton(QStringLiteral("立即发送"), cxTabSheet1), "btnSend");
  send_row->addWidget(btnBrowse);
  send_row->addWidget(btnSend);
  content->addLayout(send_row);
  PCSMSContent->addTab(cxTabSheet1, QStringLiteral(" 短信内容"));

  // Right, bottom: the preview with header and page mark.
  PCSMSLog = Named(new QTabWidget(this), "PCSMSLog");
  cxTabSheet2 = Named(new QWidget(PCSMSLog), "cxTabSheet2");
  auto* preview = new QVBoxLayout(cxTabSheet2);
  MemoBrowse = Named(new QPlainTextEdit(cxTabSheet2), "MemoBrowse");
  MemoBrowse->setReadOnly(true);
  preview->addWidget(MemoBrowse, 1);
  pnlHeadAndEnd = Named(new QWidget(cxTabSheet2), "pnlHeadAndEnd");
  auto* marks = new QGridLayout(pnlHeadAndEnd);
  marks->setContentsMargins(0, 0, 0, 0);
  chkHeader = Named(new QCheckBox(QStringLiteral("头部"), pnlHeadAndEnd), "chkHeader");
  chkHeader->setChecked(true);
  edtHeader = Named(new QLineEdit(QStringLiteral("续上:"), pnlHeadAndEnd), "edtHeader");
  chkFooter = Named(new QCheckBox(QStringLiteral("尾部"), pnlHeadAndEnd), "chkFooter");
  chkFooter->setChecked(true);
  edtFooter = Named(new QLineEdit(QStringLiteral("(第#P/#T条)"), pnlHeadAndEnd), "edtFooter");
  marks->addWidget(chkHeader, 0, 0);
  marks->addWidget(edtHeader, 0, 1);
  marks->addWidget(chkFooter, 0, 2);
  marks->addWidget(edtFooter, 0, 3);
  // Hidden until the content spans more than one page; see ShowContentDisplay.
  pnlHeadAndEnd->setVisible(false);
  preview->addWidget(pnlHeadAndEnd);
  lbTotalCount = Named(new QLabel(cxTabSheet2), "lbTotalCount");
  lbTotalCount->setWordWrap(true);
  preview->addWidget(lbTotalCount);
  PCSMSLog->addTab(cxTabSheet2, QStringLiteral("内容预览"));

  auto* middle = new QVBoxLayout;
  middle->addWidget(search, 2);
  middle->addWidget(PCRecipients, 3);
  auto* right = new QVBoxLayout;
  right->addWidget(PCSMSContent, 1);
  right->addWidget(PCSMSLog, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(middle, 2);
  layout->addLayout(right, 3);

  // Copied out before the services go to the controller, then moved into the template button
  // handler.
  auto choose_template = market.Send.ChooseTemplate;
  controller_ = std::make_unique<TSmsMarketController>(services_.Market, dispatcher, *this);
  TSmsSendForm& f = controller_->Form();
  // The starting header, footer and dedup texts go into the form once; later edits reach it
  // through the signals below.
  f.Header = S(edtHeader->text());
  f.Footer = S(edtFooter->text());
  f.AutoSame = chkAutoSame->isChecked();
  TSmsSendController& send = controller_->Send();

  // The handlers capture send by reference; it belongs to controller_, which the page owns.
  // Content, mark and the two toggles refresh the preview at once.
  connect(MemoInput, &QPlainTextEdit::textChanged, this, [this, &send] {
    send.Form().Content = S(MemoInput->toPlainText());
    send.UpdateContentDisplay();
  });
  connect(cboMark, &QComboBox::editTextChanged, this, [&send](const QString& text) {
    send.Form().Mark = S(text);
    send.UpdateContentDisplay();
  });
  connect(chkHeader, &QCheckBox::toggled, this, [&send](bool on) {
    send.Form().HeaderOn = on;
    send.UpdateContentDisplay();
  });
  connect(chkFooter, &QCheckBox::toggled, this, [&send](bool on) {
    send.Form().FooterOn = on;
    send.UpdateContentDisplay();
  });
  // Header and footer edits are only stored; the preview shows them at the next refresh, such as a
  // click on "内容预览".
  connect(edtHeader, &QLineEdit::textChanged, this, [&send](const QString& t) { send.Form().Header = S(t); });
  connect(edtFooter, &QLineEdit::textChanged, this, [&send](const QString& t) { send.Form().Footer = S(t); });
  connect(chkAutoSame, &QCheckBox::toggled, this, [&send](bool on) { send.Form().AutoSame = on; });
  connect(btnBrowse, &QPushButton::clicked, this, [&send] { send.UpdateContentDisplay(); });
  // setPlainText fires textChanged, so the form and preview follow the chosen template before
  // focus and the cursor move to the end.
  connect(btnSMSDot, &QPushButton::clicked, this, [this, choose = std::move(choose_template)] {
    const std::optional<std::string> text = choose();
    if (!text) return;
    MemoInput->setPlainText(Q(*text));
    MemoInput->setFocus();
    QTextCursor cursor = MemoInput->textCursor();
    cursor.movePosition(QTextCursor::End);
    MemoInput->setTextCursor(cursor);
  });
  connect(btnSend, &QPushButton::clicked, this, [&send] { send.SendNow(); });
  connect(btnSMSCheck, &QPushButton::clicked, this, [&send] { send.CheckContentButton(); });
  connect(btnFilter, &QPushButton::clicked, this, [this] { controller_->FilterNumbers(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { controller_->ClearNumbers(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { controller_->SaveNumbers(); });
  // A refused search, which is a blank keyword, puts focus back in the edit.
  auto search_basic = [this] {
    if (!controller_->Search(S(edtConditions->text()))) edtConditions->setFocus();
  };
  connect(btnQuery, &QPushButton::clicked, this, search_basic);
  connect(edtConditions, &QLineEdit::returnPressed, this, search_basic);
  connect(btnQueryExt, &QPushButton::clicked, this, [this] { controller_->Search(MarketSearchText(SearchFields())); });
  connect(cboProvince, &QComboBox::currentIndexChanged, this, [this] { FillCities(); });
  connect(lbSelectTrade, &QLabel::linkActivated, this, [this] {
    if (!services_.ChooseTrade) return;
    if (const std::optional<std::string> trade = services_.ChooseTrade()) edtTrade->setText(Q(*trade));
  });

  // The preview tab is shown first. Start runs once the controller and all connections exist, and
  // the empty SetNumbers clears the list and the total label.
  PCSMSLog->setCurrentWidget(cxTabSheet2);
  send.Start();
  SetNumbers({});
}

TfrmSMSMarket::~TfrmSMSMarket() {
  // The controller goes first: a check under way ends with it.
  controller_.reset();
  // If a check was still marked as running, the override cursor it set is restored.
  if (checking_) QApplication::restoreOverrideCursor();
}

void TfrmSMSMarket::ShowContentLimit() {
  // The content tab caption shows the controller's current limit text.
  PCSMSContent->setTabText(PCSMSContent->indexOf(cxTabSheet1), Q(controller_->Send().ContentLimitCaption()));
}

void TfrmSMSMarket::ShowPage() { MemoInput->setFocus(); }

// Always starts with the placeholder. Cities are added only for a real province and when a city
// service exists, and the placeholder is selected again.
void TfrmSMSMarket::FillCities() {
  cboCity->clear();
  cboCity->addItem(QString::fromUtf8(kCityPlaceholder));
  if (cboProvince->currentIndex() >= 1 && services_.Cities) {
    for (const std::string& c : services_.Cities(S(cboProvince->currentText()))) cboCity->addItem(Q(c));
  }
  cboCity->setCurrentIndex(0);
}

// Index 0 gives an empty province or city. The edits are passed raw; MarketSearchText does the
// trimming.
TMarketSearchFields TfrmSMSMarket::SearchFields() const {
  TMarketSearchFields f;
  if (cboProvince->currentIndex() >= 1) f.Province = S(cboProvince->currentText());
  if (cboCity->currentIndex() >= 1) f.City = S(cboCity->currentText());
  f.FullKey = S(edtFullkey->text());
  f.AllKeys = S(edtAllKey->text());
  f.AnyKeys = S(edtRadomKey->text());
  f.NoKeys = S(edtNokey->text());
  f.Trade = S(edtTrade->text());
  return f;
}

// "Succ" maps to green, "Fail" to red and any other kind to black.
void TfrmSMSMarket::ShowMarketStatus(const std::string& text, const std::string& kind) {
  ShowStatus(text, kind == "Succ"   ? TStatusColour::kGreen
                   : kind == "Fail" ? TStatusColour::kRed
                                    : TStatusColour::kBlack);
}

void TfrmSMSMarket::ShowStatus(const std::string& text, TStatusColour colour) {
  ShowStatusIn(lbTotalCount, text, colour);
}

void TfrmSMSMarket::ShowContentDisplay(const TContentDisplay& display) {
  lbCount->setText(Q(display.CountText));
  // The count line appears once there is at least one page; the header and footer panel appears
  // only from two pages on.
  lbCount->setVisible(display.Pages > 0);
  pnlHeadAndEnd->setVisible(display.Pages > 1);
  MemoBrowse->setPlainText(Q(display.Preview));
}

void TfrmSMSMarket::SetNumbers(const TNumbersText& numbers) {
  numbers_->SetNumbers(numbers.Text());
  // The count is the model's row count, i.e. the lines of the trimmed text; zero leaves the label
  // empty.
  const int count = numbers_->rowCount();
  lbTotal->setText(count > 0 ? QStringLiteral("已选客户: %1").arg(count) : QString());
}

void TfrmSMSMarket::SetContent(const std::string& content) { MemoInput->setPlainText(Q(content)); }

void TfrmSMSMarket::SetMarks(const std::vector<std::string>& marks) {
  ShowMarksIn(cboMark, marks);
}

void TfrmSMSMarket::SetChecking(bool checking) {
  ShowWaitCursor(checking_, checking);
  // Send is enabled only when neither a check runs nor a job is submitted; SetSubmitted applies
  // the same rule, so whichever state ends last re-enables it.
  btnSend->setEnabled(!checking && !submitted_);
  btnSMSCheck->setEnabled(!checking);
}

void TfrmSMSMarket::SetFormLocked(bool locked) {
  // Locks the content and the listed parts together; the template button is enabled again only
  // when templates are available.
  LockSendForm(locked, MemoInput, btnSMSDot, controller_->Send().TemplatesAvailable(),
               {PCRecipients, PCCondition, cboMark, pnlHeadAndEnd});
}

void TfrmSMSMarket::SetSubmitted(bool submitted) {
  submitted_ = submitted;
  btnSend->setEnabled(!submitted && !checking_);
  // Grey while the job runs, black again after its callback.
  btnSend->setStyleSheet(submitted ? QStringLiteral("color: rgb(128,128,128);") : QString());
}

void TfrmSMSMarket::FocusContent(std::optional<TWordSelection> selection) {
  FocusContentIn(MemoInput, selection);
}

void TfrmSMSMarket::FocusMark() { cboMark->setFocus(); }

}  // namespace quillon
