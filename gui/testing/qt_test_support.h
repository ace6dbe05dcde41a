// What widget tests share: acting on the modal windows a call opens, the
// way a user would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

#include "gui/input_box.h"
#include "gui/msg_box.h"

namespace quillon::testing {

// Acts on the modal windows that `call` opens, one act per window in turn;
// `seen` gets the text of each message dialog.
template <class Call>
auto WithModals(std::deque<std::function<void(QWidget*)>> acts, Call call, QStringList* seen = nullptr) {
  QTimer timer;
  QPointer<QWidget> last;  // null again once it is gone, whatever comes at its address
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == last.data() || acts.empty()) return;
    last = modal;
    if (auto* box = dynamic_cast<TMessageDialog*>(modal); box && seen) *seen << box->MessageLabel()->text();
    auto act = std::move(acts.front());
    acts.pop_front();
    act(modal);
  });
  timer.start();
  auto result = call();
  EXPECT_TRUE(acts.empty()) << acts.size() << " windows expected did not open";
  return result;
}

// Closes, `ms` after its start, every modal window still open and records
// the text of each message dialog among them: a window that waits for an
// answer the test does not give fails the test instead of hanging it.
class ModalWatchdog {
 public:
  explicit ModalWatchdog(int ms) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* previous = nullptr;
      while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == previous) break;
        previous = modal;
        if (auto* box = dynamic_cast<TMessageDialog*>(modal)) left_open_ << box->MessageLabel()->text();
        else left_open_ << modal->windowTitle();
        modal->close();
      }
    });
    timer_.start(ms);
  }
  const QStringList& LeftOpen() const { return left_open_; }

 private:
  QTimer timer_;
  QStringList left_open_;
};

inline void Escape(QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }

// Types `text` into the input box (InputBox) and confirms it.
inline std::function<void(QWidget*)> AnswerInput(const QString& text) {
  return [text](QWidget* w) {
    auto* form = dynamic_cast<TfrmSmsInputForm*>(w);
    ASSERT_NE(form, nullptr) << "another window is modal";
    QTest::keyClicks(form->edtInput, text);
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
  };
}

// The first button of a message dialog ("确定", "退出", ...).
inline void PressFirst(QWidget* w) {
  auto* box = dynamic_cast<TMessageDialog*>(w);
  ASSERT_NE(box, nullptr) << "another window is modal";
  QTest::mouseClick(box->Buttons().front(), Qt::LeftButton);
}

}  // namespace quillon::testing
