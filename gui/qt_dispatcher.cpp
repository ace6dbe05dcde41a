#include "gui/qt_dispatcher.h"

#include <QMetaObject>
#include <QThread>

#include <future>

#include "core/config/error_log.h"

namespace quillon {

QtDispatcher::QtDispatcher() : receiver_(std::make_unique<QObject>()) {}

QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      receiver_.get(),
      [fn = std::move(fn)] {
        try {
          fn();
        } catch (const std::exception& e) {
          WriteErrorLog(std::string("窗口线程任务失败: ") + e.what());
        } catch (...) {
          WriteErrorLog("窗口线程任务失败");
        }
      },
      Qt::QueuedConnection);
}

void QtDispatcher::Invoke(std::function<void()> fn) {
  if (QThread::currentThread() == receiver_->thread()) {
    fn();
    return;
  }
  // A promise rather than a blocking queued call: if the queued closure is
  // dropped (the dispatcher went away), the promise breaks and the caller
  // stops waiting.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  QMetaObject::invokeMethod(
      receiver_.get(),
      [fn = std::move(fn), done] {
        try {
          fn();
          done->set_value();
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      },
      Qt::QueuedConnection);
  finished.get();
}

}  // namespace quillon
