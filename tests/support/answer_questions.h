// For window tests whose questions come at moments a test does not choose
// (a send's confirmation after its checks, a question the page asks on a
// click made meanwhile): presses the first button of every message dialog
// that comes up ("发送", "确定", "清空"), and keeps its text.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "gui/msg_box.h"
#include "qt_test_support.h"

namespace quillon::testing {

class AnswerEveryQuestion {
 public:
  AnswerEveryQuestion() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == last_.data()) return;
      last_ = box;
      seen_ << box->MessageLabel()->text();
      PressFirst(box);
    });
    timer_.start();
  }
  AnswerEveryQuestion(const AnswerEveryQuestion&) = delete;
  AnswerEveryQuestion& operator=(const AnswerEveryQuestion&) = delete;

  const QStringList& Seen() const { return seen_; }

 private:
  QTimer timer_;
  QPointer<QWidget> last_;
  QStringList seen_;
};

}  // namespace quillon::testing
