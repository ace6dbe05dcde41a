// The documents of the SMS web service: one builder per request, one parser
// per reply, and the user texts of the service's result codes.
//
// Builders take who asks (TActionAuth) and a clock explicitly; with a fixed
// clock a document is the same text every time. Parsers never raise: a reply
// that is not XML, or lacks an element, gives the documented defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/config/status_names.h"
#include "core/services/local_time.h"

namespace quillon {

// Who a request speaks for: the logged-in account and this client program.
struct TActionAuth {
  std::string LoginName;
  std::string Password;  // enters only the digest; never logged
  std::string PID;
  std::string AccessCode;
  TLocalClock Clock = LocalNow;
};

TActionAuth MakeActionAuth(const T3GInfo& login, const TServerSettings& settings,
                           TLocalClock clock = LocalNow);

// Lower-case hex MD5 of LoginName + Password + timestamp (UTF-8).
std::string LoginPassHash(const TActionAuth& auth, std::string_view timestamp);

// One SMS submission of action 100.
struct TSMSWSInfo {
  std::string SMSType;
  std::string Content;
  std::string SendUrl;
  std::string ScheduleDate;
  std::string MsgID;
  std::string Header;
  std::string Footer;
  std::string RevMobile;  // comma-separated numbers
};

// Reply of actions 100 and 110.
struct TSMSSendResult {
  std::string MsgCode;
  std::string MsgInfo;
  std::string TaskID;
  std::string SendZUr;
  std::string CreateDate;
};

// One item of the status reply (action 620).
struct TSMSQueryInfo {
  std::string MsgID;
  std::int32_t PostNum = 0;
  std::int32_t SuccNum = 0;
  std::int32_t FailNum = 0;
  std::string XMLFile;
  std::string MobileFile;
  std::string FailFile;
  bool operator==(const TSMSQueryInfo&) const = default;
};
using TArrSMSQueryInfo = std::vector<TSMSQueryInfo>;

// One page of a group-send packet.
struct TSendItem {
  std::string MsgID;
  std::string Content;
};
using TArrSendItem = std::vector<TSendItem>;

// One data-market query (actions 910 and 911).
struct TMarketQuery {
  std::string AccessCode;
  std::string AccountID;
  std::int32_t PageItems = 0;
  std::string KeyWord;
  std::int32_t PageIndex = 0;
  std::int32_t EndIndex = 0;
  std::string Fields;
  std::string BeginDate;
  std::string EndDate;
  std::string Trade;
  std::string WebID;
};

// One part file of an MMS (the MMS job fills these; the codec only writes them).
struct TMMSFileInfo {
  std::string FileName;
  std::string Base64;
  std::uint8_t Kind = 0;  // 1 picture, 2 text, 3 music
  std::string Note;
  std::int32_t Reserved = 0;
};
using ArrMMSFileInfo = std::vector<TMMSFileInfo>;

struct TMMSSendInfo {
  std::string Subject;
  ArrMMSFileInfo Files;
  std::string ScheduleDate;
  std::string MsgID;
  std::string RevMobile;
  std::string Smil;  // kept with the job, not sent
  std::int32_t NumberCount = 0;
};

// --- Request documents ---

// The two documents that carry a message text escape every "&" of it, so
// that the service reads the text as it was typed: "&amp;" in a message
// reaches the recipients as "&amp;", not as "&".
//
// Action 100, one submission.
std::string BuildSendXML(const TActionAuth& auth, const TSMSWSInfo& info);
// Header of a group-send packet: the declaration followed by SMSInfo.
std::string BuildTaskXML(const TActionAuth& auth, std::int32_t post_count,
                         std::string_view schedule_date, std::string_view send_url,
                         const TArrSendItem& items, bool market);
// Action 110.
std::string BuildMMSSendXML(const TActionAuth& auth, const TMMSSendInfo& info);
// Action 250: the authentication part alone.
std::string BuildAuthOnlyXML(const TActionAuth& auth, bool with_access_code);
// Action 300.
std::string BuildContentCheckXML(const TActionAuth& auth, std::string_view content, bool wap_push);
// Action 400.
std::string BuildBlacklistCheckXML(const TActionAuth& auth, std::string_view numbers);
// Action 410; `operation` is "query", "add" or "delete".
std::string BuildBlacklistXML(const TActionAuth& auth, std::string_view numbers,
                              std::string_view operation);
// Action 620; the end date is written as the end of its day.
std::string BuildStatusQueryXML(const TActionAuth& auth, std::string_view msg_ids,
                                const TLocalTime& begin_date, const TLocalTime& end_date);
// Actions 910 and 911; the query carries its own access code and account.
std::string BuildMarketQueryXML(const TMarketQuery& query);

// --- Reply documents ---

// MsgCode and MsgInfo of ResultInfo; both stay as the caller set them when
// the reply has no ResultInfo.
void ParseResultInfo(std::string_view reply, std::string& MsgCode, std::string& MsgInfo);
// As ParseResultInfo; true when the reply had a root element at all.
bool ParseCheckReply(std::string_view reply, std::string& MsgCode, std::string& MsgInfo);
TSMSSendResult ParseSendReply(std::string_view reply);

struct TStatusReply {
  std::string MsgCode = "200";
  std::string MsgInfo;
  TArrSMSQueryInfo Items;
  std::string MsgIDs;  // the items' MsgIDs joined with ","
  bool operator==(const TStatusReply&) const = default;
};
TStatusReply ParseStatusReply(std::string_view reply);
// The same reading through the system's XML tree, for any reply at all.
// ParseStatusReply reads a plain, well-formed reply (no references,
// comments or CDATA sections, every field one text) with pugixml, five
// times faster on ten thousand items, and any other through this; both
// give the same records.
TStatusReply ParseStatusReplyWithTree(std::string_view reply);

// The account information of action 250. Groups the reply lacks leave
// their optional members empty, and then change nothing when applied.
struct TOtherInfoReply {
  int SMSPageLength = 70;
  int MMSMaxLength = 38;
  std::string ChinaMobile;
  std::string ChinaUnicom;
  std::string ChinaTelecom;
  std::optional<std::vector<TSMSStatusInfo>> States;
  std::optional<int> WapContentMax;
  std::optional<int> WapURLMax;
  struct TEnables {
    bool SMS = false;
    bool MMS = false;
    bool WapPush = false;
  };
  std::optional<TEnables> Enables;
};
TOtherInfoReply ParseOtherInfoReply(std::string_view reply);

// Writes the state list (swapped in whole), the WAP-push limits and the
// module switches that the reply carries. Page length, MMS maximum and the
// segment texts are the caller's to store.
void ApplyOtherInfoReply(const TOtherInfoReply& info, T3GInfo& login, TStatusNameList& states);

// --- Result codes ---

inline constexpr int kReplySuccess = 100;
inline constexpr int kReplyFailed = 200;

// The code as a number; a missing or non-numeric code counts as 200.
int ReplyCodeNumber(std::string_view code);
// The user text of a refusal; empty for a code the table does not hold.
std::string SMSResultCodeText(int code);
std::string MMSResultCodeText(int code);

}  // namespace quillon
