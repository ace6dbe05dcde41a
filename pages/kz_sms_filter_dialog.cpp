/*
 * Builds a dialog where the user sets an include and an exclude condition for phone numbers. Each
 * condition is either four one-character edits for the last four digits or one whole-number edit,
 * and the "按位置" box chooses between them. UpdatePanels shows the panels for that choice and
 * enables a condition's panels only while its box is ticked. Form gathers the raw texts into a
 * TNumberFilterForm. accept validates that form, and on a problem it focuses the named edit and
 * warns; otherwise it writes back the whole-number strings and closes.
 */
#include "pages/kz_sms_filter_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/desktop.h"

namespace quillon {
namespace {

// The length cap limits what can be typed: 1 for each position digit, 11 for a whole number.
QLineEdit* Edit(const QString& text, int max_length, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setMaxLength(max_length);
  return edit;
}

// The four one-digit edits with "-" between them.
QWidget* DigitPanel(std::array<QLineEdit*, 4>& edits, const std::array<const char*, 4>& texts, QWidget* parent) {
  // The caller's array is filled by index, so it holds the four edits when this returns. Each edit
  // starts with the matching entry of texts, and a "-" label sits between neighbours.
  auto* panel = new QWidget(parent);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  for (size_t i = 0; i < edits.size(); ++i) {
    if (i > 0) row->addWidget(new QLabel("-", panel));
    edits[i] = Edit(QString::fromUtf8(texts[i]), 1, panel);
    edits[i]->setFixedWidth(28);
    edits[i]->setAlignment(Qt::AlignCenter);
    row->addWidget(edits[i]);
  }
  row->addStretch();
  return panel;
}

// The new edit is handed back through the reference and starts as "0", which is also what
// validation writes for an unticked condition.
QWidget* WholePanel(QLineEdit*& edit, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  edit = Edit("0", 11, panel);
  row->addWidget(edit);
  return panel;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

TfrmKZSmsFilter::TfrmKZSmsFilter(QWidget* parent) : QDialog(parent) {
  setWindowTitle("号码过滤(未勾选则过滤所有号码)");
  // accept calls Warn only when it is set, so this default notice box can be replaced or cleared
  // from outside.
  Warn = [this](const QString& text) { ShowNoticeBox(text, kNoticeOk | kNoticeIconWarning, this); };

  auto* layout = new QVBoxLayout(this);
  chkOrder = new QCheckBox("按位置", this);
  chkOrder->setChecked(true);
  auto* order_row = new QHBoxLayout;
  order_row->addWidget(chkOrder);
  order_row->addWidget(new QLabel("(勾选则对后四位数字进行过滤)", this));
  order_row->addStretch();
  layout->addLayout(order_row);

  // Builds one condition's row: its checkbox, then the position panel and the whole panel at equal
  // stretch. UpdatePanels later hides one of the two panels, so the visible one takes the row's
  // room.
  auto condition = [&](QCheckBox*& check, const char* caption, QWidget*& by_position, QWidget*& whole,
                       std::array<QLineEdit*, 4>& digits, const std::array<const char*, 4>& texts,
                       QLineEdit*& all) {
    auto* row = new QHBoxLayout;
    check = new QCheckBox(caption, this);
    row->addWidget(check);
    by_position = DigitPanel(digits, texts, this);
    whole = WholePanel(all, this);
    row->addWidget(by_position, 1);
    row->addWidget(whole, 1);
    layout->addLayout(row);
  };
  // Include starts as 0,0,8,8 and exclude as 0,0,4,4. Both checkboxes start unticked, so their
  // panels start disabled.
  condition(chkInclude, "包含", pnlInclude1, pnlInclude2, edtInclude, {"0", "0", "8", "8"}, edtIncludeAll);
  condition(chkExcept, "排除", pnlExcept1, pnlExcept2, edtExcept, {"0", "0", "4", "4"}, edtExceptAll);

  auto* help = new QLabel("如不过滤该位数字则填空\n如0--8(-表示为空未填)代表过滤千位上为0和个位上为8的号码", this);
  help->setStyleSheet("color: #555;");
  layout->addWidget(help);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnFilter = new QPushButton("过滤(&F)", this);
  btnFilter->setDefault(true);
  btnCancle = new QPushButton("取消(&C)", this);
  buttons->addWidget(btnFilter);
  buttons->addWidget(btnCancle);
  layout->addLayout(buttons);

  connect(btnFilter, &QPushButton::clicked, this, &TfrmKZSmsFilter::accept);
  connect(btnCancle, &QPushButton::clicked, this, &TfrmKZSmsFilter::reject);
  // chkOrder was checked before these connections existed, so the explicit UpdatePanels call after
  // this loop is what sets the first visible state.
  for (QCheckBox* box : {chkOrder, chkInclude, chkExcept})
    connect(box, &QCheckBox::toggled, this, &TfrmKZSmsFilter::UpdatePanels);
  UpdatePanels();
}

void TfrmKZSmsFilter::UpdatePanels() {
  const bool by_position = chkOrder->isChecked();
  pnlInclude1->setVisible(by_position);
  pnlExcept1->setVisible(by_position);
  pnlInclude2->setVisible(!by_position);
  pnlExcept2->setVisible(!by_position);
  for (QWidget* panel : {pnlInclude1, pnlInclude2}) panel->setEnabled(chkInclude->isChecked());
  for (QWidget* panel : {pnlExcept1, pnlExcept2}) panel->setEnabled(chkExcept->isChecked());
}

// The texts are copied untrimmed; trimming and digit checks happen in ValidateNumberFilter.
TNumberFilterForm TfrmKZSmsFilter::Form() const {
  TNumberFilterForm form;
  form.ByPosition = chkOrder->isChecked();
  form.IncludeOn = chkInclude->isChecked();
  form.ExcludeOn = chkExcept->isChecked();
  for (size_t i = 0; i < 4; ++i) {
    form.IncludeDigits[i] = Text(edtInclude[i]);
    form.ExcludeDigits[i] = Text(edtExcept[i]);
  }
  form.IncludeAll = Text(edtIncludeAll);
  form.ExcludeAll = Text(edtExceptAll);
  return form;
}

// problem->index picks which digit edit gets focus; for the whole-string fields it is 0 and is not
// used.
void TfrmKZSmsFilter::accept() {
  TNumberFilterForm form = Form();
  if (auto problem = ValidateNumberFilter(form)) {
    using Field = TNumberFilterProblem::Field;
    QLineEdit* focus = nullptr;
    switch (problem->field) {
      case Field::kIncludeDigit: focus = edtInclude[static_cast<size_t>(problem->index)]; break;
      case Field::kIncludeAll: focus = edtIncludeAll; break;
      case Field::kExcludeDigit: focus = edtExcept[static_cast<size_t>(problem->index)]; break;
      case Field::kExcludeAll: focus = edtExceptAll; break;
    }
    focus->setFocus();
    if (Warn) Warn(QString::fromStdString(problem->message));
    return;
  }
  // Validation sets an unticked condition's whole string to "0", and writing it back keeps the
  // edits equal to the accepted form.
  edtIncludeAll->setText(QString::fromStdString(form.IncludeAll));
  edtExceptAll->setText(QString::fromStdString(form.ExcludeAll));
  QDialog::accept();
}

}  // namespace quillon
