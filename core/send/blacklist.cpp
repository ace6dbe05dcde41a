#include "core/send/blacklist.h"

#include <exception>
#include <utility>

#include "core/config/error_log.h"
#include "core/services/action_codec.h"
#include "core/send/window_call.h"

namespace quillon {

std::vector<std::string> SplitDelimitedText(std::string_view text) {
  std::vector<std::string> items;
  auto separates = [](char c) { return c == ',' || static_cast<unsigned char>(c) <= ' '; };
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    while (i < n && separates(text[i])) ++i;
    if (i >= n) break;
    std::string item;
    if (text[i] == '"') {
      for (++i; i < n; ++i) {
        if (text[i] != '"') {
          item += text[i];
        } else if (i + 1 < n && text[i + 1] == '"') {
          item += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < n && !separates(text[i])) item += text[i++];
    }
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

// Queued callbacks reach the object through this; the destructor clears it
// (both on the window thread).
struct TSMSBlackList::Link {
  TSMSBlackList* owner = nullptr;
};

TSMSBlackList::TSMSBlackList(TSendEnv env, Dispatcher& dispatcher)
    : env_(std::move(env)), dispatcher_(dispatcher), link_(std::make_shared<Link>(Link{this})) {}

TSMSBlackList::~TSMSBlackList() {
  link_->owner = nullptr;
  StopThread();
}

void TSMSBlackList::StopThread() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void TSMSBlackList::SetNumbers(std::string_view text) {
  if (!text.empty()) numbers_ = SplitDelimitedText(text);
}

std::string TSMSBlackList::BuildRequest(std::string_view numbers, std::string_view operation) const {
  return BuildBlacklistXML(env_.Auth(), numbers, operation);
}

void TSMSBlackList::Start(std::string numbers, std::string operation) {
  // The old worker is joined first, so that its result cannot land in the
  // list of the new request.
  StopThread();
  numbers_.clear();
  if (operation != "query" && operation != "add" && operation != "delete") return;
  thread_ = std::jthread([this, numbers = std::move(numbers), operation = std::move(operation)](
                             std::stop_token stop) { Run(std::move(stop), numbers, operation); });
}

void TSMSBlackList::Run(std::stop_token stop, const std::string& numbers, const std::string& operation) {
  bool ok = false;
  std::string info;
  try {
    // A stop (the next request, or the program ending) ends the call at
    // once; its answer would be dropped anyway.
    const std::string reply = env_.Bind(stop)->DoAction(410, BuildRequest(numbers, operation));
    std::string code;
    ParseResultInfo(reply, code, info);
    ok = code == "100";
  } catch (const std::exception& e) {
    // A call ended by a stop is no error of the provider's.
    if (!stop.stop_requested()) WriteErrorLog(std::string("黑名单操作 ") + operation + ": " + e.what());
  }
  std::shared_ptr<Link> link = link_;
  if (!ok) {
    detail::RunOnWindow(dispatcher_, stop, [link] {
      if (link->owner && link->owner->on_failed_) link->owner->on_failed_();
    });
    return;
  }
  if (operation == "query") {
    std::vector<std::string> list = info.empty() ? std::vector<std::string>{} : SplitDelimitedText(info);
    detail::RunOnWindow(dispatcher_, stop, [link, list = std::move(list)] {
      if (!link->owner) return;
      link->owner->numbers_ = list;
      if (link->owner->on_queried_) link->owner->on_queried_(list);
    });
  } else {
    const bool added = operation == "add";
    detail::RunOnWindow(dispatcher_, stop, [link, numbers, added] {
      if (!link->owner) return;
      const NumbersCallback& fn = added ? link->owner->on_added_ : link->owner->on_deleted_;
      if (fn) fn(numbers);
    });
  }
}

}  // namespace quillon
