/*
 * Checks a send list against the provider in fixed-size slices: content texts in one pass,
 * recipient numbers in another. The findings of every slice are merged into one sorted set that
 * holds each item once. CheckSlice runs one slice through a TSliceCheck and sorts its answer into
 * clean, found or failed. The first failed slice, or a stop request seen before any slice, ends
 * the whole run with a failure message plus the provider contact lines. The env overloads wrap the
 * online checks as TSliceCheck callables whose service binding obeys the worker's stop token, and
 * CheckSendBalance lets either the worker's token or the environment's own end the balance call.
 */
#include "core/send/batched_checks.h"

#include <algorithm>
#include <exception>
#include <set>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/send/appagent.h"

namespace quillon {
namespace {

// The failure texts end with a colon because ProviderContactLines(contact) is appended to them at
// the point of failure.
const char kContentFailure[] =
    "短信内容检测异常,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:";
const char kBlacklistFailure[] =
    "网络超时,黑名单检测失败,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:";
const char kEmptyList[] = "请确认您的发送列表！";

// The comma-separated items of a reply, trimmed, into the set.
void AddCommaItems(std::string_view text, std::set<std::string>& into) {
  // Example: "a, b,,a" adds "a" and "b"; blank items are dropped, and the set keeps each item
  // once, in byte order.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty()) into.emplace(item);
    // For the last item comma is npos, and npos + 1 wraps to zero, so without this break text
    // would never shrink and the loop would not end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

// Joins in set order, so the text is sorted and comma-separated with no trailing comma; an empty
// set gives an empty string.
std::string CommaText(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

enum class SliceOutcome { kClean, kFound, kFailed };

// One slice through the check: findings with `finding_code` are added to
// `found`; any other refusal or an exception is a failure.
SliceOutcome CheckSlice(const TSliceCheck& check, std::string_view slice, int finding_code,
                        std::set<std::string>& found) {
  std::string items;
  int code = 0;
  try {
    // A true return means the slice passed; items and code are then ignored.
    if (check(slice, items, code)) return SliceOutcome::kClean;
  } catch (const std::exception&) {
    return SliceOutcome::kFailed;
  }
  // A refusal with the finding code counts as a finding even when its item list is empty; any
  // other code fails the slice.
  if (code != finding_code) return SliceOutcome::kFailed;
  AddCommaItems(items, found);
  return SliceOutcome::kFound;
}

// Without a Settings function, the contact lines are built from default-constructed settings.
TServerSettings SettingsOf(const TSendEnv& env) { return env.Settings ? env.Settings() : TServerSettings{}; }

}  // namespace

// Joins lines[first, min(size, first + count)) with an empty line (CR LF CR LF) between
// neighbours, then trims only the ends of the joined text; a first past the end yields an empty
// string.
std::string ContentSliceText(const std::vector<std::string>& lines, std::size_t first, std::size_t count) {
  std::string text;
  const std::size_t end = std::min(lines.size(), first + count);
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) text += "\r\n\r\n";
    text += lines[i];
  }
  return std::string(Trim(text));
}

bool CheckContentBatched(const TSliceCheck& check, const TServerSettings& contact,
                         const std::vector<std::string>& texts, std::string& words, std::string& message,
                         int& state, std::stop_token stop) {
  // words is cleared up front so that a failed or clean run never leaves an earlier result; state,
  // by contrast, is left untouched on a clean run.
  words.clear();
  if (texts.empty()) {
    state = -1;
    message = kEmptyList;
    return false;
  }
  // The slice count rounds up: with 150-line slices, 451 texts give 4 slices of 150, 150, 150 and
  // 1.
  const auto slices = static_cast<std::size_t>(
      CeilDiv(static_cast<long long>(texts.size()), static_cast<long long>(kContentSliceLines)));
  std::set<std::string> found;
  for (std::size_t s = 0; s < slices; ++s) {
    const std::string slice = ContentSliceText(texts, s * kContentSliceLines, kContentSliceLines);
    // The stop token is checked before each slice, so a stop ends the run as a failure without
    // making another provider call.
    if (stop.stop_requested() || CheckSlice(check, slice, 301, found) == SliceOutcome::kFailed) {
      state = -1;
      message = kContentFailure + ProviderContactLines(contact);
      return false;
    }
  }
  if (found.empty()) {
    message = "内容检测未发现问题!";
    return true;
  }
  // Words are published only after every slice has passed, so findings gathered before a failed
  // slice are dropped.
  words = CommaText(found);
  state = 0;
  message = "您发送的列表内容中含有非法词语\"" + words + "\"!";
  return false;
}

bool CheckBlacklistBatched(const TSliceCheck& check, const TServerSettings& contact,
                           const std::vector<std::string>& numbers, std::string& message,
                           std::string& black_numbers, std::stop_token stop) {
  black_numbers.clear();
  if (numbers.empty()) {
    message = kEmptyList;
    return false;
  }
  // Same rounding as for texts: 10001 numbers in 5000-number slices make 3 slices.
  const auto slices = static_cast<std::size_t>(
      CeilDiv(static_cast<long long>(numbers.size()), static_cast<long long>(kBlacklistSliceNumbers)));
  std::set<std::string> found;
  for (std::size_t s = 0; s < slices; ++s) {
    const std::size_t first = s * kBlacklistSliceNumbers;
    const std::size_t end = std::min(numbers.size(), first + kBlacklistSliceNumbers);
    // A slice is its numbers in list order, comma-joined with no trailing comma.
    std::string slice;
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) slice += ',';
      slice += numbers[i];
    }
    if (stop.stop_requested() || CheckSlice(check, slice, 302, found) == SliceOutcome::kFailed) {
      message = kBlacklistFailure + ProviderContactLines(contact);
      return false;
    }
  }
  if (found.empty()) {
    message = "黑名单检查未发现问题！";
    return true;
  }
  black_numbers = CommaText(found);
  message = "您的发送列表中有黑名单号码！";
  return false;
}

TSendEnv StoppableEnv(TSendEnv env, std::stop_token stop) {
  // The checks bind without a token of their own, so the worker's token is
  // handed to whatever binding the environment has (a test's included).
  if (!stop.stop_possible()) return env;
  // The copy is taken before BindService is replaced, so the new binding calls Bind on the old
  // environment and does not call itself. The token the binding is handed is ignored in favour of
  // stop.
  TSendEnv plain = env;
  env.BindService = [plain = std::move(plain), stop = std::move(stop)](std::stop_token) { return plain.Bind(stop); };
  return env;
}

TSliceCheck ContentSliceCheck(const TSendEnv& env, std::stop_token stop) {
  // The online check's message is discarded; only the found items and the code reach CheckSlice.
  return [env = StoppableEnv(env, std::move(stop))](std::string_view slice, std::string& found, int& code) {
    std::string message;
    return CheckContentOnline(env, slice, found, message, code, false);
  };
}

TSliceCheck BlacklistSliceCheck(const TSendEnv& env, std::stop_token stop) {
  return [env = StoppableEnv(env, std::move(stop))](std::string_view slice, std::string& found, int& code) {
    std::string message;
    return CheckBlacklistOnline(env, slice, found, message, code);
  };
}

bool CheckContentBatched(const TSendEnv& env, const std::vector<std::string>& texts, std::string& words,
                         std::string& message, int& state, std::stop_token stop) {
  return CheckContentBatched(ContentSliceCheck(env, stop), SettingsOf(env), texts, words, message, state, stop);
}

bool CheckBlacklistBatched(const TSendEnv& env, const std::vector<std::string>& numbers, std::string& message,
                           std::string& black_numbers, std::stop_token stop) {
  return CheckBlacklistBatched(BlacklistSliceCheck(env, stop), SettingsOf(env), numbers, message, black_numbers,
                               stop);
}

TBalanceCheck CheckSendBalance(const TSendEnv& env, std::string_view module_id, std::int64_t message_count,
                               std::stop_token stop) {
  TSoapTimeouts timeouts = env.Timeouts;
  // call reads timeouts by reference, so it sees the Stop token set below.
  auto call = [&] { return CheckSendBalance(env.Settings(), env.Auth(), module_id, message_count, timeouts); };
  // When the environment carries no stoppable token, the worker's token is used directly.
  if (!timeouts.Stop.stop_possible()) {
    timeouts.Stop = std::move(stop);
    return call();
  }
  // Either token ends the call: the worker's, or the one the environment
  // carries already.
  std::stop_source either;
  auto relay = [&either] { either.request_stop(); };
  // A std::stop_callback runs relay at once if its token already has a stop requested. It
  // deregisters when it goes out of scope at return, so both relays last exactly as long as the
  // call.
  std::stop_callback by_worker(stop, relay);
  std::stop_callback by_owner(timeouts.Stop, relay);
  timeouts.Stop = either.get_token();
  return call();
}

}  // namespace quillon
