// The main window's timers and the messages it takes from other programs,
// free of Qt: the first balance message starts the day-notice and status
// timers, the assistant and the hand-off that the command line asked for;
// the add-in's hand-off fills a send page; the status timer follows up the
// open send tasks. The window wires the timers to QTimer and every action
// to itself through TMainTimers::Services.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/command_line.h"
#include "core/services/account_queries.h"

namespace quillon {

// The ids of the messages the main window takes.
inline constexpr std::uint32_t kMsgRestore = 1324;
inline constexpr std::uint32_t kMsgBalanceInfo = 1524;
inline constexpr std::uint32_t kMsgUnused = 1724;
inline constexpr std::uint32_t kMsgClose = 16;

inline constexpr const char* kHandOffLoadFailed = "加载Excel数据失败！";
inline constexpr const char* kHandOffNoPage = "当前没有可以接收这些Excel数据的页面，数据文件已保留，未被删除！";
inline constexpr const char* kBalanceAsking = "获取短信余额, 请稍候...";

// The question when the group-send page could not take `count` numbers
// handed to it (the switch to it was refused).
std::string HandOffKeepQuestion(long long count);

enum class TMainTimer { kTimer1, kTimerNotify, kTimerSMSStatus };

// A hand-off into a send page. The add-in's and the command line's texts
// are in the hand-off file, read when the hand-off lands; the others (the
// day notice's links, the address book) give their numbers and text.
struct THandOff {
  enum class TSource { kAddIn, kCommandLine, kGiven };
  TSource Source = TSource::kGiven;
  // The add-in's: the personalised page (its LParam 1), else the group send.
  bool Personal = false;
  // kGiven: for the group-send page.
  std::string Numbers, Content;
};

// Timer intervals; tests shorten them.
struct TMainTimerIntervals {
  std::chrono::milliseconds Timer1{2000};
  std::chrono::milliseconds TimerNotify{6000};
  std::chrono::milliseconds TimerSMSStatus{120000};
};

// How the balance notice's level reads: a number as it stands, anything
// else as 2 (a warning).
int BalanceLevel(std::string_view level);

// "yyyy-mm-dd" is due when the stored day is empty or sorts before today.
bool DayDue(std::string_view stored, std::string_view today);

// The add-in's numbers, "," separated, one to a line.
std::string NumbersToLines(std::string_view numbers);

// The text shown when the account may send neither SMS nor MMS.
std::string NoRightsText(std::string_view phone, std::string_view website);

class TMainTimers {
 public:
  struct Services {
    // Today as "yyyy-mm-dd".
    std::function<std::string()> Today;
    // The user's "Config.ini"; "0" for a missing key.
    std::function<std::string(std::string_view section, std::string_view key)> ReadUserConfig;

    std::function<void(TMainTimer, std::chrono::milliseconds)> StartTimer;
    std::function<void(TMainTimer)> StopTimer;

    // The bottom line: the balance text and its icon.
    std::function<void(const std::string&)> SetBalanceText;
    std::function<std::string()> BalanceText;
    std::function<void(bool good)> ShowBalanceIcon;

    std::function<void(bool)> SetNavigationEnabled;
    std::function<bool()> NavigationEnabled;
    // A page's own work on its list or form holds the hand-offs.
    std::function<bool()> HandOffsHeld;
    std::function<void()> ShowContentLimits;

    // The account may send SMS or MMS; the no-rights text otherwise.
    std::function<bool()> HasSendRights;
    std::function<std::string()> NoRightsText;
    std::function<void(std::function<void(const TUserBalance&)>)> StartBalanceThread;
    std::function<void(std::function<void()>)> StartDayNoticeThread;
    std::function<void()> StartUpdateChecker;

    // The send-status object.
    std::function<bool()> StatusRefreshing;
    std::function<bool()> StatusSending;
    std::function<bool()> HasUndealtTasks;
    std::function<void()> StartStatusQuery;  // with the window's completion

    // Windows of later work; an empty hook does nothing.
    std::function<void()> ShowAssistant;
    std::function<void(const std::string&)> ShowLowBalanceNotice;
    std::function<void()> ShowDayNotice;
    std::function<void()> ClearPersonalSendList;

    // True when a page took the hand-off; false when no page could.
    std::function<bool(const std::string& numbers, const std::string& content)> HandOffToGroupSend;
    std::function<bool(const std::string& rows)> HandOffToPersonalSend;
    std::function<std::string()> HandOffMode;
    std::function<void(const std::string&)> SetHandOffMode;
    std::filesystem::path HandOffFile;

    // The window: minimised, shown maximised, brought forward, closed.
    std::function<bool()> Minimized;
    std::function<void()> ShowMaximized;
    std::function<void(bool maximize)> BringForward;
    // The run began with the login dialog (not from a command line).
    std::function<bool()> LoginRun;
    std::function<void()> RequestClose;

    std::function<void(const std::string&)> MsgBox;
    // A question with 是 and 否: true for 是.
    std::function<bool(const std::string&)> AskYesNo;
  };

  TMainTimers(Services services, TMainTimerIntervals intervals = {});

  // The window was shown for the first time: Timer1 starts.
  void WindowShown();
  void OnTimer1();
  void OnTimerNotify();
  void OnTimerSMSStatus();
  // The balance thread's answer (message 1524).
  void OnBalance(const TUserBalance& balance);
  // A message from another program; ids we do not know are ignored.
  void OnMessage(std::uint32_t message, std::int64_t wparam, std::int64_t lparam);
  // The navigation is on again (a send or its checks ended), a page's own
  // work let the hand-offs go, or the window switched pages: the hand-offs
  // that came meanwhile are taken now, in their order.
  void NavigationEnabled();
  // The window closes: the status timer stops.
  void WindowClosed();

  void RefreshBalance();
  void StartBalanceCheck();
  bool IsDayDue(std::string_view section, std::string_view key) const;
  void ShowLowBalanceNotice(const std::string& text);
  // Every hand-off into a send page comes here: the add-in's (message
  // 1424), the command line's (at the first balance message), the day
  // notice's and the address book's. While the navigation is off (a send
  // is checked or runs) or a page's own work holds them, it waits, and
  // lands once both let go; the add-in's waits with its file, the newest
  // file the one that lands. The file is deleted once a page has taken it
  // (or it could not be read); when no page can take it the window says so
  // and the file stays. Numbers that no page can take are kept, waiting at
  // the front, when the user says so, and are offered again at the next
  // chance; otherwise they go.
  void HandOff(THandOff hand_off);
  // Message 1424 (LParam 0 the group send, else the personalised send).
  void HandOffExcel(std::int64_t lparam);
  // The command line's hand-off mode, once.
  void RunCommandLineHandOff();
  bool HandOffWaiting() const { return !waiting_.empty(); }

  int FirstBalanceCount() const { return first_balance_count_; }
  bool StartModeDone() const { return start_mode_done_; }
  bool LowBalanceShown() const { return low_balance_shown_; }

 private:
  // The trimmed text of the hand-off file; false when it is missing.
  // Throws when it exists but cannot be read.
  bool ReadHandOff(std::string& text) const;
  void DeleteHandOff() const;
  // Hand-offs may land now: the navigation is on and no page holds them.
  bool MayLand() const;
  // False when the hand-off is kept to land later.
  bool Land(const THandOff& hand_off);
  void LandFromFile(const THandOff& hand_off);
  // Hands the add-in's text to its page; false when no page took it.
  bool HandOffText(const std::string& text, bool personal);
  void Message(const char* text) const;

  Services s_;
  TMainTimerIntervals intervals_;
  int first_balance_count_ = 0;
  bool start_mode_done_ = false;
  bool low_balance_shown_ = false;
  // The hand-offs that wait for the navigation, in their order.
  std::deque<THandOff> waiting_;
  // A hand-off is landing: one that comes meanwhile (while a question is
  // up) waits for it.
  bool landing_ = false;
};

}  // namespace quillon
