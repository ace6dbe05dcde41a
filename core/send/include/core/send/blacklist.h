// The client of the provider's enterprise blacklist (action 410): one
// object for the process; each request (query, add, delete) runs on a
// worker of its own and reports on the window thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/send/send_env.h"
#include "core/ui/dispatcher.h"

namespace quillon {

// Items of a delimited text: commas and blanks separate, double quotes
// group (a doubled quote inside quotes is one quote); empty items are left
// out.
std::vector<std::string> SplitDelimitedText(std::string_view text);

class TSMSBlackList {
 public:
  using ListCallback = std::function<void(const std::vector<std::string>& numbers)>;
  using NumbersCallback = std::function<void(const std::string& numbers)>;
  using FailCallback = std::function<void()>;

  TSMSBlackList(TSendEnv env, Dispatcher& dispatcher);
  ~TSMSBlackList();  // StopThread
  TSMSBlackList(const TSMSBlackList&) = delete;
  TSMSBlackList& operator=(const TSMSBlackList&) = delete;

  // The callbacks run on the window thread; one not set is skipped.
  void SetOnQueried(ListCallback fn) { on_queried_ = std::move(fn); }
  void SetOnAdded(NumbersCallback fn) { on_added_ = std::move(fn); }
  void SetOnDeleted(NumbersCallback fn) { on_deleted_ = std::move(fn); }
  void SetOnFailed(FailCallback fn) { on_failed_ = std::move(fn); }

  // Ends the previous request (its call under way ends at once), clears
  // the list and starts `operation` ("query", "add" or "delete"); any other
  // operation runs nothing.
  void Start(std::string numbers, std::string operation);
  std::string BuildRequest(std::string_view numbers, std::string_view operation) const;
  // Asks the worker to stop, which ends its provider call at once, and
  // joins it; its pending callback is dropped.
  void StopThread();

  // Window thread: a non-empty text replaces the list.
  void SetNumbers(std::string_view text);
  // The numbers of the last successful query (window thread).
  const std::vector<std::string>& Numbers() const { return numbers_; }

 private:
  struct Link;
  void Run(std::stop_token stop, const std::string& numbers, const std::string& operation);

  TSendEnv env_;
  Dispatcher& dispatcher_;
  std::shared_ptr<Link> link_;
  std::vector<std::string> numbers_;
  ListCallback on_queried_;
  NumbersCallback on_added_;
  NumbersCallback on_deleted_;
  FailCallback on_failed_;
  std::jthread thread_;
};

}  // namespace quillon
