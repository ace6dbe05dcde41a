/*
 * Runs the per-recipient SMS send page. The preview list comes either from a greeting (head, name
 * and tail for each imported row) or from an Excel sheet mapped to columns. A send goes through a
 * content check, a balance check, an agent ping and a confirmation, then hands the held rows to a
 * send agent. It also loads, describes, deletes and resends send-log records. Background work
 * posts its results back through the dispatcher; the sheet loads on loader_ and the checks run on
 * checks_. Posted callbacks test a weak copy of token_ first. hold_ keeps the checked copy of the
 * form from Send to Submit; Refuse drops it at any failed step, and Ended releases it after the
 * run.
 */
#include "pages/per_send_controller.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/data_module.h"
#include "core/db/user_files.h"
#include "core/send/send_log.h"
#include "core/send/submit_state.h"
#include "core/services/action_codec.h"
#include "core/ui/dispatcher.h"
#include "core/ui/msg_box_kinds.h"
#include "kzcommon/text.h"
#include "pages/sms_individuation_send_controller.h"

namespace quillon {
namespace {

// The mapping grid's rows.
const char* const kMappingTitles[] = {"手机", "姓名", "内容1", "内容2", "内容3", "内容4",
                                      "内容5", "内容6", "内容7", "内容8"};

// Texts for result codes 0 .. 22, a numbering older than the one the
// provider's send service answers with now (100 a page taken, 200 and up a
// refusal, worded by SMSResultCodeText): a failure message that carries
// one of these codes, or whose code does not read (taken as 8), is worded
// from this fixed table.
std::string LegacyResultText(int code) {
  // Codes 0 to 9 have their own wording. 10 to 19 and 20 to 22 get a prefix plus the number, so 15
  // gives "其他错误15". Anything else gives an empty string.
  static const std::array<const char*, 10> named = {
      "发送成功",       "短信的信息填写不完整",         "短信用户验证失败",
      "短信版本不匹配,请联系供应商", "手机号码长度有问题,为空或超过最大长度", "无法连接数据库",
      "帐户余额不足发送失败", "内容中含有非法词语",     "日期格式不正确或其他参数错误",
      "短信数据库连接失败"};
  if (code >= 0 && code < static_cast<int>(named.size())) return named[static_cast<std::size_t>(code)];
  if (code >= 10 && code <= 19) return "其他错误" + std::to_string(code);
  if (code >= 20 && code <= 22) return "未知错误" + std::to_string(code);
  return {};
}

// LoadPerSendLog reads the columns by position, in this order. Only CustPerson and CustExcel
// records are listed, newest first.
const char kLogSql[] =
    "select id, sms_type, (case sms_type when 'CustExcel' then 'Excel导入发送' else '自定义发送' end) as SType,"
    " SendTime, phone_file, cnt_Success, cnt_Fail from v_sms_send"
    " where(sms_type = 'CustPerson' or sms_type = 'CustExcel') order by SendTime desc";

}  // namespace

// The parts are trimmed and joined with nothing between them: "Dear ", " Li" and "hi" give
// "DearLihi".
std::string PerGreeting(std::string_view head, std::string_view name, std::string_view tail) {
  return std::string(Trim(head)) + std::string(Trim(name)) + std::string(Trim(tail));
}

// The message must hold exactly one backslash, and the code is the trimmed text before it. "205
// \x" gives 205; a message with no backslash or two gives 8, as does an unreadable code.
int PerSendFailureCode(std::string_view message) {
  constexpr int kDefault = 8;
  const std::size_t slash = message.find('\\');
  if (slash == std::string_view::npos || message.find('\\', slash + 1) != std::string_view::npos) return kDefault;
  return ToIntDef(Trim(message.substr(0, slash)), kDefault);
}

// -1 is worded as a network timeout, and 0 to 22 come from the legacy table. Any other code uses
// SMSResultCodeText, falling back to "未知错误" plus the code when that text is empty.
std::string PerSendFailureText(std::string_view message) {
  const int code = PerSendFailureCode(message);
  if (code == -1) return "网络超时";
  if (code >= 0 && code <= 22) return LegacyResultText(code);
  const std::string text = SMSResultCodeText(code);
  return text.empty() ? "未知错误" + std::to_string(code) : text;
}

// Field 0 is the trimmed number, and a row failing CheckMobileNumber only raises Bad. Field 1 is
// the trimmed name. Fields 2 onward are joined untrimmed, with no separator, as the content.
TPerSheetPreview BuildSheetRows(const std::vector<std::vector<std::string>>& fields, int page_length) {
  TPerSheetPreview out;
  for (const std::vector<std::string>& f : fields) {
    const std::string number(Trim(f.empty() ? std::string_view() : std::string_view(f[0])));
    if (!kz::CheckMobileNumber(number)) {
      ++out.Bad;
      continue;
    }
    std::string content;
    for (std::size_t i = 2; i < f.size(); ++i) content += f[i];
    out.Rows.push_back(MakePerSendInfo(number, std::string(Trim(f.size() > 1 ? std::string_view(f[1]) : "")),
                                       std::move(content), page_length));
  }
  return out;
}

// Each hook calls data() only when it is used, so a missing getter or data module gives a null
// connection or false, never a crash here.
void FillPerSendLogServices(TPerSendController::Services& services, std::function<TDataM*()> data) {
  services.Db = [data]() -> db::Connection* {
    TDataM* d = data ? data() : nullptr;
    return d ? &d->ASQLite3DB() : nullptr;
  };
  services.DeleteRecord = [data](std::int64_t id, const std::string& phone_file) {
    TDataM* d = data ? data() : nullptr;
    return d && d->DeleteSendRecord(id, phone_file);
  };
  services.DeleteAllRecords = [data] {
    TDataM* d = data ? data() : nullptr;
    return d && d->DeleteSendRecords(TSendRecordFilter{{kPerCustomerKind, kPerExcelKind}, {}}).ok;
  };
}

std::vector<TPerSendRecord> LoadPerSendLog(db::Connection& db) {
  std::vector<TPerSendRecord> log;
  db::Statement st = db.Prepare(kLogSql);
  while (st.Step()) {
    TPerSendRecord r;
    r.ID = st.Int(0);
    r.SmsType = st.Text(1);
    r.SType = st.Text(2);
    r.SendTime = st.Text(3);
    r.PhoneFile = st.Text(4);
    r.Succeeded = st.Int(5);
    r.Failed = st.Int(6);
    log.push_back(std::move(r));
  }
  return log;
}

std::string DescribePerSendRecord(const TPerSendRecord& record, const std::string& send_list) {
  std::error_code ignored;
  // An empty path or a file that does not exist counts as unreadable; the error code keeps exists
  // from throwing.
  const bool readable = !send_list.empty() && std::filesystem::exists(send_list, ignored);
  if (record.Failed != 0) {
    // With failures, the text is the failed count and then the unsent items. If the file cannot be
    // read or describes nothing, a load-failure line follows instead.
    std::string text = "[未成功的号码] = " + std::to_string(record.Failed) + "个\n";
    const std::string items = readable ? std::string(Trim(DescribeUnsentItems(send_list))) : std::string();
    if (!items.empty()) return text + items;
    return text + "\n读取未成功号码出错,日志文件加载失败!";
  }
  if (!readable) return kPerSendLogFailedText;
  std::string list(Trim(ReadIniString(send_list, "SMSNo", "DestNo")));
  // A trailing ';' is dropped so the split gives no empty last entry: "138;139;" gives two
  // numbers.
  if (!list.empty() && list.back() == ';') list.pop_back();
  const std::vector<std::string> numbers = list.empty() ? std::vector<std::string>{} : SplitString(list, ";");
  std::string text = "[发送号码] = " + std::to_string(numbers.size()) + "个\n";
  for (const std::string& n : numbers) text += "\n" + n;
  return text;
}

// ------------------------------------------------------------ controller

TPerSendController::TPerSendController(Services services, Dispatcher& dispatcher, TPerSendView& view)
    : services_(std::move(services)),
      dispatcher_(dispatcher),
      view_(view),
      hold_(TSendHoldHooks{[&view](bool locked) { view.SetFormLocked(locked); }, {}}),
      checks_(dispatcher, {}),
      failure_(dispatcher, TAgentFailureDialog::Hooks{services_.Ping, services_.MsgBox,
                                                       [this](const std::string& line) { view_.AddSendLog(line); }}) {
  // mapping_ gets one row per title, in grid order, each with an empty pick.
  for (const char* title : kMappingTitles) mapping_.push_back({title, {}});
}

// token_ goes first, so posted callbacks that still hold a weak copy find it expired. The loader
// is stopped and joined before the members it touches are destroyed, and the agent is aborted
// before its release.
TPerSendController::~TPerSendController() {
  token_.reset();
  if (loader_.joinable()) {
    loader_.request_stop();
    loader_.join();
  }
  if (agent_) agent_->Abort();
  agent_.reset();
}

void TPerSendController::Warn(const std::string& text) {
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconWarning);
}

// With no MsgBox hook this answers with the first button, so every question counts as confirmed.
int TPerSendController::Ask(const std::string& text, int preset) {
  return services_.MsgBox ? services_.MsgBox(text, preset, kMsgIconQuestion) : kMsgFirstButton;
}

// With no settings hook, an empty CharLimit goes to PageLengthOf.
int TPerSendController::PageLength() const {
  return PageLengthOf(services_.Settings ? services_.Settings().CharLimit : std::string());
}

void TPerSendController::Start() {
  mode_.clear();
  SetPreview({});
  view_.ShowStatus({});
  view_.SetGreeting(head_, tail_);
  ReloadLog();
}

// Marking the text changed makes Send refuse a greeting preview until GreetingPreview is run
// again.
void TPerSendController::SetHead(std::string head) {
  head_ = std::move(head);
  text_changed_ = true;
}

void TPerSendController::SetTail(std::string tail) {
  tail_ = std::move(tail);
  text_changed_ = true;
}

std::string TPerSendController::PreviewCaption() const {
  return preview_.empty() ? std::string("预览列表") : "预览列表(" + std::to_string(preview_.size()) + ")";
}

void TPerSendController::SetPreview(std::vector<TPerSendInfo> rows) {
  preview_ = std::move(rows);
  view_.PreviewChanged(PreviewCaption());
}

// The tail and the imported rows must be non-empty, but the head may be blank. Rows whose number
// fails the check are dropped without a count.
void TPerSendController::GreetingPreview() {
  if (FormLocked() || Running()) return;
  if (Trim(tail_).empty() || rows_.empty()) return Warn(kPerSendEmptyText);
  std::vector<TPerSendInfo> rows;
  const int page_length = PageLength();
  for (const TImportDataInfo& r : rows_) {
    const std::string number(Trim(r.Values.empty() ? std::string_view() : std::string_view(r.Values[0])));
    if (!kz::CheckMobileNumber(number)) continue;
    const std::string name(Trim(r.Values.size() > 1 ? std::string_view(r.Values[1]) : std::string_view()));
    rows.push_back(MakePerSendInfo(number, name, PerGreeting(head_, name, tail_), page_length));
  }
  mode_ = kPerCustomerKind;
  SetPreview(std::move(rows));
  text_changed_ = false;
}

void TPerSendController::SelectFile(const std::string& path) {
  if (loading_ || Running() || FormLocked() || path.empty()) return;
  std::string ext = std::filesystem::path(path).extension().string();
  // The extension is upper-cased, so ".xls" and ".Xlsx" both pass.
  for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (ext != ".XLS" && ext != ".XLSX") return Warn("您选择的Excel文件格式不正确!");
  loading_ = true;
  view_.ShowPreviewPage();
  view_.SetProgress(0, 1);
  // loading_ was false to get here, so any earlier loader has already posted its result; the join
  // only reclaims the thread.
  if (loader_.joinable()) loader_.join();
  std::weak_ptr<int> alive = token_;
  Dispatcher* dispatcher = &dispatcher_;
  loader_ = std::jthread([this, alive, dispatcher, path](std::stop_token stop) {
    TSheetLoad load;
    load.Stop = stop;
    // Starting a second in the past lets the first report through. After that, reports are posted
    // at most every 100 ms, except the final one (done == total), which always goes.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    load.Progress = [&](std::size_t done, std::size_t total) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(100) && done < total) return;
      last = now;
      dispatcher->Post([this, alive, done, total] {
        // The range is at least 1, so an empty sheet never reports a zero total.
        if (alive.lock()) view_.SetProgress(static_cast<long long>(done), static_cast<long long>(std::max<std::size_t>(total, 1)));
      });
    };
    std::shared_ptr<TSheet> sheet;
    std::string error;
    try {
      sheet = std::make_shared<TSheet>(ReadSheet(path, 0, load));
    } catch (const SheetStopped&) {
      return;
    } catch (const std::exception& e) {
      error = e.what();
    }
    // On the window thread: loading ends, and then either the exception's text is shown or the
    // sheet is installed.
    dispatcher->Post([this, alive, path, sheet, error] {
      if (!alive.lock()) return;
      loading_ = false;
      view_.SetProgress(0, 0);
      view_.ShowStatus({});
      if (!sheet) return Warn(error);
      SetSheet(path, std::move(*sheet));
    });
  });
}

// Old picks are cleared before FillColumnMapping fills the new ones. The preview is emptied
// because its rows came from the previous sheet.
void TPerSendController::SetSheet(std::string path, TSheet sheet) {
  sheet_path_ = std::move(path);
  sheet_ = std::make_shared<const TSheet>(std::move(sheet));
  for (TColumnMappingRow& row : mapping_) row.Pick.clear();
  picks_.clear();
  FillColumnMapping(*sheet_, picks_, mapping_);
  SetPreview({});
  view_.MappingChanged();
}

void TPerSendController::SheetPreview() {
  if (Checking() || Running() || loading_ || FormLocked()) return;
  if (!sheet_ || sheet_path_.empty()) return Warn("请您先导入Excel数据！");
  SetPreview({});
  TColumnTable table;
  if (!ReadColumnMapping(mapping_, table)) return Warn("字段对应关系有误，请您重新操作！");
  // A large sheet's rows are read off the window thread.
  view_.SetBusy(true);
  // The worker holds its own shared_ptr to the sheet, so a SetSheet during the read cannot free
  // it. Row 0 is the header, so n rows give n−1 field lists, and an empty sheet gives none.
  checks_.Run<std::optional<TPerSheetPreview>>(
      {},
      [sheet = sheet_, table = std::move(table),
       page_length = PageLength()](std::stop_token) -> std::optional<TPerSheetPreview> {
        std::vector<std::string> titles(std::begin(kMappingTitles), std::end(kMappingTitles));
        std::vector<std::vector<std::string>> fields;
        try {
          const TMappedRowReader reader(*sheet, table, titles);
          fields.resize(sheet->RowCount() > 0 ? sheet->RowCount() - 1 : 0);
          for (std::size_t r = 1; r < sheet->RowCount(); ++r) reader.Read(r, fields[r - 1]);
        } catch (const std::exception&) {
          return std::nullopt;
        }
        return BuildSheetRows(fields, page_length);
      },
      [this](std::optional<TPerSheetPreview> built) {
        view_.SetBusy(false);
        if (!built) return Warn("Excel数据导入失败，请检查您的Excel是否安装！");
        mode_ = kPerExcelKind;
        const int kept = static_cast<int>(built->Rows.size());
        SetPreview(std::move(built->Rows));
        // The empty preview has already been set when this warning shows.
        if (kept == 0) return Warn("对不起，您选择的Excel文件中手机号码格式不正确！\r\n请您修改Excel文件后再导入！");
        if (built->Bad > 0) {
          view_.ShowStatus("共导入" + std::to_string(kept) + "条数据,过滤出" + std::to_string(built->Bad) +
                           "个格式不正确的手机号码");
        }
      });
}

void TPerSendController::DeletePreviewRows(std::vector<std::size_t> rows) {
  if (Running() || FormLocked()) return;
  // Erasing from the highest index down keeps the lower indexes pointing at the same rows. Indexes
  // past the end are skipped.
  std::sort(rows.rbegin(), rows.rend());
  for (std::size_t row : rows) {
    if (row < preview_.size()) preview_.erase(preview_.begin() + static_cast<std::ptrdiff_t>(row));
  }
  view_.PreviewChanged(PreviewCaption());
}

bool TPerSendController::MayClose() {
  if (!Running()) return true;
  return Ask(kPerSendClosingText, kMsgPresetExitCancel) == kMsgFirstButton;
}

void TPerSendController::Send(bool timed, const std::string& record_id, std::shared_ptr<TSentJournal> taken) {
  if (Checking() || Running() || FormLocked()) return;
  const T3GInfo login = services_.Login ? services_.Login() : T3GInfo{};
  if (login.HasModule2 == "N") {
    return Warn(NoRightText(services_.Settings ? services_.Settings() : TServerSettings{}));
  }
  if (preview_.empty()) return Warn(kPerSendNoListText);
  // A record id of "0" is a new send. Only a new greeting send is checked for edited or empty
  // text; a resend goes straight on.
  if (mode_ == kPerCustomerKind && record_id == "0") {
    if (text_changed_) return Warn(kPerSendChangedText);
    if (Trim(head_).empty() && Trim(tail_).empty()) return Warn(kPerSendNoTextText);
  }
  // Every check from here on reads this copy, and the job is built from
  // it: a preview rebuilt or a row deleted meanwhile cannot slip into the
  // send unchecked.
  if (!hold_.Begin(TSendForm{preview_, mode_, record_id, {}, std::move(taken)})) return;
  std::vector<std::string> texts;
  texts.reserve(hold_.Checked().Rows.size());
  for (const TPerSendInfo& row : hold_.Checked().Rows) texts.push_back(row.Content);
  view_.ShowStatus("正在检测短信内容,请稍后...");
  view_.SetBusy(true);
  checks_.Run<TBatchedContentCheck>(
      {},
      [check = services_.CheckContentBatched, texts = std::move(texts)](std::stop_token stop) {
        return check ? check(stop, texts) : TBatchedContentCheck{true, "", ""};
      },
      [this, timed](TBatchedContentCheck r) {
        view_.SetBusy(false);
        if (!r.Passed) {
          hold_.Refuse();
          view_.ShowStatus(r.Message);
          // The check names the first refused text: its row is shown.
          for (std::size_t i = 0; i < preview_.size() && !r.Words.empty(); ++i) {
            const std::string first = SplitWords(r.Words).front();
            if (preview_[i].Content.find(first) != std::string::npos) {
              view_.SelectPreviewRow(static_cast<int>(i));
              break;
            }
          }
          view_.ShowStatus({});
          return Warn(r.Message);
        }
        if (timed) {
          const std::optional<std::string> chosen = services_.ChooseSendTime ? services_.ChooseSendTime() : std::nullopt;
          if (!chosen) {
            hold_.Refuse();
            return view_.ShowStatus({});
          }
          // The chosen time is compared as a string with the formatted current time; an earlier
          // one is refused.
          if (*chosen < FormatDateTime(services_.Clock ? services_.Clock() : LocalNow())) {
            hold_.Refuse();
            view_.ShowStatus({});
            return Warn(kSchedulePastText);
          }
          hold_.Checked().Schedule = *chosen;
        }
        CheckBalance();
      });
}

void TPerSendController::CheckBalance() {
  std::int64_t pages = 0;
  // The balance is checked against the sum of the held rows' pages, not their count.
  for (const TPerSendInfo& row : hold_.Checked().Rows) pages += row.Pages;
  view_.ShowStatus("正在进行余额检测,请稍后...");
  view_.SetBusy(true);
  checks_.Run<TBalanceCheck>(
      {},
      [check = services_.CheckBalance, pages](std::stop_token stop) {
        return check ? check(stop, pages) : TBalanceCheck{true, ""};
      },
      [this](TBalanceCheck r) {
        view_.SetBusy(false);
        view_.ShowStatus({});
        if (!r.Passed) {
          hold_.Refuse();
          return Warn(r.Message);
        }
        PrepareAgent();
      });
}

void TPerSendController::PrepareAgent() {
  // An agent still sending blocks the new send. Otherwise the old agent is aborted and a fresh one
  // is made, if the NewAgent hook exists.
  if (agent_ && agent_->Sending()) {
    hold_.Refuse();
    return Warn("当前有短信任务正在发送中,请您稍候...");
  }
  if (agent_) agent_->Abort();
  agent_.reset();
  if (services_.NewAgent) agent_ = services_.NewAgent();
  view_.SetBusy(true);
  // With no Ping hook the agent counts as unreachable. Only a new send asks for confirmation here;
  // Resend has already asked its own question.
  checks_.Run<bool>({}, [ping = services_.Ping](std::stop_token stop) { return ping && ping(stop); },
                    [this](bool reached) {
                      view_.SetBusy(false);
                      if (!reached || !agent_) {
                        hold_.Refuse();
                        return Warn(kPingFailedText);
                      }
                      if (hold_.Checked().RecordID == "0" &&
                          Ask(kPerSendQuestionText, kMsgPresetSendCancel) != kMsgFirstButton) {
                        return hold_.Refuse();
                      }
                      Submit();
                    });
}

std::string TPerSendController::SendListOf(const TPerSendRecord& record) const {
  // Only a file of the user's own "sms" folder, whatever the record holds.
  const std::string name = std::filesystem::path(record.PhoneFile).filename().string();
  return name.empty() || !services_.SendListPath ? std::string() : services_.SendListPath(name);
}

void TPerSendController::Submit() {
  // The job takes exactly what the checks read; the window's controls
  // are free again.
  const TSendForm held = hold_.Submit();
  const TLocalTime now = services_.Clock ? services_.Clock() : LocalNow();
  TSMSAppagent& agent = *agent_;
  total_ = static_cast<long long>(held.Rows.size());
  view_.SetSending(true);
  view_.ShowStatus("短信开始发送...");
  view_.ClearSendLog();
  for (const std::string& line : AgentSendStartLines(now, held.Schedule)) view_.AddSendLog(line);
  std::string log_file;
  // A new send gets a fresh list file. A resend uses the file of the log record whose ID matches,
  // and stays empty when none matches.
  if (held.RecordID == "0") {
    log_file = NewSendListPath(services_.SendListPath, now);
  } else {
    for (const TPerSendRecord& r : log_) {
      if (std::to_string(r.ID) == held.RecordID) log_file = SendListOf(r);
    }
  }
  TPerJob job;
  job.SendKind = held.Mode;
  job.Schedule = held.Schedule;
  // Exactly the rows the checks read.
  FillAgent(agent, held.RecordID, held.Rows, job, log_file);
  if (held.Record) agent.SetJournal(held.Record);
  // The window leaves the request type empty: the agent sends no SMSType.
  agent.Task.SMSType.clear();
  agent.Task.Owner = token_;
  // The failed count passed on is position minus succeeded; for example 10 done with 8 succeeded
  // reports 2 failed.
  agent.Task.OnSucc = [this](TSMSAppagent&, const std::string&, const std::string& report, long long position,
                             long long sent, int) { OnAgentProgress(report, position, sent, position - sent); };
  agent.Task.OnFinish = [this](TSMSAppagent&) { OnAgentFinish(); };
  agent.Task.OnFail = [this](TSMSAppagent& a, const std::string& message, long long sent) {
    OnAgentFail(a, message, sent);
  };
  view_.ShowPreviewPage();
  view_.SetProgress(0, total_);
  // An agent that will not start ends the run at once, which releases the hold and resets the
  // view.
  if (!agent.Start()) EndRun();
}

void TPerSendController::OnAgentProgress(const std::string& report, long long position, long long succeeded,
                                         long long failed) {
  // Reports that arrive after the run has ended are ignored.
  if (!Running()) return;
  view_.AddSendLog(report);
  // At the last position the end-of-send summary lines are logged instead of a progress status.
  if (position >= total_) {
    view_.ShowStatus({});
    const TLocalTime end = services_.Clock ? services_.Clock() : LocalNow();
    for (const std::string& line : AgentSendEndLines(end, total_, succeeded, failed)) view_.AddSendLog(line);
  } else {
    view_.ShowStatus("短信发送中[" + std::to_string(position) + "/" + std::to_string(total_) + "]...");
  }
  view_.SetProgress(std::max(position, 0LL), total_);
}

void TPerSendController::EndRun() {
  view_.SetSending(false);
  view_.SetProgress(0, 0);
  view_.ShowStatus({});
  view_.ShowSendLogPage();
  // The imported rows and the preview are both dropped, so the next send needs a new import or
  // preview.
  rows_.clear();
  SetPreview({});
  ReloadLog();
  hold_.Ended();
}

void TPerSendController::OnAgentFinish() {
  if (Running()) EndRun();
}

void TPerSendController::OnAgentFail(TSMSAppagent& agent, const std::string& message, long long succeeded) {
  if (!Running()) return;
  // The dialogue asks at its fourth unreachable failure; a stop that
  // follows a refusal while the service answers is warned about.
  const int counter = failure_.Counter();
  failure_.OnFail(agent, [this, &agent, message, succeeded, counter] {
    Stop(agent, message, succeeded, counter < TAgentFailureDialog::kRetriesBeforeQuestion);
  });
}

void TPerSendController::Stop(TSMSAppagent& agent, const std::string& message, long long succeeded, bool reachable) {
  agent.Stop();
  const std::string text = PerSendFailureText(message);
  // The uncertain count is read after the agent has stopped, so it covers every message in flight.
  const long long uncertain = agent.Uncertain();
  for (const std::string& line :
       AgentSendStopLines(message, text, kPerResendLaterText, total_, succeeded, uncertain)) {
    view_.AddSendLog(line);
  }
  EndRun();
  if (reachable) {
    const std::vector<std::string> reasons = AgentStopReasons(message, text, uncertain);
    Warn("网络超时,部分短信发送失败!\r\n(原因：" + JoinLines(reasons) + ")");
  }
}

void TPerSendController::ReloadLog() {
  db::Connection* db = services_.Db ? services_.Db() : nullptr;
  if (!db) return;
  // When the query throws, log_ keeps its old records, but LogChanged is still called.
  try {
    log_ = LoadPerSendLog(*db);
  } catch (const std::exception&) {
    // The list stays as it was.
  }
  view_.LogChanged();
}

std::string TPerSendController::Details(std::size_t row) const {
  if (row >= log_.size()) return {};
  // The list file comes from SendListOf, so a record's stored path outside the user's folder is
  // never read.
  return DescribePerSendRecord(log_[row], SendListOf(log_[row]));
}

void TPerSendController::DeleteLogRecord(std::size_t row) {
  // The delete hook's result is not looked at; the reload shows what remains.
  if (row >= log_.size() || Running() || FormLocked()) return;
  if (Ask("您确认删除当前选择的日志记录?", kMsgPresetDeleteCancel) != kMsgFirstButton) return;
  if (services_.DeleteRecord) services_.DeleteRecord(log_[row].ID, log_[row].PhoneFile);
  ReloadLog();
}

void TPerSendController::ClearLog() {
  if (log_.empty() || Running() || FormLocked()) return;
  if (Ask("您确认删除当前选择的日志记录?", kMsgPresetClearCancel) != kMsgFirstButton) return;
  if (services_.DeleteAllRecords) services_.DeleteAllRecords();
  ReloadLog();
}

void TPerSendController::Resend(std::size_t row) {
  if (row >= log_.size() || Running() || Checking() || FormLocked()) return;
  const TPerSendRecord record = log_[row];
  // A record is copied, not referenced, because later reloads replace log_.
  if (record.Failed == 0) return Warn("您当前选择的记录无发送失败的号码！\r\n或请您刷新记录后重试！");
  if (Ask("一共提交" + std::to_string(record.Failed) + "条短信，您确认对当前未成功的短信进行重新发送？",
          kMsgPresetOkCancel) != kMsgFirstButton) {
    return;
  }
  const std::string file = SendListOf(record);
  std::error_code ignored;
  if (file.empty() || !std::filesystem::exists(file, ignored)) return Warn(kPerSendLogFailedText);
  // Taken before its numbers are read: another send of the record (the
  // history's, another program's) would make them stale.
  std::string refusal;
  std::shared_ptr<TSentJournal> taken = TakeSendRecord(file, std::to_string(record.ID), refusal);
  if (!taken) return Warn(refusal);
  std::vector<std::string> numbers = GetUnsentNumbers(file);
  const std::vector<std::string> uncertain = GetUncertainNumbers(file);
  // Numbers whose delivery is uncertain are added only when the user says yes.
  if (!uncertain.empty() &&
      Ask(UncertainResendQuestion(static_cast<long long>(uncertain.size())), kMsgPresetYesNo) == kMsgFirstButton) {
    numbers.insert(numbers.end(), uncertain.begin(), uncertain.end());
  }
  // Which warning is shown depends on whether uncertain numbers existed and were declined.
  if (numbers.empty()) return Warn(uncertain.empty() ? std::string(kPerSendLogFailedText) : kResendOnlyUncertainText);
  rows_.clear();
  // A greeting record resends each stored content as it is, so head and tail are cleared rather
  // than rebuilt.
  const bool greeting = record.SmsType == kPerCustomerKind;
  view_.ShowGreetingTab(greeting);
  if (greeting) {
    head_.clear();
    tail_.clear();
    view_.SetGreeting({}, {});
  }
  std::vector<TPerSendInfo> rows;
  const int page_length = PageLength();
  for (const std::string& n : numbers) {
    const std::string number(Trim(n));
    if (!kz::CheckMobileNumber(number)) continue;
    // The name and content of each row are read back from the list file for its number. Numbers
    // that fail the check are skipped.
    const TSendListEntry entry = ReadSendListEntry(file, number);
    rows.push_back(MakePerSendInfo(number, std::string(Trim(entry.Name)), std::string(Trim(entry.Content)),
                                   page_length));
  }
  mode_ = record.SmsType;
  text_changed_ = false;
  SetPreview(std::move(rows));
  view_.ShowPreviewPage();
  // The taken journal goes with the send, which runs through the same checks as a new send, but
  // without a time dialog.
  Send(false, std::to_string(record.ID), std::move(taken));
}

}  // namespace quillon
