/*
 * Runs the main window's timed start-up and delivers numbers handed over from outside, reaching
 * the window only through the Services callbacks it is given. Showing the window starts Timer1,
 * whose one-shot handler enables navigation and asks for the balance. The first balance answer
 * starts the notify and status timers and tries the command-line hand-off once. Hand-offs from
 * messages, the command line and callers queue in waiting_. They land in arrival order only while
 * navigation is enabled, nothing holds them and no landing is under way, so NavigationEnabled()
 * must be called again whenever that changes.
 */
#include "app/main_timers.h"

#include <charconv>
#include <system_error>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "platform/encoding.h"
#include "platform/file_io.h"

namespace quillon {

// Parses the whole text as a decimal int with an optional leading '+'; empty text, leading spaces
// or trailing characters give 2. So "01" gives 1, " 1" and "1a" give 2, and "3" gives 3, which
// OnBalance then ignores.
int BalanceLevel(std::string_view level) {
  int value = 0;
  const char* first = level.data();
  const char* last = level.data() + level.size();
  if (!level.empty() && level.front() == '+') ++first;  // "+1" is a number too
  const auto [end, error] = std::from_chars(first, last, value);
  if (level.empty() || error != std::errc() || end != last) return 2;
  return value;
}

// Plain string comparison, so days order correctly only when both share one fixed-width,
// year-first form. An empty stored value is always due, and "0" sorts before any day starting with
// a higher digit.
bool DayDue(std::string_view stored, std::string_view today) { return stored.empty() || stored < today; }

// Only commas become line breaks; existing breaks and empty items stay, so "138\r\n139,,140"
// becomes "138\r\n139\n\n140".
std::string NumbersToLines(std::string_view numbers) {
  std::string lines(numbers);
  for (char& c : lines) {
    if (c == ',') c = '\n';
  }
  return lines;
}

std::string NoRightsText(std::string_view phone, std::string_view website) {
  std::string text = "您的短信和彩信权限均未开通，请与您的管理员联系或与我们联系: ";
  text += phone;
  text += " ";
  text += website;
  text += "。";
  return text;
}

// count is the number of non-blank numbers found by Land; the text uses \r\n line breaks.
std::string HandOffKeepQuestion(long long count) {
  return "当前无法打开“短信发送”页面，转来的" + std::to_string(count) +
         "个号码未能填入发送列表。\r\n是否保留这些号码，待页面可以打开时再填入？\r\n(选择“否”将放弃这些号码)";
}

TMainTimers::TMainTimers(Services services, TMainTimerIntervals intervals)
    : s_(std::move(services)), intervals_(intervals) {}

void TMainTimers::Message(const char* text) const {
  if (s_.MsgBox) s_.MsgBox(text);
}

bool TMainTimers::IsDayDue(std::string_view section, std::string_view key) const {
  return DayDue(s_.ReadUserConfig(section, key), s_.Today());
}

// Only Timer1 starts here; the other two timers wait for the first balance answer.
void TMainTimers::WindowShown() { s_.StartTimer(TMainTimer::kTimer1, intervals_.Timer1); }

void TMainTimers::WindowClosed() {
  s_.StopTimer(TMainTimer::kTimer1);
  s_.StopTimer(TMainTimer::kTimerNotify);
  s_.StopTimer(TMainTimer::kTimerSMSStatus);
}

// Timer1 stops itself before the start-up work, so this runs once per WindowShown.
void TMainTimers::OnTimer1() {
  s_.StopTimer(TMainTimer::kTimer1);
  if (IsDayDue("3GAssistant", "Assistant") && s_.ShowAssistant) s_.ShowAssistant();
  s_.SetNavigationEnabled(true);
  if (s_.ShowContentLimits) s_.ShowContentLimits();
  StartBalanceCheck();
}

// The caption shows the asking text at once. The answer comes back through the callback into
// OnBalance on this object, which must therefore outlive the balance thread.
void TMainTimers::RefreshBalance() {
  s_.SetBalanceText(kBalanceAsking);
  s_.StartBalanceThread([this](const TUserBalance& balance) { OnBalance(balance); });
}

// Without send rights no thread starts, and OnBalance is never reached from here, so the later
// timers and the command-line hand-off stay off.
void TMainTimers::StartBalanceCheck() {
  if (s_.HasSendRights()) RefreshBalance();
  else s_.SetBalanceText(s_.NoRightsText());
}

void TMainTimers::ShowLowBalanceNotice(const std::string& text) {
  if (s_.ShowLowBalanceNotice) s_.ShowLowBalanceNotice(text);
  // The latch is set even when no popup callback exists, so later low answers show nothing.
  low_balance_shown_ = true;
}

void TMainTimers::OnBalance(const TUserBalance& balance) {
  // An empty notice leaves the previous caption in place.
  if (!balance.NoticeText.empty()) s_.SetBalanceText(balance.NoticeText);
  switch (BalanceLevel(balance.NoticeLevel)) {
    case 0:
      s_.ShowBalanceIcon(true);
      break;
    case 1:
      // Level 1 leaves the icon alone. It shows the trimmed caption at most once per object, and
      // only when the BalanceNotice day is due.
      if (!low_balance_shown_ && IsDayDue("BalanceNotice", "Notice")) {
        ShowLowBalanceNotice(std::string(Trim(s_.BalanceText())));
      }
      break;
    case 2:
      s_.ShowBalanceIcon(false);
      break;
    default:
      break;
  }
  // Only the first answer starts the notify and status timers and checks the assistant day. Later
  // answers update only the text, the icon and the updater.
  if (first_balance_count_ == 0) {
    s_.StartTimer(TMainTimer::kTimerNotify, intervals_.TimerNotify);
    s_.StartTimer(TMainTimer::kTimerSMSStatus, intervals_.TimerSMSStatus);
    if (IsDayDue("3GAssistant", "Assistant") && s_.ShowAssistant) s_.ShowAssistant();
    ++first_balance_count_;
  }
  // Tried once, at the first answer, unless an add-in hand-off has already set start_mode_done_.
  if (!start_mode_done_) {
    RunCommandLineHandOff();
    start_mode_done_ = true;
  }
  if (s_.StartUpdateChecker) s_.StartUpdateChecker();
}

// One-shot as well; the due check and the notice both run in the completion callback of the
// day-notice thread.
void TMainTimers::OnTimerNotify() {
  s_.StopTimer(TMainTimer::kTimerNotify);
  s_.StartDayNoticeThread([this] {
    if (IsDayDue("3GNotice", "Notice") && s_.ShowDayNotice) s_.ShowDayNotice();
  });
}

// Keeps running. Each tick starts a query only when nothing is refreshing or sending and there are
// undealt tasks.
void TMainTimers::OnTimerSMSStatus() {
  if (s_.StatusRefreshing() || s_.StatusSending() || !s_.HasUndealtTasks()) return;
  s_.StartStatusQuery();
}

// Gives true with the decoded, trimmed text, or false when the file is missing. Any other read
// failure throws with the reader's error text, which LandFromFile catches.
bool TMainTimers::ReadHandOff(std::string& text) const {
  std::string bytes;
  std::string error;
  switch (platform::ReadWholeFile(s_.HandOffFile, bytes, &error)) {
    case platform::FileRead::kOk:
      text = std::string(Trim(platform::DecodeForeignText(bytes)));
      return true;
    case platform::FileRead::kMissing:
      return false;
    case platform::FileRead::kFailed:
      break;
  }
  throw std::runtime_error(error);
}

void TMainTimers::DeleteHandOff() const {
  std::error_code ignored;
  // The error_code overload keeps a missing or undeletable file from throwing.
  std::filesystem::remove(s_.HandOffFile, ignored);
}

// A personal hand-off switches to the personal mode before the text goes on, and restores the
// previous mode if the personal page refuses.
bool TMainTimers::HandOffText(const std::string& text, bool personal) {
  if (!personal) return s_.HandOffToGroupSend(text, {});
  const std::string before = s_.HandOffMode ? s_.HandOffMode() : std::string();
  s_.SetHandOffMode(kHandOffModePersonal);
  if (s_.HandOffToPersonalSend(text)) return true;
  s_.SetHandOffMode(before);
  return false;
}

void TMainTimers::HandOff(THandOff hand_off) {
  // Every hand-off not given directly reads the one shared hand-off file.
  const bool from_file = hand_off.Source != THandOff::TSource::kGiven;
  // One file: of the hand-offs that read it, the newest is the one that
  // lands (the add-in rewrites it with each selection).
  if (from_file) {
    std::erase_if(waiting_, [](const THandOff& w) { return w.Source != THandOff::TSource::kGiven; });
  }
  const bool add_in = hand_off.Source == THandOff::TSource::kAddIn;
  // Queued behind any that still wait, so that they land in their order.
  waiting_.push_back(std::move(hand_off));
  if (!MayLand()) {
    // A send is being checked or runs, or a page's own work would write
    // over the hand-off: no page may change under either. The window comes
    // forward to show why.
    if (add_in) s_.BringForward(s_.Minimized());
    return;
  }
  NavigationEnabled();
}

// landing_ keeps a hand-off raised inside a landing, such as during a question, from landing ahead
// of it.
bool TMainTimers::MayLand() const {
  return !landing_ && s_.NavigationEnabled() && !(s_.HandOffsHeld && s_.HandOffsHeld());
}

void TMainTimers::HandOffExcel(std::int64_t lparam) {
  // A nonzero lparam selects the personal send, zero the group send; the numbers come from the
  // file.
  HandOff({THandOff::TSource::kAddIn, lparam != 0, {}, {}});
}

void TMainTimers::NavigationEnabled() {
  // MayLand is re-checked before each item, so draining stops as soon as anything holds the
  // hand-offs again.
  while (!waiting_.empty() && MayLand()) {
    THandOff hand_off = std::move(waiting_.front());
    waiting_.pop_front();
    // Stays set for all of Land, including any question asked, so a nested HandOff only queues.
    landing_ = true;
    const bool landed = Land(hand_off);
    landing_ = false;
    if (!landed) {
      // Kept for the next chance; those behind it wait their turn.
      waiting_.push_front(std::move(hand_off));
      return;
    }
  }
}

// File hand-offs always count as landed, because LandFromFile settles them itself. A refused given
// hand-off is kept only on a yes; without AskYesNo, or on a no, it is dropped. For "137,138" the
// question names 2 numbers.
bool TMainTimers::Land(const THandOff& hand_off) {
  if (hand_off.Source != THandOff::TSource::kGiven) {
    LandFromFile(hand_off);
    return true;
  }
  if (s_.HandOffToGroupSend(hand_off.Numbers, hand_off.Content)) return true;
  long long count = 0;
  ForEachLine(NumbersToLines(hand_off.Numbers), [&count](std::string_view line) {
    if (!Trim(line).empty()) ++count;
  });
  // Never dropped without a word: the user keeps them or lets them go.
  return !(s_.AskYesNo && s_.AskYesNo(HandOffKeepQuestion(count)));
}

void TMainTimers::LandFromFile(const THandOff& hand_off) {
  const bool add_in = hand_off.Source == THandOff::TSource::kAddIn;
  // This hand-off takes the file; a command-line hand-off still waiting for
  // the first balance message would only find it gone.
  if (add_in) start_mode_done_ = true;
  // keep is set only when no page took the text, so the file survives for another try. A missing
  // file, a read error or a delivered text each lead to deletion.
  bool keep = false;
  try {
    std::string text;
    if (!ReadHandOff(text)) {
      Message(kHandOffLoadFailed);
    } else {
      // A command-line group send clears the personal list first; add-in hand-offs never clear it.
      if (!add_in && !hand_off.Personal && s_.ClearPersonalSendList) s_.ClearPersonalSendList();
      const bool taken = add_in                ? HandOffText(text, hand_off.Personal)
                         : hand_off.Personal ? s_.HandOffToPersonalSend(text)
                                             : s_.HandOffToGroupSend(text, {});
      if (!taken) {
        keep = true;
        Message(kHandOffNoPage);
      }
    }
    // Reached only without an exception, so a read error does not bring the window forward.
    if (add_in) s_.BringForward(s_.Minimized());
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("Excel hand-off: ") + e.what());
  }
  if (!keep) DeleteHandOff();
}

void TMainTimers::RunCommandLineHandOff() {
  const std::string mode = s_.HandOffMode();
  // Any mode other than the two hand-off modes starts nothing and leaves the file alone.
  if (mode != kHandOffModeSend && mode != kHandOffModePersonal) return;
  HandOff({THandOff::TSource::kCommandLine, mode == kHandOffModePersonal, {}, {}});
}

void TMainTimers::OnMessage(std::uint32_t message, std::int64_t /*wparam*/, std::int64_t lparam) {
  switch (message) {
    case kMsgRestore:
      if (s_.Minimized()) s_.ShowMaximized();
      break;
    case kMsgExcelHandOff:
      HandOffExcel(lparam);
      break;
    case kMsgClose:
      // kMsgClose with lparam 1 is dropped while LoginRun() is true; any other close request goes
      // through.
      if (lparam == 1 && s_.LoginRun()) break;
      s_.RequestClose();
      break;
    default:
      break;  // 1724 and anything else: nothing
  }
}

}  // namespace quillon
