// What the frameless windows of this folder share: their own edge and title
// band, and the drag by the title that the window manager carries out.
#pragma once

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

namespace quillon {

// The bold title of the band.
inline QLabel* TitleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// The band's close button "×".
inline QToolButton* BarCloseButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(QStringLiteral("×"));
  button->setAutoRaise(true);
  button->setToolTip(QStringLiteral("关闭"));
  return button;
}

inline void PaintTitleBand(QWidget& window, int band_bottom) {
  QPainter painter(&window);
  painter.fillRect(window.rect(), window.palette().window());
  painter.fillRect(QRect(0, 0, window.width(), band_bottom), QColor(0xDD, 0xE8, 0xF5));
  painter.setPen(QColor(0x6A, 0x8C, 0xB8));
  painter.drawRect(window.rect().adjusted(0, 0, -1, -1));
}

// The move command on the caption. Where the platform lets no window place
// itself (Wayland without the request, offscreen) nothing happens.
inline void StartTitleDrag(QWidget& window) {
  if (QWindow* handle = window.windowHandle()) handle->startSystemMove();
}

// A left-button press starts the drag and is taken; false for any other
// event.
inline bool DragOnLeftPress(QWidget& window, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
    return false;
  }
  StartTitleDrag(window);
  event->accept();
  return true;
}

}  // namespace quillon
