/*
 * Tells whether a string is a web address and opens such addresses with the desktop's browser.
 * When opening fails, it builds a warning dialog that holds the trimmed address in a read-only
 * field, with a button that copies it. OpenWebLinkOrTell joins these steps: it calls an opener,
 * OpenWebLink unless another is given, and shows the dialog modally only if that opener fails.
 * Every check and every display uses the address with blanks trimmed from both ends.
 */
#include "gui/links.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/config/strings.h"

namespace quillon {

bool IsWebLink(std::string_view url) {
  url = Trim(url);
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() > scheme.size() && EqualsIgnoringAsciiCase(url.substr(0, scheme.size()), scheme)) {
      const char first = url[scheme.size()];
      return first != '/' && first != '?' && first != '#' && !IsBlankByte(first);
    }
  }
  return false;
}

bool OpenWebLink(std::string_view url) {
  if (!IsWebLink(url)) return false;
  const std::string_view text = Trim(url);
  // Tolerant parsing accepts loosely written addresses, and an invalid result is never passed to
  // the desktop.
  const QUrl link(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::TolerantMode);
  return link.isValid() && QDesktopServices::openUrl(link);
}

std::unique_ptr<QDialog> CreateLinkNotOpenedBox(std::string_view url, QWidget* parent) {
  // With no parent given, the box goes on the active window; the caller owns the box, and every
  // widget below is its child and is deleted with it.
  auto box = std::make_unique<QDialog>(parent ? parent : QApplication::activeWindow());
  box->setObjectName(QStringLiteral("LinkNotOpenedBox"));
  box->setWindowTitle(QStringLiteral("提示"));
  const std::string_view trimmed = Trim(url);
  const QString address = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));

  auto* icon = new QLabel(box.get());
  const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
  icon->setPixmap(box->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, box.get()).pixmap(side, side));
  icon->setAlignment(Qt::AlignTop);
  auto* text = new QLabel(QString::fromUtf8(kLinkNotOpenedText), box.get());
  text->setObjectName(QStringLiteral("lblLinkText"));
  auto* field = new QLineEdit(address, box.get());
  field->setObjectName(QStringLiteral("edtLink"));
  field->setReadOnly(true);
  // A portal link shows whole; a longer one (a status page names every
  // message of the send) scrolls in the field.
  constexpr int kMostFieldWidth = 800;
  // The field is the address's width plus 16 pixels, at most 800; an address 500 pixels wide gets
  // 516.
  field->setMinimumWidth(std::min(field->fontMetrics().horizontalAdvance(address) + 16, kMostFieldWidth));
  field->setCursorPosition(0);
  // The caret at 0 keeps the start of the address in sight, and selecting everything readies it
  // for Ctrl+C.
  field->selectAll();
  auto* copy = new QPushButton(QStringLiteral("复制网址"), box.get());
  copy->setObjectName(QStringLiteral("btnCopyLink"));
  copy->setAutoDefault(false);
  auto* ok = new QPushButton(QStringLiteral("确定"), box.get());
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  // The field is the connection's context, so the handler goes away with it; after the copy the
  // text is selected again and the button says it was copied.
  QObject::connect(copy, &QPushButton::clicked, field, [field, copy] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(field->text());
    field->selectAll();
    copy->setText(QStringLiteral("已复制"));
  });
  QDialog* dialog = box.get();
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);

  auto* words = new QVBoxLayout;
  words->addWidget(text);
  words->addWidget(field);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(8);
  top->addLayout(words, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(copy);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(top);
  layout->addLayout(buttons);
  field->setFocus();
  return box;
}

bool OpenWebLinkOrTell(std::string_view url, QWidget* parent, const std::function<bool(std::string_view)>& open) {
  if (open ? open(url) : OpenWebLink(url)) return true;
  // The dialog is a temporary that runs modally and is destroyed once exec returns; the result is
  // false whatever the user did in it.
  CreateLinkNotOpenedBox(url, parent)->exec();
  return false;
}

}  // namespace quillon
