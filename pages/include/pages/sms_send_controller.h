// The group-send page without its window: the number list and the text
// with signature, header and page mark, the pages they make, the checks
// before a send (local ones on the window thread, the provider's off it),
// the job handed to the send engine and what its outcome does to the page.
//
// Everything the page talks to comes in as a function, so that the checks
// run in tests against fakes and in the program against the services. The
// WAP-push and marketing pages reuse the pieces marked as shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/services/account_queries.h"
#include "core/services/local_time.h"
#include "pages/send_hold.h"

namespace quillon {

class Dispatcher;
class TSMSSendMgr;
class TSMSSendCommon;
struct TSMSCommonInfo;
struct TSendReport;

// Texts of the page.
inline constexpr const char* kServiceStoppedText = "运营服务商（中移动）暂停此功能，不便之处，敬请谅解！";
inline constexpr const char* kAddNumbersText = "请您添加手机号码！";
inline constexpr const char* kEnterContentText = "请您输入短信内容！";
inline constexpr const char* kSchedulePastText = "您选择的定时时间不能小于系统的当前时间!";
inline constexpr const char* kMarkMissingText =
    "对不起，接运营商通知，所有短信内容都需要加上企业简称。\r\n请您在签名栏填写完整后再提交，谢谢！";
inline constexpr const char* kCheckingText = "短信信息检测中,请稍后...";
inline constexpr const char* kPingFailedText =
    "发送中断,可能的原因是:\r\n1.网络故障或未发现日志\r\n2.短信通道暂时停止服务\r\n您可以稍候重试或进行断线重发!";
inline constexpr const char* kBadNumbersText = "您的号码列表中有不正确的手机号码，请您先进行号码过滤后再发送！";
inline constexpr const char* kSubmittingText = "正在提交短信，请稍后...";
inline constexpr const char* kSubmittedText = "您的短信已经提交成功";
inline constexpr const char* kContentCheckingText = "正在检测短信内容，请稍候...";
inline constexpr const char* kContentCleanText = "内容检测未发现问题!";
inline constexpr const char* kProjectSavedText = "项目文件保存成功！";
inline constexpr const char* kProjectNotSavedText = "项目文件保存失败：";
// The WAP-push page's own texts.
inline constexpr const char* kEnterWapContentText = "请您输入WapPush内容！";
inline constexpr const char* kEnterWapAddressText = "请您输入Push地址！";
inline constexpr const char* kWapAddressNotAsciiText = "WapPush地址中不允许包含中文！";
inline constexpr const char* kWapTooLongText = "您的WapPush内容字数超限！";
inline constexpr const char* kWapSubmittingText = "正在提交WapPus短信，请稍后...";

// Said of a send's uncertain numbers, which its page no longer lists.
inline constexpr const char* kUncertainLeftListText = "这些号码已移出发送列表。";

// The status line after a send failed: the failure, how many numbers the
// provider took and how many stay in the list to be sent again, and the
// uncertain ones, which left the list.
std::string SendFailureStatus(const TSendReport& report);

// The no-right message with the provider's web address and telephone.
std::string NoRightText(const TServerSettings& settings);

// The status line's colours.
enum class TStatusColour { kBlack, kGreen, kRed };

// The page count and the texts of the content display (shared with the
// pages that show an SMS preview).
struct TContentDisplay {
  int Pages = 0;          // 0 for an empty content
  std::string CountText;  // lbCount
  std::string Preview;    // MemoBrowse, lines joined with "\n"
  bool OverLimit = false;  // the WAP-push length above its limit
};
// `header` and `footer_template` are used only when their box is ticked;
// the caller passes them empty otherwise.
TContentDisplay BuildContentDisplay(std::string_view content, std::string_view mark, std::string_view header,
                                    std::string_view footer_template, int page_length);

// The WAP-push page's length display: the content counting a Chinese
// character as 2, the address a pair of them as 1, against the sum of both
// limits. The preview is the content and, with an address, a line break and
// "http://" with the address.
TContentDisplay BuildWapDisplay(std::string_view content, std::string_view address, int content_max,
                                int address_max);
// The WAP-push confirmation: one message per number.
std::string WapPushConfirmation(bool dedup, long long count, long long count2);

// The confirmation before a send (shared with the WAP-push page's pattern):
// `count` numbers submitted, `count2` after removing duplicates.
std::string GroupSendConfirmation(bool dedup, long long count, long long count2, int pages);
// As above with the page's own question: `question` follows the count,
// `question_after_dedup` the line that says how many duplicates went.
std::string GroupSendConfirmation(bool dedup, long long count, long long count2, int pages,
                                  std::string_view question, std::string_view question_after_dedup);

// What sets a page that sends one group job apart from the group-send page
// whose checks and submission it shares.
struct TSendPageTraits {
  // The provider is pinged before the numbers are checked.
  bool PingFirst = true;
  // The job carries the marketing flag.
  bool Market = false;
  // The question's sentence, and its sentence after removed duplicates.
  std::string Question = "您确认对发送列表中的联系人进行短信发送？";
  std::string QuestionAfterDedup = "您确认对发送列表中的联系人进行短信发送？";
  // The status after a submission: always kSubmittedText, or the engine's
  // message when it has one.
  bool FixedSubmittedText = false;
  // The status while the balance is checked; none on the group-send page.
  std::string BalanceCheckingText;
};

// Where the content check found an illegal word in the content: start in
// UTF-16 units (as the edit counts) and the word's SMS length; nothing when
// the first listed word is not in the content.
struct TWordSelection {
  int Start = 0;
  int Length = 0;
};
std::optional<TWordSelection> FindIllegalWord(std::string_view content, std::string_view illegal_words);

// The number list of a form. A window may hand over its own copy of a
// long list, which costs it nothing to take, and which becomes text only
// where it is first read: on the worker that checks it, not on the window
// thread. Copies share one list.
class TNumbersText {
 public:
  TNumbersText() : TNumbersText(std::string()) {}
  TNumbersText(std::string text);
  TNumbersText(const char* text) : TNumbersText(std::string(text)) {}
  // `make` gives the text when it is first asked for, on the thread that
  // asks; `blank` says whether the list holds nothing but blanks.
  static TNumbersText Deferred(std::function<std::string()> make, bool blank);

  // The text (made on the first call; a second caller meanwhile waits).
  const std::string& Text() const;
  bool Blank() const { return state_->blank; }
  // Both hold one list: copies of one value, untouched since.
  bool SameAs(const TNumbersText& other) const { return state_ == other.state_; }
  friend bool operator==(const TNumbersText& a, std::string_view b) { return a.Text() == b; }

 private:
  struct State {
    bool blank = true;
    bool deferred = false;
    std::function<std::string()> make;
    std::once_flag made;
    std::string text;
  };
  std::shared_ptr<State> state_;
};

// What the page sees of the window around it. The view implements it; the
// tests record it.
class TSmsSendView {
 public:
  virtual ~TSmsSendView() = default;
  virtual void ShowStatus(const std::string& text, TStatusColour colour) = 0;
  virtual void ShowContentDisplay(const TContentDisplay& display) = 0;
  // The number list was rewritten (sorted without duplicates, or emptied).
  // A long list may show a moment later: it is made ready off the window
  // thread.
  virtual void SetNumbers(const TNumbersText& numbers) = 0;
  // The content was handed over from elsewhere.
  virtual void SetContent(const std::string& content) = 0;
  virtual void SetScheduleText(const std::string& text) = 0;
  virtual void SetMarks(const std::vector<std::string>& marks) = 0;
  // Both send buttons (and the content check) while checks run.
  virtual void SetChecking(bool checking) = 0;
  // From the first send check to the end of the submission: the form
  // (list and its tools, content, signature, header and footer, address)
  // takes no edits, so that what is sent is what was checked.
  virtual void SetFormLocked(bool locked) = 0;
  virtual void FocusContent(std::optional<TWordSelection> selection) = 0;
  virtual void FocusMark() = 0;
  // The WAP-push page's address.
  virtual void FocusAddress() {}
  // From a submission until its callback; a page that keeps its send
  // button usable meanwhile ignores it.
  virtual void SetSubmitted(bool) {}
};

// A content check's answer.
struct TContentCheck {
  bool Passed = false;
  std::string Message;
  std::string IllegalWords;  // comma-separated
};

// What the page's form holds when a send is asked for.
struct TSmsSendForm {
  TNumbersText Numbers;  // MemoSendList
  std::string Content;  // MemoInput
  std::string Mark;     // cboMark
  bool HeaderOn = true;
  std::string Header = "续上:";
  bool FooterOn = true;
  std::string Footer = "(第#P/#T条)";
  bool AutoSame = true;  // chkAutoSame: always on for the group-send page
  std::string Url;       // edtPush of the WAP-push page, without "http://"
};

class TSmsSendController {
 public:
  struct Services {
    std::function<T3GInfo()> Login;
    std::function<TServerSettings()> Settings;
    TLocalClock Clock = LocalNow;
    // Off the window thread. A stop request on the token (the page is
    // closing) ends a call under way at once.
    std::function<bool(std::stop_token)> Ping;
    std::function<TContentCheck(std::stop_token, const std::string& content)> CheckContent;
    std::function<TBalanceCheck(std::stop_token, std::int64_t message_count)> CheckBalance;
    // Window thread.
    std::function<std::unique_ptr<TSMSSendCommon>()> NewJob;
    std::function<bool(std::unique_ptr<TSMSSendMgr> job)> StartTask;
    std::function<std::vector<std::string>()> LoadMarks;
    std::function<bool(const std::string& mark)> AddMark;
    // 1-based button of MsgBox's preset; icons as gui/msg_box.h numbers them.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // "yyyy-mm-dd hh:nn:ss", nothing when cancelled.
    std::function<std::optional<std::string>()> ChooseSchedule;
    // A file name for a project, nothing when cancelled.
    std::function<std::optional<std::string>()> ChooseProjectFile;
    // The template library: the chosen text, nothing when closed without
    // one. Without it the "模板" button stays disabled.
    std::function<std::optional<std::string>()> ChooseTemplate;
    // Off from the first send check until the send has ended (or the
    // checks were refused): the main window keeps hand-offs and module
    // switches waiting meanwhile.
    std::function<void(bool)> SetNavigationEnabled;
    std::function<void()> RefreshBalance;
    std::function<void(bool)> SetGroupSendRunning;
    std::function<void()> SetHistoryChanged;
    std::function<void()> ClearExcelHandOff;
    // The WAP-push page: its checks, texts, record and one message per
    // number; CheckContent then runs the provider's WAP-push check.
    bool WapPush = false;
  };

  // `dispatcher` brings the off-thread checks back; it and `view` outlive
  // the controller.
  TSmsSendController(Services services, Dispatcher& dispatcher, TSmsSendView& view, TSendPageTraits traits = {});
  // Stops a check under way (its provider call ends at once) and waits for
  // its worker; its answer is dropped.
  ~TSmsSendController();
  TSmsSendController(const TSmsSendController&) = delete;
  TSmsSendController& operator=(const TSmsSendController&) = delete;

  // The form as the view holds it; the view keeps it current.
  TSmsSendForm& Form() { return form_; }
  const TSmsSendForm& Form() const { return form_; }
  // For hand-offs (Excel, notices, the address book): fills the list or
  // the content and tells the view. A send under way goes on with the form
  // it checked.
  void SetNumbers(std::string numbers);
  void SetContent(std::string content);

  // At creation: saved signatures loaded, status cleared.
  void Start();
  // The content display (content, signature, header and footer changes,
  // the preview button).
  void UpdateContentDisplay();
  // " 短信内容(%s字/条)" with the segment length (the WAP-push page: its
  // content and address limits).
  std::string ContentLimitCaption() const;
  // A template's text as it goes into the content (the WAP-push page cuts
  // it to its content limit).
  std::string TemplateText(const std::string& text) const;
  bool WapPush() const { return services_.WapPush; }
  // The "模板" button has a library to open.
  bool TemplatesAvailable() const { return static_cast<bool>(services_.ChooseTemplate); }

  // The send buttons. The answer comes later (off-thread checks); while it
  // is pending Busy() holds and a second press does nothing.
  void SendNow();
  void SendByTime();
  // The content-check button.
  void CheckContentButton();
  bool Busy() const { return busy_; }
  // From the first send check to the end of the submission (or the refusal).
  bool FormLocked() const { return hold_.Held(); }

  // The job record of the current form; without the numbers where only
  // the text matters.
  TSMSCommonInfo BuildRecord(const std::string& schedule, bool with_numbers = true) const;
  // Pages of the text the record carries, with the current segment length.
  int RecordPages(const TSMSCommonInfo& record) const;

  // The project file ("保存到项目文件" and "项目另存为"). True when both
  // files were written.
  bool SaveProject(bool save_as);
  const std::string& ProjectFile() const { return project_file_; }

  // The engine's callbacks, also for tests. A failure keeps the content,
  // and in the list the numbers the provider did not take (all of them
  // when the job failed before it submitted), so that "立即发送" sends
  // what is left.
  void OnSendSucc(const TSendReport& report);
  void OnSendFail(const TSendReport& report);
  void OnSendFail(const std::string& message);

 private:
  struct CheckResult;
  static TSMSCommonInfo BuildRecord(const TSmsSendForm& form, const std::string& schedule, bool with_numbers,
                                    bool wap_push, bool market);
  // A refusal or a cancelled question: the held form and its job go.
  void Refuse();
  void RunChecks(bool timed);
  void ContinueChecks(bool timed, CheckResult result);
  void CheckBalanceThen(std::int64_t messages, std::function<void()> then);
  void Submit();
  void OnBusyRefused(const std::string& message);
  void EndChecks();
  void Warn(const std::string& text);
  // Runs `work` off the window thread and `then` with its answer on it,
  // unless the controller is gone by then. `work` gets the worker's stop
  // token, raised when the controller goes.
  template <typename R>
  void RunOff(std::function<R(std::stop_token)> work, std::function<void(R)> then);

  Services services_;
  Dispatcher& dispatcher_;
  TSmsSendView& view_;
  TSendPageTraits traits_;
  TSmsSendForm form_;
  // What the send under way checked and will submit.
  TSendHold<TSmsSendForm> hold_;
  // Its job, built with the checks off the window thread (a million
  // numbers take a while to split).
  std::unique_ptr<TSMSSendCommon> prepared_job_;
  std::string project_file_;
  std::string schedule_;
  bool busy_ = false;
  std::shared_ptr<TSmsSendController*> self_;  // what posted answers and jobs hold
  std::jthread worker_;
};

}  // namespace quillon
