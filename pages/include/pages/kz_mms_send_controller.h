// The MMS page without its window: a message of up to ten frames, each
// with a picture (cut to size in the crop editor unless it is a GIF), a
// text and a MIDI ring tone, under a title; the strip of frames, the ring
// tone that plays while its frame is shown, and the ".ems" files the
// message is saved to and opened from. Pictures and ".ems" files are read
// and written off the window thread; the results come back through the
// dispatcher.
//
// The send: the checks of the message and the recipient list in their
// order (the balance and blacklist checks off the window thread), the
// question, then the job handed to the MMS agent, whose progress, end and
// failure come back here. From the first check the send holds what its
// checks read (TSendHold), and the job is built from exactly that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/mms/frame_list.h"
#include "core/mms/mms_agent.h"
#include "core/services/account_queries.h"
#include "core/services/local_time.h"
#include "pages/recipient_list.h"
#include "pages/ring_tone_player.h"
#include "pages/send_hold.h"

namespace quillon {

class Dispatcher;

inline constexpr const char* kMmsCaption = "彩信发送";
inline constexpr const char* kMmsMaxFramesText = "当前彩信帧数已经达到最大帧数，不能增加。";
inline constexpr const char* kMmsBadPictureText = "无法加载图片，图片格式错误！";
inline constexpr const char* kMmsNewMessageQuestion = "您当前编辑的彩信内容将全部清除，是否继续？";
inline constexpr const char* kMmsNothingToExportText = "您当前还未添加彩信信息！";
inline constexpr const char* kMmsExportDoneText = "彩信导出完成！";
inline constexpr const char* kMmsAddMusicText = "添加铃声";
inline constexpr int kMmsMaxFrames = 10;
inline constexpr int kMmsMaxTextLength = 300;
inline constexpr int kMmsMaxTitleLength = 15;

// Texts of the send.
inline constexpr const char* kMmsSendingText = "当前还有彩信在发送中，请稍候！";
inline constexpr const char* kMmsAddNumbersText = "请您先添加手机号码!";
inline constexpr const char* kMmsEnterTitleText = "请您输入彩信标题!";
inline constexpr const char* kMmsAddElementsText = "请您添加彩信元素!";
inline constexpr const char* kMmsNoContentText = "您还未添加彩信内容!";
inline constexpr const char* kMmsTooLargeText = "您发送的彩信大小超过限制大小!";
inline constexpr const char* kMmsPartsUnreadableText = "彩信资源加载失败!";
inline constexpr const char* kMmsBlacklistedText = "您的发送列表中含有黑名单，请先进行黑名单检查后再发送！";
inline constexpr const char* kMmsBalanceCheckingText = "正在检测余额，请稍候...";
inline constexpr const char* kMmsBlackCheckingText = "正在检测黑名单，请稍候...";
inline constexpr const char* kMmsSendingInfoText = "彩信发送中,请稍后...";
inline constexpr const char* kMmsSubmittedInfoText = "彩信提交成功";
inline constexpr const char* kMmsSubmittedText = "您的彩信提交成功!";
inline constexpr const char* kMmsFailedText = "网络超时,彩信发送失败!";

// FormatFloat("0.##K", bytes / 1024): at most two decimals, no trailing zeros.
std::string MmsSizeText(std::int64_t bytes);

// The checks of the message before a send, in their order: the title, the
// frames, the parts (each read once, for the job too) and the size against
// `limit_kb` x 1024 bytes. An empty refusal passes; the message's SMIL is
// then read with its parts.
struct TMmsContentCheck {
  std::string Refusal;
  bool FocusTitle = false;
  TPartFiles Parts;
  std::string Smil;
};
TMmsContentCheck CheckMmsContent(const TFrameList& frames, std::string_view title, int limit_kb);

// The question before a send: `count` numbers submitted, `count2` of them
// left after de-duplication; a timed send's time on a line of its own.
std::string MmsSendQuestion(bool dedup, long long count, long long count2, std::string_view schedule);

// What a send's checks read and its job is built from: held from the first
// check, so that nothing the user changes meanwhile reaches the job.
struct TMmsSendForm {
  // The list as the checks read it: trimmed, without its repeats when
  // "去重" is ticked.
  std::string Numbers;
  std::string Title;
  std::string Schedule;  // empty for an immediate send
  // The parts and the SMIL of the frames as the content check read them.
  ArrMMSFileInfo Parts;
  std::string Smil;
};

// The job of a send: the trimmed title, the schedule, a new MsgID, the
// numbers one a line and their count, the SMIL and the part files.
TMMSSendInfo MmsSendInfo(TMmsSendForm form);

// The page's send through the program: the login and settings it reads,
// the provider's checks (called off the window thread), the agent, and
// what a send does to the program. The recipient list is the panel's.
struct TMmsSendServices {
  std::function<T3GInfo()> Login;
  std::function<TServerSettings()> Settings;
  TLocalClock Clock = LocalNow;
  // The program's MMS-sending flag.
  std::function<bool()> MmsSending;
  // "yyyy-mm-dd hh:nn:ss", nothing when cancelled.
  std::function<std::optional<std::string>()> ChooseSchedule;
  // The question with 发送 and 取消; true for 发送.
  std::function<bool(const std::string& text)> AskSend;
  // Off the window thread; a stop request (the page closing) ends the call.
  std::function<TBalanceCheck(std::stop_token, std::int64_t count)> CheckBalance;
  std::function<TBlacklistAnswer(std::stop_token, const std::vector<std::string>& numbers)> CheckBlacklist;
  // A new agent over the program's send environment and sending flag.
  std::function<std::unique_ptr<TMMSAgent>()> NewAgent;
  // The send-status object's hold, the main window's navigation (off from
  // a send's first check until it ends, and while a worksheet loads), the
  // history's reload flag, the balance shown, the import flag.
  std::function<void(bool)> SetSending;
  std::function<void(bool)> SetNavigationEnabled;
  std::function<void()> SetHistoryChanged;
  std::function<void()> RefreshBalance;
  std::function<void(bool)> SetExcelImportRunning;
  // The recipient list (the panel's memo) and its "去重".
  std::function<std::string()> ListText;
  std::function<void(const std::string&)> SetListText;
  std::function<bool()> AutoSame;
  std::function<void()> FocusTitle;
};

enum class TMusicState { None, Playing, Paused };

class TKZMMSSendController {
 public:
  struct Services {
    // The program folder: imported parts go to its "tmp".
    std::string ProgramDir;
    // The crop editor, modal, on a picture file: the cut-out after OK,
    // nothing after cancel or when there is no picture.
    std::function<std::optional<TGraphic>(const std::string& file)> EditPicture;
    std::function<void(const std::string& text)> Warn;
    std::function<void(const std::string& text)> Inform;
    // A question; true for 确定.
    std::function<bool(const std::string& text)> Ask;
    // The ring-tone player; without it nothing plays (the states still follow).
    std::unique_ptr<TRingTonePlayer> Player;
    TMmsSendServices Send;
  };

  // Starts with one empty frame, shown.
  TKZMMSSendController(Services services, Dispatcher& dispatcher);
  // Waits for a file still being read or written; its result is dropped.
  ~TKZMMSSendController();
  TKZMMSSendController(const TKZMMSSendController&) = delete;
  TKZMMSSendController& operator=(const TKZMMSSendController&) = delete;

  // Runs after every change the view shows.
  std::function<void()> OnChanged;

  // ------------------------------------------------------------ frames
  // "新建帧": an empty frame after the last, shown; refused (with the
  // warning) when there are ten.
  bool NewFrame();
  // Makes frame `index` current: the previous ring tone stops, this one's
  // plays. Ignored for an index outside the message.
  void ShowFrame(int index);
  // The strip's arrows and "前一页"/"后一页": the strip's row moves by one
  // within its ten rows and shows the frame there when there is one.
  void MoveStrip(int delta);
  // A click on a row of the strip.
  void ClickStrip(int row);
  // "删除当前帧": nothing while the only frame is empty; deleting the last
  // frame starts a new message.
  void DeleteFrame();
  // "新彩信": asks, then empties title and frames and adds one empty frame.
  bool NewMessage();

  // ------------------------------------------- parts of the current frame
  // The picture of the file, read off the window thread; any picture but a
  // GIF then goes through the crop editor, whose cut-out the frame sends.
  // A picture that cannot be read: kMmsBadPictureText.
  void AddImageFile(const std::string& file);
  // An existing file becomes the frame's ring tone and plays; errors are
  // ignored.
  void AddMusicFile(const std::string& file);
  // The frame's text (cut to 300 characters); a character GBK lacks is
  // refused with a warning that names it.
  void SetFrameText(std::string text);
  void DeletePicture();
  void DeleteText();
  void DeleteMusic();
  // The page's in-process entry for a material host: kind 0 a picture
  // file, 1 a ring-tone file, 2 a text; other kinds are ignored.
  void FrameMessage(int kind, const std::string& text);
  // From the first check of a send until it has ended the message stays as
  // it was checked: every change above is refused, and the user is told
  // (kMmsSendingText). True (after the warning) while that holds. After the
  // submission the job has its own copy; the message still waits, as the
  // page empties it when the send succeeds.
  bool HeldForSend();

  // ---------------------------------------------------------- ring tone
  // The play button: pauses while playing, plays otherwise.
  void PlayPause();
  // The stop button: stops, paused.
  void StopMusic();
  TMusicState MusicState() const { return music_; }

  // -------------------------------------------------------- ".ems" files
  // Refuses (with kMmsNothingToExportText) a message of no content; the
  // page asks for the file only then.
  bool CanExport() const;
  // Writes the message (UTF-8) off the window thread, then kMmsExportDoneText.
  void ExportTo(const std::string& file);
  // Reads a message off the window thread; it replaces this one, frame 1
  // shown. A file that cannot be read keeps this message and says why.
  void ImportFrom(const std::string& file);
  // From AddImageFile, ExportTo or ImportFrom until its result is in.
  bool Busy() const { return busy_; }

  // -------------------------------------------------------------- send
  // "立即发送" and "定时发送": the checks, the question, the agent. The
  // provider's checks answer later; meanwhile the form is locked.
  void SendNow() { Send(false); }
  void SendByTime() { Send(true); }
  // From the first check to the submission (or the refusal): the checks
  // read the held form, and neither the message nor the list take edits.
  bool FormLocked() const { return hold_.Held(); }
  // Submitted: the agent sends, until its end or its failure.
  bool Sending() const { return hold_.Sending(); }
  // Either of the two.
  bool SendBusy() const { return hold_.Busy(); }
  // lbInfo.
  const std::string& InfoText() const { return info_; }
  // ProBarSend: shown while sending, `SendPosition` of `SendMaximum`.
  long long SendPosition() const { return send_position_; }
  long long SendMaximum() const { return send_maximum_; }
  // The account's MMS size limit in KB (38 without a login).
  int SizeLimitKB() const;
  // The agent of the last send; nullptr before the first.
  TMMSAgent* Agent() const { return agent_.get(); }
  // The recipient panel's worksheet import: the program's import flag and
  // the navigation, which a send may hold as well.
  void WorksheetLoading(bool on);

  // -------------------------------------------------------------- state
  const TFrameList& Frames() const { return frames_; }
  // The current frame when it is a mixed one.
  TFrameMixSingle* CurrentMix() const;
  int StripRow() const { return strip_row_; }
  const std::string& Title() const { return title_; }
  // Cut to 15 characters.
  void SetTitle(std::string title);
  // lbMMSSize, lbFrameSize and lbFrameNo.
  std::string MessageSizeText() const;
  std::string FrameSizeText() const;
  std::string FrameNoText() const;
  // lbAddMusic: the ring tone's title (its name in an opened ".ems" file,
  // else its file's name), or "添加铃声".
  std::string MusicLabel() const;

 private:
  void Changed();
  // A new empty frame, shown, whether or not a send holds the message.
  void AddFrame();
  void Reset();
  void CloseMusic();
  void StartMusic();
  void RunFileJob(std::function<std::function<void()>()> job);
  void Send(bool timed);
  void SendWarn(const std::string& text);
  // A check refused the send or the user cancelled: the form goes.
  void Refuse();
  void CheckBlacklistThen(std::string question);
  void Submit();
  void OnAgentSent(long long progress);
  void OnAgentFinish();
  void OnAgentFail(const std::string& message);
  // The send ended, however: the navigation back, last.
  void EndSend();
  void UpdateNavigation();

  Services services_;
  Dispatcher& dispatcher_;
  TFrameNames names_;
  TFrameFactory factory_;
  TFrameList frames_;
  std::string title_;
  int strip_row_ = 0;
  TMusicState music_ = TMusicState::None;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The send under way: what its checks read, the view and the navigation.
  TSendHold<TMmsSendForm> hold_;
  std::string info_;
  long long send_position_ = 0;
  long long send_maximum_ = 0;
  // The navigation is off while either holds it; told only when that changes.
  bool send_holds_navigation_ = false;
  bool worksheet_loading_ = false;
  bool navigation_off_ = false;
  // The provider's checks; its worker ends (stopped) before the rest goes.
  TOffThreadCheck checks_;
  std::unique_ptr<TMMSAgent> agent_;
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
