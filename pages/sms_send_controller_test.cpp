// The group-send page without a display: fakes for the services, a queue
// for the window thread, a fixed clock.
#include "pages/sms_send_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "core/config/error_log.h"
#include "core/config/sms_text.h"
#include "core/db/user_files.h"
#include "core/send/send_common.h"
#include "core/send/send_log.h"
#include "core/send/send_mgr.h"
#include "core/ui/dispatcher.h"
#include "kzcommon/ini.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Which field the controller last asked the view to focus. Tests reset it to kNone before each
// press, so a refusal that moves no focus can be told apart from one that does.
enum class Focus { kNone, kContent, kMark, kAddress };

// Records the last value of every view call so a test can read back what the controller showed.
// Nothing here draws anything.
struct FakeView : TSmsSendView {
  std::string status;
  TStatusColour colour = TStatusColour::kBlack;
  TContentDisplay display;
  std::string numbers;
  std::string content;
  // Starts as a marker text so a test can tell whether the controller cleared the schedule line,
  // set it, or left it alone.
  std::string schedule = "(untouched)";
  std::vector<std::string> marks;
  bool checking = false;
  // Latches once SetChecking(true) is seen. A test can then tell the checking state was shown,
  // even though checking is false again by the time it looks.
  bool checking_seen = false;
  bool locked = false;
  Focus focus = Focus::kNone;
  // Holds the word range passed with the last content focus. It is nullopt when focus came without
  // a range.
  std::optional<TWordSelection> selection;

  void ShowStatus(const std::string& text, TStatusColour c) override {
    status = text;
    colour = c;
  }
  void ShowContentDisplay(const TContentDisplay& d) override { display = d; }
  void SetNumbers(const TNumbersText& n) override { numbers = n.Text(); }
  void SetContent(const std::string& t) override { content = t; }
  void SetScheduleText(const std::string& t) override { schedule = t; }
  void SetMarks(const std::vector<std::string>& m) override { marks = m; }
  void SetChecking(bool on) override {
    checking = on;
    checking_seen = checking_seen || on;
  }
  void SetFormLocked(bool on) override { locked = on; }
  void FocusContent(std::optional<TWordSelection> s) override {
    focus = Focus::kContent;
    selection = s;
  }
  void FocusMark() override { focus = Focus::kMark; }
  void FocusAddress() override { focus = Focus::kAddress; }
};

// Ten numbers, three of them repeated.
constexpr const char* kTenWithThreeRepeats =
    "13800000003\r\n13800000001\r\n13800000002\r\n13800000001\r\n13800000004\r\n"
    "13800000005\r\n13800000002\r\n13800000006\r\n13800000007\r\n13800000003";

// Wires every controller service to a lambda that reads or records this fixture's fields. A test
// sets a field, presses a button, then reads what was called, asked or shown.
class SmsSendControllerTest : public ::testing::Test {
 protected:
  // The service switch and module right pass, the segment length is 70 and there is no minimum
  // signature length. A test therefore only has to break the check it wants to see.
  SmsSendControllerTest() {
    login_.SMSService = 1;
    login_.HasModule2 = "Y";
    login_.UserDir = folder_.dir();
    settings_.CharLimit = "70";
    settings_.MarkMin = 0;
    Make();
  }

  // Rebuilds the controller from the current fields. The lambdas capture this and read fields at
  // call time, so later changes to login_, settings_ or the answers take effect without another
  // Make. wap_ is the only value copied in, so changing it needs a rebuild.
  void Make() {
    TSmsSendController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [this] { return settings_; };
    s.Clock = [this] { return now_; };
    // Runs on the worker. It spins while hold_ping_ is set, so a test can change the form while
    // the checks are under way. It still yields to the stop token, so a closing controller is not
    // held here.
    s.Ping = [this](std::stop_token stop) {
      while (hold_ping_ && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
      Log("ping");
      return ping_ok_.load();
    };
    s.CheckContent = [this](std::stop_token, const std::string& text) {
      Log("content:" + text);
      return content_;
    };
    s.CheckBalance = [this](std::stop_token, std::int64_t count) {
      Log("balance:" + std::to_string(count));
      return balance_;
    };
    s.NewJob = [this] { return std::make_unique<TSMSSendCommon>(MakeSendEnv(login_, settings_)); };
    // With no start_, the job is kept in job_ and the start reports success, so a test can call
    // the job's callbacks itself. Setting start_ routes the job to a real manager instead.
    s.StartTask = [this](std::unique_ptr<TSMSSendMgr> job) {
      Log("start");
      if (start_) return start_(std::move(job));
      job_ = std::move(job);
      return true;
    };
    s.LoadMarks = [this] { return TUserFiles(folder_.dir()).LoadSMSMarks(); };
    s.AddMark = [this](const std::string& mark) { return TUserFiles(folder_.dir()).AddSMSMark(mark); };
    // Each box is logged and kept. The return value answer_ decides the question: in these tests 1
    // goes ahead and 2 cancels.
    s.MsgBox = [this](const std::string& text, int preset, int icon) {
      Log("box:" + text);
      boxes_.push_back({text, preset, icon});
      return answer_;
    };
    s.ChooseSchedule = [this] { return chosen_; };
    s.ChooseProjectFile = [this] { return project_name_; };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.RefreshBalance = [this] { ++refreshes_; };
    s.SetGroupSendRunning = [this](bool on) { running_ = on; };
    s.SetHistoryChanged = [this] { history_ = true; };
    s.ClearExcelHandOff = [this] { excel_cleared_ = true; };
    s.WapPush = wap_;
    // Destroys the previous controller before building the new one. Its worker has then stopped
    // before a second controller uses the same window queue and view.
    c_.reset();
    c_ = std::make_unique<TSmsSendController>(std::move(s), window_, view_);
    c_->Start();
  }

  // Ping and the checks log from the worker thread while tests read from the main thread. The log
  // is therefore guarded by lock_, and Calls hands out a copy.
  void Log(const std::string& what) {
    std::lock_guard guard(lock_);
    calls_.push_back(what);
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  // Matches by prefix because logged checks carry their argument, as in "balance:14".
  bool Called(std::string_view prefix) {
    for (const std::string& call : Calls()) {
      if (call.starts_with(prefix)) return true;
    }
    return false;
  }

  // Writes the form directly, as typing in the window would. Header and footer settings are left
  // as they are.
  void Fill(std::string numbers, std::string content, std::string mark = {}) {
    c_->Form().Numbers = std::move(numbers);
    c_->Form().Content = std::move(content);
    c_->Form().Mark = std::move(mark);
  }
  // Presses a send button and lets the checks come back.
  void Press(bool timed) {
    // The first wait pumps window tasks until the worker's answers have turned Busy off.
    // RunPending then drains what those answers posted afterwards, such as a box or the start,
    // before the test looks.
    timed ? c_->SendByTime() : c_->SendNow();
    ASSERT_TRUE(window_.RunUntil([this] { return !c_->Busy(); }));
    window_.RunPending();
  }
  // Returns an empty string when no box was shown, so comparisons against an expected text fail
  // plainly.
  std::string LastBox() const { return boxes_.empty() ? std::string() : boxes_.back().text; }

  struct Box {
    std::string text;
    int preset;
    int icon;
  };

  testing::UserFolder folder_;
  QueueDispatcher window_;
  FakeView view_;
  T3GInfo login_;
  TServerSettings settings_;
  // The fixed clock. chosen_ below names the same second, and a schedule equal to now is accepted,
  // so the default timed send passes.
  TLocalTime now_{2026, 5, 1, 10, 20, 30};
  std::atomic<bool> ping_ok_{true};
  std::atomic<bool> hold_ping_{false};  // the ping waits while set (or until stopped)
  // Passes by default. The third field lists illegal words separated by commas; the controller
  // looks for them in the content to choose a selection.
  TContentCheck content_{true, "内容检测未发现问题!", ""};
  TBalanceCheck balance_{true, ""};
  std::function<bool(std::unique_ptr<TSMSSendMgr>)> start_;
  std::unique_ptr<TSMSSendMgr> job_;
  std::vector<Box> boxes_;
  // With 1 the question goes ahead; several tests set 2 to stop right after the question.
  int answer_ = 1;
  std::optional<std::string> chosen_ = "2026-05-01 10:20:30";
  std::optional<std::string> project_name_;
  bool navigation_ = true;
  bool running_ = false;
  bool history_ = false;
  bool excel_cleared_ = false;
  bool wap_ = false;
  int refreshes_ = 0;
  std::mutex lock_;
  std::vector<std::string> calls_;
  std::unique_ptr<TSmsSendController> c_;
};

// Returns piece repeated n times; zero or a negative n gives an empty string.
std::string Repeat(std::string_view piece, int n) {
  std::string out;
  while (n-- > 0) out += piece;
  return out;
}

// Tests the display alone, with no send. Blank or whitespace-only content gives no pages, no count
// and an empty preview, and every update clears the status line.
TEST_F(SmsSendControllerTest, ContentDisplay) {
  struct Case {
    std::string content, mark;
    bool header_on, footer_on;
    int pages;
    std::string count;
    std::string preview_holds;
  };
  // Worked split at a limit of 70: page one holds 63 characters plus the seven-character mark.
  // Later pages add the three-character header, so 3+60+7 is 70 again and 27 are left for page
  // three. With header and footer off the split is 70, 70 and 10.
  const std::string long_text = Repeat("x", 150);
  // Content and signature are trimmed before counting. The signature follows the content in
  // brackets: four characters each, still one page.
  const Case cases[] = {
      {"", "", true, true, 0, "", ""},
      {"   \r\n  ", "公司", true, true, 0, "", ""},
      {"你好", "", true, true, 1, "内容2字,分1条",
       "\n(共1条)\n\n第1条预览\n-----------------------\n你好\n"},
      // 63 + 60 + 27 with the header "续上:" and the mark "(第n/3条)".
      {long_text, "", true, true, 3, "内容150字,分3条",
       "第2条预览\n-----------------------\n续上:" + Repeat("x", 60) + "(第2/3条)\n"},
      {long_text, "", false, false, 3, "内容150字,分3条", "第3条预览\n-----------------------\n" + Repeat("x", 10)},
      {" 周末八折 ", "  公司 ", true, true, 1, "内容4字,签名4字,分1条", "周末八折[公司]\n"},
      // A character GBK lacks counts one.
      {"😀a", "", true, true, 1, "内容2字,分1条", "😀a\n"},
  };
  for (const Case& c : cases) {
    Fill("", c.content, c.mark);
    c_->Form().HeaderOn = c.header_on;
    c_->Form().FooterOn = c.footer_on;
    // The status is set first so the check below proves that UpdateContentDisplay clears it.
    view_.status = "old";
    c_->UpdateContentDisplay();
    EXPECT_EQ(view_.display.Pages, c.pages) << c.content;
    EXPECT_EQ(view_.display.CountText, c.count) << c.content;
    // An empty preview_holds matches anywhere. For zero pages the exact empty preview is therefore
    // checked separately.
    EXPECT_NE(view_.display.Preview.find(c.preview_holds), std::string::npos) << view_.display.Preview;
    if (c.pages == 0) {
      EXPECT_EQ(view_.display.Preview, "");
    }
    EXPECT_EQ(view_.status, "");
  }
}

// Each footer template is checked in two places: the preview, and the items the send engine builds
// from BuildRecord. Both must render #P and #T alike and leave other percent signs as typed.
TEST_F(SmsSendControllerTest, PageMarksInThePreviewAndInTheEnginesPackets) {
  struct Case {
    const char* footer;
    const char* first, *second;
  };
  const Case cases[] = {
      {"(第#P/#T条)", "(第1/2条)", "(第2/2条)"},
      {"#T/#P", "2/1", "2/2"},
      {"%d", "%d", "%d"},
      {"%%#P", "%%1", "%%2"},
      {"100%", "100%", "100%"},
  };
  db::Connection db = folder_.Open();
  TSMSDataLog log(db, folder_.dir());
  for (const Case& c : cases) {
    // One hundred characters over a limit of 70 make two pages, so first and second are the marks
    // of page one and page two.
    Fill("13800000001", Repeat("好", 100));
    c_->Form().HeaderOn = false;
    c_->Form().Footer = c.footer;
    c_->UpdateContentDisplay();
    ASSERT_EQ(view_.display.Pages, 2) << c.footer;
    // The first mark must stand just before the second page's heading, which pins it to the end of
    // page one.
    EXPECT_NE(view_.display.Preview.find(std::string(c.first) + "\n\n第2条预览"), std::string::npos) << c.footer;
    EXPECT_NE(view_.display.Preview.find(std::string(c.second) + "\n"), std::string::npos) << c.footer;

    TSMSSendCommon job(MakeSendEnv(login_, settings_));
    // An empty schedule gives an immediate record. With one number, Prepare makes one packet whose
    // items are the two pages.
    job.SetSendInfo(c_->BuildRecord({}));
    ASSERT_EQ(job.Prepare(log), 1);
    const TArrSendItem items = job.GetPacketItems(0);
    ASSERT_EQ(items.size(), 2u) << c.footer;
    EXPECT_TRUE(items[0].Content.ends_with(c.first)) << items[0].Content;
    EXPECT_TRUE(items[1].Content.ends_with(c.second)) << items[1].Content;
  }
}

// Every fault at once; each press shows the first one left, which is then
// mended. The timed button, so that the schedule takes its place.
TEST_F(SmsSendControllerTest, SendChecksRefuseInOrder) {
  struct Step {
    const char* what;
    std::function<void()> mend;
    std::string text;
    Focus focus;
    bool pinged;
  };
  // Every check fails at the start. Service, right, numbers, content, schedule and signature are
  // local and run before any provider call, so pinged stays false until the ping step. A list
  // holding "12345" gets past the local number check and only fails after the ping.
  login_.SMSService = 0;
  login_.HasModule2 = "N";
  settings_.MarkMin = 2;
  ping_ok_ = false;
  content_ = {false, "您的短信内容(或签名)中含有非法词语!\r\n非法词语包括：发票,赌博", "发票,赌博"};
  chosen_ = "2026-05-01 10:20:29";  // one second before now
  Fill("", "   ", "");
  const Step steps[] = {
      {"service", [&] { login_.SMSService = 1; }, kServiceStoppedText, Focus::kNone, false},
      {"right", [&] { login_.HasModule2 = "Y"; }, NoRightText(settings_), Focus::kNone, false},
      {"numbers", [&] { c_->Form().Numbers = "13800000001\r\n12345"; }, kAddNumbersText, Focus::kNone, false},
      {"content", [&] { c_->Form().Content = "开发票请找我们"; }, kEnterContentText, Focus::kContent, false},
      {"schedule", [&] { chosen_ = "2026-05-01 10:20:30"; }, kSchedulePastText, Focus::kNone, false},
      {"no mark", [&] { c_->Form().Mark = "华"; }, kMarkMissingText, Focus::kMark, false},
      {"short mark", [&] { c_->Form().Mark = "华彩"; }, "签名最少录入2个字，请您先填写完整，谢谢！", Focus::kMark,
       false},
      {"ping", [&] { ping_ok_ = true; }, kPingFailedText, Focus::kNone, true},
      {"bad number", [&] { c_->Form().Numbers = "13800000001\r\n13800000002"; }, kBadNumbersText, Focus::kNone,
       true},
      {"content check", [&] { content_ = {true, "", ""}; }, content_.Message, Focus::kContent, true},
  };
  // calls_ is cleared on each pass so Called reports only this press.
  for (const Step& step : steps) {
    view_.focus = Focus::kNone;
    view_.schedule = "(untouched)";
    calls_.clear();
    Press(true);
    EXPECT_EQ(LastBox(), step.text) << step.what;
    EXPECT_EQ(view_.focus, step.focus) << step.what;
    EXPECT_EQ(Called("ping"), step.pinged) << step.what;
    EXPECT_FALSE(Called("start")) << step.what;
    EXPECT_EQ(view_.schedule, "") << step.what;  // a refused timed send clears it
    EXPECT_EQ(view_.status, "") << step.what;
    EXPECT_FALSE(view_.checking) << step.what;
    // Every refusal gives the form and the navigation back.
    EXPECT_FALSE(view_.locked) << step.what;
    EXPECT_FALSE(c_->FormLocked()) << step.what;
    EXPECT_TRUE(navigation_) << step.what;
    // The fault is mended only after the press, so the next press reaches the next check.
    step.mend();
  }
  // The first illegal word is selected where it stands.
  ASSERT_TRUE(view_.selection.has_value());
  // In the mended content the word begins at offset 1 and is two characters long.
  EXPECT_EQ(view_.selection->Start, 1);
  EXPECT_EQ(view_.selection->Length, 2);

  // With everything mended, the job starts and the schedule line shows the chosen time.
  Press(true);
  EXPECT_TRUE(Called("start"));
  EXPECT_EQ(view_.schedule, " 定时发送时间：2026-05-01 10:20:30");
}

// A schedule equal to now is accepted. A cancelled chooser ends the press silently, with no box
// and no ping. Untimed sends never read chosen_. One Chinese character fails a minimum of 2 and
// two pass, so the signature is counted in characters, not bytes.
TEST_F(SmsSendControllerTest, EdgesOfTheLocalChecks) {
  struct Case {
    const char* what;
    int mark_min;
    std::string mark;
    std::optional<std::string> chosen;
    bool timed;
    std::string box;  // empty: no box before the question
    bool asked;
  };
  const std::string question_start = "一共提交1个号码";
  const Case cases[] = {
      {"schedule equal to now", 0, "", "2026-05-01 10:20:30", true, "", true},
      {"cancelled chooser", 0, "", std::nullopt, true, "", false},
      {"no mark needed", 0, "", {}, false, "", true},
      {"one Chinese character", 2, "华", {}, false, "签名最少录入2个字，请您先填写完整，谢谢！", false},
      {"two Chinese characters", 2, "华彩", {}, false, "", true},
  };
  for (const Case& c : cases) {
    settings_.MarkMin = c.mark_min;
    chosen_ = c.chosen;
    Fill("13800000001", "周末八折", c.mark);
    boxes_.clear();
    calls_.clear();
    // Cancelling makes each accepted case end at the question without starting a job. The form and
    // navigation must still be free afterwards.
    answer_ = 2;  // cancel the question
    Press(c.timed);
    // Whether the question was asked is read from the opening words of the last box, which the
    // confirmation starts with for one number.
    const bool asked = !boxes_.empty() && boxes_.back().text.starts_with(question_start);
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_FALSE(view_.locked) << c.what;
    EXPECT_TRUE(navigation_) << c.what;
    if (!c.box.empty()) {
      EXPECT_EQ(LastBox(), c.box) << c.what;
    } else if (!c.asked) {
      EXPECT_TRUE(boxes_.empty()) << c.what;
      EXPECT_FALSE(Called("ping")) << c.what;
    }
  }
}

// The content check fails, yet the deduplicated, sorted list has already replaced both the form
// and the view: ten numbers with three repeats leave seven.
TEST_F(SmsSendControllerTest, DuplicatesStayRemovedWhenTheContentCheckFails) {
  content_ = {false, "您的短信内容(或签名)中含有非法词语!\r\n非法词语包括：赌博", "赌博"};
  Fill(kTenWithThreeRepeats, "周末赌博八折", "华彩");
  Press(false);
  EXPECT_EQ(LastBox(), content_.Message);
  const std::string sorted =
      "13800000001\r\n13800000002\r\n13800000003\r\n13800000004\r\n13800000005\r\n13800000006\r\n13800000007";
  EXPECT_EQ(view_.numbers, sorted);
  EXPECT_EQ(c_->Form().Numbers, sorted);
  // Content and signature go to the check as typed, without brackets.
  EXPECT_TRUE(Called("content:周末赌博八折华彩"));
  ASSERT_TRUE(view_.selection.has_value());
  // The word begins at offset 2, after the two characters before it in the content.
  EXPECT_EQ(view_.selection->Start, 2);
  EXPECT_EQ(view_.selection->Length, 2);
  // A failed content check ends the press before the balance is asked.
  EXPECT_FALSE(Called("balance"));
}

TEST_F(SmsSendControllerTest, ConfirmationAndMessageCount) {
  struct Case {
    const char* what;
    std::string numbers, content;
    std::string char_limit;  // set after the last display
    std::string footer;
    std::string confirmation;
    std::string balance;
  };
  const std::string two_pages = Repeat("好", 100);
  const std::string tail2 = "您确认对发送列表中的联系人进行短信发送？\r\n(注：短信内容分2页，共提交14条短信)";
  // The confirmation and the balance request both count numbers after deduplication times pages:
  // seven numbers over two pages make 14. The case "segment length changed" is worked this way: 65
  // characters fit one page of 70 but not one of 58. The two pages reported therefore show that
  // the send recounts the pages rather than reusing the display.
  const Case cases[] = {
      {"ten with three repeats, two pages", kTenWithThreeRepeats, two_pages, "70", "(第#P/#T条)",
       "一共提交10个号码，过滤掉3个重复号码，实际提交7个号码。\r\n" + tail2, "balance:14"},
      {"no repeats", "13800000001\r\n13800000002", "周末八折", "70", "(第#P/#T条)",
       "一共提交2个号码，没有重复号码。您确认对发送列表中的联系人进行短信发送？\r\n(注：短信内容分1页，共提交2条短信)",
       "balance:2"},
      // One page of 65 at the display; the segment length drops to 58.
      {"segment length changed", "13800000001", Repeat("x", 65), "58", "(第#P/#T条)",
       "一共提交1个号码，没有重复号码。您确认对发送列表中的联系人进行短信发送？\r\n(注：短信内容分2页，共提交2条短信)",
       "balance:2"},
      // 130 characters with the untrimmed footer would need three pages.
      {"footer trimmed", "13800000001", Repeat("x", 124), "70", "  (#P/#T)" + std::string(20, ' '),
       "一共提交1个号码，没有重复号码。您确认对发送列表中的联系人进行短信发送？\r\n(注：短信内容分2页，共提交2条短信)",
       "balance:2"},
  };
  // The display is always built at 70 and the case's limit is applied after it. The press
  // therefore shows which settings the send-time count reads.
  for (const Case& c : cases) {
    settings_.CharLimit = "70";
    Fill(c.numbers, c.content);
    c_->Form().Footer = c.footer;
    c_->UpdateContentDisplay();
    settings_.CharLimit = c.char_limit;
    boxes_.clear();
    calls_.clear();
    answer_ = 2;
    Press(false);
    ASSERT_FALSE(boxes_.empty()) << c.what;
    EXPECT_EQ(boxes_.back().text, c.confirmation) << c.what;
    EXPECT_EQ(boxes_.back().preset, 6) << c.what;
    EXPECT_TRUE(Called(c.balance)) << c.what;
  }
  // With false as the first argument the duplicate sentence is left out; three numbers over two
  // pages give six messages.
  EXPECT_EQ(GroupSendConfirmation(false, 3, 3, 2),
            "一共提交3个号码。您确认对发送列表中的联系人进行短信发送？\r\n(注：短信内容分2页，共提交6条短信)");
}

// An immediate send checks the balance before asking the question; a timed send asks first. A
// refused balance shows the provider's text and refreshes the shown balance once. A cancelled
// question starts nothing.
TEST_F(SmsSendControllerTest, BalanceAndQuestionOrder) {
  struct Case {
    const char* what;
    bool timed;
    bool balance_ok;
    int answer;
    std::vector<std::string> calls;  // after the content check
    bool started;
    int refreshes;
  };
  const std::string q = "box:一共提交1个号码";
  const Case cases[] = {
      {"now", false, true, 1, {"balance:1", q, "start"}, true, 0},
      {"now, refused", false, false, 1, {"balance:1", "box:余额不足"}, false, 1},
      {"now, cancelled", false, true, 2, {"balance:1", q}, false, 0},
      {"timed", true, true, 1, {q, "balance:1", "start"}, true, 0},
      {"timed, cancelled", true, true, 2, {q}, false, 0},
      {"timed, refused", true, false, 1, {q, "balance:1", "box:余额不足"}, false, 1},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh controller, so nothing carries over from the previous case.
    Make();
    balance_ = {c.balance_ok, c.balance_ok ? "" : "余额不足"};
    answer_ = c.answer;
    refreshes_ = 0;
    Fill("13800000001", "周末八折");
    calls_.clear();
    Press(c.timed);
    std::vector<std::string> after;
    bool seen = false;
    // Keeps only the calls after the first content check. The question's full text is folded to
    // its prefix, so the cases compare order alone.
    for (const std::string& call : Calls()) {
      if (seen) after.push_back(call.starts_with(q) ? q : call);
      seen = seen || call.starts_with("content:");
    }
    EXPECT_EQ(after, c.calls) << c.what;
    EXPECT_EQ(job_ != nullptr, c.started) << c.what;
    EXPECT_EQ(refreshes_, c.refreshes) << c.what;
    if (c.timed && !c.started) {
      EXPECT_EQ(view_.schedule, "") << c.what;
    }
    EXPECT_TRUE(view_.checking_seen) << c.what;
    EXPECT_FALSE(view_.checking) << c.what;
    // The form is free again whatever the outcome; a started job keeps the
    // navigation until its callback.
    EXPECT_FALSE(view_.locked) << c.what;
    // Navigation stays locked only when a job was started.
    EXPECT_EQ(navigation_, !c.started) << c.what;
    job_.reset();
  }
}

TEST_F(SmsSendControllerTest, JobRecord) {
  // Every field is padded with spaces and some hold control bytes. The record shows the numbers
  // trimmed and sorted, with the blank line dropped. Control bytes become spaces inside the text.
  // Content, signature and header are trimmed, and the signature is put in brackets.
  Fill("  13800000002\r\n13800000001 \r\n", " 周末\x01八折\r\n到店 ", " 华\x02彩 ");
  c_->Form().Header = " 续上: ";
  c_->Form().Footer = " (#P/#T) ";
  chosen_ = "2026-05-02 08:00:00";
  Press(true);
  ASSERT_NE(job_, nullptr);
  const auto& job = dynamic_cast<TSMSSendCommon&>(*job_);
  EXPECT_EQ(job.NumberList(), (std::vector<std::string>{"13800000001", "13800000002"}));
  const TSMSCommonInfo& r = job.SendRecord();
  EXPECT_EQ(r.Extra, "");
  EXPECT_EQ(r.Content, "周末 八折\r\n到店");
  EXPECT_EQ(r.URL, "");
  EXPECT_EQ(r.Signature, "[华 彩]");
  EXPECT_EQ(r.Header, "续上:");
  // The footer is stored trimmed and in the form that MarkTemplateToFormat gives.
  EXPECT_EQ(r.Footer, MarkTemplateToFormat("(#P/#T)"));
  EXPECT_EQ(r.ScheduleDate, "2026-05-02 08:00:00");
  EXPECT_FALSE(r.IsMarket);

  // Unticked header and footer, no signature, sent at once.
  c_->Form().HeaderOn = c_->Form().FooterOn = false;
  c_->Form().Mark = "";
  // An empty schedule leaves ScheduleDate empty. The unticked boxes and the empty mark leave
  // header, footer and signature empty.
  const TSMSCommonInfo now = c_->BuildRecord({});
  EXPECT_EQ(now.Header, "");
  EXPECT_EQ(now.Footer, "");
  EXPECT_EQ(now.Signature, "");
  EXPECT_EQ(now.ScheduleDate, "");
}

// A success empties the list; a failure keeps it, so that the same send
// can be asked for again.
TEST_F(SmsSendControllerTest, CallbacksGiveNavigationBackAndASuccessEmptiesTheList) {
  struct Case {
    const char* what;
    bool success;
    std::string status;
    TStatusColour colour;
    bool excel_cleared;
    std::string numbers_after;
  };
  const Case cases[] = {
      {"success", true, kSubmittedText, TStatusColour::kGreen, true, ""},
      {"failure", false, kSendFailedText, TStatusColour::kRed, false, "13800000001"},
  };
  for (const Case& c : cases) {
    Make();
    navigation_ = true;
    history_ = excel_cleared_ = false;
    refreshes_ = 0;
    // SetNumbers puts the list into the view, so numbers_after can be checked in both the view and
    // the form after the callback.
    c_->SetNumbers("13800000001");
    Fill("13800000001", "周末八折");
    c_->SendNow();
    // SendNow is used without Press, because the test must look while the job sits in job_.
    ASSERT_TRUE(window_.RunUntil([this] { return job_ != nullptr; }));
    // While the job runs: navigation locked, the close query warned.
    EXPECT_FALSE(navigation_) << c.what;
    EXPECT_TRUE(running_) << c.what;
    EXPECT_EQ(view_.status, kSubmittingText) << c.what;
    // The callbacks are called directly. Both outcomes give navigation back, clear the running
    // flag, mark the history changed, refresh the balance once and clear the schedule line.
    c.success ? job_->DoSucc({}) : job_->DoFail(kSendFailedText);
    EXPECT_TRUE(navigation_) << c.what;
    EXPECT_FALSE(running_) << c.what;
    EXPECT_TRUE(history_) << c.what;
    EXPECT_EQ(excel_cleared_, c.excel_cleared) << c.what;
    EXPECT_EQ(view_.numbers, c.numbers_after) << c.what;
    EXPECT_EQ(c_->Form().Numbers, c.numbers_after) << c.what;
    EXPECT_EQ(c_->Form().Content, "周末八折") << c.what;
    EXPECT_EQ(view_.status, c.status) << c.what;
    EXPECT_EQ(view_.colour, c.colour) << c.what;
    EXPECT_EQ(view_.schedule, "") << c.what;
    EXPECT_EQ(refreshes_, 1) << c.what;
    job_.reset();
  }
}

// While the provider checks, the list, text and signature may change in
// the window (a hand-off, a load that was under way): the check, the
// question and the job all keep to the form as it was when the send was
// asked for, and a list that changed meanwhile is not written over.
TEST_F(SmsSendControllerTest, WhatIsSentIsWhatWasChecked) {
  // The list asked for holds a duplicate. The question must count three numbers and one filtered,
  // although the form holds a single number by the time it is asked.
  Fill("13800000002\r\n13800000001\r\n13800000002", "周末八折", "华彩");
  // Keeps the worker inside Ping, so the edits below happen while the checks are under way.
  hold_ping_ = true;
  c_->SendNow();
  EXPECT_TRUE(view_.locked);
  EXPECT_TRUE(c_->FormLocked());
  EXPECT_FALSE(navigation_);  // hand-offs and module switches wait
  // The window's edits and a hand-off, all while the checks run.
  c_->Form().Content = "周末八折 法轮功";
  c_->Form().Mark = "";
  // SetNumbers and SetContent come in as a hand-off would, on top of the direct edits to the form.
  c_->SetNumbers("13900000000");
  c_->SetContent("别的内容");
  hold_ping_ = false;
  ASSERT_TRUE(window_.RunUntil([this] { return job_ != nullptr; }));

  // The content check received the content and signature as they stood when SendNow ran, not the
  // edited ones.
  EXPECT_TRUE(Called("content:周末八折华彩"));
  EXPECT_TRUE(LastBox().starts_with("一共提交3个号码，过滤掉1个重复号码")) << LastBox();
  const auto& job = dynamic_cast<TSMSSendCommon&>(*job_);
  EXPECT_EQ(job.NumberList(), (std::vector<std::string>{"13800000001", "13800000002"}));
  EXPECT_EQ(job.SendRecord().Content, "周末八折");
  EXPECT_EQ(job.SendRecord().Signature, "[华彩]");
  // The list the hand-off gave stays as it was given.
  EXPECT_EQ(view_.numbers, "13900000000");
  EXPECT_EQ(c_->Form().Numbers, "13900000000");
  // The form is free once the job is handed over; the navigation comes
  // back with the job's callback.
  EXPECT_FALSE(view_.locked);
  EXPECT_FALSE(c_->FormLocked());
  // Navigation stays off after the hand-over and comes back only with the job's callback, here
  // DoFail.
  EXPECT_FALSE(navigation_);
  job_->DoFail(kSendFailedText);
  EXPECT_TRUE(navigation_);
}

// A job that holds the send manager until it is released.
class HeldJob : public TSMSSendMgr {
 public:
  // Keeps a reference, so release must outlive the job; the test that uses it sets the flag and
  // waits before returning.
  explicit HeldJob(std::atomic<bool>& release) : release_(release) {}
  // Polls every millisecond until released or until the thread asks to stop, then reports success
  // so the manager becomes idle.
  void Execute(TSendTaskThread& thread) override {
    while (!release_ && !thread.StopRequested()) std::this_thread::sleep_for(1ms);
    thread.NotifySucc({});
  }

 private:
  std::atomic<bool>& release_;
};

// The manager already holds a HeldJob, so the controller's start is refused. The status turns red
// with the busy text, the list stays, and the running and history flags are untouched.
TEST_F(SmsSendControllerTest, ABusyEngineRefusesTheJobAndTheListStays) {
  TSendTaskThreadMgr mgr(window_);
  std::atomic<bool> release{false};
  ASSERT_TRUE(mgr.StartTask(std::make_unique<HeldJob>(release)));
  start_ = [&mgr](std::unique_ptr<TSMSSendMgr> job) { return mgr.StartTask(std::move(job)); };
  Fill("13800000001", "周末八折");
  // Set by hand because Fill writes only the form; the check below then shows the view's list is
  // not cleared.
  view_.numbers = "13800000001";
  Press(false);
  // The busy text may come through a later posted task, so the queue is pumped until it shows.
  window_.RunUntil([this] { return view_.status == kSendBusyText; });
  EXPECT_EQ(view_.status, kSendBusyText);
  EXPECT_EQ(view_.colour, TStatusColour::kRed);
  EXPECT_EQ(c_->Form().Numbers, "13800000001");
  EXPECT_EQ(view_.numbers, "13800000001");
  EXPECT_TRUE(navigation_);
  EXPECT_FALSE(running_);
  EXPECT_FALSE(history_);
  // Releases the job and waits until the manager is idle, so the HeldJob has finished before
  // release and mgr leave scope.
  release = true;
  window_.RunUntil([&mgr] { return !mgr.Busy(); });
}

// Empty content is refused locally. A clean answer shows the clean text with icon 2. A failing
// answer shows the provider's message and selects the first listed word found in the content. A
// listed word absent from the content selects nothing.
TEST_F(SmsSendControllerTest, ContentCheckButton) {
  struct Case {
    const char* what;
    std::string content;
    TContentCheck answer;
    std::string box;
    int icon;
    bool selected;
  };
  const Case cases[] = {
      {"empty", "  ", {true, "", ""}, kEnterContentText, 0, false},
      {"clean", "周末八折", {true, "", ""}, kContentCleanText, 2, false},
      {"illegal", "a😀发票", {false, "含有非法词语", "发票,赌博"}, "含有非法词语", 0, true},
      {"word not in the content", "周末八折", {false, "含有非法词语", "赌博"}, "含有非法词语", 0, false},
  };
  for (const Case& c : cases) {
    Fill("", c.content, "公司");
    content_ = c.answer;
    boxes_.clear();
    view_.selection.reset();
    // The button runs the check on the worker, so the window queue is pumped until Busy is off.
    c_->CheckContentButton();
    ASSERT_TRUE(window_.RunUntil([this] { return !c_->Busy(); }));
    ASSERT_FALSE(boxes_.empty()) << c.what;
    EXPECT_EQ(boxes_.back().text, c.box) << c.what;
    EXPECT_EQ(boxes_.back().icon, c.icon) << c.what;
    EXPECT_EQ(view_.selection.has_value(), c.selected) << c.what;
    EXPECT_EQ(view_.status, "") << c.what;
  }
  // The emoji before the word takes two UTF-16 units.
  Fill("", "a😀发票", "");
  content_ = {false, "x", "发票"};
  c_->CheckContentButton();
  window_.RunUntil([this] { return !c_->Busy(); });
  ASSERT_TRUE(view_.selection.has_value());
  // 'a' takes one unit and the emoji two, so the word starts at 3. Selection offsets are UTF-16
  // units, not bytes or code points.
  EXPECT_EQ(view_.selection->Start, 3);
}

TEST_F(SmsSendControllerTest, SignaturesAreSavedOnceTheChecksPass) {
  Fill("13800000001", "周末八折", "华彩");
  // The question is cancelled, yet the signature reaches the view list and the user files. Saving
  // therefore happens once the checks pass, before the answer is known.
  answer_ = 2;
  Press(false);
  EXPECT_EQ(view_.marks, std::vector<std::string>{"华彩"});
  EXPECT_EQ(TUserFiles(folder_.dir()).LoadSMSMarks(), std::vector<std::string>{"华彩"});
}

TEST_F(SmsSendControllerTest, ProjectFile) {
  namespace fs = std::filesystem;
  const std::string dir = folder_.dir() + "projects/";
  fs::create_directories(dir);
  // Numbers go to a separate list file. The content is stored trimmed and encoded in the project's
  // ini.
  Fill("13800000001\r\n13800000002", " 第一行\r\n第二行 ");
  project_name_ = dir + "x.orp";
  ASSERT_TRUE(c_->SaveProject(false));
  EXPECT_EQ(c_->ProjectFile(), dir + "x.orp");
  EXPECT_EQ(LastBox(), kProjectSavedText);
  EXPECT_EQ(testing::ReadFile(dir + "x.orp.txt"), "13800000001\r\n13800000002");
  // The project file is an ini whose trans_info section names the list file, holds the encoded
  // content and starts position at "0".
  EXPECT_EQ(kz::ReadIniFile(dir + "x.orp", "trans_info", "phonefile"), dir + "x.orp.txt");
  EXPECT_EQ(DecodeSendListText(kz::ReadIniFile(dir + "x.orp", "trans_info", "content")), "第一行\r\n第二行");
  EXPECT_EQ(kz::ReadIniFile(dir + "x.orp", "trans_info", "position"), "0");

  // Later saves go to the remembered project, the list beside it.
  project_name_.reset();
  ASSERT_TRUE(c_->SaveProject(false));
  EXPECT_TRUE(fs::exists(dir + "x.txt"));
  // "项目另存为" always asks; ".orp" is added to a bare name.
  project_name_ = dir + "y";
  ASSERT_TRUE(c_->SaveProject(true));
  EXPECT_EQ(c_->ProjectFile(), dir + "y.orp");
  EXPECT_TRUE(fs::exists(dir + "y.txt"));

  // A file standing where the folder should be: nothing saved, no success.
  { std::ofstream(dir + "blocker") << "x"; }
  boxes_.clear();
  project_name_ = dir + "blocker/z.orp";
  EXPECT_FALSE(c_->SaveProject(true));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.starts_with(kProjectNotSavedText));

  // Content and numbers are required, in that order.
  Fill("", "");
  boxes_.clear();
  // Both fields are empty and the content message comes first; the numbers message is shown only
  // once content is present.
  EXPECT_FALSE(c_->SaveProject(false));
  EXPECT_EQ(LastBox(), kEnterContentText);
  Fill("", "x");
  EXPECT_FALSE(c_->SaveProject(false));
  EXPECT_EQ(LastBox(), kAddNumbersText);
}

// Closing the page raises the worker's stop token, which ends the provider
// call under way; the answer that comes anyway is dropped.
TEST_F(SmsSendControllerTest, ClosingThePageStopsTheCheckAndDropsItsAnswer) {
  std::atomic<bool> stopped{false};
  // Only the services the send path needs are filled in, and the controller is built with a view
  // of its own.
  TSmsSendController::Services s;
  s.Login = [this] { return login_; };
  s.Settings = [this] { return settings_; };
  s.Ping = [&stopped](std::stop_token stop) {
    // The ten-second limit bounds the wait, so a stop that never comes fails the test instead of
    // hanging it.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    stopped = stop.stop_requested();
    return true;
  };
  s.CheckContent = [](std::stop_token, const std::string&) { return TContentCheck{true, "", ""}; };
  s.CheckBalance = [](std::stop_token, std::int64_t) { return TBalanceCheck{true, ""}; };
  s.MsgBox = [this](const std::string& text, int, int) {
    boxes_.push_back({text, 0, 0});
    return 1;
  };
  FakeView view;
  auto page = std::make_unique<TSmsSendController>(std::move(s), window_, view);
  page->Form().Numbers = "13800000001";
  page->Form().Content = "x";
  page->SendNow();
  EXPECT_TRUE(page->Busy());
  // stopped is read right after reset and must already be true. Destroying the page must therefore
  // raise the stop and wait for the worker.
  page.reset();
  EXPECT_TRUE(stopped);
  boxes_.clear();
  // The worker's answer may still be queued on window_. Running it after the page is gone must
  // show no box.
  window_.RunPending();
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The same controller with the WAP-push page's parameters.
class WapPushControllerTest : public SmsSendControllerTest {
 protected:
  // A content maximum of 30 and an address maximum of 21 give the combined limit of 51 seen in the
  // counts. wap_ is copied into Services, so Make is called again.
  WapPushControllerTest() {
    login_.WapPushService = 1;
    login_.WapContentMax = 30;
    login_.WapURLMax = 21;
    settings_.WAPSectName = "1";
    wap_ = true;
    Make();
  }
  void FillWap(std::string numbers, std::string content, std::string url) {
    Fill(std::move(numbers), std::move(content));
    c_->Form().Url = std::move(url);
  }
};

TEST_F(WapPushControllerTest, LengthDisplay) {
  struct Case {
    const char* what;
    std::string content, url;
    std::string count;
    bool over;
    std::string preview;
  };
  const std::string ten_chinese = Repeat("好", 10);
  const Case cases[] = {
      {"nothing", "  ", "", "", false, ""},
      {"content only", " 周末八折 ", "", "最多录入51字符,已录入8字符(内容8字符)", false, "周末八折"},
      {"address only", "", " wap.cn/a ", "最多录入51字符,已录入8字符(Push地址8字符)", false, "\nhttp://wap.cn/a"},
      {"both", "sale", "wap.cn", "最多录入51字符,已录入10字符(内容4字符,Push地址6字符)", false,
       "sale\nhttp://wap.cn"},
      // Ten Chinese characters count 20, a ten-character address 10.
      {"Chinese content", ten_chinese, "0123456789", "最多录入51字符,已录入30字符(内容20字符,Push地址10字符)",
       false, ten_chinese + "\nhttp://0123456789"},
      {"over the limit", Repeat("好", 26), "", "最多录入51字符,已录入52字符(内容52字符)", true,
       Repeat("好", 26)},
      // Outside GBK one character is one unit; a Chinese pair in the
      // address counts 1.
      {"outside GBK", "\xF0\x9F\x98\x80", "网址", "最多录入51字符,已录入3字符(内容1字符,Push地址2字符)", false,
       "\xF0\x9F\x98\x80\nhttp://网址"},
  };
  for (const Case& c : cases) {
    const TContentDisplay d = BuildWapDisplay(c.content, c.url, 30, 21);
    EXPECT_EQ(d.CountText, c.count) << c.what;
    EXPECT_EQ(d.OverLimit, c.over) << c.what;
    EXPECT_EQ(d.Preview, c.preview) << c.what;
  }
  // The caption states the same combined limit of 51.
  EXPECT_EQ(c_->ContentLimitCaption(), "内容(最多录入51字符,含Push地址,一个汉字算2个字符)");
}

// Checks run in this order: push switch, right, numbers, content, address, ASCII address, total
// length and schedule, then the ping, operator and content checks. In the cancelled-schedule step
// chosen_ is nullopt, so no new box appears: LastBox still holds the length text and focus stays
// kNone.
TEST_F(WapPushControllerTest, SendChecksRefuseInOrder) {
  struct Step {
    const char* what;
    std::function<void()> mend;
    std::string text;
    Focus focus;
    bool pinged;
  };
  login_.WapPushService = 0;
  login_.SMSService = 1;  // the SMS switch does not open the push
  login_.HasModule2 = "N";
  ping_ok_ = false;
  content_ = {false, "含有非法词语!", "发票"};
  chosen_ = std::nullopt;
  FillWap("", "  ", "");
  const Step steps[] = {
      {"service", [&] { login_.WapPushService = 1; }, kServiceStoppedText, Focus::kNone, false},
      {"right", [&] { login_.HasModule2 = "Y"; }, NoRightText(settings_), Focus::kNone, false},
      {"numbers", [&] { c_->Form().Numbers = "13800000001\r\n13012345678"; }, kAddNumbersText, Focus::kNone, false},
      {"content", [&] { c_->Form().Content = Repeat("好", 16); }, kEnterWapContentText, Focus::kContent, false},
      {"address", [&] { c_->Form().Url = "网址.cn"; }, kEnterWapAddressText, Focus::kAddress, false},
      {"Chinese address", [&] { c_->Form().Url = "wap.cn/abcdefghijklmnopq"; }, kWapAddressNotAsciiText,
       Focus::kAddress, false},
      // 32 + 23 above 51.
      {"over the limit", [&] { c_->Form().Content = "开发票请找我们"; }, kWapTooLongText, Focus::kContent, false},
      {"cancelled schedule", [&] { chosen_ = "2026-05-01 10:20:30"; }, kWapTooLongText, Focus::kNone, false},
      {"ping", [&] { ping_ok_ = true; }, kPingFailedText, Focus::kNone, true},
      {"another operator", [&] { c_->Form().Numbers = "13800000001\r\n13800000002"; },
       std::string(kBadNumbersText) + "\r\n(注：目前只支持移动手机号用户！)", Focus::kNone, true},
      {"content check", [&] { content_ = {true, "", ""}; }, content_.Message, Focus::kContent, true},
  };
  for (const Step& step : steps) {
    view_.focus = Focus::kNone;
    calls_.clear();
    Press(true);
    EXPECT_EQ(LastBox(), step.text) << step.what;
    EXPECT_EQ(view_.focus, step.focus) << step.what;
    EXPECT_EQ(Called("ping"), step.pinged) << step.what;
    EXPECT_FALSE(Called("start")) << step.what;
    EXPECT_EQ(view_.schedule, "") << step.what;
    step.mend();
  }
  // The check went out with the content alone.
  EXPECT_TRUE(Called("content:开发票请找我们"));
  Press(true);
  EXPECT_TRUE(Called("start"));
}

// With AutoSame off, the sent list keeps duplicates and the order typed. With it on, the list is
// deduplicated and sorted. The balance count follows the list actually sent.
TEST_F(WapPushControllerTest, ConfirmationWithAndWithoutDeduplication) {
  struct Case {
    const char* what;
    bool auto_same;
    std::string numbers;
    std::string question;
    std::string balance;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"duplicates kept", false, "13800000002\r\n13800000001\r\n13800000002",
       "一共提交3个号码。您确认对发送列表中的联系人进行WapPush发送？\r\n(注：共提交3条短信)", "balance:3",
       {"13800000002", "13800000001", "13800000002"}},
      {"duplicates removed", true, "13800000002\r\n13800000001\r\n13800000002",
       "一共提交3个号码，过滤掉1个重复号码，实际提交2个号码。\r\n您确认对发送列表中的联系人进行WapPush发送？\r\n("
       "注：共提交2条短信)",
       "balance:2", {"13800000001", "13800000002"}},
      {"no duplicates", true, "13800000001",
       "一共提交1个号码，没有重复号码。您确认对发送列表中的联系人进行WapPush发送？\r\n(注：共提交1条短信)",
       "balance:1", {"13800000001"}},
  };
  for (const Case& c : cases) {
    Make();
    FillWap(c.numbers, "周末八折", "wap.cn");
    c_->Form().AutoSame = c.auto_same;
    calls_.clear();
    Press(false);
    EXPECT_EQ(boxes_.back().text, c.question) << c.what;
    // The question comes before the balance check, also for the immediate send.
    std::vector<std::string> after;
    // Keeps only boxes, balance checks and the start, so the order of question, balance and start
    // can be compared.
    for (const std::string& call : Calls()) {
      if (call.starts_with("box:") || call.starts_with("balance:") || call == "start") after.push_back(call);
    }
    EXPECT_EQ(after, (std::vector<std::string>{"box:" + c.question, c.balance, "start"})) << c.what;
    ASSERT_NE(job_, nullptr) << c.what;
    EXPECT_EQ(dynamic_cast<TSMSSendCommon&>(*job_).NumberList(), c.sent) << c.what;
    job_.reset();
  }
}

// The WAP record leaves signature, header and footer empty even with a mark set. Content and
// address are trimmed, and the control byte becomes a space.
TEST_F(WapPushControllerTest, RecordCallbacksAndTemplate) {
  FillWap("13800000001", " 周末\x01八折 ", " wap.cn/a ");
  c_->Form().Mark = "华彩";
  const TSMSCommonInfo r = c_->BuildRecord("2026-05-02 08:00:00");
  EXPECT_EQ(r.Content, "周末 八折");
  EXPECT_EQ(r.URL, "wap.cn/a");
  EXPECT_EQ(r.Signature, "");
  EXPECT_EQ(r.Header, "");
  EXPECT_EQ(r.Footer, "");
  EXPECT_EQ(r.ScheduleDate, "2026-05-02 08:00:00");

  Press(false);
  ASSERT_NE(job_, nullptr);
  EXPECT_TRUE(running_);  // the close query asks while the push runs
  // OnSendSucc is called on the controller directly. The push page clears the list and shows green
  // but leaves the Excel hand-off alone.
  c_->OnSendSucc(TSendReport{});
  EXPECT_FALSE(running_);
  EXPECT_FALSE(excel_cleared_);  // the Excel hand-off is the group-send page's
  EXPECT_EQ(view_.numbers, "");
  EXPECT_EQ(view_.colour, TStatusColour::kGreen);

  // A template is cut to the content limit.
  EXPECT_EQ(c_->TemplateText(Repeat("x", 40)), Repeat("x", 30));
  EXPECT_EQ(c_->TemplateText("短"), "短");
}

}  // namespace
}  // namespace quillon
