// The content and blacklist checks over long lists: the list goes to the
// provider in slices small enough for one request, one slice after another
// on the calling thread, and the findings of every slice are merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/server_settings.h"
#include "core/services/account_queries.h"
#include "core/send/send_env.h"
#include "core/ui/dispatcher.h"

namespace quillon {

inline constexpr std::size_t kContentSliceLines = 150;
inline constexpr std::size_t kBlacklistSliceNumbers = 5000;

// One online check of one slice: true when the provider found nothing;
// otherwise `code` is its result code and `found` its comma-separated
// findings (301: illegal words, 302: blacklisted numbers). May throw.
using TSliceCheck = std::function<bool(std::string_view slice, std::string& found, int& code)>;

// The text one content slice sends: the lines separated by empty lines,
// trimmed as a whole.
std::string ContentSliceText(const std::vector<std::string>& lines, std::size_t first, std::size_t count);

// True when no slice holds an illegal word. False with `words` (sorted,
// each once, comma-separated) and state 0 when some do; false with empty
// `words` and state -1 when a check failed, after which no further slice
// is sent. `state` is left alone on success. A stop request sends no
// further slice and counts as a failed check.
bool CheckContentBatched(const TSliceCheck& check, const TServerSettings& contact,
                         const std::vector<std::string>& texts, std::string& words, std::string& message,
                         int& state, std::stop_token stop = {});
// True when no number is blacklisted; false with `black_numbers` (sorted,
// each once, comma-separated) when some are; false with nothing found when
// a check failed (or was stopped), after which no further slice is sent.
bool CheckBlacklistBatched(const TSliceCheck& check, const TServerSettings& contact,
                           const std::vector<std::string>& numbers, std::string& message,
                           std::string& black_numbers, std::stop_token stop = {});

// The environment whose service calls end at once on a stop request of
// `stop` (as well as on its own); the worker that runs the checks passes
// its token, so that closing the window never waits for the network.
TSendEnv StoppableEnv(TSendEnv env, std::stop_token stop);

// The provider's checks (content: action 300, not a WAP push; blacklist:
// action 400) over the environment's binding; each call ends at once on a
// stop request of `stop`.
TSliceCheck ContentSliceCheck(const TSendEnv& env, std::stop_token stop = {});
TSliceCheck BlacklistSliceCheck(const TSendEnv& env, std::stop_token stop = {});
bool CheckContentBatched(const TSendEnv& env, const std::vector<std::string>& texts, std::string& words,
                         std::string& message, int& state, std::stop_token stop = {});
bool CheckBlacklistBatched(const TSendEnv& env, const std::vector<std::string>& numbers, std::string& message,
                           std::string& black_numbers, std::stop_token stop = {});

// The balance check (CheckSendBalance) over the environment's account and
// time-outs; a stop request of `stop`, or of the time-outs' own token, ends
// the call at once.
TBalanceCheck CheckSendBalance(const TSendEnv& env, std::string_view module_id, std::int64_t message_count,
                               std::stop_token stop);

// Runs one check at a time off the window thread: the status text is shown
// when it starts and cleared before its answer arrives on the window thread
// through the dispatcher. An answer that arrives after the runner is gone
// is dropped; the destructor raises the worker's stop token (a call that
// takes it ends at once) and waits for the worker.
class TOffThreadCheck {
 public:
  using StatusFn = std::function<void(const std::string&)>;
  TOffThreadCheck(Dispatcher& dispatcher, StatusFn show_status)
      : dispatcher_(dispatcher), show_status_(std::move(show_status)), alive_(std::make_shared<bool>(true)) {}
  ~TOffThreadCheck() {
    *alive_ = false;
    if (worker_.joinable()) {
      worker_.request_stop();
      worker_.join();
    }
  }
  TOffThreadCheck(const TOffThreadCheck&) = delete;
  TOffThreadCheck& operator=(const TOffThreadCheck&) = delete;

  bool Busy() const { return busy_; }

  // Refused (false) while an earlier check is under way. `work` gets the
  // worker's stop token: pass it to every provider call. There is no
  // overload without it: work that cannot be ended would hold the window's
  // close for as long as the provider keeps its reply.
  template <typename R>
  bool Run(const std::string& status, std::function<R(std::stop_token)> work, std::function<void(R)> done) {
    if (busy_) return false;
    // The previous worker has posted its answer: joining only waits for it to end.
    if (worker_.joinable()) worker_.join();
    busy_ = true;
    if (show_status_) show_status_(status);
    std::weak_ptr<bool> alive = alive_;
    worker_ = std::jthread([this, alive, work = std::move(work), done = std::move(done)](std::stop_token stop) mutable {
      R result = work(stop);
      dispatcher_.Post([this, alive, done = std::move(done), result = std::move(result)]() mutable {
        auto held = alive.lock();
        if (!held || !*held) return;
        busy_ = false;
        if (show_status_) show_status_({});
        done(std::move(result));
      });
    });
    return true;
  }

 private:
  Dispatcher& dispatcher_;
  StatusFn show_status_;
  std::shared_ptr<bool> alive_;  // both read and written on the window thread only
  bool busy_ = false;
  std::jthread worker_;
};

}  // namespace quillon
