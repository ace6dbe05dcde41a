// The group-send job: one text to a list of numbers, cut into packets of at
// most 100000 numbers and into pages, logged (one send-log row per page and
// packet, one task file per packet), framed as "VOZAR100" packets,
// compressed and submitted with action 100.
//
// Packet bytes before compression: the magic "VOZAR100", the header length
// (32-bit little-endian), the header (BuildTaskXML, UTF-8), the number text
// length, the number text (the packet's numbers separated by CR LF, none
// after the last; a marketing packet's also end with CR LF). The whole is
// one zlib stream at the strongest level.
//
// Each packet ends sent (the service answered that it took it), not sent
// (refused, not buildable, never tried, or its request never reached the
// service: its numbers become failed numbers) or uncertain (it left and no
// answer came: the status query settles it, and the job never submits it
// again). A packet whose request never left ends the run: the rest stay
// untried. The job's report (TSendReport) counts the numbers of each
// state, and a failed job's lists the numbers not sent, which its page
// offers again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/send/send_env.h"
#include "core/send/send_log.h"
#include "core/send/send_mgr.h"
#include "core/services/action_codec.h"

namespace quillon {

// One send as the pages describe it.
struct TSMSCommonInfo {
  std::string Numbers;  // one per line
  std::string Extra;    // not read
  std::string Content;
  std::string URL;        // WAP-push link; empty for a plain SMS
  std::string Signature;  // appended to the content
  std::string Header;     // prefix of every page after the first
  std::string Footer;     // page mark: "#P" page number, "#T" page count
  std::string ScheduleDate;  // "yyyy-mm-dd hh:nn:ss", empty to send at once
  bool IsMarket = false;     // purchased numbers: task files hold Base64
};

// One page of one packet.
struct TSendMsgInfo {
  int PacketIndex = 0;
  std::string PacketID;
  std::string MsgID;
  std::string Content;
};

class TSMSSendCommon : public TSMSSendMgr {
 public:
  explicit TSMSSendCommon(TSendEnv env, std::any owner_data = {});

  // Takes the send as written (content and link are sent and logged
  // unchanged). A task id makes this the resend of that send group. The
  // numbers move into the job's own compact list (each trimmed, blank
  // lines dropped): the record keeps no second copy.
  void SetSendInfo(TSMSCommonInfo info, std::string task_id = {});
  // The older send record (v_SMS_Send) whose unsent numbers this job
  // sends again: it is marked resent in the transaction that stores the
  // job's rows, so a job that fails before that leaves it as it was.
  void SetResentRecord(std::int64_t record_id) { resent_record_ = record_id; }

  void Execute(TSendTaskThread& thread) override;

  // The steps of Execute, for tools and tests.
  //
  // Writes the rows and task files in one transaction; on failure nothing
  // stays behind and the error is raised. Returns the packet count. The
  // job's mark (TSendJobMark) is taken first and held until Execute ends or
  // the job is destroyed: rows left unsettled after that are orphans that
  // the status query follows up.
  int Prepare(TSMSDataLog& log);
  std::string GetPacketID(int index) const;
  // The pages of one packet, in page order.
  TArrSendItem GetPacketItems(int index) const;
  // The compressed packet; nothing when it cannot be built.
  std::optional<std::string> BuildPacket(int index, int packet_count) const;
  // The reply's code; 200 without the magic. Raises TServiceError on a
  // reply too short to hold magic and code.
  static int ParseReply(std::string_view reply);

  // How long a packet's result is tried again when the send log cannot
  // store it (a database locked by another program, a full disk).
  static constexpr std::chrono::milliseconds kSaveRetryTime{30000};
  void SetSaveRetryTime(std::chrono::milliseconds time) { save_retry_ = time; }

  const TSMSCommonInfo& SendRecord() const { return record_; }
  const std::string& TaskID() const { return task_id_; }
  long long NumberCount() const { return number_count_; }
  // The numbers one by one (a copy, for tools and tests).
  std::vector<std::string> NumberList() const;
  const std::vector<TSendMsgInfo>& PacketList() const { return packets_; }

 private:
  std::string SmsType() const;
  // Everything about the packets that needs no file or row: ids, pages,
  // the authentication. Packets can be built from then on, while Store
  // writes.
  void Plan();
  // Prepare's writing, on a plan: raises on failure, leaving no row or file.
  int Store(TSMSDataLog& log);
  // The packet's numbers joined with CR LF, none after the last.
  std::string_view PacketNumbers(int index) const;
  // The packet's numbers, each followed by CR LF: in numbers_ itself but
  // for the last packet, which is copied into `copy`.
  std::string_view PacketLines(int index, std::string& copy) const;
  // Stores the packet's result, trying again for the save retry time. When
  // it cannot, the rows are marked uncertain where the database lets them
  // be; false.
  bool SaveResult(TSMSDataLog& log, const std::string& packet_id, int code, const TSendTaskThread& thread) const;

  TSendEnv env_;
  std::string task_id_;
  TSMSCommonInfo record_;
  std::vector<TSendMsgInfo> packets_;  // page by page, each page packet by packet
  // Per page, the send group of its rows.
  std::vector<std::string> page_groups_;
  // The time every row of the job gives, and a resent group's rows too:
  // the history lists a group once per send time.
  std::string send_time_;
  std::string job_id_;
  // The numbers joined with CR LF in one string (the caller's, cleaned in
  // place): three million numbers take 39 MB here, where a string apiece
  // took 96 MB.
  std::string numbers_;
  long long number_count_ = 0;
  // Where each packet's numbers begin in numbers_, and two bytes past where
  // the last one ends.
  std::vector<std::size_t> packet_starts_;
  std::vector<std::string> packet_ids_;
  TActionAuth auth_;  // taken when the job starts
  std::chrono::milliseconds save_retry_ = kSaveRetryTime;
  std::unique_ptr<TSendJobMark> job_mark_;  // held from Prepare to the end of Execute
  std::optional<std::int64_t> resent_record_;
};

}  // namespace quillon
