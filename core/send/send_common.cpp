#include "core/send/send_common.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/config/error_log.h"
#include "core/config/numbers.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/sqlite.h"
#include "core/send/submit_state.h"
#include "core/services/action_bytes.h"
#include "core/services/service_error.h"
#include "core/services/service_trace.h"
#include "platform/memory.h"

namespace quillon {

namespace {

// Packets built ahead of the one being submitted: one a core, as the
// compression is most of the job's work. Each is compressed on a thread
// of its own; the zlib stream of a packet does not depend on the others,
// so building them side by side changes no byte. Each holds a few MB.
int BuildersAhead() {
  unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(hw == 0 ? 2u : hw, 1u, 8u));
}

// Task files written at once: as many as the compressors, whose threads
// mostly wait for the disk meanwhile.
constexpr int kTaskFileWriters = 8;

void LogSubmitError(std::string_view text) {
  WriteErrorLog("【" + std::string(kLogPacketSubmit) + "】\r\n" + std::string(text));
}

}  // namespace

TSMSSendCommon::TSMSSendCommon(TSendEnv env, std::any owner_data)
    : TSMSSendMgr(std::move(owner_data)), env_(std::move(env)) {}

void TSMSSendCommon::SetSendInfo(TSMSCommonInfo info, std::string task_id) {
  // The numbers are cleaned where they stand: the list is most of the
  // job's memory, and fresh memory for a copy costs a page fault per page
  // on its first write. A number's text and the CR LF before it never
  // reach past where that number was read while the lines end in CR LF
  // (or blanks were dropped before); lines that end in a lone CR or LF
  // can outgrow that, and from the first one on the rest goes to fresh
  // memory.
  numbers_ = std::move(info.Numbers);
  info.Numbers = std::string();
  packet_starts_.assign(1, 0);
  number_count_ = 0;
  const std::size_t size = numbers_.size();
  char* const text = numbers_.data();
  std::string grown;
  bool in_place = true;
  std::size_t written = 0;  // the cleaned text so far (in place or in `grown`)
  std::size_t at = 0;
  for (;;) {
    // Blanks include CR and LF: blank lines and a line's leading blanks go
    // together. The service would refuse a packet whose PostNum counts a
    // blank line.
    while (at < size && IsBlankByte(text[at])) ++at;
    if (at == size) break;
    std::size_t end = at;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    std::size_t last = end;
    while (IsBlankByte(text[last - 1])) --last;  // stops at text[at], which is no blank
    const std::size_t length = last - at;
    const std::size_t separator = number_count_ > 0 ? 2 : 0;
    if (number_count_ > 0 && number_count_ % kBatchNumbers == 0) packet_starts_.push_back(written + separator);
    if (in_place && written + separator > at) {
      // At worst a one-digit number a line grows by half; only what the
      // usual eleven digits fill is mapped ahead, the rest is taken as it
      // is written.
      grown.reserve(written + (size - at) + (size - at) / 2 + 2);
      platform::PrefaultForWriting(grown.data(), written + (size - at) + (size - at) / 8 + 2);
      grown.assign(text, written);
      in_place = false;
    }
    if (in_place) {
      if (separator) {
        text[written] = '\r';
        text[written + 1] = '\n';
      }
      if (written + separator != at) std::memmove(text + written + separator, text + at, length);
    } else {
      if (separator) grown += "\r\n";
      grown.append(text + at, length);
    }
    written += separator + length;
    ++number_count_;
    at = end;
  }
  if (in_place) {
    numbers_.resize(written);
  } else {
    numbers_ = std::move(grown);
  }
  // As if the last number were followed by CR LF too: each packet's
  // numbers end two bytes before the next packet's start.
  packet_starts_.push_back(numbers_.size() + 2);
  record_ = std::move(info);
  record_.Footer = MarkTemplateToFormat(record_.Footer);
  task_id_ = std::move(task_id);
}

std::string TSMSSendCommon::SmsType() const {
  if (record_.IsMarket) return kSmsTypeMarket;
  return record_.URL.empty() ? kSmsTypeGroup : kSmsTypeWapPush;
}

void TSMSSendCommon::Plan() {
  packets_.clear();
  packet_ids_.clear();
  page_groups_.clear();
  if (numbers_.empty()) throw std::invalid_argument("a send without numbers");
  auth_ = env_.Auth();
  const bool resend = !task_id_.empty();
  job_id_ = NewGuidHex();
  const int packet_count = GetPacketCount(NumberCount());
  for (int j = 0; j < packet_count; ++j) packet_ids_.push_back(NewGuidHex());
  const int page_length = PageLengthOf(env_.Settings ? env_.Settings().CharLimit : std::string());
  const std::vector<std::string> pages =
      SplitContent(record_.Content + record_.Signature, record_.Header, record_.Footer, page_length);
  send_time_ = FormatDateTime(env_.Now());
  for (const std::string& page : pages) {
    page_groups_.push_back(resend ? task_id_ : NewGuidHex());
    const std::string content(Trim(page));
    for (int j = 0; j < packet_count; ++j) packets_.push_back({j, packet_ids_[j], NewGuidHex(), content});
  }
}

int TSMSSendCommon::Prepare(TSMSDataLog& log) {
  Plan();
  try {
    return Store(log);
  } catch (...) {
    packets_.clear();
    throw;
  }
}

int TSMSSendCommon::Store(TSMSDataLog& log) {
  const bool resend = !task_id_.empty();
  const long long count = NumberCount();
  const int packet_count = static_cast<int>(packet_ids_.size());
  std::vector<std::string> paths;
  for (const std::string& id : packet_ids_) paths.push_back(log.TaskFilePath(id));
  // The task files are written side by side while the rows are: each is
  // forced to disk, which is most of its time.
  std::vector<std::future<void>> writers;
  try {
    // Before any row exists: rows of a job whose mark is gone are orphans.
    job_mark_ = std::make_unique<TSendJobMark>(log, job_id_);
    const int writer_count = std::min(packet_count, kTaskFileWriters);
    for (int w = 0; w < writer_count; ++w) {
      writers.push_back(std::async(std::launch::async, [this, &log, w, writer_count, packet_count] {
        std::string copy;
        for (int j = w; j < packet_count; j += writer_count) {
          log.WriteTaskFile(packet_ids_[j], PacketLines(j, copy), record_.IsMarket);
        }
      }));
    }
    db::Transaction transaction(log.Connection());
    // Once, before the first page: a reset per page would also mark the
    // rows just written for the earlier pages as resent.
    if (resend && !log.ResetGroupAfterResend(task_id_, send_time_)) {
      throw std::runtime_error("cannot reset the send group " + task_id_);
    }
    for (const TSendMsgInfo& msg : packets_) {
      const std::string& group = page_groups_[static_cast<std::size_t>(&msg - packets_.data()) / packet_count];
      const auto in_packet = static_cast<std::int32_t>(BatchSize(msg.PacketIndex, packet_count, count));
      TSMSSaveData row;
      row.MsgID = msg.MsgID;
      row.TaskID = job_id_;
      row.TaskFile = msg.PacketID;
      row.GroupID = group;
      row.Content = msg.Content;
      row.SendURL = record_.URL;
      row.SendTime = send_time_;
      row.SchTime = record_.ScheduleDate;
      row.SmsType = SmsType();
      row.SendMobiles = resend ? 0 : in_packet;
      row.SendAgainMobiles = resend ? in_packet : 0;
      if (!log.InsertTask(row)) throw std::runtime_error("cannot write the send log");
    }
    if (resent_record_ && !log.MarkResent(*resent_record_, numbers_)) {
      throw std::runtime_error("cannot mark the send record " + std::to_string(*resent_record_) + " resent");
    }
    // The rows promise the files: a file that could not be written fails
    // the job before the rows are committed.
    for (std::future<void>& writer : writers) writer.get();
    transaction.Commit();
  } catch (...) {
    // Removed only once no writer can still create one.
    for (std::future<void>& writer : writers) {
      if (writer.valid()) writer.wait();
    }
    job_mark_.reset();
    for (const std::string& path : paths) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    throw;
  }
  return packet_count;
}

std::string TSMSSendCommon::GetPacketID(int index) const {
  return index >= 0 && index < static_cast<int>(packet_ids_.size()) ? packet_ids_[index] : std::string();
}

TArrSendItem TSMSSendCommon::GetPacketItems(int index) const {
  TArrSendItem items;
  for (const TSendMsgInfo& msg : packets_) {
    if (msg.PacketIndex == index) items.push_back({msg.MsgID, msg.Content});
  }
  return items;
}

std::vector<std::string> TSMSSendCommon::NumberList() const {
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(number_count_));
  ForEachLine(numbers_, [&](std::string_view line) { list.emplace_back(line); });
  return list;
}

std::string_view TSMSSendCommon::PacketNumbers(int index) const {
  if (index < 0 || index + 1 >= static_cast<int>(packet_starts_.size())) return {};
  const std::size_t begin = packet_starts_[index], end = packet_starts_[index + 1] - 2;
  return std::string_view(numbers_).substr(begin, end - begin);
}

std::string_view TSMSSendCommon::PacketLines(int index, std::string& copy) const {
  const std::string_view numbers = PacketNumbers(index);
  if (numbers.empty()) return {};
  const auto begin = static_cast<std::size_t>(numbers.data() - numbers_.data());
  // Every packet but the last is followed by the CR LF before the next one.
  if (begin + numbers.size() + 2 <= numbers_.size()) return std::string_view(numbers_).substr(begin, numbers.size() + 2);
  copy.reserve(numbers.size() + 2);
  platform::PrefaultForWriting(copy.data(), numbers.size() + 2);
  copy.assign(numbers);
  copy += "\r\n";
  return copy;
}

std::optional<std::string> TSMSSendCommon::BuildPacket(int index, int packet_count) const {
  try {
    TArrSendItem items = GetPacketItems(index);
    if (items.empty()) return std::nullopt;
    const auto post_count = static_cast<std::int32_t>(BatchSize(index, packet_count, NumberCount()));
    std::string header =
        BuildTaskXML(auth_, post_count, record_.ScheduleDate, record_.URL, items, record_.IsMarket);
    // The provider reads a marketing packet's numbers as the decoded text
    // of its task file, which ends with CR LF; a plain packet's end
    // without one.
    std::string copy;
    return BuildSendPacket(header, record_.IsMarket ? PacketLines(index, copy) : PacketNumbers(index));
  } catch (const std::exception& e) {
    LogSubmitError(e.what());
    return std::nullopt;
  }
}

int TSMSSendCommon::ParseReply(std::string_view reply) { return ParsePacketReply(reply); }

bool TSMSSendCommon::SaveResult(TSMSDataLog& log, const std::string& packet_id, int code,
                                const TSendTaskThread& thread) const {
  db::Connection& db = log.Connection();
  const std::chrono::milliseconds busy = db.BusyTimeout();
  const auto deadline = std::chrono::steady_clock::now() + save_retry_;
  bool saved = false;
  using std::chrono::milliseconds;
  for (;;) {
    // Each try waits for a lock no longer than the time that is left.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    db.SetBusyTimeout(std::clamp(left, milliseconds(0), busy));
    saved = log.SetTaskResult(packet_id, code);
    if (saved || thread.StopRequested() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::clamp(left / 10, milliseconds(1), milliseconds(200)));
  }
  // Rows that can still be written are marked as maybe submitted; any the
  // database refuses stay unsettled under an ended job, which the status
  // query takes for the same.
  if (!saved) {
    LogSubmitError("cannot store the result " + std::to_string(code) + " of packet " + packet_id);
    if (code != kTaskUncertain) log.SetTaskResult(packet_id, kTaskUncertain);
  }
  db.SetBusyTimeout(busy);
  return saved;
}

void TSMSSendCommon::Execute(TSendTaskThread& thread) {
  // However Execute ends, what the job has not settled then belongs to the
  // status query.
  struct MarkRelease {
    std::unique_ptr<TSendJobMark>& mark;
    ~MarkRelease() { mark.reset(); }
  } release{job_mark_};
  Plan();
  const int packet_count = static_cast<int>(packet_ids_.size());

  // The first packets are compressed while the rows and task files are
  // written, the next ones while the current one travels; the builders
  // only read what Plan made.
  std::vector<std::future<std::optional<std::string>>> built(packet_count);
  int launched = 0;
  const int ahead = BuildersAhead();
  auto launch_until = [&](int limit) {
    for (; launched < std::min(limit, packet_count); ++launched) {
      built[launched] = std::async(std::launch::async, [this, i = launched, packet_count] {
        return BuildPacket(i, packet_count);
      });
    }
  };
  launch_until(ahead);
  db::Connection connection = env_.OpenUserDb();
  TSMSDataLog log(connection, env_.UserDir());
  try {
    Store(log);
  } catch (...) {
    for (int i = 0; i < launched; ++i) built[i].wait();
    packets_.clear();
    throw;
  }
  // The rows and task files are on disk: the commit waited for them. A
  // result lost with the machine's power leaves its rows unsettled under a
  // job whose mark is gone, which the status query follows up, so results
  // are not each worth a wait for the disk.
  connection.Execute("PRAGMA synchronous=NORMAL");

  TSendReport report;
  report.Packets = packet_count;
  // What became of each packet's numbers; a packet the loop never reached
  // was never tried: not sent.
  std::vector<TNumberState> states(packet_count, TNumberState::kNotSent);
  std::string reason;  // why the first packet that was not sent was not

  // A packet the service did not take: its numbers become failed numbers.
  // The files come first: a failed row promises them to the resend, and
  // the job may end between the two steps.
  auto fail_packet = [&](int index, std::string why) {
    ++report.Failed;
    if (reason.empty()) reason = std::move(why);
    const std::string packet_id = GetPacketID(index);
    try {
      log.CopyTaskFileToFailFiles(packet_id);
    } catch (const std::exception& e) {
      LogSubmitError(e.what());
    }
    SaveResult(log, packet_id, kTaskRefused, thread);
  };

  int k = 0;
  bool unreachable = false;
  for (; k < packet_count && !unreachable && !thread.StopRequested(); ++k) {
    launch_until(k + 1 + ahead);
    const std::string packet_id = GetPacketID(k);
    std::optional<std::string> packet = built[k].get();
    if (!packet) {
      fail_packet(k, {});
      continue;
    }
    TNumberState state = TNumberState::kUncertain;
    int code = 0;
    try {
      code = ParseReply(env_.Bind(thread.StopToken())->DoActionEx(100, *packet));
      state = StateOfReply(std::to_string(code));
    } catch (const std::exception& e) {
      LogSubmitError(e.what());
      state = StateOfFailure(e);
      if (const auto* error = dynamic_cast<const TServiceError*>(&e); error && !error->RequestLeft()) {
        // The request never reached the provider: neither will the next
        // ones for now, and each would wait for its own time-out. The
        // rest of the packets stay untried.
        fail_packet(k, kSendNotLeftText);
        unreachable = true;
        continue;
      }
    }
    if (state == TNumberState::kUncertain) {
      // The provider may or may not have the packet: the status query
      // settles it later. This job never submits it again.
      ++report.Uncertain;
      states[k] = TNumberState::kUncertain;
      SaveResult(log, packet_id, kTaskUncertain, thread);
    } else if (state == TNumberState::kSent) {
      // Accepted, but unless that is stored the send log cannot follow the
      // packet up as submitted: the status query has to settle it.
      if (SaveResult(log, packet_id, kTaskAccepted, thread)) {
        ++report.Submitted;
        states[k] = TNumberState::kSent;
      } else {
        ++report.Uncertain;
        states[k] = TNumberState::kUncertain;
      }
    } else {
      fail_packet(k, SMSResultCodeText(code));
    }
  }
  for (int rest = k; rest < packet_count; ++rest) fail_packet(rest, {});
  for (int i = k; i < launched; ++i) built[i].wait();

  const bool stopped = thread.StopRequested() && k < packet_count;
  if (stopped || report.Failed > 0) {
    // The page offers again exactly what the provider did not take.
    for (int j = 0; j < packet_count; ++j) {
      if (states[j] != TNumberState::kNotSent) continue;
      if (!report.NotSent.empty()) report.NotSent += "\r\n";
      report.NotSent += PacketNumbers(j);
    }
  }
  for (int j = 0; j < packet_count; ++j) {
    const long long numbers = BatchSize(j, packet_count, NumberCount());
    (states[j] == TNumberState::kSent         ? report.SentNumbers
     : states[j] == TNumberState::kUncertain ? report.UncertainNumbers
                                               : report.NotSentNumbers) += numbers;
  }

  if (stopped) {
    report.Message = kSendStoppedText;
    thread.NotifyFail(std::move(report));
  } else if (report.Failed > 0) {
    report.Message = reason.empty() ? std::string(kSendFailedText) : std::string(kSendFailedText) + "：" + reason;
    thread.NotifyFail(std::move(report));
  } else {
    if (report.IsUncertain()) report.Message = UncertainSendText(report.UncertainNumbers);
    thread.NotifySucc(report);
  }
}

}  // namespace quillon
