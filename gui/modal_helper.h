// Test helper: acts on the modal window that a call opens, the way a user
// would, while the call waits in its own event loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quillon::testing {

// Runs `act` on the first modal window that appears while `call` runs, and
// returns what `call` returned.
template <class Call>
auto WithModal(std::function<void(QWidget*)> act, Call call) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(1);
  QObject::connect(timer.get(), &QTimer::timeout, [t = timer.get(), act] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
      t->stop();
      act(modal);
    }
  });
  timer->start();
  return call();
}

// The modal window as the class the test expects it to be (a test failure
// and nullptr otherwise).
template <class Window>
Window* ModalAs(QWidget* modal) {
  auto* window = dynamic_cast<Window*>(modal);
  EXPECT_NE(window, nullptr) << "another window is modal";
  return window;
}

}  // namespace quillon::testing
