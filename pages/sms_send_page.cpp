/*
 * Builds the group-send page: a recipient panel on the left, and on the right a content editor
 * with signature row and send buttons above a read-only preview with header and footer mark
 * controls. The constructor fills in any missing services, builds the widgets, seeds the
 * controller's form, and wires every edit so it copies its value into TSmsSendForm and usually
 * redraws the display. The controller is given the page itself and drives it through the Show and
 * Set methods below. The content tab stays disabled until ShowContentLimit, and the send buttons
 * follow two flags, checking_ and list_busy_, combined in UpdateSendButtons.
 */
#include "pages/sms_send_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

#include "gui/msg_box.h"
#include "gui/widget_text.h"
#include "pages/time_send_dialog.h"
#include "gui/line_list_buffer.h"
#include "send_view_parts.h"

namespace quillon {
TfrmSmsSend::TfrmSmsSend(TSmsSendController::Services services, Dispatcher& dispatcher, QWidget* parent,
                         TRecipientList::Services recipients, TImportOpeners openers)
    : QWidget(parent) {
  setObjectName(QStringLiteral("frmSmsSend"));
  setWindowTitle(QStringLiteral("信息发送"));
  // Each service left empty gets a default bound to this page, and a caller-supplied one is kept;
  // this is how the tests put fakes in place of dialogs.
  if (!services.MsgBox) {
    services.MsgBox = [this](const std::string& text, int preset, int icon) {
      return quillon::MsgBox(Q(text), preset, icon, 0, this);
    };
  }
  if (!services.ChooseProjectFile) {
    services.ChooseProjectFile = [this]() -> std::optional<std::string> {
      const QString name = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("项目文件.orp"),
                                                        QStringLiteral("Orvin项目文件(*.ORP)"));
      // A cancelled save dialog gives an empty name, so the caller sees nullopt rather than an
      // empty path.
      if (name.isEmpty()) return std::nullopt;
      return S(name);
    };
  }
  if (!services.ChooseSchedule) {
    // The clock is captured now because services is moved into the controller later in the
    // constructor.
    services.ChooseSchedule = [this, clock = services.Clock] { return ChooseSendTime(this, clock); };
  }
  // -1 when there is no settings service; otherwise the signature limit is passed to AddMarkRow
  // (MarkMax 8 gives the mark edit a maxLength of 8).
  const int mark_max = services.Settings ? services.Settings().MarkMax : -1;

  // Left half: the recipient panel.
  if (!recipients.Login) recipients.Login = services.Login;
  // This runs after the MsgBox default above, so the panel shares the page's message box unless it
  // was given its own.
  if (!recipients.MsgBox) recipients.MsgBox = services.MsgBox;
  PCRecipients = Named(new QTabWidget(this), "PCRecipients");
  Recipients = new TRecipientPanel(GroupSendRecipients(), std::move(recipients), std::move(openers), dispatcher,
                                   PCRecipients);
  // Widgets owned by the panel are aliased here so that the connections below, and the tests, can
  // reach them directly.
  MemoSendList = Recipients->MemoSendList;
  lbListCount = Recipients->lbListCount;
  chkAutoSame = Recipients->chkAutoSame;
  PCRecipients->addTab(Recipients, Q(RecipientCaption(Recipients->List().Variant())));

  // Right half, top: the content.
  PCSMSContent = Named(new QTabWidget(this), "PCSMSContent");
  cxTabSheet1 = Named(new QWidget(PCSMSContent), "cxTabSheet1");
  auto* content = new QVBoxLayout(cxTabSheet1);
  MemoInput = Named(new QPlainTextEdit(cxTabSheet1), "MemoInput");
  content->addWidget(MemoInput, 1);
  auto* mark_row = new QHBoxLayout;
  cboMark = AddMarkRow(mark_row, cxTabSheet1, mark_max, 140);
  btnSMSDot = Named(new QPushButton(QStringLiteral("模板"), cxTabSheet1), "btnSMSDot");
  btnSMSDot->setToolTip(QStringLiteral("导入短信模板"));
  // Enabled only when a template chooser exists; it is read here, before services is moved away.
  btnSMSDot->setEnabled(static_cast<bool>(services.ChooseTemplate));
  btnSMSCheck = Named(new QPushButton(QStringLiteral("内容检查"), cxTabSheet1), "btnSMSCheck");
  btnSMSCheck->setToolTip(QStringLiteral("检测非法词语"));
  mark_row->addWidget(btnSMSDot);
  mark_row->addWidget(btnSMSCheck);
  content->addLayout(mark_row);
  auto* count_row = new QHBoxLayout;
  lbCount = Named(new QLabel(cxTabSheet1), "lbCount");
  lbCount->setVisible(false);
  lbInfo = Named(new QLabel(QStringLiteral("正在获取短信相关资料，请稍候..."), cxTabSheet1), "lbInfo");
  // The line keeps its room while neither label shows: the count appearing
  // at the first key, or the waiting line going, moves nothing below the
  // content (a click aimed at the signature would land in the content).
  for (QLabel* label : {lbCount, lbInfo}) KeepLineRoom(label);
  count_row->addWidget(lbCount);
  count_row->addWidget(lbInfo);
  count_row->addStretch(1);
  content->addLayout(count_row);
  auto* send_row = new QHBoxLayout;
  btnBrowse = Named(new QPushButton(QStringLiteral("内容预览"), cxTabSheet1), "btnBrowse");
  btnSend = Named(new QPushButton(QStringLiteral("立即发送"), cxTabSheet1), "btnSend");
  btnSendByTime = Named(new QPushButton(QStringLiteral("定时发送"), cxTabSheet1), "btnSendByTime");
  lbSCDate = Named(new QLabel(cxTabSheet1), "lbSCDate");
  send_row->addWidget(btnBrowse);
  send_row->addWidget(btnSend);
  send_row->addWidget(btnSendByTime);
  send_row->addWidget(lbSCDate, 1);
  content->addLayout(send_row);
  PCSMSContent->addTab(cxTabSheet1, QStringLiteral(" 短信内容"));
  // Stays disabled until ShowContentLimit delivers the segment length.
  PCSMSContent->setEnabled(false);

  // Right half, bottom: the preview with header and page mark.
  PCSMSLog = Named(new QTabWidget(this), "PCSMSLog");
  cxTabSheet2 = Named(new QWidget(PCSMSLog), "cxTabSheet2");
  auto* preview = new QVBoxLayout(cxTabSheet2);
  MemoBrowse = Named(new QPlainTextEdit(cxTabSheet2), "MemoBrowse");
  MemoBrowse->setReadOnly(true);
  preview->addWidget(MemoBrowse, 1);
  pnlHeadAndEnd = Named(new QWidget(cxTabSheet2), "pnlHeadAndEnd");
  auto* marks = new QGridLayout(pnlHeadAndEnd);
  marks->setContentsMargins(0, 0, 0, 0);
  marks->addWidget(new QLabel(QStringLiteral("如显示在尾部的信息: (第1/2条)"), pnlHeadAndEnd), 0, 0, 1, 4);
  chkHeader = Named(new QCheckBox(QStringLiteral("头部"), pnlHeadAndEnd), "chkHeader");
  chkHeader->setChecked(true);
  edtHeader = Named(new QLineEdit(QStringLiteral("续上:"), pnlHeadAndEnd), "edtHeader");
  chkFooter = Named(new QCheckBox(QStringLiteral("尾部"), pnlHeadAndEnd), "chkFooter");
  chkFooter->setChecked(true);
  // In the preview, #P and #T become the part number and the total: 85 characters at 70 per part
  // give "(第2/2条)" on the second part.
  edtFooter = Named(new QLineEdit(QStringLiteral("(第#P/#T条)"), pnlHeadAndEnd), "edtFooter");
  marks->addWidget(chkHeader, 1, 0);
  marks->addWidget(edtHeader, 1, 1);
  marks->addWidget(chkFooter, 1, 2);
  marks->addWidget(edtFooter, 1, 3);
  // Shown only when the content spans more than one part (see ShowContentDisplay).
  pnlHeadAndEnd->setVisible(false);
  preview->addWidget(pnlHeadAndEnd);
  lbTotalCount = Named(new QLabel(cxTabSheet2), "lbTotalCount");
  // A failed send's status takes several lines: what was submitted, what
  // stays in the list, what is uncertain.
  lbTotalCount->setWordWrap(true);
  preview->addWidget(lbTotalCount);
  PCSMSLog->addTab(cxTabSheet2, QStringLiteral("内容预览"));

  auto* right = new QVBoxLayout;
  right->addWidget(PCSMSContent, 1);
  right->addWidget(PCSMSLog, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(PCRecipients, 2);
  layout->addLayout(right, 3);

  // Nothing reads a project file, so its menu stays out of sight.
  MenuItem2 = Named(new QAction(QStringLiteral("保存到项目文件"), this), "MenuItem2");
  N2 = Named(new QAction(QStringLiteral("项目另存为"), this), "N2");
  for (QAction* action : {MenuItem2, N2}) {
    action->setVisible(false);
    Recipients->popSave->addAction(action);
  }
  // Status lines from the panel go to the preview's status label in black.
  Recipients->OnStatus = [this](const std::string& text) { ShowStatus(text, TStatusColour::kBlack); };
  Recipients->OnBusy = [this](bool busy) {
    // While the panel is busy, sending is blocked, but checking is not.
    list_busy_ = busy;
    UpdateSendButtons();
  };

  // Copied before services is moved at the controller's construction, because the template
  // button's handler still needs it afterwards.
  auto choose_template = services.ChooseTemplate;
  shower_ = std::make_unique<TNumberListShower>(
      this,
      [this](TLineListBuffer numbers) {
        // The flag stops the textChanged handler from copying the displayed text back into
        // Form().Numbers, so the form keeps the controller's own text (for example with "\r\n"
        // line ends).
        setting_numbers_ = true;
        MemoSendList->setText(std::move(numbers));
        setting_numbers_ = false;
      },
      [this](bool hold) { Recipients->setEnabled(!hold && !locked_); });
  controller_ = std::make_unique<TSmsSendController>(std::move(services), dispatcher, *this);
  TSmsSendForm& form = controller_->Form();
  // Seeded from the edits' defaults because textChanged fires only on later edits.
  form.Header = S(edtHeader->text());
  form.Footer = S(edtFooter->text());

  // Each change copies the whole content into the form and redraws the count and preview.
  connect(MemoInput, &QPlainTextEdit::textChanged, this, [this] {
    controller_->Form().Content = S(MemoInput->toPlainText());
    controller_->UpdateContentDisplay();
  });
  connect(cboMark, &QComboBox::editTextChanged, this, [this](const QString& text) {
    controller_->Form().Mark = S(text);
    controller_->UpdateContentDisplay();
  });
  connect(chkHeader, &QCheckBox::toggled, this, [this](bool on) {
    controller_->Form().HeaderOn = on;
    controller_->UpdateContentDisplay();
  });
  connect(chkFooter, &QCheckBox::toggled, this, [this](bool on) {
    controller_->Form().FooterOn = on;
    controller_->UpdateContentDisplay();
  });
  // Header and footer text are only stored here; the preview picks them up at the next redraw,
  // such as a content change or the preview button.
  connect(edtHeader, &QLineEdit::textChanged, this, [this](const QString& t) { controller_->Form().Header = S(t); });
  connect(edtFooter, &QLineEdit::textChanged, this, [this](const QString& t) { controller_->Form().Footer = S(t); });
  connect(MemoSendList, &TLineListEdit::textChanged, this, [this] {
    if (!setting_numbers_) controller_->Form().Numbers = NumbersOf(*MemoSendList);
  });
  connect(chkAutoSame, &QCheckBox::toggled, this, [this](bool on) { controller_->Form().AutoSame = on; });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { controller_->UpdateContentDisplay(); });
  // A chosen template replaces the whole content and puts the caret at its end; nullopt (the
  // library closed without a choice) changes nothing.
  connect(btnSMSDot, &QPushButton::clicked, this, [this, choose = std::move(choose_template)] {
    const std::optional<std::string> text = choose();
    if (!text) return;
    MemoInput->setPlainText(Q(*text));
    MemoInput->setFocus();
    QTextCursor cursor = MemoInput->textCursor();
    cursor.movePosition(QTextCursor::End);
    MemoInput->setTextCursor(cursor);
  });
  connect(btnSend, &QPushButton::clicked, this, [this] { controller_->SendNow(); });
  connect(btnSendByTime, &QPushButton::clicked, this, [this] { controller_->SendByTime(); });
  connect(btnSMSCheck, &QPushButton::clicked, this, [this] { controller_->CheckContentButton(); });
  connect(MenuItem2, &QAction::triggered, this, [this] { controller_->SaveProject(false); });
  connect(N2, &QAction::triggered, this, [this] { controller_->SaveProject(true); });

  // Starts with the preview tab in front.
  PCSMSLog->setCurrentWidget(cxTabSheet2);
  // Start is called only after the form is seeded and every signal is connected.
  controller_->Start();
}

TfrmSmsSend::~TfrmSmsSend() {
  // The controller goes first: a check under way ends with it.
  controller_.reset();
  // If the page dies during a check, this pops the wait cursor that SetChecking pushed, so the
  // application is not left with an override cursor.
  if (checking_) QApplication::restoreOverrideCursor();
}

void TfrmSmsSend::ShowContentLimit() {
  lbInfo->setVisible(false);
  // The tab caption comes from the controller; with CharLimit 70 it reads " 短信内容(70字/条)".
  PCSMSContent->setTabText(PCSMSContent->indexOf(cxTabSheet1), Q(controller_->ContentLimitCaption()));
  PCSMSContent->setEnabled(true);
}

void TfrmSmsSend::ShowPage() {
  // Only the first show starts the recipient tree load; later shows just focus the content.
  if (!shown_) {
    shown_ = true;
    Recipients->StartTreeLoad();
  }
  MemoInput->setFocus();
}

void TfrmSmsSend::ShowStatus(const std::string& text, TStatusColour colour) {
  ShowStatusIn(lbTotalCount, text, colour);
}

void TfrmSmsSend::ShowContentDisplay(const TContentDisplay& display) {
  lbCount->setText(Q(display.CountText));
  // Pages is 0 for empty content, which hides the count; the line keeps its room (see KeepLineRoom
  // above).
  lbCount->setVisible(display.Pages > 0);
  pnlHeadAndEnd->setVisible(display.Pages > 1);
  MemoBrowse->setPlainText(Q(display.Preview));
  // Brings the preview tab forward whenever there is content to preview.
  if (display.Pages > 0) PCSMSLog->setCurrentWidget(cxTabSheet2);
}

// The shower may hold the recipient panel disabled while it fills the list.
void TfrmSmsSend::SetNumbers(const TNumbersText& numbers) { shower_->Show(numbers); }

void TfrmSmsSend::SetContent(const std::string& content) {
  // The edit's change signal brings the text back to the form and updates
  // the display.
  MemoInput->setPlainText(Q(content));
}

void TfrmSmsSend::SetScheduleText(const std::string& text) { lbSCDate->setText(Q(text)); }

void TfrmSmsSend::SetMarks(const std::vector<std::string>& marks) {
  ShowMarksIn(cboMark, marks);
}

void TfrmSmsSend::SetChecking(bool checking) {
  // The buttons are recomputed after the cursor change, from checking_ together with list_busy_.
  ShowWaitCursor(checking_, checking);
  UpdateSendButtons();
}

void TfrmSmsSend::UpdateSendButtons() {
  // Checking depends only on whether a check is running; the two send buttons below also wait for
  // the list.
  btnSMSCheck->setEnabled(!checking_);
  // A send also waits for the list's own work (a ticked group's numbers).
  btnSend->setEnabled(!checking_ && !list_busy_);
  btnSendByTime->setEnabled(!checking_ && !list_busy_);
}

void TfrmSmsSend::SetFormLocked(bool locked) {
  // On unlock, the template button goes back to whatever TemplatesAvailable reports, not simply
  // enabled.
  LockSendForm(locked, MemoInput, btnSMSDot, controller_->TemplatesAvailable(),
               {cboMark, pnlHeadAndEnd});
  locked_ = locked;
  // The lock and a pending shower each keep the panel disabled; it comes back only when both have
  // cleared.
  Recipients->setEnabled(!locked_ && !shower_->Pending());
}

void TfrmSmsSend::FocusContent(std::optional<TWordSelection> selection) {
  FocusContentIn(MemoInput, selection);
}

void TfrmSmsSend::FocusMark() { cboMark->setFocus(); }

}  // namespace quillon
