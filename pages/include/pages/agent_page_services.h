// What the pages that send through the personalised-send agent share: the
// provider side they call (checks, balance, liveness, the agent, the
// send-list files and signatures), the one-pass label filler, the word
// replacements, and the name of a new send's send-list file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"
#include "core/config/records.h"
#include "core/config/server_settings.h"
#include "core/send/appagent.h"
#include "core/services/account_queries.h"
#include "core/services/local_time.h"
#include "pages/sms_send_controller.h"

namespace quillon {

// A blacklist check's answer: passed, findings, or a failure (nothing
// found, the message says why).
struct TBlacklistCheck {
  bool Passed = false;
  std::string Message;
  std::string BlackNumbers;  // comma-separated
};
// A batched content check's answer.
struct TBatchedContentCheck {
  bool Passed = false;
  std::string Message;
  std::string Words;  // comma-separated; empty when the check failed
};

// The provider side of an agent page. The checks, the balance and the ping
// run off the window thread; the rest on it. A stop request on the token
// (the page is closing) ends the call at once.
struct TAgentPageServices {
  std::function<T3GInfo()> Login;
  std::function<TServerSettings()> Settings;
  TLocalClock Clock = LocalNow;
  std::function<TBlacklistCheck(std::stop_token, const std::vector<std::string>& numbers)> CheckBlacklist;
  std::function<TContentCheck(std::stop_token, const std::string& content)> CheckContent;
  std::function<TBatchedContentCheck(std::stop_token, const std::vector<std::string>& texts)> CheckContentBatched;
  std::function<TBalanceCheck(std::stop_token, std::int64_t message_count)> CheckBalance;
  std::function<bool(std::stop_token)> Ping;
  std::function<std::unique_ptr<TSMSAppagent>()> NewAgent;
  // The send-list file of a name ("sms" + time stamp).
  std::function<std::string(const std::string& name)> SendListPath;
  std::function<std::vector<std::string>()> LoadMarks;
  std::function<bool(const std::string& mark)> AddMark;
};

// Fills every text's labels "{name}" in one left-to-right pass: `value`
// gives a name's value, or null when the name is no label (the braces stay
// as written). A value is never scanned again, so a value holding a label
// stays as it is.
using TLabelValue = std::function<const std::string*(std::string_view name)>;
std::string FillLabels(std::string_view text, const TLabelValue& value);

// Every occurrence of `from` replaced (case-sensitive); an empty `from`
// changes nothing.
std::string ReplaceAllOf(std::string text, std::string_view from, std::string_view to);
// The words of a comma-separated list, trimmed, blanks left out.
std::vector<std::string> SplitWords(std::string_view words);
// The pairs applied in order.
std::string ApplyWordReplacements(std::string text, const std::vector<TSerWordInfo>& pairs);

// The send-list file of a new send: `path_of`("sms" + the time stamp),
// with "-2", "-3", ... after the stamp when an earlier send took the name,
// so that no two sends share one file.
std::string NewSendListPath(const std::function<std::string(const std::string& name)>& path_of,
                            const TLocalTime& now);

}  // namespace quillon
