/*
 * Builds a fixed-size message dialog with an optional standard icon, a wrapped plain-text label
 * and a row of buttons it places and centers itself, then runs it modally. Clicking button i ends
 * the dialog with i + 1, and Escape or closing ends it with the cancel result, which is 0 when no
 * cancel button was named. Ctrl+C copies a plain-text picture of the dialog. MsgBox turns a preset
 * into captions and makes the last one cancel, MessageDlgButtons adds no position, and
 * MessageDlgButtonsPos places the dialog and runs it.
 */
#include "gui/msg_box.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "placement.h"

namespace quillon {
namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
// The label starts at 64: the 16-pixel margin, the 32-pixel icon, then 16 more, whether or not an
// icon is shown.
constexpr int kLabelLeft = 64;
constexpr int kButtonGap = 4;
constexpr int kButtonHeight = 23;
constexpr int kMinButtonWidth = 80;

// SP_CustomBase stands for no icon, so the constructor draws one only for the four known values.
QStyle::StandardPixmap PixmapOf(int icon) {
  switch (icon) {
    case kMsgIconWarning: return QStyle::SP_MessageBoxWarning;
    case kMsgIconError: return QStyle::SP_MessageBoxCritical;
    case kMsgIconInformation: return QStyle::SP_MessageBoxInformation;
    case kMsgIconQuestion: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_CustomBase;
  }
}

// Removes every '&', so "&Yes" is measured and copied as "Yes"; a doubled "&&" is removed too.
QString WithoutMnemonics(QString caption) { return caption.remove(QLatin1Char('&')); }

}  // namespace

TMessageDialog::TMessageDialog(const QString& text, const QString& title, int icon, int cancel_index,
                               int default_number, const QStringList& captions, QWidget* parent)
    : QDialog(parent), text_(text) {
  setWindowTitle(title);
  setFont(QApplication::font("QMessageBox"));
  const QFontMetrics metrics(font());

  if (PixmapOf(icon) != QStyle::SP_CustomBase) {
    auto* image = new QLabel(this);
    image->setPixmap(style()->standardIcon(PixmapOf(icon), nullptr, this).pixmap(kIconSize, kIconSize));
    image->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
  }

  // Long texts wrap at half the screen's width, as the desktop's own
  // message boxes do.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  // Half the available screen width, at least 200, or 640 when there is no screen; a 1920-pixel
  // screen wraps at 960.
  const int wrap_width = screen ? std::max(200, screen->availableGeometry().width() / 2) : 640;
  const QRect text_rect =
      metrics.boundingRect(QRect(0, 0, wrap_width, 0), Qt::TextWordWrap | Qt::TextExpandTabs, text);
  label_ = new QLabel(text, this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setTextInteractionFlags(Qt::NoTextInteraction);
  // The height is at least the icon's, so one line of text sits vertically centered beside the
  // icon.
  label_->setGeometry(kLabelLeft, kMargin, text_rect.width() + 1, std::max(kIconSize, text_rect.height()));

  // Taller than the usual 23 pixels only where the desktop's font needs it.
  const int button_height = std::max(kButtonHeight, metrics.height() + 8);
  int row_width = 0;
  for (int i = 0; i < captions.size(); ++i) {
    auto* button = new QPushButton(captions[i], this);
    // At least 80 pixels, otherwise the caption's width plus 20; a 100-pixel caption gets a
    // 120-pixel button.
    const int width = std::max(kMinButtonWidth, metrics.horizontalAdvance(WithoutMnemonics(captions[i])) + 20);
    button->resize(width, button_height);
    row_width += width + (i > 0 ? kButtonGap : 0);
    const int result = i + 1;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons_.append(button);
  }
  if (default_number >= 0 && default_number < buttons_.size()) buttons_[default_number]->setDefault(true);
  if (default_number > 0 && default_number <= buttons_.size()) buttons_[default_number - 1]->setFocus();
  // Escape and closing return the same number as a click on the cancel button.
  cancel_result_ = cancel_index >= 0 && cancel_index < buttons_.size() ? cancel_index + 1 : 0;

  // A 300-pixel label and three 80-pixel buttons (a 248-pixel row) give 300 + 48 + 32 = 380, and
  // the row starts at (380 - 248) / 2 = 66.
  const int client_width = std::max(row_width, label_->width() + 48) + 32;
  const int buttons_top = label_->y() + label_->height() + 15;
  int left = (client_width - row_width) / 2;
  for (auto* button : buttons_) {
    button->move(left, buttons_top);
    left += button->width() + kButtonGap;
  }
  setFixedSize(client_width, buttons_top + button_height + kMargin);
}

QString TMessageDialog::ClipboardText() const {
  const QString rule(27, QLatin1Char('-'));
  QString captions;
  for (const auto* button : buttons_) captions += WithoutMnemonics(button->text()) + QStringLiteral("   ");
  // Each caption is followed by three spaces, and the empty last element makes the joined text end
  // with a newline.
  return QStringList{rule, windowTitle(), rule, text_, rule, captions, rule, QString()}.join(QLatin1Char('\n'));
}

void TMessageDialog::reject() { done(cancel_result_); }

void TMessageDialog::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    // The key is consumed here, so QDialog never sees Ctrl+C.
    QApplication::beep();
    QGuiApplication::clipboard()->setText(ClipboardText());
    return;
  }
  QDialog::keyPressEvent(event);
}

QStringList MsgBoxCaptions(int preset) {
  switch (preset) {
    case kMsgPresetOk: return {QStringLiteral("确定")};
    case kMsgPresetExitCancel: return {QStringLiteral("退出"), QStringLiteral("取消")};
    case kMsgPresetDeleteCancel: return {QStringLiteral("删除"), QStringLiteral("取消")};
    case kMsgPresetOkCancel: return {QStringLiteral("确定"), QStringLiteral("取消")};
    case kMsgPresetCopyMoveCancel: return {QStringLiteral("复制"), QStringLiteral("移动"), QStringLiteral("取消")};
    case kMsgPresetClearCancel: return {QStringLiteral("清空"), QStringLiteral("取消")};
    case kMsgPresetSendCancel: return {QStringLiteral("发送"), QStringLiteral("取消")};
    case kMsgPresetResendCancel: return {QStringLiteral("重发"), QStringLiteral("取消")};
    case kMsgPresetYesNo: return {QStringLiteral("是"), QStringLiteral("否")};
    // An unknown preset gives no captions, so MsgBox passes -1 as the cancel index and Escape
    // returns 0.
    default: return {};
  }
}

int MsgBox(const QString& text, int preset, int icon, int default_number, QWidget* parent) {
  const QStringList captions = MsgBoxCaptions(preset);
  // The last button of every preset is its negative (or only) answer, so
  // that Escape or closing the window never deletes, sends or moves.
  return MessageDlgButtons(text, QStringLiteral("提示"), icon, static_cast<int>(captions.size()) - 1,
                           default_number, captions, parent);
}

int MessageDlgButtons(const QString& text, const QString& title, int icon, int cancel_index, int default_number,
                      const QStringList& captions, QWidget* parent) {
  return MessageDlgButtonsPos(text, title, icon, cancel_index, default_number, captions, -1, -1, parent);
}

int MessageDlgButtonsPos(const QString& text, const QString& title, int icon, int cancel_index,
                         int default_number, const QStringList& captions, int left, int top, QWidget* parent) {
  // exec returns the code handed to done: a button's 1-based number or the cancel result.
  TMessageDialog dialog(text, title, icon, cancel_index, default_number, captions, parent);
  PlaceWindow(&dialog, left, top);
  return dialog.exec();
}

}  // namespace quillon
