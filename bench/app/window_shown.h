// How both programs of bench_app say that their window is on the screen:
// the same wait for the window to be exposed, then "shown" on standard
// output. Qt Widgets only, so that the yardstick links nothing else.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace quillon::bench {

inline void SayWhenShown(QWidget& window) {
  QDeadlineTimer deadline(20000);
  while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
    if (deadline.hasExpired()) std::_Exit(3);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window.windowHandle() || !window.windowHandle()->isExposed()) QThread::msleep(1);
  }
  if (::write(STDOUT_FILENO, "shown\n", 6) != 6) std::_Exit(3);
}

}  // namespace quillon::bench
