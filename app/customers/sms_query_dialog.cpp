/*
 * Builds the customer search dialog: a frameless window that draws its own coloured title line,
 * close button and one-pixel border, above a picture, name and mobile fields, a fuzzy/exact choice
 * and OK/Cancel. OK, Enter and the default button accept; Cancel, the title close button and
 * Escape reject. Query reads the fields whenever it is called, trimmed, so the caller can take it
 * after the dialog closes. A left press on the title line, its label, the picture or the dialog's
 * own background hands the move to the window system, since there is no native frame to drag.
 */
#include "app/customers/sms_query_dialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quillon {

// Without the native frame the title text, closing and dragging are all supplied by this code.
TfrmSmsQuery::TfrmSmsQuery(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("Quillon-客户查询"));

  auto* title_bar = new QFrame(this);
  title_bar->setAutoFillBackground(true);
  QPalette title_palette = title_bar->palette();
  // The title line takes the style's selection colours, so it matches the border drawn in
  // paintEvent.
  title_palette.setColor(QPalette::Window, palette().color(QPalette::Highlight));
  title_palette.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
  title_bar->setPalette(title_palette);
  lblTitle = new QLabel(windowTitle(), title_bar);
  // A fixed height keeps any extra dialog height out of the title line; the stretch at the end of
  // the layout takes it.
  title_bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  btnClose = new QToolButton(title_bar);
  btnClose->setText(QStringLiteral("✕"));
  btnClose->setAutoRaise(true);
  // The style sheet fixes the cross's colour to white whatever the palette says.
  btnClose->setStyleSheet(QStringLiteral("QToolButton { color: white; font-weight: bold; border: none; padding: 0 4px; }"));
  btnClose->setToolTip(QStringLiteral("关闭"));
  auto* title_layout = new QHBoxLayout(title_bar);
  title_layout->setContentsMargins(8, 4, 4, 4);
  title_layout->addWidget(lblTitle, 1);
  title_layout->addWidget(btnClose);

  imgBack = new QLabel(this);
  // A standard style icon at 48 by 48 serves as the picture; the layout test measures this
  // pixmap's width.
  imgBack->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(48, 48));
  imgBack->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  edtCustName = new QLineEdit(this);
  edtMobile = new QLineEdit(this);
  rbDarkmatch = new QRadioButton(QStringLiteral("模糊匹配"), this);
  rbPrecisionMatch = new QRadioButton(QStringLiteral("精确查找"), this);
  // Fuzzy is the default; both radios share this parent, so they exclude each other automatically.
  rbDarkmatch->setChecked(true);
  auto* matches = new QHBoxLayout;
  matches->addWidget(rbDarkmatch);
  matches->addWidget(rbPrecisionMatch);
  matches->addStretch();
  // Room between the picture, the captions and the fields, whatever the
  // style gives (some give none).
  auto* form = new QFormLayout;
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(8);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->addRow(QStringLiteral("客户名称:"), edtCustName);
  form->addRow(QStringLiteral("手机号码:"), edtMobile);
  // A row with an empty caption puts the match choice under the fields, aligned with them.
  form->addRow(QString(), matches);
  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  body->addWidget(imgBack);
  body->addLayout(form, 1);

  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  // As the default button, OK is pressed by Enter in a line edit, which is how Enter accepts the
  // dialog.
  btnOK->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);

  auto* content = new QVBoxLayout;
  content->setContentsMargins(12, 12, 12, 12);
  content->setSpacing(12);
  content->addLayout(body);
  content->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);  // a thin border in place of the frame
  layout->setSpacing(0);
  layout->addWidget(title_bar);
  layout->addLayout(content);
  // The stretch holds the content at the top when the dialog is taller than it needs.
  layout->addStretch();
  resize(360, 200);

  // The casts give the initializer list one element type; each of these widgets then sends its
  // presses through eventFilter.
  for (QWidget* handle : {static_cast<QWidget*>(title_bar), static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(imgBack)}) {
    handle->installEventFilter(this);
  }
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The title line's cross rejects exactly as Cancel does.
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
}

void TfrmSmsQuery::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The border that the missing window frame would give.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Highlight));
  // With a one-pixel pen the rectangle would run one pixel past the right and bottom edges, hence
  // the shrink by one; it fills the one-pixel layout margin.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Both fields are trimmed; Precise is true only when the exact radio is checked.
TSmsQuery TfrmSmsQuery::Query() const {
  return {edtCustName->text().trimmed().toStdString(), edtMobile->text().trimmed().toStdString(),
          rbPrecisionMatch->isChecked()};
}

bool TfrmSmsQuery::StartMove(QMouseEvent* event) {
  // Only a left press starts a move, and only once a native window exists; returning false lets
  // the caller fall back to normal handling.
  if (event->button() != Qt::LeftButton || !windowHandle()) return false;
  // The window system drags the window; a platform that cannot just leaves
  // it where it is.
  windowHandle()->startSystemMove();
  return true;
}

void TfrmSmsQuery::mousePressEvent(QMouseEvent* event) {
  // A press on the dialog's own background moves it too.
  if (!StartMove(event)) QDialog::mousePressEvent(event);
}

bool TfrmSmsQuery::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the press so the watched widget never sees it.
  if (event->type() == QEvent::MouseButtonPress && StartMove(static_cast<QMouseEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace quillon
