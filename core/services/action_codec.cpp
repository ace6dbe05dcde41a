/*
 * Builds the XML request documents sent to the messaging service and reads its XML replies back
 * into result structs. Most builders start from an ActionInfo root and add an AuthInfo block,
 * whose password digest and timestamp come from a single clock reading. The task header instead
 * uses an SMSInfo root that carries only PID and access code. Every reply parser reads the first
 * root element via ParseFirstTag and reads ResultInfo the same way. The status reply first tries a
 * direct pugixml read of plain replies and falls back to the tree whenever the two could read the
 * reply differently.
 */
#include "core/services/action_codec.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include <pugixml.hpp>

#include "core/xml/xml_parser.h"
#include "core/xml/xml_tree.h"
#include "kzcommon/md5.h"

namespace quillon {
namespace {

// This is the root shared by the ActionInfo documents. The caller owns it, and children appear in
// the order they are added.
std::unique_ptr<TXMLTag> NewActionInfo() {
  auto root = std::make_unique<TXMLTag>("ActionInfo");
  root->SetAttribute("version", "1.0");
  return root;
}

// The authentication part; `ope` (when given) follows the access code.
void AddAuthInfo(TXMLTag& parent, const TActionAuth& auth, bool with_access_code,
                 std::string_view ope = {}) {
  // The clock is read only once, so the loginpass digest and the timestamp element always carry
  // the same value.
  std::string timestamp = FormatTimestamp(auth.Clock());
  TXMLTag* info = parent.AddChild("AuthInfo");
  info->AddChild("loginname", auth.LoginName);
  info->AddChild("loginpass", LoginPassHash(auth, timestamp));
  info->AddChild("timestamp", timestamp);
  if (with_access_code) info->AddChild("accesscode", auth.AccessCode);
  if (!ope.empty()) info->AddChild("ope", std::string(ope));
}

// An empty value produces no element at all rather than an empty one. The send test expects
// exactly this.
void AddOptional(TXMLTag& parent, const char* name, const std::string& value) {
  if (!value.empty()) parent.AddChild(name, value);
}

// Accepts an optional leading '+' (which from_chars rejects) or '-', and only when the whole text
// is a number. "+60" gives 60, while "50k", "-" and "99999999999" (out of range) give nothing. No
// blanks are trimmed here.
std::optional<int> ParseInt32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The fallback covers every text that ParseInt32 refuses, including an empty one.
int IntOr(std::string_view text, int fallback) { return ParseInt32(text).value_or(fallback); }

}  // namespace

TActionAuth MakeActionAuth(const T3GInfo& login, const TServerSettings& settings, TLocalClock clock) {
  // The clock is moved in and called anew on every build, so a document always shows the time it
  // was built.
  return {login.LoginName, login.Password, login.PID, settings.AccessCode, std::move(clock)};
}

std::string LoginPassHash(const TActionAuth& auth, std::string_view timestamp) {
  // The digest is the MD5 hex of login name, password and timestamp joined with no separator, so
  // it changes every second.
  std::string text = auth.LoginName + auth.Password;
  text.append(timestamp);
  return kz::Md5Hex(text);
}

// --- Request documents ---

std::string BuildSendXML(const TActionAuth& auth, const TSMSWSInfo& info) {
  auto root = NewActionInfo();
  AddAuthInfo(*root, auth, true);
  TXMLTag* sms = root->AddChild("SMSInfo");
  // The optional fields are written in this fixed order, each only when non-empty. RevMobile is
  // always written, even when empty.
  AddOptional(*sms, "MsgID", info.MsgID);
  AddOptional(*sms, "SMSType", info.SMSType);
  AddOptional(*sms, "Content", info.Content);
  AddOptional(*sms, "SendUrl", info.SendUrl);
  AddOptional(*sms, "ScheduleDate", info.ScheduleDate);
  AddOptional(*sms, "Header", info.Header);
  AddOptional(*sms, "Footer", info.Footer);
  root->AddChild("RevMobile", info.RevMobile);
  return GetEscapedXML(*root);
}

std::string BuildTaskXML(const TActionAuth& auth, std::int32_t post_count,
                         std::string_view schedule_date, std::string_view send_url,
                         const TArrSendItem& items, bool market) {
  // The root is SMSInfo, not ActionInfo, and there is no AuthInfo block: only PID and access code
  // come from auth. Isdbm is "1" for market sends.
  TXMLTag root("SMSInfo");
  root.SetAttribute("version", "1.0.0");
  root.AddChild("PID", auth.PID);
  root.AddChild("accesscode", auth.AccessCode);
  root.AddChild("ScheduleDate", std::string(schedule_date));
  root.AddChild("SendURL", std::string(send_url));
  root.AddChild("PostNum", std::to_string(post_count));
  root.AddChild("Isdbm", market ? "1" : "0");
  TXMLTag* contents = root.AddChild("Contents");
  for (const TSendItem& item : items) {
    // Items without a MsgID are dropped silently. With no items left, Contents is written as an
    // empty element.
    if (item.MsgID.empty()) continue;
    TXMLTag* tag = contents->AddChild("Item");
    tag->AddChild("MsgID", item.MsgID);
    tag->AddChild("Content", item.Content);
  }
  return GetDeclaredXML(root);
}

std::string BuildMMSSendXML(const TActionAuth& auth, const TMMSSendInfo& info) {
  auto root = NewActionInfo();
  AddAuthInfo(*root, auth, true);
  TXMLTag* mms = root->AddChild("MMSInfo");
  mms->AddChild("MsgID", info.MsgID);
  mms->AddChild("Subject", info.Subject);
  AddOptional(*mms, "ScheduleDate", info.ScheduleDate);
  TXMLTag* content = mms->AddChild("Content");
  for (const TMMSFileInfo& file : info.Files) {
    // Each file becomes a File element whose text is the Base64 body and whose name attribute is
    // the file name, in list order.
    content->AddChild("File", file.Base64)->SetAttribute("name", file.FileName);
  }
  root->AddChild("RevMobile", info.RevMobile);
  return GetDeclaredXML(*root);
}

std::string BuildAuthOnlyXML(const TActionAuth& auth, bool with_access_code) {
  auto root = NewActionInfo();
  AddAuthInfo(*root, auth, with_access_code);
  return root->GetXML();
}

std::string BuildContentCheckXML(const TActionAuth& auth, std::string_view content, bool wap_push) {
  auto root = NewActionInfo();
  AddAuthInfo(*root, auth, true);
  root->AddChild("Content", std::string(content));
  // IsWapPush is present only for WAP push content. Otherwise it is absent rather than "0".
  if (wap_push) root->AddChild("IsWapPush", "1");
  return GetDeclaredXML(*root);
}

std::string BuildBlacklistCheckXML(const TActionAuth& auth, std::string_view numbers) {
  // The number text is escaped like every other text: imported number
  // lists may carry "&" or "<", which must not become markup.
  auto root = NewActionInfo();
  AddAuthInfo(*root, auth, true);
  root->AddChild("ToMobile", std::string(numbers));
  return root->GetXML();
}

std::string BuildBlacklistXML(const TActionAuth& auth, std::string_view numbers,
                              std::string_view operation) {
  auto root = NewActionInfo();
  // The operation goes inside AuthInfo, after the access code.
  AddAuthInfo(*root, auth, true, operation);
  root->AddChild("ToMobile", std::string(numbers));
  return root->GetXML();
}

std::string BuildStatusQueryXML(const TActionAuth& auth, std::string_view msg_ids,
                                const TLocalTime& begin_date, const TLocalTime& end_date) {
  auto root = NewActionInfo();
  AddAuthInfo(*root, auth, true);
  root->AddChild("BeginDate", FormatDateTime(begin_date));
  // The end date is moved to the last second of its day with its date kept, so 15:30:01 becomes
  // 23:59:59. TaskID is always sent empty.
  TLocalTime end_of_day = end_date;
  end_of_day.Hour = 23;
  end_of_day.Minute = 59;
  end_of_day.Second = 59;
  root->AddChild("EndDate", FormatDateTime(end_of_day));
  root->AddChild("TaskID", "");
  root->AddChild("MsgID", std::string(msg_ids));
  return root->GetXML();
}

std::string BuildMarketQueryXML(const TMarketQuery& query) {
  auto root = NewActionInfo();
  root->AddChild("AccessCode", query.AccessCode);
  root->AddChild("AccountID", query.AccountID);
  root->AddChild("PageItems", std::to_string(query.PageItems));
  root->AddChild("KeyWord", query.KeyWord);
  root->AddChild("PageIndex", std::to_string(query.PageIndex));
  // An EndIndex of 0, or one below PageIndex, is replaced by PageIndex. With page 3, an end of 0
  // or 2 writes 3, and an end of 5 writes 5.
  std::int32_t end_index =
      query.EndIndex == 0 || query.EndIndex < query.PageIndex ? query.PageIndex : query.EndIndex;
  root->AddChild("EndIndex", std::to_string(end_index));
  root->AddChild("Fields", query.Fields);
  TXMLTag* filter = root->AddChild("Filter");
  filter->AddChild("BeginDate", query.BeginDate);
  filter->AddChild("EndDate", query.EndDate);
  filter->AddChild("Trade", query.Trade);
  filter->AddChild("WebID", query.WebID);
  return GetDeclaredXML(*root);
}

// --- Reply documents ---

namespace {

// Reads ResultInfo into the outputs when the root has it.
void ReadResultInfo(const TXMLTag& root, std::string& code, std::string& info) {
  // When ResultInfo is present, both outputs are overwritten, and a missing MsgCode or MsgInfo
  // gives an empty string. Without ResultInfo, the caller's values stay as they were.
  if (const TXMLTag* result = root.FindChild("ResultInfo")) {
    code = result->ChildText("MsgCode");
    info = result->ChildText("MsgInfo");
  }
}

}  // namespace

void ParseResultInfo(std::string_view reply, std::string& MsgCode, std::string& MsgInfo) {
  // Reads the same as ParseCheckReply but drops whether the reply parsed at all.
  ParseCheckReply(reply, MsgCode, MsgInfo);
}

bool ParseCheckReply(std::string_view reply, std::string& MsgCode, std::string& MsgInfo) {
  // Only the first root element is read. Text that is not XML returns false and leaves the outputs
  // untouched.
  auto root = ParseFirstTag(reply);
  if (!root) return false;
  ReadResultInfo(*root, MsgCode, MsgInfo);
  return true;
}

TSMSSendResult ParseSendReply(std::string_view reply) {
  TSMSSendResult result;
  auto root = ParseFirstTag(reply);
  // An unparsable reply yields a default-constructed result, so every field is empty.
  if (!root) return result;
  ReadResultInfo(*root, result.MsgCode, result.MsgInfo);
  result.TaskID = root->ChildText("TaskID");
  result.SendZUr = root->ChildText("SendZUr");
  result.CreateDate = root->ChildText("CreateDate");
  return result;
}

namespace {

// A field's text as the tree gives it (the first text child, trimmed), when
// the element holds nothing but that one text; nothing for any other
// shape, which the tree must read.
std::optional<std::string_view> PlainText(const pugi::xml_node& parent, const char* name) {
  const pugi::xml_node field = parent.child(name);
  // An absent field and an empty element both give an empty view, matching the empty string
  // ChildText returns for them.
  if (!field) return std::string_view();
  const pugi::xml_node text = field.first_child();
  if (!text) return std::string_view();
  if (text.type() != pugi::node_pcdata || text.next_sibling()) return std::nullopt;
  return TrimXMLText(text.value());
}

std::optional<TStatusReply> ReadPlainStatusReply(std::string_view reply) {
  // The tree decodes references, joins text around comments and CDATA,
  // and reads past a NUL: replies with any of them go to the tree.
  const auto has = [&](char c) { return std::memchr(reply.data(), c, reply.size()) != nullptr; };
  // Any "!" at all: "<!" is the only markup that holds one, and a reply
  // rarely carries one in its text.
  if (has('&') || has('\0') || has('!')) return std::nullopt;
  pugi::xml_document doc;
  // No end-of-line or attribute normalising: the tree keeps text as it is.
  if (!doc.load_buffer(reply.data(), reply.size(), pugi::parse_minimal, pugi::encoding_utf8)) return std::nullopt;
  const pugi::xml_node root = doc.first_child();
  // If the first node is anything other than an element, the reply goes to the tree.
  if (root.type() != pugi::node_element) return std::nullopt;
  TStatusReply out;
  // Assigns whenever the shape is plain, using an empty string for an absent field, so `number`
  // never keeps a previous field's value. False sends the whole reply to the tree.
  auto read = [](const pugi::xml_node& parent, const char* name, std::string& into) {
    const std::optional<std::string_view> text = PlainText(parent, name);
    if (text) into.assign(*text);
    return text.has_value();
  };
  // Without ResultInfo, the default codes of TStatusReply stay, just as in the tree path.
  if (const pugi::xml_node result = root.child("ResultInfo")) {
    if (!read(result, "MsgCode", out.MsgCode) || !read(result, "MsgInfo", out.MsgInfo)) return std::nullopt;
  }
  const pugi::xml_node sms = root.child("SMSInfo");
  if (!sms) return out;
  std::size_t count = 0;
  // The first pass counts direct Item children only, so Items is reserved once. Items nested under
  // other elements are never visited.
  for (pugi::xml_node item = sms.child("Item"); item; item = item.next_sibling("Item")) ++count;
  out.Items.reserve(count);
  std::string number;
  for (pugi::xml_node item = sms.child("Item"); item; item = item.next_sibling("Item")) {
    TSMSQueryInfo q;
    // Any field that is not plain abandons everything read so far. The tree then reads the reply
    // from the start, so partial results never escape.
    if (!read(item, "MsgID", q.MsgID) || !read(item, "PostNum", number)) return std::nullopt;
    q.PostNum = IntOr(number, 0);
    if (!read(item, "SuccNum", number)) return std::nullopt;
    q.SuccNum = IntOr(number, 0);
    if (!read(item, "FailNum", number)) return std::nullopt;
    q.FailNum = IntOr(number, 0);
    if (!read(item, "XMLFile", q.XMLFile) || !read(item, "MobileFile", q.MobileFile) ||
        !read(item, "FailFile", q.FailFile)) {
      return std::nullopt;
    }
    // SuccNum is capped at PostNum, so 12 successes out of 10 posted read as 10.
    if (q.SuccNum > q.PostNum) q.SuccNum = q.PostNum;
    // A comma goes before every ID but the first. An empty MsgID still adds its comma, giving
    // ",y".
    if (!out.Items.empty()) out.MsgIDs += ',';
    out.MsgIDs += q.MsgID;
    out.Items.push_back(std::move(q));
  }
  return out;
}

}  // namespace

TStatusReply ParseStatusReply(std::string_view reply) {
  // Both paths must give equal results for any reply; the tests compare them on inputs chosen to
  // make them differ.
  if (std::optional<TStatusReply> plain = ReadPlainStatusReply(reply)) return std::move(*plain);
  return ParseStatusReplyWithTree(reply);
}

// Reads the same fields as the plain path through the tree, which decodes references and joins the
// text split by comments or CDATA.
TStatusReply ParseStatusReplyWithTree(std::string_view reply) {
  TStatusReply out;
  auto root = ParseFirstTag(reply);
  if (!root) return out;
  ReadResultInfo(*root, out.MsgCode, out.MsgInfo);
  const TXMLTag* sms = root->FindChild("SMSInfo");
  if (!sms) return out;
  const TXMLTagList items = sms->ChildrenByName("Item");
  out.Items.reserve(items.Count());
  for (const TXMLTag* item : items) {
    TSMSQueryInfo q;
    q.MsgID = item->ChildText("MsgID");
    q.PostNum = IntOr(item->ChildText("PostNum"), 0);
    q.SuccNum = IntOr(item->ChildText("SuccNum"), 0);
    q.FailNum = IntOr(item->ChildText("FailNum"), 0);
    q.XMLFile = item->ChildText("XMLFile");
    q.MobileFile = item->ChildText("MobileFile");
    q.FailFile = item->ChildText("FailFile");
    if (q.SuccNum > q.PostNum) q.SuccNum = q.PostNum;
    if (!out.Items.empty()) out.MsgIDs += ',';
    out.MsgIDs += q.MsgID;
    out.Items.push_back(std::move(q));
  }
  return out;
}

TOtherInfoReply ParseOtherInfoReply(std::string_view reply) {
  TOtherInfoReply out;
  auto root = ParseFirstTag(reply);
  if (!root) return out;
  if (const TXMLTag* max_sms = root->FindChild("MaxSMS")) {
    std::string text = max_sms->ChildText("MaxLength");
    // An empty MaxLength leaves the struct's default. Text that is present but unreadable gets the
    // fallback 70, and MMS uses 38 in the same way.
    if (!text.empty()) out.SMSPageLength = IntOr(text, 70);
  }
  if (const TXMLTag* mms_max = root->FindChild("MMSMax")) {
    std::string text = mms_max->ChildText("MaxLength");
    if (!text.empty()) out.MMSMaxLength = IntOr(text, 38);
  }
  if (const TXMLTag* section = root->FindChild("SMSSection")) {
    out.ChinaMobile = section->ChildText("ChinaMobile");
    out.ChinaUnicom = section->ChildText("ChinaUnicom");
    out.ChinaTelecom = section->ChildText("ChinaTelecom");
  }
  if (const TXMLTag* state = root->FindChild("SMSState")) {
    if (const TXMLTag* info = state->FindChild("StateInfo")) {
      std::vector<TSMSStatusInfo> states;
      // States is set whenever StateInfo exists, even with no Items. An empty list then replaces
      // the old one in ApplyOtherInfoReply.
      for (const TXMLTag* item : info->ChildrenByName("Items")) {
        states.push_back({item->ChildText("ID"), item->ChildText("StateName")});
      }
      out.States = std::move(states);
    }
  }
  if (const TXMLTag* wap = root->FindChild("WapPushMax")) {
    std::string content = wap->ChildText("CMaxLength");
    if (!content.empty()) out.WapContentMax = IntOr(content, 30);
    std::string url = wap->ChildText("UMaxLength");
    if (!url.empty()) out.WapURLMax = IntOr(url, 21);
  }
  if (const TXMLTag* enable = root->FindChild("IsEnable")) {
    // Only exactly "1" turns a service on. "yes", "0" or an empty text all count as off.
    out.Enables = TOtherInfoReply::TEnables{enable->ChildText("sms") == "1",
                                            enable->ChildText("mms") == "1",
                                            enable->ChildText("wappush") == "1"};
  }
  return out;
}

void ApplyOtherInfoReply(const TOtherInfoReply& info, T3GInfo& login, TStatusNameList& states) {
  // Copies only the groups the reply carried. States replaces the whole list instead of appending,
  // so applying the same reply twice gives the same list.
  if (info.States) states.Replace(*info.States);
  if (info.WapContentMax) login.WapContentMax = *info.WapContentMax;
  if (info.WapURLMax) login.WapURLMax = *info.WapURLMax;
  if (info.Enables) {
    login.SMSService = info.Enables->SMS ? 1 : 0;
    login.MMSService = info.Enables->MMS ? 1 : 0;
    login.WapPushService = info.Enables->WapPush ? 1 : 0;
  }
}

// --- Result codes ---

int ReplyCodeNumber(std::string_view code) {
  // Blanks are trimmed first. An empty or non-numeric code becomes kReplyFailed, which the tests
  // expect to be 200.
  return ParseInt32(TrimXMLText(code)).value_or(kReplyFailed);
}

namespace {

// Texts for the codes that SMS and MMS share. Code 301 is resolved by the two callers, and every
// other code, success 100 included, gives an empty string.
const char* CommonResultText(int code) {
  switch (code) {
    case 200: return "操作失败!";
    case 201: return "字段信息不完整!";
    case 202: return "您的余额不足,请及时充值!";
    case 203: return "提交短信超过最大条数";
    case 300: return "用户认证失败";
    case 302: return "短信中有黑名单信息";
    case 303: return "短信号码不合法!";
    case 400: return "数据库操作异常!";
    default: return "";
  }
}

}  // namespace

std::string SMSResultCodeText(int code) {
  // Only 301 differs between the SMS and MMS texts.
  return code == 301 ? "短信中含有非法词语!" : CommonResultText(code);
}

std::string MMSResultCodeText(int code) {
  return code == 301 ? "内容超过限制大小!" : CommonResultText(code);
}

}  // namespace quillon
