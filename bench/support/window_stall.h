// The window-thread stall probe: how long a user would have seen the window
// frozen while a bench drove a step through the real window.
//
// A precise timer on the window thread ticks every 5 ms; the probe keeps the
// longest gap between two ticks. Anything that holds the window thread (a
// query, a loop over a list, a model reset) shows as a gap as long as it
// held it. A bench starts the probe, starts the step, waits for the step's
// result with WaitInEventLoop (so that the probe goes on ticking), and
// reports LongestMs() against kStallGoalMs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace quillon::bench {

// The longest the window thread may be held by any step, in ms.
inline constexpr double kStallGoalMs = 100.0;

class WindowStallProbe {
 public:
  explicit WindowStallProbe(int interval_ms = 5) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }

  // Forgets what was seen and starts watching from now.
  void Start() {
    longest_ms_ = 0;
    clock_.start();
    last_ns_ = 0;
    timer_.start();
  }

  // Stops watching; the gap up to now counts.
  void Stop() {
    Tick();
    timer_.stop();
  }

  // The longest gap between two ticks since Start(), up to now.
  double LongestMs() const {
    if (!timer_.isActive()) return longest_ms_;
    return std::max(longest_ms_, static_cast<double>(clock_.nsecsElapsed() - last_ns_) / 1e6);
  }

 private:
  void Tick() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ms_ = std::max(longest_ms_, static_cast<double>(now - last_ns_) / 1e6);
    last_ns_ = now;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ns_ = 0;
  double longest_ms_ = 0;
};

// Runs the window thread's event loop until `done()` holds or `timeout_ms`
// passed; true when done. `done` is looked at every millisecond from the
// loop itself, so the window (and a running probe) is served meanwhile.
inline bool WaitInEventLoop(const std::function<bool()>& done, int timeout_ms = 600000) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(1);
  bool ok = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) {
      ok = true;
      loop.quit();
    }
  });
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return ok || done();
}

// Runs `step` with the probe watching until `done` holds and the window
// has painted; the longest stall of the window thread meanwhile. A step
// that never finishes clears `ok`.
inline double StallOf(WindowStallProbe& probe, const std::function<void()>& step, const std::function<bool()>& done,
                      bool& ok) {
  probe.Start();
  step();
  ok = WaitInEventLoop(done) && ok;
  QCoreApplication::processEvents();
  probe.Stop();
  return probe.LongestMs();
}

}  // namespace quillon::bench
