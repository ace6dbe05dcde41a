// What widget tests share: acting on the modal windows a call opens, the
// way a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTextDocument>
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

// A cell whose text its column cuts off ("…") reads whole in its tooltip.
inline void ExpectWholeInTooltip(const QAbstractItemView& view, const QModelIndex& cell) {
  ASSERT_TRUE(cell.isValid());
  const QString whole = cell.data().toString();
  ASSERT_GT(view.fontMetrics().horizontalAdvance(whole), view.visualRect(cell).width())
      << whole.toStdString() << ": the text fits, nothing to show";
  QTextDocument tip;
  tip.setHtml(cell.data(Qt::ToolTipRole).toString());
  EXPECT_EQ(tip.toPlainText().toStdString(), whole.toStdString());
}

// Rests the mouse on `cell` as a user does: the tooltip that shows, or
// null when none does.
inline QWidget* RestOn(QAbstractItemView& view, const QModelIndex& cell) {
  const QPoint at = view.visualRect(cell).center();
  QHelpEvent rest(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &rest);
  QWidget* shown = nullptr;
  const bool up = QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QTipLabel") && w->isVisible()) shown = w;
    }
    return shown != nullptr;
  });
  return up ? shown : nullptr;
}

}  // namespace quillon::testing
