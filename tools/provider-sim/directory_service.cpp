// The directory service, interface IVestaZUr in RPC style with SOAP
// encoding: its WSDL by GET at the configured location (naming the
// configured service and port), and ConnectionTest, GetCustUserData and
// PutCustUserData by POST. It keeps one stored database per domain and
// user id and checks every key against the MD5 of its own date. Rules for
// (operation, 0) apply: `code:0` answers false, `broken` breaks the data
// GetCustUserData returns (and leaves "return" out of other replies), and
// the common delay, fault, HTTP error and drop.
#include <cstdio>

#include "core/config/text_routines.h"
#include "core/services/directory_service.h"
#include "core/services/local_time.h"
#include "core/services/service_error.h"
#include "sim_core.h"

namespace quillon::sim {
namespace {

// The WSDL's soap:address names kSoapPath on whatever host the request used.
constexpr const char* kWsdlPath = "/PVestaZUr.dll/wsdl/IVestaZUr";
constexpr const char* kSoapPath = "/PVestaZUr.dll/soap/IVestaZUr";

// Only &, <, > and " are replaced. Single quotes stay as they are, and every attribute here is
// written in double quotes.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The portType is empty and the binding is declared rpc style. The service and port names come
// from the options, escaped.
std::string Wsdl(const TSimOptions& o, const std::string& endpoint) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
         "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" name=\"IVestaZUrservice\" "
         "targetNamespace=\"http://tempuri.org/\" xmlns:tns=\"http://tempuri.org/\">"
         "<portType name=\"IVestaZUr\"/>"
         "<binding name=\"IVestaZUrbinding\" type=\"tns:IVestaZUr\">"
         "<soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/></binding>"
         "<service name=\"" + Escape(o.DirectoryService) + "\">"
         "<port name=\"" + Escape(o.DirectoryPort) + "\" binding=\"tns:IVestaZUrbinding\">"
         "<soap:address location=\"" + Escape(endpoint) + "\"/></port></service></definitions>";
}

// Answers with status 500. The code is put after "SOAP-ENV:" unescaped ("Client" or "Server"
// here), while the text is escaped.
void AnswerFault(httplib::Response& res, const std::string& code, const std::string& text) {
  res.status = 500;
  res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
                  "<SOAP-ENV:Fault><faultcode>SOAP-ENV:" + code + "</faultcode><faultstring>" + Escape(text) +
                      "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>",
                  "text/xml; charset=utf-8");
}

// Removes one pair of surrounding double quotes, so "\"ns#Op\"" becomes ns#Op. Strings shorter
// than two characters are returned unchanged.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The key of today by the simulator's clock.
std::string TodayKey() {
  // The date is printed as a four-digit year and two-digit month and day, zero padded, eight
  // characters in all, and that text is hashed.
  const TLocalTime now = LocalNow();
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.Year, now.Month, now.Day);
  return MD5Hex(date);
}

class DirectoryService {
 public:
  explicit DirectoryService(ProviderSimulator::Core& core) : core_(core) {}

  // Checks in order: the body must parse, the namespace must match the configured one, and the
  // unquoted SOAPAction must be namespace + "#" + operation. Any failure is recorded and answered
  // as a Client fault. Then the rule for (operation, 0) may answer first; otherwise Answer builds
  // the parts, which are then adjusted by the rule and sent.
  void Serve(const httplib::Request& req, httplib::Response& res) {
    const TRpcInterface& iface = VestaZUrInterface();
    TReceivedCall call;
    call.Service = "IVestaZUr";
    call.SoapAction = req.get_header_value("SOAPAction");
    TRpcRequest request;
    try {
      request = ReadRpcRequest(iface, req.body);
      call.Operation = std::string(request.Operation->Name);
      const std::string& ns = core_.options.VestaZUrNamespace;
      if (request.Namespace != ns) throw TClientFault("namespace " + request.Namespace + " is not " + ns);
      if (Unquote(call.SoapAction) != ns + "#" + call.Operation) {
        throw TClientFault("SOAPAction " + call.SoapAction + " does not name " + call.Operation);
      }
      // A part named twice keeps the text of its last occurrence.
      for (const TRpcValue& p : request.Message.Parts) call.Params[p.Name] = p.Text;
    } catch (const std::exception& e) {
      // Recorded even when parsing fails, with only the fields filled so far.
      core_.Record(call);
      AnswerFault(res, "Client", e.what());
      return;
    }

    const TReplyRule rule = core_.TakeRule(call.Operation, 0);
    if (AnswerByRule(core_, rule, call, req, res,
                     [](httplib::Response& r, const std::string& text) { AnswerFault(r, "Server", text); })) {
      return;
    }

    std::vector<TRpcValue> parts;
    try {
      parts = Answer(*request.Operation, request.Message, call, rule);
    } catch (const TClientFault& e) {
      core_.Record(call);
      AnswerFault(res, "Client", e.what());
      return;
    }
    // Only the first part is replaced. With code:0, GetCustUserData answers false but still
    // carries the stored size and data.
    if (rule.Code) parts.front() = TRpcValue::Bool("return", *rule.Code != 0);
    // GetCustUserData is left out here because its broken form is produced in Answer, by replacing
    // the stored data.
    if (rule.kind == TReplyRule::Kind::BrokenReply && call.Operation != "GetCustUserData") {
      // A response without its "return".
      core_.Record(call);
      res.set_content("<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
                      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><NS1:" +
                          call.Operation + "Response xmlns:NS1=\"" + Escape(request.Namespace) + "\"/></SOAP-ENV:Body>"
                          "</SOAP-ENV:Envelope>",
                      "text/xml; charset=utf-8");
      return;
    }
    // ConnectionTest returns a string rather than "true", so its AnsweredCode is 0 unless a rule
    // code turns its return into a boolean.
    call.AnsweredCode = parts.front().Text == "true" ? 1 : 0;
    core_.Record(call);
    res.set_content(BuildRpcResponse(iface, request.Namespace, *request.Operation, parts), "text/xml; charset=utf-8");
  }

 private:
  static std::string Param(const TRpcMessage& m, std::string_view name) {
    const TRpcValue* v = m.Part(name);
    if (!v) throw TClientFault("the part " + std::string(name) + " is missing");
    return v->Text;
  }

  std::vector<TRpcValue> Answer(const TRpcOperation& op, const TRpcMessage& m, TReceivedCall& call,
                                const TReplyRule& rule) {
    // ConnectionTest needs no key and no parts.
    if (op.Name == "ConnectionTest") return {TRpcValue::Str("return", "IVestaZUr ready")};
    if (op.Name != "GetCustUserData" && op.Name != "PutCustUserData") {
      throw TClientFault("the simulator does not serve " + std::string(op.Name));
    }
    const std::string key = Param(m, "key");
    // Data is stored per pair of domain and UserID.
    const std::pair<std::string, std::string> owner{Param(m, "domain"), Param(m, "UserID")};
    const bool key_ok = key == TodayKey();
    // A wrong key throws nothing: it is recorded, and the reply reports false or no data.
    if (!key_ok) call.AuthProblem = "the key is not the MD5 of today's date";
    if (op.Name == "PutCustUserData") {
      // A missing data part counts as empty. size must be the byte count as decimal text: 5 bytes
      // needs "5", and "05" fails.
      const std::string data = m.Part("data") ? m.Part("data")->Text : std::string();
      const bool size_ok = Param(m, "size") == std::to_string(data.size());
      // A service told to refuse keeps nothing.
      const bool refused = rule.Code && *rule.Code == 0;
      if (key_ok && size_ok && !refused) {
        std::lock_guard lock(core_.mutex);
        core_.directory_data[owner] = data;
      }
      return {TRpcValue::Bool("return", key_ok && size_ok)};
    }
    std::optional<std::string> stored;
    // With a wrong key, stored stays empty, so the reply is false, size 0 and empty data, the same
    // as for an unknown owner.
    if (key_ok) {
      std::lock_guard lock(core_.mutex);
      if (auto it = core_.directory_data.find(owner); it != core_.directory_data.end()) stored = it->second;
    }
    // Only data that exists is broken. An unknown owner still answers false.
    if (stored && rule.kind == TReplyRule::Kind::BrokenReply) *stored = "this is not a zlib stream";
    return {TRpcValue::Bool("return", stored.has_value()),
            TRpcValue::Int("size", stored ? static_cast<std::int64_t>(stored->size()) : 0),
            TRpcValue::Bytes("data", stored.value_or(std::string()))};
  }

  ProviderSimulator::Core& core_;
};

}  // namespace

void MountDirectory(ProviderSimulator::Core& core) {
  // The POST handler holds the service through a shared pointer, while the GET handler captures
  // core by reference.
  auto service = std::make_shared<DirectoryService>(core);
  core.server.Get(kWsdlPath, [&core](const httplib::Request& req, httplib::Response& res) {
    // The service names itself by the address it was asked at.
    const std::string host = req.get_header_value("Host");
    res.set_content(Wsdl(core.options, "http://" + host + kSoapPath), "text/xml; charset=utf-8");
  });
  core.server.Post(kSoapPath, [service](const httplib::Request& req, httplib::Response& res) {
    service->Serve(req, res);
  });
}

std::string DirectoryWsdlPath() { return kWsdlPath; }

}  // namespace quillon::sim
