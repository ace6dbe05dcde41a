// The window thread's end of the core's Dispatcher: closures that workers
// post run in the Qt event loop of the thread that created the dispatcher.
#pragma once

#include <QObject>

#include <memory>

#include "core/ui/dispatcher.h"

namespace quillon {

class QtDispatcher final : public Dispatcher {
 public:
  // Create on the window thread (the one running the event loop).
  QtDispatcher();
  // Closures still queued are dropped without running; a worker waiting in
  // Invoke for one of them gets std::future_error (broken_promise) instead
  // of waiting for ever. Stop the workers before destroying the dispatcher.
  ~QtDispatcher() override;

  // Queues `fn` for the window thread. An exception that escapes `fn` is
  // written to Error.Log; the event loop goes on.
  void Post(std::function<void()> fn) override;
  // Runs `fn` on the window thread and waits for it; an exception from
  // `fn` is thrown again in the caller. On the window thread, runs it at once.
  void Invoke(std::function<void()> fn) override;

 private:
  std::unique_ptr<QObject> receiver_;
};

}  // namespace quillon
