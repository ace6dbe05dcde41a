/*
 * Describes the IVestaZUr SOAP interface as a table of numbered operations with their struct and
 * array types, and calls it through TVestaZUrClient. Each call first downloads the WSDL from
 * Server plus SOAP_Location. It then takes the http or https address of the configured service and
 * port, and passes that address, the configured namespace and the operation to RpcInvoke. The
 * table is built once and shared by all clients. A WSDL or reply that cannot be read raises
 * BadReply, and an unknown operation name raises Unsendable before anything is sent.
 */
#include "core/services/directory_service.h"

#include <pugixml.hpp>

#include <charconv>

#include "core/services/service_error.h"
#include "core/services/soap_xml.h"
#include "http_post.h"

namespace quillon {
namespace {

// Shorthand types for the table below. A Struct or Array type carries the name of its entry in
// Structs or Arrays, and those names match letter for letter, as in ArrayOFModuleAccount.
constexpr TRpcType kStr{TRpcKind::String};
constexpr TRpcType kInt{TRpcKind::Int};
constexpr TRpcType kBool{TRpcKind::Boolean};
constexpr TRpcType kBytes{TRpcKind::Bytes};
constexpr TRpcType kModuleAccount{TRpcKind::Struct, "TModuleAccount"};
constexpr TRpcType kModuleAccounts{TRpcKind::Array, "ArrayOFModuleAccount"};
constexpr TRpcType kLogData{TRpcKind::Struct, "TLogData"};
constexpr TRpcType kLoginInfo{TRpcKind::Struct, "TLoginInfo"};
constexpr TRpcType kLoginInfos{TRpcKind::Array, "ArrayOfLoginInfo"};
constexpr auto kOut = TRpcDirection::Out;

// A WSDL larger than this is no WSDL of one small interface.
constexpr std::size_t kMaxWsdlBytes = std::size_t{4} << 20;

// A request part that is text unless a type is given.
TRpcPart In(std::string_view name, TRpcType type = kStr) { return {name, type, TRpcDirection::In}; }

// Struct members that are all text, kept in the order given.
std::vector<TRpcMember> Texts(std::initializer_list<std::string_view> names) {
  std::vector<TRpcMember> members;
  for (std::string_view n : names) members.push_back({n, kStr});
  return members;
}

// Each operation's first field is its slot number. GetAuthorities (7 and 16) and GetAuthority (9
// and 10) each stand in two slots with different parts, and the client's own methods pick theirs
// by slot.
TRpcInterface MakeVestaZUr() {
  TRpcInterface i;
  i.Name = "IVestaZUr";
  i.DefaultNamespace = "urn:dataMod-IVestaZUr";
  i.TypesNamespace = "urn:dataMod";
  const TRpcPart key = In("key");
  const std::vector<TRpcPart> module_auth = {key, In("AccountID"), In("ModuleID"), In("ModuleAccount"),
                                             In("password")};
  // Takes the prefix by value and appends to the copy, so module_auth keeps its five parts for the
  // later entries.
  auto with = [](std::vector<TRpcPart> parts, std::initializer_list<TRpcPart> more) {
    parts.insert(parts.end(), more);
    return parts;
  };
  i.Operations = {
      {1, "ConnectionTest", {}, kStr},
      {2, "GetUserData", {key, In("domain"), {"size", kInt, kOut}, {"data", kBytes, kOut}}, kBool},
      {3, "PutUserData", {key, In("domain"), In("size", kInt), In("data", kBytes)}, kBool},
      {4, "GetCustUserData", {key, In("domain"), In("UserID"), {"size", kInt, kOut}, {"data", kBytes, kOut}}, kBool},
      {5, "PutCustUserData", {key, In("domain"), In("UserID"), In("size", kInt), In("data", kBytes)}, kBool},
      {6, "GetOlbriZurByDomain", {In("domain")}, kStr},
      {7, "GetAuthorities", with(module_auth, {{"arrModuleAccount", kModuleAccounts, kOut}}), kBool},
      {8, "GetModuleAuthorities", with(module_auth, {In("outModuleID"), {"arrModuleAccount", kModuleAccounts, kOut}}),
       kBool},
      {9, "GetAuthority", module_auth, kBool},
      {10, "GetAuthority",
       {key, In("AccountID"), In("ModuleId"), In("ModuleAccount"), In("password"), In("outModuleID"),
        {"vModuleAccount", kModuleAccount, kOut}},
       kBool},
      {11, "IsAdmin", {key, In("AccountId"), In("ModuleId"), In("ModuleAccount"), In("password")}, kBool},
      {12, "OPLog", {key, In("logData", kLogData)}, kBool},
      {13, "OPLog2", {key, In("logData", kLogData)}, kBool},
      {14, "Verify", {key, In("loginUser"), In("appcode"), In("loginType", kInt), {"LoginInfo", kLoginInfo, kOut}},
       kBool},
      {15, "Verify2",
       {key, In("loginUser"), In("appcode"), In("loginType", kInt), {"arrLoginInfo", kLoginInfos, kOut}}, kBool},
      {16, "GetAuthorities",
       {key, In("AccountID"), In("UserID"), In("Password"), {"arrModuleAccount", kModuleAccounts, kOut}}, kBool},
      {17, "ChangePassword", {key, In("AccountID"), In("loginUser"), In("JID"), In("appcode"), In("password")}, kBool},
      {18, "GetUserBalance",
       {key, In("vPid"), In("vAccountID"), In("vModuleID"), In("vModuleAccount"), {"iBalance", kInt, kOut}}, kBool},
  };

  // TLogData runs eleven texts, then Quantity as a double, StartDate as text and DateType as an
  // int, then six more texts. The members are pushed one by one because the typed members break
  // the run of texts.
  std::vector<TRpcMember> log = Texts({"Domain", "AccountId", "UserId", "PID", "ModuleID", "ModuleName", "LogDate",
                                       "IPAddr", "MACAddr", "JID", "BatchID"});
  log.push_back({"Quantity", {TRpcKind::Double}});
  log.push_back({"StartDate", kStr});
  log.push_back({"DateType", kInt});
  for (TRpcMember m : Texts({"OperateDate", "SourceAccount", "DestAccount", "DestAccountExt", "DestAccountExt2",
                             "Memo"})) {
    log.push_back(m);
  }
  i.Structs = {
      {"TModuleAccount",
       Texts({"ModuleID", "ModuleAccount", "ModulePassword", "ModuleAccountExt", "ModuleAccountExt2", "Memo"})},
      {"TLogData", std::move(log)},
      {"TLoginInfo",
       Texts({"AccountName", "Domain", "AccountID", "UserID", "LoginName", "PID", "JID", "JidPassword", "UserName",
              "IsAdmin", "Department", "Title", "NickName", "Country", "Province", "City", "District", "Address",
              "Telephone", "Mobile", "Fax", "Email", "AssistantURL", "Host", "FirstChanel", "VisalbeChanels",
              "Keyword", "Memo"})},
  };
  i.Arrays = {{"ArrayOFModuleAccount", "TModuleAccount"}, {"ArrayOfLoginInfo", "TLoginInfo"}};
  return i;
}

// An unusable WSDL counts as a bad reply, the same kind CustUserDataFromReply raises.
[[noreturn]] void BadWsdl(const std::string& message) {
  throw TServiceError(TServiceError::Kind::BadReply, message);
}

// Searches direct element children only and returns the first whose name, passed through
// SoapLocalName, equals local_name and whose name attribute equals name exactly, case included.
// Returns a null node when none matches.
pugi::xml_node ChildNamed(pugi::xml_node parent, std::string_view local_name, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && SoapLocalName(child.name()) == local_name &&
        std::string_view(child.attribute("name").value()) == name) {
      return child;
    }
  }
  return {};
}

// Only the exact text "true" counts; a missing return part, "True" or "1" gives false.
bool ReturnOf(const TRpcMessage& reply) {
  const TRpcValue* r = reply.Part("return");
  return r && r->Text == "true";
}

}  // namespace

// Built on first use; the local static is initialised once even when threads race.
const TRpcInterface& VestaZUrInterface() {
  static const TRpcInterface iface = MakeVestaZUr();
  return iface;
}

// Follows definitions, then the named service, its named port and the port's address element, to
// the location attribute, and raises BadReply at the first step that is missing. A port without an
// address gives an empty location, which fails the scheme check just as a file: URL does.
std::string FindWsdlEndpoint(std::string_view wsdl, std::string_view service, std::string_view port) {
  pugi::xml_document doc;
  if (!doc.load_buffer(wsdl.data(), wsdl.size(), pugi::parse_default, pugi::encoding_utf8) ||
      SoapLocalName(doc.document_element().name()) != "definitions") {
    BadWsdl("the service description is not a WSDL document");
  }
  pugi::xml_node s = ChildNamed(doc.document_element(), "service", service);
  if (!s) BadWsdl("the WSDL names no service " + std::string(service));
  pugi::xml_node p = ChildNamed(s, "port", port);
  if (!p) BadWsdl("service " + std::string(service) + " of the WSDL has no port " + std::string(port));
  pugi::xml_node address = SoapChild(p, "address");
  std::string location = address.attribute("location").value();
  if (!location.starts_with("http://") && !location.starts_with("https://")) {
    BadWsdl("port " + std::string(port) + " of the WSDL gives no http address");
  }
  return location;
}

// The reply limit is clamped, so a limit of 0 or of 10 MiB becomes 4 MiB (4194304 bytes), while 1
// MiB stays. The returned status is not examined, so the parse decides what becomes of a body that
// is not a WSDL.
std::string FetchWsdlEndpoint(const std::string& wsdl_url, std::string_view service, std::string_view port,
                              const TSoapTimeouts& timeouts) {
  TSoapTimeouts t = timeouts;
  if (t.MaxReplyBytes == 0 || t.MaxReplyBytes > kMaxWsdlBytes) t.MaxReplyBytes = kMaxWsdlBytes;
  std::string wsdl;
  HttpGet(
      wsdl_url,
      [&wsdl](std::string_view chunk) {
        wsdl.append(chunk);
        return true;
      },
      t);
  return FindWsdlEndpoint(wsdl, service, port);
}

// Fills data only when return is "true" and size is a whole non-negative decimal no larger than
// the data part. With size "3" and data "abcdef" the result is "abc". A size of "7" against those
// six bytes, "-1", "3x" or an empty size raises BadReply. On false, data is left unchanged.
bool CustUserDataFromReply(const TRpcMessage& reply, std::string& data) {
  if (!ReturnOf(reply)) return false;
  const TRpcValue* size = reply.Part("size");
  const TRpcValue* bytes = reply.Part("data");
  if (!size || !bytes) throw TServiceError(TServiceError::Kind::BadReply, "GetCustUserData returned no data");
  long long n = -1;  // a nil size is none
  const auto [end, ec] = std::from_chars(size->Text.data(), size->Text.data() + size->Text.size(), n);
  if (ec != std::errc() || end != size->Text.data() + size->Text.size() || n < 0 || static_cast<unsigned long long>(n) > bytes->Text.size()) {
    throw TServiceError(TServiceError::Kind::BadReply,
                        "GetCustUserData gave a size of " + size->Text + " for " +
                            std::to_string(bytes->Text.size()) + " bytes");
  }
  data = bytes->Text.substr(0, static_cast<std::size_t>(n));
  return true;
}

// The service limits are applied here once, so every call of this client uses them.
TVestaZUrClient::TVestaZUrClient(TServerSettings settings, TSoapTimeouts timeouts)
    : settings_(std::move(settings)), timeouts_(WithServiceLimits(timeouts, settings_)) {}

std::string TVestaZUrClient::WsdlUrl() const { return settings_.Server + settings_.SOAP_Location; }

// Nothing is cached, so every operation costs a WSDL download before its own request.
std::string TVestaZUrClient::ResolveEndpoint() const {
  return FetchWsdlEndpoint(WsdlUrl(), settings_.SOAP_ServiceName, settings_.SOAP_Port, timeouts_);
}

TRpcMessage TVestaZUrClient::Call(const TRpcOperation& op, std::span<const TRpcValue> args) const {
  TRpcTarget target{ResolveEndpoint(), settings_.VestaZUrNamespace, timeouts_};
  return RpcInvoke(VestaZUrInterface(), target, op, args);
}

// The name is looked up before any WSDL fetch, so an unknown name costs no request.
TRpcMessage TVestaZUrClient::Call(std::string_view operation, std::span<const TRpcValue> args) const {
  const TRpcOperation* op = VestaZUrInterface().Find(operation);
  if (!op) {
    throw TServiceError(TServiceError::Kind::Unsendable,
                        "IVestaZUr has no operation " + std::string(operation) + "; nothing was sent");
  }
  return Call(*op, args);
}

// Slot 4 of the table is GetCustUserData, and the argument names match its three input parts.
bool TVestaZUrClient::GetCustUserData(std::string_view key, std::string_view domain, std::string_view user_id,
                                      std::string& data) const {
  const TRpcValue args[] = {TRpcValue::Str("key", std::string(key)), TRpcValue::Str("domain", std::string(domain)),
                            TRpcValue::Str("UserID", std::string(user_id))};
  return CustUserDataFromReply(Call(*VestaZUrInterface().Slot(4), args), data);
}

// Slot 5 is PutCustUserData; size is the byte length of data.
bool TVestaZUrClient::PutCustUserData(std::string_view key, std::string_view domain, std::string_view user_id,
                                      std::string_view data) const {
  const TRpcValue args[] = {TRpcValue::Str("key", std::string(key)), TRpcValue::Str("domain", std::string(domain)),
                            TRpcValue::Str("UserID", std::string(user_id)),
                            TRpcValue::Int("size", static_cast<std::int64_t>(data.size())),
                            TRpcValue::Bytes("data", std::string(data))};
  return ReturnOf(Call(*VestaZUrInterface().Slot(5), args));
}

}  // namespace quillon
