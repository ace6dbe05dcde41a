// The SMS web service "SMSWS": Ping, DoAction and DoActionEx with every
// action code the client uses.
#include <libdeflate.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

#include "core/services/action_bytes.h"
#include "core/services/action_codec.h"
#include "core/services/local_time.h"
#include "core/xml/xml_tree.h"
#include "kzcommon/md5.h"
#include "kzcommon/stream.h"
#include "platform/memory.h"
#include "sim_core.h"

namespace quillon::sim {
namespace {

// Items are trimmed of spaces, tabs, CR and LF, and blank items are dropped. "a, ,b," gives {"a",
// "b"}: the final empty item is still read, because pos may equal the size. Empty text gives no
// items.
std::vector<std::string> SplitList(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) end = text.size();
    std::string item(text.substr(pos, end - pos));
    std::size_t b = item.find_first_not_of(" \t\r\n");
    if (b != std::string::npos) out.push_back(item.substr(b, item.find_last_not_of(" \t\r\n") - b + 1));
    pos = end + separator.size();
  }
  return out;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The whole text must be a number. "12" gives 12, while "12x", "" or a value out of int range
// gives the fallback.
int IntOr(const std::string& text, int fallback) {
  try {
    std::size_t used = 0;
    int v = std::stoi(text, &used);
    return used == text.size() ? v : fallback;
  } catch (...) {
    return fallback;
  }
}

// ReadSendPacket's reading, with the stream unpacked by libdeflate, which
// does it several times faster than zlib: the provider's work on each
// packet counts in the time a group send takes.
bool UnpackSendPacket(std::string_view compressed, TSendPacket& packet) {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  // One decompressor per server thread, reused across packets and freed when the thread ends. If
  // it cannot be made, ReadSendPacket unpacks instead.
  thread_local std::unique_ptr<libdeflate_decompressor, Free> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return ReadSendPacket(compressed, packet);
  // The whole stream is unpacked at once, into room for what number
  // lists come to; a stream that needs more is unpacked again into twice
  // the room, up to the bound.
  std::string plain;
  // 10,000 compressed bytes start with room for 44,096. Each time space runs out the room doubles,
  // up to kMaxSendPacketBytes; running out at the cap returns false.
  std::size_t room = std::min(kMaxSendPacketBytes, compressed.size() * 4 + 4096);
  for (std::size_t used = 0;;) {
    // Between the packets the simulator keeps, a hole of this size is
    // seldom free: mapped in one call, not a page fault at a time.
    plain.reserve(room);
    platform::PrefaultForWriting(plain.data(), room);
    plain.resize(room);
    // Bytes after the end of the stream are left alone, as zlib leaves them.
    switch (libdeflate_zlib_decompress(inflater.get(), compressed.data(), compressed.size(), plain.data(), room,
                                       &used)) {
      case LIBDEFLATE_SUCCESS:
        plain.resize(used);
        break;
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        if (room == kMaxSendPacketBytes) return false;
        room = std::min(kMaxSendPacketBytes, room * 2);
        continue;
      default:
        return false;
    }
    break;
  }
  // The magic, then the header and the numbers, each after its length.
  const std::string_view bytes(plain);
  std::size_t at = kPacketMagic.size();
  // Reads a little-endian 32-bit length, then that many bytes. A negative length, or one that runs
  // past the end, fails the packet.
  auto part = [&](std::string_view& out) {
    if (bytes.size() < at + 4) return false;
    const std::int32_t length = ReadInt32LE(bytes, at);
    at += 4;
    if (length < 0 || bytes.size() - at < static_cast<std::size_t>(length)) return false;
    out = bytes.substr(at, static_cast<std::size_t>(length));
    at += out.size();
    return true;
  };
  std::string_view header, numbers;
  if (!bytes.starts_with(kPacketMagic) || !part(header) || !part(numbers)) return false;
  packet.Header.assign(header);
  // The numbers are most of the packet: moved down in place, not copied.
  const std::size_t begin = static_cast<std::size_t>(numbers.data() - bytes.data()), size = numbers.size();
  plain.erase(0, begin);
  plain.resize(size);
  packet.Numbers = std::move(plain);
  return true;
}

// How many numbers a packet's number text holds when it is exactly as the
// service takes it: numbers separated by CR LF, none blank, none starting
// or ending with a space, tab, CR or LF; a marketing packet's text ends
// with CR LF, a plain one's does not. Nothing when it is not so.
std::optional<std::size_t> ExactNumberCount(std::string_view text, bool market) {
  // Plain "1\r\n2" gives 2; a marketing packet needs "1\r\n2\r\n". A blank entry as in
  // "1\r\n\r\n2", an empty text, or a plain text ending in CR LF all give nothing.
  if (market) {
    if (!text.ends_with("\r\n")) return std::nullopt;
    text.remove_suffix(2);
  }
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t count = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", at);
    const std::string_view number = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (number.empty() || kSpace.find(number.front()) != std::string_view::npos ||
        kSpace.find(number.back()) != std::string_view::npos) {
      return std::nullopt;
    }
    ++count;
    if (end == std::string_view::npos) return count;
    at = end + 2;
  }
}

bool IsDateTime(const std::string& text) {
  // "yyyy-mm-dd hh:nn:ss"
  if (text.size() != 19) return false;
  // Only the layout is checked: digits in the right places, with a month such as 13 still passing.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char expect = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expect == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != expect) return false;
  }
  return true;
}

// The reply document: ResultInfo first, then whatever the action adds.
class Reply {
 public:
  Reply() { root_ = doc_.append_child("ActionResult"); }
  void SetResult(int code, const std::string& info) {
    // Prepended, so ResultInfo comes first even though DoAction sets it after the action has added
    // its elements.
    pugi::xml_node result = root_.prepend_child("ResultInfo");
    result.append_child("MsgCode").text().set(std::to_string(code).c_str());
    result.append_child("MsgInfo").text().set(info.c_str());
  }
  pugi::xml_node Add(const char* name, const std::string& text = {}) {
    pugi::xml_node node = root_.append_child(name);
    // Empty text leaves the element with no text node.
    if (!text.empty()) node.text().set(text.c_str());
    return node;
  }
  static pugi::xml_node AddTo(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node node = parent.append_child(name);
    node.text().set(text.c_str());
    return node;
  }
  std::string Text() const { return SaveRaw(doc_); }

 private:
  pugi::xml_document doc_;
  pugi::xml_node root_;
};

class SMSWSService {
 public:
  explicit SMSWSService(ProviderSimulator::Core& core) : core_(core) {}

  TSoapAnswer Dispatch(const TSoapRequest& request, TReceivedCall& call, const TReplyRule& rule) {
    // Ping answers "true" without reading the request. DoActionEx's answer is marked as bytes, so
    // it is sent as base64. An unknown operation becomes a Client fault.
    if (request.Operation == "Ping") return {"true", false};
    if (request.Operation == "DoAction") return {DoAction(call, rule), false};
    if (request.Operation == "DoActionEx") return {DoActionEx(call, rule), true};
    throw TClientFault("unknown operation " + request.Operation);
  }

 private:
  // The code the service decided on, unless a rule forces another.
  struct Decision {
    int code = 100;
    std::string info = "成功";
  };

  // A rule with a Code overrides the service's decision, refusals included. Its Info is used if
  // given; otherwise 成功 for 100, or the client's text for the code. Every answer of DoAction and
  // DoActionEx passes through here once, and the final code is recorded on the call. Forcing 100
  // lets a refused submission be stored anyway.
  static Decision Apply(Decision natural, const TReplyRule& rule, TReceivedCall& call) {
    if (rule.Code) {
      natural.code = *rule.Code;
      natural.info = !rule.Info.empty()        ? rule.Info
                     : natural.code == 100 ? std::string("成功")
                                           : SMSResultCodeText(natural.code);
    }
    call.AnsweredCode = natural.code;
    return natural;
  }

  static Decision Refuse(int code, std::string info) { return {code, std::move(info)}; }

  // The checks run in order: AuthInfo, a known login, the timestamp, then loginpass as the MD5 hex
  // of login name, password and stamp. An access code is always compared when present; it may only
  // be missing when access_code_optional is set (action 250). Returns the reason, or empty when
  // all pass.
  std::string CheckAuth(const pugi::xml_node& root, bool access_code_optional) const {
    pugi::xml_node auth = root.child("AuthInfo");
    if (!auth) return "no AuthInfo";
    std::string name = XmlText(auth.child("loginname"));
    std::string pass = XmlText(auth.child("loginpass"));
    std::string stamp = XmlText(auth.child("timestamp"));
    std::optional<TSimAccount> account = core_.FindAccount(name);
    if (!account) return "unknown login " + name;
    if (std::string problem = core_.TimestampProblem(stamp); !problem.empty()) return problem;
    if (pass != kz::Md5Hex(name + account->Password + stamp)) return "loginpass does not match";
    pugi::xml_node code = auth.child("accesscode");
    if (!code && !access_code_optional) return "no accesscode";
    if (code && XmlText(code) != core_.options.AccessCode) return "wrong accesscode";
    return {};
  }

  // --- DoAction ---

  std::string DoAction(TReceivedCall& call, const TReplyRule& rule) {
    pugi::xml_document doc;
    Reply reply;
    Decision d;
    // Text that is not XML is refused with 201.
    if (!doc.load_string(call.ActionXML.c_str())) {
      d = Apply(Refuse(201, "ActionXML is not XML"), rule, call);
      reply.SetResult(d.code, d.info);
      return reply.Text();
    }
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "ActionInfo" ||
        std::string_view(root.attribute("version").value()) != "1.0") {
      d = Apply(Refuse(201, "root is not ActionInfo version 1.0"), rule, call);
      reply.SetResult(d.code, d.info);
      return reply.Text();
    }
    // Action 910 carries no AuthInfo; ReadMarket checks its AccessCode instead.
    if (call.ActionCode != 910) {
      call.AuthProblem = CheckAuth(root, call.ActionCode == 250);
    }
    // The reason stays in call.AuthProblem; the reply only says 300.
    if (!call.AuthProblem.empty()) {
      d = Apply(Refuse(300, "用户认证失败"), rule, call);
      reply.SetResult(d.code, d.info);
      return reply.Text();
    }
    switch (call.ActionCode) {
      case 100: d = Submit(root, "SMSInfo", rule, call, reply); break;
      case 110: d = Submit(root, "MMSInfo", rule, call, reply); break;
      case 250: d = AccountInfo(rule, call, reply); break;
      case 300: d = ContentCheck(root, rule, call); break;
      case 400: d = BlacklistCheck(root, rule, call); break;
      case 410: d = BlacklistEdit(root, rule, call); break;
      case 620: d = Status(root, rule, call, reply); break;
      case 910: d = MarketSearch(root, rule, call, reply); break;
      default: d = Apply(Refuse(201, "unsupported action"), rule, call);
    }
    reply.SetResult(d.code, d.info);
    return reply.Text();
  }

  // Actions 100 and 110: one submission.
  Decision Submit(const pugi::xml_node& root, const char* info_name, const TReplyRule& rule,
                  TReceivedCall& call, Reply& reply) {
    // RevMobile is a comma list. An MMS needs a Content/File element and keeps its Subject as the
    // content; an SMS needs Content text. A repeated MsgID adds its numbers to the stored message.
    pugi::xml_node info = root.child(info_name);
    TSimMessage message;
    message.MsgID = XmlText(info.child("MsgID"));
    bool mms = std::string_view(info_name) == "MMSInfo";
    message.Content = XmlText(info.child(mms ? "Subject" : "Content"));
    message.SendURL = XmlText(info.child("SendUrl"));
    message.ScheduleDate = XmlText(info.child("ScheduleDate"));
    message.Numbers = SplitList(XmlText(root.child("RevMobile")), ",");
    bool complete = !message.MsgID.empty() && !message.Numbers.empty() &&
                    (mms ? static_cast<bool>(info.child("Content").child("File")) : !message.Content.empty());
    Decision d = Apply(complete ? Decision{} : Refuse(201, "字段信息不完整!"), rule, call);
    if (d.code != 100) return d;
    core_.tasks.Add(message);
    // TaskID and SendZUr are fresh ids; the stored message keeps the client's MsgID.
    reply.Add("TaskID", core_.NewId());
    reply.Add("SendZUr", core_.NewId());
    reply.Add("CreateDate", FormatDateTime(LocalNow()));
    return d;
  }

  Decision AccountInfo(const TReplyRule& rule, TReceivedCall& call, Reply& reply) {
    Decision d = Apply({}, rule, call);
    if (d.code != 100) return d;
    // The reply comes from options.AccountInfo. A forced code other than 100 leaves only
    // ResultInfo.
    const TSimAccountInfo& a = core_.options.AccountInfo;
    Reply::AddTo(reply.Add("MaxSMS"), "MaxLength", std::to_string(a.MaxSMS));
    Reply::AddTo(reply.Add("MMSMax"), "MaxLength", std::to_string(a.MMSMax));
    pugi::xml_node section = reply.Add("SMSSection");
    Reply::AddTo(section, "ChinaMobile", a.ChinaMobile);
    Reply::AddTo(section, "ChinaUnicom", a.ChinaUnicom);
    Reply::AddTo(section, "ChinaTelecom", a.ChinaTelecom);
    pugi::xml_node states = reply.Add("SMSState").append_child("StateInfo");
    for (const TSMSStatusInfo& s : a.States) {
      pugi::xml_node item = states.append_child("Items");
      Reply::AddTo(item, "ID", s.ID);
      Reply::AddTo(item, "StateName", s.StateName);
    }
    pugi::xml_node wap = reply.Add("WapPushMax");
    Reply::AddTo(wap, "CMaxLength", std::to_string(a.WapContentMax));
    Reply::AddTo(wap, "UMaxLength", std::to_string(a.WapURLMax));
    pugi::xml_node enable = reply.Add("IsEnable");
    Reply::AddTo(enable, "sms", a.SMSEnabled ? "1" : "0");
    Reply::AddTo(enable, "mms", a.MMSEnabled ? "1" : "0");
    Reply::AddTo(enable, "wappush", a.WapPushEnabled ? "1" : "0");
    return d;
  }

  Decision ContentCheck(const pugi::xml_node& root, const TReplyRule& rule, TReceivedCall& call) {
    std::string content = XmlText(root.child("Content"));
    std::vector<std::string> found;
    // Each word is a substring match, and every word found is listed in 301's info, separated by
    // commas. Empty words are skipped, since they would match any text.
    for (const std::string& word : core_.options.IllegalWords) {
      if (!word.empty() && content.find(word) != std::string::npos) found.push_back(word);
    }
    return Apply(found.empty() ? Decision{} : Refuse(301, Join(found, ",")), rule, call);
  }

  Decision BlacklistCheck(const pugi::xml_node& root, const TReplyRule& rule, TReceivedCall& call) {
    std::vector<std::string> found;
    {
      // The lock is needed because BlacklistOf takes none. Numbers found are listed in request
      // order.
      std::lock_guard lock(core_.mutex);
      const auto& blacklist = core_.BlacklistOf(XmlText(root.child("AuthInfo").child("loginname")));
      for (const std::string& n : SplitList(XmlText(root.child("ToMobile")), ",")) {
        if (std::find(blacklist.begin(), blacklist.end(), n) != blacklist.end()) {
          found.push_back(n);
        }
      }
    }
    return Apply(found.empty() ? Decision{} : Refuse(302, Join(found, ",")), rule, call);
  }

  Decision BlacklistEdit(const pugi::xml_node& root, const TReplyRule& rule, TReceivedCall& call) {
    std::string ope = XmlText(root.child("AuthInfo").child("ope"));
    std::vector<std::string> numbers = SplitList(XmlText(root.child("ToMobile")), ",");
    // add skips numbers already listed, and delete removes one occurrence. The list belongs to the
    // AuthInfo login name.
    bool known = ope == "query" || ope == "add" || ope == "delete";
    Decision d = Apply(known ? Decision{} : Refuse(201, "unknown ope " + ope), rule, call);
    if (d.code != 100) return d;
    std::lock_guard lock(core_.mutex);
    auto& list = core_.BlacklistOf(XmlText(root.child("AuthInfo").child("loginname")));
    for (const std::string& n : numbers) {
      auto it = std::find(list.begin(), list.end(), n);
      if (ope == "add" && it == list.end()) list.push_back(n);
      if (ope == "delete" && it != list.end()) list.erase(it);
    }
    // A forced code keeps the rule's info instead of the list.
    if (ope == "query" && !rule.Code) d.info = Join(list, ",");
    return d;
  }

  Decision Status(const pugi::xml_node& root, const TReplyRule& rule, TReceivedCall& call, Reply& reply) {
    // PostNum counts every number, SuccNum the Delivered ones and FailNum the Failed ones; others
    // count in neither. FailFile is named only when a number failed, and action 701 takes that
    // name.
    bool dates = IsDateTime(XmlText(root.child("BeginDate"))) && IsDateTime(XmlText(root.child("EndDate")));
    Decision d = Apply(dates ? Decision{} : Refuse(201, "BeginDate or EndDate malformed"), rule, call);
    if (d.code != 100) return d;
    pugi::xml_node sms = reply.Add("SMSInfo");
    for (const std::string& id : SplitList(XmlText(root.child("MsgID")), ",")) {
      std::optional<TSimMessage> m = core_.tasks.Find(id);
      if (!m) continue;  // the service answers only for messages it knows
      int succ = 0, fail = 0;
      for (TSimOutcome o : m->Outcomes) {
        succ += o == TSimOutcome::Delivered;
        fail += o == TSimOutcome::Failed;
      }
      pugi::xml_node item = sms.append_child("Item");
      Reply::AddTo(item, "MsgID", id);
      Reply::AddTo(item, "PostNum", std::to_string(m->Numbers.size()));
      Reply::AddTo(item, "SuccNum", std::to_string(succ));
      Reply::AddTo(item, "FailNum", std::to_string(fail));
      Reply::AddTo(item, "XMLFile", id + ".xml");
      Reply::AddTo(item, "MobileFile", id + ".mob");
      Reply::AddTo(item, "FailFile", fail ? TSimTaskStore::FailFileName(id) : std::string());
    }
    return d;
  }

  // The rows that a search text finds, in the catalogue's order.
  std::vector<const TSimMarketRow*> MarketFound(const std::string& keyword) const {
    std::vector<const TSimMarketRow*> found;
    for (const TSimMarketRow& row : core_.options.MarketRows) {
      if (MarketRowMatches(row, keyword)) found.push_back(&row);
    }
    return found;
  }

  // The rows of pages first..last (1-based) of `page_items` rows each.
  static std::vector<const TSimMarketRow*> MarketPages(const std::vector<const TSimMarketRow*>& all, int first,
                                                      int last, int page_items) {
    std::vector<const TSimMarketRow*> rows;
    for (int page = std::max(first, 1); page <= last; ++page) {
      for (int i = (page - 1) * page_items; i < page * page_items && i < static_cast<int>(all.size()); ++i) {
        rows.push_back(all[i]);
      }
    }
    return rows;
  }

  struct MarketRequest {
    int page_items, page, end;
    std::vector<std::string> fields;
    std::string keyword;
  };

  // A wrong AccessCode is an authentication failure. PageItems falls back to 50 when missing, not
  // a number, or 0 or below; PageIndex falls back to 1; EndIndex is never below PageIndex.
  std::optional<MarketRequest> ReadMarket(const pugi::xml_node& root, TReceivedCall& call) const {
    if (XmlText(root.child("AccessCode")) != core_.options.AccessCode) {
      call.AuthProblem = "wrong AccessCode";
      return std::nullopt;
    }
    MarketRequest r;
    r.page_items = IntOr(XmlText(root.child("PageItems")), 50);
    if (r.page_items <= 0) r.page_items = 50;
    r.page = IntOr(XmlText(root.child("PageIndex")), 1);
    r.end = std::max(r.page, IntOr(XmlText(root.child("EndIndex")), r.page));
    r.fields = SplitList(XmlText(root.child("Fields")), ",");
    r.keyword = XmlText(root.child("KeyWord"));
    return r;
  }

  // An empty field list keeps every field. Fields appear in the row's order, not the request's.
  static void AddRecords(pugi::xml_node records, const std::vector<const TSimMarketRow*>& rows,
                         const std::vector<std::string>& fields) {
    for (const TSimMarketRow* row : rows) {
      pugi::xml_node item = records.append_child("item");
      for (const auto& [name, value] : *row) {
        if (fields.empty() || std::find(fields.begin(), fields.end(), name) != fields.end()) {
          Reply::AddTo(item, name.c_str(), value);
        }
      }
    }
  }

  // TotalPages rounds up: 45 rows at 20 per page give 3, and no rows give 0. Only page PageIndex
  // is returned, with every field; EndIndex and Fields are not used here.
  Decision MarketSearch(const pugi::xml_node& root, const TReplyRule& rule, TReceivedCall& call, Reply& reply) {
    std::optional<MarketRequest> r = ReadMarket(root, call);
    Decision d = Apply(r ? Decision{} : Refuse(300, "用户认证失败"), rule, call);
    if (d.code != 100) return d;
    const std::vector<const TSimMarketRow*> found = MarketFound(r->keyword);
    const int total = static_cast<int>(found.size());
    reply.Add("TotalRecords", std::to_string(total));
    reply.Add("TotalPages", std::to_string((total + r->page_items - 1) / r->page_items));
    AddRecords(reply.Add("Records"), MarketPages(found, r->page, r->page, r->page_items), {});
    return d;
  }

  // --- DoActionEx ---

  std::string DoActionEx(TReceivedCall& call, const TReplyRule& rule) {
    // Every answer here is bytes; an action not listed becomes a Client fault.
    switch (call.ActionCode) {
      case 100: return Packet(call, rule);
      case 701: return FailedNumbers(call, rule);
      case 911: return MarketNumbers(call, rule);
      default: throw TClientFault("unsupported action " + std::to_string(call.ActionCode));
    }
  }

  // Checks run in order: the packet unpacks, the header starts with the XML declaration and is
  // SMSInfo 1.0.0, then PID and access code, then PostNum against the exact number count. Header
  // and numbers stay on the call until Record, which drops them unless KeepCallBytes is set.
  std::string Packet(TReceivedCall& call, const TReplyRule& rule) {
    TSendPacket packet;
    if (!UnpackSendPacket(call.ActionBytes, packet)) {
      return BuildPacketReply(Apply(Refuse(201, "not a packet"), rule, call).code);
    }
    call.PacketHeader = std::move(packet.Header);
    call.PacketNumbers = std::move(packet.Numbers);
    const std::string& header = call.PacketHeader;
    const std::string& number_text = call.PacketNumbers;
    pugi::xml_document doc;
    pugi::xml_node root;
    if (header.starts_with(kXMLDeclaration) && doc.load_string(header.c_str())) {
      root = doc.child("SMSInfo");
    }
    if (!root || std::string_view(root.attribute("version").value()) != "1.0.0") {
      return BuildPacketReply(Apply(Refuse(201, "header is not SMSInfo 1.0.0"), rule, call).code);
    }
    std::string pid = XmlText(root.child("PID"));
    if (!core_.FindAccountByPID(pid)) call.AuthProblem = "unknown PID " + pid;
    // When both checks fail, the access-code reason replaces the PID reason.
    if (XmlText(root.child("accesscode")) != core_.options.AccessCode) call.AuthProblem = "wrong accesscode";
    if (!call.AuthProblem.empty()) return BuildPacketReply(Apply(Refuse(300, ""), rule, call).code);

    const bool market = XmlText(root.child("Isdbm")) == "1";
    const std::optional<std::size_t> count = ExactNumberCount(number_text, market);
    std::vector<TSimMessage> pages;
    for (pugi::xml_node item : root.child("Contents").children("Item")) {
      TSimMessage& m = pages.emplace_back();
      m.MsgID = XmlText(item.child("MsgID"));
      m.Content = XmlText(item.child("Content"));
    }
    // PostNum "3" with "a\r\nb\r\nc" is complete; a text that is not exact, or no Items, is
    // refused with 201.
    bool complete = !pages.empty() && count && IntOr(XmlText(root.child("PostNum")), -1) == static_cast<int>(*count);
    Decision d = Apply(complete ? Decision{} : Refuse(201, ""), rule, call);
    if (d.code == 100) {
      for (TSimMessage& m : pages) {
        m.SendURL = XmlText(root.child("SendURL"));
        m.ScheduleDate = XmlText(root.child("ScheduleDate"));
        m.Market = market;
      }
      // number_text refers to call.PacketNumbers; AddPages copies it into its own block, so the
      // call can drop its copy later.
      core_.tasks.AddPages(std::move(pages), number_text);
    }
    return BuildPacketReply(d.code);
  }

  std::string FailedNumbers(TReceivedCall& call, const TReplyRule& rule) {
    // 200 means no stored message has that fail-file name. A known message with no failures gives
    // 100 and an empty text.
    if (!ReadFailFileRequest(call.ActionBytes, call.FailFile)) {
      return BuildFailFileReply(Apply(Refuse(201, ""), rule, call).code);
    }
    std::optional<std::string> text = core_.tasks.FailedNumbers(call.FailFile);
    Decision d = Apply(text ? Decision{} : Refuse(200, ""), rule, call);
    return BuildFailFileReply(d.code, text.value_or(std::string()));
  }

  std::string MarketNumbers(TReceivedCall& call, const TReplyRule& rule) {
    pugi::xml_document doc;
    std::optional<MarketRequest> r;
    // The request is raw XML. A request that does not parse is refused like a wrong access code,
    // with 300.
    if (doc.load_buffer(call.ActionBytes.data(), call.ActionBytes.size())) {
      r = ReadMarket(doc.document_element(), call);
    }
    Decision d = Apply(r ? Decision{} : Refuse(300, "用户认证失败"), rule, call);
    Reply reply;
    reply.SetResult(d.code, d.info);
    if (d.code == 100) {
      // Unlike 910, this gives every page from PageIndex to EndIndex, and only the fields asked
      // for.
      AddRecords(reply.Add("Records"), MarketPages(MarketFound(r->keyword), r->page, r->end, r->page_items), r->fields);
    }
    return kz::Compress(reply.Text());
  }

  ProviderSimulator::Core& core_;
};

}  // namespace

void MountSMSWS(ProviderSimulator::Core& core) {
  // The shared_ptr is owned by the dispatch lambda that the server keeps, so the service lives as
  // long as the route.
  auto service = std::make_shared<SMSWSService>(core);
  MountSoapService(core, "/SMSWS.asmx", "SMSWS", core.options.SMSWSNamespace,
                   [service](const TSoapRequest& r, TReceivedCall& call, const TReplyRule& rule) {
                     return service->Dispatch(r, call, rule);
                   });
}

}  // namespace quillon::sim
