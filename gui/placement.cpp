/*
 * Places a window at given coordinates, or centres it in the usable area of its parent's screen
 * (else the primary screen) when either coordinate is -1.
 */
#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quillon {

void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->parentWidget() ? window->parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // For example, an area at 0,0 of 1920x1040 and a window of 800x600 give the position (560, 220).
  window->move(area.x() + (area.width() - window->width()) / 2, area.y() + (area.height() - window->height()) / 2);
}

void PlaceWindow(QWidget* window, int left, int top) {
  if (left == -1 || top == -1) {
    CentreOnScreen(window);
  } else {
    window->move(left, top);
  }
}

}  // namespace quillon
