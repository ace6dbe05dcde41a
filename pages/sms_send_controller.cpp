/*
 * Drives the SMS or WAP-push send page: it holds the form, formats counts, previews and
 * confirmations, and turns a press of a send button into a chain of steps. RunChecks checks the
 * form on the window thread and freezes a copy of it in hold_. RunOff then pings the provider,
 * filters and de-duplicates the numbers, checks the content and builds the job on a jthread.
 * ContinueChecks and CheckBalanceThen take the answers back through the dispatcher, ask for
 * confirmation and check the balance, and Submit hands the prepared job to StartTask, whose
 * callbacks end the hold. busy_ and hold_ keep a second run from starting while one is under way,
 * and self_ is cleared on destruction so that late callbacks do nothing.
 */
#include "pages/sms_send_controller.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "core/config/numbers.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/user_files.h"
#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "core/send/submit_state.h"
#include "core/ui/dispatcher.h"
#include "core/ui/msg_box_kinds.h"
#include "kzcommon/ini.h"

namespace quillon {
namespace {

// The answer MsgBox returns for "send" with kMsgPresetSendCancel; any other answer counts as
// cancel.
constexpr int kAnswerSend = 1;

long long LineCount(std::string_view text) {
  long long n = 0;
  ForEachLine(text, [&n](std::string_view) { ++n; });
  return n;
}

// An empty or all-blank mark gives an empty string, so no "[]" is ever appended; " abc " gives
// "[abc]".
std::string Bracketed(std::string_view mark) {
  std::string_view trimmed = Trim(mark);
  return trimmed.empty() ? std::string() : "[" + std::string(trimmed) + "]";
}

// UTF-16 units of a UTF-8 text (four-byte sequences take two).
int Utf16Units(std::string_view text) {
  int units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Compares the last four characters without regard to ASCII case, so "x.ORP" matches; a path
// shorter than four characters never does.
bool EndsWithOrp(std::string_view path) {
  return path.size() >= 4 && EqualsIgnoringAsciiCase(path.substr(path.size() - 4), ".orp");
}

}  // namespace

std::string NoRightText(const TServerSettings& settings) {
  return "对不起，您暂时无权使用此功能！\r\n可能因为帐户余额不足或您的管理员未为您开通使用权限。\r\n\r\n"
         "请与您的管理员联系或与我们联系:\r\n网址 " +
         settings.ServiceWebsite + "\r\n电话 " + settings.ServicePhone + ".";
}

// Content that is blank after trimming returns a default display. The bracketed signature is
// appended before splitting, so pages carry it, but the count text reports the content length and
// the signature length (brackets included) separately.
TContentDisplay BuildContentDisplay(std::string_view content, std::string_view mark, std::string_view header,
                                    std::string_view footer_template, int page_length) {
  TContentDisplay d;
  const std::string_view text = Trim(content);
  if (text.empty()) return d;
  const std::string signature = Bracketed(mark);
  const std::vector<std::string> pages =
      SplitContent(std::string(text) + signature, header, MarkTemplateToFormat(footer_template), page_length);
  d.Pages = static_cast<int>(pages.size());
  const std::string b = std::to_string(SMSTextLength(text));
  const std::string n = std::to_string(d.Pages);
  d.CountText = signature.empty()
                    ? "内容" + b + "字,分" + n + "条"
                    : "内容" + b + "字,签名" + std::to_string(SMSTextLength(signature)) + "字,分" + n + "条";
  // The preview opens with the page total, then each page numbered from 1 under a dashed rule.
  d.Preview = "\n(共" + n + "条)\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    d.Preview += "\n第" + std::to_string(i + 1) + "条预览\n-----------------------\n" + pages[i] + "\n";
  }
  return d;
}

TContentDisplay BuildWapDisplay(std::string_view content, std::string_view address, int content_max,
                                int address_max) {
  TContentDisplay d;
  const std::string_view text = Trim(content);
  const std::string_view url = Trim(address);
  const int a = SMSTextLength(text, true);
  const int b = SMSTextLength(url);
  const std::string limit = "最多录入" + std::to_string(content_max + address_max) + "字符,已录入";
  if (!text.empty() && !url.empty()) {
    d.CountText = limit + std::to_string(a + b) + "字符(内容" + std::to_string(a) + "字符,Push地址" +
                  std::to_string(b) + "字符)";
  } else if (!text.empty()) {
    d.CountText = limit + std::to_string(a) + "字符(内容" + std::to_string(a) + "字符)";
  } else if (!url.empty()) {
    d.CountText = limit + std::to_string(b) + "字符(Push地址" + std::to_string(b) + "字符)";
  }
  d.Pages = d.CountText.empty() ? 0 : 1;
  d.OverLimit = a + b > content_max + address_max;
  d.Preview = std::string(text);
  if (!url.empty()) d.Preview += "\nhttp://" + std::string(url);
  return d;
}

// There are three phrasings: no de-duplication, de-duplication that removed nothing, and
// de-duplication that removed count - count2 numbers (12 and 10 report 2 removed). The tail always
// reports count2.
std::string WapPushConfirmation(bool dedup, long long count, long long count2) {
  const std::string tail =
      "您确认对发送列表中的联系人进行WapPush发送？\r\n(注：共提交" + std::to_string(count2) + "条短信)";
  if (!dedup) return "一共提交" + std::to_string(count2) + "个号码。" + tail;
  if (count == count2) return "一共提交" + std::to_string(count2) + "个号码，没有重复号码。" + tail;
  return "一共提交" + std::to_string(count) + "个号码，过滤掉" + std::to_string(count - count2) +
         "个重复号码，实际提交" + std::to_string(count2) + "个号码。\r\n" + tail;
}

std::string SendFailureStatus(const TSendReport& report) {
  std::string text = report.Message + "\r\n已提交" + std::to_string(report.SentNumbers) + "个号码，未提交的" +
                     std::to_string(report.NotSentNumbers) + "个号码留在发送列表中。";
  // The uncertain-number line is added only when at least one number is uncertain.
  if (report.UncertainNumbers > 0) text += "\r\n" + UncertainSendText(report.UncertainNumbers) + kUncertainLeftListText;
  return text;
}

std::string GroupSendConfirmation(bool dedup, long long count, long long count2, int pages) {
  // Uses the questions of a default TSendPageTraits.
  const TSendPageTraits group;
  return GroupSendConfirmation(dedup, count, count2, pages, group.Question, group.QuestionAfterDedup);
}

std::string GroupSendConfirmation(bool dedup, long long count, long long count2, int pages,
                                  std::string_view question, std::string_view question_after_dedup) {
  // The message total is count2 * pages, e.g. 10 numbers on a 3-page text give 30.
  const std::string note = "\r\n(注：短信内容分" + std::to_string(pages) + "页，共提交" +
                           std::to_string(count2 * pages) + "条短信)";
  if (!dedup) return "一共提交" + std::to_string(count2) + "个号码。" + std::string(question) + note;
  if (count == count2) {
    return "一共提交" + std::to_string(count2) + "个号码，没有重复号码。" + std::string(question) + note;
  }
  return "一共提交" + std::to_string(count) + "个号码，过滤掉" + std::to_string(count - count2) +
         "个重复号码，实际提交" + std::to_string(count2) + "个号码。\r\n" + std::string(question_after_dedup) + note;
}

// Only the first comma-separated word is looked for, and an empty first word means no selection.
// The start is counted in UTF-16 units, as a text widget selects: for content "ab中X" and word "X",
// the match is at byte 5 and the start is 3.
std::optional<TWordSelection> FindIllegalWord(std::string_view content, std::string_view illegal_words) {
  const std::vector<std::string> words = SplitString(illegal_words, ",");
  const std::string& word = words.front();
  if (word.empty()) return std::nullopt;
  const size_t at = content.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  return TWordSelection{Utf16Units(content.substr(0, at)), SMSTextLength(word)};
}

// Copies of a TNumbersText share one State through the shared_ptr. blank is fixed here from the
// trimmed text.
TNumbersText::TNumbersText(std::string text) : state_(std::make_shared<State>()) {
  state_->blank = Trim(text).empty();
  state_->text = std::move(text);
}

// The caller supplies blank because it cannot be known without running make.
TNumbersText TNumbersText::Deferred(std::function<std::string()> make, bool blank) {
  TNumbersText numbers;
  numbers.state_->blank = blank;
  numbers.state_->deferred = true;
  numbers.state_->make = std::move(make);
  return numbers;
}

// call_once lets the worker and the window thread both call Text() while make runs at most once;
// make is dropped after use. The reference stays valid while any copy holds the state.
const std::string& TNumbersText::Text() const {
  if (state_->deferred) {
    std::call_once(state_->made, [state = state_.get()] {
      state->text = state->make();
      state->make = nullptr;
    });
  }
  return state_->text;
}

// What the off-thread part of the send checks found.
struct TSmsSendController::CheckResult {
  // The stages follow the order of the checks; the first one that fails ends the work with that
  // stage. count is the number of lines before de-duplication and count2 after it; without
  // de-duplication they are equal.
  enum class Stage { kPingFailed, kBadNumbers, kContentRefused, kPassed };
  Stage stage = Stage::kPassed;
  long long count = 0;
  long long count2 = 0;
  std::optional<std::string> deduplicated;  // the list to show, when rewritten
  TContentCheck check;
  // The job of the checked form when the checks passed.
  std::unique_ptr<TSMSSendCommon> job;
};

TSmsSendController::TSmsSendController(Services services, Dispatcher& dispatcher, TSmsSendView& view,
                                       TSendPageTraits traits)
    : services_(std::move(services)),
      dispatcher_(dispatcher),
      view_(view),
      traits_(std::move(traits)),
      hold_(TSendHoldHooks{[&view](bool locked) { view.SetFormLocked(locked); }, services_.SetNavigationEnabled}),
      self_(std::make_shared<TSmsSendController*>(this)) {}

TSmsSendController::~TSmsSendController() {
  *self_ = nullptr;
  // The provider call under way ends at once; closing the page never sits
  // out a network time-out.
  if (worker_.joinable()) {
    // The stop request reaches the stop_token passed to the running work.
    worker_.request_stop();
    worker_.join();
  }
}

template <typename R>
void TSmsSendController::RunOff(std::function<R(std::stop_token)> work, std::function<void(R)> then) {
  // The previous worker has posted its answer (that is how we got here):
  // joining it only waits for its last instructions.
  if (worker_.joinable()) worker_.join();
  std::weak_ptr<TSmsSendController*> weak = self_;
  Dispatcher* dispatcher = &dispatcher_;
  worker_ = std::jthread([work = std::move(work), then = std::move(then), weak,
                          dispatcher](std::stop_token stop) mutable {
    // Held by a pointer: a result may own what cannot be copied (a job).
    auto result = std::make_shared<R>(work(stop));
    // The continuation runs on the dispatcher's thread, and only if the controller still exists.
    dispatcher->Post([weak, then = std::move(then), result]() mutable {
      auto alive = weak.lock();
      if (alive && *alive) then(std::move(*result));
    });
  });
}

void TSmsSendController::Start() {
  view_.ShowStatus({}, TStatusColour::kBlack);
  view_.SetScheduleText({});
  // The mark list loads only when the service is provided.
  if (services_.LoadMarks) view_.SetMarks(services_.LoadMarks());
}

// The string becomes a fresh TNumbersText, so a check still holding the old list can tell, through
// SameAs, that the list changed.
void TSmsSendController::SetNumbers(std::string numbers) {
  form_.Numbers = std::move(numbers);
  view_.SetNumbers(form_.Numbers);
}

void TSmsSendController::SetContent(std::string content) {
  form_.Content = std::move(content);
  view_.SetContent(form_.Content);
  UpdateContentDisplay();
}

// The WAP branch measures against the login's limits. Otherwise the page length comes from the
// CharLimit setting, and the header and footer count only while their switches are on.
void TSmsSendController::UpdateContentDisplay() {
  view_.ShowStatus({}, TStatusColour::kBlack);
  if (services_.WapPush) {
    const T3GInfo login = services_.Login();
    view_.ShowContentDisplay(BuildWapDisplay(form_.Content, form_.Url, login.WapContentMax, login.WapURLMax));
    return;
  }
  const int page_length = PageLengthOf(services_.Settings().CharLimit);
  view_.ShowContentDisplay(BuildContentDisplay(form_.Content, form_.Mark, form_.HeaderOn ? form_.Header : "",
                                               form_.FooterOn ? form_.Footer : "", page_length));
}

std::string TSmsSendController::ContentLimitCaption() const {
  if (services_.WapPush) {
    const T3GInfo login = services_.Login();
    return "内容(最多录入" + std::to_string(login.WapContentMax + login.WapURLMax) + "字符,含Push地址,一个汉字算2个字符)";
  }
  return " 短信内容(" + services_.Settings().CharLimit + "字/条)";
}

std::string TSmsSendController::TemplateText(const std::string& text) const {
  // Templates on the WAP page are cut to the login's content maximum.
  return services_.WapPush ? TruncateSMSText(text, services_.Login().WapContentMax) : text;
}

TSMSCommonInfo TSmsSendController::BuildRecord(const std::string& schedule, bool with_numbers) const {
  return BuildRecord(form_, schedule, with_numbers, services_.WapPush, traits_.Market);
}

// Static, so that the worker can build a record from its own copy of the form. with_numbers false
// leaves Numbers empty, for a caller that sets them itself or only counts pages. A push record
// drops the signature, header and footer and is never a market send.
TSMSCommonInfo TSmsSendController::BuildRecord(const TSmsSendForm& form, const std::string& schedule,
                                               bool with_numbers, bool wap_push, bool market) {
  TSMSCommonInfo record;
  if (with_numbers) record.Numbers = std::string(Trim(form.Numbers.Text()));
  record.Content = ReplaceControlChars(Trim(form.Content));
  if (wap_push) {
    // A push carries its address and nothing around the text.
    record.URL = std::string(Trim(form.Url));
    record.ScheduleDate = schedule;
    record.IsMarket = false;
    return record;
  }
  const std::string_view mark = Trim(form.Mark);
  if (!mark.empty()) record.Signature = "[" + ReplaceControlChars(mark) + "]";
  if (form.HeaderOn) record.Header = std::string(Trim(form.Header));
  if (form.FooterOn) record.Footer = std::string(Trim(form.Footer));
  record.ScheduleDate = schedule;
  record.IsMarket = market;
  return record;
}

int TSmsSendController::RecordPages(const TSMSCommonInfo& record) const {
  // As the engine will cut it: the same text, marks and segment length.
  const int page_length = PageLengthOf(services_.Settings().CharLimit);
  return CountContentParts(record.Content + record.Signature, record.Header, MarkTemplateToFormat(record.Footer),
                           page_length);
}

void TSmsSendController::Warn(const std::string& text) { services_.MsgBox(text, kMsgPresetOk, kMsgIconWarning); }

// Clears busy_ and the checking state only; the hold stays as it is.
void TSmsSendController::EndChecks() {
  busy_ = false;
  view_.ShowStatus({}, TStatusColour::kBlack);
  view_.SetChecking(false);
}

// Drops the prepared job and releases the held form.
void TSmsSendController::Refuse() {
  prepared_job_.reset();
  hold_.Refuse();
}

void TSmsSendController::SendNow() { RunChecks(false); }
void TSmsSendController::SendByTime() { RunChecks(true); }

void TSmsSendController::RunChecks(bool timed) {
  // A press while checks or a send are under way is ignored without a word.
  if (busy_ || hold_.Busy()) return;
  const T3GInfo login = services_.Login();
  const TServerSettings settings = services_.Settings();
  // Every check from here on reads the held copy, and the job is built
  // from it: an edit or a hand-off while the provider checks cannot slip
  // into the send unchecked.
  hold_.Begin(form_);
  const TSmsSendForm& form = hold_.Checked();
  // Each refusal drops the job, releases the hold, warns, and clears the schedule text when the
  // send was timed.
  auto refuse = [&](const std::string& text) {
    Refuse();
    Warn(text);
    if (timed) view_.SetScheduleText({});
    view_.ShowStatus({}, TStatusColour::kBlack);
  };
  const bool wap = services_.WapPush;
  // A service flag of 0 stops the send before anything else is checked.
  if ((wap ? login.WapPushService : login.SMSService) == 0) return refuse(kServiceStoppedText);
  if (login.HasModule2 == "N") return refuse(NoRightText(settings));
  if (form.Numbers.Blank()) return refuse(kAddNumbersText);
  if (Trim(form.Content).empty()) {
    refuse(wap ? kEnterWapContentText : kEnterContentText);
    view_.FocusContent(std::nullopt);
    return;
  }
  if (wap) {
    const std::string_view url = Trim(form.Url);
    // An empty address and a non-ASCII address get separate warnings, and focus moves to the
    // address.
    if (url.empty() || HasNonAsciiChars(url)) {
      refuse(url.empty() ? kEnterWapAddressText : kWapAddressNotAsciiText);
      view_.FocusAddress();
      return;
    }
    if (SMSTextLength(Trim(form.Content), true) + SMSTextLength(url, true) >
        login.WapContentMax + login.WapURLMax) {
      refuse(kWapTooLongText);
      view_.FocusContent(std::nullopt);
      return;
    }
  }
  schedule_.clear();
  if (timed) {
    std::optional<std::string> chosen = services_.ChooseSchedule ? services_.ChooseSchedule() : std::nullopt;
    // A cancelled or missing schedule chooser ends the run with no warning.
    if (!chosen) {
      Refuse();
      view_.SetScheduleText({});
      view_.ShowStatus({}, TStatusColour::kBlack);
      return;
    }
    // Compared as text with the clock formatted by FormatDateTime; a time before now is refused.
    if (*chosen < FormatDateTime(services_.Clock())) return refuse(kSchedulePastText);
    schedule_ = *chosen;
    view_.SetScheduleText(" 定时发送时间：" + schedule_);
  }
  // The minimum length for the mark applies only to SMS pages with MarkMin above 0.
  if (!wap && settings.MarkMin > 0) {
    const std::string_view mark = Trim(form.Mark);
    if (mark.empty() || SMSTextLength(mark) < settings.MarkMin) {
      refuse(mark.empty() ? std::string(kMarkMissingText)
                          : "签名最少录入" + std::to_string(settings.MarkMin) + "个字，请您先填写完整，谢谢！");
      view_.FocusMark();
      return;
    }
  }

  busy_ = true;
  view_.SetChecking(true);
  view_.ShowStatus(kCheckingText, TStatusColour::kBlack);
  std::function<bool(std::stop_token)> ping = services_.Ping;
  // With PingFirst off the ping always succeeds. A missing Ping service with PingFirst on fails as
  // an unreachable provider.
  if (!traits_.PingFirst) ping = [](std::stop_token) { return true; };
  // The worker gets its own copy of the locked form (the list is shared,
  // and becomes text there) and builds the job too: a long list takes a
  // while to split, which the window thread must not wait for.
  std::function<CheckResult(std::stop_token)> work = [ping = std::move(ping), check = services_.CheckContent,
                                                      new_job = services_.NewJob, form, schedule = schedule_,
                                                      wap, market = traits_.Market,
                                                      prefixes = TOperatorPrefixes::FromLogin(login),
                                                      types = wap ? settings.WAPSectName : std::string("0")](
                                                         std::stop_token stop) {
    CheckResult r;
    // No provider behind the page (a window without the send engine) is
    // no provider reached.
    if (!ping || !check || !ping(stop)) {
      r.stage = CheckResult::Stage::kPingFailed;
      return r;
    }
    const std::string_view numbers = Trim(form.Numbers.Text());
    std::string kept, message;
    // A list that FilterMobileNumbers rejects stops the work; kept and message are not used later.
    if (!FilterMobileNumbers(numbers, kept, message, types, prefixes)) {
      r.stage = CheckResult::Stage::kBadNumbers;
      return r;
    }
    r.count = r.count2 = LineCount(numbers);
    if (form.AutoSame) {
      std::string unique;
      RemoveDuplicateNumbers(numbers, message, unique);
      r.count2 = LineCount(unique);
      r.deduplicated = std::move(unique);
    }
    // WAP content is checked alone; SMS content is checked together with its mark.
    r.check = check(stop, wap ? form.Content : form.Content + form.Mark);
    r.stage = r.check.Passed ? CheckResult::Stage::kPassed : CheckResult::Stage::kContentRefused;
    // A job is built only when the content passed and NewJob exists. It takes the de-duplicated
    // list when there is one, otherwise the form's numbers through BuildRecord.
    if (r.check.Passed && new_job) {
      TSMSCommonInfo record = BuildRecord(form, schedule, !r.deduplicated, wap, market);
      if (r.deduplicated) record.Numbers = *r.deduplicated;
      r.job = new_job();
      r.job->SetSendInfo(std::move(record));
    }
    return r;
  };
  RunOff<CheckResult>(std::move(work), [this, timed](CheckResult r) { ContinueChecks(timed, std::move(r)); });
}

void TSmsSendController::ContinueChecks(bool timed, CheckResult r) {
  using Stage = CheckResult::Stage;
  // A reference into the held copy, so the assignments below change what was checked, not what the
  // form shows.
  TSmsSendForm& form = hold_.Checked();
  auto refuse = [&](const std::string& text) {
    EndChecks();
    Refuse();
    Warn(text);
    if (timed) view_.SetScheduleText({});
  };
  if (r.stage == Stage::kPingFailed) return refuse(kPingFailedText);
  if (r.stage == Stage::kBadNumbers) {
    std::string text = kBadNumbersText;
    const std::string support = services_.WapPush ? OperatorSupportText(services_.Settings().WAPSectName) : "";
    if (!support.empty()) text += "\r\n(注：" + support + "！)";
    return refuse(text);
  }
  // The list stays de-duplicated whatever the content check says, and the
  // job carries the de-duplicated list. A list that changed meanwhile (a
  // load that was under way before the send) is not written over.
  if (r.deduplicated) {
    if (form_.Numbers.SameAs(form.Numbers)) {
      SetNumbers(std::move(*r.deduplicated));
      form.Numbers = form_.Numbers;
    } else {
      form.Numbers = TNumbersText(std::move(*r.deduplicated));
    }
  }
  // Stored even when the content was refused; the refusal then drops it again through Refuse().
  prepared_job_ = std::move(r.job);
  if (r.stage == Stage::kContentRefused) {
    // Copied before refuse() releases the hold, so the selection is looked up in the text that was
    // checked.
    const std::string content = form.Content;
    refuse(r.check.Message);
    view_.FocusContent(FindIllegalWord(content, r.check.IllegalWords));
    return;
  }
  const std::string mark(Trim(form.Mark));
  // A mark that passed is saved, and the mark list is reloaded to show it.
  if (!mark.empty() && services_.AddMark) {
    services_.AddMark(mark);
    if (services_.LoadMarks) view_.SetMarks(services_.LoadMarks());
  }
  // Pages of the text the job will carry, counted now: the segment length
  // may have changed since the last display.
  const int pages =
      services_.WapPush ? 1 : RecordPages(BuildRecord(form, {}, false, services_.WapPush, traits_.Market));
  const std::string confirmation =
      services_.WapPush ? WapPushConfirmation(form.AutoSame, r.count, r.count2)
                        : GroupSendConfirmation(form.AutoSame, r.count, r.count2, pages, traits_.Question,
                                                traits_.QuestionAfterDedup);
  // Counted in 64 bits, e.g. 5000 numbers × 2 pages = 10000 messages.
  const std::int64_t messages = static_cast<std::int64_t>(r.count2) * pages;
  view_.ShowStatus({}, TStatusColour::kBlack);

  // The WAP-push page asks before the balance check for both buttons.
  if (!timed && !services_.WapPush) {
    CheckBalanceThen(messages, [this, confirmation] {
      if (services_.MsgBox(confirmation, kMsgPresetSendCancel, kMsgIconQuestion) == kAnswerSend) {
        Submit();
      } else {
        Refuse();
      }
    });
    return;
  }
  // Checking ends before the modal question, then busy_ is set again for the balance step.
  EndChecks();
  if (services_.MsgBox(confirmation, kMsgPresetSendCancel, kMsgIconQuestion) != kAnswerSend) {
    Refuse();
    view_.SetScheduleText({});
    return;
  }
  busy_ = true;
  view_.SetChecking(true);
  CheckBalanceThen(messages, [this] { Submit(); });
}

void TSmsSendController::CheckBalanceThen(std::int64_t messages, std::function<void()> then) {
  busy_ = true;
  view_.SetChecking(true);
  if (!traits_.BalanceCheckingText.empty()) view_.ShowStatus(traits_.BalanceCheckingText, TStatusColour::kBlack);
  std::function<TBalanceCheck(std::stop_token)> work = [check = services_.CheckBalance,
                                                        messages](std::stop_token stop) {
    // Without a CheckBalance service the result is a default TBalanceCheck.
    return check ? check(stop, messages) : TBalanceCheck{};
  };
  RunOff<TBalanceCheck>(std::move(work), [this, then = std::move(then)](TBalanceCheck balance) {
    EndChecks();
    // A failed balance check drops the job, warns, clears the schedule and refreshes the balance
    // display.
    if (!balance.Passed) {
      Refuse();
      Warn(balance.Message);
      view_.SetScheduleText({});
      if (services_.RefreshBalance) services_.RefreshBalance();
      return;
    }
    then();
  });
}

void TSmsSendController::Submit() {
  // Built from exactly what was checked, whatever the form shows by now.
  std::unique_ptr<TSMSSendCommon> job = std::move(prepared_job_);
  // A missing job or missing StartTask ends the attempt as a refusal with the send-failed text.
  if (!job || !services_.StartTask) return OnBusyRefused(kSendFailedText);
  std::weak_ptr<TSmsSendController*> weak = self_;
  // A job the manager refuses (another one runs) was never started: its
  // refusal is no send failure.
  auto started = std::make_shared<bool>(false);
  job->OnSucc = [weak](const TSendReport& report) {
    if (auto alive = weak.lock(); alive && *alive) (*alive)->OnSendSucc(report);
  };
  job->OnFail = [weak, started](const std::string& message) {
    auto alive = weak.lock();
    if (!alive || !*alive) return;
    if (*started) {
      (*alive)->OnSendFail(message);
    } else {
      (*alive)->OnBusyRefused(message);
    }
  };
  job->OnFailReport = [weak](const TSendReport& report) {
    if (auto alive = weak.lock(); alive && *alive) (*alive)->OnSendFail(report);
  };
  // Marked as running before StartTask, so the flag is already set when a callback clears it.
  services_.SetGroupSendRunning(true);
  view_.SetSubmitted(true);
  view_.ShowStatus(services_.WapPush ? kWapSubmittingText : kSubmittingText, TStatusColour::kBlack);
  // The job holds its own copy of what was checked; the navigation stays
  // off until its callback (a refusal has already given it back).
  hold_.Submit();
  if (services_.StartTask(std::move(job))) {
    *started = true;
  } else {
    // A refused start clears the running flag here as well.
    services_.SetGroupSendRunning(false);
  }
}

void TSmsSendController::OnSendSucc(const TSendReport& report) {
  // The Excel hand-off feeds the group-send page only.
  if (!services_.WapPush && services_.ClearExcelHandOff) services_.ClearExcelHandOff();
  view_.SetScheduleText({});
  services_.SetHistoryChanged();
  // The sent list is emptied and the content is kept.
  SetNumbers({});
  services_.SetGroupSendRunning(false);
  view_.SetSubmitted(false);
  // Uncertain numbers are always told, also where the page's success text
  // is fixed.
  view_.ShowStatus(report.Message.empty() || (traits_.FixedSubmittedText && !report.IsUncertain())
                       ? std::string(kSubmittedText)
                       : report.Message,
                   TStatusColour::kGreen);
  services_.RefreshBalance();
  // Last, so that a hand-off waiting for the send lands on the emptied list.
  hold_.Ended();
}

void TSmsSendController::OnSendFail(const TSendReport& report) {
  // The list keeps exactly the numbers the provider did not take: a second
  // "立即发送" sends those, and nothing the provider has, or may have,
  // again. The content stays.
  SetNumbers(report.NotSent);
  OnSendFail(SendFailureStatus(report));
}

void TSmsSendController::OnSendFail(const std::string& message) {
  view_.SetScheduleText({});
  services_.SetHistoryChanged();
  // The list and the content stay: the numbers were gathered by hand,
  // from files or bought, and "立即发送" asks for the same send again.
  services_.SetGroupSendRunning(false);
  view_.SetSubmitted(false);
  view_.ShowStatus(message, TStatusColour::kRed);
  services_.RefreshBalance();
  hold_.Ended();
}

// The job never ran: no history change, and the list is left as it was.
void TSmsSendController::OnBusyRefused(const std::string& message) {
  prepared_job_.reset();
  services_.SetGroupSendRunning(false);
  view_.SetSubmitted(false);
  view_.SetScheduleText({});
  view_.ShowStatus(message, TStatusColour::kRed);
  hold_.Ended();
}

void TSmsSendController::CheckContentButton() {
  // Refused while a check runs or a form is held, so it never overlaps a send.
  if (busy_ || hold_.Held()) return;
  if (Trim(form_.Content).empty()) {
    Warn(kEnterContentText);
    return;
  }
  busy_ = true;
  view_.SetChecking(true);
  view_.ShowStatus(kContentCheckingText, TStatusColour::kBlack);
  std::function<TContentCheck(std::stop_token)> work =
      [check = services_.CheckContent,
       text = services_.WapPush ? form_.Content : form_.Content + form_.Mark](std::stop_token stop) {
        return check ? check(stop, text) : TContentCheck{};
      };
  RunOff<TContentCheck>(std::move(work), [this](TContentCheck r) {
    EndChecks();
    if (r.Passed) {
      services_.MsgBox(kContentCleanText, kMsgPresetOk, kMsgIconInformation);
      return;
    }
    Warn(r.Message);
    view_.FocusContent(FindIllegalWord(form_.Content, r.IllegalWords));
  });
}

bool TSmsSendController::SaveProject(bool save_as) {
  if (Trim(form_.Content).empty()) {
    Warn(kEnterContentText);
    return false;
  }
  if (form_.Numbers.Blank()) {
    Warn(kAddNumbersText);
    return false;
  }
  std::string list_file;
  if (!project_file_.empty() && !save_as) {
    // Saves again next to the project, e.g. "a/b.orp" writes its list to "a/b.txt".
    list_file = std::filesystem::path(project_file_).replace_extension().string() + ".txt";
  } else {
    std::optional<std::string> chosen = services_.ChooseProjectFile ? services_.ChooseProjectFile() : std::nullopt;
    if (!chosen || chosen->empty()) return false;
    // A chosen "x" gives project "x.orp" and list "x.txt"; a chosen "x.orp" keeps its name and
    // writes "x.orp.txt".
    project_file_ = EndsWithOrp(*chosen) ? *chosen : *chosen + ".orp";
    list_file = *chosen + ".txt";
  }
  bool ok = false;
  {
    std::ofstream out(list_file, std::ios::binary | std::ios::trunc);
    out << form_.Numbers.Text();
    out.close();
    // Read after close(), so a failure while flushing also counts.
    ok = static_cast<bool>(out);
  }
  // An ini value holds no line break: the content's breaks are stored with
  // the send-list marks.
  ok = ok && kz::WriteIniFile(project_file_, "trans_info", "phonefile", list_file) &&
       kz::WriteIniFile(project_file_, "trans_info", "content", EncodeSendListText(Trim(form_.Content))) &&
       kz::WriteIniFile(project_file_, "trans_info", "sendurl", "") &&
       kz::WriteIniFile(project_file_, "trans_info", "mmsfile", "") &&
       kz::WriteIniFile(project_file_, "trans_info", "position", "0");
  if (!ok) {
    Warn(std::string(kProjectNotSavedText) + project_file_);
    return false;
  }
  services_.MsgBox(kProjectSavedText, kMsgPresetOk, kMsgIconInformation);
  return true;
}

}  // namespace quillon
