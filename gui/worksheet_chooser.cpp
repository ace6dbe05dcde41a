/*
 * Shows a frameless modal dialog that lists worksheet names in a combo box, with the first name
 * preselected, and returns the index the user picks. Because there is no system frame, paintEvent
 * draws the window's own border and a tinted title band. A left-button press on the dialog's
 * background, the title label or the prompt label hands the window to the window manager to move.
 * ChooseWorksheet runs the dialog with exec and gives no value unless it was accepted with an item
 * selected.
 */
#include "gui/worksheet_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quillon {

// The title label gets stretch factor 1, so it takes the spare width and keeps the close button at
// the right edge.
TfrmQuillonSheet::TfrmQuillonSheet(const QStringList& names, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setWindowTitle("Excel分页选择");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 6, 12, 12);

  auto* title_line = new QHBoxLayout;
  lblTitle = new QLabel("Quillon-Excel分页选择", this);
  QFont bold = lblTitle->font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  btnClose = new QToolButton(this);
  btnClose->setText("×");
  btnClose->setAutoRaise(true);
  btnClose->setToolTip("关闭");
  title_line->addWidget(lblTitle, 1);
  title_line->addWidget(btnClose);
  layout->addLayout(title_line);

  lblPrompt = new QLabel("选择Excel分页：", this);
  layout->addWidget(lblPrompt);
  cboSheet = new QComboBox(this);
  cboSheet->setEditable(false);
  cboSheet->setMaxVisibleItems(20);
  cboSheet->addItems(names);
  // An empty list leaves no current item (index -1), and ChooseWorksheet then answers nullopt even
  // when OK is pressed.
  cboSheet->setCurrentIndex(names.isEmpty() ? -1 : 0);
  cboSheet->setMinimumWidth(260);
  layout->addWidget(cboSheet);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton("确定", this);
  btnCancel = new QPushButton("取消", this);
  // As the default button, OK is the one that Enter presses.
  btnOK->setDefault(true);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  // Presses on these two labels reach eventFilter, which starts the move and consumes them.
  lblTitle->installEventFilter(this);
  lblPrompt->installEventFilter(this);
}

void TfrmQuillonSheet::StartDrag() {
  // The window manager moves it, as it would by a title bar.
  if (QWindow* window = windowHandle()) window->startSystemMove();
}

void TfrmQuillonSheet::mousePressEvent(QMouseEvent* event) {
  // Only the left button moves the window, and that press is accepted so it goes no further; other
  // buttons get the normal dialog handling.
  if (event->button() == Qt::LeftButton) {
    StartDrag();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

bool TfrmQuillonSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    StartDrag();
    // Returning true stops the press here, so the label never handles it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmQuillonSheet::paintEvent(QPaintEvent* event) {
  // Without a system frame the window draws its own edge and title band.
  QPainter painter(this);
  // geometry().bottom() is the label's last pixel row, so the band reaches 6 pixels below it; a
  // label at y 6 with height 18 has bottom 23, giving a band 29 pixels high.
  const QRect band(0, 0, width(), lblTitle->geometry().bottom() + 6);
  painter.fillRect(rect(), palette().window());
  painter.fillRect(band, QColor(0xDD, 0xE8, 0xF5));
  painter.setPen(QColor(0x6A, 0x8C, 0xB8));
  // The rectangle is shrunk by one pixel so that the 1-pixel outline's right and bottom edges fall
  // inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  QDialog::paintEvent(event);
}

std::optional<int> ChooseWorksheet(const QStringList& names, QWidget* parent) {
  TfrmQuillonSheet chooser(names, parent);
  // The index is read while the stack-allocated dialog still exists, after exec has returned.
  if (chooser.exec() != QDialog::Accepted || chooser.cboSheet->currentIndex() < 0) return std::nullopt;
  return chooser.cboSheet->currentIndex();
}

}  // namespace quillon
