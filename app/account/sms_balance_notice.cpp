/*
 * Shows the low-balance reminder as a frameless modal dialog centred on the parent's screen, and
 * stores whether the user silenced it for today. ShowLowBalanceNotice runs the dialog with exec
 * and keeps a guarded pointer to it in OpenPopup, so CloseLowBalanceNotice can reject it from
 * outside while it is up. Every way of closing passes through done, which writes the checkbox's
 * value to the user config before the dialog closes. A left press on the title label or on the
 * window body starts a drag.
 */
#include "app/account/sms_balance_notice.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/user_files.h"
#include "title_band.h"

namespace quillon {
namespace {

// The popup while it is up, for the main window's end.
QPointer<TfrmSMSBalanceNotice>& OpenPopup() {
  // QPointer sets itself to null when the dialog is destroyed, so once ShowLowBalanceNotice
  // returns the stored pointer reads as empty.
  static QPointer<TfrmSMSBalanceNotice> popup;
  return popup;
}

}  // namespace

TfrmSMSBalanceNotice::TfrmSMSBalanceNotice(TNoticeServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), services_(std::move(services)) {
  setObjectName(QStringLiteral("frmSMSBalanceNotice"));
  setWindowTitle(QStringLiteral("Quillon-充值提醒"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 6, 12, 12);

  auto* title_line = new QHBoxLayout;
  Label13 = TitleLabel(QStringLiteral("Quillon-余额提醒"), this);
  btnBarClose = BarCloseButton(this);
  title_line->addWidget(Label13, 1);
  title_line->addWidget(btnBarClose);
  layout->addLayout(title_line);
  layout->addSpacing(10);

  lbInfo = new QLabel(this);
  lbInfo->setWordWrap(true);
  lbInfo->setMinimumHeight(60);
  lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(lbInfo, 1);

  auto* bottom = new QHBoxLayout;
  chkIsNotice = new QCheckBox(QStringLiteral("今日不再提醒"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  bottom->addWidget(chkIsNotice);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  layout->addLayout(bottom);
  setFixedWidth(340);

  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBarClose, &QToolButton::clicked, this, &QDialog::reject);
  // The filter lets a press on the title label drag the window, just like a press on its body.
  Label13->installEventFilter(this);
}

void TfrmSMSBalanceNotice::done(int result) {
  // Without a Today service a default-constructed date is used; the value is written as a date
  // only when the box is ticked.
  const auto today = services_.Today ? services_.Today() : std::chrono::year_month_day{};
  // The key is written on every close, ticked or not, so an unticked close clears an earlier day's
  // value.
  TUserFiles(services_.UserDir).WriteUserConfig("BalanceNotice", "Notice",
                                                SilencedValue(chkIsNotice->isChecked(), today));
  QDialog::done(result);
}

void TfrmSMSBalanceNotice::mousePressEvent(QMouseEvent* event) {
  if (!DragOnLeftPress(*this, event)) QDialog::mousePressEvent(event);
}

bool TfrmSMSBalanceNotice::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes a press that started a drag; every other event goes on to the label.
  if (watched == Label13 && DragOnLeftPress(*this, event)) return true;
  return QDialog::eventFilter(watched, event);
}

void TfrmSMSBalanceNotice::paintEvent(QPaintEvent* event) {
  // The band ends 6 pixels below the title label.
  PaintTitleBand(*this, Label13->geometry().bottom() + 6);
  QDialog::paintEvent(event);
}

int ShowLowBalanceNotice(QWidget* parent, const std::string& text, TNoticeServices services) {
  TfrmSMSBalanceNotice popup(std::move(services), parent);
  popup.lbInfo->setText(QString::fromStdString(text));
  // The dialog is sized before it is centred, so rect() reflects the wrapped text.
  popup.adjustSize();
  QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) popup.move(screen->geometry().center() - popup.rect().center());
  // Set before exec, because exec blocks until the dialog closes.
  OpenPopup() = &popup;
  return popup.exec();
}

void CloseLowBalanceNotice() {
  if (OpenPopup()) OpenPopup()->reject();
}

}  // namespace quillon
