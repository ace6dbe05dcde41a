/*
 * Builds a two-tab customer card dialog and leaves every business decision to a TCustInfoCard
 * controller, which it creates with itself as the TCustInfoView. Entries() copies all editors into
 * a TCardEntries for saving, and LoadCustomer() copies one back. The controller calls back through
 * Alert, Inform, Warn, ShowBasicTab, FocusField, ApplyCertIdFill and CloseWithOk. An event filter
 * on every editor and free-field label moves focus on Enter, runs the mobile-number and ID-number
 * exit hooks when focus leaves, and opens label renaming on a click. The controller must exist
 * before the constructor loads entries or applies read-only mode, since both query it.
 */
#include "app/customers/cust_info_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/config/app_context.h"
#include "gui/desktop.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"

namespace quillon {
namespace {

// Counted in Unicode code points by KeepMemoLimit, so a character outside the BMP counts once, not
// as two UTF-16 units.
constexpr int kMemoLimit = 500;

// Both helpers convert through UTF-8, the encoding QString uses for std::string.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The object name is how the tests find each editor; max_length caps both typed and set text.
QLineEdit* NewEdit(QWidget* parent, const char* name, int max_length) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(max_length);
  return edit;
}

// Besides the caption, the label carries its field key in the dynamic property "field", e.g.
// "cust_name" for the name row.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption, const char* field) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setProperty("field", field);
  return label;
}

// Placed in the third grid column after the name and mobile rows, the two entries the save refuses
// to go without.
QLabel* Star(QWidget* parent) {
  auto* star = new QLabel(QStringLiteral("*"), parent);
  star->setStyleSheet(QStringLiteral("color: red"));
  return star;
}

}  // namespace

// Builds both tabs and the bottom buttons first, then the controller, then fills the widgets from
// it; the lambdas connected before the controller is created only dereference controller_ when
// clicked.
TFrmCustInfo::TFrmCustInfo(TDataM& data, Shared<TFieldLabels>& labels, TOperatorPrefixes prefixes,
                           TCustInfoSetup setup, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FrmCustInfo"));
  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("pgcCustInfo"));

  // --- "基本信息"
  auto* basic = new QWidget;
  EdtCustName = NewEdit(basic, "EdtCustName", 20);
  Edtmobile = NewEdit(basic, "Edtmobile", 11);
  EdtAddress = NewEdit(basic, "EdtAddress", 50);
  EdtTelphone = NewEdit(basic, "EdtTelphone", 50);
  EdtCompany = NewEdit(basic, "EdtCompany", 50);
  EdtNO = NewEdit(basic, "EdtNO", 18);
  cbbSex = new QComboBox(basic);
  cbbSex->setObjectName(QStringLiteral("cbbSex"));
  cbbSex->addItems({QStringLiteral("男"), QStringLiteral("女")});
  // Index -1 shows no gender, so currentText() and thus Entries().Gender stay empty until one is
  // picked.
  cbbSex->setCurrentIndex(-1);
  edtYear = NewEdit(basic, "edtYear", 4);
  edtMonth = NewEdit(basic, "edtMonth", 2);
  edtDay = NewEdit(basic, "edtDay", 2);
  // One validator, parented to the dialog, is shared by the three date editors; "[0-9]*" also
  // accepts an empty field, so a partial or missing birthday can still be entered.
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  for (QLineEdit* edit : {edtYear, edtMonth, edtDay}) edit->setValidator(digits);
  edtYear->setFixedWidth(56);
  edtMonth->setFixedWidth(36);
  edtDay->setFixedWidth(36);
  EdtHomeAddress = NewEdit(basic, "EdtHomeAddress", 50);
  Edtemail = NewEdit(basic, "Edtemail", 30);
  Memo1 = new QPlainTextEdit(basic);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFixedHeight(72);
  lbNoArea = new QLabel(basic);
  lbNoArea->setObjectName(QStringLiteral("lbNoArea"));
  lbNoArea->setToolTip(QStringLiteral("手机归属地"));
  lbNoArea->setStyleSheet(QStringLiteral("color: #0050a0"));
  lbID = new QLabel(basic);
  lbID->setObjectName(QStringLiteral("lbID"));
  lbID->setToolTip(QStringLiteral("记录ID编号"));
  // The record ID stays hidden but is still refreshed after every save and read by the tests.
  lbID->hide();

  auto* grid = new QGridLayout(basic);
  int row = 0;
  // Places a caption right-aligned in column 0, the editor in column 1 and an optional trailing
  // widget (the red star) in column 2, then moves to the next row.
  auto add = [&](QLabel* label, QWidget* editor, QWidget* after = nullptr) {
    grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(editor, row, 1);
    if (after) grid->addWidget(after, row, 2);
    ++row;
  };
  add(NewLabel(basic, "lbCustName", QStringLiteral("客户名称"), "cust_name"), EdtCustName, Star(basic));
  // The mobile editor shares its row with lbNoArea at equal stretch; MobileExit writes the
  // number's area there.
  auto* mobile_row = new QWidget(basic);
  auto* mobile_layout = new QHBoxLayout(mobile_row);
  mobile_layout->setContentsMargins(0, 0, 0, 0);
  mobile_layout->addWidget(Edtmobile, 1);
  mobile_layout->addWidget(lbNoArea, 1);
  add(NewLabel(basic, "lblmobile", QStringLiteral("手机号码"), "phonenum"), mobile_row, Star(basic));
  add(NewLabel(basic, "lbladdress", QStringLiteral("联系地址"), "cust_addr"), EdtAddress);
  add(NewLabel(basic, "lbltelphone", QStringLiteral("联系电话"), "cust_tel"), EdtTelphone);
  add(NewLabel(basic, "lblCompany", QStringLiteral("公司名称"), "cust_comp"), EdtCompany);
  add(NewLabel(basic, "lblNO", QStringLiteral("身份证号"), "cust_certi_id"), EdtNO);
  auto* sex_row = new QWidget(basic);
  auto* sex_layout = new QHBoxLayout(sex_row);
  sex_layout->setContentsMargins(0, 0, 0, 0);
  cbbSex->setMinimumWidth(80);
  sex_layout->addWidget(cbbSex);
  sex_layout->addStretch();
  add(NewLabel(basic, "lblsex", QStringLiteral("性   别"), "cust_gender"), sex_row);
  auto* birth_row = new QWidget(basic);
  auto* birth_layout = new QHBoxLayout(birth_row);
  birth_layout->setContentsMargins(0, 0, 0, 0);
  birth_layout->addWidget(edtYear);
  birth_layout->addWidget(new QLabel(QStringLiteral("-"), birth_row));
  birth_layout->addWidget(edtMonth);
  birth_layout->addWidget(new QLabel(QStringLiteral("-"), birth_row));
  birth_layout->addWidget(edtDay);
  birth_layout->addStretch();
  add(NewLabel(basic, "lblbrithday", QStringLiteral("出生年月"), "cust_birth"), birth_row);
  add(NewLabel(basic, "lblhomeaddress", QStringLiteral("家庭地址"), "cust_homeadd"), EdtHomeAddress);
  add(NewLabel(basic, "lblemail", QStringLiteral("电子邮箱"), "cust_email"), Edtemail);
  QLabel* memo_label = NewLabel(basic, "lblmemo", QStringLiteral("备  注"), "cust_remark");
  // Added by hand rather than with add() so the caption aligns with the top of the taller remark
  // box.
  grid->addWidget(memo_label, row, 0, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(Memo1, row, 1);
  grid->setColumnStretch(1, 1);
  // The empty stretching row below the remark pushes all rows to the top when the dialog grows.
  grid->setRowStretch(row + 1, 1);
  tabs->addTab(basic, QStringLiteral("基本信息"));

  // --- "附加信息"
  auto* extra = new QWidget;
  auto* extra_grid = new QGridLayout(extra);
  static constexpr const char* kLabelNames[] = {"lbCustom1", "lbCustom2", "lbCustom3", "lbCustom4", "lbCustom5"};
  static constexpr const char* kEditNames[] = {"edtCustom1", "edtCustom2", "edtCustom3", "edtCustom4", "edtCustom5"};
  // kLabelNames and kEditNames have five entries each, so kCardFreeFields may not exceed five.
  for (int i = 0; i < kCardFreeFields; ++i) {
    const std::string field = FreeFieldName(i);
    lbCustom[i] = NewLabel(extra, kLabelNames[i], QStringLiteral("自定义字段%1").arg(i + 1), field.c_str());
    lbCustom[i]->setCursor(Qt::PointingHandCursor);
    // The filter turns a mouse release on this label into RenameLabelClicked(i).
    lbCustom[i]->installEventFilter(this);
    edtCustom[i] = NewEdit(extra, kEditNames[i], 50);
    extra_grid->addWidget(lbCustom[i], i, 0, Qt::AlignRight | Qt::AlignVCenter);
    extra_grid->addWidget(edtCustom[i], i, 1);
  }
  lbEdit = new QLabel(QStringLiteral("鼠标点击标签可修改标签的名称(自定义字段最多允许输入10个字)"), extra);
  lbEdit->setObjectName(QStringLiteral("lbEdit"));
  lbEdit->setStyleSheet(QStringLiteral("color: gray"));
  // The hint spans both columns of the row after the last free field.
  extra_grid->addWidget(lbEdit, kCardFreeFields, 0, 1, 2);
  extra_grid->setColumnStretch(1, 1);
  extra_grid->setRowStretch(kCardFreeFields + 1, 1);
  tabs->addTab(extra, QStringLiteral("附加信息"));

  // --- bottom panel
  btnSave = new QPushButton(QStringLiteral("保 存"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setToolTip(QStringLiteral("保存当前修改过的客户信息"));
  btnClose = new QPushButton(QStringLiteral("关 闭"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  chkClose = new QCheckBox(QStringLiteral("保存后自动关闭"), this);
  chkClose->setObjectName(QStringLiteral("chkClose"));
  ChkAuto = new QCheckBox(QStringLiteral("自动生日祝福"), this);
  ChkAuto->setObjectName(QStringLiteral("ChkAuto"));
  // The birthday checkbox is hidden but still feeds Entries().SendBirth; LoadCustomer overwrites
  // this default with the stored value.
  ChkAuto->setChecked(true);
  ChkAuto->hide();
  btnRestore = new QPushButton(QStringLiteral("恢复默认标签(&R)"), this);
  btnRestore->setObjectName(QStringLiteral("btnRestore"));
  // Hidden, though its click handler is still connected below; ApplyReadOnly hides it again.
  btnRestore->hide();
  // In a QDialog push buttons default to auto-default, so without this Enter in an editor that
  // keeps the key (a date field, the last free field) would press Save or Close.
  for (QPushButton* button : {btnSave, btnClose}) button->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkClose);
  bottom->addWidget(ChkAuto);
  bottom->addWidget(btnRestore);
  bottom->addStretch();
  bottom->addWidget(btnSave);
  bottom->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addLayout(bottom);
  resize(470, 470);

  // Tab order follows the editors; Enter walks the same way (TCardField).
  QWidget* previous = nullptr;
  // Relies on TCardField running from 0 through kCustom5 in screen order, the same order Editor()
  // maps and eventFilter follows for Enter; each editor gets the filter and is chained after the
  // previous one in the tab order.
  for (int f = 0; f <= static_cast<int>(TCardField::kCustom5); ++f) {
    QWidget* editor = Editor(static_cast<TCardField>(f));
    editor->installEventFilter(this);
    if (previous) setTabOrder(previous, editor);
    previous = editor;
  }
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { KeepMemoLimit(); });
  // Saves with the close-after-save choice, then shows the ID the controller now reports, e.g. the
  // new record's ID after an add.
  connect(btnSave, &QPushButton::clicked, this, [this] {
    controller_->Save(Entries(), chkClose->isChecked());
    lbID->setText(Q(controller_->RecordID()));
  });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnRestore, &QPushButton::clicked, this, [this] { RestoreLabelsClicked(); });

  // Created only after every widget exists because it receives this dialog as its view; every call
  // below reads from it.
  controller_ = std::make_unique<TCustInfoCard>(data, labels, std::move(prefixes), std::move(setup),
                                                static_cast<TCustInfoView&>(*this));
  setWindowTitle(Q(controller_->Caption()));
  chkClose->setChecked(controller_->CloseAfterSaveSetting());
  // Fills the editors first so ApplyReadOnly then locks the loaded values.
  LoadCustomer(controller_->InitialEntries());
  lbID->setText(Q(controller_->RecordID()));
  ApplyReadOnly();
  tabs->setCurrentIndex(0);
}

TFrmCustInfo::~TFrmCustInfo() = default;

// Every value past kRemark falls to the free fields by offset, e.g. kCustom3 gives edtCustom[2],
// so the field must not lie beyond kCustom5.
QWidget* TFrmCustInfo::Editor(TCardField field) const {
  switch (field) {
    case TCardField::kName: return EdtCustName;
    case TCardField::kMobile: return Edtmobile;
    case TCardField::kAddress: return EdtAddress;
    case TCardField::kTelephone: return EdtTelphone;
    case TCardField::kCompany: return EdtCompany;
    case TCardField::kCertId: return EdtNO;
    case TCardField::kGender: return cbbSex;
    case TCardField::kYear: return edtYear;
    case TCardField::kMonth: return edtMonth;
    case TCardField::kDay: return edtDay;
    case TCardField::kHomeAddress: return EdtHomeAddress;
    case TCardField::kEmail: return Edtemail;
    case TCardField::kRemark: return Memo1;
    default: return edtCustom[static_cast<int>(field) - static_cast<int>(TCardField::kCustom1)];
  }
}

// Copies every editor as displayed, without trimming or checking; the checks happen in the
// controller's Save.
TCardEntries TFrmCustInfo::Entries() const {
  TCardEntries e;
  e.Name = S(EdtCustName->text());
  e.Mobile = S(Edtmobile->text());
  e.Address = S(EdtAddress->text());
  e.Telephone = S(EdtTelphone->text());
  e.Company = S(EdtCompany->text());
  e.CertId = S(EdtNO->text());
  e.Gender = S(cbbSex->currentText());
  e.Year = S(edtYear->text());
  e.Month = S(edtMonth->text());
  e.Day = S(edtDay->text());
  e.HomeAddress = S(EdtHomeAddress->text());
  e.Email = S(Edtemail->text());
  e.Remark = S(Memo1->toPlainText());
  for (int i = 0; i < kCardFreeFields; ++i) e.Custom[i] = S(edtCustom[i]->text());
  e.SendBirth = ChkAuto->isChecked();
  return e;
}

// Does the reverse of Entries(); a gender other than exactly "男" or "女" leaves the combo blank.
void TFrmCustInfo::LoadCustomer(const TCardEntries& e) {
  EdtCustName->setText(Q(e.Name));
  Edtmobile->setText(Q(e.Mobile));
  EdtAddress->setText(Q(e.Address));
  EdtTelphone->setText(Q(e.Telephone));
  EdtCompany->setText(Q(e.Company));
  EdtNO->setText(Q(e.CertId));
  cbbSex->setCurrentIndex(e.Gender == "男" ? 0 : e.Gender == "女" ? 1 : -1);
  edtYear->setText(Q(e.Year));
  edtMonth->setText(Q(e.Month));
  edtDay->setText(Q(e.Day));
  EdtHomeAddress->setText(Q(e.HomeAddress));
  Edtemail->setText(Q(e.Email));
  Memo1->setPlainText(Q(e.Remark));
  for (int i = 0; i < kCardFreeFields; ++i) edtCustom[i]->setText(Q(e.Custom[i]));
  ChkAuto->setChecked(e.SendBirth);
}

// Does nothing unless the controller reports read-only. findChildren reaches every QLineEdit, free
// fields included; the label cursors are reset, while RenameLabelClicked still checks
// CanRenameLabels on its own.
void TFrmCustInfo::ApplyReadOnly() {
  if (!controller_->ReadOnly()) return;
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setReadOnly(true);
  Memo1->setReadOnly(true);
  cbbSex->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{chkClose, btnRestore, btnSave, lbEdit}) w->hide();
  for (QLabel* label : lbCustom) label->setCursor(Qt::ArrowCursor);
}

// Uses the first kCardFreeFields captions the controller reloads, so that list must hold at least
// that many.
void TFrmCustInfo::ApplyLabels() {
  const auto captions = controller_->ReloadLabels();
  for (int i = 0; i < kCardFreeFields; ++i) lbCustom[i]->setText(Q(captions[i]));
}

// Keeps only the first 500 code points, e.g. 499 characters plus a pasted "注记" make 501 and lose
// the final "记". setPlainText fires textChanged again, but that call sees exactly 500 and returns;
// the cursor goes back to the end because replacing the text resets it.
void TFrmCustInfo::KeepMemoLimit() {
  const QString text = Memo1->toPlainText();
  const QList<uint> chars = text.toUcs4();
  if (chars.size() <= kMemoLimit) return;
  Memo1->setPlainText(QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), kMemoLimit));
  Memo1->moveCursor(QTextCursor::End);
}

// The shown_ guard limits this to the first show: labels are loaded, a loaded mobile number gets
// its area shown, and the name editor takes focus in every mode.
void TFrmCustInfo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  ApplyLabels();
  if (!Edtmobile->text().isEmpty()) MobileExit();
  EdtCustName->setFocus();
}

bool TFrmCustInfo::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return QDialog::eventFilter(watched, event);
    // Stops before kCustom5, so Enter in the last free field matches nothing and keeps its
    // default, and f + 1 is always a valid field. Example: Enter in Edtemail (kEmail) focuses
    // Memo1 (kRemark); in cbbSex it focuses edtYear.
    for (int f = 0; f < static_cast<int>(TCardField::kCustom5); ++f) {
      const auto field = static_cast<TCardField>(f);
      if (Editor(field) != watched) continue;
      // The date editors and the remark keep Enter; the last free field too.
      if (field == TCardField::kYear || field == TCardField::kMonth || field == TCardField::kDay ||
          field == TCardField::kRemark) {
        // Falls through to QDialog::eventFilter at the end, so the editor itself still receives
        // the key.
        break;
      }
      Editor(static_cast<TCardField>(f + 1))->setFocus(Qt::TabFocusReason);
      // Consumed, so the editor never sees this Return.
      return true;
    }
  } else if (event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // A message box or the window losing the focus is no exit.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !in_exit_) {
      if (watched == Edtmobile) MobileExit();
      // After the editor has handled its own focus loss, which would clear
      // the selection that a refused number gets.
      else if (watched == EdtNO) QMetaObject::invokeMethod(this, [this] { CertIdExit(); }, Qt::QueuedConnection);
    }
  } else if (event->type() == QEvent::MouseButtonRelease) {
    // A release on any free-field label opens renaming and is consumed; other watched objects fall
    // through.
    for (int i = 0; i < kCardFreeFields; ++i) {
      if (watched == lbCustom[i]) {
        RenameLabelClicked(i);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Only a number the controller can place changes lbNoArea; otherwise the previous area text stays.
void TFrmCustInfo::MobileExit() {
  if (std::optional<std::string> area = controller_->MobileArea(S(Edtmobile->text()))) lbNoArea->setText(Q(*area));
}

// in_exit_ stays raised for the whole controller call, so focus changes it causes, such as a
// message box or refocusing EdtNO, cannot start another exit.
void TFrmCustInfo::CertIdExit() {
  in_exit_ = true;
  controller_->CertIdLeft(S(EdtNO->text()));
  in_exit_ = false;
}

// Returns quietly when renaming is not allowed. The prompt replaces "%s" with the current caption;
// a cancelled InputBox, or a name the controller refuses, leaves the label unchanged.
void TFrmCustInfo::RenameLabelClicked(int index) {
  if (!controller_->CanRenameLabels()) return;
  const QString current = lbCustom[index]->text();
  QString value = current;
  const QString prompt = Q(kCardLabelPromptFormat).replace(QStringLiteral("%s"), current);
  if (!InputBox(Q(kCardLabelCaption), prompt, value, kCardLabelMaxLength, false, this)) return;
  if (controller_->RenameLabel(index, S(value))) lbCustom[index]->setText(value);
}

// The wait cursor covers the confirmation and the restore; the labels are reloaded from the
// controller whether or not OK was chosen.
void TFrmCustInfo::RestoreLabelsClicked() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int answer = ShowNoticeBox(Q(kCardRestoreLabels), kNoticeOkCancel | kNoticeIconQuestion, this);
  if (answer == kNoticeIdOk) controller_->RestoreDefaultLabels();
  QApplication::restoreOverrideCursor();
  ApplyLabels();
}

// Alert and Inform differ only in the icon; Warn uses ShowNoticeBox with an OK button instead.
void TFrmCustInfo::Alert(const std::string& text) { MsgBox(Q(text), 0, kMsgIconWarning, 0, this); }

void TFrmCustInfo::Inform(const std::string& text) { MsgBox(Q(text), 0, kMsgIconInformation, 0, this); }

void TFrmCustInfo::Warn(const std::string& text) {
  ShowNoticeBox(Q(text), kNoticeOk | kNoticeIconWarning, this);
}

void TFrmCustInfo::ShowBasicTab() { tabs->setCurrentIndex(0); }

// Line editors also get their whole text selected, so a refused value can be retyped at once.
void TFrmCustInfo::FocusField(TCardField field) {
  QWidget* editor = Editor(field);
  editor->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->selectAll();
}

void TFrmCustInfo::ApplyCertIdFill(const TCertIdFill& fill) {
  // findText gives -1 for a gender not in the combo, which clears the choice instead of keeping
  // the old one.
  cbbSex->setCurrentIndex(cbbSex->findText(Q(fill.Gender)));
  edtYear->setText(Q(fill.Year));
  edtMonth->setText(Q(fill.Month));
  edtDay->setText(Q(fill.Day));
  EdtHomeAddress->setText(Q(fill.HomeAddress));
}

// Ends exec() with Accepted, which ShowCustomerCard reports as true.
void TFrmCustInfo::CloseWithOk() { accept(); }

// Runs the card modally with the program-wide shared field labels and the operator prefixes taken
// from the current login; returns true only when the card was accepted.
bool ShowCustomerCard(QWidget* parent, AppContext& context, TDataM& data, TCustInfoSetup setup) {
  TFrmCustInfo card(data, context.FieldLabels(), TOperatorPrefixes::FromLogin(context.LoginState().Snapshot()),
                    std::move(setup), parent);
  return card.exec() == QDialog::Accepted;
}

}  // namespace quillon
